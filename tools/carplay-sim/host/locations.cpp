// Run from the build tree (carplay-sim, or a test that runs its host code),
// it takes the source tree's data and the plug-in built there. Installed, it takes the files
// installed with it, found relative to its own executable, so an unpacked
// package works wherever it was unpacked.
#include "locations.h"

#include <QCoreApplication>
#include <QDir>

namespace {

bool inBuildTree()
{
    const QString root = QDir(QStringLiteral(CARPLAY_BUILD_ROOT)).canonicalPath();
    const QString here = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
    return !root.isEmpty() && (here == root || here.startsWith(root + QLatin1Char('/')));
}

QString besideExecutable(const char* relative)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(relative));
}

} // namespace

QString bundledDataDir()
{
    return inBuildTree() ? QStringLiteral(CARPLAY_DATA_DIR) : besideExecutable(CARPLAY_INSTALLED_DATA_DIR);
}

QString pluginFile()
{
    return inBuildTree() ? QStringLiteral(CARPLAY_PLUGIN_FILE) : besideExecutable(CARPLAY_INSTALLED_PLUGIN_FILE);
}

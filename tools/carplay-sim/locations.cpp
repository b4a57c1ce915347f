// Run from the build tree (as the tests do), carplay-sim takes the source
// tree's data and the plug-in built beside it. Installed, it takes the files
// installed with it, found relative to its own executable, so an unpacked
// package works wherever it was unpacked.
#include "locations.h"

#include <QCoreApplication>
#include <QDir>

namespace {

bool inBuildTree()
{
    return QDir(QCoreApplication::applicationDirPath()).canonicalPath() ==
           QDir(QStringLiteral(CARPLAY_BUILD_BIN_DIR)).canonicalPath();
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

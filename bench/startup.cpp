// One cold start of a plug-in in a fresh process: from loading the library
// to its ready status (1), as the HMI host does it. Prints microseconds.
//
//   startup PLUGIN DATA_DIR   (an empty DATA_DIR: the plug-in's files are
//                              created; a used one: they are read)
#include "hmi_framework.h"
#include "sim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <cstdio>

namespace {
QElapsedTimer g_clock;
qint64 g_readyNs = -1;

void hostStatus(void*, int status)
{
    if (status == 1 && g_readyNs < 0)
        g_readyNs = g_clock.nsecsElapsed();
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PLUGIN DATA_DIR\n", argv[0]);
        return 2;
    }
    QTemporaryDir root;
    sim::reset(sim::Platform(), root.path().toStdString(), argv[2]);
    QQmlEngine engine;

    g_clock.start();
    QLibrary plugin(QString::fromLocal8Bit(argv[1]));
    using Create = void (*)(void*, QString, CALLBACK_APP_STATUS, void*);
    const auto create = reinterpret_cast<Create>(plugin.resolve("CreateAppControl"));
    if (!create) {
        std::fprintf(stderr, "startup: %s\n", qPrintable(plugin.errorString()));
        return 1;
    }
    create(engine.rootContext(), QStringLiteral("carplay"), hostStatus, nullptr);
    if (g_readyNs < 0) {
        std::fprintf(stderr, "startup: the plug-in never reported ready\n");
        return 1;
    }
    std::printf("{\"ready_us\":%.1f}\n", double(g_readyNs) / 1000.0);
    std::fflush(stdout);
    // The plug-in's threads are not ours to end here; leave at once.
    std::_Exit(0);
}

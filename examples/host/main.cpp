// An HMI host on a desktop, as an integrator writes one: it links the desktop
// platform (libcarplay-platform-sim), loads the CarPlay plug-in as the head
// unit's host does, publishes the control object to its own QML screen and
// lets the platform play the phone's side of a session from a scenario file.
//   carplay-example-host [SCENARIO.json [SCREENSHOT.png]]
// It prints the control object's signals its screen saw and, given a file,
// saves the screen as the session ended; then it unloads the plug-in.
#include <carplay-platform-sim/scenario_player.h>
#include <carplayctrl/carplayctrl.h>

#include <QGuiApplication>
#include <QImage>
#include <QLibrary>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <type_traits>

static_assert(std::is_same<decltype(&CreateAppControl), CreateAppControlFunction>::value,
              "CreateAppControlFunction does not match CreateAppControl");
static_assert(std::is_same<decltype(&DestroyAppControl), DestroyAppControlFunction>::value,
              "DestroyAppControlFunction does not match DestroyAppControl");

namespace {

void appStatus(void* data, int status)
{
    *static_cast<int*>(data) = status;
}

// How many colours the image holds: one means a blank screen.
int colours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width() && seen.size() < 100; x += 2)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The plug-in's debug lines are many; QT_LOGGING_RULES="carplay.*.debug=true" brings them back.
    QLoggingCategory::setFilterRules(QStringLiteral("carplay.*.debug=false"));
    const QStringList args = app.arguments();
    const QString scenario = args.value(1, QStringLiteral(EXAMPLE_DIR "/session.json"));
    const QString screenshot = args.value(2);

    // The platform first: the plug-in reads its files when it starts.
    carplay_platform_sim::ScenarioPlayer player;
    QString error;
    if (!player.load(scenario, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }

    QLibrary plugin(QStringLiteral(CARPLAYCTRL_PLUGIN_FILE));
    const auto create = reinterpret_cast<CreateAppControlFunction>(plugin.resolve("CreateAppControl"));
    const auto destroy = reinterpret_cast<DestroyAppControlFunction>(plugin.resolve("DestroyAppControl"));
    if (!create || !destroy) {
        std::fprintf(stderr, "cannot load the plug-in: %s\n", qPrintable(plugin.errorString()));
        return 1;
    }

    QQmlApplicationEngine engine;
    int status = 0;
    create(engine.rootContext(), QStringLiteral("carplay"), appStatus, &status);
    engine.load(QUrl::fromLocalFile(QStringLiteral(EXAMPLE_DIR "/main.qml")));
    QQuickWindow* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "main.qml: no window\n");
        return 1;
    }

    int rc = 0;
    // Played once the event loop runs, so the screen follows every step.
    QTimer::singleShot(0, &app, [&] {
        rc = player.play();
        std::printf("ready %d\nsignals %s\n", status, qPrintable(window->property("seen").toStringList().join(QLatin1Char(' '))));
        if (!screenshot.isEmpty()) {
            const QImage image = window->grabWindow();
            if (!image.save(screenshot))
                rc = 1;
            std::printf("screenshot %s: %d colours\n", qPrintable(screenshot), colours(image));
        }
        std::fflush(stdout);
        destroy();
        app.exit(rc);
    });
    return app.exec();
}

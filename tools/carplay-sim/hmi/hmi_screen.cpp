/*
 * Shows the QML screen and plays a scenario against it. hmiApplication() comes first, because it
 * settles the platform and renderer before the application object exists; runHmi() then loads the
 * screen, begins the run and passes each completed step to stepped(), which tells the QML side
 * through the bridge. A session ends when its steps do, when the window closes or when the
 * screenshot is taken. Without a screenshot it can go on in the event loop, where panel presses
 * reach runPhone() and play short scenarios on the same run.
 */
#include "hmi_screen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <algorithm>
#include <cstdio>

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to its source file.
const char* const kHmiContextName = "carplay";

// Outside any namespace, as the resource initialiser requires.
static void initHmiResources()
{
    Q_INIT_RESOURCE(hmi);
}

namespace {

const size_t kLocationChunks = 10;
const char* const kPhoneActions[] = {"plug_in", "take_screen", "give_screen", "music", "location", "unplug"};

bool rendersNothing(const QString& platform)
{
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

} // namespace

HmiScreen::HmiScreen()
{
    // The resources must be registered before setSource() below asks for the qrc: address.
    initHmiResources();
    m_view = std::make_unique<QQuickView>();
    m_view->setTitle(QStringLiteral("carplay-sim: reference HMI"));
    m_view->setResizeMode(QQuickView::SizeViewToRootObject);
    // Set before the source is loaded, so that bindings to nativeHmi resolve when they are first
    // evaluated. The bridge is declared ahead of m_view and is therefore destroyed after the view
    // that refers to it.
    m_view->rootContext()->setContextProperty(QStringLiteral("nativeHmi"), &m_bridge);
    m_view->setSource(QUrl(QStringLiteral("qrc:/hmi/Main.qml")));
    if (m_view->status() != QQuickView::Ready) {
        QStringList lines;
        for (const QQmlError& error : m_view->errors())
            lines << error.toString();
        m_loadError = lines.isEmpty() ? QStringLiteral("the screen did not load") : lines.join(QStringLiteral("; "));
    }
    connect(&m_bridge, &HmiBridge::phoneRequested, this, &HmiScreen::runPhone);
}

HmiScreen::~HmiScreen() = default;

QQmlEngine* HmiScreen::engine() const
{
    return m_view->engine();
}

void HmiScreen::attach(ScenarioRun* run)
{
    m_run = run;
}

void HmiScreen::stepped(const Step& step)
{
    // Called once the step has succeeded, so the plug-in is already published when bindings react
    // to the started property.
    if (step.kind == Step::Start) {
        m_bridge.setStarted(true);
    } else if (step.kind == Step::Hmi) {
        emit m_bridge.hostCalled(step.name, step.args.toVariantList());
    }
}

namespace {

// Through the visual tree: a Repeater's items are not its QObject children.
QQuickItem* findItem(QQuickItem* item, const QString& objectName)
{
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, objectName))
            return found;
    return nullptr;
}

} // namespace

QQuickItem* HmiScreen::item(const QString& objectName) const
{
    QQuickItem* root = m_view->rootObject();
    return root ? findItem(root, objectName) : nullptr;
}

QImage HmiScreen::grab()
{
    return m_view->grabWindow();
}

void HmiScreen::runPhone(const QString& action)
{
    if (!m_run || !m_bridge.interactive())
        return;
    // The action becomes part of a file name below, so a name outside the list ends here without a
    // message.
    if (std::none_of(std::begin(kPhoneActions), std::end(kPhoneActions),
                     [&](const char* known) { return action == QLatin1String(known); }))
        return;
    QString error;
    const std::optional<Scenario> steps =
        loadScenario(QStringLiteral(CARPLAY_DATA_DIR "/phone/%1.json").arg(action), error);
    // The panel has not been disabled yet, so after a scenario that fails to load it can still be
    // used.
    if (!steps) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return;
    }
    std::vector<Step> all = steps->steps;
    if (action == QLatin1String("location")) {
        // The head unit's positioning service streams once the phone asks for location.
        Step stream;
        stream.kind = Step::GpsCapture;
        stream.label = QStringLiteral("location");
        stream.capture = QStringLiteral(CARPLAY_DATA_DIR "/nmea/ublox-8.log");
        stream.chunkLimit = int(kLocationChunks);
        all.push_back(stream);
    }
    // One action at a time: the panel stays disabled while its steps run.
    m_bridge.setInteractive(false);
    for (const Step& step : all) {
        // A step may wait in the event loop, where the window can be closed, so stopped() is
        // checked after each one as well as the result.
        if (m_run->step(step) != 0 || m_run->stopped())
            break;
        stepped(step);
    }
    m_bridge.setInteractive(!m_run->stopped());
}

std::unique_ptr<QCoreApplication> hmiApplication(int& argc, char** argv, const Options& options, QString& problem)
{
    const QString asked = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Takes the first platform without its options: "xcb:a=b;wayland" gives "xcb". An unset
    // variable gives an empty string, treated below like xcb.
    const QString first = asked.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
    const bool askedNothing = rendersNothing(first);
    if (askedNothing && !options.screenshot.isEmpty()) {
        problem = QStringLiteral("--screenshot: the platform \"%1\" renders no Qt Quick frames; run under xvfb-run -a "
                                 "with QT_QPA_PLATFORM=xcb")
                      .arg(asked);
        return nullptr;
    }
    if ((first.isEmpty() || first == QLatin1String("xcb")) && qEnvironmentVariableIsEmpty("DISPLAY")) {
        problem = QStringLiteral("--hmi: no display (DISPLAY is not set); run it on a desktop or under xvfb-run -a");
        return nullptr;
    }
    // Qt takes the platforms in turn: "offscreen" last tells that the display could not be opened.
    if (!askedNothing)
        qputenv("QT_QPA_PLATFORM", (asked.isEmpty() ? QStringLiteral("xcb") : asked).toLocal8Bit() + ";offscreen");
    // OpenGL under a virtual X server can hang; the screen needs no more than the software renderer.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    // Once the screen starts the navigation timers, the plug-in writes debug
    // lines every 50 ms.
    silencePluginDebug();
    // Qt reads the platform variable in this constructor and ends the process if no listed
    // platform can start. The "offscreen" entry added above keeps it alive, so the fault can be
    // returned in `problem`.
    auto app = std::make_unique<QGuiApplication>(argc, argv);
    if (!askedNothing && rendersNothing(QGuiApplication::platformName())) {
        problem = QStringLiteral("--hmi: cannot open a display (DISPLAY \"%1\"); run it on a desktop or under "
                                 "xvfb-run -a")
                      .arg(qEnvironmentVariable("DISPLAY"));
        return nullptr;
    }
    return app;
}

namespace {

// One line naming the fault, or empty when the screen can play the scenario.
QString checkHmi(const Scenario& scenario, const Options& options)
{
    for (const Step& step : scenario.steps)
        if (step.kind == Step::Start && step.name != QLatin1String(kHmiContextName))
            return QStringLiteral("%1: step %2: start: the reference screen binds the plug-in as \"%3\", not \"%4\"")
                .arg(scenario.file, step.label, QLatin1String(kHmiContextName), step.name);
    if (options.screenshot.isEmpty())
        return QString();
    // The directory is checked before the session starts, so a wrong path shows at once and not
    // after the scenario has played up to the screenshot.
    const QFileInfo dir(QFileInfo(options.screenshot).absolutePath());
    if (!dir.isDir() || !dir.isWritable())
        return QStringLiteral("carplay-sim: --screenshot: cannot write into \"%1\"").arg(dir.filePath());
    return QString();
}

} // namespace

int runHmi(const Scenario& scenario, const Options& options)
{
    if (const QString problem = checkHmi(scenario, options); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 2;
    }
    // Declared before the run, hence destroyed after it: the run is given this screen's engine,
    // and its observer refers to this screen's bridge.
    HmiScreen screen;
    if (!screen.loadError().isEmpty()) {
        std::fprintf(stderr, "carplay-sim: --hmi: %s\n", qPrintable(screen.loadError()));
        return 1;
    }
    ScenarioRun run(scenario, options, screen.engine());
    HmiBridge& bridge = screen.bridge();
    // Attached before begin(), so events recorded while the session is being set up reach the
    // screen too.
    run.observe([&bridge](const sim::Event& e) { bridge.observe(e); });
    screen.view().show();
    if (const QString error = run.begin(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    screen.attach(&run);

    // Closing the window ends the session where it stands. `scope` ends the
    // connections before the run is gone.
    QObject scope;
    QObject::connect(&screen.view(), &QWindow::visibleChanged, &scope, [&run](bool visible) {
        if (!visible) {
            run.stop();
            // Ends the exec() at the bottom when the panel is in use. While the scenario is still
            // playing, the step loop leaves on stopped() instead.
            QCoreApplication::quit();
        }
    });

    bool shot = false;
    int shotRc = 0;
    auto takeScreenshot = [&] {
        shot = true;
        const QImage image = screen.grab();
        if (image.isNull() || !image.save(options.screenshot, "PNG")) {
            std::fprintf(stderr, "carplay-sim: --screenshot: cannot render the screen into \"%s\"\n",
                         qPrintable(options.screenshot));
            shotRc = 1;
        }
        run.stop();
    };
    QTimer at;
    at.setSingleShot(true);
    at.setTimerType(Qt::PreciseTimer);
    QObject::connect(&at, &QTimer::timeout, &scope, takeScreenshot);
    // The time counts on the session's clock: with atMs 5000 and now() at 1200 the timer runs 3800
    // ms. A time already past gives 0, and the timer fires as soon as events are processed.
    if (!options.screenshot.isEmpty())
        at.start(std::max(0, options.atMs - int(sim::now())));

    int rc = 0;
    for (const Step& step : scenario.steps) {
        if (run.stopped())
            break;
        if ((rc = run.step(step)) != 0)
            break;
        screen.stepped(step);
    }

    // Reached with `shot` unset when the session ended before the timer fired; the flag keeps a
    // picture already taken from being replaced.
    if (!options.screenshot.isEmpty() && !shot && rc == 0) {
        std::fprintf(stderr, "carplay-sim: --at %d: the session ended at %.0f ms; the screenshot shows its end\n",
                     options.atMs, sim::now());
        takeScreenshot();
    } else if (options.screenshot.isEmpty() && rc == 0 && !run.stopped() && screen.view().isVisible()
               && !rendersNothing(QGuiApplication::platformName())) {
        std::fprintf(stderr, "carplay-sim: the scenario has ended; the phone panel drives the phone until the "
                             "window is closed\n");
        // The panel is enabled only now, so its actions cannot mix with the scenario's steps.
        // Platforms that render nothing are excluded above, because nobody could close their
        // window and exec() would not return.
        bridge.setInteractive(true);
        QCoreApplication::exec();
    }
    // A failed step outranks a failed screenshot in the code handed to finish().
    return run.finish(rc ? rc : shotRc);
}

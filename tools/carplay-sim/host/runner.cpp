// Runs a scenario against the plug-in, as the HMI host would.
#include "host.h"

#include "CarplayCtrl.h"
#include "CarplayLib.h"
#include "hmi_ops.h"
#include "locations.h"
#include "player/player.h"
#include "record_format.h"
#include "regular_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLibrary>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QTimer>

#include "signal_watch.h"

#include <ctime>
#include <map>
#include <mutex>
#include <pthread.h>
#include <utility>
#include <vector>

namespace {

// Records every emission of the control object's own signals with the
// arguments as delivered. First it hands the emission on: a QML handler runs
// before the object's other receivers, so what a screen does in it comes
// before the signal's `qml` line, in the car as here.
class SignalRecorder : public SignalWatch
{
public:
    explicit SignalRecorder(std::function<void(const QString&)> first)
        : SignalWatch([first = std::move(first)](const char* signal, const QJsonArray& args) {
              const QString name = QString::fromLatin1(signal);
              first(name);
              sim::record(QStringLiteral("qml"), {{QStringLiteral("signal"), name}, {QStringLiteral("args"), args}});
          })
    {
    }
    void watch(QObject* object) { SignalWatch::watch(object, CCarplayCtrl::staticMetaObject.methodOffset()); }
};

// In a scenario with "ticks": the plug-in's own timers time out at tick
// steps only, where they did in the car, never on the desk's wall clock.
class TickClock : public QObject
{
public:
    // The timers `owner` owns, found by their names.
    void hold(QObject* owner)
    {
        for (QTimer* timer : owner->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            if (jsonl::record::isTimer(timer->objectName().toUtf8().constData())) {
                m_timers[timer->objectName()] = timer;
                timer->installEventFilter(this);
            }
    }
    // As the timer's own event would: a single-shot one stops, then it times out.
    // A timer that is not running never times out.
    void tick(const QString& name)
    {
        const auto it = m_timers.find(name);
        if (it == m_timers.end() || !it->second || !it->second->isActive())
            return;
        QTimerEvent event(it->second->timerId());
        m_ticking = it->second;
        QCoreApplication::sendEvent(it->second, &event);
        m_ticking = nullptr;
    }

protected:
    bool eventFilter(QObject* timer, QEvent* event) override
    {
        return event->type() == QEvent::Timer && timer != m_ticking;
    }

private:
    std::map<QString, QPointer<QTimer>> m_timers;
    QObject* m_ticking = nullptr;
};

void hostStatus(void*, int status)
{
    sim::record(QStringLiteral("host"), {{QStringLiteral("status"), status}});
}


// Only undefined and null are null. An empty string stays "": the engine
// hands "" (and an operation's empty QString) over as a null QString.
QJsonValue qmlValue(const QVariant& value)
{
    QVariant v = value;
    if (v.userType() == qMetaTypeId<QJSValue>())
        v = v.value<QJSValue>().toVariant();
    if (!v.isValid())
        return QJsonValue::Null;
    if (v.userType() == QMetaType::QString)
        return QJsonValue(v.toString().isNull() ? QStringLiteral("") : v.toString());
    return QJsonValue::fromVariant(v);
}

} // namespace

class Runner
{
public:
    // engine: the host's; null: one of the runner's own, made when first needed.
    Runner(const Scenario& scenario, Output& output, QQmlEngine* engine)
        : m_scenario(scenario), m_output(output), m_engine(engine), m_ownsEngine(!engine), m_player(scenario),
          m_recorder([this](const QString& signal) { react(signal); })
    {
    }
    ~Runner()
    {
        if (m_ownsEngine)
            delete m_engine;
    }
    int step(const Step& step);
    void stop() { m_player.stop(); }
    bool stopped() const { return m_player.stopped(); }

private:
    int start(const Step& step);
    void callHmi(const Step& step);
    // The reactions armed for this emission of `signal`, made in order.
    void react(const QString& signal);
    QQmlEngine* engine()
    {
        if (!m_engine)
            m_engine = new QQmlEngine;
        return m_engine;
    }

    const Scenario& m_scenario;
    Output& m_output;
    QQmlEngine* m_engine;
    bool m_ownsEngine;
    // The phone's side, as the desktop platform plays it for an integrator's host.
    PhonePlayer m_player;
    SignalRecorder m_recorder;
    TickClock m_clock;
    // The armed reactions by signal and emission, and the emissions so far:
    // signals may come on any thread.
    std::mutex m_reactionsMutex;
    std::map<std::pair<QString, int>, std::vector<Step>> m_reactions;
    std::map<QString, int> m_emissions;
    bool m_watching = false;
    int m_data = 0; // the host's data pointer points here
};

int Runner::start(const Step& s)
{
    QLibrary plugin(pluginFile());
    using Create = void (*)(void*, QString, CALLBACK_APP_STATUS, void*);
    const auto create = reinterpret_cast<Create>(plugin.resolve("CreateAppControl"));
    if (!create) {
        std::fprintf(stderr, "%s: step %s: start: cannot load the plug-in: %s\n",
                     qPrintable(m_scenario.file), qPrintable(s.label), qPrintable(plugin.errorString()));
        return 1;
    }
    if (!m_watching) {
        // Construct the object first so every signal of the start-up is seen.
        CCarplayCtrl* control = CMultileton<CCarplayCtrl>::instance();
        m_recorder.watch(control);
        m_watching = true;
        // Held before the first starts.
        if (m_scenario.ticks) {
            m_clock.hold(control);
            m_clock.hold(control->core());
        }
    }
    create(engine()->rootContext(), s.name, hostStatus, &m_data);
    return 0;
}

void Runner::callHmi(const Step& s)
{
    m_output.timelineOnly(sim::Event{sim::now(), QStringLiteral("qt"), QStringLiteral("hmi"),
                                     {{QStringLiteral("call"), s.name}, {QStringLiteral("args"), s.args}}});
    const auto value = cpsim::hmi::call(CMultileton<CCarplayCtrl>::instance(), s.name, s.args);
    if (value)
        sim::record(QStringLiteral("return"), {{QStringLiteral("call"), s.name}, {QStringLiteral("value"), *value}});
}

void Runner::react(const QString& signal)
{
    std::vector<Step> due;
    {
        std::lock_guard<std::mutex> lock(m_reactionsMutex);
        const auto it = m_reactions.find({signal, ++m_emissions[signal]});
        if (it == m_reactions.end())
            return;
        due = std::move(it->second);
        m_reactions.erase(it);
    }
    for (const Step& s : due)
        callHmi(s);
}

int Runner::step(const Step& s)
{
    if (m_player.stopped())
        return 0;
    if (m_scenario.ticks) {
        // What the steps before queued is delivered here, not at their end,
        // so a tick that fired before the Qt thread got to it comes first.
        if (s.kind == Step::Tick && s.flag)
            m_clock.tick(s.name);
        PhonePlayer::settle();
        if (s.kind == Step::Tick && !s.flag)
            m_clock.tick(s.name);
    }
    if (PhonePlayer::plays(s.kind))
        return m_player.step(s);
    switch (s.kind) {
    case Step::Note:
        m_output.note(s.name);
        break;
    case Step::Start:
        if (int rc = start(s))
            return rc;
        break;
    case Step::Hmi:
        if (!s.on.isEmpty()) {
            // Armed only: nothing runs now, so the steps around it keep their timing.
            std::lock_guard<std::mutex> lock(m_reactionsMutex);
            m_reactions[{s.on, s.emission}].push_back(s);
            return 0;
        }
        callHmi(s);
        break;
    case Step::Qml: {
        QQmlExpression expression(engine()->rootContext(), nullptr, s.name);
        bool undefined = false;
        const QVariant value = expression.evaluate(&undefined);
        if (expression.hasError())
            sim::record(QStringLiteral("qml_error"),
                        {{QStringLiteral("call"), s.name}, {QStringLiteral("text"), expression.error().toString()}});
        else
            sim::record(QStringLiteral("return"), {{QStringLiteral("call"), s.name},
                                                   {QStringLiteral("value"), undefined ? QJsonValue(QJsonValue::Null)
                                                                                       : qmlValue(value)}});
        break;
    }
    default:
        break;
    }
    if (!m_scenario.ticks)
        PhonePlayer::settle();
    return 0;
}

namespace {

QJsonObject dataFiles(const QString& dir)
{
    QJsonObject files;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& info : entries) {
        QString unread;
        // The plug-in's files are a few lines each; one larger than a scenario could not be seeded back.
        if (const auto text = readRegularFile(info.absoluteFilePath(), kMaxScenarioBytes, unread))
            files.insert(info.fileName(), QString::fromUtf8(*text));
    }
    return files;
}

// Ends the plug-in's worker threads so the process can leave cleanly; false
// when the feed thread did not end in time.
bool stopPluginThreads()
{
    CCarplayCtrl* control = CMultileton<CCarplayCtrl>::instance();
    control->core()->stopLocationWriter(false);
    if (!control->m_gps_thread)
        return true;
    control->core()->carplay_gps_socket_stop();
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 3;
    if (pthread_timedjoin_np(control->m_gps_thread, nullptr, &deadline) != 0)
        return false;
    control->m_gps_thread = 0;
    return true;
}

} // namespace

ScenarioRun::ScenarioRun(const Scenario& scenario, const Options& options, QQmlEngine* engine, bool printEvents)
    : m_scenario(scenario), m_env(options, printEvents), m_engine(engine)
{
}

ScenarioRun::~ScenarioRun()
{
    if (m_runner && !m_finished)
        finish(0);
}

QString ScenarioRun::begin()
{
    if (const QString error = m_env.prepare(); !error.isEmpty())
        return error;
    const QString& dataDir = m_env.dataDir;
    for (const auto& file : m_scenario.files) {
        QFile seed(dataDir + QLatin1Char('/') + file.first);
        if (!seed.open(QIODevice::WriteOnly) || seed.write(file.second) != file.second.size())
            return oneLine(QStringLiteral("%1: files: %2: cannot write it to the data directory")
                               .arg(m_scenario.file, file.first));
    }

    Output& output = m_env.output;
    sim::setSink([&output, observer = m_observer](const sim::Event& e) {
        output.event(e);
        if (observer)
            observer(e);
    });
    sim::reset(m_scenario.platform, m_env.root.path().toStdString(), dataDir.toStdString());
    sim::record(QStringLiteral("run"), {{QStringLiteral("utc"), double(QDateTime::currentMSecsSinceEpoch())}});
    m_runner = std::make_unique<Runner>(m_scenario, output, m_engine);
    return QString();
}

int ScenarioRun::step(const Step& step)
{
    return m_runner ? m_runner->step(step) : 0;
}

void ScenarioRun::stop()
{
    if (m_runner)
        m_runner->stop();
}

bool ScenarioRun::stopped() const
{
    return m_runner && m_runner->stopped();
}

int ScenarioRun::finish(int rc)
{
    if (!m_runner || m_finished)
        return rc;
    m_finished = true;
    if (m_scenario.ticks)
        PhonePlayer::settle(); // what the last step queued
    sim::record(QStringLiteral("files"), {{QStringLiteral("files"), dataFiles(m_env.dataDir)}});
    sim::setSink(nullptr); // "files" stays the last line
    // The host's unload, while the data directory is still there: a recording ends with its files.
    using Destroy = void (*)();
    if (const auto destroy = reinterpret_cast<Destroy>(QLibrary(pluginFile()).resolve("DestroyAppControl")))
        destroy();
    if (!stopPluginThreads()) {
        std::fflush(stdout);
        std::_Exit(rc ? rc : 1);
    }
    m_runner.reset();
    sim::gpsService(false);
    return rc;
}

int runScenario(const Scenario& scenario, const Options& options)
{
    ScenarioRun run(scenario, options);
    if (const QString error = run.begin(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    int rc = 0;
    for (const Step& step : scenario.steps)
        if ((rc = run.step(step)) != 0)
            break;
    return run.finish(rc);
}

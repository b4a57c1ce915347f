// Test helper: plays a scenario as carplay-sim run does and writes what a
// recording in the car would hold for that session: every inbound step as an
// "in" line at the moment it is delivered, the outbound lines of the trace
// with the platform's answers, the files at load and at the end. So the
// import and the check are tried on realistic recordings before the
// recorder in the plug-in exists.
//
//   record_scenario SCENARIO.json RECORDING.jsonl
#include "host.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "hu_fixed.h"
#include "sim.h"

namespace {

// Prints the reason to stderr and gives back 2, so main can end with the message and the exit code
// in one return statement.
int fail(const QString& what)
{
    std::fprintf(stderr, "record_scenario: %s\n", qPrintable(what));
    return 2;
}

// The threads the simulation delivers each inbound step on.
QString inboundThread(const QString& key)
{
    if (key == QLatin1String("hmi"))
        return QStringLiteral("qt");
    if (key == QLatin1String("source"))
        return QStringLiteral("source");
    if (key == QLatin1String("gps"))
        return QStringLiteral("feed");
    // The rest runs on the middleware thread: "attach", "signal", "status" and the like, and also
    // an empty key, which inbound() leaves when a step has none of the names it knows.
    return QStringLiteral("middleware");
}

// Keeps the whole recording in memory and writes it in one go at the end. main() calls load() at
// the scenario's start, inbound() before each step is run and write() once the run has finished;
// event() comes from the run's observer in between. The mutex keeps the lines, the failing ids and
// the unmount count consistent when steps and events arrive on different threads. write() takes no
// lock, so it must come last.
class Recorder
{
public:
    explicit Recorder(const sim::Platform& platform) : m_platform(platform) {}

    void inbound(const QJsonObject& step)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QString key;
        for (const char* name : {"hmi", "attach", "signal", "status", "detach", "core_event", "pb_info", "pb_status",
                                 "source", "gps"})
            if (step.contains(QLatin1String(name)))
                key = QLatin1String(name);
        // The id is remembered so that answer() can report the failed ref when the ov_object_ref
        // call for it appears in the trace. It stays in the set for the rest of the run.
        if (key == QLatin1String("attach") && step.value(QLatin1String("ref_fails")).toBool())
            m_refFails.insert(step.value(key).toString());
        QJsonObject in = step;
        in.remove(QLatin1String("ref_fails")); // the platform's answer, recorded with the ref call
        m_lines.push_back({{"t", sim::now()}, {"thread", inboundThread(key)}, {"kind", "in"}, {"step", in}});
    }

    void load(const std::map<QString, QByteArray>& seeded)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QJsonObject files;
        // Each of the three files gets an entry: null when the scenario did not seed it, its text
        // otherwise, so a missing file can be told from an empty one.
        for (const char* name : {hu::kKnownDevicesFile, hu::kLastScreenFile, hu::kLastFixFile}) {
            const auto it = seeded.find(QString::fromLatin1(name));
            files.insert(QLatin1String(name), it == seeded.end() ? QJsonValue(QJsonValue::Null)
                                                                 : QJsonValue(QString::fromUtf8(it->second)));
        }
        const QJsonValue bt = m_platform.bt_option_xml ? QJsonValue(QString::fromStdString(*m_platform.bt_option_xml))
                                                       : QJsonValue(QJsonValue::Null);
        m_lines.push_back({{"t", sim::now()}, {"thread", "qt"}, {"kind", "load"}, {"files", files}, {"bt_option_xml", bt}});
    }

    void event(const sim::Event& e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QJsonObject line = sim::toJson(e);
        static const std::set<QString> kept = {"call", "qml", "error", "host", "files", "stdout", "glog"};
        // The run line goes to the front whatever was recorded before it, so it is the first line
        // of the recording.
        if (e.kind == QLatin1String("run")) {
            line.insert(QStringLiteral("record"), 1);
            m_lines.insert(m_lines.begin(), line);
            return;
        }
        // Other kinds of event, such as the "debug" and "hmi" lines, are dropped here.
        if (!kept.count(e.kind))
            return;
        // Only an undefined answer leaves "result" out. A null answer is written, because for
        // ov_object_ref it means that the ref failed.
        if (e.kind == QLatin1String("call"))
            if (const QJsonValue result = answer(e.fields); !result.isUndefined())
                line.insert(QStringLiteral("result"), result);
        m_lines.push_back(line);
    }

    bool write(const QString& path)
    {
        QJsonObject end{{"t", sim::now()}, {"thread", "qt"}, {"kind", "end"}, {"dropped", 0}};
        m_lines.push_back(end);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // Compact JSON holds no raw line break, so each line of the file is one complete object.
        for (const QJsonObject& line : m_lines)
            out.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        // The writes above may still sit in QFile's buffer; flushing here lets a failure to store
        // them reach the exit code.
        return out.flush();
    }

private:
    // What the simulated platform answered the call.
    QJsonValue answer(const QJsonObject& call)
    {
        // Works the answer out from the platform's settings rather than from the trace. It also
        // counts unmounts, so event() must pass it each call exactly once and in order.
        const QString api = call.value(QLatin1String("api")).toString();
        const QJsonArray args = call.value(QLatin1String("args")).toArray();
        if (api == QLatin1String("CDiagCtrl::getIpodSwitch"))
            return m_platform.ipod_switch;
        if (api == QLatin1String("core_rpc_get_info"))
            return m_platform.coding_byte4;
        if (api == QLatin1String("core_rpc_attach"))
            return m_platform.core_rpc;
        if (api == QLatin1String("ov_ipc_connection_create"))
            return m_platform.ipc_connection;
        if (api == QLatin1String("ov_pb_create"))
            return m_platform.pb_create;
        if (api == QLatin1String("app_source_attach"))
            return m_platform.app_source_attach;
        // With umount_failures at 2 the first two calls answer -1 (0 < 2, 1 < 2) and the third
        // answers 0.
        if (api == QLatin1String("umount2"))
            return m_umounts++ < m_platform.umount_failures ? -1 : 0;
        if (api == QLatin1String("ov_object_ref"))
            return m_refFails.count(args.at(0).toString()) ? QJsonValue(QJsonValue::Null) : args.at(0);
        // Goes by the first argument instead of the api name, so whichever call names this file
        // gets the answer. For a call without arguments at(0) is undefined, which does not equal
        // the name.
        if (args.at(0) == QJsonValue(QLatin1String(hu::kRoleSwitchFile)))
            return m_platform.role_switch_file;
        return QJsonValue(QJsonValue::Undefined);
    }

    std::mutex m_mutex;
    sim::Platform m_platform;
    std::vector<QJsonObject> m_lines;
    std::set<QString> m_refFails;
    int m_umounts = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return fail(QStringLiteral("usage: record_scenario SCENARIO.json RECORDING.jsonl"));
    describeControlObject();
    sim::keepEvents(false);
    sim::gpsSetPort(0);
    const QString file = QString::fromLocal8Bit(argv[1]);
    QString error;
    const std::optional<Scenario> scenario = loadScenario(file, error);
    if (!scenario)
        return fail(error);
    QFile raw(file);
    raw.open(QIODevice::ReadOnly);
    // The file is read a second time as plain JSON, because the recording holds the steps as they
    // are written there. The loop pairs both forms by index, so loadScenario must yield one Step
    // per entry of "steps".
    const QJsonArray steps = QJsonDocument::fromJson(raw.readAll()).object().value(QLatin1String("steps")).toArray();

    Recorder recorder(scenario->platform);
    ScenarioRun run(*scenario, Options(), nullptr, false);
    // Set before begin(), so that events raised while the run starts up are recorded too.
    run.observe([&recorder](const sim::Event& e) { recorder.event(e); });
    if (const QString problem = run.begin(); !problem.isEmpty())
        return fail(problem);
    int rc = 0;
    for (size_t i = 0; i < scenario->steps.size() && rc == 0; ++i) {
        const Step& step = scenario->steps[i];
        const QJsonObject source = steps.at(int(i)).toObject();
        switch (step.kind) {
        case Step::Start:
            recorder.load(scenario->files);
            break;
        case Step::WaitMs:
            break;
        // Each inner step gets its own "in" line, all of them ahead of what the burst causes.
        case Step::Burst:
            for (const QJsonValue inner : source.value(QLatin1String("burst")).toArray())
                recorder.inbound(inner.toObject());
            break;
        // Ends the tool at once, before anything is written, so no partial recording is left
        // behind.
        case Step::Qml: case Step::GpsCapture: case Step::GpsClose: case Step::GpsService:
            return fail(QStringLiteral("%1: step %2: not an event a recording holds").arg(file, step.label));
        case Step::Note:
            break;
        default:
            recorder.inbound(source);
            break;
        }
        // Runs after the step was recorded, so the "in" line stands before the outbound lines it
        // causes. A non-zero result ends the loop.
        rc = run.step(step);
    }
    // The recording is written only when finish() also reports 0; otherwise its code becomes the
    // exit code.
    rc = run.finish(rc);
    if (rc != 0)
        return rc;
    return recorder.write(QString::fromLocal8Bit(argv[2])) ? 0 : fail(QStringLiteral("cannot write the recording"));
}

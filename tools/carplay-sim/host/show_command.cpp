// carplay-sim show: a recording, a trace or a scenario played on the spot,
// as the session page or a trace-event file.
#include "host.h"
#include "regular_file.h"
#include "show.h"

#include <QJsonDocument>

#include <cstdio>
#include <mutex>

namespace {

// The inbound event a step delivers, as a recording's "in" line holds it, and its thread.
std::optional<std::pair<QJsonObject, QString>> inbound(const Step& s)
{
    // The names in the second half of each pair fill the "thread" field of the "in" line that
    // played() writes.
    const QString middleware = QStringLiteral("middleware");
    switch (s.kind) {
    case Step::Attach: {
        // The optional fields go in only when the step sets them: an attach without a serial has
        // no "serial" key at all, rather than an empty one.
        QJsonObject o{{"attach", s.device.id}, {"event", s.number}};
        if (s.device.type)
            o.insert(QStringLiteral("type"), *s.device.type);
        if (s.device.iapType)
            o.insert(QStringLiteral("iapType"), *s.device.iapType);
        if (s.device.serial)
            o.insert(QStringLiteral("serial"), *s.device.serial);
        return std::make_pair(o, middleware);
    }
    case Step::Signal: return std::make_pair(QJsonObject{{"signal", s.name}, {"dev", s.dev}, {"args", s.args}}, middleware);
    case Step::Status: return std::make_pair(QJsonObject{{"status", s.number}, {"dev", s.dev}}, middleware);
    case Step::Detach:
        // A detach without an id keeps its key, with JSON null as the value.
        return std::make_pair(QJsonObject{{"detach", s.detachId ? QJsonValue(*s.detachId) : QJsonValue()}}, middleware);
    case Step::CoreEvent: return std::make_pair(QJsonObject{{"core_event", s.number}, {"text", s.text}}, middleware);
    case Step::PbInfo: return std::make_pair(QJsonObject{{"pb_info", s.number}, {"data", s.flag}}, middleware);
    case Step::PbStatus: return std::make_pair(QJsonObject{{"pb_status", s.number}}, middleware);
    case Step::Source:
        return std::make_pair(QJsonObject{{"source", s.number}, {"action", s.action}, {"power", s.power}},
                              QStringLiteral("source"));
    // Latin-1 maps each byte to one character, so no byte of the text is refused or merged on the
    // way into JSON.
    case Step::Gps: return std::make_pair(QJsonObject{{"gps", QString::fromLatin1(s.gpsText)}}, QStringLiteral("feed"));
    case Step::GpsClose: return std::make_pair(QJsonObject{{"gps_close", true}}, QStringLiteral("feed"));
    case Step::GpsCapture: return std::make_pair(QJsonObject{{"gps_capture", s.capture}}, QStringLiteral("feed"));
    case Step::Hmi: return std::make_pair(QJsonObject{{"hmi", s.name}, {"args", s.args}}, QStringLiteral("qt"));
    case Step::Qml: return std::make_pair(QJsonObject{{"qml", s.name}}, QStringLiteral("qt"));
    case Step::Tick: return std::make_pair(QJsonObject{{"tick", s.name}}, QStringLiteral("qt"));
    // Kinds that bring nothing in, such as WaitMs and Note, give no value, and played() then
    // writes no "in" line. A Burst also ends here, so its steps must be passed in one by one.
    default: return std::nullopt;
    }
}

// Plays `scenario` as carplay-sim run does, with nothing on stdout, and
// keeps its trace with an "in" line before each inbound step, as a
// recording has them.
std::optional<Recording> played(const Scenario& scenario, const Options& options)
{
    Recording session;
    session.file = scenario.file;
    std::mutex mutex; // the trace's sink runs on the thread that records
    // Numbers the lines from 1 in order of arrival. The size is read under the same lock as the
    // push, so two threads can't take the same number.
    auto keep = [&](QJsonObject o) {
        std::lock_guard<std::mutex> lock(mutex);
        RecordedLine line;
        line.line = int(session.lines.size()) + 1;
        line.t = o.value(QLatin1String("t")).toDouble();
        line.thread = o.value(QLatin1String("thread")).toString();
        line.kind = o.value(QLatin1String("kind")).toString();
        line.object = std::move(o);
        session.lines.push_back(std::move(line));
    };
    silencePluginDebug();
    // Declared after the session, the mutex and `keep`, so it is destroyed before them and the
    // observer's references stay valid as long as the run exists.
    ScenarioRun run(scenario, options, nullptr, false);
    // Set before begin(), so that what begin() records is kept too.
    run.observe([&](const sim::Event& e) { keep(sim::toJson(e)); });
    if (const QString problem = run.begin(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return std::nullopt;
    }
    int rc = 0;
    for (const Step& step : scenario.steps) {
        // One run.step() call plays a whole burst, so the "in" lines of its steps are all written
        // ahead of that call: a burst of three signals gives three "in" lines, then the one call.
        for (const Step& s : step.kind == Step::Burst ? step.burst : std::vector<Step>{step})
            if (const auto in = inbound(s))
                keep({{"t", sim::now()}, {"thread", in->second}, {"kind", "in"}, {"step", in->first}});
        if ((rc = run.step(step)) != 0)
            break;
    }
    // finish() is called after a failed step as well and is given its code. Any result from it but
    // 0 discards the trace, so no page is made from it.
    if (run.finish(rc) != 0)
        return std::nullopt;
    return session;
}

} // namespace

bool writeSessionPage(const Recording& session, const std::optional<QString>& divergence, const QString& outFile)
{
    cpsim::view::Session view = cpsim::view::sessionOf(session);
    if (divergence)
        view.losses.push_back(cpsim::view::divergenceMark(session, *divergence));
    QString error;
    if (!writeWholeFile(outFile, cpsim::show::sessionPage(view), false, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(oneLine(QStringLiteral("%1: cannot write it: %2").arg(outFile, error))));
        return false;
    }
    return true;
}

int showSession(const QString& path, const QString& outFile, bool traceEvent, const Options& options)
{
    QString error;
    const std::optional<QByteArray> text = readRegularFile(path, kMaxRecordingBytes, error);
    if (!text) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    // A scenario is one JSON object; a recording or a trace is a line of JSON per event.
    QJsonParseError whole;
    // A recording of several lines does not parse as one document, so it is no object here. One of
    // a single line does parse, and the "steps" key then tells it from a scenario.
    const bool scenarioFile = QJsonDocument::fromJson(*text, &whole).isObject()
        && QJsonDocument::fromJson(*text).object().contains(QLatin1String("steps"));
    std::optional<Recording> session;
    if (scenarioFile) {
        const std::optional<Scenario> scenario = parseScenario(path, *text, error);
        if (!scenario) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
        if (!(session = played(*scenario, options)))
            return 2;
    } else if (!(session = parseRecording(path, *text, error, Reading::Viewing))) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    // Without -o the name becomes "-", so both writers below get a name that is not empty.
    const QString out = outFile.isEmpty() ? QStringLiteral("-") : outFile;
    if (!traceEvent)
        return writeSessionPage(*session, std::nullopt, out) ? 0 : 2;
    if (!writeWholeFile(out, cpsim::show::traceEvents(*session), false, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(oneLine(QStringLiteral("%1: cannot write it: %2").arg(out, error))));
        return 2;
    }
    return 0;
}

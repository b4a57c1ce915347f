// carplay-sim show --format trace-event: the session in the Trace Event
// format (the JSON object form Perfetto's UI and chrome://tracing open).
#include "json_text.h"
#include "show.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <map>
#include <string>

namespace cpsim::show {

namespace {

const char* const kProcessId = "1";

// The format counts time in microseconds and the recording in milliseconds: 12.5 becomes 12500.
// Rounding keeps a product that lands just under a whole number from losing a unit.
qint64 micros(double ms)
{
    return std::llround(ms * 1000);
}

QString nameOf(const RecordedLine& line)
{
    const QJsonObject& o = line.object;
    if (line.kind == QLatin1String("call"))
        return o.value(QLatin1String("api")).toString();
    if (line.kind == QLatin1String("qml"))
        return o.value(QLatin1String("signal")).toString();
    if (line.kind == QLatin1String("in")) {
        // The step's kind and, where it names something short, the name:
        // "signal modes_changed", "hmi cpMouseAreaEvent", "attach d1"; a feed chunk by its kind alone.
        const QJsonObject step = o.value(QLatin1String("step")).toObject();
        // The order decides: the first of these keys that the step contains gives the name,
        // whatever other fields it has.
        for (const char* key : {"signal", "hmi", "qml", "attach", "detach", "status", "source", "gps", "gps_b64",
                                "gps_close", "gps_capture", "core_event", "pb_info", "pb_status"})
            if (step.contains(QLatin1String(key))) {
                const QJsonValue v = step.value(QLatin1String(key));
                // The value joins the name only if it is a string of at most 40 characters and the
                // key does not start with "gps". A number or a longer text leaves the key alone.
                return v.isString() && v.toString().size() <= 40 && !QLatin1String(key).startsWith(QLatin1String("gps"))
                    ? QStringLiteral("%1 %2").arg(QLatin1String(key), v.toString())
                    : QString::fromLatin1(key);
            }
        // QJsonObject keeps its keys sorted, so this is the alphabetically first key, not the
        // first one written. The empty test guards begin(), which has no key to give then.
        return step.isEmpty() ? QStringLiteral("in") : step.begin().key();
    }
    return line.kind;
}

// Builds the event list as text. begin() leaves the event's object open so that field(), args() or
// raw text can add members; end() must close it before the next begin(), or the JSON breaks.
struct Writer
{
    std::string out;
    bool first = true;

    // The comma goes before each event except the first, so none trails after the last one. A
    // negative `ts` leaves the time out, which the metadata events use.
    void begin(const char* ph, const QString& name, int tid, qint64 ts)
    {
        out += first ? "\n" : ",\n";
        first = false;
        out += "{\"ph\":\"";
        out += ph;
        out += "\",\"name\":";
        appendJsonString(out, name);
        out += ",\"pid\":";
        out += kProcessId;
        out += ",\"tid\":" + std::to_string(tid);
        if (ts >= 0)
            out += ",\"ts\":" + std::to_string(ts);
    }
    void field(const char* key, const QString& value)
    {
        out += ",\"";
        out += key;
        out += "\":";
        appendJsonString(out, value);
    }
    void args(const QJsonObject& args)
    {
        out += ",\"args\":";
        out += QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString();
    }
    void end() { out += "}"; }
};

// Each change becomes one counter sample on track 0, and a viewer holds the value until the next
// sample. The cast gives the numbers that the "counters" legend in the header explains.
template <typename T>
void counter(Writer& w, const QString& name, const char* key, const std::vector<view::Change<T>>& changes)
{
    for (const view::Change<T>& c : changes) {
        w.begin("C", name, 0, micros(c.t));
        w.args({{QLatin1String(key), int(c.value)}});
        w.end();
    }
}

} // namespace

QByteArray traceEvents(const Recording& file)
{
    const view::Session session = view::sessionOf(file);
    Writer w;
    w.out = "{\"displayTimeUnit\":\"ms\",\"otherData\":{\"file\":";
    appendJsonString(w.out, file.file);
    w.out += ",\"utc\":" + std::to_string(qint64(session.utc));
    w.out += ",\"counters\":\"screen owner and main-audio owner: 0 not known, 1 head unit, 2 phone, 3 borrowed; "
             "connection: 0 no phone, 1 iAP2 link, 2 CarPlay; fix: 1 valid, 0 void\"},\"traceEvents\":[";

    w.begin("M", QStringLiteral("process_name"), 0, -1);
    w.args({{"name", QStringLiteral("carplay session %1").arg(file.file)}});
    w.end();
    std::map<QString, int> tids;
    // Threads are numbered from 1 in the order they first appear, because 0 carries the
    // process-wide events. emplace() reports true only for a new thread, so each gets one name
    // event.
    for (const RecordedLine& line : file.lines)
        if (tids.emplace(line.thread, int(tids.size()) + 1).second) {
            w.begin("M", QStringLiteral("thread_name"), tids[line.thread], -1);
            w.args({{"name", line.thread}});
            w.end();
        }

    // An inbound event lasts, on its thread, up to the last line before the
    // thread's next inbound event: what the plug-in did with it.
    std::map<size_t, double> ends;
    std::map<QString, size_t> open; // thread -> the index of its last inbound line
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const RecordedLine& line = file.lines[i];
        const auto it = open.find(line.thread);
        // An inbound line ends at its own time until later lines of its thread move the end. With
        // an inbound line at 10 ms and calls at 11 and 14 ms, the end is 14 ms. Lines before a
        // thread's first inbound line extend nothing.
        if (line.kind == QLatin1String("in")) {
            open[line.thread] = i;
            ends[i] = line.t;
        } else if (it != open.end()) {
            ends[it->second] = line.t;
        }
    }

    std::map<int, qint64> last; // per track, so each track's times never go back
    for (size_t i = 0; i < file.lines.size(); ++i) {
        const RecordedLine& line = file.lines[i];
        const int tid = tids[line.thread];
        const qint64 ts = std::max(micros(line.t), last[tid]);
        const bool complete = line.kind == QLatin1String("in");
        w.begin(complete ? "X" : "i", nameOf(line), tid, ts);
        w.field("cat", line.kind);
        if (complete) {
            const qint64 dur = std::max<qint64>(0, micros(ends[i]) - ts);
            w.out += ",\"dur\":" + std::to_string(dur);
            last[tid] = ts + dur;
        } else {
            // Scope "t" draws the instant mark on its own thread's track only.
            w.out += ",\"s\":\"t\"";
            last[tid] = ts;
        }
        // The three removed members are already in the event as its time, track and category. The
        // line number goes in so that an event can be found again in the recording.
        QJsonObject args = line.object;
        for (const char* key : {"t", "thread", "kind"})
            args.remove(QLatin1String(key));
        args.insert(QStringLiteral("line"), line.line);
        w.args(args);
        w.end();
    }

    // The counters follow all the line events although their times lie among them; the format does
    // not ask for events in time order.
    counter(w, QStringLiteral("screen owner"), "owner", session.screen);
    counter(w, QStringLiteral("main-audio owner"), "owner", session.audio);
    counter(w, QStringLiteral("connection"), "state", session.connection);
    for (const view::Fix& fix : session.fixes) {
        w.begin("C", QStringLiteral("fix"), 0, micros(fix.t));
        w.args({{"valid", fix.valid ? 1 : 0}});
        w.end();
    }
    for (const view::Loss& loss : session.losses) {
        w.begin("i", loss.kind == view::Loss::Dropped ? QStringLiteral("lines dropped") : QStringLiteral("cut end"), 0,
                micros(loss.t));
        // Scope "g" draws the mark across all tracks, since a loss concerns the whole session and
        // not one thread.
        w.out += ",\"s\":\"g\"";
        w.args({{"text", loss.text}});
        w.end();
    }
    w.out += "\n]}\n";
    return QByteArray::fromStdString(w.out);
}

} // namespace cpsim::show

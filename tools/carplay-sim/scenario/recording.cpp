#include "recording.h"

#include "regular_file.h"
#include "scenario.h"
#include "store_answers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "hu_fixed.h"
#include "record_format.h"

namespace {

QString lineFault(const QString& path, int line, const QString& what)
{
    return oneLine(QStringLiteral("%1: line %2: %3").arg(path).arg(line).arg(what));
}

bool isStringOrNull(const QJsonValue& v)
{
    return v.isString() || v.isNull();
}

// What a line of its kind must carry, beyond t, thread and kind; empty when it does.
QString checkFields(const QString& kind, const QJsonObject& o)
{
    auto need = [&](const char* field, bool ok, const char* what) {
        return ok ? QString() : QStringLiteral("\"%1\" must be %2").arg(QLatin1String(field), QLatin1String(what));
    };
    const auto v = [&](const char* field) { return o.value(QLatin1String(field)); };
    if (kind == QLatin1String("run"))
        return need("utc", v("utc").isDouble(), "a number");
    if (kind == QLatin1String("load") || kind == QLatin1String("files")) {
        // The files at load and at unload; null: missing. The plug-in's
        // recorder leaves them out of its load line (its store calls tell them).
        if (kind == QLatin1String("load") && v("files").isUndefined())
            return need("bt_option_xml", v("bt_option_xml").isUndefined() || isStringOrNull(v("bt_option_xml")),
                        "a text or null");
        if (!v("files").isObject())
            return need("files", false, "an object");
        for (const QJsonValue file : v("files").toObject())
            if (!isStringOrNull(file))
                return need("files", false, "an object of texts or null");
        if (kind == QLatin1String("files"))
            return QString();
        return need("bt_option_xml", v("bt_option_xml").isUndefined() || isStringOrNull(v("bt_option_xml")),
                    "a text or null");
    }
    if (kind == QLatin1String("in"))
        return need("step", v("step").isObject(), "an object");
    if (kind == QLatin1String("call")) {
        if (QString wrong = need("api", v("api").isString(), "a string"); !wrong.isEmpty())
            return wrong;
        return need("args", v("args").isArray(), "an array");
    }
    if (kind == QLatin1String("qml")) {
        if (QString wrong = need("signal", v("signal").isString(), "a string"); !wrong.isEmpty())
            return wrong;
        return need("args", v("args").isArray(), "an array");
    }
    if (kind == QLatin1String("error") || kind == QLatin1String("stdout") || kind == QLatin1String("glog"))
        return need("text", v("text").isString(), "a string");
    if (kind == QLatin1String("host"))
        return need("status", v("status").isDouble(), "a number");
    if (kind == QLatin1String("end")) {
        const auto count = [&](const char* field) { return v(field).isDouble() && v(field).toDouble() >= 0; };
        using namespace jsonl::record;
        if (QString wrong = need(kEndDropped, count(kEndDropped), "a count"); !wrong.isEmpty())
            return wrong;
        if (QString wrong = need(kEndFrom, v(kEndFrom).isUndefined() || (count(kEndFrom) && v(kEndFrom).toDouble() >= 1), "a line number");
            !wrong.isEmpty())
            return wrong;
        if (QString wrong = need(kEndCause, v(kEndCause).isUndefined() || v(kEndCause).isString(), "a string"); !wrong.isEmpty())
            return wrong;
        return need(kEndSignal, v(kEndSignal).isUndefined() || v(kEndSignal).isString(), "a string");
    }
    jsonl::record::Kind known;
    if (jsonl::record::kindOf(kind.toUtf8().constData(), known))
        return QString();
    return QStringLiteral("unknown kind \"%1\"").arg(kind);
}

// Why the lines hold less than the session, with `lines` cut back to the
// part before anything went missing; empty for a whole recording.
QString shortenRecording(std::vector<RecordedLine>& lines, bool cutLine)
{
    const RecordedLine& last = lines.back();
    if (last.kind != QLatin1String("end")) {
        const QString cut = cutLine ? QStringLiteral(" (line %1 is cut)").arg(last.line + 1) : QString();
        return QStringLiteral("recording ends at line %1 without an end line: the host stopped%2").arg(last.line).arg(cut);
    }
    const QJsonObject end = last.object; // a copy: the end line goes below
    using namespace jsonl::record;
    const qint64 dropped = qint64(end.value(QLatin1String(kEndDropped)).toDouble());
    const QString signal = end.value(QLatin1String(kEndSignal)).toString();
    if (dropped == 0 && signal.isEmpty())
        return QString();
    const int endLine = last.line;
    const int from = std::min(endLine, int(end.value(QLatin1String(kEndFrom)).toDouble(endLine)));
    const int whole = std::max(2, from - 1);
    while (lines.back().line > whole)
        lines.pop_back();
    const QString cause = end.value(QLatin1String(kEndCause)).toString();
    QString why;
    if (!signal.isEmpty())
        why = QStringLiteral("the host got %1").arg(signal);
    if (cause == QLatin1String(kCauseCap))
        why += (why.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("the cap was reached");
    if (dropped > 0) {
        static const std::map<QString, const char*> causes = {{kCauseDisk, "the disk was full"},
                                                              {kCauseQueue, "the writer fell behind"},
                                                              {kCauseCap, nullptr}};
        const auto it = causes.find(cause);
        const QString because = it != causes.end() && it->second ? QStringLiteral(" (%1)").arg(QLatin1String(it->second))
                                                                 : QString();
        why += (why.isEmpty() ? QString() : QStringLiteral(", "))
             + QStringLiteral("%1 events dropped from line %2%3").arg(dropped).arg(from).arg(because);
    }
    return QStringLiteral("recording ends at line %1: %2").arg(whole).arg(why);
}

} // namespace

std::optional<Recording> loadRecording(const QString& path, QString& error, Reading reading)
{
    const std::optional<QByteArray> text = readRegularFile(path, kMaxRecordingBytes, error);
    return text ? parseRecording(path, *text, error, reading) : std::nullopt;
}

std::optional<Recording> parseRecording(const QString& path, const QByteArray& text, QString& error, Reading reading)
{
    const bool viewing = reading == Reading::Viewing;
    auto fail = [&](int line, const QString& what) {
        error = lineFault(path, line, what);
        return std::nullopt;
    };
    Recording recording;
    recording.file = path;
    bool ended = false;
    bool cutLine = false; // the file ends inside its last line: the writer was stopped in it
    int number = 0;
    for (int from = 0; from < text.size();) {
        ++number;
        const int eol = text.indexOf('\n', from);
        const bool cut = eol < 0; // the writer ends every line it finishes
        const QByteArray bytes = text.mid(from, cut ? -1 : eol - from);
        from = cut ? text.size() : eol + 1;
        if (ended && !viewing)
            return fail(number, QStringLiteral("follows the \"end\" line"));
        if (bytes.trimmed().isEmpty() && !cut)
            return fail(number, QStringLiteral("empty"));
        QJsonParseError parse;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
        if (parse.error != QJsonParseError::NoError && cut) {
            // A power cut may leave zeros there too; what came before is whole.
            cutLine = recording.cutLine = true;
            --number;
            break;
        }
        if (parse.error != QJsonParseError::NoError)
            return fail(number, QStringLiteral("not JSON at byte %1: %2").arg(parse.offset + 1).arg(parse.errorString()));
        if (!doc.isObject())
            return fail(number, QStringLiteral("not a JSON object"));
        RecordedLine line;
        line.line = number;
        line.object = doc.object();
        const QJsonValue t = line.object.value(QLatin1String("t"));
        const QJsonValue thread = line.object.value(QLatin1String("thread"));
        const QJsonValue kind = line.object.value(QLatin1String("kind"));
        if (!t.isDouble() || !(t.toDouble() >= 0 && t.toDouble() < kMaxRecordedMs))
            return fail(number, QStringLiteral("\"t\" must be a number of ms from 0 to %1").arg(kMaxRecordedMs, 0, 'f', 0));
        if (!thread.isString())
            return fail(number, QStringLiteral("\"thread\" must be a string"));
        if (!kind.isString())
            return fail(number, QStringLiteral("\"kind\" must be a string"));
        line.t = t.toDouble();
        line.thread = thread.toString();
        line.kind = kind.toString();
        if (viewing) {
            recording.lines.push_back(std::move(line));
            continue;
        }
        if (const QString wrong = checkFields(line.kind, line.object); !wrong.isEmpty())
            return fail(number, wrong);
        const char* expected = number == 1 ? "run" : number == 2 ? "load" : nullptr;
        if (expected && line.kind != QLatin1String(expected))
            return fail(number, QStringLiteral("must be the \"%1\" line, not \"%2\"").arg(QLatin1String(expected), line.kind));
        if (!expected && (line.kind == QLatin1String("run") || line.kind == QLatin1String("load")))
            return fail(number, QStringLiteral("a second \"%1\" line").arg(line.kind));
        if (number == 1) {
            using namespace jsonl::record;
            const QJsonValue format = line.object.value(QLatin1String("record"));
            bool known = false;
            for (int version = kOldestVersion; version <= kVersion; ++version)
                known = known || format == QJsonValue(version);
            if (!known)
                return fail(number, format.isUndefined()
                                        ? QStringLiteral("a trace, not a recording (its \"run\" line has no \"record\")")
                                        : QStringLiteral("a recording of format %1; this carplay-sim reads formats %2 to %3")
                                              .arg(format.toVariant().toString())
                                              .arg(kOldestVersion)
                                              .arg(kVersion));
            recording.format = format.toInt();
        }
        ended = line.kind == QLatin1String("end");
        recording.lines.push_back(std::move(line));
    }
    if (number == 0)
        return fail(1, cutLine ? QStringLiteral("cut in the middle (the file ends inside it)")
                               : QStringLiteral("empty, not a recording"));
    if (number == 1 && !viewing)
        return fail(2, QStringLiteral("missing: the \"load\" line"));
    if (!viewing)
        recording.shortened = shortenRecording(recording.lines, cutLine);
    return recording;
}

// ---- Import ----

namespace {

// Inbound events a scenario step delivers; the other steps are the desk's own.
const QStringList kInboundKeys = {"attach", "signal", "status", "detach", "core_event", "pb_info", "pb_status",
                                  "source", "gps", "gps_b64", "gps_close", "hmi", jsonl::record::kStepTick};
const QStringList kMiddlewareKeys = {"attach", "signal", "status", "detach", "core_event", "pb_info", "pb_status"};

struct Inbound
{
    QJsonObject step;
    const RecordedLine* line;
    bool middleware;
    bool qtBefore; // the Qt thread did something since the previous inbound event
    bool tick;
};

// Its one inbound key, or empty.
QString inboundKey(const QJsonObject& step)
{
    QString found;
    for (const QString& key : kInboundKeys) {
        if (!step.contains(key))
            continue;
        if (!found.isEmpty())
            return QString();
        found = key;
    }
    return found;
}

bool isOutbound(const QString& kind)
{
    return kind == QLatin1String("call") || kind == QLatin1String("qml") || kind == QLatin1String("error")
        || kind == QLatin1String("host");
}

// What the scenario check says of a part of a scenario: empty when it takes it.
QString scenarioFault(const QString& path, QJsonObject part)
{
    if (!part.contains(QLatin1String("steps")))
        part.insert(QStringLiteral("steps"), QJsonArray());
    QString error;
    if (parseScenario(path, QJsonDocument(part).toJson(QJsonDocument::Compact), error))
        return QString();
    const QString prefix = oneLine(path) + QStringLiteral(": ");
    return error.startsWith(prefix) ? error.mid(prefix.size()) : error;
}

// What the platform answered, as the scenario's platform settings: the
// first answer of each kind, as the simulation gives one answer throughout.
class Answers
{
public:
    void call(const RecordedLine& line)
    {
        const QJsonObject& o = line.object;
        if (!o.contains(QLatin1String("result")))
            return;
        const QString api = o.value(QLatin1String("api")).toString();
        const QJsonArray args = o.value(QLatin1String("args")).toArray();
        const QJsonValue result = o.value(QLatin1String("result"));
        auto first = [&](const char* key, const QJsonValue& value) {
            if (!m_platform.contains(QLatin1String(key))) {
                m_platform.insert(QLatin1String(key), value);
                m_lines[QLatin1String(key)] = line.line;
            }
        };
        if (api == QLatin1String("CDiagCtrl::getIpodSwitch") && result.isDouble()) {
            first("ipod_switch", result);
        } else if (api == QLatin1String("core_rpc_get_info")) {
            // The coding byte, or the coding data it is byte 4 of.
            const QJsonValue byte = result.isArray() ? result.toArray().at(4) : result;
            if (byte.isDouble())
                first("coding_byte4", byte);
        } else if (api == QLatin1String("core_rpc_attach") || api == QLatin1String("ov_ipc_connection_create")
                   || api == QLatin1String("ov_pb_create") || api == QLatin1String("app_source_attach")) {
            static const std::map<QString, const char*> keys = {{"core_rpc_attach", "core_rpc"},
                                                                {"ov_ipc_connection_create", "ipc_connection"},
                                                                {"ov_pb_create", "pb_create"},
                                                                {"app_source_attach", "app_source_attach"}};
            if (result.isBool())
                first(keys.at(api), result.toBool());
        } else if (api == QLatin1String("umount2")) {
            // The simulation fails a number of calls, then succeeds.
            if (!m_umountSucceeded && result.isDouble()) {
                if (result.toInt() == 0)
                    m_umountSucceeded = true;
                else
                    ++m_umountFailures;
            }
        } else if (args.at(0) == QJsonValue(QLatin1String(hu::kRoleSwitchFile)) && result.isBool()) {
            first("role_switch_file", result.toBool());
        }
    }

    // The line of an answer the scenario cannot give, with why; empty when all can be given.
    QString fault(const QString& path) const
    {
        for (auto it = m_platform.begin(); it != m_platform.end(); ++it)
            if (const QString wrong = scenarioFault(path, {{QStringLiteral("platform"), QJsonObject{{it.key(), it.value()}}}});
                !wrong.isEmpty())
                return lineFault(path, m_lines.at(it.key()), QStringLiteral("the platform's answer cannot be played: ") + wrong);
        return QString();
    }

    QJsonObject platform(const QJsonValue& btOptionXml) const
    {
        QJsonObject p = m_platform;
        if (m_umountFailures > 0)
            p.insert(QLatin1String("umount_failures"), m_umountFailures);
        p.insert(QLatin1String("bt_option_xml"), btOptionXml.isString() ? btOptionXml : QJsonValue(QJsonValue::Null));
        return p;
    }

private:
    QJsonObject m_platform;
    std::map<QString, int> m_lines; // where each answer was recorded
    int m_umountFailures = 0;
    bool m_umountSucceeded = false;
};

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

std::optional<QByteArray> importRecording(const Recording& recording, QString& error, int* endingWait)
{
    const QString& path = recording.file;
    // A recording of a format that holds every tick of the plug-in's timers
    // plays them where they came; an older one leaves the timers free.
    const bool ticks = recording.format >= jsonl::record::kTicksSince;
    const RecordedLine& load = recording.lines.at(1);
    Answers answers;
    std::vector<Inbound> inbound;
    // The screen's reactions, each armed before the inbound event it followed
    // (its emission came of that event or later): by that event's index + 1, 0 before the start.
    std::multimap<size_t, QJsonObject> reactions;
    std::map<QString, size_t> lastAttach; // device ID -> its latest attach in `inbound`
    bool qtSince = false;
    double endT = recording.lines.back().t;
    for (const RecordedLine& line : recording.lines) {
        if (line.kind == QLatin1String("files"))
            endT = line.t;
        if (isOutbound(line.kind) && line.thread == QLatin1String("qt"))
            qtSince = true;
        if (line.kind == QLatin1String("call")) {
            answers.call(line);
            // A failed ref is the device's, in the simulation as in the car.
            const QJsonArray args = line.object.value(QLatin1String("args")).toArray();
            if (line.object.value(QLatin1String("api")) == QJsonValue(QLatin1String("ov_object_ref"))
                && line.object.value(QLatin1String("result")).isNull() && line.object.contains(QLatin1String("result"))) {
                const auto it = lastAttach.find(args.at(0).toString());
                if (it != lastAttach.end())
                    inbound[it->second].step.insert(QLatin1String("ref_fails"), true);
            }
        }
        if (line.kind != QLatin1String("in"))
            continue;
        const QJsonObject step = line.object.value(QLatin1String("step")).toObject();
        const QString key = inboundKey(step);
        if (key.isEmpty()) {
            error = lineFault(path, line.line, QStringLiteral("the step is not one inbound event (%1)")
                                                   .arg(kInboundKeys.join(QStringLiteral(", "))));
            return std::nullopt;
        }
        // Checked as the scenario check would, alone behind a start.
        const QJsonArray alone{QJsonObject{{QStringLiteral("start"), QStringLiteral("carplay")}}, step};
        if (QString wrong = scenarioFault(path, {{QStringLiteral("steps"), alone}, {QStringLiteral("ticks"), ticks}});
            !wrong.isEmpty()) {
            const QString label = QStringLiteral("step 2: ");
            error = lineFault(path, line.line, QStringLiteral("the step cannot be played: ")
                                                   + (wrong.startsWith(label) ? wrong.mid(label.size()) : wrong));
            return std::nullopt;
        }
        if (step.contains(QLatin1String("on"))) {
            reactions.emplace(inbound.size(), step);
            continue;
        }
        if (key == QLatin1String("attach"))
            lastAttach[step.value(key).toString()] = inbound.size();
        inbound.push_back({step, &line, kMiddlewareKeys.contains(key), qtSince, key == QLatin1String(jsonl::record::kStepTick)});
        qtSince = false;
    }

    error = answers.fault(path);
    if (!error.isEmpty())
        return std::nullopt;
    QJsonObject files;
    const QJsonObject loaded = load.object.contains(QLatin1String("files"))
                                   ? load.object.value(QLatin1String("files")).toObject()
                                   : filesFromStoreCalls(recording).loaded;
    for (auto it = loaded.begin(); it != loaded.end(); ++it)
        if (it.value().isString())
            files.insert(it.key(), it.value());
    if (const QString wrong = scenarioFault(path, {{QStringLiteral("files"), files}}); !wrong.isEmpty()) {
        error = lineFault(path, load.line, QStringLiteral("the files cannot be seeded: ") + wrong);
        return std::nullopt;
    }
    QByteArray out = "{\"platform\": " + compact(answers.platform(load.object.value(QLatin1String("bt_option_xml"))));
    out += ",\n \"files\": " + compact(files) + (ticks ? ",\n \"ticks\": true" : "") + ",\n \"steps\": [";
    bool firstStep = true;
    auto add = [&](const QJsonObject& step) {
        out += (firstStep ? "\n  " : ",\n  ") + compact(step);
        firstStep = false;
    };
    auto arm = [&](size_t before) {
        const auto [from, to] = reactions.equal_range(before);
        for (auto it = from; it != to; ++it)
            add(it->second);
    };
    // Reactions to the start's own emissions are armed before it.
    arm(0);
    add({{QStringLiteral("start"), QStringLiteral("carplay")}});
    // The session's time up to which waits have run: gaps too short to wait
    // for add up into the next wait, so the waits sum to the session's length.
    double covered = load.t;
    int waits = 0;
    auto waitUntil = [&](double t) {
        if (t - covered < kImportWaitFromMs)
            return false;
        // A wait is an int of ms; a longer gap takes several.
        for (qint64 ms = std::llround(t - covered); ms > 0;) {
            const qint64 part = std::min<qint64>(ms, 1000000000);
            add({{QStringLiteral("wait_ms"), part}});
            ++waits;
            covered += double(part);
            ms -= part;
        }
        return true;
    };
    for (size_t i = 0; i < inbound.size();) {
        // A tick that fired before the Qt thread had done anything of the
        // event just before it (no wait between) comes before what that
        // event queued for the Qt thread, as in the car.
        const double since = inbound[i].line->t - (i > 0 ? inbound[i - 1].line->t : load.t);
        if (inbound[i].tick && !inbound[i].qtBefore && since < kImportWaitFromMs)
            inbound[i].step.insert(QStringLiteral("before_queued"), true);
        else
            waitUntil(inbound[i].line->t);
        size_t j = i + 1;
        if (inbound[i].middleware)
            while (j < inbound.size() && inbound[j].middleware && !inbound[j].qtBefore
                   && inbound[j].line->t - inbound[j - 1].line->t < kImportBurstBelowMs)
                ++j;
        for (size_t k = i; k < j; ++k)
            arm(k + 1);
        if (j - i > 1) {
            QJsonArray burst;
            for (size_t k = i; k < j; ++k)
                burst.append(inbound[k].step);
            add({{QStringLiteral("burst"), burst}});
        } else {
            add(inbound[i].step);
        }
        i = j;
    }
    // A recording cut short ends with its last event: the replay runs a little
    // past it, so what the car did just before the end happens at the desk too.
    const bool ends = waitUntil(recording.shortened.isEmpty() ? endT : endT + kImportPastTheCutMs);
    if (endingWait)
        *endingWait = ends && recording.shortened.isEmpty() ? waits - 1 : -1;
    out += "\n ]}\n";
    return out;
}

// ---- Comparison ----

namespace {

struct Compared
{
    QString thread;
    QJsonObject event; // as compared
    QJsonObject shown; // as printed: the line without time, thread and answer
    int line = 0; // in the recording; 0 for the replay
    double t = 0;
};

// The time fields of the location sentences: they carry the moment of
// sending, which a replay cannot repeat; the checksum covers them.
QString withoutSentenceTimes(const QString& text)
{
    if (!text.contains(QLatin1Char('$')))
        return text;
    QStringList parts = text.split(QLatin1Char('\n'));
    for (QString& part : parts) {
        const int start = part.indexOf(QLatin1Char('$'));
        if (start < 0)
            continue;
        const int star = part.indexOf(QLatin1Char('*'), start);
        QStringList fields = part.mid(start, star < 0 ? -1 : star - start).split(QLatin1Char(','));
        const QString type = fields.at(0);
        std::vector<int> blank;
        if (type == QLatin1String("$PASCD"))
            blank = {1};
        else if (type.size() == 6 && type.endsWith(QLatin1String("GGA")))
            blank = {1};
        else if (type.size() == 6 && type.endsWith(QLatin1String("RMC")))
            blank = {1, 9};
        else
            continue;
        for (int field : blank)
            if (field < fields.size())
                fields[field].clear();
        const QString tail = star < 0 ? QString() : QStringLiteral("*") + part.mid(star + 3);
        part = part.left(start) + fields.join(QLatin1Char(',')) + tail;
    }
    return parts.join(QLatin1Char('\n'));
}

QJsonValue normalised(const QJsonValue& v, bool location)
{
    static const QRegularExpression address(QStringLiteral("0x[0-9a-fA-F]+"));
    if (v.isString()) {
        QString text = v.toString();
        text.replace(address, QStringLiteral("0x"));
        return location ? withoutSentenceTimes(text) : text;
    }
    if (v.isArray()) {
        QJsonArray out;
        for (const QJsonValue item : v.toArray())
            out.append(normalised(item, location));
        return out;
    }
    if (v.isObject()) {
        QJsonObject out;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            out.insert(it.key(), normalised(it.value(), location));
        return out;
    }
    return v;
}

std::optional<Compared> comparable(const QJsonObject& o, int line)
{
    const QString kind = o.value(QLatin1String("kind")).toString();
    if (!isOutbound(kind) && kind != QLatin1String("files"))
        return std::nullopt;
    const QString api = o.value(QLatin1String("api")).toString();
    // Recorded for the import only: the trace does not hold them.
    if (kind == QLatin1String("call")
        && (api == QLatin1String("ov_object_get_properties") || api == QLatin1String("open") || isStoreCall(o)))
        return std::nullopt;
    QJsonObject event = o;
    event.remove(QLatin1String("t"));
    event.remove(QLatin1String("result"));
    if (kind == QLatin1String("files")) {
        // The recording names a missing file null; the trace leaves it out.
        QJsonObject present;
        const QJsonObject files = o.value(QLatin1String("files")).toObject();
        for (auto it = files.begin(); it != files.end(); ++it)
            if (!it.value().isNull())
                present.insert(it.key(), it.value());
        event.insert(QLatin1String("files"), present);
    }
    QJsonObject shown = event;
    shown.remove(QLatin1String("thread"));
    const bool location = kind == QLatin1String("call") && api.startsWith(QLatin1String("ov_"));
    return Compared{o.value(QLatin1String("thread")).toString(), normalised(event, location).toObject(), shown, line,
                    o.value(QLatin1String("t")).toDouble()};
}

} // namespace

QString comparedThread(const QJsonObject& event)
{
    const std::optional<Compared> c = comparable(event, 0);
    return c ? c->thread : QString();
}

namespace {

QString shown(const Compared& c)
{
    return QString::fromUtf8(QJsonDocument(c.shown).toJson(QJsonDocument::Compact));
}

} // namespace

QString compareRecording(const Recording& recording, const std::vector<QJsonObject>& replayed)
{
    std::map<QString, std::vector<Compared>> recorded, replay;
    bool filesLine = false;
    for (const RecordedLine& line : recording.lines) {
        filesLine = filesLine || line.kind == QLatin1String("files");
        if (auto c = comparable(line.object, line.line))
            recorded[c->thread].push_back(*c);
    }
    // The plug-in's recorder tells the files by the store's answers only
    // (its load line holds none): the files at the end, as its calls leave them;
    // a shortened recording holds no end, and the replay goes on past its cut.
    if (!filesLine && recording.shortened.isEmpty() && !recording.lines.at(1).object.contains(QLatin1String("files"))) {
        const QJsonObject files{{QStringLiteral("kind"), QStringLiteral("files")},
                                {QStringLiteral("thread"), QStringLiteral("qt")},
                                {QStringLiteral("t"), recording.lines.back().t},
                                {QStringLiteral("files"), filesFromStoreCalls(recording).final}};
        if (auto c = comparable(files, recording.lines.back().line))
            recorded[c->thread].push_back(*c);
    }
    for (const QJsonObject& o : replayed)
        if (auto c = comparable(o, 0))
            replay[c->thread].push_back(*c);
    std::set<QString> threads;
    for (const auto& [thread, events] : recorded)
        threads.insert(thread);
    for (const auto& [thread, events] : replay)
        threads.insert(thread);

    // The divergence that came first in the car, over all threads.
    std::optional<QString> first;
    size_t firstIndex = 0;
    double firstT = 0;
    for (const QString& thread : threads) {
        const std::vector<Compared>& a = recorded[thread];
        const std::vector<Compared>& b = replay[thread];
        size_t k = 0;
        while (k < a.size() && k < b.size() && a[k].event == b[k].event)
            ++k;
        // What a shortened recording lacks is not compared: the replay goes on past its end.
        if (k == a.size() && (k == b.size() || !recording.shortened.isEmpty()))
            continue;
        const double t = k < a.size() ? a[k].t : a.empty() ? 0 : a.back().t;
        if (!first || t < firstT) {
            first = thread;
            firstIndex = k;
            firstT = t;
        }
    }
    if (!first)
        return QString();
    const std::vector<Compared>& a = recorded[*first];
    const std::vector<Compared>& b = replay[*first];
    const size_t k = firstIndex;
    QStringList out;
    out << QStringLiteral("divergent: thread \"%1\", its event %2").arg(*first).arg(k + 1);
    if (k > 0)
        out << QStringLiteral("  before (the same in both):");
    for (size_t i = k > 5 ? k - 5 : 0; i < k; ++i)
        out << QStringLiteral("    line %1: %2").arg(a[i].line).arg(shown(a[i]));
    out << (k < a.size() ? QStringLiteral("  recorded: line %1: %2").arg(a[k].line).arg(shown(a[k]))
                         : QStringLiteral("  recorded: nothing more on this thread"));
    out << (k < b.size() ? QStringLiteral("  replayed: %1").arg(shown(b[k]))
                         : QStringLiteral("  replayed: nothing more on this thread"));
    return out.join(QLatin1Char('\n'));
}

/*
 * Turns the parsed lines of a recording or a trace into the model that gets drawn. sessionOf goes
 * over the lines once, in file order: laneOf and labelOf turn a line into an event, while the same
 * line may also move a small running state (two resource holders, a link flag, a CarPlay flag).
 * After each line that state goes through change, which stores a value only when it differs from
 * the last one. Since the state depends on what came before, the lines must stay in their order.
 * divergenceMark works apart from this and only looks up the time for a mark.
 */
#include "session_view.h"

#include "record_format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <map>

namespace cpsim::view {

const char* laneName(int lane)
{
    // Indexed by Lane, so the order here has to follow the enum. The array is sized by LaneCount:
    // a lane added without a name would leave a null pointer, not an error.
    static const char* const names[LaneCount] = {"phone & middleware", "platform calls", "QML & HMI",
                                                 "audio-source manager", "feed & location", "error lines",
                                                 "host & logs"};
    return lane >= 0 && lane < LaneCount ? names[lane] : "";
}

const char* ownerName(Owner owner)
{
    switch (owner) {
    case Owner::HeadUnit: return "head unit";
    case Owner::Phone: return "phone";
    case Owner::Borrowed: return "borrowed";
    // Listed instead of a default, so that a compiler checking enum switches can point out a new
    // owner that has no name here.
    case Owner::Unknown: break;
    }
    return "not known";
}

const char* connectionName(Connection connection)
{
    switch (connection) {
    case Link: return "iAP2 link";
    case CarPlay: return "CarPlay";
    case Disconnected: break;
    }
    return "no phone";
}

namespace {

// These lists only decide which key names a step. In laneOf an "in" step that matches no other
// case lands in the phone lane, listed here or not.
const QStringList kMiddlewareSteps = {"attach", "signal", "status", "detach", "core_event", "pb_info", "pb_status"};
const QStringList kFeedSteps = {"gps", "gps_b64", "gps_close", "gps_capture"};
constexpr int kLabelChars = 300;

// QJsonDocument takes only an object or an array at the top, so any other value is wrapped in an
// array and the brackets are cut off again: the string x becomes ["x"] and then "x", quotes kept.
QString compact(const QJsonValue& v)
{
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    const QString inArray = QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
    return inArray.mid(1, inArray.size() - 2);
}

// A step object can hold several keys, such as a signal with its args and dev. The known keys are
// tried first, in list order; otherwise the object's first key is taken, and an empty step gives
// an empty string.
QString stepKey(const QJsonObject& step)
{
    for (const QString& key : kMiddlewareSteps + kFeedSteps + QStringList{"source", "hmi", "qml"})
        if (step.contains(key))
            return key;
    return step.isEmpty() ? QString() : step.begin().key();
}

// Returns nothing for lines that get no mark. Such lines still reach the state tracking in
// sessionOf, so leaving a kind out here hides it from the lanes only.
std::optional<int> laneOf(const QString& kind, const QJsonObject& o)
{
    if (kind == QLatin1String("in")) {
        const QString key = stepKey(o.value(QLatin1String("step")).toObject());
        if (key == QLatin1String("hmi") || key == QLatin1String("qml"))
            return Hmi;
        // The plug-in's timers tick 20 times a second while navigating; what a tick does is drawn.
        if (key == QLatin1String(jsonl::record::kStepTick))
            return std::nullopt;
        if (key == QLatin1String("source"))
            return Audio;
        // Compared with the picked key, not with the whole step, so the order in stepKey also
        // settles the lane when a step holds more than one known key.
        if (kFeedSteps.contains(key))
            return Feed;
        return Phone;
    }
    if (kind == QLatin1String("call")) {
        const QString api = o.value(QLatin1String("api")).toString();
        if (api.startsWith(QLatin1String("app_source_")))
            return Audio;
        if (api == QLatin1String("ov_dev_write_location_data"))
            return Feed;
        return Calls;
    }
    if (kind == QLatin1String("qml") || kind == QLatin1String("return") || kind == QLatin1String("qml_error"))
        return Hmi;
    if (kind == QLatin1String("dropped"))
        return Phone;
    if (kind == QLatin1String("error"))
        return Errors;
    if (kind == QLatin1String("host") || kind == QLatin1String("stdout") || kind == QLatin1String("glog"))
        return Host;
    return std::nullopt;
}

QString labelOf(const QString& kind, const QJsonObject& o)
{
    auto s = [&](const char* key) { return o.value(QLatin1String(key)).toString(); };
    // compact gives an array with its brackets, and mid and chopped take them off: [1,"a"] is
    // shown as 1,"a" between the label's own parentheses.
    auto args = [&](const char* key) { return compact(o.value(QLatin1String(key))).mid(1).chopped(1); };
    QString label;
    if (kind == QLatin1String("call"))
        label = s("api") + QLatin1Char('(') + args("args") + QLatin1Char(')');
    else if (kind == QLatin1String("qml"))
        label = QStringLiteral("qml ") + s("signal") + QLatin1Char('(') + args("args") + QLatin1Char(')');
    else if (kind == QLatin1String("error") || kind == QLatin1String("stdout") || kind == QLatin1String("glog"))
        label = s("text").trimmed();
    else if (kind == QLatin1String("in")) {
        const QJsonObject step = o.value(QLatin1String("step")).toObject();
        const QString key = stepKey(step);
        // The main key is shown first with its value, and whatever else the step holds follows as
        // one object, so no field is lost from the label.
        QJsonObject rest = step;
        rest.remove(key);
        label = key + QLatin1Char(' ') + compact(step.value(key)) + (rest.isEmpty() ? QString() : QLatin1Char(' ') + compact(rest));
    } else if (kind == QLatin1String("dropped"))
        label = QStringLiteral("dropped %1 on %2 (not connected)").arg(s("signal"), s("dev"));
    else if (kind == QLatin1String("return"))
        label = s("call") + QStringLiteral(" -> ") + compact(o.value(QLatin1String("value")));
    else {
        // Any other kind is shown with its remaining fields; time and thread are left out because
        // the event carries them itself.
        QJsonObject rest = o;
        for (const char* key : {"t", "thread", "kind"})
            rest.remove(QLatin1String(key));
        label = kind + QLatin1Char(' ') + compact(rest);
    }
    // An event's label has to stay on one line. The breaks are escaped before the cut, so the
    // limit counts the escaped text; a cut label is 300 characters plus the dots.
    label.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return label.size() > kLabelChars ? label.left(kLabelChars) + QStringLiteral("...") : label;
}

// Keeps the list free of repeats, which lets sessionOf call it after every line. The first call
// always stores, so a band starts at the time of the first line and not at 0.
template <typename T>
void change(std::vector<Change<T>>& changes, double t, T value)
{
    if (changes.empty() || changes.back().value != value)
        changes.push_back({t, value});
}

// The resource of a resource-mode record and whether it borrows (3) or gives back (4).
struct ResourceRequest
{
    int resource = -1;
    int transfer = -1;
};

// The record is the call's second argument. Reading past the end of a QJsonArray gives an
// undefined value, so a short or malformed call ends as -1 and matches no resource. A record
// starting [0, 3] borrows the screen; [1, 4] gives the main audio back.
ResourceRequest resourceRequest(const QJsonObject& o)
{
    const QJsonArray record = o.value(QLatin1String("args")).toArray().at(1).toArray();
    return {record.at(0).toInt(-1), record.at(1).toInt(-1)};
}

// Who holds each resource: the phone's last report, unless the head unit has it borrowed.
struct Holder
{
    // Kept apart from the borrowing: a mode report that arrives during a borrow is remembered
    // here, and now() shows it once the resource is given back.
    Owner reported = Owner::Unknown;
    bool borrowed = false;
    Owner now() const { return borrowed ? Owner::Borrowed : reported; }
};

} // namespace

std::optional<double> nmeaDegrees(const QString& field, const QString& hemisphere)
{
    // The last two digits before the point are the minutes, the two or three before them the
    // degrees. "4807.038" splits into 48 and 07.038, which gives 48 + 7.038 / 60 = 48.1173; with
    // "S" it is -48.1173.
    static const QRegularExpression shape(QStringLiteral("^(\\d{2,3})(\\d{2}(?:\\.\\d*)?)$"));
    const QRegularExpressionMatch m = shape.match(field);
    if (!m.hasMatch() || hemisphere.size() != 1 || !QStringLiteral("NSEW").contains(hemisphere))
        return std::nullopt;
    const double degrees = m.captured(1).toDouble() + m.captured(2).toDouble() / 60;
    return hemisphere == QLatin1String("S") || hemisphere == QLatin1String("W") ? -degrees : degrees;
}

// The file's kind matters in three places: a trace may infer the screen's owner from
// carpalyModesChanged, a recording is expected to close with an "end" line, and a trace with a
// "files" line.
Session sessionOf(const Recording& file)
{
    Session session;
    session.file = file.file;
    Holder screen, audio;
    bool link = false, carplay = false;
    std::map<QString, QString> deviceTypes; // by ID: the attach's type
    bool ended = false;
    for (const RecordedLine& line : file.lines) {
        const QJsonObject& o = line.object;
        // The largest time seen, so a line with an earlier time than the one before it can't
        // shorten the session.
        session.end = std::max(session.end, line.t);
        if (line.kind == QLatin1String("run")) {
            session.utc = o.value(QLatin1String("utc")).toDouble();
            session.recording = o.contains(QLatin1String("record"));
        }
        if (line.kind == QLatin1String("end")) {
            ended = true;
            const double dropped = o.value(QLatin1String("dropped")).toDouble();
            if (dropped > 0)
                session.losses.push_back({Loss::Dropped, line.t,
                                          QStringLiteral("%1 lines dropped by the recorder (cap, full disk or a writer behind)")
                                              .arg(qint64(dropped))});
        }
        if (const std::optional<int> lane = laneOf(line.kind, o))
            session.events.push_back({line.t, *lane, line.line, line.thread, labelOf(line.kind, o),
                                      line.kind == QLatin1String("error")});

        const QJsonObject step = o.value(QLatin1String("step")).toObject();
        const QString api = o.value(QLatin1String("api")).toString();
        const QString signal = o.value(QLatin1String("signal")).toString();
        if (line.kind == QLatin1String("in") && step.value(QLatin1String("signal")) == QLatin1String("modes_changed")) {
            const QJsonArray modes = step.value(QLatin1String("args")).toArray();
            auto owner = [](const QJsonValue& v) {
                return v.isString() ? (v == QLatin1String("Accessory") || v == QLatin1String("accessory") ? Owner::HeadUnit : Owner::Phone)
                                    : Owner::Unknown;
            };
            // Both owners are taken from one report or neither is. If the first entry is not a
            // string the report is ignored and the earlier owners stand.
            if (modes.size() >= 2 && owner(modes.at(0)) != Owner::Unknown) {
                screen.reported = owner(modes.at(0));
                audio.reported = owner(modes.at(1));
            }
        } else if (line.kind == QLatin1String("call") && api == QLatin1String("ov_dev_carplay_change_resource_mode")) {
            const ResourceRequest request = resourceRequest(o);
            Holder* holder = request.resource == 0 ? &screen : request.resource == 1 ? &audio : nullptr;
            // Other transfer values leave the holder as it was; only 3 and 4 switch the borrowing
            // on and off.
            if (holder && (request.transfer == 3 || request.transfer == 4))
                holder->borrowed = request.transfer == 3;
        } else if (line.kind == QLatin1String("qml") && signal == QLatin1String("carpalyShow") && screen.reported == Owner::Unknown) {
            screen.reported = Owner::Phone; // a trace holds no mode reports, only what they led to
        } else if (line.kind == QLatin1String("qml") && signal == QLatin1String("carpalyModesChanged") && !session.recording) {
            // Limited to traces, because a recording holds the modes_changed steps themselves and
            // they say who the owner is.
            screen.reported = Owner::HeadUnit;
        } else if (line.kind == QLatin1String("qml") && signal == QLatin1String("carplay_connect")) {
            carplay = true;
        } else if (line.kind == QLatin1String("qml") && signal == QLatin1String("carplay_disconnect")) {
            carplay = false;
            // Replaces both holders whole, which also drops a borrow still open when CarPlay ends.
            screen = audio = Holder{Owner::HeadUnit, false};
        } else if (line.kind == QLatin1String("in") && step.contains(QLatin1String("attach"))) {
            // A detach names only the ID, so the type is kept here to tell whether the link went
            // with that device.
            deviceTypes[step.value(QLatin1String("attach")).toString()] = step.value(QLatin1String("type")).toString();
            // Attaching another type of device leaves a link that is already up as it is.
            link = link || step.value(QLatin1String("type")) == QLatin1String("iap2");
        } else if (line.kind == QLatin1String("in") && step.contains(QLatin1String("detach"))) {
            if (deviceTypes[step.value(QLatin1String("detach")).toString()] == QLatin1String("iap2"))
                link = false;
        } else if (line.kind == QLatin1String("qml") && signal == QLatin1String("cp_iap2_removed")) {
            link = false;
        } else if (line.kind == QLatin1String("call") && api == QLatin1String("ov_dev_write_location_data")) {
            const QString sentence = o.value(QLatin1String("args")).toArray().at(1).toString();
            // The checksum after '*' goes first, so it can't stick to the last field. In
            // "$GPRMC,123519,A,4807.038,N,01131.000,E" field 2 is the status, where A means valid,
            // and fields 3 to 6 are the position.
            const QStringList fields = sentence.section(QLatin1Char('*'), 0, 0).split(QLatin1Char(','));
            if (fields.size() >= 7 && fields.at(0).size() == 6 && fields.at(0).endsWith(QLatin1String("RMC"))) {
                Fix fix{line.t, fields.at(2) == QLatin1String("A"), nmeaDegrees(fields.at(3), fields.at(4)),
                        nmeaDegrees(fields.at(5), fields.at(6))};
                // Keeps latitude and longitude together: both are set or neither is, so a reader
                // needs to test only one.
                if (!fix.lat || !fix.lon)
                    fix.lat = fix.lon = std::nullopt;
                session.fixes.push_back(fix);
            }
        }
        // Runs after every line, whatever branch it took. CarPlay wins over the link when both are
        // up, so the band falls back to the link when CarPlay ends first.
        change(session.screen, line.t, screen.now());
        change(session.audio, line.t, audio.now());
        change(session.connection, line.t, carplay ? CarPlay : link ? Link : Disconnected);
    }
    const double last = file.lines.empty() ? 0 : file.lines.back().t;
    // At most one cut is reported, and a line cut in the middle is the stronger sign, so it is
    // asked for first.
    if (file.cutLine)
        session.losses.push_back({Loss::CutEnd, last, QStringLiteral("the file ends inside its last line: cut here (a crash or a power cut)")});
    else if (session.recording && !ended)
        session.losses.push_back({Loss::CutEnd, last, QStringLiteral("no \"end\" line: the recording stops here (a crash or a power cut)")});
    else if (!session.recording && (file.lines.empty() || file.lines.back().kind != QLatin1String("files")))
        session.losses.push_back({Loss::CutEnd, last, QStringLiteral("no \"files\" line: the run stops here, unfinished")});
    return session;
}

// The time comes from line numbers inside the check's text, so the three patterns must follow the
// wording of that text. If no line of the file has the number found, the mark stays at t 0.
Loss divergenceMark(const Recording& file, const QString& divergence)
{
    Loss mark{Loss::Divergence, 0, divergence};
    static const QRegularExpression recorded(QStringLiteral("recorded: line (\\d+):"));
    static const QRegularExpression before(QStringLiteral("^    line (\\d+):"), QRegularExpression::MultilineOption);
    static const QRegularExpression thread(QStringLiteral("^divergent: thread \"([^\"]*)\""));
    int at = 0;
    if (const QRegularExpressionMatch m = recorded.match(divergence); m.hasMatch()) {
        at = m.captured(1).toInt();
    } else {
        // The recording ran out on that thread: the mark goes after its last event.
        const QString name = thread.match(divergence).captured(1);
        // Overwritten at each match, so it ends at the thread's last line in the file.
        for (const RecordedLine& line : file.lines)
            if (line.thread == name)
                at = line.line;
        // The indented "line N:" entries in the text can only move the mark later, never back.
        for (QRegularExpressionMatchIterator it = before.globalMatch(divergence); it.hasNext();)
            at = std::max(at, it.next().captured(1).toInt());
    }
    // Turns the line number into a time; the numbers are those stored with the lines, not
    // positions in the vector.
    for (const RecordedLine& line : file.lines)
        if (line.line == at)
            mark.t = line.t;
    return mark;
}

} // namespace cpsim::view

/*
 * Turns the JSON text of a scenario into a checked Scenario, or into a one-line error that names
 * the place at fault. loadScenario() reads the bytes through readRegularFile() and hands them to
 * parseScenario(), which passes the platform settings, the seed files and then the steps, in list
 * order, through one Checker. A check returns nothing on success and a Fault for the first
 * problem, which ends the parse. Step order matters: the Checker remembers whether a start step
 * has gone by and refuses feed text or a capture before it.
 */
#include "scenario.h"

#include "hmi_ops.h"
#include "ov_signals.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One problem found by a Checker. parseScenario() puts the path in front and joins the parts, as
// in "path: step 3: args: must be an array".
struct Fault
{
    QString where; // "step 3: args" or "platform: umount_failures"
    QString what;
};

// JSON has one number type, so 3.0 passes as an integer and 3.5 does not. The bound keeps toInt()
// exact; it is symmetric, so -2147483648 is refused as well.
bool isInt(const QJsonValue& v)
{
    return v.isDouble() && std::isfinite(v.toDouble()) && v.toDouble() == std::floor(v.toDouble())
        && std::fabs(v.toDouble()) <= 2147483647.0;
}

// Checks the parts of one scenario and fills the caller's objects as it goes. After a Fault those
// objects may be half filled, and parseScenario() drops them.
class Checker
{
public:
    Checker(const QString& dir) : m_dir(dir) {}

    std::optional<Fault> platform(const QJsonValue& v, sim::Platform& p);
    std::optional<Fault> files(const QJsonValue& v, std::map<QString, QByteArray>& out);
    std::optional<Fault> step(const QJsonValue& v, const QString& label, bool inBurst, Step& out);

private:
    std::optional<Fault> fault(const QString& label, const QString& field, const QString& what)
    {
        return Fault{QStringLiteral("step %1: %2").arg(label, field), what};
    }
    std::optional<Fault> signalArgs(const QString& label, const QString& name, const QJsonArray& args);

    // Directory of the scenario file, the base for relative capture paths.
    QString m_dir;
    // Turned on by the first start step and never off again, so one Checker must see all the steps
    // in order.
    bool m_started = false;
};

std::optional<Fault> Checker::platform(const QJsonValue& v, sim::Platform& p)
{
    // A missing part leaves the defaults in p alone. An explicit null is not the same as missing
    // and is refused by the next check.
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isObject())
        return Fault{QStringLiteral("platform"), QStringLiteral("must be an object")};
    const QJsonObject o = v.toObject();
    // QJsonObject keeps its keys sorted, so with several bad settings the one reported is the
    // first by name, not the first in the file.
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        auto wrong = [&](const char* what) {
            return Fault{QStringLiteral("platform: ") + key, QString::fromLatin1(what)};
        };
        if (key == QLatin1String("ipod_switch") || key == QLatin1String("coding_byte4")
            || key == QLatin1String("umount_failures")) {
            if (!isInt(value))
                return wrong("must be an integer");
            if (key == QLatin1String("ipod_switch"))
                p.ipod_switch = value.toInt();
            else if (key == QLatin1String("coding_byte4")) {
                // Both ends count: 0 and 255 pass, 256 and -1 do not.
                if (value.toInt() < 0 || value.toInt() > 255)
                    return wrong("must be a byte value, 0 to 255");
                p.coding_byte4 = value.toInt();
            } else {
                if (value.toInt() < 0)
                    return wrong("must not be negative");
                p.umount_failures = value.toInt();
            }
        } else if (key == QLatin1String("core_rpc") || key == QLatin1String("ipc_connection")
                   || key == QLatin1String("pb_create") || key == QLatin1String("app_source_attach")
                   || key == QLatin1String("role_switch_file")) {
            if (!value.isBool())
                return wrong("must be true or false");
            // role_switch_file is the fallback of this chain. A key added to the condition above
            // needs its own arm here, or its value would land in role_switch_file.
            bool& target = key == QLatin1String("core_rpc")           ? p.core_rpc
                : key == QLatin1String("ipc_connection")              ? p.ipc_connection
                : key == QLatin1String("pb_create")                   ? p.pb_create
                : key == QLatin1String("app_source_attach")           ? p.app_source_attach
                                                                      : p.role_switch_file;
            target = value.toBool();
        } else if (key == QLatin1String("bt_option_xml")) {
            // Null empties the optional, which stays distinct from an empty string as the text.
            if (value.isNull())
                p.bt_option_xml.reset();
            else if (value.isString())
                p.bt_option_xml = value.toString().toStdString();
            else
                return wrong("must be a string or null");
        } else {
            // Unknown keys are refused, so a misspelt setting cannot pass unnoticed while the
            // default stays in force.
            return wrong("is not a platform setting");
        }
    }
    return std::nullopt;
}

std::optional<Fault> Checker::files(const QJsonValue& v, std::map<QString, QByteArray>& out)
{
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isObject())
        return Fault{QStringLiteral("files"), QStringLiteral("must be an object of file names and texts")};
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        // begin() appends this name to the data directory with a slash, so a separator or a dot
        // name would lead to something other than a file directly inside it.
        const QString name = it.key();
        // A zero byte would end the name early and seed another file.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0))
            || name == QLatin1String(".") || name == QLatin1String(".."))
            return Fault{QStringLiteral("files: ") + name, QStringLiteral("must be a plain file name")};
        if (!it.value().isString())
            return Fault{QStringLiteral("files: ") + name, QStringLiteral("must be a string")};
        // The text is kept as UTF-8 bytes, which begin() writes as they are.
        out[name] = it.value().toString().toUtf8();
    }
    return std::nullopt;
}

std::optional<Fault> Checker::signalArgs(const QString& label, const QString& name, const QJsonArray& args)
{
    // Held in a variable because constData() points into it and must stay valid for the lookup.
    const QByteArray utf8 = name.toUtf8();
    if (const ov_seam::SignalShape* shape = ov_seam::signalShape(utf8.constData())) {
        // The count must match exactly. A step without "args" arrives here with an empty array, so
        // it fits just those signals that take no arguments.
        if (args.size() != shape->count)
            return fault(label, QStringLiteral("args"),
                         QStringLiteral("\"%1\" takes %2 argument(s), %3 given").arg(name).arg(shape->count).arg(args.size()));
        for (int i = 0; i < args.size(); ++i) {
            const QJsonValue a = args.at(i);
            const QString field = QStringLiteral("args[%1]").arg(i);
            // One letter per argument: 's' takes a string or null, 'n' any number including
            // fractions, 'u' a whole number from 0 to 2147483647, and 'b' a whole number from 0 to
            // 255.
            const char type = shape->kinds[i];
            if (type == 's' && !a.isString() && !a.isNull())
                return fault(label, field, QStringLiteral("must be a string or null"));
            if (type == 'n' && !a.isDouble())
                return fault(label, field, QStringLiteral("must be a number"));
            if (type == 'u' && (!isInt(a) || a.toDouble() < 0))
                return fault(label, field, QStringLiteral("must be a non-negative integer"));
            // isInt() comes first because toInt() falls back to 0 for a fraction such as 1.5,
            // which would then pass the range test.
            if (type == 'b' && (!isInt(a) || a.toInt() < 0 || a.toInt() > 255))
                return fault(label, field, QStringLiteral("must be an integer from 0 to 255"));
        }
        return std::nullopt;
    }
    return fault(label, QStringLiteral("signal"), QStringLiteral("\"%1\" is not a device signal").arg(name));
}

// The key that names a step's kind, and the other fields it may carry.
struct StepShape
{
    const char* key;
    Step::Kind kind;
    // Listed here means allowed, not that it may be left out: "dev" is in this list for signal and
    // status, yet Checker::step() refuses those steps without it.
    QStringList optional;
};

// Built once, on the first call. A new kind needs a row here and a case in Checker::step(), and
// the runner has to handle it as well.
const std::vector<StepShape>& stepShapes()
{
    static const std::vector<StepShape> shapes = {
        {"start", Step::Start, {}},
        {"hmi", Step::Hmi, {"args"}},
        {"qml", Step::Qml, {}},
        {"attach", Step::Attach, {"type", "iapType", "serial", "event", "ref_fails"}},
        {"signal", Step::Signal, {"dev", "args"}},
        {"status", Step::Status, {"dev"}},
        {"detach", Step::Detach, {}},
        {"core_event", Step::CoreEvent, {"text"}},
        {"pb_info", Step::PbInfo, {"data"}},
        {"pb_status", Step::PbStatus, {}},
        {"source", Step::Source, {"action", "power"}},
        {"gps", Step::Gps, {}},
        {"gps_close", Step::GpsClose, {}},
        {"gps_service", Step::GpsService, {}},
        {"burst", Step::Burst, {}},
        {"wait_ms", Step::WaitMs, {}},
        {"gps_capture", Step::GpsCapture, {"chunks", "interval_ms"}},
        {"note", Step::Note, {}},
    };
    return shapes;
}

// Finds the one key that names the kind, refuses fields that kind does not know, then checks the
// values and stores them in out. For a burst it calls itself on the inner steps.
std::optional<Fault> Checker::step(const QJsonValue& v, const QString& label, bool inBurst, Step& out)
{
    out.label = label;
    if (!v.isObject())
        return Fault{QStringLiteral("step ") + label, QStringLiteral("must be an object")};
    const QJsonObject o = v.toObject();
    const StepShape* shape = nullptr;
    // The whole table is scanned even after a match, so a step with two kinds is caught: one with
    // both "wait_ms" and "note" is refused, not run as the first.
    for (const StepShape& s : stepShapes()) {
        if (!o.contains(QLatin1String(s.key)))
            continue;
        if (shape)
            return fault(label, QString::fromLatin1(s.key),
                         QStringLiteral("a step is one of \"%1\" or \"%2\", not both").arg(shape->key, s.key));
        shape = &s;
    }
    if (!shape)
        return Fault{QStringLiteral("step ") + label, QStringLiteral("names no known step (start, hmi, qml, attach, "
                                                                      "signal, status, detach, core_event, pb_info, "
                                                                      "pb_status, source, gps, gps_close, "
                                                                      "gps_service, burst, wait_ms)")};
    // Fields are checked against the row of this kind, so a field valid elsewhere is still
    // refused, such as "dev" on a start step.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key() != QLatin1String(shape->key) && !shape->optional.contains(it.key()))
            return fault(label, it.key(), QStringLiteral("is not a field of a \"%1\" step").arg(shape->key));
    out.kind = shape->kind;
    const QString key = QString::fromLatin1(shape->key);
    const QJsonValue main = o.value(key);
    // Burst itself is not middleware, so a burst inside a burst ends here and the recursion goes
    // one level deep at most.
    if (inBurst && !out.isMiddleware())
        return fault(label, key, QStringLiteral("only middleware steps can be part of a burst"));

    // These helpers write to the target after the check has passed, so a fault leaves it as it
    // was. A missing field reads as undefined and fails the type check, which makes it required.
    auto needString = [&](const QString& field, const QJsonValue& value, QString& target) -> std::optional<Fault> {
        if (!value.isString())
            return fault(label, field, QStringLiteral("must be a string"));
        target = value.toString();
        return std::nullopt;
    };
    auto needInt = [&](const QString& field, const QJsonValue& value, int& target) -> std::optional<Fault> {
        if (!isInt(value))
            return fault(label, field, QStringLiteral("must be an integer"));
        target = value.toInt();
        return std::nullopt;
    };
    auto optionalInt = [&](const char* field, int& target) -> std::optional<Fault> {
        const QJsonValue value = o.value(QLatin1String(field));
        // An absent field leaves the target alone, so whatever it held before the call is the
        // default. Null is not absent and is refused.
        return value.isUndefined() ? std::nullopt : needInt(QString::fromLatin1(field), value, target);
    };
    auto optionalBool = [&](const char* field, bool& target) -> std::optional<Fault> {
        const QJsonValue value = o.value(QLatin1String(field));
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isBool())
            return fault(label, QString::fromLatin1(field), QStringLiteral("must be true or false"));
        target = value.toBool();
        return std::nullopt;
    };
    // A device no attach step reported is still a valid target: the
    // middleware simply has nothing connected on it (a signal is "dropped").
    auto knownDevice = [&](const QString& field, const QJsonValue& value, QString& target) -> std::optional<Fault> {
        // Checks for a string and nothing more.
        return needString(field, value, target);
    };

    switch (out.kind) {
    case Step::Start:
        if (auto f = needString(key, main, out.name))
            return f;
        if (out.name.isEmpty())
            return fault(label, key, QStringLiteral("must name the context property"));
        // From here on, later steps may feed the location client.
        m_started = true;
        return std::nullopt;
    case Step::Qml:
    case Step::Note:
        return needString(key, main, out.name);
    case Step::Hmi: {
        if (auto f = needString(key, main, out.name))
            return f;
        const QJsonValue args = o.value(QLatin1String("args"));
        if (!args.isUndefined() && !args.isArray())
            return fault(label, QStringLiteral("args"), QStringLiteral("must be an array"));
        // toArray() gives an empty array for a missing field, so no "args" means no arguments.
        out.args = args.toArray();
        const QString wrong = hmi::check(out.name, out.args);
        // check() gives one text for both kinds of mistake. The fault is pinned on "args" if the
        // operation exists and on its name if it does not.
        if (!wrong.isEmpty())
            return fault(label, hmi::isKnown(out.name) ? QStringLiteral("args") : key, wrong);
        return std::nullopt;
    }
    case Step::Attach: {
        if (auto f = needString(key, main, out.device.id))
            return f;
        if (out.device.id.isEmpty())
            return fault(label, key, QStringLiteral("must not be empty"));
        QString text;
        // type, serial and iapType are assigned when present and otherwise keep what the device
        // description starts with.
        if (o.contains(QLatin1String("type"))) {
            if (auto f = needString(QStringLiteral("type"), o.value(QLatin1String("type")), text))
                return f;
            out.device.type = text;
        }
        if (o.contains(QLatin1String("serial"))) {
            if (auto f = needString(QStringLiteral("serial"), o.value(QLatin1String("serial")), text))
                return f;
            out.device.serial = text;
        }
        if (o.contains(QLatin1String("iapType"))) {
            int iapType = 0;
            if (auto f = needInt(QStringLiteral("iapType"), o.value(QLatin1String("iapType")), iapType))
                return f;
            out.device.iapType = iapType;
        }
        // The event number and the failure flag share the general number and flag fields, which
        // Runner::middleware() passes on to sim::attach().
        if (auto f = optionalInt("event", out.number))
            return f;
        if (auto f = optionalBool("ref_fails", out.flag))
            return f;
        return std::nullopt;
    }
    case Step::Signal: {
        if (auto f = needString(key, main, out.name))
            return f;
        if (auto f = knownDevice(QStringLiteral("dev"), o.value(QLatin1String("dev")), out.dev))
            return f;
        const QJsonValue args = o.value(QLatin1String("args"));
        if (!args.isUndefined() && !args.isArray())
            return fault(label, QStringLiteral("args"), QStringLiteral("must be an array"));
        out.args = args.toArray();
        // The shape check comes last, when the name is known to be a string and the arguments an
        // array.
        return signalArgs(label, out.name, out.args);
    }
    case Step::Status:
        if (auto f = needInt(key, main, out.number))
            return f;
        return knownDevice(QStringLiteral("dev"), o.value(QLatin1String("dev")), out.dev);
    case Step::Detach:
        // Null leaves detachId unset, while a string, even an empty one, sets it.
        if (main.isNull())
            return std::nullopt;
        {
            QString id;
            if (auto f = knownDevice(key, main, id))
                return f;
            out.detachId = id;
        }
        return std::nullopt;
    case Step::CoreEvent: {
        if (auto f = needInt(key, main, out.number))
            return f;
        const QJsonValue text = o.value(QLatin1String("text"));
        // Here null counts as absent, unlike in the optional helpers above.
        if (text.isUndefined() || text.isNull())
            return std::nullopt;
        return needString(QStringLiteral("text"), text, out.text);
    }
    case Step::PbInfo:
        // Set before the optional "data" is looked at, so the flag is true unless the step says
        // false.
        out.flag = true;
        if (auto f = needInt(key, main, out.number))
            return f;
        return optionalBool("data", out.flag);
    case Step::PbStatus:
        return needInt(key, main, out.number);
    case Step::Source:
        if (auto f = needInt(key, main, out.number))
            return f;
        if (auto f = optionalInt("action", out.action))
            return f;
        return optionalInt("power", out.power);
    case Step::Gps: {
        QString text;
        if (auto f = needString(key, main, text))
            return f;
        out.gpsText = text.toUtf8();
        // The text is checked first, so a wrong type is reported even when no start step came
        // before.
        if (!m_started)
            return fault(label, key, QStringLiteral("no feed client before a start step"));
        return std::nullopt;
    }
    case Step::GpsClose:
        // The value carries no information, so just the literal true is accepted; 1 and "true"
        // differ in type and fail the comparison.
        if (main != QJsonValue(true))
            return fault(label, key, QStringLiteral("must be true"));
        return std::nullopt;
    case Step::GpsService:
        if (!main.isBool())
            return fault(label, key, QStringLiteral("must be true or false"));
        out.flag = main.toBool();
        return std::nullopt;
    case Step::WaitMs:
        if (auto f = needInt(key, main, out.number))
            return f;
        if (out.number < 0)
            return fault(label, key, QStringLiteral("must not be negative"));
        return std::nullopt;
    case Step::Burst: {
        if (!main.isArray() || main.toArray().isEmpty())
            return fault(label, key, QStringLiteral("must be a non-empty array of middleware steps"));
        const QJsonArray inner = main.toArray();
        for (int i = 0; i < inner.size(); ++i) {
            Step s;
            // Inner steps get a dotted label, so the second one of step 4 is reported as "step
            // 4.2". The true argument limits them to middleware kinds.
            if (auto f = step(inner.at(i), label + QLatin1Char('.') + QString::number(i + 1), true, s))
                return f;
            out.burst.push_back(s);
        }
        return std::nullopt;
    }
    case Step::GpsCapture: {
        QString path;
        if (auto f = needString(key, main, path))
            return f;
        if (!m_started)
            return fault(label, key, QStringLiteral("no feed client before a start step"));
        const QString file = QFileInfo(path).isAbsolute() ? path : m_dir + QLatin1Char('/') + path;
        QString why;
        // Read while the scenario is being checked, so a missing or oversized capture is reported
        // before the run begins.
        const std::optional<QByteArray> capture = readRegularFile(file, kMaxCaptureBytes, why);
        if (!capture)
            return fault(label, key, QStringLiteral("cannot read \"%1\": %2").arg(file, why));
        out.chunks = splitCapture(*capture);
        if (out.chunks.empty())
            return fault(label, key, QStringLiteral("\"%1\" holds no GNRMC line").arg(file));
        // Starts at the full number of chunks, so leaving out "chunks" keeps them all. With 10
        // chunks in the file, 3 keeps the first three, 50 keeps all 10, and 0 is refused below.
        int count = int(out.chunks.size());
        if (auto f = optionalInt("chunks", count))
            return f;
        if (count < 1)
            return fault(label, QStringLiteral("chunks"), QStringLiteral("must be at least 1"));
        if (size_t(count) < out.chunks.size())
            out.chunks.resize(size_t(count));
        if (auto f = optionalInt("interval_ms", out.intervalMs))
            return f;
        if (out.intervalMs < 0)
            return fault(label, QStringLiteral("interval_ms"), QStringLiteral("must not be negative"));
        return std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace

bool Step::isMiddleware() const
{
    // The kinds listed here must match the cases of Runner::middleware(): one let into a burst
    // without a case there would be dropped silently.
    switch (kind) {
    case Attach: case Signal: case Status: case Detach: case CoreEvent: case PbInfo: case PbStatus:
        return true;
    default:
        return false;
    }
}

// Returns the whole content, or nothing with the reason in error. An empty file is a success with
// empty data.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit, QString& error)
{
    const QByteArray name = QFile::encodeName(path);
    // The system calls stop at a zero byte, so a name holding one would open a different, shorter
    // name.
    if (name.isEmpty() || name.contains('\0')) {
        error = QStringLiteral("not a file name");
        return std::nullopt;
    }
    auto failed = [&](const QString& why) {
        error = why;
        return std::nullopt;
    };
    auto kind = [&](const struct stat& info) -> std::optional<QString> {
        if (!S_ISREG(info.st_mode))
            return QStringLiteral("not a regular file");
        // A file of exactly limit bytes still passes.
        if (info.st_size > limit)
            return QStringLiteral("larger than %1 bytes").arg(limit);
        return std::nullopt;
    };
    // The kind is known before the open, which a device may act on.
    struct stat info;
    if (::stat(name.constData(), &info) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    if (auto wrong = kind(info))
        return failed(*wrong);
    // O_NONBLOCK keeps the open from hanging if the name has become a pipe without a writer, and
    // O_NOCTTY keeps a terminal from becoming the process's controlling one.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    QByteArray data;
    // The name may lead to another file by now, so the same test is made again on the descriptor
    // that will actually be read.
    std::optional<QString> wrong = fstat(fd, &info) != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : kind(info);
    if (!wrong) {
        // Read one byte past the limit to see a file that grew since.
        data.resize(int(limit) + 1);
        qint64 filled = 0;
        // read() may return less than asked for, so it is repeated until the buffer is full or the
        // file ends. With a limit of 10 the buffer holds 11 bytes: a file of 10 stops at 10, and a
        // longer one fills all 11 and is refused.
        while (filled < data.size()) {
            const ssize_t got = ::read(fd, data.data() + filled, size_t(data.size() - filled));
            if (got < 0 && errno == EINTR)
                continue;
            // The reason is taken at once, because the close() further down may change errno.
            if (got < 0)
                wrong = QString::fromLocal8Bit(std::strerror(errno));
            if (got <= 0)
                break;
            filled += got;
        }
        if (!wrong && filled > limit)
            wrong = QStringLiteral("larger than %1 bytes").arg(limit);
        // Cuts off the unused tail of the buffer, which would otherwise be returned as content.
        data.resize(int(filled));
    }
    ::close(fd);
    if (wrong)
        return failed(*wrong);
    return data;
}

// Keeps a message on one line whatever names it quotes. The result is for reading, not for
// decoding, since a backslash already in the text is left as it is.
QString oneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        // The three named escapes come before the category test because these characters are
        // control characters too.
        if (c == QLatin1Char('\n'))
            line += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            line += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            line += QLatin1String("\\t");
        else if (category == QChar::Other_Control || category == QChar::Separator_Line
                 || category == QChar::Separator_Paragraph)
            line += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line;
}

std::optional<Scenario> loadScenario(const QString& path, QString& error)
{
    QString why;
    const std::optional<QByteArray> text = readRegularFile(path, kMaxScenarioBytes, why);
    if (!text) {
        error = oneLine(QStringLiteral("%1: cannot read the file: %2").arg(path, why));
        return std::nullopt;
    }
    return parseScenario(path, *text, error);
}

// The path is used in messages and to find captures; the scenario file itself is not opened here,
// so the text may come from elsewhere.
std::optional<Scenario> parseScenario(const QString& path, const QByteArray& text, QString& error)
{
    // Names from the file are copied into the line as they stand, escaped.
    auto fail = [&](const QString& where, const QString& what) {
        // An empty where means the fault concerns the document as a whole, and the middle part is
        // left out.
        error = oneLine(where.isEmpty() ? QStringLiteral("%1: %2").arg(path, what)
                                        : QStringLiteral("%1: %2: %3").arg(path, where, what));
        return std::nullopt;
    };
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
    if (parse.error != QJsonParseError::NoError)
        return fail(QString(), QStringLiteral("not JSON at byte %1: %2").arg(parse.offset).arg(parse.errorString()));
    if (!doc.isObject())
        return fail(QString(), QStringLiteral("must hold one JSON object"));
    const QJsonObject root = doc.object();
    // Checked before the parts are read, so a misspelt "platform" or "files" is not taken for a
    // missing one.
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != QLatin1String("platform") && it.key() != QLatin1String("files")
            && it.key() != QLatin1String("steps"))
            return fail(it.key(), QStringLiteral("is not a part of a scenario (platform, files, steps)"));

    Scenario scenario;
    scenario.file = path;
    // Relative captures are looked up next to the scenario file, not in the current directory. The
    // one Checker serves all the steps below because it carries the start state.
    Checker checker(QFileInfo(path).absolutePath());
    if (auto f = checker.platform(root.value(QLatin1String("platform")), scenario.platform))
        return fail(f->where, f->what);
    if (auto f = checker.files(root.value(QLatin1String("files")), scenario.files))
        return fail(f->where, f->what);
    const QJsonValue steps = root.value(QLatin1String("steps"));
    // Unlike the other two parts, "steps" is required, though the array may be empty.
    if (!steps.isArray())
        return fail(QStringLiteral("steps"), QStringLiteral("must be an array"));
    const QJsonArray list = steps.toArray();
    for (int i = 0; i < list.size(); ++i) {
        Step step;
        // Labels count from 1, so the first entry of the list is reported as "step 1".
        if (auto f = checker.step(list.at(i), QString::number(i + 1), false, step))
            return fail(f->where, f->what);
        scenario.steps.push_back(step);
    }
    return scenario;
}

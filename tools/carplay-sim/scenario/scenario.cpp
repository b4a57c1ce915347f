/*
 * Turns a scenario's JSON text into a Scenario ready to play, or into one line naming the first
 * fault. The loader reads the file and hands its text to the parser, which checks the top-level
 * keys and passes each part to a single Checker. The steps go through it in file order, because it
 * remembers whether a start was seen and which devices were attached, and later steps are judged
 * by that. Types and ranges come from the step tables, while the switch on the step's kind checks
 * meaning and fills the Step. A fault ends the parse; a warning is collected and returned with the
 * finished scenario.
 */
#include "scenario.h"

#include "hmi_check.h"
#include "record_format.h"
#include "regular_file.h"
#include "steps.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// An empty optional of this type means the check passed. It holds neither the file's path nor any
// escaping; parseScenario adds both when it builds the error line.
struct Fault
{
    QString where; // "step 3: args" or "platform: umount_failures"
    QString what;
};

// Holds what earlier steps established, so one instance serves one scenario and must see its steps
// in order. The steps inside a burst go through the same instance and share that state.
class Checker
{
public:
    Checker(const QString& dir, bool ticks) : m_dir(dir), m_ticks(ticks) {}

    std::optional<Fault> platform(const QJsonValue& v, sim::Platform& p);
    std::optional<Fault> files(const QJsonValue& v, std::map<QString, QByteArray>& out);
    std::optional<Fault> step(const QJsonValue& v, const QString& label, bool inBurst, Step& out);
    // Moves the list out, so it is called once, after the last step.
    std::vector<QString> takeWarnings() { return std::move(m_warnings); }

private:
    std::optional<Fault> fault(const QString& label, const QString& field, const QString& what)
    {
        return Fault{QStringLiteral("step %1: %2").arg(label, field), what};
    }
    std::optional<Fault> signalArgs(const QString& label, const QString& name, const QJsonArray& args);
    // A device no earlier step attached is still a valid target (the
    // middleware has nothing connected on it, a signal is "dropped"), but
    // most likely a typing slip: worth a word.
    void deviceNamed(const QString& label, const char* field, const QString& id);

    // Directory of the scenario file; relative capture paths are resolved against it, not against
    // the working directory.
    QString m_dir;
    bool m_ticks; // the plug-in's timers fire only at tick steps
    // Set by a start step and not cleared again; feed, capture and tick steps are refused until
    // then.
    bool m_started = false;
    // Ids from attach steps. A detach does not remove its id, so naming a device after its detach
    // gives no warning.
    std::set<QString> m_attached;
    std::vector<QString> m_warnings;
};

// Settings are applied one by one as they pass, so `p` may be half changed when a fault is
// returned; the caller then drops the whole scenario. A missing object leaves `p` as it was, but
// an explicit null is a fault.
std::optional<Fault> Checker::platform(const QJsonValue& v, sim::Platform& p)
{
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isObject())
        return Fault{QStringLiteral("platform"), QStringLiteral("must be an object")};
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const auto& keys = cpsim::steps::platformKeys();
        const auto key = std::find_if(keys.begin(), keys.end(), [&](const cpsim::steps::PlatformKey& k) {
            return it.key() == QLatin1String(k.field.name);
        });
        if (key == keys.end())
            return Fault{QStringLiteral("platform: ") + it.key(), QStringLiteral("is not a platform setting")};
        if (const QString wrong = cpsim::steps::check(key->field, it.value()); !wrong.isEmpty())
            return Fault{QStringLiteral("platform: ") + it.key(), wrong};
        cpsim::steps::apply(*key, it.value(), p);
    }
    return std::nullopt;
}

// Each key must name a file directly inside one directory, so "a/b" and ".." are refused. The
// texts are stored as UTF-8, and an empty string is accepted as an empty file.
std::optional<Fault> Checker::files(const QJsonValue& v, std::map<QString, QByteArray>& out)
{
    if (v.isUndefined())
        return std::nullopt;
    if (!v.isObject())
        return Fault{QStringLiteral("files"), QStringLiteral("must be an object of file names and texts")};
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString name = it.key();
        // A zero byte would end the name early and seed another file.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0))
            || name == QLatin1String(".") || name == QLatin1String(".."))
            return Fault{QStringLiteral("files: ") + name, QStringLiteral("must be a plain file name")};
        if (!it.value().isString())
            return Fault{QStringLiteral("files: ") + name, QStringLiteral("must be a string")};
        out[name] = it.value().toString().toUtf8();
    }
    return std::nullopt;
}

// The signal's row gives one argument count and one kind that applies to all its arguments. The
// number is checked first, then each value. Argument positions count from 0, so a fault in the
// second one is reported at "args[1]", while step labels count from 1.
std::optional<Fault> Checker::signalArgs(const QString& label, const QString& name, const QJsonArray& args)
{
    const cpsim::steps::SignalRow* shape = cpsim::steps::findSignal(name);
    if (!shape)
        return fault(label, QStringLiteral("signal"), QStringLiteral("\"%1\" is not a device signal").arg(name));
    if (args.size() != shape->count)
        return fault(label, QStringLiteral("args"),
                     QStringLiteral("\"%1\" takes %2 argument(s), %3 given").arg(name).arg(shape->count).arg(args.size()));
    for (int i = 0; i < args.size(); ++i)
        if (const QString wrong = cpsim::steps::checkArgument(shape->kind, args.at(i)); !wrong.isEmpty())
            return fault(label, QStringLiteral("args[%1]").arg(i), wrong);
    return std::nullopt;
}

void Checker::deviceNamed(const QString& label, const char* field, const QString& id)
{
    if (!m_attached.count(id))
        m_warnings.push_back(QStringLiteral("step %1: %2: no earlier step attached \"%3\"")
                                 .arg(label, QString::fromLatin1(field), id));
}

// Works from the outside in: find the row by its key, refuse foreign fields, check each field's
// type and range, then check what the values mean together. The last stage converts values without
// testing their types again, so it must stay last. On a fault `out` may be partly filled and is
// not to be used.
std::optional<Fault> Checker::step(const QJsonValue& v, const QString& label, bool inBurst, Step& out)
{
    out.label = label;
    if (!v.isObject())
        return Fault{QStringLiteral("step ") + label, QStringLiteral("must be an object")};
    const QJsonObject o = v.toObject();
    const cpsim::steps::StepRow* row = nullptr;
    // Goes on through the whole table after a match, since a second step key in the same object
    // has to be reported rather than ignored.
    for (const cpsim::steps::StepRow& r : cpsim::steps::stepRows()) {
        if (!o.contains(QLatin1String(r.key)))
            continue;
        if (row)
            return fault(label, QString::fromLatin1(r.key),
                         QStringLiteral("a step is one of \"%1\" or \"%2\", not both").arg(row->key, r.key));
        row = &r;
    }
    if (!row)
        return Fault{QStringLiteral("step ") + label,
                     QStringLiteral("names no known step (%1)").arg(cpsim::steps::stepNames())};
    const QString key = QString::fromLatin1(row->key);
    // The step's own key is tested here as well, so each row must list it among its fields or the
    // step would be refused.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (std::none_of(row->fields.begin(), row->fields.end(),
                         [&](const cpsim::steps::Field& f) { return it.key() == QLatin1String(f.name); }))
            return fault(label, it.key(), QStringLiteral("is not a field of a \"%1\" step").arg(key));
    // Must be set before isMiddleware() is asked, which looks at nothing but the kind.
    out.kind = row->kind;
    if (inBurst && !out.isMiddleware())
        return fault(label, key, QStringLiteral("only middleware steps can be part of a burst"));
    for (const cpsim::steps::Field& f : row->fields) {
        const QString name = QString::fromLatin1(f.name);
        const QJsonValue value = o.value(name);
        // Undefined means the field is absent. An explicit null is a value and goes on to the
        // table's check.
        if (value.isUndefined()) {
            if (f.required)
                return fault(label, name, QStringLiteral("is required"));
            continue;
        }
        if (const QString wrong = cpsim::steps::check(f, value); !wrong.isEmpty())
            return fault(label, name, wrong);
    }

    // Every field now has its type and range; what is left is what they mean.
    const QJsonValue main = o.value(key);
    // True for a field given as null too, so the table's default replaces only a field that is
    // absent.
    auto has = [&](const char* field) { return o.contains(QLatin1String(field)); };
    // A field left out is the table's default, the one the reference shows.
    auto value = [&](const char* field) {
        if (has(field))
            return o.value(QLatin1String(field));
        const auto it = std::find_if(row->fields.begin(), row->fields.end(),
                                     [&](const cpsim::steps::Field& f) { return qstrcmp(f.name, field) == 0; });
        // A name the row does not list gives undefined, which the converters below turn into 0,
        // false or a null string; a misspelled name in the switch would therefore go unnoticed.
        return it != row->fields.end() ? cpsim::steps::defaultValue(*it) : QJsonValue(QJsonValue::Undefined);
    };
    auto integer = [&](const char* field) { return value(field).toInt(); };
    auto boolean = [&](const char* field) { return value(field).toBool(); };
    auto text = [&](const char* field) { return value(field).toString(); };

    switch (out.kind) {
    case Step::Start:
        out.name = main.toString();
        m_started = true;
        return std::nullopt;
    case Step::Qml:
    case Step::Note:
        out.name = main.toString();
        return std::nullopt;
    case Step::Hmi: {
        out.name = main.toString();
        out.args = value("args").toArray();
        const QString wrong = cpsim::hmi::check(out.name, out.args);
        // One check covers the name and its arguments, so the blame is sorted out afterwards: a
        // known name means the arguments are wrong, an unknown one puts the fault on the step's
        // key.
        if (!wrong.isEmpty())
            return fault(label, cpsim::hmi::isKnown(out.name) ? QStringLiteral("args") : key, wrong);
        // Tested with has(), since value() would return the table's default and could not tell
        // whether the scenario gave an emission.
        if (has("emission") && !has("on"))
            return fault(label, QStringLiteral("emission"), QStringLiteral("belongs to a reaction: needs \"on\""));
        if (has("on")) {
            out.on = text("on");
            if (!cpsim::hmi::isSignal(out.on))
                return fault(label, QStringLiteral("on"),
                             QStringLiteral("the control object has no signal \"%1\"").arg(out.on));
            out.emission = integer("emission");
        }
        return std::nullopt;
    }
    case Step::Attach:
        out.device.id = main.toString();
        // The device's own fields are overwritten only when given, so what the Step was
        // constructed with stands otherwise; "event" and "ref_fails" below take the table's
        // default instead.
        if (has("type"))
            out.device.type = text("type");
        if (has("serial"))
            out.device.serial = text("serial");
        if (has("iapType"))
            out.device.iapType = integer("iapType");
        out.number = integer("event");
        out.flag = boolean("ref_fails");
        m_attached.insert(out.device.id);
        return std::nullopt;
    case Step::Signal:
        out.name = main.toString();
        out.dev = text("dev");
        out.args = value("args").toArray();
        // Arguments are checked before the device, so a step that fails leaves no warning behind.
        if (auto f = signalArgs(label, out.name, out.args))
            return f;
        deviceNamed(label, "dev", out.dev);
        return std::nullopt;
    case Step::Status:
        out.number = main.toInt();
        out.dev = text("dev");
        deviceNamed(label, "dev", out.dev);
        return std::nullopt;
    case Step::Detach:
        // A null leaves detachId unset, which keeps "no id given" apart from an id that is an
        // empty string.
        if (!main.isNull()) {
            out.detachId = main.toString();
            deviceNamed(label, "detach", *out.detachId);
        }
        return std::nullopt;
    case Step::CoreEvent:
        out.number = main.toInt();
        out.text = text("text"); // null or left out: a null text
        return std::nullopt;
    case Step::PbInfo:
        out.number = main.toInt();
        out.flag = boolean("data");
        return std::nullopt;
    case Step::PbStatus:
        out.number = main.toInt();
        return std::nullopt;
    case Step::Source:
        out.number = main.toInt();
        out.action = integer("action");
        out.power = integer("power");
        return std::nullopt;
    case Step::Gps:
        // Two keys lead to this kind: plain text, stored as UTF-8, and "gps_b64", whose bytes are
        // decoded here, so "JEdQ" becomes "$GP". A character outside the base64 alphabet is a
        // fault, not skipped.
        if (key == QLatin1String("gps_b64")) {
            // Bytes as the positioning service sent them, text or not.
            const auto decoded =
                QByteArray::fromBase64Encoding(main.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return fault(label, key, QStringLiteral("must be base64"));
            out.gpsText = *decoded;
        } else {
            out.gpsText = main.toString().toUtf8();
        }
        if (!m_started)
            return fault(label, key, QStringLiteral("no feed client before a start step"));
        return std::nullopt;
    case Step::GpsClose:
        return std::nullopt;
    case Step::GpsService:
        out.flag = main.toBool();
        return std::nullopt;
    case Step::WaitMs:
        out.number = main.toInt();
        return std::nullopt;
    case Step::Tick:
        out.name = main.toString();
        out.flag = boolean("before_queued");
        // Three conditions in turn: the timer exists, the scenario turned ticks on, and a start
        // came earlier. The first that fails is the one reported.
        if (!jsonl::record::isTimer(out.name.toUtf8().constData()))
            return fault(label, key, QStringLiteral("the plug-in has no timer \"%1\" (%2)")
                                         .arg(out.name, cpsim::steps::timerNames().join(QStringLiteral(", "))));
        if (!m_ticks)
            return fault(label, key, QStringLiteral("needs \"ticks\": true, or the timer ticks on its own as well"));
        if (!m_started)
            return fault(label, key, QStringLiteral("no timer of the plug-in's before a start step"));
        return std::nullopt;
    case Step::Burst: {
        const QJsonArray inner = main.toArray();
        for (int i = 0; i < inner.size(); ++i) {
            Step s;
            // Recurses with a dotted label, so the second step inside step 3 is reported as "step
            // 3.2". Passing true limits the inner steps to middleware ones.
            if (auto f = step(inner.at(i), label + QLatin1Char('.') + QString::number(i + 1), true, s))
                return f;
            out.burst.push_back(s);
        }
        return std::nullopt;
    }
    case Step::GpsCapture: {
        const QString path = main.toString();
        if (!m_started)
            return fault(label, key, QStringLiteral("no feed client before a start step"));
        const QString file = QFileInfo(path).isAbsolute() ? path : m_dir + QLatin1Char('/') + path;
        // Checked now, read while it plays: a capture may be far larger than memory should hold.
        CaptureReader reader;
        QByteArray first;
        // Reads up to the first line as a probe. A failure with an empty error() means the file
        // was readable but held no such line, which gets its own message.
        if (!reader.open(file) || !reader.next(first)) {
            if (reader.error().isEmpty())
                return fault(label, key, QStringLiteral("\"%1\" holds no GNRMC line").arg(file));
            return fault(label, key, QStringLiteral("cannot read \"%1\": %2").arg(file, reader.error()));
        }
        // The resolved path is stored, so playing the step does not need the scenario's directory
        // again.
        out.capture = file;
        if (has("chunks")) // left out: all
            out.chunkLimit = integer("chunks");
        out.intervalMs = integer("interval_ms");
        return std::nullopt;
    }
    }
    return std::nullopt;
}

} // namespace

bool Step::isMiddleware() const
{
    return cpsim::steps::isMiddleware(kind);
}

QString textPosition(const QByteArray& text, int offset)
{
    offset = std::clamp(offset, 0, int(text.size()));
    int line = 1, column = 1;
    for (int i = 0; i < offset; ++i) {
        const unsigned char c = static_cast<unsigned char>(text.at(i));
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            // Columns count characters: UTF-8 continuation bytes add none.
            ++column;
        }
    }
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

QString oneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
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

// A read failure has already been put into `error` as a finished line, path included, so it is
// passed on untouched.
std::optional<Scenario> loadScenario(const QString& path, QString& error)
{
    const std::optional<QByteArray> text = readRegularFile(path, kMaxScenarioBytes, error);
    return text ? parseScenario(path, *text, error) : std::nullopt;
}

// `path` is not opened here; it prefixes the messages, and its directory is the base for capture
// files, which the checks do open. `error` is written only on failure.
std::optional<Scenario> parseScenario(const QString& path, const QByteArray& text, QString& error)
{
    // Names from the file are copied into the line as they stand, escaped.
    auto fail = [&](const QString& where, const QString& what) {
        error = oneLine(where.isEmpty() ? QStringLiteral("%1: %2").arg(path, what)
                                        : QStringLiteral("%1: %2: %3").arg(path, where, what));
        return std::nullopt;
    };
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
    // The parser reports a byte offset; the line and column are worked out from it and the raw
    // byte is given as well.
    if (parse.error != QJsonParseError::NoError)
        return fail(QString(), QStringLiteral("not JSON at %1 (byte %2): %3")
                                   .arg(textPosition(text, parse.offset))
                                   .arg(parse.offset)
                                   .arg(parse.errorString()));
    if (!doc.isObject())
        return fail(QString(), QStringLiteral("must hold one JSON object"));
    const QJsonObject root = doc.object();
    // Unknown keys are refused so that a slip such as "file" for "files" is reported instead of
    // silently dropping that part.
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != QLatin1String("platform") && it.key() != QLatin1String("files")
            && it.key() != QLatin1String("steps") && it.key() != QLatin1String("ticks"))
            return fail(it.key(), QStringLiteral("is not a part of a scenario (platform, files, steps, ticks)"));

    Scenario scenario;
    scenario.file = path;
    const QJsonValue ticks = root.value(QLatin1String("ticks"));
    if (!ticks.isUndefined() && !ticks.isBool())
        return fail(QStringLiteral("ticks"), QStringLiteral("must be true or false"));
    // A missing "ticks" is undefined and converts to false. The value has to be settled before the
    // Checker is built, which takes it for its tick steps.
    scenario.ticks = ticks.toBool();
    Checker checker(QFileInfo(path).absolutePath(), scenario.ticks);
    if (auto f = checker.platform(root.value(QLatin1String("platform")), scenario.platform))
        return fail(f->where, f->what);
    if (auto f = checker.files(root.value(QLatin1String("files")), scenario.files))
        return fail(f->where, f->what);
    const QJsonValue steps = root.value(QLatin1String("steps"));
    // "steps" is the one required part: a missing one is undefined and fails here, while an empty
    // array passes.
    if (!steps.isArray())
        return fail(QStringLiteral("steps"), QStringLiteral("must be an array"));
    const QJsonArray list = steps.toArray();
    for (int i = 0; i < list.size(); ++i) {
        Step step;
        if (auto f = checker.step(list.at(i), QString::number(i + 1), false, step))
            return fail(f->where, f->what);
        scenario.steps.push_back(step);
    }
    // Warnings quote device ids from the file, so they are escaped like errors. They are reached
    // only when all steps passed; a faulty scenario reports its fault alone.
    for (const QString& warning : checker.takeWarnings())
        scenario.warnings.push_back(oneLine(QStringLiteral("%1: warning: %2").arg(path, warning)));
    return scenario;
}

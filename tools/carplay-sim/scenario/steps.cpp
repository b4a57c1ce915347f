#include "steps.h"

#include "hmi_check.h"
#include "ov_signals.h"
#include "record_format.h"

#include <map>

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace cpsim::steps {
namespace {

bool isInteger(const QJsonValue& v)
{
    return v.isDouble() && std::isfinite(v.toDouble()) && v.toDouble() == std::floor(v.toDouble())
        && std::fabs(v.toDouble()) <= 2147483647.0;
}

QString rangeText(const Field& f)
{
    if (f.min && f.max)
        return QStringLiteral("%1 to %2").arg(*f.min).arg(*f.max);
    if (f.min)
        return *f.min == 0 ? QStringLiteral("0 or more") : QStringLiteral("%1 or more").arg(*f.min);
    if (f.max)
        return QStringLiteral("%1 or less").arg(*f.max);
    return QString();
}

QString typeText(Type type)
{
    switch (type) {
    case Type::Text:
        return QStringLiteral("string");
    case Type::Name:
        return QStringLiteral("non-empty string");
    case Type::TextOrNull:
        return QStringLiteral("string or null");
    case Type::Integer:
        return QStringLiteral("integer");
    case Type::Boolean:
        return QStringLiteral("true or false");
    case Type::True:
        return QStringLiteral("true");
    case Type::Array:
        return QStringLiteral("array");
    case Type::Steps:
        return QStringLiteral("array of steps");
    }
    return QString();
}

QString argumentText(ArgKind kind)
{
    switch (kind) {
    case ArgKind::TextOrNull:
        return QStringLiteral("string or null");
    case ArgKind::Number:
        return QStringLiteral("number");
    case ArgKind::Unsigned:
        return QStringLiteral("integer, 0 or more");
    case ArgKind::Byte:
        return QStringLiteral("integer, 0 to 255");
    }
    return QString();
}

QString operationType(const QString& qtName)
{
    if (qtName == QLatin1String("int"))
        return QStringLiteral("integer");
    if (qtName == QLatin1String("bool"))
        return QStringLiteral("true or false");
    if (qtName == QLatin1String("QString"))
        return QStringLiteral("string or null");
    return qtName;
}

} // namespace

QString check(const Field& field, const QJsonValue& value)
{
    switch (field.type) {
    case Type::Text:
        return value.isString() ? QString() : QStringLiteral("must be a string");
    case Type::Name:
        if (!value.isString())
            return QStringLiteral("must be a string");
        return value.toString().isEmpty() ? QStringLiteral("must not be empty") : QString();
    case Type::TextOrNull:
        return value.isString() || value.isNull() ? QString() : QStringLiteral("must be a string or null");
    case Type::Integer: {
        if (!isInteger(value))
            return QStringLiteral("must be an integer");
        const int n = value.toInt();
        if ((field.min && n < *field.min) || (field.max && n > *field.max))
            return QStringLiteral("must be ") + rangeText(field);
        return QString();
    }
    case Type::Boolean:
        return value.isBool() ? QString() : QStringLiteral("must be true or false");
    case Type::True:
        return value == QJsonValue(true) ? QString() : QStringLiteral("must be true");
    case Type::Array:
        return value.isArray() ? QString() : QStringLiteral("must be an array");
    case Type::Steps:
        return value.isArray() && !value.toArray().isEmpty()
            ? QString()
            : QStringLiteral("must be a non-empty array of middleware steps");
    }
    return QString();
}

// ---- Platform keys ----

const std::vector<PlatformKey>& platformKeys()
{
    using P = sim::Platform;
    static const std::vector<PlatformKey> keys = {
        {{"ipod_switch", Type::Integer, false, {}, {}, "0", "the value `CDiagCtrl::getIpodSwitch()` returns"},
         &P::ipod_switch},
        {{"coding_byte4", Type::Integer, false, 0, 255, "16", "byte 4 of the vehicle coding data the core RPC returns"},
         &P::coding_byte4},
        {{"core_rpc", Type::Boolean, false, {}, {}, "true", "false: `core_rpc_attach` leaves the handle null"},
         &P::core_rpc},
        {{"ipc_connection", Type::Boolean, false, {}, {}, "true", "false: `ov_ipc_connection_create()` returns null"},
         &P::ipc_connection},
        {{"pb_create", Type::Boolean, false, {}, {}, "true", "false: `ov_pb_create()` returns null"}, &P::pb_create},
        {{"app_source_attach", Type::Boolean, false, {}, {}, "true",
          "false: `app_source_attach` leaves the handle null"},
         &P::app_source_attach},
        {{"bt_option_xml", Type::TextOrNull, false, {}, {}, "null",
          "text of the Bluetooth option file; null: the file does not exist"},
         &P::bt_option_xml},
        {{"umount_failures", Type::Integer, false, 0, {}, "0", "how many `umount2` calls fail before one succeeds"},
         &P::umount_failures},
        {{"role_switch_file", Type::Boolean, false, {}, {}, "true", "false: the USB role-switch file cannot be opened"},
         &P::role_switch_file},
    };
    return keys;
}

void apply(const PlatformKey& key, const QJsonValue& value, sim::Platform& platform)
{
    std::visit(
        [&](auto member) {
            using T = std::decay_t<decltype(platform.*member)>;
            if constexpr (std::is_same_v<T, int>)
                platform.*member = value.toInt();
            else if constexpr (std::is_same_v<T, bool>)
                platform.*member = value.toBool();
            else if (value.isNull())
                (platform.*member).reset();
            else
                platform.*member = value.toString().toStdString();
        },
        key.target);
}

// ---- Steps ----

const std::vector<StepRow>& stepRows()
{
    static const std::vector<StepRow> rows = {
        {"start", Step::Start, "host",
         {{"start", Type::Name, true, {}, {}, nullptr, "the context-property name, for example \"carplay\""}},
         "the host calls `CreateAppControl` with a real `QQmlContext`, this context-property name, its status "
         "callback and a data pointer"},
        {"hmi", Step::Hmi, "host",
         {{"hmi", Type::Text, true, {}, {}, nullptr, "an operation of the control object (see HMI operations)"},
          {"args", Type::Array, false, {}, {}, "[]", "its arguments in order, of its parameter types"},
          {"on", Type::Name, false, {}, {}, "(now)",
           "a signal of the control object: the call is the screen's reaction to it, made inside its emission "
           "before its `qml` event, as a QML handler runs before the object's other receivers"},
          {"emission", Type::Integer, false, 1, {}, "1",
           "with `on`: which emission of the signal, counted from the run's start"}},
         "calls the operation on the Qt thread; a result is traced as `return` (an empty string as \"\"). With "
         "`on` the step arms the reaction and goes on at once; a reaction whose emission never comes is not made"},
        {"qml", Step::Qml, "host",
         {{"qml", Type::Text, true, {}, {}, nullptr,
           "a JavaScript expression, for example \"carplay.getcarplayconnectstatus()\""}},
         "evaluates the expression in the QML context that holds the object; its value is traced as `return` "
         "(undefined and null as null, an empty string as \"\"), a QML error as `qml_error`"},
        {"attach", Step::Attach, "middleware",
         {{"attach", Type::Name, true, {}, {}, nullptr, "the device's ID, its name in the trace and in later steps"},
          {"type", Type::Text, false, {}, {}, "(missing)", "the device's type property: \"iap2\", \"carplay\", ..."},
          {"iapType", Type::Integer, false, {}, {}, "(missing)", "the device's iAP type property"},
          {"serial", Type::Text, false, {}, {}, "(missing)", "the device's serial property"},
          {"event", Type::Integer, false, {}, {}, "0", "the event the devices listener reports"},
          {"ref_fails", Type::Boolean, false, {}, {}, "false", "true: `ov_object_ref` returns null for it"}},
         "the middleware's devices listener reports a device"},
        {"signal", Step::Signal, "middleware",
         {{"signal", Type::Text, true, {}, {}, nullptr, "a device signal (see Device signals)"},
          {"dev", Type::Text, true, {}, {}, nullptr, "the ID of a device an earlier step attached"},
          {"args", Type::Array, false, {}, {}, "[]", "the signal's arguments (see Device signals)"}},
         "the middleware raises a device signal if the library connected it; otherwise it is traced as `dropped`"},
        {"status", Step::Status, "middleware",
         {{"status", Type::Integer, true, {}, {}, nullptr, "the status value"},
          {"dev", Type::Text, true, {}, {}, nullptr, "the ID of a device an earlier step attached"}},
         "the device status listener of the device reports the status"},
        {"detach", Step::Detach, "middleware",
         {{"detach", Type::TextOrNull, true, {}, {}, nullptr,
           "the ID of a device an earlier step attached; null: a null device"}},
         "the device detach listener reports the device removed"},
        {"core_event", Step::CoreEvent, "middleware",
         {{"core_event", Type::Integer, true, {}, {}, nullptr, "the core event"},
          {"text", Type::TextOrNull, false, {}, {}, "null", "the event's text"}},
         "the core events listener reports an event"},
        {"pb_info", Step::PbInfo, "middleware",
         {{"pb_info", Type::Integer, true, {}, {}, nullptr, "the playback information type"},
          {"data", Type::Boolean, false, {}, {}, "true", "false: a null data pointer"}},
         "the playback information listener reports"},
        {"pb_status", Step::PbStatus, "middleware",
         {{"pb_status", Type::Integer, true, {}, {}, nullptr, "the playback status"}},
         "the playback status listener reports"},
        {"source", Step::Source, "audio-source manager",
         {{"source", Type::Integer, true, {}, {}, nullptr, "the source, for example 36 (entertainment)"},
          {"action", Type::Integer, false, {}, {}, "0", "the action"},
          {"power", Type::Integer, false, {}, {}, "0", "the power state"}},
         "the audio-source manager calls the registered callback"},
        {"gps", Step::Gps, "positioning service",
         {{"gps", Type::Text, true, {}, {}, nullptr, "the text, sent as one write"}},
         "the positioning service sends the text; the step ends when the library has taken it in (after a "
         "`start` step)"},
        {"gps_b64", Step::Gps, "positioning service",
         {{"gps_b64", Type::Text, true, {}, {}, nullptr, "the bytes, base64-encoded, sent as one write"}},
         "as `gps`, for bytes that are not text (what a recording's import writes for them)"},
        {"gps_close", Step::GpsClose, "positioning service",
         {{"gps_close", Type::True, true, {}, {}, nullptr, "true"}},
         "closes the current feed connection"},
        {"gps_service", Step::GpsService, "positioning service",
         {{"gps_service", Type::Boolean, true, {}, {}, nullptr, "false: stop listening (and close); true: listen"}},
         "stops or starts the positioning service"},
        {"burst", Step::Burst, "middleware",
         {{"burst", Type::Steps, true, {}, {}, nullptr, "middleware steps (attach, signal, status, detach, "
                                                        "core_event, pb_info, pb_status)"}},
         "the steps delivered one right after another on the middleware thread, before the Qt event loop runs "
         "again"},
        {"wait_ms", Step::WaitMs, "time",
         {{"wait_ms", Type::Integer, true, 0, {}, nullptr, "milliseconds"}},
         "runs the Qt event loop for that long in real time; timers fire only here (in a scenario with "
         "`\"ticks\": true`, the plug-in's own timers only at `tick` steps)"},
        {"tick", Step::Tick, "time",
         {{"tick", Type::Name, true, {}, {}, nullptr,
           "one of the plug-in's own timers, by the slot it runs (see Timers)"},
          {"before_queued", Type::Boolean, false, {}, {}, "false",
           "true: before the Qt event loop delivers what the steps before it queued (the Qt thread had not got "
           "to it yet when the timer fired)"}},
         "the timer times out now, if it is running, as its tick did in the car; only in a scenario with "
         "`\"ticks\": true`, whose plug-in timers fire only here"},
        {"gps_capture", Step::GpsCapture, "positioning service",
         {{"gps_capture", Type::Text, true, {}, {}, nullptr,
           "an NMEA capture file, relative to the scenario file's folder, with at least one \"GNRMC\" line"},
          {"chunks", Type::Integer, false, 1, {}, "all", "how many chunks to send"},
          {"interval_ms", Type::Integer, false, 0, {}, "1000", "milliseconds between two chunks"}},
         "the positioning service sends the capture one chunk (a \"GNRMC\" line up to the next) per interval "
         "(after a `start` step)"},
        {"note", Step::Note, "timeline",
         {{"note", Type::Text, true, {}, {}, nullptr, "the heading"}},
         "prints a heading in the text timeline; not part of the trace"},
    };
    return rows;
}

QJsonValue defaultValue(const Field& field)
{
    auto parsed = [](const char* text) {
        QJsonParseError error{};
        const QJsonArray one = QJsonDocument::fromJson(QByteArray("[") + (text ? text : "") + ']', &error).array();
        return error.error == QJsonParseError::NoError && one.size() == 1 ? one.at(0) : QJsonValue(QJsonValue::Undefined);
    };
    // Read once: a long scenario asks for one on nearly every step.
    static const std::map<const Field*, QJsonValue> values = [&] {
        std::map<const Field*, QJsonValue> out;
        for (const StepRow& row : stepRows())
            for (const Field& f : row.fields)
                out.emplace(&f, parsed(f.fallback));
        for (const PlatformKey& key : platformKeys())
            out.emplace(&key.field, parsed(key.field.fallback));
        return out;
    }();
    const auto it = values.find(&field);
    return it != values.end() ? it->second : parsed(field.fallback);
}

QString stepNames()
{
    QStringList names;
    for (const StepRow& row : stepRows())
        names << QString::fromLatin1(row.key);
    return names.join(QStringLiteral(", "));
}

QStringList timerNames()
{
    QStringList names;
    for (const char* timer : jsonl::record::kTimerNames)
        names << QString::fromLatin1(timer);
    return names;
}

bool isMiddleware(Step::Kind kind)
{
    for (const StepRow& row : stepRows())
        if (row.kind == kind)
            return row.kind != Step::Burst && QLatin1String(row.part) == QLatin1String("middleware");
    return false;
}

// ---- Device signals and their arguments ----
// Which signals exist, what they carry and the reference's words for it come
// from the middleware seam's one description.

namespace {

constexpr bool uniformKinds()
{
    for (const hu::ov::SignalShape& shape : hu::ov::kSignalShapes)
        for (int i = 1; i < shape.count; ++i)
            if (shape.kinds[i] != shape.kinds[0])
                return false;
    return true;
}
static_assert(uniformKinds(), "the reference gives one kind for all arguments of a signal");

ArgKind argKind(char letter)
{
    switch (letter) {
    case 'n':
        return ArgKind::Number;
    case 'u':
        return ArgKind::Unsigned;
    case 'b':
        return ArgKind::Byte;
    default:
        return ArgKind::TextOrNull;
    }
}

} // namespace

const std::vector<SignalRow>& signalRows()
{
    static const std::vector<SignalRow> rows = [] {
        std::vector<SignalRow> out;
        for (const hu::ov::SignalShape& shape : hu::ov::kSignalShapes)
            out.push_back({shape.name, shape.count, argKind(shape.kinds[0]), *shape.arguments ? shape.arguments : "none"});
        return out;
    }();
    return rows;
}

const SignalRow* findSignal(const QString& name)
{
    for (const SignalRow& row : signalRows())
        if (name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

QString checkArgument(ArgKind kind, const QJsonValue& a)
{
    switch (kind) {
    case ArgKind::TextOrNull:
        return a.isString() || a.isNull() ? QString() : QStringLiteral("must be a string or null");
    case ArgKind::Number:
        return a.isDouble() ? QString() : QStringLiteral("must be a number");
    case ArgKind::Unsigned:
        return isInteger(a) && a.toDouble() >= 0 ? QString() : QStringLiteral("must be a non-negative integer");
    case ArgKind::Byte:
        return isInteger(a) && a.toInt() >= 0 && a.toInt() <= 255 ? QString()
                                                                  : QStringLiteral("must be an integer from 0 to 255");
    }
    return QString();
}

// ---- The reference ----

namespace {

enum class Format { Markdown, Text };

// A table in Markdown, or in aligned columns for a terminal.
QString table(Format format, const QStringList& header, const std::vector<QStringList>& rows)
{
    QString out;
    if (format == Format::Markdown) {
        auto line = [](const QStringList& cells) {
            QStringList escaped;
            for (QString cell : cells)
                escaped << cell.replace(QLatin1Char('|'), QLatin1String("\\|"));
            return QStringLiteral("| ") + escaped.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
        };
        out += line(header);
        QStringList rule;
        for (int i = 0; i < header.size(); ++i)
            rule << QStringLiteral("---");
        out += QStringLiteral("|") + rule.join(QStringLiteral("|")) + QStringLiteral("|\n");
        for (const QStringList& row : rows)
            out += line(row);
        return out;
    }
    // The last column is left unpadded: it is the long one.
    std::vector<int> width(size_t(header.size()), 0);
    auto measure = [&](const QStringList& cells) {
        for (int i = 0; i < cells.size(); ++i)
            width[size_t(i)] = std::max(width[size_t(i)], int(cells.at(i).size()));
    };
    measure(header);
    for (const QStringList& row : rows)
        measure(row);
    auto line = [&](const QStringList& cells) {
        QString text = QStringLiteral("  ");
        for (int i = 0; i < cells.size(); ++i)
            text += i + 1 < cells.size() ? cells.at(i).leftJustified(width[size_t(i)] + 2) : cells.at(i);
        return text + QLatin1Char('\n');
    };
    out += line(header);
    for (const QStringList& row : rows)
        out += line(row);
    return out;
}

// Markdown's code marks, left out on a terminal.
QString code(Format format, const QString& text)
{
    return format == Format::Markdown ? QLatin1Char('`') + text + QLatin1Char('`') : text;
}

QString plain(Format format, const char* text)
{
    QString s = QString::fromUtf8(text);
    return format == Format::Markdown ? s : s.remove(QLatin1Char('`'));
}

QString heading(Format format, int level, const QString& text)
{
    if (format == Format::Markdown)
        return QString(level, QLatin1Char('#')) + QLatin1Char(' ') + text + QStringLiteral("\n\n");
    return text + QLatin1Char('\n') + QString(text.size(), level == 1 ? QLatin1Char('=') : QLatin1Char('-'))
        + QStringLiteral("\n\n");
}

QString allowed(const Field& f)
{
    QString text = typeText(f.type);
    if (f.type == Type::Integer && !rangeText(f).isEmpty())
        text += QStringLiteral(", ") + rangeText(f);
    return text;
}

QString write(Format format)
{
    QString out;
    out += heading(format, 1, QStringLiteral("Scenario files"));
    if (format == Format::Markdown)
        out += QStringLiteral("<!-- Written from tools/carplay-sim/scenario/steps.cpp; do not edit. After a change there:\n"
                              "     CARPLAY_REGEN=1 ctest --test-dir build -R tst_steps -->\n\n");
    out += QStringLiteral("A scenario is one JSON object, %1, run by %2. "
                          "%3 and %4 are optional; a bad file runs nothing and exits 2 with one line naming the "
                          "file, the step and the field.\n\n")
               .arg(code(format, QStringLiteral("{\"platform\": {...}, \"files\": {...}, \"steps\": [...]}")),
                    code(format, QStringLiteral("carplay-sim run FILE")), code(format, QStringLiteral("platform")),
                    code(format, QStringLiteral("files")));

    out += heading(format, 2, QStringLiteral("platform"));
    out += QStringLiteral("The simulated platform, set before the first step. Every key is optional.\n\n");
    std::vector<QStringList> rows;
    for (const PlatformKey& key : platformKeys())
        rows.push_back({code(format, QString::fromLatin1(key.field.name)), allowed(key.field),
                        QString::fromLatin1(key.field.fallback), plain(format, key.field.meaning)});
    out += table(format, {QStringLiteral("key"), QStringLiteral("type"), QStringLiteral("default"),
                          QStringLiteral("meaning")},
                 rows);
    out += QLatin1Char('\n');

    out += heading(format, 2, QStringLiteral("files"));
    out += QStringLiteral("Configuration files seeded into the data directory before the first step: %1, "
                          "each name a plain file name, each text a string.\n\n")
               .arg(code(format, QStringLiteral("{\"hmi_cp.conf\": \"text\"}")));

    out += heading(format, 2, QStringLiteral("ticks"));
    out += QStringLiteral("%1: the plug-in's own timers on the Qt thread fire only at %2 steps, never on their own "
                          "(what %3 writes for a recording that holds their ticks); left out or %4: they fire during "
                          "%5, and the scenario has no %2 step.\n\n")
               .arg(code(format, QStringLiteral("\"ticks\": true")), code(format, QStringLiteral("tick")),
                    code(format, QStringLiteral("carplay-sim import")), code(format, QStringLiteral("false")),
                    code(format, QStringLiteral("wait_ms")));

    out += heading(format, 2, QStringLiteral("steps"));
    out += QStringLiteral("Steps run in order; each is an object whose first field names its kind: %1. "
                          "Middleware and audio-source steps are delivered on that component's own thread; the "
                          "runner waits until the callback has returned, then lets the Qt event loop deliver what "
                          "was queued. A step naming a device no earlier step attached still runs, with a warning "
                          "on stderr.\n\n")
               .arg(stepNames());
    for (const StepRow& row : stepRows()) {
        out += heading(format, 3, code(format, QString::fromLatin1(row.key)) + QStringLiteral(" (")
                                      + QString::fromLatin1(row.part) + QLatin1Char(')'));
        QString meaning = plain(format, row.meaning);
        meaning[0] = meaning.at(0).toUpper();
        out += meaning + QStringLiteral(".\n\n");
        rows.clear();
        for (const Field& f : row.fields)
            rows.push_back({code(format, QString::fromLatin1(f.name)), allowed(f),
                            f.required ? QStringLiteral("required") : QString::fromLatin1(f.fallback),
                            plain(format, f.meaning)});
        out += table(format, {QStringLiteral("field"), QStringLiteral("type"), QStringLiteral("left out"),
                              QStringLiteral("meaning")},
                     rows);
        out += QLatin1Char('\n');
    }

    out += heading(format, 2, QStringLiteral("Device signals"));
    out += QStringLiteral("The %1 of a %2 step, in the order of the signal's handler, without the device and the "
                          "user data.\n\n")
               .arg(code(format, QStringLiteral("args")), code(format, QStringLiteral("signal")));
    rows.clear();
    for (const SignalRow& s : signalRows())
        rows.push_back({code(format, QString::fromLatin1(s.name)), QString::number(s.count),
                        s.count ? argumentText(s.kind) : QStringLiteral("-"), QString::fromLatin1(s.arguments)});
    out += table(format, {QStringLiteral("signal"), QStringLiteral("args"), QStringLiteral("each"),
                          QStringLiteral("what they are")},
                 rows);
    out += QLatin1Char('\n');

    QStringList timers;
    for (const QString& timer : timerNames())
        timers << code(format, timer);
    out += heading(format, 2, QStringLiteral("Timers"));
    out += QStringLiteral("What a %1 step names: the plug-in's own timers on the Qt thread, each by the slot it "
                          "runs: %2.\n\n")
               .arg(code(format, QStringLiteral("tick")), timers.join(QStringLiteral(", ")));

    out += heading(format, 2, QStringLiteral("HMI operations"));
    out += QStringLiteral("What an %1 step may call: the control object's slots and invokables and its plain "
                          "public operations. %2 holds one value per parameter, in order.\n\n")
               .arg(code(format, QStringLiteral("hmi")), code(format, QStringLiteral("args")));
    rows.clear();
    for (const hmi::Operation& op : hmi::operations()) {
        QStringList parameters;
        for (const QString& p : op.parameters)
            parameters << operationType(p);
        rows.push_back({code(format, op.name), parameters.isEmpty() ? QStringLiteral("-") : parameters.join(", "),
                        op.result == QLatin1String("void")      ? QStringLiteral("-")
                            : op.result == QLatin1String("QString") ? QStringLiteral("string")
                                                                    : operationType(op.result)});
    }
    out += table(format, {QStringLiteral("operation"), QStringLiteral("args"), QStringLiteral("result")}, rows);
    return out;
}

} // namespace

QString reference()
{
    return write(Format::Markdown);
}

QString helpText()
{
    return write(Format::Text);
}

} // namespace cpsim::steps

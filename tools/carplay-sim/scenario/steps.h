// The scenario language as tables: every platform key, every step with its
// fields, and the device signals' arguments. The scenario check reads these
// tables, and the reference (docs/scenarios.md, carplay-sim --help steps) is
// written from them, so the two cannot drift apart.
#pragma once

#include "scenario.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cpsim::steps {

enum class Type {
    Text,       // any string
    Name,       // a string, not empty
    TextOrNull, // a string or null
    Integer,    // a whole number, within the field's range
    Boolean,    // true or false
    True,       // only true
    Array,      // an array (arguments, checked against what they are for)
    Steps,      // a non-empty array of middleware steps
};

struct Field
{
    const char* name;
    Type type;
    bool required = false;
    std::optional<long long> min = std::nullopt; // integers only
    std::optional<long long> max = std::nullopt;
    const char* fallback = nullptr; // the value when left out, as the reference shows it
    const char* meaning = "";
};

// Empty when `value` fits `field`; otherwise what is wrong ("must be an integer").
QString check(const Field& field, const QJsonValue& value);

// ---- Platform keys ----

struct PlatformKey
{
    Field field;
    std::variant<int sim::Platform::*, bool sim::Platform::*, std::optional<std::string> sim::Platform::*> target;
};

const std::vector<PlatformKey>& platformKeys();
// Stores a value that passed check() into `platform`.
void apply(const PlatformKey& key, const QJsonValue& value, sim::Platform& platform);

// ---- Steps ----

struct StepRow
{
    const char* key; // the field that names the step; fields.front() describes it
    Step::Kind kind;
    const char* part; // what the step drives: "host", "middleware", ...
    std::vector<Field> fields;
    const char* meaning;
};

const std::vector<StepRow>& stepRows();
// The value a field left out takes, as the table gives it and the reference
// shows it; undefined where the table names an absence of its own
// ("(missing)", "(now)", "all"), which the step reads for itself.
QJsonValue defaultValue(const Field& field);
// "start, hmi, ..., note": every step kind, in the table's order.
QString stepNames();
// What a tick step may name: the plug-in's own timers, by the slot each runs.
QStringList timerNames();
// Whether a step of that kind may be part of a burst.
bool isMiddleware(Step::Kind kind);

// ---- Device signals and their arguments ----
//
// What arguments each middleware device signal takes in a "signal" step (in
// the order of the signal's handler, without the device and the user data),
// derived from the middleware seam's description (ov_signals.h).

enum class ArgKind {
    TextOrNull,  // a string or null
    Number,      // any number
    Unsigned,    // a whole number, 0 or more
    Byte,        // a whole number from 0 to 255
};

struct SignalRow
{
    const char* name;
    int count;
    ArgKind kind;
    const char* arguments; // what they are, for the reference
};

const std::vector<SignalRow>& signalRows();
const SignalRow* findSignal(const QString& name);
// Empty when `value` is an argument of that kind; otherwise what is wrong.
QString checkArgument(ArgKind kind, const QJsonValue& value);

// ---- The reference ----

// docs/scenarios.md, as Markdown.
QString reference();
// carplay-sim --help steps: the same in plain text for a terminal.
QString helpText();

} // namespace cpsim::steps

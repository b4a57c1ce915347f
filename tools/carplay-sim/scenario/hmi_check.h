// Whether an "hmi" step names an operation of the control object with
// arguments it takes. The scenario language needs Qt Core only, so the
// operations are described to it by the host that links the control object.
#pragma once

#include <QJsonArray>
#include <QMetaMethod>
#include <QString>

#include <map>
#include <optional>
#include <vector>

struct QMetaObject;

namespace cpsim::hmi {

// An operation outside the meta-object: its argument types and its result
// type (QMetaType::Void: none).
struct PlainOperation
{
    std::vector<int> types;
    int returns;
};

struct Operations
{
    const QMetaObject* meta = nullptr;            // its slots and invokables
    std::map<QString, PlainOperation> plain;      // the operations outside it
};

// One operation an "hmi" step may call: its parameter and result types by
// their Qt names ("int", "bool", "QString"; "void": no result).
struct Operation
{
    QString name;
    std::vector<QString> parameters;
    QString result;
};

// Takes the description every later check uses.
void describe(Operations operations);
// Every described operation, by name.
std::vector<Operation> operations();
// Whether the control object has an operation of that name.
bool isKnown(const QString& name);
// Empty when `name` can be called with `args`; otherwise what is wrong.
QString check(const QString& name, const QJsonArray& args);
// Whether the control object has a signal of that name (any name while none is described).
bool isSignal(const QString& name);
// A slot or invokable of `meta` itself (not of its bases) named `name`.
std::optional<QMetaMethod> ownMethod(const QMetaObject& meta, const QString& name);

} // namespace cpsim::hmi

// The control object's operations an "hmi" step may call by name: its
// meta-object slots and invokables, and its plain public operations.
#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

class CCarplayCtrl;

namespace hmi {

// One operation an "hmi" step may call: its parameter and result types by
// their Qt names ("int", "bool", "QString"; "void": no result).
struct Operation
{
    QString name;
    std::vector<QString> parameters;
    QString result;
};

// Every operation, by name.
std::vector<Operation> operations();
// Whether the control object has an operation of that name.
bool isKnown(const QString& name);
// Empty when `name` can be called with `args`; otherwise what is wrong.
QString check(const QString& name, const QJsonArray& args);
// Calls the operation on the control object; the result when it has one.
std::optional<QJsonValue> call(CCarplayCtrl* control, const QString& name, const QJsonArray& args);

} // namespace hmi

// The control object's operations an "hmi" step may call by name: its
// meta-object slots and invokables, and its plain public operations.
#pragma once

#include "hmi_check.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>

#include <optional>

class CCarplayCtrl;

namespace cpsim::hmi {

// Calls the operation on the control object; the result when it has one.
std::optional<QJsonValue> call(CCarplayCtrl* control, const QString& name, const QJsonArray& args);

} // namespace cpsim::hmi

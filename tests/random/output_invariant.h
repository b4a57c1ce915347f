// The invariant of what leaves the plug-in, read from a run's trace: every
// sentence sent to the phone keeps the location sentence rule, every text
// handed to the middleware its text rule, and every window has a size a
// window can have (touches pass as the screen reported them). The rules are the
// plug-in's own functions, not a copy.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace tst::rnd {

// Empty when every call in the trace's lines (one event a line) keeps the
// rules; otherwise the first call that breaks one, and how.
QString outputFault(const QList<QJsonObject>& traceLines);

} // namespace tst::rnd

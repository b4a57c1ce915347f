// The plug-in's own timers on the Qt thread.
#pragma once

#include <QTimer>

#include "record/recorder.h"
#include "record_format.h"

namespace cp {

// A timer of `owner`'s, named after the slot it ticks (a recording names each
// tick; its replay plays them where they came) and owned by `owner`, where a
// host can find it. `run` is what a tick does.
template <class Owner, class Run>
QTimer* ownTimer(Owner* owner, const char* name, int intervalMs, bool singleShot, Run run)
{
    Q_ASSERT(jsonl::record::isTimer(name));
    auto* timer = new QTimer(owner);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(intervalMs);
    timer->setSingleShot(singleShot);
    QObject::connect(timer, &QTimer::timeout, owner, [name, run] {
        rec::tick(name);
        run();
    });
    return timer;
}

} // namespace cp

// The control object's signals as QML receives them, recorded as the
// trace's `qml` lines.
#include "record/recorder.h"

#include <QJsonDocument>

#include "signal_watch.h"

namespace cp_rec {

void watchSignals(QObject* object, int firstMethod)
{
    if (!active() || !object)
        return;
    // Lives as long as the object it watches, which lives until the process ends.
    auto* watch = new SignalWatch([](const char* signal, const QJsonArray& args) {
        if (!active())
            return;
        Line line("qml");
        line.key("signal").text(signal).key("args").raw(QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString());
        line.send();
    });
    watch->moveToThread(object->thread());
    watch->watch(object, firstMethod);
}

} // namespace cp_rec

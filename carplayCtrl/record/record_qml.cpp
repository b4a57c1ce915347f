// The control object's signals as QML receives them, recorded as the
// trace's `qml` lines, and the emissions the screen's calls are reactions to.
#include "record/recorder.h"

#include <QJsonDocument>

#include "CarplayCtrl.h"
#include "signal_watch.h"

namespace cp::rec {

void watchSignals(QObject* object, int firstMethod)
{
    if (!active() || !object)
        return;
    // Lives as long as the object it watches, which lives until the process ends.
    auto* watch = new SignalWatch([](const char* signal, const QJsonArray& args) {
        if (!active())
            return;
        Line line(jsonl::record::Kind::Qml);
        line.key("signal").text(signal).key("args").raw(QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString());
        line.send();
    });
    watch->moveToThread(object->thread());
    watch->watch(object, firstMethod);
}

namespace {
// The control object has fewer signals; one past these would go uncounted.
constexpr int kCountedSignals = 128;
std::atomic<long long> g_emissions[kCountedSignals];
} // namespace

void putReaction(Line& line, const HmiEntry& entry)
{
    if (entry.signal < 0)
        return;
    // moc lists an object's signals first among its methods.
    const QMetaObject& meta = CCarplayCtrl::staticMetaObject;
    line.key("on").text(meta.method(meta.methodOffset() + entry.signal).name().constData());
    line.key("emission").number(entry.emission);
}

} // namespace cp::rec

// Every emission of a signal the plug-in's code makes goes through Qt's
// activate: the link routes the plug-in's calls of it here (CMakeLists.txt),
// so the emissions of the control object's signals are known as they begin
// and end, with their receivers (the screen's handlers) in between.
#define CP_ACTIVATE _ZN11QMetaObject8activateEP7QObjectPKS_iPPv
#define CP_CONCAT2(a, b) a##b
#define CP_CONCAT(a, b) CP_CONCAT2(a, b)
extern "C" void CP_CONCAT(__real_, CP_ACTIVATE)(QObject* sender, const QMetaObject* meta, int signal, void** argv);
extern "C" void CP_CONCAT(__wrap_, CP_ACTIVATE)(QObject* sender, const QMetaObject* meta, int signal, void** argv)
{
    using namespace cp::rec;
    if (meta != &CCarplayCtrl::staticMetaObject || signal < 0 || signal >= kCountedSignals || !active())
        return CP_CONCAT(__real_, CP_ACTIVATE)(sender, meta, signal, argv);
    const long long number = g_emissions[signal].fetch_add(1, std::memory_order_relaxed) + 1;
    struct Scope
    {
        detail::Emission emission;
        explicit Scope(const detail::Emission& e) : emission(e) { detail::t_emission = &emission; }
        ~Scope() { detail::t_emission = emission.outer; }
    } scope({signal, number, detail::hmiDepth(), detail::t_emission});
    CP_CONCAT(__real_, CP_ACTIVATE)(sender, meta, signal, argv);
}

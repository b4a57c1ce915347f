/*
 * Carries calls from the screen to the control object, and news of the session back to the screen.
 * A call from QML goes through forward(), which looks up the control object, runs the operation
 * and records an "hmi" trace event. In the other direction observe() picks out errors and location
 * sentences on whichever thread recorded them and queues them to takeEvent(), so that m_lastError
 * and m_sentences change on this object's thread alone.
 */
#include "hmi_bridge.h"

#include "CarplayCtrl.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMetaObject>

#include <type_traits>

namespace {

const int kSentencesShown = 3;

} // namespace

HmiBridge::HmiBridge(QObject* parent) : QObject(parent) {}

void HmiBridge::setStarted(bool started)
{
    // The signal goes out only on a change, so setting the same value again does not make bindings
    // evaluate anew.
    if (started == m_started)
        return;
    m_started = started;
    emit startedChanged();
}

void HmiBridge::setInteractive(bool interactive)
{
    if (interactive == m_interactive)
        return;
    m_interactive = interactive;
    emit interactiveChanged();
}

void HmiBridge::observe(const sim::Event& event)
{
    const bool error = event.kind == QLatin1String("error");
    const bool sentence = event.kind == QLatin1String("call")
        && event.fields.value(QLatin1String("api")).toString() == QLatin1String("ov_dev_write_location_data");
    // Other events are dropped here, before a copy is made and queued for the Qt thread.
    if (!error && !sentence)
        return;
    // Recorded on the middleware, writer or Qt thread; shown on the Qt thread.
    QMetaObject::invokeMethod(this, [this, event] { takeEvent(event); }, Qt::QueuedConnection);
}

void HmiBridge::takeEvent(const sim::Event& event)
{
    if (event.kind == QLatin1String("error")) {
        m_lastError = event.fields.value(QLatin1String("text")).toString();
        emit lastErrorChanged();
        return;
    }
    // The sentence is the call's second argument. A missing one reads as an empty string and still
    // takes a place in the list.
    m_sentences.append(event.fields.value(QLatin1String("args")).toArray().at(1).toString().trimmed());
    while (m_sentences.size() > kSentencesShown)
        m_sentences.removeFirst();
    emit sentencesChanged();
}

CCarplayCtrl* HmiBridge::control() const
{
    return CMultileton<CCarplayCtrl>::instance();
}

void HmiBridge::traced(const char* call, const QJsonArray& args, const QJsonValue& value) const
{
    QJsonObject fields{{QStringLiteral("call"), QString::fromLatin1(call)}, {QStringLiteral("args"), args}};
    // Undefined stands for an operation without a result; its trace line then has no "value" key
    // at all.
    if (!value.isUndefined())
        fields.insert(QStringLiteral("value"), value);
    sim::record(QStringLiteral("hmi"), fields);
}

// P comes from the operation's signature and A from the arguments passed. They are deduced apart
// because they may differ, as with a const QString& parameter and a QString handed over by value.
template <class R, class... P, class... A>
R HmiBridge::forward(const char* name, R (CCarplayCtrl::*op)(P...), A... args)
{
    const QJsonArray traceArgs{QJsonValue(args)...};
    if constexpr (std::is_void_v<R>) {
        // Traced before the call, so whatever the operation records itself follows this line. An
        // operation with a result is traced after it has run, since the line holds the value.
        traced(name, traceArgs);
        (control()->*op)(args...);
    } else {
        const R result = (control()->*op)(args...);
        traced(name, traceArgs, QJsonValue(result));
        return result;
    }
}

// Each operation under its own name, traced with its arguments and result.
#define FORWARD(op, ...) return forward(#op, &CCarplayCtrl::op, ##__VA_ARGS__)

void HmiBridge::carplay_Ctrl_screen_borrow_status(bool status, int src)
{
    FORWARD(carplay_Ctrl_screen_borrow_status, status, src);
}
void HmiBridge::cp_Ctrl_get_btcall_status(bool btcall) { FORWARD(cp_Ctrl_get_btcall_status, btcall); }
void HmiBridge::cp_Ctrl_set_night_mode(int mode) { FORWARD(cp_Ctrl_set_night_mode, mode); }
void HmiBridge::cp_Ctrl_vrRequestSiri(int value) { FORWARD(cp_Ctrl_vrRequestSiri, value); }
void HmiBridge::cp_Ctrl_hardkeyRqMusic(int value) { FORWARD(cp_Ctrl_hardkeyRqMusic, value); }
void HmiBridge::cp_Ctrl_hardkeyRqPhone(int value) { FORWARD(cp_Ctrl_hardkeyRqPhone, value); }
void HmiBridge::carplay_ctrl_request_kt58_home() { FORWARD(carplay_ctrl_request_kt58_home); }
void HmiBridge::cp_Ctrl_navi_start() { FORWARD(cp_Ctrl_navi_start); }
void HmiBridge::cp_Ctrl_navi_screen_close() { FORWARD(cp_Ctrl_navi_screen_close); }
void HmiBridge::cp_Ctrl_navi_guidance_start() { FORWARD(cp_Ctrl_navi_guidance_start); }
void HmiBridge::cp_Ctrl_navi_guidance_stop() { FORWARD(cp_Ctrl_navi_guidance_stop); }
void HmiBridge::cp_Ctrl_get_gear_data(const QString& gear) { FORWARD(cp_Ctrl_get_gear_data, gear); }
void HmiBridge::carplay_ctrl_get_speed(int raw) { FORWARD(carplay_ctrl_get_speed, raw); }
int HmiBridge::get_Ctrl_carplay_width() { FORWARD(get_Ctrl_carplay_width); }
int HmiBridge::get_Ctrl_carplay_height() { FORWARD(get_Ctrl_carplay_height); }
int HmiBridge::get_cp_Ctrl_source_status() { FORWARD(get_cp_Ctrl_source_status); }
void HmiBridge::cp_Ctrl_set_carplay_last_screen() { FORWARD(cp_Ctrl_set_carplay_last_screen); }
QString HmiBridge::ctrl_set_gps_num() { FORWARD(ctrl_set_gps_num); }
void HmiBridge::carplay_Ctrl_stopLocation() { FORWARD(carplay_Ctrl_stopLocation); }
void HmiBridge::cp_Ctrl_write_gpsdata_to_file() { FORWARD(cp_Ctrl_write_gpsdata_to_file); }
void HmiBridge::ctrl_ov_restart() { FORWARD(ctrl_ov_restart); }

#undef FORWARD

void HmiBridge::phone(const QString& action)
{
    // The flag is read at the press, and HmiScreen::runPhone() reads it again when the queued
    // request arrives, as it may have changed in between.
    if (!m_interactive)
        return;
    // Run after the QML handler has returned: a phone action waits in the event loop.
    QMetaObject::invokeMethod(this, [this, action] { emit phoneRequested(action); }, Qt::QueuedConnection);
}

// Trampolines: one per middleware callback, each fetching the core singleton.
#include "core/cp_dispatch.h"

#include <cstring>

#include "CarplayLib.h"
#include "core/cp_log.h"
#include "ov_signals.h"
#if CARPLAY_RECORDER
#include "record/record_inbound.h"
#endif

namespace {

// The middleware takes plain function pointers, so this free function finds the core through
// instance() and forwards its arguments unchanged, user_data included. The event number goes into
// the trace, which tells apart the different events that arrive through this one callback.
void carpaly_attach_callback(OVCore* core, OVDev* dev, OVDevEvents event, void* user_data)
{
    CP_TRACE(cp::TraceLevel, "%s,event = %d\n", "carpaly_attach_callback", event);
    CCarplayLib::instance()->carplay_Lib_attachCallback(core, dev, event, user_data);
}

void carpaly_event_callback(OVCore* core, OVCoreEvent event, const char* text, void* user_data)
{
    writeTrace("carpaly_event_callback");
    CCarplayLib::instance()->cp_Lib_eventCallback(core, event, text, user_data);
}

void carpaly_pbs_callback(OVPb* pb, OVPbInfoType type, OVPbInfoData* data, void* user_data)
{
    writeTrace("carpaly_pbs_callback");
    CCarplayLib::instance()->cp_Lib_pbsCallBack(pb, type, data, user_data);
}

void carpaly_pbstatus_callback(OVPb* pb, OVPbStatusType status, void* user_data)
{
    writeTrace("carpaly_pbstatus_callback");
    CCarplayLib::instance()->cp_Lib_Pbstatus_Callback(pb, status, user_data);
}

void iap2_detach_event(OVDev* dev, void* user_data)
{
    writeTrace("iap2_detach_event()");
    CCarplayLib::instance()->iap2_Lib_detach_event(dev, user_data);
}

void carpaly_status_callback(OVDev* dev, OVDevStatus status, void* user_data)
{
    writeTrace("carpaly_status_callback()");
    CCarplayLib::instance()->cp_lib_status_callback(dev, status, user_data);
}

void on_request_ui(void*, OVObject* object, void* user_data)
{
    writeTrace("carpaly_request_ui");
    CCarplayLib::instance()->cp_Lib_requestui(object, user_data);
}

// Both trace lines carry the same text and differ only in level: 2 before the core handles the
// change, 4 once it has returned. The six mode strings are all const char*, so the compiler would
// not notice two of them swapped; their order must match the signal's and that of
// cp_Lib_modeschange.
void on_modes_changed(void*, OVDev* dev, const char* screen, const char* main_audio, const char* speech_entity,
                           const char* speech_mode, const char* phone_call, const char* turn_by_turn,
                           void* user_data)
{
    CP_TRACE(2, "%s\n", "carpaly_modes_changed");
    CCarplayLib::instance()->cp_Lib_modeschange(dev, screen, main_audio, speech_entity, speech_mode, phone_call,
                                                turn_by_turn, user_data);
    CP_TRACE(4, "%s\n", "carpaly_modes_changed");
}

void on_dev_detach(OVDev* dev, void* user_data)
{
    CP_TRACE(cp::TraceLevel, "%s,dev = %d\n", "carpaly_detach_callback", tracedHandle(dev));
    CCarplayLib::instance()->carplay_Lib_dev_DetachCallback(dev, user_data);
}

// Emits the core's Qt signal directly, with no core method in between. The device and the string
// are dropped, so receivers learn only that a disconnect was asked for.
void on_disable_bluetooth(void*, OVDev*, const char*, void*)
{
    writeTrace("carpaly_disable_bluetooth");
    emit CCarplayLib::instance()->disconnect_bluetooth();
}

// Both numbers the signal carries are dropped: the core is told that ducking began, not how far or
// how fast.
void on_duck_audio(void*, OVDev*, double, double, void*)
{
    writeTrace("carpaly_duck_audio");
    CCarplayLib::instance()->carplay_Lib_duck_status();
}

void on_unduck_audio(void*, OVDev*, double, void*)
{
    writeTrace("carpaly_unduck_audio");
    CCarplayLib::instance()->carplay_Lib_unduck_status();
}

// Ignores every argument the session-status signal carries.
void on_carplay_session_status(void*, OVDev*, void*)
{
    CCarplayLib::instance()->cp_screen_close();
}

// The four guint values have one type, so only their order keeps status, type, rate and channels
// apart. They go to the core as they came.
void on_audio_info(void*, OVDev* dev, guint status, guint type, guint rate, guint channels, void* user_data)
{
    writeTrace("carpaly_audio_info");
    CCarplayLib::instance()->cp_Lib_audioinfo(dev, status, type, rate, channels, user_data);
}

// The two variants are handed on unopened. The trace name differs from the signal's own name,
// send_mac_serial, which matters when searching a log.
void on_send_mac_serial(void*, OVDev* dev, GVariant* mac, GVariant* serial, void* user_data)
{
    writeTrace("carplay_get_mac_serial_and_initmode()");
    CCarplayLib::instance()->get_mac_serial_and_initmode(dev, mac, serial, user_data);
}

void on_start_location_info(void*, OVDev* dev, unsigned char mask, void* user_data)
{
    writeTrace("carpaly_start_location_info");
    CCarplayLib::instance()->cp_Lib_startlocationinfo(dev, mask, user_data);
}

void on_stop_location_info(void*, OVDev* dev, void* user_data)
{
    writeTrace("carpaly_stop_location_info");
    CCarplayLib::instance()->cp_Lib_stoplocationinfo(dev, user_data);
}

void on_start_vehicle_status_updates(void*, OVDev* dev, unsigned char mask, void* user_data)
{
    writeTrace("carpaly_start_vehicle_status_updates");
    CCarplayLib::instance()->cp_Lib_start_vehicle_status_updates(dev, mask, user_data);
}

void on_stop_vehicle_status_updates(void*, OVDev* dev, void* user_data)
{
    writeTrace("carpaly_stop_vehicle_status_updates");
    CCarplayLib::instance()->cp_Lib_stop_vehicle_status_updates(dev, user_data);
}

// This callback has no user_data parameter, so instance() is its only way to the core.
void carplay_app_source_callback(source_specific_t specific, source_action_t action,
                                 source_power_state_t power_state)
{
    writeTrace("carplay_app_source_callback");
    CCarplayLib::instance()->cp_Lib_Source_Callback(specific, action, power_state);
}

#if CARPLAY_RECORDER
// The same, recording each call first.
void recordedAttach(OVCore* core, OVDev* dev, OVDevEvents event, void* user_data)
{
    // Recording comes before the forward call, so the input is logged ahead of whatever the core
    // does in response. The state is asked again at each call because the registered pointer stays
    // the same even if recording has ended since; the call then simply passes through.
    if (cp::rec::active())
        cp::rec::inDevices(core, dev, event);
    carpaly_attach_callback(core, dev, event, user_data);
}

void recordedEvent(OVCore* core, OVCoreEvent event, const char* text, void* user_data)
{
    if (cp::rec::active())
        cp::rec::inCoreEvent(core, event, text);
    carpaly_event_callback(core, event, text, user_data);
}

void recordedPbs(OVPb* pb, OVPbInfoType type, OVPbInfoData* data, void* user_data)
{
    if (cp::rec::active())
        cp::rec::inPbInfo(pb, type, data);
    carpaly_pbs_callback(pb, type, data, user_data);
}

void recordedPbStatus(OVPb* pb, OVPbStatusType status, void* user_data)
{
    if (cp::rec::active())
        cp::rec::inPbStatus(pb, status);
    carpaly_pbstatus_callback(pb, status, user_data);
}

void recordedDetach(OVDev* dev, void* user_data)
{
    if (cp::rec::active())
        cp::rec::inDetach(dev);
    iap2_detach_event(dev, user_data);
}

void recordedStatus(OVDev* dev, OVDevStatus status, void* user_data)
{
    if (cp::rec::active())
        cp::rec::inStatus(dev, status);
    carpaly_status_callback(dev, status, user_data);
}

void recordedSource(source_specific_t specific, source_action_t action, source_power_state_t power_state)
{
    if (cp::rec::active())
        cp::rec::inSource(specific, action, power_state);
    carplay_app_source_callback(specific, action, power_state);
}

// The leading comma belongs to the macro, so the third initializer appears or vanishes together
// with the recorded field. The doubled parentheses keep the comma in the template arguments from
// splitting the argument of OV_SIGNAL_HANDLER.
#define CP_RECORDED_HANDLER(name) , OV_SIGNAL_HANDLER((cp::rec::recordedSignal<hu::ov::sig::name, on_##name>()))
#else
// Expands to nothing, leaving each row with just a name and a handler.
#define CP_RECORDED_HANDLER(name)
#endif

struct SignalEntry
{
    const char* name;
    // Held in the generic handler type; the real signature is checked by the static_cast in the
    // row macro, before it is lost here.
    OVSignalHandler handler;
#if CARPLAY_RECORDER
    OVSignalHandler recorded; // records the signal, then calls the handler
#endif
};

// The handler's type is checked against the signal's description.
#define CP_SIGNAL_ENTRY(name, ...)                                                                                    \
    {hu::ov::sig::name::text,                                                                                         \
     OV_SIGNAL_HANDLER(static_cast<hu::ov::sig::name::Handler>(on_##name)) CP_RECORDED_HANDLER(name)},
// One row per signal in OV_DEVICE_SIGNALS: duck_audio, for example, becomes its text plus
// on_duck_audio. A signal added to that list without a matching on_ function of the right type
// stops the build.
const SignalEntry kSignals[] = {OV_DEVICE_SIGNALS(CP_SIGNAL_ENTRY)};
#undef CP_SIGNAL_ENTRY
#undef CP_RECORDED_HANDLER

} // namespace

// Both tables are static, so the returned reference stays valid after the call. The choice is made
// at the moment of the call: recording has to be active before the caller registers these pointers
// for the listener calls to be recorded.
const CpTrampolines& listenerTrampolines()
{
    // The initializers are positional and follow the field order of CpTrampolines. Every field has
    // a different function type, so a swapped pair does not compile.
    static const CpTrampolines table = {
        carpaly_attach_callback, carpaly_event_callback, carpaly_pbs_callback,    carpaly_pbstatus_callback,
        iap2_detach_event,       carpaly_status_callback, carplay_app_source_callback,
    };
#if CARPLAY_RECORDER
    static const CpTrampolines recorded = {
        recordedAttach, recordedEvent,  recordedPbs,    recordedPbStatus,
        recordedDetach, recordedStatus, recordedSource,
    };
    if (cp::rec::active())
        return recorded;
#endif
    return table;
}

// Scans the table for an exact, case-sensitive match: "duck_audio" yields on_duck_audio, while
// "Duck_audio" falls through to null.
OVSignalHandler signalTrampoline(const char* signal)
{
    // strcmp must not be given a null pointer, so a null name is answered before the scan.
    if (!signal)
        return nullptr;
    for (const SignalEntry& entry : kSignals) {
        if (std::strcmp(entry.name, signal) != 0)
            continue;
#if CARPLAY_RECORDER
        // Decided per lookup, so a signal connected while recording gets the recording wrapper and
        // keeps it for the life of that connection.
        if (cp::rec::active())
            return entry.recorded;
#endif
        return entry.handler;
    }
    return nullptr;
}

// Passes null as the user data, since the handlers reach the core through instance(). The caller
// has to keep the returned id to disconnect the signal later.
uint64_t connectSignal(OVDev* dev, const char* signal)
{
    return ov_object_signal_connect(dev, signal, signalTrampoline(signal), nullptr);
}

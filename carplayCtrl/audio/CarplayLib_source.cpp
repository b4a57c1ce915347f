// Audio-source manager: registration, the request callback and its
// acknowledgements.
#include "CarplayLib.h"

#include "core/cp_dispatch.h"
#include "core/cp_log.h"
#include "core/cp_records.h"
#include "core/cp_states.h"

void CCarplayLib::carplay_Lib_register_SourceCallBack()
{
    cp_trace("carplay_Lib_register_SourceCallBack()");
    StateLock lock(m_state_mutex);
    app_source_attach(&m_app_source);
    if (m_app_source)
        app_source_register_callback_for_hmi_cp(m_app_source, cp_trampolines().app_source);
    else
        cp_error("@KVR**CCarplayLib::carplay_Lib_register_SourceCallBack*app_source_register_callback_for_hmi_cp*");
}

void CCarplayLib::acknowledgeSource(int source, int action, int result, const char* error)
{
    if (m_app_source) {
        app_source_action_result(m_app_source, source, action, result);
    } else if (error) {
        cp_error(error);
    } else {
        CP_TRACE(cp::TraceLevel, "app_source not attached, source %d action %d not acknowledged\n", source, action);
    }
}

void CCarplayLib::cp_Lib_Source_Callback(source_specific_t specific, source_action_t action,
                                         source_power_state_t power_state)
{
    CP_TRACE(cp::TraceLevel, "cp_Lib_Source_Callback() power_state = %d, action = %d, source = %d\n", power_state, action,
             specific);
    StateLock lock(m_state_mutex);
    m_type = specific;
    m_app_source_action = action;
    const bool connected = m_carplay_Lib_connectStatus == cp::DeviceConnected;

    // Asks the phone for the main audio back; the stop stays owed until the
    // phone reports that it gave it.
    auto takeBackAudio = [&] {
        OVDev* dev = m_global_dev;
        if (dev)
            cp_send_resource_mode(dev, cp::takeBackAudio());
        else
            cp_error("@KVR**CCarplayLib::cp_Lib_Source_Callback*ov_dev_carplay_change_resource_mode*m_global_dev=null");
    };

    switch (action) {
    case cp::ActionPlay:
        if (connected && !m_cp_req_carplaysrc && specific == cp::EntertainmentSource) { // P1
            m_cp_source_granted = true;
            m_app_source_action = cp::ActionNone;
            const bool attached = m_app_source != 0;
            if (attached)
                acknowledgeSource(specific, cp::ActionPlay, cp::ResultDone, nullptr);
            // Here the missing manager is reported between the two signals.
            emitUnlocked(lock, [&] {
                emit carplay_music_status(cp::MusicAllowed);
                if (!attached)
                    cp_error("@KVR**CCarplayLib::cp_Lib_Source_Callback*app_source_action_result*34");
                emit ipod_play(cp::PhonePlayRequested);
            });
        } else if (connected && m_cp_req_carplaysrc && (m_cp_music_status || !m_music_borrow)) { // P2
            cp_trace("carplay is playing , not to change mode  ");
            m_app_source_action = cp::ActionNone;
            m_cp_sourcestatus = cp::SourceMusic;
            acknowledgeSource(specific, cp::ActionPlay, cp::ResultDone,
                              "@KVR**CCarplayLib::cp_Lib_Source_Callback*app_source_action_result*23");
            emitUnlocked(lock, [&] { emit carplay_music_status(cp::MusicAllowed); });
        } else if (!connected && specific == cp::EntertainmentSource) { // P3
            cp_trace("music play ng");
            acknowledgeSource(specific, cp::ActionPlay, cp::ResultRefused, nullptr);
        } else if (specific == cp::DummySource) { // P4
            m_cp_sourcestatus = cp::SourceDummyPlaying;
            m_app_source_action = cp::ActionNone;
            acknowledgeSource(specific, cp::ActionPlay, cp::ResultDone,
                              "@KVR**CCarplayLib::cp_Lib_Source_Callback*app_source_action_result*12");
        } else { // P5: acknowledged when the phone takes the main audio
        }
        break;

    case cp::ActionStop:
        if (connected && !m_cp_req_carplaysrc && specific == cp::EntertainmentSource && power_state == cp::PowerStopOwed) { // S1
        } else if (connected && !m_cp_req_carplaysrc && specific == cp::EntertainmentSource) { // S2
            if (m_cp_sourcestatus != cp::SourceMusic) {
                acknowledgeSource(specific, cp::ActionStop, cp::ResultDone, nullptr);
            } else {
                emitUnlocked(lock, [&] { emit ipod_play(cp::PhoneStop); });
                takeBackAudio();
            }
        } else if (connected && specific == cp::EntertainmentSource && power_state != cp::PowerStopOwed) { // S3
            cp_trace("Source_Stop OK");
            m_cp_req_carplaysrc = false;
            emitUnlocked(lock, [&] { emit carplay_music_status(cp::MusicStopped); });
            if (m_cp_sourcestatus != cp::SourceMusic)
                acknowledgeSource(specific, cp::ActionStop, cp::ResultDone, nullptr);
            else
                takeBackAudio();
        } else if (!connected && specific == cp::EntertainmentSource) { // S4
            cp_trace("music source stop  ");
            m_cp_music_status = false;
            m_app_source_action = cp::ActionNone;
            acknowledgeSource(specific, cp::ActionStop, cp::ResultDone, "@KVR**CCarplayLib::cp_Lib_Source_Callback**3");
        } else if (!connected && specific == cp::DummySource) { // S5
            m_cp_sourcestatus = cp::SourceNone;
            m_app_source_action = cp::ActionNone;
            acknowledgeSource(specific, cp::ActionStop, cp::ResultDone, "@KVR**CCarplayLib::cp_Lib_Source_Callback**2");
        } else if (connected && specific == cp::DummySource) { // S6
            cp_trace("cp::DummySource  stop  ");
            m_cp_sourcestatus = cp::SourceDummyStopped;
            m_app_source_action = cp::ActionNone;
            acknowledgeSource(specific, cp::ActionStop, cp::ResultDone, "@KVR**CCarplayLib::cp_Lib_Source_Callback**1");
        } else { // S7
        }
        break;

    case cp::ActionPause:
        CP_TRACE(cp::TraceLevel, "m_carplay_Lib_connectStatus = %d, m_cp_sourcestatus = %d\n", m_carplay_Lib_connectStatus,
                 m_cp_sourcestatus);
        if (m_type == cp::EntertainmentSource || m_type == cp::DummySource) {
            cp_trace("Source_Pause OK");
            m_app_source_action = cp::ActionNone;
            acknowledgeSource(m_type, cp::ActionPause, cp::ResultDone, "@KVR**CCarplayLib::cp_Lib_Source_Callback**");
            emitUnlocked(lock, [&] { emit carplay_music_status(cp::MusicPaused); });
        }
        break;

    default:
        cp_error("@KVR**CCarplayLib::cp_Lib_Source_Callback*default*");
        break;
    }
}

void CCarplayLib::set_cp_req_carplaysrc(bool requested)
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "set_cp_req_carplaysrc() = %d\n", requested);
    m_cp_req_carplaysrc = requested;
}

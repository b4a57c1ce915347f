// Audio streams, ducking, playback reports and the music accessors.
#include "CarplayLib.h"

#include "core/cp_log.h"
#include "core/cp_states.h"

// Translates the start or end of a stream into change codes, gathered under the lock and signalled
// after it is let go. Any status but StreamStarted counts as an end. Rate and channels are only
// traced.
void CCarplayLib::cp_Lib_audioinfo(OVDev*, guint status, guint type, guint rate, guint channels, void*)
{
    CP_TRACE(cp::TraceLevel, "cp_Lib_audioinfo() status = %u, type = %u, rate = %u, channels = %u\n", status, type, rate,
             channels);
    StateLock lock(m_state_mutex);
    // Two slots are enough: the longest case is the end of a call or of Siri while alternate audio
    // plays on. A case that adds a third code needs a larger array.
    int out[2] = {0, 0};
    int count = 0;

    if (status == cp::StreamStarted) {
        switch (type) {
        case cp::StreamCall:
        case cp::StreamCallOther:
            out[count++] = cp::ChangeCallStarted;
            break;
        case cp::StreamSiri:
            out[count++] = cp::ChangeSiriStarted;
            break;
        case cp::StreamMedia:
            // A stream the HMI asked for is already known to it.
            if (!m_cp_source_granted)
                out[count++] = cp::ChangeMediaStarted;
            break;
        case cp::StreamAlt:
            // Before work has started, an alternate stream is neither remembered nor reported; its
            // end is reported all the same.
            if (m_start_working) {
                m_alt_audio_status = cp::AltAudioPlaying;
                out[count++] = cp::ChangeAltAudio;
            }
            break;
        default:
            break;
        }
    } else {
        switch (type) {
        case cp::StreamCall:
        case cp::StreamCallOther:
            out[count++] = cp::ChangeCallEnded;
            // The alternate stream outlived the call, so it is announced again after the call's
            // end. Here out holds ChangeCallEnded, ChangeAltAudio and count is 2.
            if (m_alt_audio_status == cp::AltAudioPlaying)
                out[count++] = cp::ChangeAltAudio;
            break;
        case cp::StreamSiri:
            out[count++] = cp::ChangeSiriEnded;
            if (m_alt_audio_status == cp::AltAudioPlaying)
                out[count++] = cp::ChangeAltAudio;
            break;
        case cp::StreamAlt:
            m_alt_audio_status = cp::AltAudioEnded;
            out[count++] = cp::ChangeAltEnded;
            break;
        case cp::StreamMedia:
            // The next media stream of the phone's own is reported again.
            m_cp_source_granted = false;
            break;
        default:
            break;
        }
    }

    if (count > 0) {
        // The loop reads only this call's own out and count, so it touches no shared member while
        // the lock is open.
        emitUnlocked(lock, [&] {
            for (int i = 0; i < count; ++i)
                emit SourceChanged(out[i]);
        });
    }
}

void CCarplayLib::carplay_Lib_duck_status()
{
    writeTrace("carplay_Lib_duck_status()");
    StateLock lock(m_state_mutex);
    m_duck_status = cp::Ducked;
    emitUnlocked(lock, [&] { emit carplay_duck_status(cp::Ducked); });
}

void CCarplayLib::unduckLocked()
{
    writeTrace("carplay_Lib_unduck_status()");
    m_duck_status = cp::Unducked;
}

void CCarplayLib::carplay_Lib_unduck_status()
{
    StateLock lock(m_state_mutex);
    unduckLocked();
    emitUnlocked(lock, [&] { emit carplay_duck_status(cp::Unducked); });
}

void CCarplayLib::cp_Lib_pbsCallBack(OVPb*, OVPbInfoType type, OVPbInfoData* data, void*)
{
    CP_TRACE(cp::TraceLevel, "cp_Lib_pbsCallBack() type = %d\n", type);
    if (!data)
        writeErrorLine("@KVR**CCarplayLib::cp_Lib_pbsCallBack*pdata == NULL*");
    switch (type) {
    case OV_PB_INFO_PTIME_CHANGE:
        writeTrace("OV_PB_INFO_PTIME_CHANGE");
        break;
    case OV_PB_IP_INFO_MEDIA:
        writeTrace("OV_PB_IP_INFO_MEDIA");
        break;
    case OV_PB_IP_INFO_REPEAT_MODE:
        writeTrace("OV_PB_IP_INFO_REPEAT_MODE");
        break;
    case OV_PB_IP_INFO_SHUFFLE_MODE:
        writeTrace("OV_PB_IP_INFO_SHUFFLE_MODE");
        break;
    case OV_PB_IP_INFO_APP_NAME:
        writeTrace("OV_PB_IP_INFO_APP_NAME");
        break;
    case OV_PB_IP_INFO_DEVICE_NAME:
        writeTrace("OV_PB_IP_INFO_DEVICE_NAME");
        break;
    case OV_PB_IP_INFO_CALL_STATE_UPDATE:
        writeTrace("OV_PB_IP_INFO_CALL_STATE_UPDATE");
        break;
    case OV_PB_IP_INFO_RECENTS_LIST_UPDATES:
        writeTrace("OV_PB_IP_INFO_RECENTS_LIST_UPDATES");
        break;
    case OV_PB_IP_INFO_FAVORITES_LIST_UPDATES:
        writeTrace("OV_PB_IP_INFO_FAVORITES_LIST_UPDATES");
        break;
    default:
        writeErrorLine("@KVR**CCarplayLib::cp_Lib_pbsCallBack*default*");
        break;
    }
}

void CCarplayLib::cp_Lib_Pbstatus_Callback(OVPb*, OVPbStatusType status, void*)
{
    CP_TRACE(cp::TraceLevel, "cp_Lib_Pbstatus_Callback() status = %d\n", status);
    switch (status) {
    case OV_PB_STATE_READY:
        writeTrace("OV_PB_STATE_READY");
        break;
    case OV_PB_STATE_PLAYING:
        writeTrace("OV_PB_STATE_PLAYING");
        break;
    case OV_PB_STATE_PAUSE:
        writeTrace("OV_PB_STATE_PAUSE");
        break;
    case OV_PB_STATE_SWITCHING:
        writeTrace("OV_PB_STATE_SWITCHING");
        break;
    case OV_PB_STATE_SEEKING:
        writeTrace("OV_PB_STATE_SEEKING");
        break;
    case OV_PB_STATE_ERROR:
        writeTrace("OV_PB_STATE_ERROR");
        break;
    default:
        writeErrorLine("@KVR**CCarplayLib::cp_Lib_Pbstatus_Callback*default*");
        break;
    }
}

// Returns a copy made under the lock, which may be out of date by the time the caller uses it.
// This is m_cp_music_status, a separate member from the m_cp_music that set_cp_music writes.
bool CCarplayLib::cp_music_status()
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "cp_music_status() = %d\n", m_cp_music_status);
    return m_cp_music_status;
}

// Stores the value without a signal; whoever needs it has to ask through get_cp_music.
void CCarplayLib::set_cp_music(bool music)
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "set_cp_music() = %d\n", music);
    m_cp_music = music;
}

bool CCarplayLib::get_cp_music()
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "get_cp_music() = %d\n", m_cp_music);
    return m_cp_music;
}

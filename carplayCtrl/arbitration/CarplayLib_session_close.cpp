// Session close, UI requests and the last screen ("hmi_cp_lastscreen.conf").
#include "CarplayLib.h"

#include "CHmiBackUp.h"
#include "hu_fixed.h"
#include "core/cp_log.h"
#include "core/cp_records.h"
#include "core/cp_states.h"

void CCarplayLib::cp_screen_close()
{
    cp_trace("cp_screen_close()");
    StateLock lock(m_state_mutex);
    m_carplay_Lib_connectStatus = cp::SessionClosed;

    // The phone ended CarPlay while the device stays attached.
    const bool switchoff = !m_cp_out;
    bool speechEnded = false;
    if (m_cp_sourcestatus == cp::SourceSpeech) {
        m_cp_sourcestatus = cp::SourceSpeechEnded;
        speechEnded = true;
    }
    bool altEnded = false;
    if (m_alt_audio_status == cp::AltAudioPlaying) {
        m_alt_audio_status = cp::AltAudioEnded;
        altEnded = true;
    }
    const bool unduck = m_duck_status == cp::Ducked;
    if (unduck)
        unduckLocked();
    m_cp_req_carplaysrc = false;
    m_cp_out = false;
    const bool naviClose = m_carplay_navi_status;
    m_carplay_navi_status = false;
    m_cp_source_granted = false;
    m_cp_music = false;
    m_screen_borrow = false;
    m_music_borrow = false;

    // Settled first, told afterwards: the HMI never sees a half-closed session.
    emitUnlocked(lock, [&] {
        emit carpalyModesChanged();
        emit carplayStatusChanged(cp::DeviceDisconnected);
        if (switchoff)
            emit cpswitchoff();
        emit SourceChanged(cp::ChangeCallEnded);
        if (speechEnded)
            emit SourceChanged(cp::ChangeSiriEnded);
        if (altEnded)
            emit SourceChanged(cp::ChangeAltEnded);
        if (unduck)
            emit carplay_duck_status(cp::Unducked);
        if (naviClose)
            emit carplaynaviclose();
    });
}

void CCarplayLib::cp_Lib_requestui(OVObject*, void*)
{
    cp_trace("cp_Lib_requestui()");
    StateLock lock(m_state_mutex);
    // Set before the HMI hears of it, so a screen report racing in between
    // cannot tell the HMI a second time.
    m_carplayqml_close = true;
    emitUnlocked(lock, [&] { emit carpalyModesChanged(); });

    OVDev* dev = m_global_dev;
    if (dev)
        cp_send_resource_mode(dev, cp::takeScreen());
    else
        cp_trace("cp_Lib_requestui m_global_dev == NULL, take request not sent");
}

void CCarplayLib::writeLastScreen(StateLock& lock, int value)
{
    // The file lock is taken before the state lock is let go, so writes
    // reach the file in the order the member changed.
    CHmiBackUp::cp_lockMutex();
    lock.unlock();
    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, hu::kLastScreenFile, CCarplayLib::cp_def_lastscreen);
    CHmiBackUp::setIntegerValue(conf, "carplay_lastscreen", "m_lastscreen", value);
    CHmiBackUp::ConfigFileRelease(conf);
    CHmiBackUp::cp_releaseMutex();
    lock.lock();
}

void CCarplayLib::set_carplay_last_screen()
{
    StateLock lock(m_state_mutex);
    cp_trace("set_carplay_last_screen()");
    if (m_carplay_Lib_connectStatus == cp::DeviceConnected) {
        cp_trace("set_carplay_last_screen  return");
        return;
    }
    if (m_last_screen == cp::LastScreenCarplay) {
        m_last_screen = cp::LastScreenHeadUnit;
        writeLastScreen(lock, m_last_screen);
    }
}

void CCarplayLib::set_last_screen_carplay()
{
    StateLock lock(m_state_mutex);
    setLastScreenCarplayLocked(lock);
}

void CCarplayLib::setLastScreenCarplayLocked(StateLock& lock)
{
    cp_trace("set_last_screen_carplay()");
    m_last_screen = cp::LastScreenHeadUnit;
    writeLastScreen(lock, m_last_screen);
}

int CCarplayLib::get_carplay_width()
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "get_carplay_width() = %d\n", m_resolutionw);
    return m_resolutionw;
}

int CCarplayLib::get_carplay_height()
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "get_carplay_height() = %d\n", m_resolutionh);
    return m_resolutionh;
}

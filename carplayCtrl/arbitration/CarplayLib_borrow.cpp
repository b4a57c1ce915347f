// Screen and audio borrows for the head unit's own needs, and the end of a
// head-unit Bluetooth call.
#include "CarplayLib.h"

#include "core/cp_log.h"
#include "core/cp_records.h"
#include "core/cp_states.h"

namespace {

using cp::Resource;

// Without a session device nothing can be sent; the caller's bookkeeping
// goes on regardless.
void sendResource(OVDev* dev, const OVCarplayResourceMode& mode)
{
    if (dev)
        cp_send_resource_mode(dev, mode);
    else
        cp_trace("m_global_dev == NULL, resource mode not sent");
}

void sendApp(OVDev* dev, const OVCarplayAppMode& mode)
{
    if (dev)
        cp_send_app_mode(dev, mode);
    else
        cp_trace("m_global_dev == NULL, app mode not sent");
}

} // namespace

void CCarplayLib::carplay_Lib_screen_borrow_status(bool m_status, int src)
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "carplay_Lib_screen_borrow_status() status = %d, src = %d, m_interrupt_src = %d\n", m_status, src,
             m_interrupt_src);
    m_borrow_status = m_status;

    // Power off outranks the rear view, which outranks any other screen.
    if ((m_interrupt_src == cp::InterruptPowerOff && (src == cp::InterruptRearView || src == cp::InterruptOtherScreen)) ||
        (src == cp::InterruptRearView && m_status && back_flag) ||
        (m_interrupt_src == cp::InterruptRearView && src == cp::InterruptOtherScreen)) {
        cp_trace("carplay_Lib_screen_borrow_status ignored");
        return;
    }
    if (src == cp::InterruptRearView)
        back_flag = m_status;
    m_interrupt_src = src;

    OVDev* dev = m_global_dev;
    const bool connected = m_carplay_Lib_connectStatus == cp::DeviceConnected;
    if (m_status) {
        // Not connected: the interruption is declared in the next session's initial modes.
        if (!connected)
            return;
        if (!m_screen_borrow) {
            sendResource(dev, cp::borrow(Resource::Screen));
            m_screen_borrow = true;
        }
        if (m_interrupt_src == cp::InterruptPowerOff && !m_music_borrow) {
            sendResource(dev, cp::borrow(Resource::MainAudio));
            m_music_borrow = true;
            emitUnlocked(lock, [&] { emit carplay_music_status(cp::MusicStopped); });
        }
        return;
    }

    m_interrupt_src = cp::InterruptNone;
    if (!m_start_working || !connected)
        return;
    if (m_music_borrow) {
        sendResource(dev, cp::unborrow(Resource::MainAudio));
        m_music_borrow = false;
        emitUnlocked(lock, [&] { emit carplay_music_status(cp::MusicAllowed); });
        // The lock was let go: a detach may have taken the device meanwhile.
        dev = m_global_dev;
    }
    if (m_screen_borrow) {
        sendResource(dev, cp::unborrow(Resource::Screen));
        m_screen_borrow = false;
    }
}

void CCarplayLib::get_btcall_status(bool btcall)
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "get_btcall_status() btcall = %d\n", btcall);
    m_btcall = btcall;

    // A call that starts during a session is the head unit's business alone.
    if (btcall || !m_rmbtborrow_status || m_interrupt_src == cp::InterruptPowerOff ||
        m_carplay_Lib_connectStatus != cp::DeviceConnected)
        return;

    OVDev* dev = m_global_dev;
    sendResource(dev, cp::unborrow(Resource::Screen));
    sendResource(dev, cp::unborrow(Resource::MainAudio));
    sendApp(dev, cp::callOver());
    if (dev)
        ov_dev_carplay_request_ui(dev, "");
    m_rmbtborrow_status = false;
}

void CCarplayLib::set_play_status(bool status)
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "set_play_status() status = %d\n", status);
    m_play_status = status;
}

void CCarplayLib::carplay_borrow_remove()
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "carplay_borrow_remove() m_start_working = %d, m_interrupt_src = %d, m_btcall = %d\n",
             m_start_working, m_interrupt_src, m_btcall);
    if (!m_start_working || m_interrupt_src != cp::InterruptNone || m_btcall)
        return;

    OVDev* dev = m_global_dev;
    // After attach the audio goes back before the screen.
    if (m_modeneverflag || m_music_borrow || m_rmbtborrow_status) {
        sendResource(dev, cp::unborrow(Resource::MainAudio));
        m_music_borrow = false;
    }
    if (m_modeneverflag || m_screen_borrow || m_rmbtborrow_status) {
        sendResource(dev, cp::unborrow(Resource::Screen));
        m_screen_borrow = false;
        if (m_rmbtborrow_status) {
            sendApp(dev, cp::callOver());
            m_rmbtborrow_status = false;
        }
    }
    if (m_modeneverflag) {
        m_modeneverflag = false;
        if (m_last_screen == cp::LastScreenCarplay) {
            sendRequestUi(dev, QString());
            m_cp_home_requested = true;
        }
        if (m_play_status) {
            m_play_status = false;
            emitUnlocked(lock, [&] { emit carplay_play(); });
        }
    }
}

void CCarplayLib::after_agree_carplay_borrow_remove()
{
    StateLock lock(m_state_mutex);
    cp_trace("after_agree_carplay_borrow_remove()");
    OVDev* dev = m_global_dev;
    if (!dev || m_interrupt_src != cp::InterruptNone)
        return;

    // After the HMI start-up the screen goes back before the audio.
    if (m_screen_borrow) {
        sendResource(dev, cp::unborrow(Resource::Screen));
        m_screen_borrow = false;
    }
    if (m_last_screen == cp::LastScreenCarplay) {
        sendRequestUi(dev, QString());
        m_cp_home_requested = true;
    }
    if (m_music_borrow) {
        sendResource(dev, cp::unborrow(Resource::MainAudio));
        m_music_borrow = false;
    }
    if (m_play_status) {
        m_play_status = false;
        emitUnlocked(lock, [&] { emit carplay_play(); });
    }
}

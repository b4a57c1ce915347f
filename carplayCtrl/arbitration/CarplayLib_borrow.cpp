// Screen and audio borrows for the head unit's own needs, and the end of a
// head-unit Bluetooth call. The decisions are the rules' (rules/).
#include "CarplayLib.h"

#include "arbitration/rules/arbitration_rules.h"
#include "core/cp_log.h"

// The trace shows m_interrupt_src as it was before the decision, and reads it under the lock. What
// the new src does to it is settled in borrowStatus().
void CCarplayLib::carplay_Lib_screen_borrow_status(bool m_status, int src)
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "carplay_Lib_screen_borrow_status() status = %d, src = %d, m_interrupt_src = %d\n",
             m_status, src, m_interrupt_src);
    carryOut(lock, cp::rules::borrowStatus(arbitrationState(), m_status, src));
}

void CCarplayLib::get_btcall_status(bool btcall)
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "get_btcall_status() btcall = %d\n", btcall);
    carryOut(lock, cp::rules::btcallStatus(arbitrationState(), btcall));
}

// Only notes the wish and sends nothing. The end of a borrow uses it up in resumePlay(), which
// clears it and emits Play.
void CCarplayLib::set_play_status(bool status)
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "set_play_status() status = %d\n", status);
    m_play_status = status;
}

// Needs a started session: borrowRemove() does nothing while m_start_working is false.
void CCarplayLib::carplay_borrow_remove()
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "carplay_borrow_remove() m_start_working = %d, m_interrupt_src = %d, m_btcall = %d\n",
             m_start_working, m_interrupt_src, m_btcall);
    carryOut(lock, cp::rules::borrowRemove(arbitrationState()));
}

// Differs from carplay_borrow_remove() in what it requires and in the order of giving back, the
// screen before the audio.
void CCarplayLib::after_agree_carplay_borrow_remove()
{
    StateLock lock(m_state_mutex);
    writeTrace("after_agree_carplay_borrow_remove()");
    carryOut(lock, cp::rules::borrowRemoveAfterAgree(arbitrationState()));
}

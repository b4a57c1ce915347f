// Session close, UI requests and the last screen ("hmi_cp_lastscreen.conf");
// the decisions are the rules' (rules/).
#include "CarplayLib.h"

#include "CHmiBackUp.h"
#include "hu_fixed.h"
#include "core/cp_log.h"
#include "arbitration/rules/arbitration_rules.h"
#include "core/cp_states.h"

void CCarplayLib::cp_screen_close()
{
    writeTrace("cp_screen_close()");
    StateLock lock(m_state_mutex);
    carryOut(lock, cp::rules::sessionClose(arbitrationState()));
}

void CCarplayLib::cp_Lib_requestui(OVObject*, void*)
{
    writeTrace("cp_Lib_requestui()");
    StateLock lock(m_state_mutex);
    carryOut(lock, cp::rules::requestUi(arbitrationState()));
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
    writeTrace("set_carplay_last_screen()");
    carryOut(lock, cp::rules::lastScreenClear(arbitrationState()));
}

void CCarplayLib::set_last_screen_carplay()
{
    StateLock lock(m_state_mutex);
    setLastScreenCarplayLocked(lock);
}

void CCarplayLib::setLastScreenCarplayLocked(StateLock& lock)
{
    writeTrace("set_last_screen_carplay()");
    m_last_screen = cp::LastScreenHeadUnit;
    writeLastScreen(lock, m_last_screen);
}

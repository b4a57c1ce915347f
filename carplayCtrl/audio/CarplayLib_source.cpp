// Audio-source manager: registration, the request callback and its
// acknowledgements. The request's decision is the rules' (arbitration/rules/).
#include "CarplayLib.h"

#include "core/cp_dispatch.h"
#include "core/cp_log.h"
#include "arbitration/rules/arbitration_rules.h"
#include "core/cp_states.h"

void CCarplayLib::carplay_Lib_register_SourceCallBack()
{
    writeTrace("carplay_Lib_register_SourceCallBack()");
    StateLock lock(m_state_mutex);
    app_source_attach(&m_app_source);
    if (m_app_source)
        app_source_register_callback_for_hmi_cp(m_app_source, listenerTrampolines().app_source);
    else
        writeErrorLine("@KVR**CCarplayLib::carplay_Lib_register_SourceCallBack*app_source_register_callback_for_hmi_cp*");
}

void CCarplayLib::acknowledgeSource(int source, int action, int result, const char* error)
{
    if (m_app_source) {
        app_source_action_result(m_app_source, source, action, result);
    } else if (error) {
        writeErrorLine(error);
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
    // Traced after the lock is taken, since both members are shared state.
    if (action == cp::ActionPause)
        CP_TRACE(cp::TraceLevel, "m_carplay_Lib_connectStatus = %d, m_cp_sourcestatus = %d\n",
                 m_carplay_Lib_connectStatus, m_cp_sourcestatus);
    // The rules judge a state read under the same lock that carryOut receives, so no other locked
    // method can change it in between.
    carryOut(lock, cp::rules::sourceRequest(arbitrationState(), {specific, action, power_state}));
}

void CCarplayLib::set_cp_req_carplaysrc(bool requested)
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "set_cp_req_carplaysrc() = %d\n", requested);
    m_cp_req_carplaysrc = requested;
}

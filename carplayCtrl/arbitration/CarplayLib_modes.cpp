// The phone's mode reports: who owns the screen and the main audio, and who
// holds speech, the phone call and turn-by-turn navigation. The decision is
// the rules' (rules/).
#include "CarplayLib.h"

#include "arbitration/rules/arbitration_rules.h"
#include "core/cp_log.h"

void CCarplayLib::cp_Lib_modeschange(OVDev*, const char* screen, const char* main_audio, const char* speech_entity,
                                     const char* speech_mode, const char* phone_call, const char* turn_by_turn,
                                     void*)
{
    writeTrace("cp_Lib_modeschange()");
    if (!screen || !main_audio || !speech_entity || !speech_mode || !phone_call || !turn_by_turn) {
        writeTrace("cp_Lib_modeschange ERROR");
        return;
    }
    CP_TRACE(cp::TraceLevel, "screen = %s, main_audio = %s, speech = %s/%s, phone_call = %s, turn_by_turn = %s\n",
             screen, main_audio, speech_entity, speech_mode, phone_call, turn_by_turn);

    StateLock lock(m_state_mutex);
    const cp::rules::ModeReport report{screen, main_audio, speech_entity, speech_mode, phone_call, turn_by_turn};
    carryOut(lock, cp::rules::modeReport(arbitrationState(), report));
}

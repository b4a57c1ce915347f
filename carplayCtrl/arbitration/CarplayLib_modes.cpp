// The phone's mode reports: who owns the screen and the main audio, and who
// holds speech, the phone call and turn-by-turn navigation.
#include "CarplayLib.h"

#include <cstring>
#include <vector>

#include "core/cp_log.h"
#include "core/cp_states.h"

namespace {

// The owner words of the screen and the main audio: only these two spellings
// mean the head unit.
bool isAccessory(const char* owner)
{
    return std::strcmp(owner, "Accessory") == 0 || std::strcmp(owner, "accessory") == 0;
}

// The entity words of speech, phone call and turn-by-turn: only these two
// spellings mean the phone.
bool isController(const char* entity)
{
    return std::strcmp(entity, "Controller") == 0 || std::strcmp(entity, "controller") == 0;
}

// The signals one report raises, in order; emitted together once the
// report's state is settled, so no other thread sees it half applied.
class ModeSignals
{
public:
    using Signal = void (CCarplayLib::*)();

    ModeSignals() { m_signals.reserve(8); }

    void add(Signal signal) { m_signals.push_back(signal); }

    void emitAll(CCarplayLib* core) const
    {
        for (Signal signal : m_signals)
            (core->*signal)();
    }

private:
    // At most: navi close, modes changed (screen), or day/night, show, navi
    // open (screen); displayOff_Relieve; navi open or close (turn-by-turn).
    std::vector<Signal> m_signals;
};

} // namespace

void CCarplayLib::cp_Lib_modeschange(OVDev*, const char* screen, const char* main_audio, const char* speech_entity,
                                     const char* speech_mode, const char* phone_call, const char* turn_by_turn,
                                     void*)
{
    cp_trace("cp_Lib_modeschange()");
    if (!screen || !main_audio || !speech_entity || !speech_mode || !phone_call || !turn_by_turn) {
        cp_trace("cp_Lib_modeschange ERROR");
        return;
    }
    CP_TRACE(cp::TraceLevel, "screen = %s, main_audio = %s, speech = %s/%s, phone_call = %s, turn_by_turn = %s\n", screen,
             main_audio, speech_entity, speech_mode, phone_call, turn_by_turn);

    StateLock lock(m_state_mutex);
    ModeSignals out;
    bool persist = false; // the last screen changed

    // Screen
    if (isAccessory(screen)) {
        if (m_last_screen == cp::LastScreenCarplay && !m_warningframeflag) {
            m_last_screen = cp::LastScreenHeadUnit;
            persist = true;
            if (m_carplay_navi_status) {
                out.add(&CCarplayLib::carplaynaviclose);
                m_carplay_navi_status = false;
            }
            if (m_carplayqml_close) {
                // The UI request already told the HMI.
                m_carplayqml_close = false;
            } else if (m_interrupt_src == cp::InterruptRearView || m_interrupt_src == cp::InterruptOtherScreen) {
                // The interrupting screen is already up.
            } else {
                out.add(&CCarplayLib::carpalyModesChanged);
            }
        }
    } else if (m_last_screen == cp::LastScreenHeadUnit || m_cp_home_requested) {
        m_last_screen = cp::LastScreenCarplay;
        persist = true;
        m_cp_home_requested = false;
        out.add(&CCarplayLib::get_DayNightStatus);
        out.add(&CCarplayLib::carpalyShow);
        if (!m_carplay_navi_status) {
            out.add(&CCarplayLib::carplay_navi_open);
            m_carplay_navi_status = true;
        }
    }

    // Main audio: the owed acknowledgement first, then the classification.
    if (isAccessory(main_audio)) {
        if (m_app_source_action == cp::ActionStop && m_type == cp::EntertainmentSource) {
            m_app_source_action = cp::ActionNone;
            m_cp_music_status = false;
            m_cp_sourcestatus = cp::SourceNone;
            acknowledgeSource(m_type, cp::ActionStop, cp::ResultDone,
                              "@KVR**CCarplayLib::cp_Lib_modeschange**app_source_action_result(2)**");
        } else if (m_app_source_action == cp::ActionPlay && m_type == cp::EntertainmentSource) {
            acknowledgeSource(m_type, cp::ActionPlay, cp::ResultDone,
                              "@KVR**CCarplayLib::cp_Lib_modeschange**app_source_action_result(0)**");
        }
    } else {
        if (m_app_source_action == cp::ActionPlay && m_type != cp::DummySource) {
            m_app_source_action = cp::ActionNone;
            acknowledgeSource(m_type, cp::ActionPlay, cp::ResultDone,
                              "@KVR**CCarplayLib::cp_Lib_modeschange**app_source_action_result()**");
        }
        if (isController(phone_call)) {
            m_cp_sourcestatus = cp::SourceCall;
        } else if (isController(speech_entity)) {
            m_cp_sourcestatus = cp::SourceSpeech;
            out.add(&CCarplayLib::displayOff_Relieve);
        } else {
            m_cp_sourcestatus = cp::SourceMusic;
            m_cp_music_status = true;
        }
    }

    // Turn-by-turn
    if (isController(turn_by_turn)) {
        if (!m_cp_navi_status && !m_carplay_navi_status) {
            m_carplay_navi_status = true;
            out.add(&CCarplayLib::carplay_navi_open);
        }
        m_cp_navi_status = true;
    } else {
        // While CarPlay is the last screen its navigation stays open on the HMI.
        if (m_last_screen != cp::LastScreenCarplay && m_cp_navi_status && m_carplay_navi_status) {
            m_carplay_navi_status = false;
            out.add(&CCarplayLib::carplaynaviclose);
        }
        m_cp_navi_status = false;
    }

    if (persist)
        writeLastScreen(lock, m_last_screen);
    emitUnlocked(lock, [&] { out.emitAll(this); });
}

// The arbitration rules (rules/) against the core's members: the copy in,
// the copy out, and the carrying-out of their effects in order.
#include "CarplayLib.h"

#include "arbitration/rules/arbitration_rules.h"
#include "core/cp_log.h"
#include "core/cp_records.h"
#include "hmi_log.h"

namespace {

using cp::rules::Effect;
using cp::rules::Record;
using cp::rules::Run;
using cp::rules::Signal;

// The caller has already checked dev for null. A call's end is the one record that goes out as an
// app mode; the other six change who holds the screen or the main audio and go out as resource
// modes.
void sendRecord(OVDev* dev, Record record)
{
    switch (record) {
    case Record::TakeScreen: sendResourceMode(dev, cp::takeScreen()); break;
    case Record::TakeBackAudio: sendResourceMode(dev, cp::takeBackAudio()); break;
    case Record::BorrowScreen: sendResourceMode(dev, cp::borrow(cp::Resource::Screen)); break;
    case Record::BorrowAudio: sendResourceMode(dev, cp::borrow(cp::Resource::MainAudio)); break;
    case Record::UnborrowScreen: sendResourceMode(dev, cp::unborrow(cp::Resource::Screen)); break;
    case Record::UnborrowAudio: sendResourceMode(dev, cp::unborrow(cp::Resource::MainAudio)); break;
    case Record::CallOver: sendAppMode(dev, cp::callOver()); break;
    }
}

} // namespace

// Copies the members into a plain State the rules can work on. The state lock must be held from
// this call until setArbitrationState() writes the decided copy back, or a change made by another
// thread in between would be overwritten with the old value.
cp::rules::State CCarplayLib::arbitrationState() const
{
    cp::rules::State s;
    s.connectStatus = m_carplay_Lib_connectStatus;
    // These two are derived from pointers and handles, so a rule can read them but cannot change
    // them: setArbitrationState() has no line for either.
    s.hasDevice = m_global_dev != nullptr;
    s.sourceAttached = m_app_source != 0;
    s.startWorking = m_start_working;
    s.interruptSrc = m_interrupt_src;
    s.backFlag = back_flag;
    s.borrowStatus = m_borrow_status;
    s.screenBorrow = m_screen_borrow;
    s.musicBorrow = m_music_borrow;
    s.modeNever = m_modeneverflag;
    s.lastScreen = m_last_screen;
    s.homeRequested = m_cp_home_requested;
    s.playStatus = m_play_status;
    s.btcall = m_btcall;
    s.btcallBorrow = m_rmbtborrow_status;
    s.warning = m_warningframeflag;
    s.naviOpen = m_carplay_navi_status;
    s.phoneNavi = m_cp_navi_status;
    s.qmlClose = m_carplayqml_close;
    s.sourceAction = m_app_source_action;
    s.sourceType = m_type;
    s.musicStatus = m_cp_music_status;
    s.sourceStatus = m_cp_sourcestatus;
    s.reqCarplaySrc = m_cp_req_carplaysrc;
    s.cpOut = m_cp_out;
    s.altAudio = m_alt_audio_status;
    s.duck = m_duck_status;
    s.sourceGranted = m_cp_source_granted;
    s.cpMusic = m_cp_music;
    return s;
}

// Writes back the whole state, not just what the rule changed. A field added to State needs a line
// both here and in arbitrationState(); with only the first, the member would be reset to the
// field's default at the next decision.
void CCarplayLib::setArbitrationState(const cp::rules::State& s)
{
    m_carplay_Lib_connectStatus = s.connectStatus;
    m_start_working = s.startWorking;
    m_interrupt_src = s.interruptSrc;
    back_flag = s.backFlag;
    m_borrow_status = s.borrowStatus;
    m_screen_borrow = s.screenBorrow;
    m_music_borrow = s.musicBorrow;
    m_modeneverflag = s.modeNever;
    m_last_screen = s.lastScreen;
    m_cp_home_requested = s.homeRequested;
    m_play_status = s.playStatus;
    m_btcall = s.btcall;
    m_rmbtborrow_status = s.btcallBorrow;
    m_warningframeflag = s.warning;
    m_carplay_navi_status = s.naviOpen;
    m_cp_navi_status = s.phoneNavi;
    m_carplayqml_close = s.qmlClose;
    m_app_source_action = s.sourceAction;
    m_type = s.sourceType;
    m_cp_music_status = s.musicStatus;
    m_cp_sourcestatus = s.sourceStatus;
    m_cp_req_carplaysrc = s.reqCarplaySrc;
    m_cp_out = s.cpOut;
    m_alt_audio_status = s.altAudio;
    m_duck_status = s.duck;
    m_cp_source_granted = s.sourceGranted;
    m_cp_music = s.cpMusic;
}

// value counts only for signals listed with the valued form; for a bare signal it is dropped.
void CCarplayLib::emitRuleSignal(Signal signal, int value)
{
    // The list's form says which of the two the signal's type must be.
    const auto raiseBare = [this](void (CCarplayLib::*raise)(), int) { (this->*raise)(); };
    const auto raiseValued = [this](void (CCarplayLib::*raise)(int), int v) { (this->*raise)(v); };
// The form is pasted onto "raise", so each entry of the list picks raiseBare or raiseValued. Both
// lambdas take the same arguments, which lets one case body serve either kind, and an entry with
// the wrong form does not compile because the member pointer's type does not match.
#define CP_RAISE_RULE_SIGNAL(id, name, form)                                                                          \
    case Signal::id:                                                                                                  \
        raise##form(&CCarplayLib::name, value);                                                                       \
        break;
    switch (signal) { CP_RULE_SIGNALS(CP_RAISE_RULE_SIGNAL) }
#undef CP_RAISE_RULE_SIGNAL
}

// Expects the lock held and returns with it held, but may let it go several times in between, so a
// caller must not rely on members it read before the call. Effects go out in list order, split by
// runsOf() into stretches that share one way of locking.
void CCarplayLib::carryOut(StateLock& lock, const cp::rules::Decision& decision)
{
    const auto carryOutLocked = [this](const Effect& e) {
        switch (e.kind) {
        case Effect::Send:
            // The device is read at each send: the lock may have been let go since the last.
            if (OVDev* dev = m_global_dev)
                sendRecord(dev, e.record);
            else if (e.error)
                writeErrorLine(e.text);
            else
                writeTrace(e.text);
            break;
        case Effect::RequestUi: sendRequestUi(m_global_dev, QString()); break;
        case Effect::RequestUiQuiet:
            if (OVDev* dev = m_global_dev)
                ov_dev_carplay_request_ui(dev, "");
            break;
        case Effect::Acknowledge: acknowledgeSource(e.value, e.action, e.result, e.text); break;
        case Effect::Error: writeErrorLine(e.text); break;
        case Effect::Trace: writeTrace(e.text); break;
        case Effect::Emit:
        case Effect::WriteLastScreen:
        case Effect::Continue: break; // in runs of their own
        }
    };

    // Lives outside the loop because now points at it from the second round on.
    cp::rules::Decision rest;
    const cp::rules::Decision* now = &decision;
    for (;;) {
        // Copied out before anything is carried out: whoever takes the lock
        // while a signal is out sees the decided state.
        setArbitrationState(now->state);
        const std::vector<Effect>& effects = now->effects;
        const Effect* resume = nullptr;
        for (const Run& run : cp::rules::runsOf(effects)) {
            switch (run.kind) {
            case Run::Locked:
                for (int i = run.begin; i < run.end; ++i)
                    carryOutLocked(effects[i]);
                break;
            case Run::Told:
                // What a signal sets off may call back into methods that take the state lock, so
                // signals are raised without it.
                lock.unlock();
                for (int i = run.begin; i < run.end; ++i) {
                    if (effects[i].kind == Effect::Emit)
                        emitRuleSignal(effects[i].signal, effects[i].value);
                    else
                        writeErrorLine(effects[i].text);
                }
                lock.lock();
                break;
            // Handed the lock itself, because writeLastScreen() has to swap it for the file lock.
            // The value comes from the effect, not from the member, which may have moved on by
            // now.
            case Run::LastScreen: writeLastScreen(lock, effects[run.begin].value); break;
            case Run::Continue: resume = &effects[run.begin]; break;
            }
        }
        if (!resume)
            return;
        // The rest is decided on the state as the lock's last holder left it.
        const Effect next = *resume;
        // resume points into the effects of the current decision, which from the second round on
        // is rest itself. Assigning rest replaces that list, which is why the effect was copied
        // out first.
        rest = cp::rules::resume(arbitrationState(), next);
        now = &rest;
    }
}

/*
 * Decides who gets the screen and the main audio, and when a borrow ends, without locking, sending
 * or signalling anything itself. Each rule copies the given state with start(), changes the copy
 * and queues effects through Out, and the Decision hands both back to the caller. The order of the
 * effects is part of the result. Rules share nothing but the State fields: sourceAction, for
 * example, is set by sourceRequest and may be settled later by modeReport. Where the rest of a
 * rule must see the state as it is after its signals, the rule ends in a Continue effect and
 * resume() decides that rest.
 */
#include "arbitration/rules/arbitration_rules.h"

#include <cstring>
#include <tuple>

namespace cp::rules {

namespace {

// The tuple holds references into s, so it must not outlive it. It lists each field of State; a
// field added there has to be added here too, or operator== will call two states equal that differ
// in it.
auto tied(const State& s)
{
    return std::tie(s.connectStatus, s.hasDevice, s.sourceAttached, s.startWorking, s.interruptSrc, s.backFlag,
                    s.borrowStatus, s.screenBorrow, s.musicBorrow, s.modeNever, s.lastScreen, s.homeRequested,
                    s.playStatus, s.btcall, s.btcallBorrow, s.warning, s.naviOpen, s.phoneNavi, s.qmlClose,
                    s.sourceAction, s.sourceType, s.musicStatus, s.sourceStatus, s.reqCarplaySrc, s.cpOut, s.altAudio,
                    s.duck, s.sourceGranted, s.cpMusic);
}

// The effects of one decision, written as the rules read.
class Out
{
public:
    explicit Out(Decision& decision) : m_effects(decision.effects) {}

    // Queues the record without looking at hasDevice: noDevice is the line for the case that there
    // is no device, and error makes it an error line. The text is kept as a pointer, not copied,
    // so it must outlive the decision; the rules pass string literals.
    void send(Record record, const char* noDevice, bool error = false)
    {
        Effect e{Effect::Send};
        e.record = record;
        e.text = noDevice;
        e.error = error;
        m_effects.push_back(e);
    }
    // The borrows' own sends: without a device they are traced and skipped.
    void sendResource(Record record) { send(record, "m_global_dev == NULL, resource mode not sent"); }
    void sendApp(Record record) { send(record, "m_global_dev == NULL, app mode not sent"); }
    void requestUi(bool quiet = false) { m_effects.push_back(Effect{quiet ? Effect::RequestUiQuiet : Effect::RequestUi}); }
    void acknowledge(int source, int action, int result, const char* error)
    {
        Effect e{Effect::Acknowledge};
        e.value = source;
        e.action = action;
        e.result = result;
        e.text = error;
        m_effects.push_back(e);
    }
    // Qt defines emit as an empty macro, so a Qt header included above this class without
    // QT_NO_KEYWORDS would erase this method's name.
    void emit(Signal signal, int value = 0)
    {
        Effect e{Effect::Emit};
        e.signal = signal;
        e.value = value;
        m_effects.push_back(e);
    }
    void error(const char* text)
    {
        Effect e{Effect::Error};
        e.text = text;
        m_effects.push_back(e);
    }
    void trace(const char* text)
    {
        Effect e{Effect::Trace};
        e.text = text;
        m_effects.push_back(e);
    }
    void writeLastScreen(int value)
    {
        Effect e{Effect::WriteLastScreen};
        e.value = value;
        m_effects.push_back(e);
    }
    // Queues the point where resume() takes over. The rules add it last and return at once,
    // because what follows has to be decided on a newer state than the one they hold.
    void then(Resume resume, int value = 0)
    {
        Effect e{Effect::Continue};
        e.resume = resume;
        e.value = value;
        m_effects.push_back(e);
    }

private:
    // Belongs to the Decision given to the constructor, so an Out must not be used after that
    // Decision is gone.
    std::vector<Effect>& m_effects;
};

// The copy in the decision is what a rule changes; the caller's state stays as it was. The reserve
// only saves reallocations and is no limit: a session close with everything active queues nine
// effects.
Decision start(const State& state)
{
    Decision decision;
    decision.state = state;
    decision.effects.reserve(8);
    return decision;
}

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

// Any value but DeviceConnected counts as no session, the SessionClosed that sessionClose leaves
// behind included.
bool connected(const State& s)
{
    return s.connectStatus == DeviceConnected;
}

// The borrows' end: CarPlay's home screen back if it was the last screen,
// and the music resumed if the HMI asked for it.
void askHome(State& s, Out& out)
{
    // lastScreen already says CarPlay here, so the phone's next screen report would look like no
    // change. homeRequested makes modeReport treat it as a new arrival and show CarPlay again.
    if (s.lastScreen == LastScreenCarplay) {
        out.requestUi();
        s.homeRequested = true;
    }
}

// Clears the wish as it is carried out, so a second borrow end does not start the music again.
void resumePlay(State& s, Out& out)
{
    if (s.playStatus) {
        s.playStatus = false;
        out.emit(Signal::Play);
    }
}

// Reached in two ways: straight from borrowStatus when the audio was not borrowed, and through
// resume() when it was. In the second case the screen may have been given back meanwhile; the flag
// is then false and nothing is sent.
Decision screenUnborrowAfterAudio(const State& state)
{
    Decision d = start(state);
    Out out(d);
    if (d.state.screenBorrow) {
        out.sendResource(Record::UnborrowScreen);
        d.state.screenBorrow = false;
    }
    return d;
}

// The stop on CarPlay's behalf, after the HMI heard that the music stopped.
Decision sourceStopAfterNotice(const State& state, int source)
{
    // If the phone is not playing music there is no audio to wait for, so the stop is acknowledged
    // now. Otherwise the audio is asked back and the acknowledgement is left to modeReport, which
    // gives it when the phone names the head unit as owner of the main audio.
    Decision d = start(state);
    Out out(d);
    if (d.state.sourceStatus != SourceMusic)
        out.acknowledge(source, ActionStop, ResultDone, nullptr);
    else
        out.send(Record::TakeBackAudio,
                 "@KVR**CCarplayLib::cp_Lib_Source_Callback*ov_dev_carplay_change_resource_mode*m_global_dev=null", true);
    return d;
}

bool isEnt(const SourceRequest& r)
{
    return r.source == EntertainmentSource;
}

bool isDummy(const SourceRequest& r)
{
    return r.source == DummySource;
}

} // namespace

bool State::operator==(const State& other) const
{
    return tied(*this) == tied(other);
}

// Texts are compared by content, since equal literals may have different addresses; two nulls
// match, a null and a text do not. Fields that an effect's kind does not use keep their defaults,
// so comparing them as well does no harm.
bool Effect::operator==(const Effect& o) const
{
    const bool sameText = text == o.text || (text && o.text && std::strcmp(text, o.text) == 0);
    return kind == o.kind && record == o.record && signal == o.signal && resume == o.resume && value == o.value &&
           action == o.action && result == o.result && error == o.error && sameText;
}

// Works through screen, main audio and turn-by-turn in that order, as the last part reads the
// lastScreen and naviOpen the first may have changed. Acknowledgements are queued at once, signals
// are collected, so the result runs: acknowledgement, last screen, signals. If CarPlay was up with
// navigation open and the phone now gives the screen to the head unit, with no UI request or
// interruption pending, that is WriteLastScreen(LastScreenHeadUnit), NaviClose, ModesChanged.
// speechMode has no part in the decision.
Decision modeReport(const State& state, const ModeReport& report)
{
    Decision d = start(state);
    State& s = d.state;
    Out out(d);
    // The signals go out together once the report's state is settled, so no
    // other thread sees it half applied.
    std::vector<Signal> signals;
    bool persist = false; // the last screen changed

    // Screen
    if (isAccessory(report.screen)) {
        // Only the change away from CarPlay counts, so a repeated report does nothing here. While
        // a warning is up the change is not recorded either: lastScreen stays on CarPlay.
        if (s.lastScreen == LastScreenCarplay && !s.warning) {
            s.lastScreen = LastScreenHeadUnit;
            persist = true;
            if (s.naviOpen) {
                signals.push_back(Signal::NaviClose);
                s.naviOpen = false;
            }
            // qmlClose is used up by this one report; the next loss of the screen is announced as
            // usual.
            if (s.qmlClose) {
                // The UI request already told the HMI.
                s.qmlClose = false;
            } else if (s.interruptSrc == InterruptRearView || s.interruptSrc == InterruptOtherScreen) {
                // The interrupting screen is already up.
            } else {
                signals.push_back(Signal::ModesChanged);
            }
        }
    } else if (s.lastScreen == LastScreenHeadUnit || s.homeRequested) {
        s.lastScreen = LastScreenCarplay;
        persist = true;
        s.homeRequested = false;
        signals.push_back(Signal::DayNight);
        signals.push_back(Signal::Show);
        if (!s.naviOpen) {
            signals.push_back(Signal::NaviOpen);
            s.naviOpen = true;
        }
    }

    // Main audio: the owed acknowledgement first, then the classification.
    if (isAccessory(report.mainAudio)) {
        // This is where a stop that sourceRequest left owed gets its answer: the head unit holding
        // the main audio proves that the phone let go. Clearing sourceAction keeps the next report
        // from answering it again.
        if (s.sourceAction == ActionStop && s.sourceType == EntertainmentSource) {
            s.sourceAction = ActionNone;
            s.musicStatus = false;
            s.sourceStatus = SourceNone;
            out.acknowledge(s.sourceType, ActionStop, ResultDone,
                            "@KVR**CCarplayLib::cp_Lib_modeschange**app_source_action_result(2)**");
        } else if (s.sourceAction == ActionPlay && s.sourceType == EntertainmentSource) {
            out.acknowledge(s.sourceType, ActionPlay, ResultDone,
                            "@KVR**CCarplayLib::cp_Lib_modeschange**app_source_action_result(0)**");
        }
    } else {
        // The counterpart for a play: the phone now has the main audio, so an owed play of any
        // source but the dummy is answered once.
        if (s.sourceAction == ActionPlay && s.sourceType != DummySource) {
            s.sourceAction = ActionNone;
            out.acknowledge(s.sourceType, ActionPlay, ResultDone,
                            "@KVR**CCarplayLib::cp_Lib_modeschange**app_source_action_result()**");
        }
        // The call is tested before speech. With both held by the phone the status is SourceCall
        // and DisplayOffRelieve is not raised. With neither, audio owned by the phone is taken as
        // music.
        if (isController(report.phoneCall)) {
            s.sourceStatus = SourceCall;
        } else if (isController(report.speechEntity)) {
            s.sourceStatus = SourceSpeech;
            signals.push_back(Signal::DisplayOffRelieve);
        } else {
            s.sourceStatus = SourceMusic;
            s.musicStatus = true;
        }
    }

    // Turn-by-turn
    if (isController(report.turnByTurn)) {
        // Only the change to phone navigation opens it. If phoneNavi was already set, the
        // navigation closed by the screen part above is not opened again by the same report.
        if (!s.phoneNavi && !s.naviOpen) {
            s.naviOpen = true;
            signals.push_back(Signal::NaviOpen);
        }
        s.phoneNavi = true;
    } else {
        // While CarPlay is the last screen its navigation stays open on the HMI.
        if (s.lastScreen != LastScreenCarplay && s.phoneNavi && s.naviOpen) {
            s.naviOpen = false;
            signals.push_back(Signal::NaviClose);
        }
        s.phoneNavi = false;
    }

    // Queued ahead of the signals: the write lets the lock go as well, and placed between them it
    // would split their run.
    if (persist)
        out.writeLastScreen(s.lastScreen);
    for (Signal signal : signals)
        out.emit(signal);
    return d;
}

// Takes the start or end of an interruption by src. Rear view first and power off second shows the
// stages: the rear view sends BorrowScreen and sets screenBorrow; power off then finds the screen
// borrowed and sends only BorrowAudio, followed by MusicStopped.
Decision borrowStatus(const State& state, bool borrowed, int src)
{
    Decision d = start(state);
    State& s = d.state;
    Out out(d);
    s.borrowStatus = borrowed;

    // Power off outranks the rear view, which outranks any other screen.
    if ((s.interruptSrc == InterruptPowerOff && (src == InterruptRearView || src == InterruptOtherScreen)) ||
        (src == InterruptRearView && borrowed && s.backFlag) ||
        (s.interruptSrc == InterruptRearView && src == InterruptOtherScreen)) {
        out.trace("carplay_Lib_screen_borrow_status ignored");
        return d;
    }
    if (src == InterruptRearView)
        s.backFlag = borrowed;
    s.interruptSrc = src;

    if (borrowed) {
        // Not connected: the interruption is declared in the next session's initial modes.
        if (!connected(s))
            return d;
        if (!s.screenBorrow) {
            out.sendResource(Record::BorrowScreen);
            s.screenBorrow = true;
        }
        if (s.interruptSrc == InterruptPowerOff && !s.musicBorrow) {
            out.sendResource(Record::BorrowAudio);
            s.musicBorrow = true;
            out.emit(Signal::MusicStatus, MusicStopped);
        }
        return d;
    }

    // The interruption is over even with no session running. The borrow flags are left alone in
    // that case, so borrowRemove can still give the borrows back.
    s.interruptSrc = InterruptNone;
    if (!s.startWorking || !connected(s))
        return d;
    // The screen must not be decided here: MusicAllowed goes out with the lock let go, and a new
    // interruption may come in before the rest runs.
    if (s.musicBorrow) {
        out.sendResource(Record::UnborrowAudio);
        s.musicBorrow = false;
        out.emit(Signal::MusicStatus, MusicAllowed);
        // The lock was let go: the screen's borrow and the device are read again.
        out.then(Resume::ScreenUnborrowAfterAudio);
        return d;
    }
    // Built on the changed s rather than on state, otherwise the cleared interruptSrc would be
    // lost.
    Decision rest = screenUnborrowAfterAudio(s);
    rest.effects.insert(rest.effects.begin(), d.effects.begin(), d.effects.end());
    return rest;
}

// Acts only at the end of a call whose borrow is still open. During power off or without a session
// btcallBorrow stays set, and borrowRemove can close the borrow later.
Decision btcallStatus(const State& state, bool btcall)
{
    Decision d = start(state);
    State& s = d.state;
    Out out(d);
    s.btcall = btcall;
    // A call that starts during a session is the head unit's business alone.
    if (btcall || !s.btcallBorrow || s.interruptSrc == InterruptPowerOff || !connected(s))
        return d;
    out.sendResource(Record::UnborrowScreen);
    out.sendResource(Record::UnborrowAudio);
    out.sendApp(Record::CallOver);
    out.requestUi(true);
    s.btcallBorrow = false;
    return d;
}

// Needs work to have started and neither an interruption nor a Bluetooth call to be in progress;
// otherwise the borrows stand. modeNever gives back both resources even with no borrow flag set.
// With btcallBorrow alone the result is UnborrowAudio, UnborrowScreen, CallOver.
Decision borrowRemove(const State& state)
{
    Decision d = start(state);
    State& s = d.state;
    Out out(d);
    if (!s.startWorking || s.interruptSrc != InterruptNone || s.btcall)
        return d;

    // After attach the audio goes back before the screen.
    if (s.modeNever || s.musicBorrow || s.btcallBorrow) {
        out.sendResource(Record::UnborrowAudio);
        s.musicBorrow = false;
    }
    if (s.modeNever || s.screenBorrow || s.btcallBorrow) {
        out.sendResource(Record::UnborrowScreen);
        s.screenBorrow = false;
        // CallOver follows the unborrowed screen, and clearing the flag keeps btcallStatus from
        // closing the same borrow a second time.
        if (s.btcallBorrow) {
            out.sendApp(Record::CallOver);
            s.btcallBorrow = false;
        }
    }
    if (s.modeNever) {
        s.modeNever = false;
        askHome(s, out);
        resumePlay(s, out);
    }
    return d;
}

// Unlike borrowRemove it sends only for the borrow flags that are set, and asks for the home
// screen and resumes the music whether or not there was a borrow.
Decision borrowRemoveAfterAgree(const State& state)
{
    Decision d = start(state);
    State& s = d.state;
    Out out(d);
    if (!s.hasDevice || s.interruptSrc != InterruptNone)
        return d;

    // After the HMI start-up the screen goes back before the audio.
    if (s.screenBorrow) {
        out.sendResource(Record::UnborrowScreen);
        s.screenBorrow = false;
    }
    askHome(s, out);
    if (s.musicBorrow) {
        out.sendResource(Record::UnborrowAudio);
        s.musicBorrow = false;
    }
    resumePlay(s, out);
    return d;
}

// Resets what belongs to the session and leaves the rest, such as lastScreen and interruptSrc, for
// the next one. With cpOut set and no speech, alternate audio, ducking or navigation active, three
// signals remain: ModesChanged, StatusChanged and ChangeCallEnded, which is sent whether or not
// there was a call.
Decision sessionClose(const State& state)
{
    Decision d = start(state);
    State& s = d.state;
    Out out(d);
    s.connectStatus = SessionClosed;

    // The phone ended CarPlay while the device stays attached.
    const bool switchoff = !s.cpOut;
    bool speechEnded = false;
    if (s.sourceStatus == SourceSpeech) {
        s.sourceStatus = SourceSpeechEnded;
        speechEnded = true;
    }
    bool altEnded = false;
    if (s.altAudio == AltAudioPlaying) {
        s.altAudio = AltAudioEnded;
        altEnded = true;
    }
    const bool unduck = s.duck == Ducked;
    if (unduck) {
        out.trace("carplay_Lib_unduck_status()");
        s.duck = Unducked;
    }
    s.reqCarplaySrc = false;
    s.cpOut = false;
    const bool naviClose = s.naviOpen;
    s.naviOpen = false;
    s.sourceGranted = false;
    s.cpMusic = false;
    s.screenBorrow = false;
    s.musicBorrow = false;

    // Settled first, told afterwards: the HMI never sees a half-closed session.
    out.emit(Signal::ModesChanged);
    out.emit(Signal::StatusChanged, DeviceDisconnected);
    if (switchoff)
        out.emit(Signal::SwitchOff);
    out.emit(Signal::SourceChanged, ChangeCallEnded);
    if (speechEnded)
        out.emit(Signal::SourceChanged, ChangeSiriEnded);
    if (altEnded)
        out.emit(Signal::SourceChanged, ChangeAltEnded);
    if (unduck)
        out.emit(Signal::DuckStatus, Unducked);
    if (naviClose)
        out.emit(Signal::NaviClose);
    return d;
}

// modeReport uses qmlClose up: when the phone then reports the head unit as owner of the screen,
// it skips its own ModesChanged.
Decision requestUi(const State& state)
{
    Decision d = start(state);
    Out out(d);
    // Set before the HMI hears of it, so a screen report racing in between
    // cannot tell the HMI a second time.
    d.state.qmlClose = true;
    out.emit(Signal::ModesChanged);
    out.send(Record::TakeScreen, "cp_Lib_requestui m_global_dev == NULL, take request not sent");
    return d;
}

// The rows of an audio-source request: P for a play, S for a stop.
const SourceRow kSourceRows[] = {
    {"P1 play of CarPlay music", ActionPlay,
     [](const State& s, const SourceRequest& r) { return connected(s) && !s.reqCarplaySrc && isEnt(r); },
     [](Decision& d, const SourceRequest& r) {
         Out out(d);
         d.state.sourceGranted = true;
         d.state.sourceAction = ActionNone;
         const bool attached = d.state.sourceAttached;
         if (attached)
             out.acknowledge(r.source, ActionPlay, ResultDone, nullptr);
         // Here the missing manager is reported between the two signals.
         out.emit(Signal::MusicStatus, MusicAllowed);
         if (!attached)
             out.error("@KVR**CCarplayLib::cp_Lib_Source_Callback*app_source_action_result*34");
         out.emit(Signal::IpodPlay, PhonePlayRequested);
     }},
    {"P2 play while CarPlay plays", ActionPlay,
     [](const State& s, const SourceRequest&) {
         // The source is not tested, so a dummy play during a session can be settled here, ahead
         // of P4. With the music stopped and the audio borrowed the row does not apply, and a
         // music play goes on to P5.
         return connected(s) && s.reqCarplaySrc && (s.musicStatus || !s.musicBorrow);
     },
     [](Decision& d, const SourceRequest& r) {
         Out out(d);
         out.trace("carplay is playing , not to change mode  ");
         d.state.sourceAction = ActionNone;
         d.state.sourceStatus = SourceMusic;
         out.acknowledge(r.source, ActionPlay, ResultDone,
                         "@KVR**CCarplayLib::cp_Lib_Source_Callback*app_source_action_result*23");
         out.emit(Signal::MusicStatus, MusicAllowed);
     }},
    {"P3 music play with no session", ActionPlay,
     [](const State& s, const SourceRequest& r) { return !connected(s) && isEnt(r); },
     [](Decision& d, const SourceRequest& r) {
         Out out(d);
         out.trace("music play ng");
         out.acknowledge(r.source, ActionPlay, ResultRefused, nullptr);
     }},
    {"P4 dummy play", ActionPlay, [](const State&, const SourceRequest& r) { return isDummy(r); },
     [](Decision& d, const SourceRequest& r) {
         Out out(d);
         d.state.sourceStatus = SourceDummyPlaying;
         d.state.sourceAction = ActionNone;
         out.acknowledge(r.source, ActionPlay, ResultDone,
                         "@KVR**CCarplayLib::cp_Lib_Source_Callback*app_source_action_result*12");
     }},
    // Acknowledged when the phone takes the main audio.
    {"P5 other play, owed", ActionPlay, [](const State&, const SourceRequest&) { return true; },
     [](Decision&, const SourceRequest&) {}},
    {"S1 music stop in the owing power state", ActionStop,
     [](const State& s, const SourceRequest& r) {
         // Must stand before S2, whose condition covers this case too. The empty action leaves
         // sourceAction at ActionStop, so modeReport answers once the head unit has the main
         // audio.
         return connected(s) && !s.reqCarplaySrc && isEnt(r) && r.powerState == PowerStopOwed;
     },
     [](Decision&, const SourceRequest&) {}},
    {"S2 music stop", ActionStop,
     [](const State& s, const SourceRequest& r) { return connected(s) && !s.reqCarplaySrc && isEnt(r); },
     [](Decision& d, const SourceRequest& r) {
         Out out(d);
         if (d.state.sourceStatus != SourceMusic) {
             out.acknowledge(r.source, ActionStop, ResultDone, nullptr);
         } else {
             // The stop stays owed until the phone reports that it gave the audio back.
             out.emit(Signal::IpodPlay, PhoneStop);
             out.send(Record::TakeBackAudio,
                      "@KVR**CCarplayLib::cp_Lib_Source_Callback*ov_dev_carplay_change_resource_mode*m_global_dev=null",
                      true);
         }
     }},
    {"S3 stop on CarPlay's behalf", ActionStop,
     [](const State& s, const SourceRequest& r) { return connected(s) && isEnt(r) && r.powerState != PowerStopOwed; },
     [](Decision& d, const SourceRequest& r) {
         Out out(d);
         out.trace("Source_Stop OK");
         d.state.reqCarplaySrc = false;
         out.emit(Signal::MusicStatus, MusicStopped);
         out.then(Resume::SourceStopAfterNotice, r.source);
     }},
    {"S4 music stop with no session", ActionStop,
     [](const State& s, const SourceRequest& r) { return !connected(s) && isEnt(r); },
     [](Decision& d, const SourceRequest& r) {
         Out out(d);
         out.trace("music source stop  ");
         d.state.musicStatus = false;
         d.state.sourceAction = ActionNone;
         out.acknowledge(r.source, ActionStop, ResultDone, "@KVR**CCarplayLib::cp_Lib_Source_Callback**3");
     }},
    {"S5 dummy stop with no session", ActionStop,
     [](const State& s, const SourceRequest& r) { return !connected(s) && isDummy(r); },
     [](Decision& d, const SourceRequest& r) {
         Out out(d);
         d.state.sourceStatus = SourceNone;
         d.state.sourceAction = ActionNone;
         out.acknowledge(r.source, ActionStop, ResultDone, "@KVR**CCarplayLib::cp_Lib_Source_Callback**2");
     }},
    {"S6 dummy stop in a session", ActionStop,
     [](const State& s, const SourceRequest& r) { return connected(s) && isDummy(r); },
     [](Decision& d, const SourceRequest& r) {
         Out out(d);
         out.trace("CP_DUMMY_SOURCE  stop  ");
         d.state.sourceStatus = SourceDummyStopped;
         d.state.sourceAction = ActionNone;
         out.acknowledge(r.source, ActionStop, ResultDone, "@KVR**CCarplayLib::cp_Lib_Source_Callback**1");
     }},
    {"S7 other stop", ActionStop, [](const State&, const SourceRequest&) { return true; },
     [](Decision&, const SourceRequest&) {}},
};
// The header declares the rows without a size, so other files cannot use sizeof on them and need
// this count.
const int kSourceRowCount = sizeof kSourceRows / sizeof kSourceRows[0];

// Source and action are recorded before a row is chosen. A row that answers the request usually
// resets sourceAction; one that leaves it set keeps the request open for modeReport. P5 and S7
// accept anything, so a play or stop always finds a row.
Decision sourceRequest(const State& state, const SourceRequest& request)
{
    Decision d = start(state);
    Out out(d);
    d.state.sourceType = request.source;
    d.state.sourceAction = request.action;

    switch (request.action) {
    case ActionPlay:
    case ActionStop:
        for (const SourceRow& row : kSourceRows) {
            // The first match wins, so moving a row can change the outcome. The break leaves the
            // loop only, not the switch.
            if (row.action == request.action && row.applies(d.state, request)) {
                d.row = row.name;
                row.apply(d, request);
                break;
            }
        }
        break;
    case ActionPause:
        if (d.state.sourceType == EntertainmentSource || d.state.sourceType == DummySource) {
            out.trace("Source_Pause OK");
            d.state.sourceAction = ActionNone;
            out.acknowledge(d.state.sourceType, ActionPause, ResultDone, "@KVR**CCarplayLib::cp_Lib_Source_Callback**");
            out.emit(Signal::MusicStatus, MusicPaused);
        }
        break;
    default:
        out.error("@KVR**CCarplayLib::cp_Lib_Source_Callback*default*");
        break;
    }
    return d;
}

// The state passed in must be read afresh after the signals, not taken from the decision that
// queued next. A value outside the enum changes nothing and gives no effects.
Decision resume(const State& state, const Effect& next)
{
    switch (next.resume) {
    case Resume::ScreenUnborrowAfterAudio:
        return screenUnborrowAfterAudio(state);
    case Resume::SourceStopAfterNotice:
        return sourceStopAfterNotice(state, next.value);
    }
    return start(state);
}

} // namespace cp::rules

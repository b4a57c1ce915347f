/*
 * Decides what happens to the screen, the main audio, navigation and the audio source when the
 * phone, the HMI or the source manager reports something. Each public rule takes a State by
 * reference, copies it into a Decision, changes the copy and appends effects in the order they
 * must happen; nothing is sent, signalled or locked here. Mode reports and source requests are
 * decided by tables in which the first matching row wins, so row order is part of the rule. The
 * two share sourceAction: a request leaves it set while an answer is owed, and a later mode report
 * acknowledges and clears it. Where a decision depends on what others do while the lock is let go,
 * it ends in a Continue effect, and resume() decides the rest on a freshly read state.
 */
#include "arbitration/rules/arbitration_rules.h"

#include <cstddef>
#include <cstring>
#include <tuple>

namespace cp::rules {

namespace {

// A tuple of references for comparing two states field by field. A field added to State but not
// here would be ignored by operator==.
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
    // Keeps a reference to the decision's effect list, so several Out objects on one decision,
    // such as sourceRequest()'s and a row's own, append to the same list.
    explicit Out(Decision& decision) : m_effects(decision.effects) {}

    // Whether there is a device is not checked here but when the effect is carried out. noDevice
    // is the line written then if there is none, as an error or as a trace depending on error.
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
    // A stop's take-back of the main audio: without a device the stop stays owed.
    void takeBackAudio()
    {
        send(Record::TakeBackAudio,
             "@KVR**CCarplayLib::cp_Lib_Source_Callback*ov_dev_carplay_change_resource_mode*m_global_dev=null", true);
    }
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
    // Must be the last effect of a decision: carryOut() goes through the whole list before it
    // resumes, so anything added after this would run ahead of the continuation.
    void then(Resume resume, int value = 0)
    {
        Effect e{Effect::Continue};
        e.resume = resume;
        e.value = value;
        m_effects.push_back(e);
    }

private:
    std::vector<Effect>& m_effects;
};

// The starting point of a rule: the given state unchanged and no effects. A rule that returns
// early therefore leaves everything as it was, except what it had already set.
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
    // The match is exact, so any other spelling, "ACCESSORY" for instance, counts as the phone
    // owning the resource.
    return std::strcmp(owner, "Accessory") == 0 || std::strcmp(owner, "accessory") == 0;
}

// The entity words of speech, phone call and turn-by-turn: only these two
// spellings mean the phone.
bool isController(const char* entity)
{
    return std::strcmp(entity, "Controller") == 0 || std::strcmp(entity, "controller") == 0;
}

bool connected(const State& s)
{
    return s.connectStatus == DeviceConnected;
}

// The borrows' end: CarPlay's home screen back if it was the last screen,
// and the music resumed if the HMI asked for it.
void askHome(State& s, Out& out)
{
    // lastScreen is already CarPlay here, so the phone's next screen report would look like no
    // change. homeRequested makes phoneShowsCarplay() apply all the same, and showCarplay() clears
    // it.
    if (s.lastScreen == LastScreenCarplay) {
        out.requestUi();
        s.homeRequested = true;
    }
}

void resumePlay(State& s, Out& out)
{
    // Cleared before the signal goes out, so one request from the HMI gives one Play.
    if (s.playStatus) {
        s.playStatus = false;
        out.emit(Signal::Play);
    }
}

Decision screenUnborrowAfterAudio(const State& state)
{
    Decision d = start(state);
    Out out(d);
    // Checked again although borrowStatus() knew the answer: when this runs as a continuation, the
    // lock was let go in between and the screen may have been given back already.
    if (d.state.screenBorrow) {
        out.sendResource(Record::UnborrowScreen);
        d.state.screenBorrow = false;
    }
    return d;
}

// The stop on CarPlay's behalf, after the HMI heard that the music stopped.
Decision sourceStopAfterNotice(const State& state, int source)
{
    Decision d = start(state);
    Out out(d);
    // Reads sourceStatus after the HMI has reacted. If CarPlay music no longer holds the source
    // there is nothing to take back and the stop is acknowledged at once; otherwise the audio is
    // asked back and the phone's mode report brings the acknowledgement.
    if (d.state.sourceStatus != SourceMusic)
        out.acknowledge(source, ActionStop, ResultDone, nullptr);
    else
        out.takeBackAudio();
    return d;
}

// ---- The mode report ----

// A report while it is decided: its signals wait until the whole report is
// settled, so no other thread sees it half applied.
struct Reporting
{
    // s and out both refer to the one decision, so a row's change is seen at once by the tables
    // that follow, while signals is kept apart until modeReport() adds it at the end.
    explicit Reporting(Decision& d) : s(d.state), out(d) {}

    State& s;
    Out out;
    std::vector<Signal> signals;
    bool persist = false; // the last screen changed
};

// Each table's first row that applies decides; the tables run in order, each
// on the state the one before left.
struct ReportRow
{
    const char* name;
    bool (*applies)(const State&, const ModeReport&);
    void (*apply)(Reporting&);
};

// Stops at the first row that applies, so a narrow row must stand before a broader one. Each table
// passed in ends with anyReport, so some row is always found.
template <std::size_t N>
void decideBy(const ReportRow (&rows)[N], Reporting& r, const ModeReport& report)
{
    for (const ReportRow& row : rows) {
        if (row.applies(r.s, report)) {
            row.apply(r);
            return;
        }
    }
}

bool headUnitScreen(const State&, const ModeReport& m)
{
    return isAccessory(m.screen);
}

bool screenBackFromCarplay(const State& s, const ModeReport& m)
{
    // While the warning frame is up the head unit's screen does not count as leaving CarPlay, so
    // lastScreen stays CarPlay and is not written to the file.
    return headUnitScreen(s, m) && s.lastScreen == LastScreenCarplay && !s.warning;
}

// Shown again after a borrow's end asked the phone for its UI.
bool phoneShowsCarplay(const State& s, const ModeReport& m)
{
    return !headUnitScreen(s, m) && (s.lastScreen == LastScreenHeadUnit || s.homeRequested);
}

bool headUnitAudio(const State&, const ModeReport& m)
{
    return isAccessory(m.mainAudio);
}

bool stopOwedToHeadUnit(const State& s, const ModeReport& m)
{
    // Applies only to entertainment. sourceType and sourceAction were stored by sourceRequest(),
    // possibly many reports ago.
    return headUnitAudio(s, m) && s.sourceAction == ActionStop && s.sourceType == EntertainmentSource;
}

bool playOwedToHeadUnit(const State& s, const ModeReport& m)
{
    return headUnitAudio(s, m) && s.sourceAction == ActionPlay && s.sourceType == EntertainmentSource;
}

bool playOwedToPhone(const State& s, const ModeReport& m)
{
    // Wider than the two tests above: a play of any source but the dummy is settled once the phone
    // has the main audio. The dummy's play is answered directly in playDummy().
    return !headUnitAudio(s, m) && s.sourceAction == ActionPlay && s.sourceType != DummySource;
}

bool callOnPhone(const State&, const ModeReport& m)
{
    return isController(m.phoneCall);
}

bool speechOnPhone(const State&, const ModeReport& m)
{
    return isController(m.speechEntity);
}

bool phoneTurnByTurn(const State&, const ModeReport& m)
{
    return isController(m.turnByTurn);
}

bool turnByTurnToPhone(const State& s, const ModeReport& m)
{
    // If showCarplay() has just opened navigation in this same report, naviOpen is already true
    // and this does not apply. keepTurnByTurn() then only sets phoneNavi, and the HMI gets one
    // NaviOpen instead of two.
    return phoneTurnByTurn(s, m) && !s.phoneNavi && !s.naviOpen;
}

// While CarPlay is the last screen its navigation stays open on the HMI.
bool turnByTurnEndsOffCarplay(const State& s, const ModeReport& m)
{
    // Both flags must be set. When leaveCarplay() has closed navigation earlier in the same
    // report, naviOpen is false, the last row merely clears phoneNavi, and NaviClose is not sent
    // twice.
    return !phoneTurnByTurn(s, m) && s.lastScreen != LastScreenCarplay && s.phoneNavi && s.naviOpen;
}

bool anyReport(const State&, const ModeReport&)
{
    return true;
}

// Marks the head unit as last screen, closes navigation and tells the HMI of the change, unless it
// already knows or another screen covers the display.
void leaveCarplay(Reporting& r)
{
    r.s.lastScreen = LastScreenHeadUnit;
    r.persist = true;
    if (r.s.naviOpen) {
        r.signals.push_back(Signal::NaviClose);
        r.s.naviOpen = false;
    }
    // qmlClose was set by requestUi(), which emitted ModesChanged itself. It is used up here, so
    // it silences one screen change only.
    if (r.s.qmlClose) {
        // The UI request already told the HMI.
        r.s.qmlClose = false;
    } else if (r.s.interruptSrc == InterruptRearView || r.s.interruptSrc == InterruptOtherScreen) {
        // The interrupting screen is already up.
    } else {
        r.signals.push_back(Signal::ModesChanged);
    }
}

// Runs when the screen comes from the head unit, or again after askHome(). The signals wait in
// r.signals, and their order here is the order in which the HMI gets them.
void showCarplay(Reporting& r)
{
    r.s.lastScreen = LastScreenCarplay;
    r.persist = true;
    r.s.homeRequested = false;
    r.signals.push_back(Signal::DayNight);
    r.signals.push_back(Signal::Show);
    if (!r.s.naviOpen) {
        r.signals.push_back(Signal::NaviOpen);
        r.s.naviOpen = true;
    }
}

void acknowledgeStop(Reporting& r)
{
    // Ends the debt left by stopMusic() or sourceStopAfterNotice(). Without clearing sourceAction,
    // the next report with the head unit owning the audio would acknowledge the same stop again.
    r.s.sourceAction = ActionNone;
    r.s.musicStatus = false;
    r.s.sourceStatus = SourceNone;
    r.out.acknowledge(r.s.sourceType, ActionStop, ResultDone,
                      "@KVR**CCarplayLib::cp_Lib_modeschange**app_source_action_result(2)**");
}

// The play stays owed.
void acknowledgePlayToHeadUnit(Reporting& r)
{
    // sourceAction is left at ActionPlay, so if no other request comes first, a later report that
    // gives the phone the main audio still reaches acknowledgePlayToPhone().
    r.out.acknowledge(r.s.sourceType, ActionPlay, ResultDone,
                      "@KVR**CCarplayLib::cp_Lib_modeschange**app_source_action_result(0)**");
}

void acknowledgePlayToPhone(Reporting& r)
{
    r.s.sourceAction = ActionNone;
    r.out.acknowledge(r.s.sourceType, ActionPlay, ResultDone,
                      "@KVR**CCarplayLib::cp_Lib_modeschange**app_source_action_result()**");
}

void classifyCall(Reporting& r)
{
    // musicStatus is left alone here and in classifySpeech(), so it still tells whether CarPlay
    // music was on before the call or speech began.
    r.s.sourceStatus = SourceCall;
}

void classifySpeech(Reporting& r)
{
    r.s.sourceStatus = SourceSpeech;
    // Queued for each report that finds speech on the phone, not just for the first one.
    r.signals.push_back(Signal::DisplayOffRelieve);
}

void classifyMusic(Reporting& r)
{
    // Reached by elimination: the phone owns the main audio and neither a call nor speech is on
    // it.
    r.s.sourceStatus = SourceMusic;
    r.s.musicStatus = true;
}

void openNavigation(Reporting& r)
{
    r.s.naviOpen = true;
    r.signals.push_back(Signal::NaviOpen);
    r.s.phoneNavi = true;
}

void keepTurnByTurn(Reporting& r)
{
    r.s.phoneNavi = true;
}

void closeNavigation(Reporting& r)
{
    r.s.naviOpen = false;
    r.signals.push_back(Signal::NaviClose);
    r.s.phoneNavi = false;
}

void dropTurnByTurn(Reporting& r)
{
    r.s.phoneNavi = false;
}

void unchanged(Reporting&) {}

//   row                                          applies                   apply
const ReportRow kScreenRows[] = {
    {"screen back from CarPlay",                  screenBackFromCarplay,    leaveCarplay},
    {"screen stays with the head unit",           headUnitScreen,           unchanged}, // the warning frame keeps CarPlay last
    {"phone shows CarPlay",                       phoneShowsCarplay,        showCarplay},
    {"phone keeps the screen",                    anyReport,                unchanged},
};

// The owed acknowledgement first ...
const ReportRow kMainAudioRows[] = {
    {"head unit's audio, stop owed",              stopOwedToHeadUnit,       acknowledgeStop},
    {"head unit's audio, play owed",              playOwedToHeadUnit,       acknowledgePlayToHeadUnit},
    {"head unit's audio, nothing owed",           headUnitAudio,            unchanged},
    {"phone's audio, play owed",                  playOwedToPhone,          acknowledgePlayToPhone},
    {"phone's audio, nothing owed",               anyReport,                unchanged},
};

// ... then what uses the phone's main audio.
const ReportRow kAudioUserRows[] = {
    {"head unit's audio",                         headUnitAudio,            unchanged}, // its acknowledgement rows set it
    {"a CarPlay call",                            callOnPhone,              classifyCall},
    {"speech",                                    speechOnPhone,            classifySpeech},
    {"CarPlay music",                             anyReport,                classifyMusic},
};

// The second row's test also holds whenever the first row's does, so swapping them would mean
// navigation is never opened from here.
const ReportRow kTurnByTurnRows[] = {
    {"turn-by-turn to the phone",                 turnByTurnToPhone,        openNavigation},
    {"turn-by-turn stays with the phone",         phoneTurnByTurn,          keepTurnByTurn},
    {"turn-by-turn ends off CarPlay's screen",    turnByTurnEndsOffCarplay, closeNavigation},
    {"turn-by-turn elsewhere",                    anyReport,                dropTurnByTurn},
};

// ---- The audio-source request ----

bool isEnt(const SourceRequest& r)
{
    return r.source == EntertainmentSource;
}

bool isDummy(const SourceRequest& r)
{
    return r.source == DummySource;
}

bool sessionMusic(const State& s, const SourceRequest& r)
{
    // With reqCarplaySrc set, the same request is one made on CarPlay's behalf and belongs to P2
    // and S3 instead.
    return connected(s) && !s.reqCarplaySrc && isEnt(r);
}

bool carplayPlays(const State& s, const SourceRequest&)
{
    // Looks at the state only, not at the requested source. It fails while the music is borrowed
    // and musicStatus is false; an entertainment play then falls through to P5 and stays owed.
    return connected(s) && s.reqCarplaySrc && (s.musicStatus || !s.musicBorrow);
}

bool noSessionMusic(const State& s, const SourceRequest& r)
{
    return !connected(s) && isEnt(r);
}

bool dummySource(const State&, const SourceRequest& r)
{
    return isDummy(r);
}

bool sessionMusicOwing(const State& s, const SourceRequest& r)
{
    return sessionMusic(s, r) && r.powerState == PowerStopOwed;
}

bool sessionMusicNotOwing(const State& s, const SourceRequest& r)
{
    // Does not test reqCarplaySrc because row order does: S2 has already taken the requests
    // without it, so those that get as far as S3 have it set.
    return connected(s) && isEnt(r) && r.powerState != PowerStopOwed;
}

bool noSessionDummy(const State& s, const SourceRequest& r)
{
    return !connected(s) && isDummy(r);
}

bool sessionDummy(const State& s, const SourceRequest& r)
{
    return connected(s) && isDummy(r);
}

bool always(const State&, const SourceRequest&)
{
    return true;
}

void grantPlay(Decision& d, const SourceRequest& r)
{
    Out out(d);
    d.state.sourceGranted = true;
    d.state.sourceAction = ActionNone;
    // With a source manager attached the acknowledgement comes first, ahead of both signals.
    const bool attached = d.state.sourceAttached;
    if (attached)
        out.acknowledge(r.source, ActionPlay, ResultDone, nullptr);
    // Here the missing manager is reported between the two signals.
    out.emit(Signal::MusicStatus, MusicAllowed);
    // runsOf() lets an Error that follows an Emit stay in the same run, so signal, error and
    // signal go out in one release of the lock.
    if (!attached)
        out.error("@KVR**CCarplayLib::cp_Lib_Source_Callback*app_source_action_result*34");
    out.emit(Signal::IpodPlay, PhonePlayRequested);
}

// CarPlay already has the audio, so nothing is sent to the phone. The play is acknowledged
// straight away and the HMI told again that music is allowed.
void keepPlaying(Decision& d, const SourceRequest& r)
{
    Out out(d);
    out.trace("carplay is playing , not to change mode  ");
    d.state.sourceAction = ActionNone;
    d.state.sourceStatus = SourceMusic;
    out.acknowledge(r.source, ActionPlay, ResultDone,
                    "@KVR**CCarplayLib::cp_Lib_Source_Callback*app_source_action_result*23");
    out.emit(Signal::MusicStatus, MusicAllowed);
}

void refusePlay(Decision& d, const SourceRequest& r)
{
    Out out(d);
    out.trace("music play ng");
    out.acknowledge(r.source, ActionPlay, ResultRefused, nullptr);
}

void playDummy(Decision& d, const SourceRequest& r)
{
    Out out(d);
    // Needs no session: the dummy is answered the same way whether or not CarPlay is connected.
    d.state.sourceStatus = SourceDummyPlaying;
    d.state.sourceAction = ActionNone;
    out.acknowledge(r.source, ActionPlay, ResultDone,
                    "@KVR**CCarplayLib::cp_Lib_Source_Callback*app_source_action_result*12");
}

// The mode report acknowledges it when the phone takes or gives back the main audio.
void leaveOwed(Decision&, const SourceRequest&) {}

void stopMusic(Decision& d, const SourceRequest& r)
{
    Out out(d);
    // When CarPlay music does not hold the source there is no audio to ask back, so no mode report
    // needs to be waited for.
    if (d.state.sourceStatus != SourceMusic) {
        out.acknowledge(r.source, ActionStop, ResultDone, nullptr);
    } else {
        // The stop stays owed until the phone reports that it gave the audio back.
        out.emit(Signal::IpodPlay, PhoneStop);
        // Comes after the signal, so the phone is told to stop playing before its audio is taken.
        // sourceAction stays ActionStop for acknowledgeStop() to find.
        out.takeBackAudio();
    }
}

void stopForCarplay(Decision& d, const SourceRequest& r)
{
    Out out(d);
    out.trace("Source_Stop OK");
    d.state.reqCarplaySrc = false;
    out.emit(Signal::MusicStatus, MusicStopped);
    // The MusicStopped signal goes out with the lock let go, and sourceStatus may change
    // meanwhile, so the rest is decided afterwards. The source travels in the effect because the
    // request is gone by then.
    out.then(Resume::SourceStopAfterNotice, r.source);
}

void stopWithNoSession(Decision& d, const SourceRequest& r)
{
    Out out(d);
    out.trace("music source stop  ");
    // With no phone to report back, nothing may stay owed, so the stop is settled and acknowledged
    // on the spot.
    d.state.musicStatus = false;
    d.state.sourceAction = ActionNone;
    out.acknowledge(r.source, ActionStop, ResultDone, "@KVR**CCarplayLib::cp_Lib_Source_Callback**3");
}

void stopDummyWithNoSession(Decision& d, const SourceRequest& r)
{
    Out out(d);
    d.state.sourceStatus = SourceNone;
    d.state.sourceAction = ActionNone;
    out.acknowledge(r.source, ActionStop, ResultDone, "@KVR**CCarplayLib::cp_Lib_Source_Callback**2");
}

void stopDummyInSession(Decision& d, const SourceRequest& r)
{
    Out out(d);
    out.trace("CP_DUMMY_SOURCE  stop  ");
    // Within a session a stopped dummy keeps a status of its own, where stopDummyWithNoSession()
    // sets SourceNone.
    d.state.sourceStatus = SourceDummyStopped;
    d.state.sourceAction = ActionNone;
    out.acknowledge(r.source, ActionStop, ResultDone, "@KVR**CCarplayLib::cp_Lib_Source_Callback**1");
}

void doNothing(Decision&, const SourceRequest&) {}

// The three kinds left out let the lock go or end the decision. Error is allowed here, yet one
// that directly follows an Emit is taken into that signal's run by runsOf().
bool lockedThroughout(Effect::Kind kind)
{
    return kind != Effect::Emit && kind != Effect::WriteLastScreen && kind != Effect::Continue;
}

} // namespace

bool State::operator==(const State& other) const
{
    return tied(*this) == tied(other);
}

bool Effect::operator==(const Effect& o) const
{
    // Texts are compared by content, since equal literals need not share an address. Two nulls are
    // equal; a null and a text are not.
    const bool sameText = text == o.text || (text && o.text && std::strcmp(text, o.text) == 0);
    return kind == o.kind && record == o.record && signal == o.signal && resume == o.resume && value == o.value &&
           action == o.action && result == o.result && error == o.error && sameText;
}

// Example: lastScreen is the head unit, an entertainment play is owed, navigation is closed, and
// the phone reports itself on screen and main audio with no call, speech or turn-by-turn.
// showCarplay() runs, the play is acknowledged and sourceStatus becomes SourceMusic. The effects
// are Acknowledge, WriteLastScreen, then DayNight, Show and NaviOpen.
Decision modeReport(const State& state, const ModeReport& report)
{
    Decision d = start(state);
    Reporting r(d);
    decideBy(kScreenRows, r, report);
    decideBy(kMainAudioRows, r, report);
    decideBy(kAudioUserRows, r, report);
    decideBy(kTurnByTurnRows, r, report);
    // Written once per report, after the acknowledgements the tables added and before any signal.
    if (r.persist)
        r.out.writeLastScreen(d.state.lastScreen);
    for (Signal signal : r.signals)
        r.out.emit(signal);
    return d;
}

Decision borrowStatus(const State& state, bool borrowed, int src)
{
    Decision d = start(state);
    State& s = d.state;
    Out out(d);
    // Set even when the call is ignored below, so borrowStatus follows the last call and not the
    // borrows actually held.
    s.borrowStatus = borrowed;

    // Power off outranks the rear view, which outranks any other screen.
    if ((s.interruptSrc == InterruptPowerOff && (src == InterruptRearView || src == InterruptOtherScreen)) ||
        (src == InterruptRearView && borrowed && s.backFlag) ||
        (s.interruptSrc == InterruptRearView && src == InterruptOtherScreen)) {
        // Example: with interruptSrc at InterruptPowerOff, a call for the rear view ends here,
        // whether it borrows or releases, and interruptSrc and backFlag stay as they were. A
        // second rear-view borrow while backFlag is set ends here too.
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
        // The flag keeps a second interruption, such as power off on top of the rear view, from
        // borrowing a screen that is already borrowed.
        if (!s.screenBorrow) {
            out.sendResource(Record::BorrowScreen);
            s.screenBorrow = true;
        }
        // Only power off silences CarPlay; the rear view and other screens take the picture and
        // leave the sound.
        if (s.interruptSrc == InterruptPowerOff && !s.musicBorrow) {
            out.sendResource(Record::BorrowAudio);
            s.musicBorrow = true;
            out.emit(Signal::MusicStatus, MusicStopped);
        }
        return d;
    }

    // On a release the source was stored just above and is dropped here at once, which is what
    // lets borrowRemove() and borrowRemoveAfterAgree() act again.
    s.interruptSrc = InterruptNone;
    // The borrow flags stay set when this returns early, so a borrow still held can be given back
    // by borrowRemove() once work has started.
    if (!s.startWorking || !connected(s))
        return d;
    // Example: power off ends with both borrowed. UnborrowAudio is sent, MusicAllowed goes out
    // with the lock let go, and the continuation then sends UnborrowScreen if the screen is still
    // borrowed.
    if (s.musicBorrow) {
        out.sendResource(Record::UnborrowAudio);
        s.musicBorrow = false;
        out.emit(Signal::MusicStatus, MusicAllowed);
        // The lock was let go: the screen's borrow and the device are read again.
        out.then(Resume::ScreenUnborrowAfterAudio);
        return d;
    }
    // No signal comes between here, so the screen can be decided at once. The helper starts with
    // an empty effect list, so anything d already holds is put in front to keep the order.
    Decision rest = screenUnborrowAfterAudio(s);
    rest.effects.insert(rest.effects.begin(), d.effects.begin(), d.effects.end());
    return rest;
}

Decision btcallStatus(const State& state, bool btcall)
{
    Decision d = start(state);
    State& s = d.state;
    Out out(d);
    // Stored before the early return because borrowRemove() holds everything back while a call is
    // on. If power off or a missing connection stops the give-back here, btcallBorrow stays set
    // and borrowRemove() can do it later.
    s.btcall = btcall;
    // A call that starts during a session is the head unit's business alone.
    if (btcall || !s.btcallBorrow || s.interruptSrc == InterruptPowerOff || !connected(s))
        return d;
    out.sendResource(Record::UnborrowScreen);
    out.sendResource(Record::UnborrowAudio);
    out.sendApp(Record::CallOver);
    // Quiet, so without a device the request is skipped and no line is written.
    out.requestUi(true);
    s.btcallBorrow = false;
    return d;
}

// Gives back what was borrowed before or during the start of the session. modeNever forces both
// records out even if neither borrow flag is set.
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
        // btcallBorrow is not cleared yet: the screen's test below still needs it, and so does the
        // CallOver record that goes with the screen.
        s.musicBorrow = false;
    }
    if (s.modeNever || s.screenBorrow || s.btcallBorrow) {
        out.sendResource(Record::UnborrowScreen);
        s.screenBorrow = false;
        if (s.btcallBorrow) {
            out.sendApp(Record::CallOver);
            s.btcallBorrow = false;
        }
    }
    // Used up here, so the home screen and the music are asked for once. With CarPlay as last
    // screen and playStatus set, the effects are UnborrowAudio, UnborrowScreen, RequestUi and
    // Play.
    if (s.modeNever) {
        s.modeNever = false;
        askHome(s, out);
        resumePlay(s, out);
    }
    return d;
}

// Requires a device and no interruption, but looks at neither startWorking nor btcall. Only
// borrows whose flag is set are given back, and modeNever is left for borrowRemove().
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
    // Asked for between the two records, when the screen is free again but the audio may still be
    // borrowed.
    askHome(s, out);
    if (s.musicBorrow) {
        out.sendResource(Record::UnborrowAudio);
        s.musicBorrow = false;
    }
    resumePlay(s, out);
    return d;
}

Decision sessionClose(const State& state)
{
    Decision d = start(state);
    State& s = d.state;
    Out out(d);
    // The stored status is SessionClosed, while the StatusChanged signal below carries
    // DeviceDisconnected. Either way connected() is false from here on.
    s.connectStatus = SessionClosed;

    // The phone ended CarPlay while the device stays attached.
    const bool switchoff = !s.cpOut;
    // What ended is noted in locals, because the state is reset first and the signals that depend
    // on the old values are added only afterwards.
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
    // Cleared only after switchoff was taken from it, ready for the next session.
    s.cpOut = false;
    const bool naviClose = s.naviOpen;
    s.naviOpen = false;
    s.sourceGranted = false;
    s.cpMusic = false;
    // No records are sent for these: the session they belonged to is over, so there is nothing to
    // give back. lastScreen is kept.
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

Decision requestUi(const State& state)
{
    Decision d = start(state);
    Out out(d);
    // Set before the HMI hears of it, so a screen report racing in between
    // cannot tell the HMI a second time.
    d.state.qmlClose = true;
    out.emit(Signal::ModesChanged);
    // The HMI is told first and the screen taken afterwards; the send waits until the lock is held
    // again.
    out.send(Record::TakeScreen, "cp_Lib_requestui m_global_dev == NULL, take request not sent");
    return d;
}

Decision lastScreenClear(const State& state)
{
    Decision d = start(state);
    Out out(d);
    // During a session the phone's mode reports keep lastScreen, so it is not cleared from here.
    // Without one, the file is written only if the value really changes.
    if (connected(d.state)) {
        out.trace("set_carplay_last_screen  return");
    } else if (d.state.lastScreen == LastScreenCarplay) {
        d.state.lastScreen = LastScreenHeadUnit;
        out.writeLastScreen(d.state.lastScreen);
    }
    return d;
}

// The rows of an audio-source request: P for a play, S for a stop.
//   row                                         action      applies               apply
const SourceRow kSourceRows[] = {
    {"P1 play of CarPlay music",                 ActionPlay, sessionMusic,         grantPlay},
    {"P2 play while CarPlay plays",              ActionPlay, carplayPlays,         keepPlaying},
    {"P3 music play with no session",            ActionPlay, noSessionMusic,       refusePlay},
    {"P4 dummy play",                            ActionPlay, dummySource,          playDummy},
    {"P5 other play, owed",                      ActionPlay, always,               leaveOwed},
    {"S1 music stop in the owing power state",   ActionStop, sessionMusicOwing,    leaveOwed},
    {"S2 music stop",                            ActionStop, sessionMusic,         stopMusic},
    {"S3 stop on CarPlay's behalf",              ActionStop, sessionMusicNotOwing, stopForCarplay},
    {"S4 music stop with no session",            ActionStop, noSessionMusic,       stopWithNoSession},
    {"S5 dummy stop with no session",            ActionStop, noSessionDummy,       stopDummyWithNoSession},
    {"S6 dummy stop in a session",               ActionStop, sessionDummy,         stopDummyInSession},
    {"S7 other stop",                            ActionStop, always,               doNothing},
};
const int kSourceRowCount = sizeof kSourceRows / sizeof kSourceRows[0];

// Source and action are stored before any row is tried, whatever the action is. A row that settles
// the request sets sourceAction back to ActionNone; one that leaves it alone keeps it for
// modeReport() to find.
Decision sourceRequest(const State& state, const SourceRequest& request)
{
    Decision d = start(state);
    Out out(d);
    d.state.sourceType = request.source;
    d.state.sourceAction = request.action;

    switch (request.action) {
    case ActionPlay:
    case ActionStop:
        // Each action has a last row that always applies, P5 or S7, so the search always ends in a
        // match and d.row is set.
        for (const SourceRow& row : kSourceRows) {
            if (row.action == request.action && row.applies(d.state, request)) {
                d.row = row.name;
                row.apply(d, request);
                break;
            }
        }
        break;
    case ActionPause:
        // A pause is answered on the spot and never owed. For other sources nothing is sent, and
        // sourceAction stays ActionPause.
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

// Groups neighbouring effects by how the lock is held, without reordering them. Acknowledge, Emit,
// Error, Emit, Continue gives a Locked run 0 to 1, a Told run 1 to 4 and a Continue run 4 to 5,
// each end exclusive.
std::vector<Run> runsOf(const std::vector<Effect>& effects)
{
    std::vector<Run> runs;
    const int count = int(effects.size());
    // There is no step in the loop head: i jumps to run.end, which is at least i + 1, so each
    // effect lands in exactly one run.
    for (int i = 0; i < count;) {
        const Effect::Kind kind = effects[i].kind;
        Run run{Run::Locked, i, i + 1};
        if (kind == Effect::Emit) {
            run.kind = Run::Told;
            // A Trace is not taken in here, so it ends the run and the lock is retaken before it
            // is written.
            while (run.end < count && (effects[run.end].kind == Effect::Emit || effects[run.end].kind == Effect::Error))
                ++run.end;
        } else if (kind == Effect::WriteLastScreen) {
            // Kept to a single effect, because writeLastScreen() does its own unlocking and
            // carryOut() passes it only the first effect of the run.
            run.kind = Run::LastScreen;
        } else if (kind == Effect::Continue) {
            run.kind = Run::Continue;
        } else {
            while (run.end < count && lockedThroughout(effects[run.end].kind))
                ++run.end;
        }
        runs.push_back(run);
        i = run.end;
    }
    return runs;
}

// state must be read anew after the lock was let go, not taken from the decision that asked to
// continue.
Decision resume(const State& state, const Effect& next)
{
    switch (next.resume) {
    case Resume::ScreenUnborrowAfterAudio:
        return screenUnborrowAfterAudio(state);
    case Resume::SourceStopAfterNotice:
        return sourceStopAfterNotice(state, next.value);
    }
    // For a value that matches no case the state comes back unchanged with no effects, and
    // carryOut() finishes.
    return start(state);
}

} // namespace cp::rules

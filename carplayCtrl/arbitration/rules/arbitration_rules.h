// The arbitration's decisions apart from the core: who gets the screen and
// the main audio, which borrows stand, what a session close and an
// audio-source request change. Each rule takes a plain copy of the state
// and an input, and returns the new state and what to do, in order; the
// core locks, copies in, decides, copies out and carries the effects out.
#pragma once

#include <vector>

#include "core/cp_states.h"

namespace cp::rules {

// The core's members the rules read and write (CarplayLib.h names each).
struct State
{
    int connectStatus = DeviceDisconnected;
    bool hasDevice = false;      // read only: a session device is attached
    bool sourceAttached = false; // read only: the audio-source manager is attached
    bool startWorking = false;
    int interruptSrc = InterruptNone;
    bool backFlag = false;
    bool borrowStatus = false;
    bool screenBorrow = false;
    bool musicBorrow = false;
    bool modeNever = false;
    int lastScreen = LastScreenHeadUnit;
    bool homeRequested = false;
    bool playStatus = false;
    bool btcall = false;
    bool btcallBorrow = false;
    bool warning = false;
    bool naviOpen = false;  // the HMI shows CarPlay's navigation
    bool phoneNavi = false; // the phone reported turn-by-turn
    bool qmlClose = false;
    int sourceAction = ActionNone;
    int sourceType = 0;
    bool musicStatus = false;
    int sourceStatus = SourceNone;
    bool reqCarplaySrc = false;
    bool cpOut = false;
    int altAudio = AltAudioNoReport;
    int duck = DuckNoReport;
    bool sourceGranted = false;
    bool cpMusic = false;

    bool operator==(const State& other) const;
    bool operator!=(const State& other) const { return !(*this == other); }
};

// The records the rules send, by name (core/cp_records.h has their bytes).
enum class Record {
    TakeScreen,
    TakeBackAudio,
    BorrowScreen,
    BorrowAudio,
    UnborrowScreen,
    UnborrowAudio,
    CallOver, // an app-mode record
};

// The core's signals the rules raise, each named once: the enum, the names
// and the core's emission are derived from this list.
// F is a tuple: (Signal enumerator, the core's signal, Bare | Valued)
#define CP_RULE_SIGNALS(F)                                                                                            \
    F(ModesChanged, carpalyModesChanged, Bare)                                                                        \
    F(StatusChanged, carplayStatusChanged, Valued)                                                                    \
    F(SwitchOff, cpswitchoff, Bare)                                                                                   \
    F(SourceChanged, SourceChanged, Valued)                                                                           \
    F(DuckStatus, carplay_duck_status, Valued)                                                                        \
    F(MusicStatus, carplay_music_status, Valued)                                                                      \
    F(IpodPlay, ipod_play, Valued)                                                                                    \
    F(Play, carplay_play, Bare)                                                                                       \
    F(DayNight, get_DayNightStatus, Bare)                                                                             \
    F(Show, carpalyShow, Bare)                                                                                        \
    F(NaviOpen, carplay_navi_open, Bare)                                                                              \
    F(NaviClose, carplaynaviclose, Bare)                                                                              \
    F(DisplayOffRelieve, displayOff_Relieve, Bare)

#define CP_RULE_SIGNAL_ENUMERATOR(id, name, form) id,
enum class Signal { CP_RULE_SIGNALS(CP_RULE_SIGNAL_ENUMERATOR) };
#undef CP_RULE_SIGNAL_ENUMERATOR

// The list's last column: whether the signal carries the effect's value.
enum class Carries { Bare, Valued };

// The core's name of a signal.
constexpr const char* nameOf(Signal signal)
{
#define CP_RULE_SIGNAL_NAME(id, name, form)                                                                           \
    case Signal::id:                                                                                                  \
        return #name;
    switch (signal) { CP_RULE_SIGNALS(CP_RULE_SIGNAL_NAME) }
#undef CP_RULE_SIGNAL_NAME
    return "";
}

constexpr bool carriesValue(Signal signal)
{
#define CP_RULE_SIGNAL_VALUED(id, name, form)                                                                         \
    case Signal::id:                                                                                                  \
        return Carries::form == Carries::Valued;
    switch (signal) { CP_RULE_SIGNALS(CP_RULE_SIGNAL_VALUED) }
#undef CP_RULE_SIGNAL_VALUED
    return false;
}

// Where a rule goes on once the state lock was let go for its signals: the
// rest is decided on the state as it then is.
enum class Resume {
    ScreenUnborrowAfterAudio,
    SourceStopAfterNotice, // value: the request's source
};

struct Effect
{
    enum Kind {
        Send,            // record; text: the line for a missing device, an error line if `error`
        RequestUi,       // the empty UI request; a missing device is an error line
        RequestUiQuiet,  // the same, nothing said without a device
        Acknowledge,     // value: source, action, result; text: the error line without a manager (may be null)
        Emit,            // signal with value
        Error,           // text, an error line
        Trace,           // text
        WriteLastScreen, // value, persisted
        Continue,        // resume, value; a decision's last effect
    };
    Kind kind;
    Record record = Record::TakeScreen;
    Signal signal = Signal::ModesChanged;
    Resume resume = Resume::ScreenUnborrowAfterAudio;
    int value = 0;
    int action = 0;
    int result = 0;
    const char* text = nullptr;
    bool error = false;

    bool operator==(const Effect& other) const;
};

// A stretch of a decision's effects that the core carries out with one
// handling of the state lock.
struct Run
{
    enum Kind {
        Locked,     // the lock held throughout
        Told,       // signals and the error lines among them, the lock let go once so a direct receiver may call back in
        LastScreen, // the write: the file lock taken, then the state lock let go until the file is written
        Continue,   // the rest of the rule, decided on the state as the lock's last holder left it
    };
    Kind kind;
    int begin; // the first effect's index
    int end;   // one past the last
};

// A Told run begins at an Emit and takes the Emits and Errors that follow it;
// every other effect but the two with runs of their own is Locked.
std::vector<Run> runsOf(const std::vector<Effect>& effects);

struct Decision
{
    State state;
    std::vector<Effect> effects;
    const char* row = nullptr; // the table row that decided, where there is a table
};

// The six words of a phone's mode report, none null.
struct ModeReport
{
    const char* screen;
    const char* mainAudio;
    const char* speechEntity;
    const char* speechMode;
    const char* phoneCall;
    const char* turnByTurn;
};

// An audio-source manager request.
struct SourceRequest
{
    int source;
    int action;
    int powerState;
};

Decision modeReport(const State& state, const ModeReport& report);
Decision borrowStatus(const State& state, bool borrowed, int src);
Decision btcallStatus(const State& state, bool btcall);
Decision borrowRemove(const State& state);
Decision borrowRemoveAfterAgree(const State& state);
Decision sessionClose(const State& state);
Decision requestUi(const State& state);
Decision sourceRequest(const State& state, const SourceRequest& request);
// set_carplay_last_screen(): CarPlay's screen forgotten, never during a session.
Decision lastScreenClear(const State& state);
// The rest of a rule after its Continue effect.
Decision resume(const State& state, const Effect& next);

// The audio-source request rows, in their order; the first that applies decides.
struct SourceRow
{
    const char* name;
    int action;
    bool (*applies)(const State&, const SourceRequest&);
    void (*apply)(Decision&, const SourceRequest&);
};
extern const SourceRow kSourceRows[];
extern const int kSourceRowCount;

} // namespace cp::rules

// The numbers the core keeps as state, exchanges with the audio-source
// manager and the middleware, or hands the HMI in its signals. The members
// stay plain ints (the HMI reads some of them back), so these are unscoped
// enums that compare and assign as ints; the values are fixed by the other
// side and never change.
#pragma once

namespace cp {

// m_carplay_Lib_connectStatus, and the argument of carplayStatusChanged().
enum ConnectStatus : int {
    DeviceDisconnected = 0,
    DeviceConnected = 1,
    SessionClosed = 2, // the phone ended CarPlay; the device stays attached
};

// The audio-source manager's ids of the two sources the core plays
// (m_type, a request's source).
enum SourceId : int {
    EntertainmentSource = 36, // CarPlay music
    DummySource = 38,         // holds the audio while the phone's own sound plays
};

// The level of the plug-in's trace lines.
const int TraceLevel = 32;

// The core's and the control object's timers, in milliseconds.
const int kBorrowRemoveDelayMs = 100;   // the borrows' removal after a session attach
const int kAgreeDelayMs = 50;           // the borrows' removal after the HMI agreed
const int kIap2ConnectWatchMs = 10000;  // a link without a session by then is reported
const int kTouchRepeatMs = 30;          // a held touch sent again
const int kNaviInfoMs = 1000;           // navigation data to the HMI
const int kNaviFieldMs = 50;            // position, direction, gyro and acceleration to the HMI
const int kAaRefreshMs = 500;           // navigation data to Android Auto

// m_cp_sourcestatus: what uses the phone's main audio (read by the HMI).
enum SourceStatus : int {
    SourceNone = 0,         // nothing, or the head unit
    SourceCall = 1,         // a CarPlay phone call
    SourceSpeech = 2,       // speech (Siri)
    SourceMusic = 3,        // CarPlay entertainment audio
    SourceSpeechEnded = 6,  // speech ended by the session close
    SourceDummyPlaying = 7, // the dummy source was granted play
    SourceDummyStopped = 9, // the dummy source was stopped while connected
};

// An audio-source request's action, and m_app_source_action: the action
// whose acknowledgement is still owed.
enum SourceAction : int {
    ActionPlay = 0,
    ActionStop = 1,
    ActionPause = 2,
    ActionNone = 3, // nothing owed
};

// The result of an acknowledgement to the audio-source manager.
enum SourceResult : int {
    ResultDone = 0,
    ResultRefused = 1,
};

// The one power state of an audio-source request that the core tells
// apart: a stop of CarPlay music in it stays owed.
const int PowerStopOwed = 1;

// m_interrupt_src and the borrow request's source: the head-unit
// interruption in force. Power off outranks the rear view, which outranks
// any other screen.
enum Interruption : int {
    InterruptNone = 0,
    InterruptRearView = 1,
    InterruptPowerOff = 2, // screen and main audio
    InterruptOtherScreen = 3,
};

// m_alt_audio_status: the phone's alternate audio stream.
enum AltAudio : int {
    AltAudioNoReport = 3,
    AltAudioPlaying = 4,
    AltAudioEnded = 8,
};

// m_duck_status, and the argument of carplay_duck_status().
enum Duck : int {
    Ducked = 0,
    Unducked = 1,
    DuckNoReport = 3, // m_duck_status only
};

// m_last_screen (persisted in "hmi_cp_lastscreen.conf").
enum LastScreen : int {
    LastScreenHeadUnit = 0,
    LastScreenCarplay = 1,
};

// m_initModeTime: whether the current link got its initial modes.
enum InitModes : int {
    InitModesOwed = 0,
    InitModesSent = 1,
};

// The argument of SourceChanged(): a stream of the phone started or ended.
enum SourceChange : int {
    ChangeCallStarted = 1,
    ChangeSiriStarted = 2,
    ChangeMediaStarted = 3, // without a granted CarPlay source
    ChangeAltAudio = 4,     // started, or still playing after a call or Siri stream ended
    ChangeCallEnded = 5,
    ChangeSiriEnded = 6,
    ChangeAltEnded = 8,
};

// An "audio_info" report: its status and its stream type.
const unsigned StreamStarted = 1;
enum StreamType : unsigned {
    StreamSiri = 1,
    StreamCall = 2,
    StreamMedia = 3,
    StreamAlt = 4,
    StreamCallOther = 5, // the second stream type of a phone call
};

// The argument of carplay_music_status().
enum MusicStatus : int {
    MusicAllowed = 0,
    MusicStopped = 1, // stopped, or the main audio borrowed
    MusicPaused = 2,
};

// The argument of ipod_play(): the phone is asked to play or to stop.
enum PhonePlay : int {
    PhoneStop = 0,
    PhonePlayRequested = 1,
};

// What switches CarPlay off at the registration: the diagnosis' iPod switch
// on, or a vehicle coding of 0.
const int IpodSwitchOn = 1;
const int CodingCarplayOff = 0;
// The middleware's iAP device mode: no CarPlay, or CarPlay.
enum IapDeviceMode : int {
    IapDeviceModeOff = 0,
    IapDeviceModeCarplay = 2,
};

// The "iapType" of an iAP2 link that runs CarPlay.
const int Iap2CarplayMode = 2;
// The link status after which its location signals can be connected.
const int LinkReady = 18;

// The phase of a touch; any other value goes to the phone unchanged.
enum Touch : int {
    FingerUp = 0,
    FingerDown = 1,
};

// The voice key, and the released state of the media and phone keys (their
// two other states go to the phone as they come).
enum Key : int {
    KeyReleased = 0,
    KeyPressed = 1,
};

// Who holds an application mode (phone call, speech, turn-by-turn) in an
// app-mode record or the initial modes.
enum AppModeOwner : unsigned char {
    AppModeNotApplicable = 0,
    AppModeNotHeadUnit = 1,
    AppModeHeadUnit = 2,
};

// The argument of cp_icon_display().
enum Icon : int {
    IconHidden = 0,
    IconShown = 1,
};

} // namespace cp

// The recording's format (CARPLAY_RECORD), shared by the plug-in's recorder,
// which writes it, and carplay-sim's import and check, which read it: its
// version, its line kinds and the end line's fields. Pure: names only.
#pragma once

#include <cstring>

namespace jsonl::record {

// The "run" line's "record": the format's version. Format 2 adds the ticks
// of the plug-in's own timers; a format-1 recording, without them, is still
// read, its replay's timers running free.
constexpr int kVersion = 2;
constexpr int kOldestVersion = 1;
// The first format whose recordings hold every tick of the plug-in's timers.
constexpr int kTicksSince = 2;

enum class Kind { Run, Load, In, Call, Qml, Error, Host, Stdout, Glog, Files, End };

constexpr const char* kKindNames[] = {"run", "load", "in", "call", "qml", "error", "host", "stdout", "glog", "files", "end"};

constexpr const char* name(Kind kind)
{
    return kKindNames[int(kind)];
}

// The kind of that name; false for a name that is none.
inline bool kindOf(const char* text, Kind& kind)
{
    for (int i = 0; i < int(sizeof kKindNames / sizeof *kKindNames); ++i)
        if (std::strcmp(text, kKindNames[i]) == 0) {
            kind = Kind(i);
            return true;
        }
    return false;
}

// An "in" line's step for a tick of one of the plug-in's own timers on the
// Qt thread, {"tick": NAME}, recorded as it fires, before what it does. A
// timer is named after the slot it runs.
constexpr char kStepTick[] = "tick";
constexpr const char* kTimerNames[] = {
    "cp_ctrl_send_x_y_Timer", "navi_info_slot", "navi_info_long_lat_slot", "navi_info_direction_slot",
    "navi_info_gyro_slot", "navi_info_acc_slot", "refreshTime_naviInfoToAA", "carplay_borrow_remove",
    "after_agree_carplay_borrow_remove", "cp_carplayiap2connect"};

inline bool isTimer(const char* name)
{
    for (const char* timer : kTimerNames)
        if (std::strcmp(name, timer) == 0)
            return true;
    return false;
}

// The end line: how many lines were dropped, from which line of the file
// lines are missing and why, and the signal that ended the host.
constexpr char kEndDropped[] = "dropped";
constexpr char kEndFrom[] = "from";
constexpr char kEndCause[] = "cause";
constexpr char kEndSignal[] = "signal";
// The causes: the queue was full (the writer fell behind), the cap was
// reached, the disk was full.
constexpr char kCauseQueue[] = "queue";
constexpr char kCauseCap[] = "cap";
constexpr char kCauseDisk[] = "disk";

} // namespace jsonl::record

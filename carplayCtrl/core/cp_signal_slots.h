// Where the core keeps the id of each middleware signal it connects: the
// slot in m_ovsignal. The attach connects, the detach and the link removal
// disconnect, and the restart forgets, each by these tables and in their
// order.
#pragma once

#include <cstddef>

#include "ov_signals.h"

namespace cp {

struct SignalSlot
{
    const char* signal;
    int slot;
};

// The session device's signals, connected at its attach and disconnected at
// its detach.
constexpr SignalSlot kSessionSignals[] = {
    {"request_ui", 0}, {"modes_changed", 1}, {"dev_detach", 2}, {"disable_bluetooth", 3},
    {"duck_audio", 8}, {"unduck_audio", 9}, {"carplay_session_status", 10}, {"audio_info", 17},
};

// The link's location and vehicle-status signals, connected at its ready
// status into consecutive slots from kFirstLocationSlot.
constexpr int kFirstLocationSlot = 4;
constexpr SignalSlot kLocationSignals[] = {
    {"start_location_info", kFirstLocationSlot},
    {"stop_location_info", kFirstLocationSlot + 1},
    {"start_vehicle_status_updates", kFirstLocationSlot + 2},
    {"stop_vehicle_status_updates", kFirstLocationSlot + 3},
};

// The link's address report, connected at its attach. The link removal
// disconnects the location signals and then this one.
constexpr SignalSlot kMacSerialSignal = {"send_mac_serial", 18};

// The number of slots in m_ovsignal.
constexpr int kSignalSlots = 20;

namespace detail {
template <std::size_t N>
constexpr bool slotsInRange(const SignalSlot (&table)[N])
{
    for (const SignalSlot& entry : table)
        if (entry.slot < 0 || entry.slot >= kSignalSlots)
            return false;
    return true;
}

template <std::size_t N>
constexpr bool allDescribed(const SignalSlot (&table)[N])
{
    for (const SignalSlot& entry : table)
        if (!hu::ov::isDeviceSignal(entry.signal))
            return false;
    return true;
}
} // namespace detail

static_assert(detail::slotsInRange(kSessionSignals) && detail::slotsInRange(kLocationSignals) &&
                  kMacSerialSignal.slot >= 0 && kMacSerialSignal.slot < kSignalSlots,
              "every signal id has its slot in m_ovsignal");
static_assert(detail::allDescribed(kSessionSignals) && detail::allDescribed(kLocationSignals) &&
                  hu::ov::isDeviceSignal(kMacSerialSignal.signal),
              "every signal the core connects is a described device signal");

} // namespace cp

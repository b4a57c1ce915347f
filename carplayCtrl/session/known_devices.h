// The known-device list's recency rule, apart from the store: which slot a
// phone takes and which counters change, from the list as loaded.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cp {

constexpr int kKnownDeviceSlots = 20;

struct KnownDeviceSlot {
    std::string name;
    // nullopt: the stored text is no integer (it counts as the oldest).
    std::optional<int> counter = 0;
};

using KnownDeviceList = std::array<KnownDeviceSlot, kKnownDeviceSlots>;

struct KnownDeviceUpdate {
    // The phone's slot (0-based), which also becomes "m_lastname"; -1: nothing to write.
    int slot = -1;
    bool newName = false; // the phone takes the slot, so its name is written
    // (slot, counter) to write, in slot order; the phone's own slot included.
    std::vector<std::pair<int, int>> counters;
};

// A stored counter's text: empty reads as the default 0, anything but a
// whole decimal int as unreadable.
std::optional<int> knownDeviceCounter(const std::string& text);

// `serial` as the list holds it (already cut to the name size). A counter
// only grows; when the largest cannot, the stored counters are first
// renumbered 1..n in their order, negatives and unreadable ones oldest.
KnownDeviceUpdate updateKnownDevices(const KnownDeviceList& list, const std::string& last,
                                       const std::string& serial);

} // namespace cp

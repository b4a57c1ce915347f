#include "known_devices.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace cp {

namespace {

// Order of age: unreadable first, then by value; the lower slot is the older
// of two equal counters.
bool olderThan(const KnownDeviceList& list, int a, int b)
{
    const std::optional<int>& x = list[a].counter;
    const std::optional<int>& y = list[b].counter;
    if (x.has_value() != y.has_value())
        return !x.has_value();
    if (x && *x != *y)
        return *x < *y;
    return a < b;
}

bool isFree(const KnownDeviceSlot& slot) { return slot.counter && *slot.counter == 0; }

} // namespace

std::optional<int> knownDeviceCounter(const std::string& text)
{
    if (text.empty())
        return 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (*begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;
    int value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

KnownDeviceUpdate updateKnownDevices(const KnownDeviceList& list, const std::string& last,
                                       const std::string& serial)
{
    KnownDeviceUpdate update;
    std::array<int, kKnownDeviceSlots> counters{};
    int known = -1;
    int firstFree = -1;
    int oldest = -1;
    int largest = 0;
    for (int k = 0; k < kKnownDeviceSlots; ++k) {
        counters[k] = list[k].counter.value_or(0);
        // An empty name marks a free slot, so an empty serial is never a phone of the list.
        if (known < 0 && !serial.empty() && serial == list[k].name)
            known = k;
        if (isFree(list[k])) {
            if (firstFree < 0)
                firstFree = k;
            continue;
        }
        if (oldest < 0 || olderThan(list, k, oldest))
            oldest = k;
        if (list[k].counter && *list[k].counter > largest)
            largest = *list[k].counter;
    }
    if (known >= 0 && serial == last)
        return update;

    // Renumbering keeps the order but changes stored counters, so they are written too.
    std::vector<bool> changed(kKnownDeviceSlots, false);
    if (largest == INT_MAX) {
        std::vector<int> used;
        for (int k = 0; k < kKnownDeviceSlots; ++k)
            if (!isFree(list[k]))
                used.push_back(k);
        std::sort(used.begin(), used.end(), [&list](int a, int b) { return olderThan(list, a, b); });
        largest = 0;
        for (int k : used) {
            counters[k] = ++largest;
            changed[k] = !list[k].counter || *list[k].counter != counters[k];
        }
    }

    // A full list gives up the phone connected longest ago.
    update.slot = known >= 0 ? known : (firstFree >= 0 ? firstFree : oldest);
    update.newName = known < 0;
    counters[update.slot] = largest + 1;
    changed[update.slot] = true;
    for (int k = 0; k < kKnownDeviceSlots; ++k)
        if (changed[k])
            update.counters.emplace_back(k, counters[k]);
    return update;
}

} // namespace cp

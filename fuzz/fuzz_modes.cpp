// libFuzzer target: the six strings of a mode report through the mode
// report's rule, from any state it reads. Only two spellings of the owner
// ("Accessory", "accessory") and of the entity ("Controller", "controller")
// carry meaning, so a report must act exactly as the same report with every
// other word replaced by a plain one: same state, same effects in the same
// order (acknowledgements, last-screen write, signals).
//
// Input: six FuzzedDataProvider strings; the last bytes choose the state
// and which string, if any, is null (a null report is the handler's to
// refuse and never reaches the rule).
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arbitration/rules/arbitration_rules.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_modes: %s\n", what);
    std::abort();
}

bool isAccessory(const char* owner)
{
    return std::strcmp(owner, "Accessory") == 0 || std::strcmp(owner, "accessory") == 0;
}

bool isController(const char* entity)
{
    return std::strcmp(entity, "Controller") == 0 || std::strcmp(entity, "controller") == 0;
}

cp::rules::Decision decide(const cp::rules::State& state, const std::array<const char*, 6>& s)
{
    return cp::rules::modeReport(state, {s[0], s[1], s[2], s[3], s[4], s[5]});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int nullAt = input.ConsumeIntegralInRange<int>(0, 31); // 0 to 5: that string is null
    cp::rules::State start;
    start.lastScreen = input.ConsumeIntegralInRange<int>(0, 1);
    start.interruptSrc = input.ConsumeIntegralInRange<int>(0, 3);
    start.sourceAction = input.ConsumeIntegralInRange<int>(0, 3);
    start.sourceType = cp::EntertainmentSource + input.ConsumeIntegralInRange<int>(0, 2); // 36, 37 (other), 38
    start.sourceStatus = input.ConsumeIntegralInRange<int>(0, 9);
    const uint8_t flags = input.ConsumeIntegral<uint8_t>();
    start.warning = flags & 1;
    start.qmlClose = flags & 2;
    start.naviOpen = flags & 4;
    start.homeRequested = flags & 8;
    start.musicStatus = flags & 16;
    start.phoneNavi = flags & 32;
    start.sourceAttached = flags & 64;

    std::array<std::string, 6> words;
    for (std::string& word : words)
        word = input.ConsumeRandomLengthString(48);
    if (nullAt < 6)
        return 0;
    std::array<const char*, 6> given, plain;
    // screen, main audio: owners; speech entity, phone call, turn-by-turn: entities.
    const bool owner[6] = {true, true, false, false, false, false};
    for (int i = 0; i < 6; ++i) {
        given[i] = words[i].c_str();
        if (i == 3) // speech mode: traced only
            plain[i] = "speaking";
        else if (owner[i])
            plain[i] = isAccessory(given[i]) ? given[i] : "Phone";
        else
            plain[i] = isController(given[i]) ? given[i] : "None";
    }

    const cp::rules::Decision a = decide(start, given);
    const cp::rules::Decision b = decide(start, plain);
    if (a.state != b.state || a.effects != b.effects)
        fail("a report acted on more than the two spellings of its words");
    return 0;
}

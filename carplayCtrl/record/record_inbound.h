// The recorder's hooks on what enters the plug-in from the platform: the
// device signals (derived from their description in ov_signals.h), the
// middleware's listener calls, the audio-source manager's callback and the
// OS seam's calls (derived from HU_OS_CALLS). Each inbound event is recorded
// as the scenario step that would deliver it.
#pragma once

#include <tuple>
#include <utility>

#include "app_source.h"
#include "hu_os.h"
#include "orvane.h"
#include "ov_signals.h"
#include "record/recorder.h"

namespace cp::rec {

// One argument of a device signal, as the scenario writes it.
void putSignalArg(Line& line, hu::ov::Text, const char* value);
void putSignalArg(Line& line, hu::ov::Real, double value);
void putSignalArg(Line& line, hu::ov::Count, guint value);
void putSignalArg(Line& line, hu::ov::Mask, unsigned char value);
void putSignalArg(Line& line, hu::ov::Address, GVariant* value);
void putSignalArg(Line& line, hu::ov::TextVariant, GVariant* value);

// Begins {"kind":"in","step":{"signal":NAME,"dev":ID,"args":[ ; the caller
// adds the arguments and ends it with endSignal.
void beginSignal(Line& line, const char* name, const void* device);
void endSignal(Line& line);

namespace detail {

template <class... A, class Tuple, std::size_t... I>
void putEmitted(Line& line, const Tuple& t, std::index_sequence<I...>)
{
    (putSignalArg(line, A(), std::get<I + 2>(t)), ...);
}

template <hu::ov::Form F, class... A, class Tuple>
void recordSignal(const hu::ov::Signal<F, A...>*, const char* name, const Tuple& t)
{
    Line line(jsonl::record::Kind::In);
    if constexpr (F == hu::ov::Form::Bare)
        beginSignal(line, name, std::get<0>(t));
    else
        beginSignal(line, name, std::get<1>(t));
    if constexpr (F == hu::ov::Form::Emitted)
        putEmitted<A...>(line, t, std::index_sequence_for<A...>());
    endSignal(line);
}

template <class S, class Fn, Fn H>
struct SignalHook;

template <class S, class... P, void (*H)(P...)>
struct SignalHook<S, void (*)(P...), H>
{
    static void call(P... p)
    {
        if (active()) {
            enterRole("middleware");
            recordSignal(static_cast<const S*>(nullptr), S::text, std::forward_as_tuple(p...));
        }
        H(p...);
    }
};

} // namespace detail

// The handler of signal S that records the signal, then calls H.
template <class S, typename S::Handler H>
constexpr typename S::Handler recordedSignal()
{
    return &detail::SignalHook<S, typename S::Handler, H>::call;
}

// Inbound listener calls, recorded before the core handles them.
void inDevices(OVCore* core, OVDev* dev, OVDevEvents event);
void inCoreEvent(OVCore* core, OVCoreEvent event, const char* text);
void inPbInfo(OVPb* pb, OVPbInfoType type, OVPbInfoData* data);
void inPbStatus(OVPb* pb, OVPbStatusType status);
void inDetach(OVDev* dev);
void inStatus(OVDev* dev, OVDevStatus status);
void inSource(source_specific_t specific, source_action_t action, source_power_state_t power);

// The OS seam's calls, after the call with its result: os_NAME(result, arguments).
namespace os {
#define CP_REC_OS_HOOK(name, result, params, args) void name(result r, HU_OS_PARAMS params);
#define HU_OS_PARAMS(...) __VA_ARGS__
HU_OS_CALLS(CP_REC_OS_HOOK)
#undef CP_REC_OS_HOOK
#undef HU_OS_PARAMS
} // namespace os

} // namespace cp::rec

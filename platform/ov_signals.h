// The device signals the plug-in connects, each described once: its name,
// how the middleware calls its handler and the arguments it carries after
// the device. The core's handler table, the simulation's deliveries, the
// scenario's argument check and the recorder are derived from this list, so
// a signal added here is checked, delivered and recorded everywhere.
#pragma once

#include "orvane.h"

#include <cstring>
#include <glib.h>

namespace hu::ov {

// Argument kinds: the C type the middleware passes and the letter the
// scenario checks its JSON value against ('s' string or null, 'n' number,
// 'u' non-negative integer, 'b' integer 0..255).
struct Text // a text, or null
{
    using Type = const char*;
    static constexpr char kind = 's';
};
struct Real
{
    using Type = double;
    static constexpr char kind = 'n';
};
struct Count
{
    using Type = guint;
    static constexpr char kind = 'u';
};
struct Mask
{
    using Type = unsigned char;
    static constexpr char kind = 'b';
};
struct Address // a variant holding a byte array; a null text is an empty one
{
    using Type = GVariant*;
    static constexpr char kind = 's';
};
struct TextVariant // a string variant, or null
{
    using Type = GVariant*;
    static constexpr char kind = 's';
};

// How the middleware calls a handler: Emitted (emitter, device, args...,
// user data), Object (emitter, the device as an object, user data), Bare
// (device, user data).
enum class Form { Emitted, Object, Bare };

template <Form F, class... A>
struct Signal;

template <class... A>
struct Signal<Form::Emitted, A...>
{
    static constexpr Form form = Form::Emitted;
    using Handler = void (*)(void*, OVDev*, typename A::Type..., void*);
    static constexpr int count = int(sizeof...(A));
    static constexpr char kinds[sizeof...(A) + 1] = {A::kind..., '\0'};
};

template <>
struct Signal<Form::Object>
{
    static constexpr Form form = Form::Object;
    using Handler = void (*)(void*, OVObject*, void*);
    static constexpr int count = 0;
    static constexpr char kinds[1] = {'\0'};
};

template <>
struct Signal<Form::Bare>
{
    static constexpr Form form = Form::Bare;
    using Handler = void (*)(OVDev*, void*);
    static constexpr int count = 0;
    static constexpr char kinds[1] = {'\0'};
};

// X is a tuple: (name, Form, (argument kinds), "what the arguments are", for the scenario reference)
#define OV_DEVICE_SIGNALS(X)                                                                                          \
    X(request_ui, Object, (), "")                                                                                     \
    X(modes_changed, Emitted, (Text, Text, Text, Text, Text, Text), "the six mode texts of the report")               \
    X(dev_detach, Bare, (), "")                                                                                       \
    X(disable_bluetooth, Emitted, (Text), "the text")                                                                 \
    X(duck_audio, Emitted, (Real, Real), "two numbers")                                                               \
    X(unduck_audio, Emitted, (Real), "one number")                                                                    \
    X(carplay_session_status, Emitted, (), "")                                                                        \
    X(audio_info, Emitted, (Count, Count, Count, Count), "four numbers")                                              \
    X(send_mac_serial, Emitted, (Address, TextVariant),                                                               \
      "the MAC as text (its bytes; null: no bytes), then the serial (null: none)")                                    \
    X(start_location_info, Emitted, (Mask), "the mask")                                                               \
    X(stop_location_info, Emitted, (), "")                                                                            \
    X(start_vehicle_status_updates, Emitted, (Mask), "the mask")                                                      \
    X(stop_vehicle_status_updates, Emitted, (), "")

// One type per signal, ov::sig::NAME, with its name as `text` and what its arguments are as `arguments`.
template <class... A>
struct Kinds
{
};
template <Form F, class K>
struct SignalOf;
template <Form F, class... A>
struct SignalOf<F, Kinds<A...>>
{
    using type = Signal<F, A...>;
};

namespace sig {
#define OV_SEAM_UNPAREN(...) __VA_ARGS__
#define OV_SEAM_SIGNAL_TYPE(name, form, kinds, words)                                                                 \
    struct name : SignalOf<Form::form, Kinds<OV_SEAM_UNPAREN kinds>>::type                                            \
    {                                                                                                                 \
        static constexpr const char* text = #name;                                                                    \
        static constexpr const char* arguments = words;                                                               \
        static_assert((count == 0) == (arguments[0] == '\0'),                                                         \
                      #name ": words for its arguments, and only if it has some");                                    \
    };
OV_DEVICE_SIGNALS(OV_SEAM_SIGNAL_TYPE)
#undef OV_SEAM_SIGNAL_TYPE
#undef OV_SEAM_UNPAREN
} // namespace sig

// The shape of a signal as the scenario checks it.
struct SignalShape
{
    const char* name;
    int count;
    const char* kinds;
    const char* arguments; // empty when there are none
};

#define OV_SEAM_SIGNAL_SHAPE(name, ...) {sig::name::text, sig::name::count, sig::name::kinds, sig::name::arguments},
inline constexpr SignalShape kSignalShapes[] = {OV_DEVICE_SIGNALS(OV_SEAM_SIGNAL_SHAPE)};
#undef OV_SEAM_SIGNAL_SHAPE

constexpr bool sameText(const char* a, const char* b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

constexpr bool isDeviceSignal(const char* name)
{
    for (const SignalShape& shape : kSignalShapes)
        if (name && sameText(shape.name, name))
            return true;
    return false;
}

// Null for a name that is not a device signal.
constexpr const SignalShape* signalShape(const char* name)
{
    for (const SignalShape& shape : kSignalShapes)
        if (name && sameText(shape.name, name))
            return &shape;
    return nullptr;
}

} // namespace hu::ov

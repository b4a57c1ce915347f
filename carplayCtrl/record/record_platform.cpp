// The recorder's hooks on the calls into the platform, derived from their
// description in platform_calls.h. The link routes the plug-in's calls to
// __wrap_SYMBOL; each hook calls the platform (__real_SYMBOL) and, while
// recording, adds one `call` line as the trace shows the call, with what the
// platform answered.
#include "record/record_platform.h"
#include "record/recorder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CHmiBackUp.h"
#include "app_source.h"
#include "core_rpc.h"
#include "hmi_framework.h"
#include "orvane.h"
#include "platform_calls.h"

namespace {

using cp::rec::Line;

// ---- how arguments and results are shown ----

struct Dev
{
    const void* p;
};
// Arguments are wrapped in small types so that overload resolution on put picks how a value is
// shown. An int may be a number, a flag or a source handle, and its own type could not tell these
// apart.
struct Num
{
    long long v;
};
struct Text
{
    const char* s;
};
struct Flag
{
    bool b;
};
// Raw memory shown byte by byte. The size travels with the pointer because put no longer knows the
// type it came from.
struct Bytes
{
    const void* p;
    size_t size;
};
struct Src
{
    int h;
};

// These makers are the vocabulary of the argument lists in the platform's call description, where
// the hook macros paste them in after Show{line}.
Dev dev(const void* p)
{
    return {p};
}
template <class T>
Num num(T v)
{
    // The cast takes integers of different widths as well as enums. A 32-bit unsigned 4294967295
    // stays 4294967295 and an int -1 stays -1, since long long holds both.
    return {(long long)v};
}
Text text(const char* s)
{
    return {s};
}
Flag flag(long long v)
{
    return {v != 0};
}
// The size comes from the static type of the pointee, so pass a pointer to the whole struct. A
// pointer to the first element of an array would show that one element.
template <class R>
Bytes bytes(const R* r)
{
    return {r, sizeof(R)};
}
Src src(int h)
{
    return {h};
}

std::mutex g_mutex; // a leaf: the source handle and the signal connections
// Zero means that no source is known yet. The attach hook stores the handle while recording, and
// put(Line&, Src) compares against it.
int g_sourceHandle = 0;
// Connection id to the object's name and the signal's name. A disconnect carries nothing but the
// id, so the connect hook has to keep here what the id stands for.
std::map<uint64_t, std::pair<std::string, std::string>> g_connections;

void put(Line& l, Dev d)
{
    l.handle(d.p);
}
void put(Line& l, Num n)
{
    l.number(n.v);
}
void put(Line& l, Text t)
{
    l.text(t.s);
}
void put(Line& l, Flag f)
{
    l.flag(f.b);
}
void put(Line& l, Bytes b)
{
    // A null pointer becomes null, not an empty array, so that a missing struct can be told from
    // one without bytes.
    if (!b.p) {
        l.null();
        return;
    }
    l.beginArray();
    // Reading through unsigned char gives 0 to 255 for each byte, in memory order and with any
    // padding. An int 258 on a little-endian machine shows as 2, 1, 0, 0.
    for (size_t i = 0; i < b.size; ++i)
        l.number(static_cast<const unsigned char*>(b.p)[i]);
    l.endArray();
}
// The handle received from the attach is written as the word src, other values as their number.
// With 7 attached, src(7) gives "src", src(3) gives 3, and src(0) gives 0 even before an attach,
// when the stored handle is 0 too.
void put(Line& l, Src s)
{
    // The comparison's outcome is copied out, so the lock is already released when the line is
    // written.
    bool named;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        named = s.h != 0 && s.h == g_sourceHandle;
    }
    if (named)
        l.text("src");
    else
        l.number(s.h);
}

// Puts the shown arguments, written as a call: Show{line}(dev(a), num(b)).
struct Show
{
    Line& line;
    // The fold over the comma operator runs from left to right, so the values enter the open array
    // in the order the description lists them.
    template <class... A>
    void operator()(A... a) const
    {
        (put(line, a), ...);
    }
};

// The result_ functions are chosen by name: CP_HOOK_C pastes its last parameter onto this prefix.
// A new way to show a result needs a function named to match.
template <class R>
void result_num(Line& l, R r)
{
    l.number((long long)r);
}
void result_ref(Line& l, const void* r)
{
    l.handle(r);
}

// Leaves the args array open and returns the same line, so the caller can chain its arguments. The
// caller must close the array and send the line.
Line& call(Line& l, const char* api)
{
    l.key("api").text(api).key("args").beginArray();
    return l;
}

} // namespace

// For calls with a result. The platform runs first, because the line needs its answer, and the
// hook returns that answer unchanged. The parameters named params, args and shown arrive with
// their own parentheses, so "symbol args" and "Show{line} shown" each become a call.
#define CP_HOOK_C(symbol, R, params, args, shown, shownResult)                                                       \
    extern "C" R __real_##symbol params;                                                                              \
    extern "C" R __wrap_##symbol params                                                                               \
    {                                                                                                                 \
        if (!cp::rec::active())                                                                                       \
            return __real_##symbol args;                                                                              \
        R const r = __real_##symbol args;                                                                             \
        Line line(jsonl::record::Kind::Call);                                                                         \
        call(line, #symbol);                                                                                          \
        Show{line} shown;                                                                                                \
        line.endArray().key("result");                                                                                \
        result_##shownResult(line, r);                                                                                \
        line.send();                                                                                                  \
        return r;                                                                                                     \
    }

// Shown before the call: what the platform does inside it comes after.
#define CP_HOOK_V(symbol, params, args, shown)                                                                        \
    extern "C" void __real_##symbol params;                                                                           \
    extern "C" void __wrap_##symbol params                                                                            \
    {                                                                                                                 \
        if (cp::rec::active()) {                                                                                      \
            Line line(jsonl::record::Kind::Call);                                                                     \
            call(line, #symbol);                                                                                      \
            Show{line} shown;                                                                                            \
            line.endArray().send();                                                                                   \
        }                                                                                                             \
        __real_##symbol args;                                                                                         \
    }

// The api text is a parameter of its own here, so the recorded name can differ from the linker
// symbol. The line is sent before the platform is called, and its scope ends there, so whatever
// the call sets off is recorded after it.
#define CP_HOOK_M_void(symbol, params, args, api, shown)                                                              \
    extern "C" void __real_##symbol params;                                                                           \
    extern "C" void __wrap_##symbol params                                                                            \
    {                                                                                                                 \
        if (cp::rec::active()) {                                                                                      \
            Line line(jsonl::record::Kind::Call);                                                                     \
            call(line, api);                                                                                          \
            Show{line} shown;                                                                                            \
            line.endArray().send();                                                                                   \
        }                                                                                                             \
        __real_##symbol args;                                                                                         \
    }
// The int form has to wait for the answer, so it calls the platform first and then writes
// arguments and result in one line.
#define CP_HOOK_M_int(symbol, params, args, api, shown)                                                               \
    extern "C" int __real_##symbol params;                                                                            \
    extern "C" int __wrap_##symbol params                                                                             \
    {                                                                                                                 \
        if (!cp::rec::active())                                                                                       \
            return __real_##symbol args;                                                                              \
        const int r = __real_##symbol args;                                                                           \
        Line line(jsonl::record::Kind::Call);                                                                         \
        call(line, api);                                                                                              \
        Show{line} shown;                                                                                                \
        line.endArray().key("result").number(r);                                                                      \
        line.send();                                                                                                  \
        return r;                                                                                                     \
    }
// Picks the form by pasting R onto the macro name, so R must be spelled exactly void or int.
// Another return type needs its own CP_HOOK_M_ macro. The shownResult parameter is accepted but
// not used, since the int form always writes a number.
#define CP_HOOK_M(symbol, R, params, args, api, shown, shownResult) CP_HOOK_M_##R(symbol, params, args, api, shown)
// Expands to nothing: a symbol listed this way gets no hook from the expansion below.
#define CP_HOOK_S(symbol)

// Generates the hooks. It must stay below the helpers and macros above, and in this source file,
// because the generated bodies use call, Show and the makers from the unnamed namespace.
PLATFORM_CALLS(CP_HOOK_C, CP_HOOK_V, CP_HOOK_M, CP_HOOK_S)

// ---- the calls written out: handles named, ids kept, argument lists walked ----

extern "C" {

OVIpcConnection* __real_ov_ipc_connection_create(void);
OVIpcConnection* __wrap_ov_ipc_connection_create(void)
{
    OVIpcConnection* r = __real_ov_ipc_connection_create();
    if (cp::rec::active()) {
        // Registers a fixed name for the new object, so that the recording can refer to it without
        // depending on an address that changes from run to run.
        cp::rec::nameHandle(r, "ipc");
        Line line(jsonl::record::Kind::Call);
        // The call has no arguments, so the array is closed at once. The result says just whether
        // an object was made; the pointer itself is not written.
        call(line, "ov_ipc_connection_create").endArray().key("result").flag(r != nullptr);
        line.send();
    }
    return r;
}

OVPb* __real_ov_pb_create(void);
OVPb* __wrap_ov_pb_create(void)
{
    OVPb* r = __real_ov_pb_create();
    if (cp::rec::active()) {
        cp::rec::nameHandle(r, "pb");
        Line line(jsonl::record::Kind::Call);
        call(line, "ov_pb_create").endArray().key("result").flag(r != nullptr);
        line.send();
    }
    return r;
}

int __real_app_source_attach(app_source_handle_t* handle);
int __wrap_app_source_attach(app_source_handle_t* handle)
{
    const int r = __real_app_source_attach(handle);
    if (cp::rec::active()) {
        // Success is judged by the handle the platform stored, not by the return code, which goes
        // back to the caller untouched. A null handle pointer or a stored 0 is recorded as false.
        const bool attached = handle && *handle != 0;
        if (attached) {
            // Kept before the line is sent, so later calls that carry this handle are shown as
            // src.
            std::lock_guard<std::mutex> lock(g_mutex);
            g_sourceHandle = *handle;
        }
        Line line(jsonl::record::Kind::Call);
        call(line, "app_source_attach").endArray().key("result").flag(attached);
        line.send();
    }
    return r;
}

int __real_core_rpc_attach(core_rpc_info_t** handle);
int __wrap_core_rpc_attach(core_rpc_info_t** handle)
{
    const int r = __real_core_rpc_attach(handle);
    if (cp::rec::active()) {
        // The platform fills in a pointer here, so both the caller's slot and what it now holds
        // are checked before the object is named.
        const bool attached = handle && *handle;
        if (attached)
            cp::rec::nameHandle(*handle, "rpc");
        Line line(jsonl::record::Kind::Call);
        call(line, "core_rpc_attach").endArray().key("result").flag(attached);
        line.send();
    }
    return r;
}

// The result is the coding data's byte 4, the one byte the plug-in reads;
// null when the call failed or gave fewer bytes.
int __real_core_rpc_get_info(core_rpc_info_t* handle, int flags, int info_id, unsigned char* buffer,
                             unsigned char* length, unsigned char* reply);
int __wrap_core_rpc_get_info(core_rpc_info_t* handle, int flags, int info_id, unsigned char* buffer,
                             unsigned char* length, unsigned char* reply)
{
    const int r = __real_core_rpc_get_info(handle, flags, info_id, buffer, length, reply);
    if (cp::rec::active()) {
        Line line(jsonl::record::Kind::Call);
        call(line, "core_rpc_get_info").handle(handle).number(flags).number(info_id).endArray().key("result");
        // Index 4 needs at least five bytes: a length of 5 records buffer[4], a length of 4
        // records null. Without a length pointer, the return code and the buffer alone decide.
        if (r == 0 && buffer && (!length || *length > 4))
            line.number(buffer[4]);
        else
            line.null();
        line.send();
    }
    return r;
}

uint64_t __real_ov_object_signal_connect(void* object, const char* name, OVSignalHandler handler, void* user_data);
uint64_t __wrap_ov_object_signal_connect(void* object, const char* name, OVSignalHandler handler, void* user_data)
{
    const uint64_t id = __real_ov_object_signal_connect(object, name, handler, user_data);
    if (cp::rec::active()) {
        // An id of 0 means that the connection failed. It is recorded as false and not remembered,
        // as there will be nothing to disconnect.
        if (id) {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_connections[id] = {cp::rec::handleName(object), name ? name : ""};
        }
        Line line(jsonl::record::Kind::Call);
        call(line, "ov_object_signal_connect").handle(object).text(name).endArray().key("result").flag(id != 0);
        line.send();
    }
    return id;
}

void __real_ov_object_signal_disconnect(uint64_t id);
void __wrap_ov_object_signal_disconnect(uint64_t id)
{
    // Recorded before the real disconnect, so anything the platform does during it follows this
    // line.
    if (cp::rec::active()) {
        // Filled under the lock and used after it, so no lock is held while the line is built.
        std::pair<std::string, std::string> known;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            auto it = g_connections.find(id);
            if (it != g_connections.end()) {
                known = it->second;
                found = true;
                // The id is forgotten before the platform gives it up. A later connection that
                // receives the same id then starts with a fresh entry.
                g_connections.erase(it);
            }
        }
        Line line(jsonl::record::Kind::Call);
        call(line, "ov_object_signal_disconnect");
        // An id that was not remembered, for instance one connected while recording was off, gives
        // two nulls. The call has two arguments in the recording either way.
        if (found)
            line.text(known.first.c_str()).text(known.second.c_str());
        else
            line.null().null();
        line.endArray().send();
    }
    __real_ov_object_signal_disconnect(id);
}

// One text in, one call of the error log; other formats are formatted here.
void __real_app_errorlog_output(const char* module, const char* level, const char* format, ...);
// The text is built even when nothing is recorded, because a variadic list cannot be handed on to
// another variadic function. The real log therefore receives finished text.
void __wrap_app_errorlog_output(const char* module, const char* level, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text;
    // The plain "%s" case copies its argument without formatting. A null argument becomes
    // "(null)", as constructing a std::string from a null pointer is undefined.
    if (format && std::strcmp(format, "%s") == 0) {
        const char* s = va_arg(ap, const char*);
        text = s ? s : "(null)";
    } else if (format) {
        va_list copy;
        // vsnprintf uses up the list it is given. The measuring pass works on a copy, so that ap
        // is still at its start for the pass that writes.
        va_copy(copy, ap);
        const int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (n > 0) {
            // One byte more than the text, for the terminator vsnprintf adds. For "code 7", n is
            // 6: the buffer grows to 7 and is cut back to 6. If n is 0 or negative, the text stays
            // empty.
            text.resize(size_t(n) + 1);
            std::vsnprintf(&text[0], text.size(), format, ap);
            text.resize(size_t(n));
        }
    }
    va_end(ap);
    if (cp::rec::active()) {
        Line line(jsonl::record::Kind::Error);
        line.key("text").text(text.data(), text.size());
        line.send();
    }
    // Passed as the argument of "%s", never as the format itself, so a percent sign in the
    // finished text is not interpreted a second time.
    __real_app_errorlog_output(module, level, "%s", text.c_str());
}

} // extern "C"

// ---- property lists ----

namespace {

// Property value types as the middleware documents them.
bool isTextProperty(const char* name)
{
    // This test and the next one decide which type va_arg reads. A name placed in the wrong group
    // would make the walk read its value with the wrong type, which is undefined, so a new
    // property must be added to the right one. No name may match both.
    return !std::strcmp(name, "type") || !std::strcmp(name, "serial") || !std::strcmp(name, "video_sink");
}

bool isIntProperty(const char* name)
{
    // Compares the first 7 characters, the length of "window_", so whatever follows that prefix
    // counts as an int.
    return !std::strcmp(name, "iapType") || !std::strncmp(name, "window_", 7);
}

// A property list walked into pairs; the walk stops at a name of an unknown
// type, as the middleware's does.
struct Property
{
    // Borrowed from the caller's argument list, like the pointer below. A Property is valid only
    // during the hooked call.
    const char* name;
    bool isText;
    const void* pointer; // text value, or a read's target
    // Used for an int that is being set; a read leaves it 0 and delivers through the pointer.
    int number;
};

// Shared by both directions. forwardReads spells out eight pairs by hand and must be extended
// along with this number. In forward each further property doubles the combinations of text and
// int, so 8 already means 511 instantiations.
constexpr int kMaxProperties = 8;

// Turns the array back into a variadic call with correctly typed values. Each step appends one
// name and value to the pack. A text "type" and an int "window_w" of 800 end as real(object,
// "type", pointer, "window_w", 800, null).
template <class Real, class... Done>
void forward(Real real, void* object, const Property* p, int n, int i, Done... done)
{
    // Ends the recursion at compile time. The run-time test of i against n cannot do that, because
    // both branches below are instantiated whatever n is. Two pack entries per property give the
    // limit of 16.
    if constexpr (sizeof...(Done) < 2 * kMaxProperties) {
        if (i < n) {
            if (p[i].isText)
                forward(real, object, p, n, i + 1, done..., p[i].name, p[i].pointer);
            else
                forward(real, object, p, n, i + 1, done..., p[i].name, p[i].number);
            return;
        }
    }
    // The closing null is cast because a bare 0 or NULL in a variadic call may be passed as an int
    // rather than as a pointer.
    real(object, done..., static_cast<const char*>(nullptr));
}

// For a read, every value is a target pointer.
template <class Real>
void forwardReads(Real real, void* object, const Property* p, int n)
{
    // Reads need no type recursion, since a text target and an int target are both pointers.
    // Unused slots stay null.
    const void* t[kMaxProperties] = {};
    const char* names[kMaxProperties] = {};
    for (int i = 0; i < n; ++i)
        names[i] = p[i].name, t[i] = p[i].pointer;
    // The first null name ends the list, so with n = 2 the walk stops at names[2] and the
    // remaining pairs are ignored. With all eight in use, the last argument ends it.
    real(object, names[0], t[0], names[1], t[1], names[2], t[2], names[3], t[3], names[4], t[4], names[5], t[5],
         names[6], t[6], names[7], t[7], static_cast<const char*>(nullptr));
}

} // namespace

extern "C" {

void __real_ov_object_get_properties(void* object, const char* first_name, ...);
void __wrap_ov_object_get_properties(void* object, const char* first_name, ...)
{
    Property p[kMaxProperties] = {};
    int n = 0;
    va_list ap;
    va_start(ap, first_name);
    // Names and values alternate: the body takes the value, then the loop header takes the next
    // name. The walk has to stop at an unknown name, because the type of the value after it is not
    // known.
    for (const char* name = first_name; name && n < kMaxProperties; name = va_arg(ap, const char*)) {
        if (!isTextProperty(name) && !isIntProperty(name))
            break;
        p[n] = {name, isTextProperty(name), va_arg(ap, void*), 0};
        ++n;
    }
    va_end(ap);
    // The real call runs whether or not recording is on, and before the line is built, because it
    // fills the targets that the result is read from.
    forwardReads(__real_ov_object_get_properties, object, p, n);
    if (!cp::rec::active())
        return;
    Line line(jsonl::record::Kind::Call);
    call(line, "ov_object_get_properties").handle(object);
    for (int i = 0; i < n; ++i)
        line.text(p[i].name);
    line.endArray().key("result").beginObject();
    for (int i = 0; i < n; ++i) {
        line.key(p[i].name);
        // A text target holds a string pointer, so it is dereferenced once to reach the string.
        // The string is only read here and still belongs to the caller. An int target is read
        // directly.
        if (!p[i].pointer)
            line.null();
        else if (p[i].isText)
            line.text(*static_cast<gchar* const*>(p[i].pointer));
        else
            line.number(*static_cast<const int*>(p[i].pointer));
    }
    line.endObject().send();
}

void __real_ov_object_set_properties(void* object, const char* first_name, ...);
void __wrap_ov_object_set_properties(void* object, const char* first_name, ...)
{
    Property p[kMaxProperties] = {};
    int n = 0;
    const char* unknown = nullptr;
    va_list ap;
    va_start(ap, first_name);
    for (const char* name = first_name; name && n < kMaxProperties; name = va_arg(ap, const char*)) {
        if (isTextProperty(name)) {
            // A text value is kept as a pointer and an int by value, with isText telling forward
            // and the recording which of the two to use.
            p[n++] = {name, true, va_arg(ap, const char*), 0};
        } else if (isIntProperty(name)) {
            p[n++] = {name, false, nullptr, va_arg(ap, int)};
        } else {
            unknown = name;
            break;
        }
    }
    va_end(ap);
    if (cp::rec::active()) {
        Line line(jsonl::record::Kind::Call);
        call(line, "ov_object_set_properties").handle(object);
        for (int i = 0; i < n; ++i) {
            line.text(p[i].name);
            if (p[i].isText)
                line.text(static_cast<const char*>(p[i].pointer));
            else
                line.number(p[i].number);
        }
        // The name that stopped the walk is still shown. It is paired with null because its value
        // was not read.
        if (unknown)
            line.text(unknown).null();
        line.endArray().send();
    }
    // Hands on the pairs that were walked, whether or not recording is on, since the original
    // argument list has been consumed.
    forward(__real_ov_object_set_properties, object, p, n, 0);
}

} // extern "C"

// ---- the configuration store: what it answers, by file name ----
//
// Where the store keeps its files, and in what form, is its own business:
// the recording holds what it answered and what the plug-in set, as for
// every other platform call, and the import rebuilds the files from them.
// A release is shown without its result, which the plug-in never reads.

namespace {

std::mutex g_storeMutex; // a leaf: open instances and the files they belong to
// Keyed by the instance's address, which is all that later store calls carry. An entry lives from
// the recorded open to the recorded release.
std::unordered_map<const io_conf_inst_t*, std::string> g_storeFiles;

// Returns a copy, so the name remains valid when another thread releases the instance right after
// the lock is dropped. An instance that is not in the map gives an empty name.
std::string storeFile(const io_conf_inst_t* instance)
{
    std::lock_guard<std::mutex> lock(g_storeMutex);
    auto it = g_storeFiles.find(instance);
    return it == g_storeFiles.end() ? std::string() : it->second;
}

// {"kind":"call","api":"CHmiBackUp::OP","args":[file, section, key ...
Line& storeCall(Line& line, const char* op, const io_conf_inst_t* instance, const char* section, const char* key)
{
    // Looked up before the line is written, as the file name is the first argument. The array
    // stays open, so that the set calls can add their value after section and key.
    const std::string file = storeFile(instance);
    call(line, op).text(file.data(), file.size()).text(section).text(key);
    return line;
}

} // namespace

// size_t's mangling comes from the build, which routes the same symbol here.
#define CP_STORE_GET_STRING "_ZN10CHmiBackUp14getStringValueEP14io_conf_inst_tPKcS3_Pc" CARPLAY_SIZE_T_MANGLED

extern "C" {

void __real__ZN10CHmiBackUp14openConfigFileEPP14io_conf_inst_tPKcS4_(io_conf_inst_t** instance, const char* file,
                                                                      const char* default_content);
// The function name is the mangled symbol of the C++ member, which encodes its parameter types. If
// the member's signature changes, this name must change with it, or the link no longer routes the
// call here.
void __wrap__ZN10CHmiBackUp14openConfigFileEPP14io_conf_inst_tPKcS4_(io_conf_inst_t** instance, const char* file,
                                                                      const char* default_content)
{
    __real__ZN10CHmiBackUp14openConfigFileEPP14io_conf_inst_tPKcS4_(instance, file, default_content);
    if (!cp::rec::active())
        return;
    // The open delivers the instance through the pointer, so it can be read only after the real
    // call. Assigning replaces an older entry if the store hands out the same address again.
    if (instance && *instance) {
        std::lock_guard<std::mutex> lock(g_storeMutex);
        g_storeFiles[*instance] = file ? file : "";
    }
    Line line(jsonl::record::Kind::Call);
    call(line, "CHmiBackUp::openConfigFile").text(file).endArray().send();
}

// The symbol is set by an assembler label because a string can be joined from parts at compile
// time and an identifier cannot be spelled that way here. size_t is mangled as j where it is
// unsigned int and as m where it is unsigned long.
void real_store_get_string(io_conf_inst_t* instance, const char* section, const char* key, char* buffer,
                           size_t size) __asm__("__real_" CP_STORE_GET_STRING);
void wrap_store_get_string(io_conf_inst_t* instance, const char* section, const char* key, char* buffer,
                           size_t size) __asm__("__wrap_" CP_STORE_GET_STRING);
void wrap_store_get_string(io_conf_inst_t* instance, const char* section, const char* key, char* buffer, size_t size)
{
    real_store_get_string(instance, section, key, buffer, size);
    if (!cp::rec::active())
        return;
    Line line(jsonl::record::Kind::Call);
    storeCall(line, "CHmiBackUp::getStringValue", instance, section, key).endArray().key("result");
    // strnlen stops at size, so a buffer that was filled to the end without a terminator is not
    // read past its limit.
    if (buffer && size)
        line.text(buffer, strnlen(buffer, size));
    else
        line.null();
    line.send();
}

void __real__ZN10CHmiBackUp14setStringValueEP14io_conf_inst_tPKcS3_S3_(io_conf_inst_t* instance, const char* section,
                                                                      const char* key, const char* value);
void __wrap__ZN10CHmiBackUp14setStringValueEP14io_conf_inst_tPKcS3_S3_(io_conf_inst_t* instance, const char* section,
                                                                      const char* key, const char* value)
{
    // A set has no answer to wait for, so it is recorded before the store is called. The get hooks
    // record afterwards, because they show what the store delivered.
    if (cp::rec::active()) {
        Line line(jsonl::record::Kind::Call);
        storeCall(line, "CHmiBackUp::setStringValue", instance, section, key).text(value).endArray().send();
    }
    __real__ZN10CHmiBackUp14setStringValueEP14io_conf_inst_tPKcS3_S3_(instance, section, key, value);
}

void __real__ZN10CHmiBackUp15getIntegerValueEP14io_conf_inst_tPKcS3_Pi(io_conf_inst_t* instance, const char* section,
                                                                      const char* key, int* value);
void __wrap__ZN10CHmiBackUp15getIntegerValueEP14io_conf_inst_tPKcS3_Pi(io_conf_inst_t* instance, const char* section,
                                                                      const char* key, int* value)
{
    __real__ZN10CHmiBackUp15getIntegerValueEP14io_conf_inst_tPKcS3_Pi(instance, section, key, value);
    if (!cp::rec::active())
        return;
    Line line(jsonl::record::Kind::Call);
    storeCall(line, "CHmiBackUp::getIntegerValue", instance, section, key).endArray().key("result");
    // Shows what the variable holds after the call. If the store leaves it untouched, that is the
    // value the caller had put there.
    if (value)
        line.number(*value);
    else
        line.null();
    line.send();
}

void __real__ZN10CHmiBackUp15setIntegerValueEP14io_conf_inst_tPKcS3_i(io_conf_inst_t* instance, const char* section,
                                                                      const char* key, int value);
void __wrap__ZN10CHmiBackUp15setIntegerValueEP14io_conf_inst_tPKcS3_i(io_conf_inst_t* instance, const char* section,
                                                                      const char* key, int value)
{
    if (cp::rec::active()) {
        Line line(jsonl::record::Kind::Call);
        storeCall(line, "CHmiBackUp::setIntegerValue", instance, section, key).number(value).endArray().send();
    }
    __real__ZN10CHmiBackUp15setIntegerValueEP14io_conf_inst_tPKcS3_i(instance, section, key, value);
}

bool __real__ZN10CHmiBackUp17ConfigFileReleaseEP14io_conf_inst_t(io_conf_inst_t* instance);
bool __wrap__ZN10CHmiBackUp17ConfigFileReleaseEP14io_conf_inst_t(io_conf_inst_t* instance)
{
    if (!cp::rec::active())
        return __real__ZN10CHmiBackUp17ConfigFileReleaseEP14io_conf_inst_t(instance);
    // The name is taken out of the map before the real release. Once released, the address may be
    // given to a new open on another thread, and erasing afterwards could remove that new entry.
    std::string file;
    {
        std::lock_guard<std::mutex> lock(g_storeMutex);
        auto it = g_storeFiles.find(instance);
        if (it != g_storeFiles.end()) {
            file = std::move(it->second);
            g_storeFiles.erase(it);
        }
    }
    // Goes back to the caller unchanged, though the recorded line leaves it out.
    const bool kept = __real__ZN10CHmiBackUp17ConfigFileReleaseEP14io_conf_inst_t(instance);
    Line line(jsonl::record::Kind::Call);
    call(line, "CHmiBackUp::ConfigFileRelease").text(file.data(), file.size()).endArray().send();
    return kept;
}

} // extern "C"

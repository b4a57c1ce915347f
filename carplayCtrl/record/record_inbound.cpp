/*
 * Writes what reaches the program from outside, and the system calls it makes, as lines of a
 * recording. Each function builds one Line as a chain of keys and values and ends it with send().
 * Signals are the exception: beginSignal, one putSignalArg per argument and endSignal share a Line
 * and must run in that order. The functions in `os` are called by the forwarders once the real
 * call has returned, with its result first. The only state kept here is the table of open paths,
 * which lets a write be recorded by path.
 */
#include "record/record_inbound.h"

#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <sys/mount.h>

#include <QByteArray>
#include <QString>

// The `__real_` prefix is the linker's name for a function replaced with its --wrap option, so a
// call through it goes past the wrapper.
extern "C" void __real_ov_object_get_properties(void* object, const char* first_name, ...);

namespace cp::rec {

// The second parameter is only a tag: its type picks the overload, and so the form in which the
// argument is written.
void putSignalArg(Line& line, hu::ov::Text, const char* value)
{
    line.text(value);
}

void putSignalArg(Line& line, hu::ov::Real, double value)
{
    line.real(value);
}

void putSignalArg(Line& line, hu::ov::Count, guint value)
{
    line.number((long long)value);
}

void putSignalArg(Line& line, hu::ov::Mask, unsigned char value)
{
    line.number(value);
}

// The address's bytes as the scenario's text; an empty array reads as "".
void putSignalArg(Line& line, hu::ov::Address, GVariant* value)
{
    if (!value) {
        line.null();
        return;
    }
    // Both branches yield a reference of our own, so the single unref below fits either way and
    // the caller's value stays untouched.
    GVariant* inner = g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT) ? g_variant_get_variant(value)
                                                                          : g_variant_ref(value);
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_BYTESTRING)) {
        // The elements are one byte wide, so n is a byte count. The bytes belong to `inner` and
        // must be used before the unref.
        gsize n = 0;
        const void* bytes = g_variant_get_fixed_array(inner, &n, 1);
        line.text(static_cast<const char*>(bytes), n);
    } else {
        line.null();
    }
    g_variant_unref(inner);
}

void putSignalArg(Line& line, hu::ov::TextVariant, GVariant* value)
{
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        line.text(g_variant_get_string(value, nullptr));
    else
        line.null();
}

// Leaves the "args" array open for the putSignalArg calls; endSignal closes the array and the
// object.
void beginSignal(Line& line, const char* name, const void* device)
{
    line.key("step").beginObject().key("signal").text(name).key("dev").handle(device).key("args").beginArray();
}

void endSignal(Line& line)
{
    line.endArray().endObject().send();
}

namespace {
// Leaves the step object open, so the caller has to close it with endObject() before send().
Line& step(Line& line, const char* key)
{
    return line.key("step").beginObject().key(key);
}
} // namespace

void tick(const char* timer)
{
    // Tested here, whereas the functions in `os` rely on HU_OS_RECORD having done so.
    if (!active())
        return;
    Line line(jsonl::record::Kind::In);
    step(line, jsonl::record::kStepTick).text(timer).endObject().send();
}

void inDevices(OVCore* core, OVDev* dev, OVDevEvents event)
{
    enterRole("middleware");
    nameHandle(core, "core");
    // The properties the core reads next, read here for the step (a read
    // has no effect on the device).
    gchar* type = nullptr;
    gchar* serial = nullptr;
    // INT_MIN stands for "not read": if the value is still there afterwards, the key is left out
    // of the step. The null strings above work the same way.
    int iapType = INT_MIN;
    if (dev)
        __real_ov_object_get_properties(dev, "type", &type, "serial", &serial, "iapType", &iapType, NULL);
    Line line(jsonl::record::Kind::In);
    step(line, "attach").handle(dev);
    if (type)
        line.key("type").text(type);
    if (iapType != INT_MIN)
        line.key("iapType").number(iapType);
    if (serial)
        line.key("serial").text(serial);
    line.key("event").number(event).endObject().send();
    // The strings read above are copies owned here; g_free accepts null for those that were not
    // set.
    g_free(type);
    g_free(serial);
}

void inCoreEvent(OVCore* core, OVCoreEvent event, const char* text)
{
    enterRole("middleware");
    nameHandle(core, "core");
    Line line(jsonl::record::Kind::In);
    step(line, "core_event").number(event);
    if (text)
        line.key("text").text(text);
    line.endObject().send();
}

void inPbInfo(OVPb*, OVPbInfoType type, OVPbInfoData* data)
{
    enterRole("middleware");
    Line line(jsonl::record::Kind::In);
    // Only whether data came along is recorded, not what it holds.
    step(line, "pb_info").number(type).key("data").flag(data != nullptr).endObject().send();
}

void inPbStatus(OVPb*, OVPbStatusType status)
{
    enterRole("middleware");
    Line line(jsonl::record::Kind::In);
    step(line, "pb_status").number(status).endObject().send();
}

void inDetach(OVDev* dev)
{
    enterRole("middleware");
    Line line(jsonl::record::Kind::In);
    step(line, "detach").handle(dev).endObject().send();
}

void inStatus(OVDev* dev, OVDevStatus status)
{
    enterRole("middleware");
    Line line(jsonl::record::Kind::In);
    step(line, "status").number(status).key("dev").handle(dev).endObject().send();
}

void inSource(source_specific_t specific, source_action_t action, source_power_state_t power)
{
    enterRole("source");
    Line line(jsonl::record::Kind::In);
    step(line, "source").number(specific).key("action").number(action).key("power").number(power).endObject().send();
}

// ---- the OS seam ----

namespace {

std::mutex g_mutex; // a leaf: the paths of the open descriptors
// Filled by open, emptied by close and looked up by write, which may run on different threads.
std::map<int, std::string> g_openPaths;

Line& call(Line& line, const char* api)
{
    return line.key("api").text(api).key("args").beginArray();
}

} // namespace

namespace os {

void umount2(int r, const char* path, int flags)
{
    Line line(jsonl::record::Kind::Call);
    call(line, "umount2").text(path ? path : "");
    // Only this exact value is written by name; combined with another flag it goes out as a
    // number.
    if (flags == MNT_DETACH)
        line.text("MNT_DETACH");
    else
        line.number(flags);
    line.endArray().key("result").number(r).send();
}

void open(int r, const char* path, int)
{
    // A failed open has no descriptor to remember. A number handed out again simply replaces the
    // old path.
    if (r >= 0 && path) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_openPaths[r] = path;
    }
    Line line(jsonl::record::Kind::Call);
    // The result is kept as success or failure, so the descriptor number does not enter the
    // recording.
    call(line, "open").text(path).endArray().key("result").flag(r >= 0).send();
}

void write(ssize_t r, int fd, const void* data, size_t length)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_openPaths.find(fd);
        // A descriptor that did not come through open above, such as a socket, has no path here
        // and its writes are not recorded.
        if (it == g_openPaths.end())
            return;
        // Copied, so that the lock is released before the line is built and sent.
        path = it->second;
    }
    Line line(jsonl::record::Kind::Call);
    // The text is everything the caller asked to write; how much was taken shows in the result.
    call(line, "sysfs_write").text(path.c_str()).text(static_cast<const char*>(data), data ? length : 0);
    line.endArray().key("result").number((long long)r).send();
}

void close(int, int fd)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_openPaths.erase(fd);
}

void system(int r, const char* command)
{
    Line line(jsonl::record::Kind::Call);
    call(line, "system").text(command ? command : "").endArray().key("result").number(r).send();
}

void usleep(int, unsigned int microseconds)
{
    Line line(jsonl::record::Kind::Call);
    call(line, "usleep").number(microseconds).endArray().send();
}

void puts(int, const char* line)
{
    Line out(jsonl::record::Kind::Stdout);
    out.key("text").text(line ? line : "").send();
}

// HU_OS_RECORD needs a function of the same name for each forwarded call, so those with nothing to
// record have an empty one.
void socket(int, int, int, int) {}

void connect(int, int, const sockaddr*, socklen_t) {}

// One event per receive, as the feed got it; the service closing is a gps_close.
void recv(ssize_t r, int, void* buffer, size_t, int)
{
    // An error or a timeout brought no data, so it leaves no event.
    if (r < 0)
        return;
    Line line(jsonl::record::Kind::In);
    if (r == 0) {
        step(line, "gps_close").flag(true).endObject().send();
        return;
    }
    // Text goes as it came; bytes that are not UTF-8, or control characters
    // other than the line ends and tabs, in base64.
    const char* p = static_cast<const char*>(buffer);
    std::string text;
    // `text` is used only if the whole chunk could be converted; otherwise the original bytes are
    // encoded instead.
    if (appendJsonText(text, p, size_t(r))) {
        step(line, "gps").raw(text);
    } else {
        // fromRawData does not copy, but toBase64 makes bytes of its own at once, so nothing
        // points into the caller's buffer afterwards.
        const QByteArray b64 = QByteArray::fromRawData(p, int(r)).toBase64();
        step(line, "gps_b64").text(b64.constData(), size_t(b64.size()));
    }
    // Closes the step object that either branch has opened.
    line.endObject().send();
}

void shutdown(int, int, int) {}

} // namespace os
} // namespace cp::rec

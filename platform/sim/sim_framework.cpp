// The simulated HMI framework pieces and the audio-source manager.
#include "sim_internal.h"

#include "app_source.h"
#include "core_rpc.h"
#include "hmi_framework.h"
#include "hmi_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Answers the plug-in's framework and audio-source calls from the current platform settings. A
// call is recorded before its handle is checked, so refused calls appear in the trace too.
// Registering stores one callback, which sourceRequest() later runs on the source thread;
// detaching or resetting clears it. Error texts, and debug texts when switched on, become trace
// events of their own kinds.
struct _core_rpc_info
{
    int unused;
};

namespace sim {
namespace detail {
namespace {

const app_source_handle_t kSourceHandle = 1;
// Only its address matters: core_rpc_attach() hands it out, core_rpc_get_info() compares against
// it and the trace names it "rpc".
core_rpc_info_t g_rpc{0};
std::atomic<app_source_callback_t> g_sourceCallback{nullptr};
std::atomic<bool> g_debugTrace{false};

// The one valid handle, 1, shows as "src"; another value, such as the 0 from a refused attach,
// shows as its number.
QJsonValue sourceHandle(app_source_handle_t handle)
{
    return handle == kSourceHandle ? QJsonValue(QStringLiteral("src")) : QJsonValue(handle);
}

} // namespace

QJsonValue frameworkObjectName(const void* object)
{
    return object == &g_rpc ? QJsonValue(QStringLiteral("rpc")) : QJsonValue(QJsonValue::Null);
}

// The debug trace switch is not touched here, so it keeps its setting across a reset.
void resetFramework()
{
    g_sourceCallback = nullptr;
    sourceThread();
}

} // namespace detail

void setDebugTrace(bool on)
{
    detail::g_debugTrace = on;
}

void sourceRequest(int source, int action, int power)
{
    // Read once, so the null test and the call use the same pointer even if the plug-in detaches
    // in between.
    const app_source_callback_t callback = detail::g_sourceCallback;
    detail::sourceThread().run([&] {
        if (callback)
            callback(source, action, power);
    });
}

} // namespace sim

using namespace sim;
using namespace sim::detail;

extern "C" {

int app_source_attach(app_source_handle_t* handle)
{
    recordCall("app_source_attach", {});
    if (handle)
        *handle = platform().app_source_attach ? kSourceHandle : 0;
    return platform().app_source_attach ? 0 : -1;
}

int app_source_register_callback_for_hmi_cp(app_source_handle_t handle, app_source_callback_t callback)
{
    recordCall("app_source_register_callback_for_hmi_cp", {sourceHandle(handle)});
    // A wrong handle leaves an earlier callback in place.
    if (handle != kSourceHandle)
        return -1;
    g_sourceCallback = callback;
    return 0;
}

int app_source_action_result(app_source_handle_t handle, source_specific_t specific, source_action_t action,
                             int result)
{
    recordCall("app_source_action_result", {sourceHandle(handle), specific, action, result});
    return handle == kSourceHandle ? 0 : -1;
}

int app_source_dettach(app_source_handle_t handle)
{
    recordCall("app_source_dettach", {sourceHandle(handle)});
    if (handle != kSourceHandle)
        return -1;
    g_sourceCallback = nullptr;
    return 0;
}

int core_rpc_attach(core_rpc_info_t** handle)
{
    recordCall("core_rpc_attach", {});
    // On refusal the caller's pointer is left unwritten, whereas app_source_attach() writes 0.
    if (handle && platform().core_rpc)
        *handle = &g_rpc;
    return platform().core_rpc ? 0 : -1;
}

int core_rpc_get_info(core_rpc_info_t* handle, int flags, int info_id, unsigned char* buffer, unsigned char* length,
                      unsigned char* reply)
{
    recordCall("core_rpc_get_info", {objectName(handle), flags, info_id});
    (void)reply;
    if (handle != &g_rpc || !buffer)
        return -1;
    // Vehicle coding data: only byte 4 carries meaning here.
    const unsigned char coding[24] = {0, 0, 0, 0, static_cast<unsigned char>(platform().coding_byte4)};
    // Copies all 24 bytes whatever `length` held on entry, so the buffer must have that much room.
    // With the default coding_byte4 of 16, byte 4 is 16 and the others are 0.
    std::memcpy(buffer, coding, sizeof coding);
    if (length)
        *length = sizeof coding;
    return 0;
}

void app_errorlog_output(const char*, const char*, const char* format, ...)
{
    char text[2048] = {0};
    // A null format still records an event, with empty text; longer texts are cut at 2047 bytes.
    if (format) {
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
    }
    record(QStringLiteral("error"), {{QStringLiteral("text"), QString::fromUtf8(text)}});
}

void oru_debug_log(int, int, const char* format, ...)
{
    // Trace chatter is not part of the recorded boundary unless asked for.
    if (!g_debugTrace || !format)
        return;
    char text[2048] = {0};
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // Trimming drops the line break that a log text may end with.
    record(QStringLiteral("debug"), {{QStringLiteral("text"), QString::fromUtf8(text).trimmed()}});
}

} // extern "C"

CMessageTransfer* CMessageTransfer::instance()
{
    // Created on first use and never deleted, so the pointer stays valid during static destruction
    // at exit.
    static CMessageTransfer* transfer = new CMessageTransfer;
    return transfer;
}

void CMessageTransfer::connectionCarplayCtrl()
{
    recordCall("CMessageTransfer::connectionCarplayCtrl", {});
}

CDiagCtrl::CDiagCtrl() {}
CDiagCtrl::~CDiagCtrl() {}

int CDiagCtrl::getIpodSwitch()
{
    recordCall("CDiagCtrl::getIpodSwitch", {});
    return platform().ipod_switch;
}

CBTCtrl::CBTCtrl() {}
CBTCtrl::~CBTCtrl() {}

void CBTCtrl::setBTPCMStateToCore(bool state)
{
    recordCall("CBTCtrl::setBTPCMStateToCore", {state});
}

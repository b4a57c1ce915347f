// Middleware registration and core events.
#include "CarplayLib.h"

#include "commands/middleware_values.h"

#include <cstring>

#include "CHmiBackUp.h"
#include "commands/middleware_values.h"
#include "hu_fixed.h"
#include "core/cp_dispatch.h"
#include "core/cp_log.h"
#include "core/cp_states.h"
#include "hmi_framework.h"
#include "hu_os.h"

namespace {

// The info id of the vehicle coding data in the HMI core RPC.
const int kCodingInfoId = 1388;

// What the core events listener prints for each event it knows.
const char* coreEventText(OVCoreEvent event)
{
    // Event 1 has no text here, so it takes the default path like any unknown number, and the
    // caller logs an error for the null result.
    switch (event) {
    case 0:
        return "Orvane v2.0 has been started";
    case 2:
        return "No plugins be found";
    case 3:
        return "Invalid Orvane v2.0 plugin be found";
    case 4:
        return "Success load a plugin";
    case 5:
        return "Failed load a plugin";
    default:
        return nullptr;
    }
}

} // namespace

void CCarplayLib::carplay_Lib_registerCallBack()
{
    writeTrace("carplay_Lib_registerCallBack()");

    if (OVIpcConnection* connection = ov_ipc_connection_create())
        ov_ipc_media_client_init(connection);
    else
        writeErrorLine("@KVR**CCarplayLib::carplay_Lib_registerCallBack**");

    // The middleware may already be running from an earlier registration, so
    // its thread reads these members while we write them.
    OVPb* pb = ov_pb_create();
    const CpTrampolines& trampolines = listenerTrampolines();
    {
        StateLock lock(m_state_mutex);
        m_pb = pb;
        if (!pb) {
            writeErrorLine("@KVR**CCarplayLib::carplay_Lib_registerCallBack*m_pb == NULL*");
            return;
        }
        m_pb_events_listener = {trampolines.pb_events, nullptr};
        m_pb_status_listener = {trampolines.pb_status, nullptr};
        m_devices_listener = {trampolines.devices, nullptr};
        m_core_events_listener = {trampolines.core_events, nullptr};
    }
    ov_pb_register_events_listener(pb, &m_pb_events_listener);
    ov_pb_register_status_listener(pb, &m_pb_status_listener);
    ov_core_register_events_listener(&m_core_events_listener);
    ov_core_register_devices_listener(&m_devices_listener);

    int ipodSwitch = cp::IpodSwitchOn;
    int coding = 1; // any coding but 0 leaves CarPlay on
    unsigned char codingLength = 0;
    // The coding buffer is only touched here, on the host's thread.
    std::memset(m_coding_data, 0, 24);
    core_rpc_info_t* rpc = nullptr;
    {
        StateLock lock(m_state_mutex);
        rpc = m_cp_rpc_info;
    }

    ipodSwitch = CMultileton<CDiagCtrl>::instance()->getIpodSwitch();

    if (rpc) {
        const int ret = core_rpc_get_info(rpc, 0, kCodingInfoId, m_coding_data, &codingLength, m_coding_data);
        coding = (m_coding_data[4] & 0x30) >> 4;
        CP_TRACE(cp::TraceLevel, "ret = %d\n", ret);
        CP_TRACE(cp::TraceLevel, "coding = %d\n", coding);
        CP_TRACE(cp::TraceLevel, "codingDateArrayForRPCLength: %d\n", codingLength);
    } else {
        writeErrorLine("@KVR**CCarplayLib::carplay_Lib_registerCallBack*NULL == m_cp_rpc_info*");
    }

    if (ipodSwitch == cp::IpodSwitchOn || coding == cp::CodingCarplayOff) {
        CP_TRACE(cp::TraceLevel, "%s carplay is close \n", "carplay_Lib_registerCallBack");
        ov_misc_set_iap_device_mode(cp::IapDeviceModeOff);
        return;
    }

    int width = 0;
    int height = 0;
    {
        StateLock lock(m_state_mutex);
        width = m_resolutionw;
        height = m_resolutionh;
    }
    CHmiBackUp::lockMutex();
    io_conf_inst_t* conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, hu::kKnownDevicesFile, cp_def_content);
    CHmiBackUp::getIntegerValue(conf, "carplay", "m_resolutionw", &width);
    CHmiBackUp::getIntegerValue(conf, "carplay", "m_resolutionh", &height);
    CHmiBackUp::ConfigFileRelease(conf);
    CHmiBackUp::releaseMutex();
    // A size no window can have reads as the file's default.
    if (!cp::videoSideFits(width)) {
        writeErrorLine("@KVR**CCarplayLib::carplay_Lib_registerCallBack*m_resolutionw*");
        width = cp::kDefaultVideoSide;
    }
    if (!cp::videoSideFits(height)) {
        writeErrorLine("@KVR**CCarplayLib::carplay_Lib_registerCallBack*m_resolutionh*");
        height = cp::kDefaultVideoSide;
    }

    int lastScreen = 0;
    {
        StateLock lock(m_state_mutex);
        m_resolutionw = width;
        m_resolutionh = height;
        lastScreen = m_last_screen;
    }
    CHmiBackUp::cp_lockMutex();
    conf = nullptr;
    CHmiBackUp::openConfigFile(&conf, hu::kLastScreenFile, cp_def_lastscreen);
    CHmiBackUp::getIntegerValue(conf, "carplay_lastscreen", "m_lastscreen", &lastScreen);
    CP_TRACE(cp::TraceLevel, "m_last_screen = %d\n", lastScreen);
    CHmiBackUp::ConfigFileRelease(conf);
    CHmiBackUp::cp_releaseMutex();
    {
        StateLock lock(m_state_mutex);
        m_last_screen = lastScreen;
    }

    read_gpsdata_from_file();
    ov_misc_set_iap_device_mode(cp::IapDeviceModeCarplay);
    ov_core_start();
    read_xml_btaddress();
}

void CCarplayLib::cp_Lib_eventCallback(OVCore* core, OVCoreEvent event, const char* text, void* user_data)
{
    CP_TRACE(cp::TraceLevel, "%s,core = %d\n", "cp_Lib_eventCallback", tracedHandle(core));
    CP_TRACE(cp::TraceLevel, "%s,event = %d\n", "cp_Lib_eventCallback", event);
    CP_TRACE(cp::TraceLevel, "%s,text = %s\n", "cp_Lib_eventCallback", text ? text : "(null)");
    CP_TRACE(cp::TraceLevel, "%s,user_data = %d\n", "cp_Lib_eventCallback", tracedHandle(user_data));

    if (const char* line = coreEventText(event))
        hu_puts(line);
    else
        writeErrorLine("@KVR**CCarplayLib::cp_Lib_eventCallback*default*");
}

// Device attach: the session device and the iAP2 link.
#include "CarplayLib.h"

#include <iterator>
#include <type_traits>

#include "CHmiBackUp.h"
#include "commands/middleware_values.h"
#include "core/cp_dispatch.h"
#include "core/cp_log.h"
#include "core/cp_signal_slots.h"
#include "core/cp_states.h"
#include "hmi_framework.h"

namespace {

// Sorts a newly attached device by its type and brings up either the session or the iAP2 link. The
// callback only reads the type; the two attach methods take a reference on the device, connect its
// signals, and store the handle and signal ids in members that the detach code later releases.
// m_state_mutex guards that shared state and is held in short scopes, with the device library
// called and Qt signals emitted between them.
static_assert(std::extent<decltype(CCarplayLib::m_ovsignal)>::value == cp::kSignalSlots,
              "the slot map covers m_ovsignal");

} // namespace

void CCarplayLib::carplay_Lib_attachCallback(OVCore* core, OVDev* dev, OVDevEvents event, void* user_data)
{
    CP_TRACE(cp::TraceLevel, "%s,core = %d\n", "carplay_Lib_attachCallback", tracedHandle(core));
    CP_TRACE(cp::TraceLevel, "%s,user_data = %d\n", "carplay_Lib_attachCallback", tracedHandle(user_data));

    gchar* type = nullptr;
    if (dev)
        ov_object_get_properties(dev, "type", &type, NULL);

    if (event != OV_DEV_ATTACHED) {
        writeErrorLine("@KVR**CCarplayLib::carplay_Lib_attachCallback**");
    } else if (g_strcmp0(type, "carplay") == 0) {
        attachSessionDevice(dev);
    } else if (g_strcmp0(type, "iap2") == 0) {
        attachIap2Link(dev);
    }
    g_free(type);
}

void CCarplayLib::attachSessionDevice(OVDev* dev)
{
    {
        StateLock lock(m_state_mutex);
        // Even a duplicate device proves the session came: the watchdog must not fire.
        m_carplayconnectok = true;
        if (m_carplay_Lib_connectStatus == cp::DeviceConnected) {
            writeTrace("m_carplay_Lib_connectStatus == CP_DEVICE_CONNECT");
            return;
        }
    }

    const bool referenced = ov_object_ref(dev) != nullptr;
    {
        StateLock lock(m_state_mutex);
        // Without our reference the handle may vanish under us, and a later
        // detach or restart must not release a reference we never took.
        m_global_dev = referenced ? dev : nullptr;
        if (!referenced)
            return;
    }

    CMultileton<CBTCtrl>::instance()->setBTPCMStateToCore(false);

    uint64_t ids[std::size(cp::kSessionSignals)];
    for (size_t i = 0; i < std::size(cp::kSessionSignals); ++i)
        ids[i] = connectSignal(dev, cp::kSessionSignals[i].signal);
    {
        StateLock lock(m_state_mutex);
        for (size_t i = 0; i < std::size(cp::kSessionSignals); ++i)
            m_ovsignal[cp::kSessionSignals[i].slot] = ids[i];
        m_carplay_Lib_connectStatus = cp::DeviceConnected;
    }

    carplayLib_Set_CheckMAC();

    emit carplayStatusChanged(cp::DeviceConnected);
    emit cp_timer_start();
}

void CCarplayLib::attachIap2Link(OVDev* dev)
{
    int iapType = 0;
    ov_object_get_properties(dev, "iapType", &iapType, NULL);
    CP_TRACE(cp::TraceLevel, "iapType = %d\n", iapType);

    gchar* serial = nullptr;
    if (iapType == cp::Iap2CarplayMode) {
        {
            StateLock lock(m_state_mutex);
            if (m_iap2connect_status) {
                writeTrace("iap2connetc_status == true");
                return;
            }
        }
        if (!ov_object_ref(dev)) {
            writeTrace("obgect_iap2 == NULL");
            return;
        }
        const uint64_t macSerialId = connectSignal(dev, cp::kMacSerialSignal.signal);

        OVPb* pb = nullptr;
        int width = 0;
        int height = 0;
        {
            StateLock lock(m_state_mutex);
            m_ovsignal[cp::kMacSerialSignal.slot] = macSerialId;
            m_iap2connect_status = true;
            m_iap2 = dev;
            pb = m_pb;
            width = cp::videoSide(m_resolutionw);
            height = cp::videoSide(m_resolutionh);
        }
        ov_object_set_properties(pb, "video_sink", "glimagesink", "window_x", 0, "window_y", 160, "window_width",
                                 width, "window_height", height, NULL);
        ov_misc_set_righthand(1);
        ov_misc_save_pb(pb);

        ov_object_get_properties(dev, "serial", &serial, NULL);
        cp_first_connect(serial);
        if (getInitModeTime() == cp::InitModesOwed)
            carplayLib_Set_Initmode();

        QString btAddress;
        {
            StateLock lock(m_state_mutex);
            m_status_listener = {listenerTrampolines().dev_status, dev};
            m_detach_listener = {listenerTrampolines().iap2_detach, nullptr};
            btAddress = m_btAddress;
        }
        ov_dev_register_status_listener(dev, &m_status_listener);
        ov_dev_register_detach_listener(dev, &m_detach_listener);

        // The option file's read lets only an address through; empty: none.
        if (const std::optional<QByteArray> ids = cp::bluetoothIds(btAddress))
            ov_misc_set_bluetoothids(ids->constData());

        {
            // Cleared here rather than in the queued slot: a session device may
            // attach before the slot runs, and its attach must still count.
            StateLock lock(m_state_mutex);
            m_carplayconnectok = false;
        }
        emit carplayIap2ConnectStart();
    }

    CHmiBackUp::lockMutex();
    if (serial)
        cp_update_known_devices(serial);
    CHmiBackUp::releaseMutex();
    g_free(serial);
}

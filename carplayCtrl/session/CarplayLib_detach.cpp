// Session detach, link status and link removal.
#include "CarplayLib.h"

#include <iterator>

#include "core/cp_dispatch.h"
#include "core/cp_log.h"
#include "core/cp_signal_slots.h"
#include "core/cp_states.h"

void CCarplayLib::carplay_Lib_dev_DetachCallback(OVDev* dev, void* user_data)
{
    writeTrace("carplay_Lib_dev_DetachCallback");

    quint64 ids[std::size(cp::kSessionSignals)];
    OVDev* session = nullptr;
    {
        StateLock lock(m_state_mutex);
        if (m_carplay_Lib_connectStatus == cp::DeviceDisconnected)
            return;
        m_initModeTime = cp::InitModesOwed;
        CP_TRACE(cp::TraceLevel, "%s,dev = %d\n", "carplay_Lib_dev_DetachCallback", tracedHandle(dev));
        CP_TRACE(cp::TraceLevel, "%s,user_data = %d\n", "carplay_Lib_dev_DetachCallback", tracedHandle(user_data));
        m_carplay_Lib_connectStatus = cp::DeviceDisconnected;
        for (size_t i = 0; i < std::size(cp::kSessionSignals); ++i)
            ids[i] = m_ovsignal[cp::kSessionSignals[i].slot];
        session = m_global_dev;
        m_global_dev = nullptr;
    }

    for (quint64 id : ids)
        ov_object_signal_disconnect(id);
    if (session)
        ov_object_unref(session);
    else
        writeErrorLine("@KVR**CCarplayLib::carplay_Lib_dev_DetachCallback*NULL == m_global_dev*");

    {
        StateLock lock(m_state_mutex);
        m_cp_out = true;
    }
    cp_screen_close();
}

void CCarplayLib::cp_lib_status_callback(OVDev* dev, OVDevStatus status, void*)
{
    CP_TRACE(cp::TraceLevel, "%s,status = %d\n", "cp_lib_status_callback", status);
    {
        StateLock lock(m_state_mutex);
        if (m_location_signals_connected) {
            writeTrace("cp_lib_status_callback return");
            return;
        }
    }
    if (status != cp::LinkReady) {
        writeErrorLine("@KVR**CCarplayLib::cp_lib_status_callback**");
        return;
    }

    quint64 ids[std::size(cp::kLocationSignals)];
    for (size_t i = 0; i < std::size(cp::kLocationSignals); ++i)
        ids[i] = connectSignal(dev, cp::kLocationSignals[i].signal);
    StateLock lock(m_state_mutex);
    for (size_t i = 0; i < std::size(cp::kLocationSignals); ++i)
        m_ovsignal[cp::kLocationSignals[i].slot] = ids[i];
    m_location_signals_connected = true;
}

void CCarplayLib::iap2_Lib_detach_event(OVDev* dev, void*)
{
    {
        StateLock lock(m_state_mutex);
        CP_TRACE(cp::TraceLevel, "%s,m_iap2connect_status = %d\n", "iap2_Lib_detach_event", m_iap2connect_status);
        if (!m_iap2connect_status)
            return;
        m_initModeTime = cp::InitModesOwed;
        CP_TRACE(cp::TraceLevel, "%s,m_initModeTime = %d\n", "iap2_Lib_detach_event", m_initModeTime);
        CP_TRACE(cp::TraceLevel, "iap2 Device has been removed\n");
    }
    emit cp_iap2_removed();

    if (!dev) {
        writeErrorLine("@KVR**CCarplayLib::iap2_Lib_detach_event*ov_object_get_properties*");
        return;
    }
    gchar* type = nullptr;
    ov_object_get_properties(dev, "type", &type, NULL);
    if (!type) {
        CP_TRACE(cp::TraceLevel, "_dev_type == NULL\n");
        return;
    }

    if (g_strcmp0(type, "iap2") == 0) {
        OVDev* link = nullptr;
        {
            StateLock lock(m_state_mutex);
            link = m_iap2;
        }
        g_log(NULL, G_LOG_LEVEL_MESSAGE, "detach dev usb %p\n", static_cast<void*>(link));

        // Returns once the writer has ended, so nothing is written to the
        // link after it is released; does nothing while delivery is off.
        stopLocationWriter(true);

        if (link)
            ov_object_unref(link);
        else
            writeErrorLine("@KVR**CCarplayLib::iap2_Lib_detach_event*ov_object_unref*");

        // The location signals first, then the address report.
        quint64 ids[std::size(cp::kLocationSignals) + 1];
        {
            StateLock lock(m_state_mutex);
            for (size_t i = 0; i < std::size(cp::kLocationSignals); ++i)
                ids[i] = m_ovsignal[cp::kLocationSignals[i].slot];
            ids[std::size(cp::kLocationSignals)] = m_ovsignal[cp::kMacSerialSignal.slot];
        }
        for (quint64 id : ids)
            ov_object_signal_disconnect(id);
        StateLock lock(m_state_mutex);
        m_location_signals_connected = false;
    }
    g_free(type);

    StateLock lock(m_state_mutex);
    m_iap2connect_status = false;
}

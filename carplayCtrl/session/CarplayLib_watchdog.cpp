// Session-start watchdog and the middleware restart with USB reset.
#include "CarplayLib.h"

#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>

#include "core/cp_log.h"
#include "hu_fixed.h"
#include "core/cp_signal_slots.h"
#include "core/cp_states.h"
#include "hu_os.h"

namespace {

const char* const kVbusOff = "echo off -n > `ls -d /sys/devices/soc0/tps2549*/enable`";
const char* const kVbusOn = "echo on -n > `ls -d /sys/devices/soc0/tps2549*/enable`";
const unsigned int kVbusOffTime = 500000;
const unsigned int kUmountRetryDelay = 1000000;

} // namespace

void CCarplayLib::slot_carplayIap2ConnectStart()
{
    // m_carplayconnectok was cleared by the link attach before it queued us,
    // so a session device that attached in between still counts.
    writeTrace("slot_carplayIap2ConnectStart");
    {
        StateLock lock(m_state_mutex);
        CP_TRACE(cp::TraceLevel, "%s,m_carplayconnectok = %d\n", "slot_carplayIap2ConnectStart", m_carplayconnectok);
    }
    m_carplayiap2connect->start();
}

void CCarplayLib::cp_carplayiap2connect()
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "%s,m_carplayconnectok = %d\n", "cp_carplayiap2connect", m_carplayconnectok);
    if (m_carplayconnectok)
        m_carplayconnectok = false;
    else
        emitUnlocked(lock, [&] { emit carplayNoConnect(); });
    m_carplayiap2connect->stop();
}

void CCarplayLib::slot_cp_iap2_removed()
{
    writeTrace("slot_cp_iap2_removed");
    m_carplayiap2connect->stop();
}

void CCarplayLib::ov_restart()
{
    OVDev* link = nullptr;
    {
        StateLock lock(m_state_mutex);
        writeTrace("ov_restart rongcuo chuli");
        link = m_iap2;
        g_log(NULL, G_LOG_LEVEL_MESSAGE, "detach dev usb %p\n", static_cast<void*>(link));
        // Dropped without a release: the middleware is being reset under it.
        if (m_iap2)
            m_iap2 = nullptr;
        else
            writeErrorLine("@KVR**CCarplayLib::iap2_Lib_detach_event*ov_object_unref*");
        m_initModeTime = cp::InitModesOwed;
    }

    // The writer also ends by itself once it finds m_iap2 empty; this joins it.
    stopLocationWriter(false);

    {
        StateLock lock(m_state_mutex);
        m_iap2connect_status = false;
        CP_TRACE(cp::TraceLevel, "%s,m_iap2connect_status = %d\n", "ov_restart", m_iap2connect_status);
        m_carplay_Lib_connectStatus = cp::DeviceDisconnected;
        // The next link must connect its location signals again, or the phone
        // gets no position after the recovery. The old ids die with the
        // middleware session, so they are forgotten, not disconnected.
        m_location_signals_connected = false;
        for (const cp::SignalSlot& entry : cp::kLocationSignals)
            m_ovsignal[entry.slot] = 0;
        if (m_global_dev)
            m_global_dev = nullptr;
        else
            writeErrorLine("@KVR**CCarplayLib::carplay_Lib_dev_DetachCallback*NULL == m_global_dev*");
        m_cp_out = true;
    }
    cp_screen_close();

    umount_dev(hu::kIap2Node);
    echo_write(hu::kRoleSwitchFile, "1");

    writeTrace("ov_restart vbus off");
    hu_system(kVbusOff);
    hu_usleep(kVbusOffTime);
    writeTrace("ov_restart vbus on");
    hu_system(kVbusOn);
}

int umount_dev(const char* path)
{
    int result = hu_umount2(path, MNT_DETACH);
    if (result != 0) {
        g_log(NULL, G_LOG_LEVEL_MESSAGE, "umount failed sleep 1s: trying again");
        hu_usleep(kUmountRetryDelay);
        result = hu_umount2(path, MNT_DETACH);
        if (result != 0)
            g_log(NULL, G_LOG_LEVEL_MESSAGE, "umount failed again");
    }
    return result;
}

int echo_write(const char* path, const char* text)
{
    if (!path || !text) {
        g_log(NULL, G_LOG_LEVEL_MESSAGE, "echo_write: no path or text");
        return 0;
    }
    g_log(NULL, G_LOG_LEVEL_MESSAGE, "%s-->%s--->%s", "echo_write", path, text);
    const int fd = hu_open(path, O_RDWR);
    if (fd < 0) {
        g_log(NULL, G_LOG_LEVEL_MESSAGE, "path:%s", path);
        g_log(NULL, G_LOG_LEVEL_MESSAGE, "open path error");
        return 0;
    }
    const size_t length = std::strlen(text);
    if (hu_write(fd, text, length) != static_cast<ssize_t>(length))
        g_log(NULL, G_LOG_LEVEL_MESSAGE, "write error");
    hu_close(fd);
    return 0;
}

// Touch, keys, Siri, night mode, screen requests, navigation commands and the
// video size.
// Each command reads the session device once, under the lock, for both its
// check and its call, so a concurrent detach cannot slip in between.
#include "CarplayLib.h"

#include "commands/middleware_values.h"

#include "core/cp_log.h"
#include "core/cp_records.h"
#include "core/cp_states.h"

namespace {

// The session device a command goes to; without one the command's error line.
OVDev* commandDevice(OVDev* dev, const char* noDevice)
{
    if (!dev)
        writeErrorLine(noDevice);
    return dev;
}

} // namespace

void CCarplayLib::cp_lib_cpMouseAreaEvent(int x, int y, int press)
{
    CP_TRACE(cp::TraceLevel, "cp_lib_cpMouseAreaEvent() x = %d, y = %d, press = %d\n", x, y, press);
    StateLock lock(m_state_mutex);
    OVDev* dev = commandDevice(m_global_dev, "@KVR**CCarplayLib::cp_lib_cpMouseAreaEvent**");
    if (!dev)
        return;
    // The middleware wants the press value before the coordinates: an event with x = 100, y = 200,
    // press = 1 is sent as 1, 100, 200.
    ov_dev_carplay_send_signal_touch(dev, press, x, y);
}

void CCarplayLib::request_cp_home(QString url)
{
    writeTrace("request_cp_home()");
    StateLock lock(m_state_mutex);
    sendRequestUi(m_global_dev, url);
}

void CCarplayLib::sendRequestUi(OVDev* dev, const QString& url)
{
    if (!commandDevice(dev, "@KVR**CCarplayLib::request_cp_home*ov_dev_carplay_request_ui*"))
        return;
    const std::optional<QByteArray> text = cp::middlewareText(url, cp::kMaxUiRequestBytes);
    if (!text) {
        writeErrorLine("@KVR**CCarplayLib::request_cp_home*url*");
        return;
    }
    ov_dev_carplay_request_ui(dev, text->constData());
}

void CCarplayLib::cp_Lib_vrRequestSiri(int value)
{
    CP_TRACE(cp::TraceLevel, "cp_Lib_vrRequestSiri() value = %d\n", value);
    StateLock lock(m_state_mutex);
    OVDev* dev = commandDevice(m_global_dev, "@KVR**CCarplayLib::cp_Lib_vrRequestSiri**");
    if (!dev)
        return;
    switch (value) {
    case cp::KeyPressed:
        writeTrace("VR_DOWN");
        ov_dev_carplay_request_siri_button_down(dev);
        break;
    case cp::KeyReleased:
        writeTrace("VR_UP");
        ov_dev_carplay_request_siri_button_up(dev);
        break;
    default:
        writeErrorLine("@KVR**CCarplayLib::cp_Lib_vrRequestSiri**default**");
        break;
    }
}

void CCarplayLib::cp_set_night_mode(int mode)
{
    CP_TRACE(cp::TraceLevel, "cp_set_night_mode() mode = %d\n", mode);
    StateLock lock(m_state_mutex);
    OVDev* dev = commandDevice(m_global_dev, "@KVR**CCarplayLib::cp_set_night_mode**");
    if (!dev)
        return;
    // Folds the int into the middleware's two-valued flag: 0 gives FALSE, and any other number, 2
    // or -1 alike, gives TRUE.
    ov_dev_carplay_set_night_mode(dev, mode != 0 ? TRUE : FALSE);
}

void CCarplayLib::cp_Lib_navi_start()
{
    writeTrace("cp_Lib_navi_start()");
    StateLock lock(m_state_mutex);
    OVDev* dev = commandDevice(m_global_dev, "@KVR**CCarplayLib::cp_Lib_navi_start**");
    if (!dev)
        return;
    sendAppMode(dev, cp::headUnitNaviStarted());
}

void CCarplayLib::cp_Lib_navi_screen_close()
{
    writeTrace("cp_Lib_navi_screen_close()");
    StateLock lock(m_state_mutex);
    OVDev* dev = commandDevice(m_global_dev, "@KVR**CCarplayLib::cp_Lib_navi_screen_close**");
    if (!dev)
        return;
    sendAppMode(dev, cp::headUnitNaviEnded());
}

void CCarplayLib::cp_Lib_navi_guidance_start()
{
    writeTrace("cp_Lib_navi_guidance_start()");
    StateLock lock(m_state_mutex);
    m_navi_states = true;
}

void CCarplayLib::cp_Lib_navi_guidance_stop()
{
    writeTrace("cp_Lib_navi_guidance_stop()");
    StateLock lock(m_state_mutex);
    m_navi_states = false;
}

namespace {

// The media and the phone key share their steps; only names and the call differ.
struct HardKey
{
    const char* name;
    const char* upTrace;
    const char* noDevice;
    const char* badValue;
    // The middleware call that delivers the key; sendHardKey drops its int result.
    int (*send)(OVDev*, int);
};

// The values are matched to HardKey's fields by position. The first four are all strings, so
// swapping two of them would still compile and only show up as wrong log lines.
const HardKey kMusicKey = {"cp_Lib_hardkeyRqMusic()", "HARDEYMEDIA_UP",
                           "@KVR**CCarplayLib::cp_Lib_hardkeyRqMusic**NULL == m_global_dev**",
                           "@KVR**CCarplayLib::cp_Lib_hardkeyRqMusic**default**", ov_dev_carplay_send_media_button};
const HardKey kPhoneKey = {"cp_Lib_hardkeyRqPhone()", "HARDEYPHONE_UP",
                           "@KVR**CCarplayLib::cp_Lib_hardkeyRqPhone**NULL == m_global_dev**",
                           "@KVR**CCarplayLib::cp_Lib_hardkeyRqPhone**default**", ov_dev_carplay_send_phone_button};

void sendHardKey(const HardKey& key, OVDev* dev, int value)
{
    CP_TRACE(cp::TraceLevel, "%s value = %d\n", key.name, value);
    if (!commandDevice(dev, key.noDevice))
        return;
    switch (value) {
    case cp::KeyReleased:
        writeTrace(key.upTrace);
        key.send(dev, value);
        break;
    case 1: // the key's two other states go to the phone as they come
    case 2:
        key.send(dev, value);
        break;
    default:
        writeErrorLine(key.badValue);
        break;
    }
}

} // namespace

void CCarplayLib::cp_Lib_hardkeyRqMusic(int value)
{
    // Taken here and not in sendHardKey, so that m_global_dev is already read under the lock when
    // it is passed as an argument.
    StateLock lock(m_state_mutex);
    sendHardKey(kMusicKey, m_global_dev, value);
}

void CCarplayLib::cp_Lib_hardkeyRqPhone(int value)
{
    StateLock lock(m_state_mutex);
    sendHardKey(kPhoneKey, m_global_dev, value);
}

void CCarplayLib::carplay_Lib_setVideoSize()
{
    writeTrace("carplay_Lib_setVideoSize()");
    StateLock lock(m_state_mutex);
    if (m_global_dev)
        writeTrace("carplay_Lib_setVideoSize request key frame");
}

// The video window's size, as loaded at the registration.
int CCarplayLib::get_carplay_width()
{
    // Held until the return value is copied, so the caller gets a snapshot that a later change of
    // the member does not touch.
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "get_carplay_width() = %d\n", m_resolutionw);
    return m_resolutionw;
}

int CCarplayLib::get_carplay_height()
{
    StateLock lock(m_state_mutex);
    CP_TRACE(cp::TraceLevel, "get_carplay_height() = %d\n", m_resolutionh);
    return m_resolutionh;
}

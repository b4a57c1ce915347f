// Plug-in entry points and the control object.
#include "CarplayCtrl.h"

#include "CarplayLib.h"
#include "core/cp_log.h"
#include "core/cp_states.h"
#include "core/cp_timer.h"
#include "hu_os.h"
#include "record/recorder.h"

// Null until startApp fills it, so native components that read this exported pointer must run
// after that call.
CMessageTransfer* m_messageTransfer = nullptr;

// Matches the extern template declaration in the header: the singleton's code and static pointer
// are generated here and exported, so users outside the library share this one instance.
template class CMultileton<CCarplayCtrl>;

namespace {
// The host's own pointer, kept by CreateAppControl and handed back unchanged as the callback's
// first argument.
void* loader_data = nullptr;

// The control object's own timers and core signals call its slots through
// this, so the recorder takes only the HMI's calls of them for the HMI's.
template <class... A>
auto own(CCarplayCtrl* control, void (CCarplayCtrl::*slot)(A...))
{
    // Captures the raw control pointer, so the returned callable must not outlive the control
    // object. The slot opens its own named HmiCall; the null one around it has to stay in scope
    // until the slot returns for the call to count as the plug-in's.
    return [control, slot](A... args) {
        const cp::rec::HmiCall inside(nullptr);
        (control->*slot)(args...);
    };
}
// Null when the host passes no callback; CreateAppControl then skips the status report.
CALLBACK_APP_STATUS loader_callback = nullptr;
} // namespace

// Brings up the control object, publishes it and reports ready, all before returning. The startup
// benchmark depends on that: it checks for status 1 as soon as this call comes back, without
// running an event loop.
extern "C" void CreateAppControl(void* context, QString name, CALLBACK_APP_STATUS callback, void* data)
{
#if CARPLAY_RECORDER
    // Comes before the control object is fetched, so a recording covers its construction. The
    // constructor makes the same call, so starting has to tolerate being repeated.
    cp::rec::startFromEnvironment();
#endif
    CCarplayCtrl* control = CMultileton<CCarplayCtrl>::instance();
    // Both host values are stored before createAppControl runs, so nothing it sets off can see an
    // old pair.
    loader_data = data;
    loader_callback = callback;
    if (control)
        control->createAppControl(context, name, callback);
    if (loader_callback) {
#if CARPLAY_RECORDER
        // The status record is sent before the callback runs, so it precedes whatever the host
        // does in response.
        if (cp::rec::active()) {
            cp::rec::Line line(jsonl::record::Kind::Host);
            line.key("status").number(1).send();
        }
#endif
        // Runs on the caller's thread, and CreateAppControl does not return until the host's
        // handler has finished.
        loader_callback(loader_data, 1);
    }
}

// Not a teardown: the feed thread, the timers and the stored host callback are left as they are.
extern "C" void DestroyAppControl()
{
    // The control object and the core live until the process ends; a
    // recording ends here (or at exit, for a host that never unloads).
    cp::rec::finish();
}

// Thread entry for the GPS feed. The argument is unused because the control object comes from the
// singleton, and the null result is ignored by the join in the destructor.
void* gps_socket(void*)
{
    // Linux limits thread names to 15 characters. This name also appears in /proc/self/task, where
    // taskSwitches() groups its counts by it.
    pthread_setname_np(pthread_self(), "cp-feed");
    // The thread lives as long as this call, so it ends once the core's feed function returns.
    CMultileton<CCarplayCtrl>::instance()->carplay_ctrl_gps_socket();
    return nullptr;
}

// Builds in dependency order: the core first, then the timers, then the connections that need the
// core as sender, and the recorder's signal watch last. The timers are started elsewhere: by
// startApp, by a touch, or when the HMI asks for navigation data.
CCarplayCtrl::CCarplayCtrl()
    : CAppControl(nullptr),
      m_c_gps_num(0),
      m_lineDiagSrcChangeFlag(true),
      m_carplayLib(nullptr),
      m_connectStatus(false),
      m_touchPressed(false),
      m_aa_gps(""),
      m_aa_lat(""),
      m_aa_long(""),
      m_aa_alt(""),
      m_aa_cog(""),
      m_aa_numSV(""),
      m_aa_HDOP(""),
      m_androidAutoStatus(false),
      m_gps_thread(0),
      m_send_x_y_Timer(nullptr),
      m_naviInfoTimer(nullptr),
      m_naviLongLatTimer(nullptr),
      m_naviGyroTimer(nullptr),
      m_naviAccTimer(nullptr),
      m_naviDirectionTimer(nullptr),
      m_aaRefreshTimer(nullptr)
{
#if CARPLAY_RECORDER
    // The host's first call into the plug-in: this, or CreateAppControl.
    cp::rec::startFromEnvironment();
#endif
    // Needed before the connections below, which use it as sender; the destructor gives it up
    // through destroyInstance().
    m_carplayLib = CCarplayLib::instance();

    using cp::ownTimer;
    // Runs while a finger is down: cpMouseAreaEvent starts it on the first press and stops it on
    // release.
    m_send_x_y_Timer = ownTimer(this, "cp_ctrl_send_x_y_Timer", cp::kTouchRepeatMs, false,
                                own(this, &CCarplayCtrl::cp_ctrl_send_x_y_Timer));
    m_naviInfoTimer = ownTimer(this, "navi_info_slot", cp::kNaviInfoMs, false, own(this, &CCarplayCtrl::navi_info_slot));
    m_naviLongLatTimer = ownTimer(this, "navi_info_long_lat_slot", cp::kNaviFieldMs, false,
                                  own(this, &CCarplayCtrl::navi_info_long_lat_slot));
    m_naviDirectionTimer = ownTimer(this, "navi_info_direction_slot", cp::kNaviFieldMs, false,
                                    own(this, &CCarplayCtrl::navi_info_direction_slot));
    m_naviGyroTimer = ownTimer(this, "navi_info_gyro_slot", cp::kNaviFieldMs, false,
                               own(this, &CCarplayCtrl::navi_info_gyro_slot));
    m_naviAccTimer = ownTimer(this, "navi_info_acc_slot", cp::kNaviFieldMs, false,
                              own(this, &CCarplayCtrl::navi_info_acc_slot));

    CCarplayLib* core = m_carplayLib;
    // Wrapped in own() because processEvent is also a public slot that the HMI may call, and it
    // records itself as an HMI call. The connections below go from signal to signal and run no
    // method body here. Passing this as context runs the lambda in the control object's thread and
    // drops the connection when the object dies.
    connect(core, &CCarplayLib::carplayStatusChanged, this, own(this, &CCarplayCtrl::processEvent));
    // Outside code connects to these relayed signals by name, so their spelling is part of the
    // interface; a corrected name would break those listeners.
    connect(core, &CCarplayLib::carpalyModesChanged, this, &CCarplayCtrl::carpalyModesChanged);
    connect(core, &CCarplayLib::disconnect_bluetooth, this, &CCarplayCtrl::disconnect_bluetooth);
    connect(core, &CCarplayLib::carpalyShow, this, &CCarplayCtrl::carpalyShow);
    connect(core, &CCarplayLib::SourceChanged, this, &CCarplayCtrl::SourceChanged);
    connect(core, &CCarplayLib::carplay_duck_status, this, &CCarplayCtrl::carplay_duck_status);
    connect(core, &CCarplayLib::get_DayNightStatus, this, &CCarplayCtrl::get_DayNightStatus);
    connect(core, &CCarplayLib::carplay_navi_open, this, &CCarplayCtrl::carplay_navi_open);
    connect(core, &CCarplayLib::ipod_play, this, &CCarplayCtrl::ipod_play);
    connect(core, &CCarplayLib::carplay_music_status, this, &CCarplayCtrl::carplay_music_status);
    connect(core, &CCarplayLib::carplay_play, this, &CCarplayCtrl::carplay_play);
    connect(core, &CCarplayLib::cpswitchoff, this, &CCarplayCtrl::cpswitchoff);
    connect(core, &CCarplayLib::sendgpsdatatodiag, this, &CCarplayCtrl::sendgpsdatatodiag);
    connect(core, &CCarplayLib::carplaynaviclose, this, &CCarplayCtrl::carplaynaviclose);
    connect(core, &CCarplayLib::displayOff_Relieve, this, &CCarplayCtrl::displayOff_Relieve);

    m_aaRefreshTimer = ownTimer(this, "refreshTime_naviInfoToAA", cp::kAaRefreshMs, false,
                                own(this, &CCarplayCtrl::refreshTime_naviInfoToAA));

    connect(core, &CCarplayLib::carplayNoConnect, this, &CCarplayCtrl::carplayNoConnect);
    connect(core, &CCarplayLib::cp_iap2_removed, this, &CCarplayCtrl::cp_iap2_removed);
    // methodOffset() is the index of the first method this class declares itself, which leaves the
    // signals inherited from its base classes out of the watch.
    cp::rec::watchSignals(this, CCarplayCtrl::staticMetaObject.methodOffset());
}

// The feed thread must be gone before the core is destroyed, since it runs inside the core; the
// timers and the singleton pointer follow.
CCarplayCtrl::~CCarplayCtrl()
{
    // Zero means startApp has not created the thread, so there is nothing to join.
    if (m_gps_thread) {
        // The stop request has to precede the join, which would otherwise wait for a feed that
        // nobody has told to end.
        m_carplayLib->carplay_gps_socket_stop();
        pthread_join(m_gps_thread, nullptr);
        m_gps_thread = 0;
    }
    if (m_carplayLib) {
        CCarplayLib::destroyInstance();
        m_carplayLib = nullptr;
    }
    // A QTimer that is deleted directly removes itself from its QObject parent, so the base
    // destructor does not delete it a second time.
    delete m_send_x_y_Timer;
    delete m_naviInfoTimer;
    delete m_naviLongLatTimer;
    delete m_naviDirectionTimer;
    delete m_naviGyroTimer;
    delete m_naviAccTimer;
    delete m_aaRefreshTimer;
    // Clears the singleton pointer only if it refers to this object, so that no dangling pointer
    // stays behind and another instance's pointer is left alone.
    if (m_instance1 == this)
        m_instance1 = nullptr;
}

// Records the action and does nothing else; no action number has an effect here.
void CCarplayCtrl::doAction(int action)
{
    const cp::rec::HmiCall hmi(__func__, action);
}

// The callback parameter is ignored, as readiness is reported through the one given to
// CreateAppControl. Expects to run once per control object, because m_gps_thread holds a single
// handle for the destructor to join.
void CCarplayCtrl::startApp(CALLBACK_APP_STATUS)
{
    const cp::rec::HmiCall inside(nullptr); // the plug-in's own: what it calls is not the HMI's
    CP_TRACE(2, "%s\n", "startcarplayApp");
    // Exactly this, with no category before it: a head unit's log watchers look for it.
    qDebug("startcarplayApp");
    m_messageTransfer = CMessageTransfer::instance();
    m_messageTransfer->connectionCarplayCtrl();
    // Both registrations are made before the feed thread starts, so the core has its callbacks
    // before data can arrive from it.
    carplay_registerCallBack();
    carplay_register_SourceCallBack();
    pthread_create(&m_gps_thread, nullptr, gps_socket, nullptr);
    // Ticks from now on, but refreshTime_naviInfoToAA returns at once until Android Auto is marked
    // active.
    m_aaRefreshTimer->start();
}

// Turns the core's connection events into the stored status, the icon state and the QML signals,
// in that order.
void CCarplayCtrl::processEvent(int eventid)
{
    // Has to be a named object at the top: it then lasts until the method returns and spans all
    // signals and core calls below. An unnamed temporary would end on this line.
    const cp::rec::HmiCall hmi(__func__, eventid);
    CP_TRACE(cp::TraceLevel, "%s,eventid = %d\n", "processEvent", eventid);
    switch (eventid) {
    case cp::DeviceConnected:
        // Set before the signals, so a directly connected handler that calls
        // getcarplayconnectstatus() already reads the new value.
        m_connectStatus = true;
        emit cp_icon_display(cp::IconShown);
        emit carplay_connect();
        break;
    case cp::DeviceDisconnected:
        m_connectStatus = false;
        emit cp_icon_display(cp::IconHidden);
        emit carplay_disconnect();
        break;
    default:
        // An unknown id leaves m_connectStatus as it was and emits nothing; only the error line
        // shows it.
        writeErrorLine("@KVR**CCarplayCtrl::processEvent*default*");
        break;
    }
}

// Changes the flag without emitting anything, so the icon and QML listeners are not told. The next
// connect or disconnect event overwrites it.
void CCarplayCtrl::setcarplayconnectstatus(bool status)
{
    const cp::rec::HmiCall hmi(__func__, status);
    m_connectStatus = status;
}

// Returns the last value stored by processEvent or the setter, and false before either has run;
// the core is not asked.
bool CCarplayCtrl::getcarplayconnectstatus()
{
    const cp::rec::HmiCall hmi(__func__);
    CP_TRACE(cp::TraceLevel, "%s,m_connectStatus = %d\n", "getcarplayconnectstatus", m_connectStatus);
    return m_connectStatus;
}

void CCarplayCtrl::request_cp_home(QString url)
{
    const cp::rec::HmiCall hmi(__func__, url);
    // Writing 1 makes the kernel drop clean page cache, which frees memory before the home screen
    // is requested. It needs root rights.
    hu_system("echo 1 > /proc/sys/vm/drop_caches");
    m_carplayLib->request_cp_home(url);
}

// Starts out true. This class only stores the flag for its getter and takes no decision from it.
void CCarplayCtrl::carplay_SetLineDiagSrcChangeFlag(bool flag)
{
    const cp::rec::HmiCall hmi(__func__, flag);
    m_lineDiagSrcChangeFlag = flag;
}

bool CCarplayCtrl::carplay_getLineDiagSrcChangeFlag()
{
    const cp::rec::HmiCall hmi(__func__);
    return m_lineDiagSrcChangeFlag;
}

// Reaches listeners as a signal and bypasses the core. No state is kept, so a listener that
// connects later does not learn of it.
void CCarplayCtrl::carplay_Ctrl_setQuickLinkHide()
{
    const cp::rec::HmiCall hmi(__func__);
    writeTrace("carplay_Ctrl_setQuickLinkHide()");
    emit setQuickLinkHideToCP();
}

void CCarplayCtrl::carplay_Ctrl_setQuickLinkShow()
{
    const cp::rec::HmiCall hmi(__func__);
    writeTrace("carplay_Ctrl_setQuickLinkShow()");
    emit setQuickLinkShowToCP();
}

// The signal carries no coordinates, so a listener has to know the current touch position itself.
void CCarplayCtrl::cp_ctrl_send_x_y_Timer()
{
    const cp::rec::HmiCall hmi(__func__);
    emit cpCtrl_send_Timer();
}

// Drives the repeat timer from press and release, then forwards the event to the core. Other press
// values pass through without touching the timer or the flag.
void CCarplayCtrl::cpMouseAreaEvent(int x, int y, int press)
{
    const cp::rec::HmiCall hmi(__func__, x, y, press);
    // The flag lets only the first press start the timer. QTimer::start() on a running timer
    // restarts its interval, so repeated presses would keep pushing the next tick back.
    if (press == cp::FingerDown && !m_touchPressed) {
        m_send_x_y_Timer->start();
        m_touchPressed = true;
    } else if (press == cp::FingerUp) {
        // Only a release is limited, to 1..959: y = -5 or 0 becomes 1 and y = 1200 becomes 959,
        // while 500 stays. Presses go on with y as given, and x is not limited in either case.
        if (y <= 0)
            y = 1;
        else if (y > 959)
            y = 959;
        // A release without an earlier press is harmless here, as stopping an idle QTimer does
        // nothing.
        m_send_x_y_Timer->stop();
        m_touchPressed = false;
    }
    m_carplayLib->cp_lib_cpMouseAreaEvent(x, y, press);
}

// Repeats the callback registration after the restart, in that order. Of startApp's two
// registrations only this one is made again.
void CCarplayCtrl::ctrl_ov_restart()
{
    const cp::rec::HmiCall hmi(__func__);
    m_carplayLib->ov_restart();
    carplay_registerCallBack();
}

// Forwarding operations; some trace their own name before they forward.

void CCarplayCtrl::carplay_registerCallBack()
{
    const cp::rec::HmiCall hmi(__func__);
    writeTrace("carplay_registerCallBack()");
    // Reached from startApp and again after each ctrl_ov_restart, so the core has to accept
    // repeated registration.
    m_carplayLib->carplay_Lib_registerCallBack();
}

void CCarplayCtrl::carplay_register_SourceCallBack()
{
    const cp::rec::HmiCall hmi(__func__);
    m_carplayLib->carplay_Lib_register_SourceCallBack();
}

void CCarplayCtrl::cpCtrl_change_init_mode()
{
    const cp::rec::HmiCall hmi(__func__);
    m_carplayLib->change_init_mode();
}

void CCarplayCtrl::setwarningflag(bool flag)
{
    const cp::rec::HmiCall hmi(__func__, flag);
    m_carplayLib->cp_Libsetwarningflag(flag);
}

// The address goes to the core as given; its format is not checked here.
void CCarplayCtrl::set_bt_addressinfo(QString address)
{
    const cp::rec::HmiCall hmi(__func__, address);
    m_carplayLib->set_bt_address(address);
}

void CCarplayCtrl::cp_Ctrl_vrRequestSiri(int value)
{
    const cp::rec::HmiCall hmi(__func__, value);
    writeTrace("cp_Ctrl_vrRequestSiri()");
    m_carplayLib->cp_Lib_vrRequestSiri(value);
}

void CCarplayCtrl::cp_Ctrl_set_night_mode(int mode)
{
    const cp::rec::HmiCall hmi(__func__, mode);
    writeTrace("cp_Ctrl_set_night_mode()");
    m_carplayLib->cp_set_night_mode(mode);
}

void CCarplayCtrl::cp_Ctrl_navi_start()
{
    const cp::rec::HmiCall hmi(__func__);
    writeTrace("cp_Ctrl_navi_start()");
    m_carplayLib->cp_Lib_navi_start();
}

void CCarplayCtrl::cp_Ctrl_navi_screen_close()
{
    const cp::rec::HmiCall hmi(__func__);
    writeTrace("cp_Ctrl_navi_screen_close()");
    m_carplayLib->cp_Lib_navi_screen_close();
}

void CCarplayCtrl::cp_Ctrl_navi_guidance_start()
{
    const cp::rec::HmiCall hmi(__func__);
    writeTrace("cp_Ctrl_navi_guidance_start()");
    m_carplayLib->cp_Lib_navi_guidance_start();
}

void CCarplayCtrl::cp_Ctrl_navi_guidance_stop()
{
    const cp::rec::HmiCall hmi(__func__);
    writeTrace("cp_Ctrl_navi_guidance_stop()");
    m_carplayLib->cp_Lib_navi_guidance_stop();
}

void CCarplayCtrl::cp_Ctrl_hardkeyRqMusic(int value)
{
    const cp::rec::HmiCall hmi(__func__, value);
    writeTrace("cp_Ctrl_hardkeyRqMusic()");
    m_carplayLib->cp_Lib_hardkeyRqMusic(value);
}

void CCarplayCtrl::cp_Ctrl_hardkeyRqPhone(int value)
{
    const cp::rec::HmiCall hmi(__func__, value);
    writeTrace("cp_Ctrl_hardkeyRqPhone()");
    m_carplayLib->cp_Lib_hardkeyRqPhone(value);
}

void CCarplayCtrl::carplay_Ctrl_setVideoSize()
{
    const cp::rec::HmiCall hmi(__func__);
    m_carplayLib->carplay_Lib_setVideoSize();
}

// Asks the core on each call; no copy is kept in this class that could go stale.
int CCarplayCtrl::get_cp_Ctrl_source_status()
{
    const cp::rec::HmiCall hmi(__func__);
    writeTrace("get_cp_Ctrl_source_status()");
    return m_carplayLib->get_cp_source_status();
}

int CCarplayCtrl::get_Ctrl_carplay_phonestatus()
{
    const cp::rec::HmiCall hmi(__func__);
    return m_carplayLib->get_carplay_phonestatus();
}

void CCarplayCtrl::set_Ctrl_cp_req_carplaysrc(bool requested)
{
    const cp::rec::HmiCall hmi(__func__, requested);
    m_carplayLib->set_cp_req_carplaysrc(requested);
}

void CCarplayCtrl::carplay_Ctrl_screen_borrow_status(bool status, int src)
{
    const cp::rec::HmiCall hmi(__func__, status, src);
    writeTrace("carplay_Ctrl_screen_borrow_status()");
    m_carplayLib->carplay_Lib_screen_borrow_status(status, src);
}

void CCarplayCtrl::cp_Ctrl_get_btcall_status(bool btcall)
{
    const cp::rec::HmiCall hmi(__func__, btcall);
    writeTrace("cp_Ctrl_get_btcall_status()");
    m_carplayLib->get_btcall_status(btcall);
}

// Both arguments are fixed at null, so the caller has no choice of target; request_cp_home is the
// call that carries a url.
void CCarplayCtrl::carplay_ctrl_request_kt58_home()
{
    const cp::rec::HmiCall hmi(__func__);
    writeTrace("carplay_ctrl_request_kt58_home()");
    m_carplayLib->cp_Lib_requestui(nullptr, nullptr);
}

void CCarplayCtrl::cp_Ctrl_set_carplay_last_screen()
{
    const cp::rec::HmiCall hmi(__func__);
    writeTrace("cp_Ctrl_set_carplay_last_screen()");
    m_carplayLib->set_carplay_last_screen();
}

// Calls a different core function from cp_Ctrl_set_carplay_last_screen, despite the nearly
// identical name; the two must not be swapped.
void CCarplayCtrl::cp_set_last_screen_carplay()
{
    const cp::rec::HmiCall hmi(__func__);
    m_carplayLib->set_last_screen_carplay();
}

int CCarplayCtrl::get_Ctrl_carplay_width()
{
    const cp::rec::HmiCall hmi(__func__);
    return m_carplayLib->get_carplay_width();
}

int CCarplayCtrl::get_Ctrl_carplay_height()
{
    const cp::rec::HmiCall hmi(__func__);
    return m_carplayLib->get_carplay_height();
}

void CCarplayCtrl::carplay_ctrl_set_play_status(bool status)
{
    const cp::rec::HmiCall hmi(__func__, status);
    writeTrace("carplay_ctrl_set_play_status()");
    m_carplayLib->set_play_status(status);
}

// A separate core query from get_Ctrl_cp_music, which is the counterpart of set_Ctrl_cp_music.
bool CCarplayCtrl::cp_Ctrl_music_status()
{
    const cp::rec::HmiCall hmi(__func__);
    writeTrace("cp_Ctrl_music_status()");
    return m_carplayLib->cp_music_status();
}

void CCarplayCtrl::set_Ctrl_cp_music(bool music)
{
    const cp::rec::HmiCall hmi(__func__, music);
    writeTrace("set_Ctrl_cp_music()");
    m_carplayLib->set_cp_music(music);
}

bool CCarplayCtrl::get_Ctrl_cp_music()
{
    const cp::rec::HmiCall hmi(__func__);
    writeTrace("get_Ctrl_cp_music()");
    return m_carplayLib->get_cp_music();
}

void CCarplayCtrl::cp_Ctrl_get_gear_data(QString gear)
{
    const cp::rec::HmiCall hmi(__func__, gear);
    writeTrace("cp_Ctrl_get_gear_data()");
    m_carplayLib->get_gear_data(gear);
}

void CCarplayCtrl::carplay_Ctrl_stopLocation()
{
    const cp::rec::HmiCall hmi(__func__);
    m_carplayLib->carplay_Lib_stopLocation();
}

void CCarplayCtrl::cp_Ctrl_write_gpsdata_to_file()
{
    const cp::rec::HmiCall hmi(__func__);
    m_carplayLib->write_gpsdata_to_file();
}

// Runs on the feed thread when started through gps_socket, so it must keep away from the members
// reserved for the Qt thread. It reads only m_carplayLib, which is set before that thread exists.
void CCarplayCtrl::carplay_ctrl_gps_socket()
{
    const cp::rec::HmiCall inside(nullptr); // the plug-in's own: what it calls is not the HMI's
    writeTrace("carplay_ctrl_gps_socket()");
    m_carplayLib->carplay_gps_socket();
}

// The raw value is passed on without scaling or a range check.
void CCarplayCtrl::carplay_ctrl_get_speed(int raw)
{
    const cp::rec::HmiCall hmi(__func__, raw);
    m_carplayLib->get_speed(raw);
}

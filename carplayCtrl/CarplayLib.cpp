// Core object: singleton, members, timers and internal wiring.
#include "CarplayLib.h"

#include <cstdlib>
#include <cstring>

#include "core/cp_log.h"
#include "hu_fixed.h"
#include "core/cp_states.h"
#include "core/cp_timer.h"

// Builds the one session core on first use, gives every member its starting value and ties its
// timers to their handlers. Other threads reach the timers through signals the core connects to
// its own slots, so timer work runs on the core's thread. Destruction runs in a fixed order: the
// location writer ends first, then the source manager is detached, and the timers go last. The
// status getters read shared state under the state lock.
CCarplayLib* CCarplayLib::m_instance = nullptr;

const char* CCarplayLib::cp_def_content = hu::kKnownDevicesDefault;
const char* CCarplayLib::cp_def_lastscreen = hu::kLastScreenDefault;
const char* CCarplayLib::carplay_def_content = hu::kLastFixDefault;

// The first call decides which thread the core and its timers belong to, and that thread needs a
// running Qt event loop for the timers to fire. A call after destroyInstance() builds a fresh core
// with no state carried over.
CCarplayLib* CCarplayLib::instance()
{
    if (!m_instance)
        m_instance = new CCarplayLib();
    return m_instance;
}

// Harmless when no core exists. Pointers obtained earlier from instance() dangle afterwards.
void CCarplayLib::destroyInstance()
{
    if (m_instance) {
        delete m_instance;
        m_instance = nullptr;
    }
}

CCarplayLib::CCarplayLib()
    : QObject(nullptr),
      m_global_dev(nullptr),
      m_iap2(nullptr),
      m_pb(nullptr),
      m_carplay_Lib_connectStatus(cp::DeviceDisconnected),
      m_initModeTime(cp::InitModesOwed),
      m_devices_listener{nullptr, nullptr},
      m_detach_listener{nullptr, nullptr},
      m_status_listener{nullptr, nullptr},
      m_pb_events_listener{nullptr, nullptr},
      m_pb_status_listener{nullptr, nullptr},
      m_core_events_listener{nullptr, nullptr},
      m_btAddress(""),
      m_app_source(0),
      m_cp_sourcestatus(cp::SourceNone),
      m_type(0),
      m_app_source_action(cp::ActionNone),
      m_warningframeflag(true),
      m_modeneverflag(false),
      m_last_screen(cp::LastScreenHeadUnit),
      m_alt_audio_status(cp::AltAudioNoReport),
      m_cp_music_status(false),
      m_music_borrow(false),
      m_screen_borrow(false),
      m_borrow_status(false),
      m_location_thread(0),
      m_cp_req_carplaysrc(false),
      m_duck_status(cp::DuckNoReport),
      m_speed(0),
      m_speed_count(0),
      m_speed_first(0),
      m_carplayqml_close(false),
      m_play_status(false),
      m_gpgga(""),
      m_gprmc(""),
      m_pascd(""),
      m_borrow_remove_timer(nullptr),
      m_cog(""),
      m_lat(""),
      m_ns(""),
      m_long(""),
      m_ew(""),
      m_alt(""),
      m_gps_analysed(false),
      m_navi_states(false),
      m_hmiBackup(nullptr),
      m_gpsBackup(nullptr),
      m_location_status(false),
      m_gear(""),
      m_last_lat(""),
      m_last_ns(""),
      m_last_long(""),
      m_last_ew(""),
      m_last_alt(""),
      m_last_cog(""),
      m_last_speed(""),
      m_last_numSV(""),
      m_last_HDOP(""),
      m_cp_home_requested(false),
      m_cp_source_granted(false),
      m_cp_music(false),
      m_resolutionw(0),
      m_resolutionh(0),
      m_numSV(""),
      m_HDOP(""),
      m_is_first_connect(false),
      m_cp_out(false),
      m_interrupt_src(cp::InterruptNone),
      m_btcall(false),
      m_rmbtborrow_status(false),
      m_bt_address(""),
      m_macAddrstr(""),
      m_carplay_navi_status(false),
      m_cp_rpc_info(nullptr),
      m_iap2connect_status(false),
      m_msec_phase(0),
      m_nmea_date(""),
      m_pascd_time(""),
      m_utc_hour(0),
      m_utc_min(0),
      m_utc_sec(0),
      m_day_seconds(0),
      m_nmea_time(""),
      m_start_working(false),
      m_msec(0),
      m_location_signals_connected(false),
      m_app_common(nullptr),
      m_agree_timer(nullptr),
      m_cp_navi_status(false),
      m_carplayiap2connect(nullptr),
      m_carplayconnectok(false),
      back_flag(false)
{
    std::memset(m_ovsignal, 0, sizeof m_ovsignal);
    std::memset(m_gps_data, 0, sizeof m_gps_data);
    std::memset(m_gps_acc, 0, sizeof m_gps_acc);
    std::memset(m_coding_data, 0, sizeof m_coding_data);
    std::memset(dev_num, 0, sizeof dev_num);

    m_borrow_remove_timer = cp::ownTimer(this, "carplay_borrow_remove", cp::kBorrowRemoveDelayMs, true,
                                         [this] { carplay_borrow_remove(); });

    core_rpc_attach(&m_cp_rpc_info);
    if (!m_cp_rpc_info)
        writeErrorLine("@KVR**CCarplayLib::CCarplayLib*core_rpc_attach*");

    // Started with its delay (cp::kAgreeDelayMs).
    m_agree_timer = cp::ownTimer(this, "after_agree_carplay_borrow_remove", 0, true,
                                 [this] { after_agree_carplay_borrow_remove(); });
    m_carplayiap2connect = cp::ownTimer(this, "cp_carplayiap2connect", cp::kIap2ConnectWatchMs, false,
                                        [this] { cp_carplayiap2connect(); });

    connect(this, &CCarplayLib::carplayIap2ConnectStart, this, &CCarplayLib::slot_carplayIap2ConnectStart);
    connect(this, &CCarplayLib::cp_iap2_removed, this, &CCarplayLib::slot_cp_iap2_removed);
    connect(this, &CCarplayLib::cp_timer_start, this, &CCarplayLib::slot_cp_timer_start);
}

CCarplayLib::~CCarplayLib()
{
    // The writer thread reads this object; it must be gone first.
    stopLocationWriter(false);

    app_source_dettach(m_app_source);
    if (m_app_common) {
        std::free(m_app_common);
        m_app_common = nullptr;
    } else {
        writeErrorLine("@KVR**CCarplayLib::~CCarplayLib*app_common_dettach*");
    }
    if (m_cp_rpc_info)
        m_cp_rpc_info = nullptr;

    // The timers have no parent; they must not fire into a deleted object.
    delete m_borrow_remove_timer;
    delete m_agree_timer;
    delete m_carplayiap2connect;
}

int CCarplayLib::get_cp_source_status()
{
    // The lock covers only the copy, so the value may be out of date once the caller has it. The
    // mutex is not recursive: calling this with it held would deadlock.
    StateLock lock(m_state_mutex);
    return m_cp_sourcestatus;
}

// Returns the same member as get_cp_source_status(), not a separate phone state.
int CCarplayLib::get_carplay_phonestatus()
{
    StateLock lock(m_state_mutex);
    return m_cp_sourcestatus;
}

int CCarplayLib::getInitModeTime()
{
    StateLock lock(m_state_mutex);
    return m_initModeTime;
}

void CCarplayLib::slot_cp_timer_start()
{
    // Starting a running timer restarts it, so a repeated request pushes the removal back by the
    // full delay instead of queuing a second one.
    m_borrow_remove_timer->start();
}

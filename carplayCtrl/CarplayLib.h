// The session core: one process-wide object holding every piece of CarPlay
// session state, its timers, and the handlers the middleware, the
// audio-source manager, the GPS feed and the control object call.
//
// Threads and locks. Handlers run on the thread that calls them: the
// middleware's callback thread, the audio-source manager's thread, the GPS
// feed thread, the location writer thread or the Qt thread. Members shared
// between them are guarded by the core's own locks, each taken through its
// alias:
//   m_state_mutex       StateLock     session, arbitration, audio and command state;
//   m_analysis_mutex    AnalysisLock  the analysis, its results and the speed samples
//                                     (recursive: one caller may hold it across several
//                                     operations for one consistent snapshot; priority-
//                                     inheriting: the SCHED_FIFO location writer waits on it
//                                     while the Qt thread and the feed hold it; the writer's
//                                     moments under the state and writer locks are not);
//   m_feed_mutex        FeedLock      the two feed buffers (held only to copy a chunk in or out);
//   m_feed_wait_mutex   FeedWaitLock  the feed socket against the stop routine;
//   m_writer_mutex      WriterLock    the location writer's stop handshake.
// The configuration store has its own process-wide mutexes, one per file:
// CHmiBackUp::lockMutex() for "hmi_cp.conf", cp_lockMutex() for
// "hmi_cp_lastscreen.conf" ("hmi_gps.conf" is used without one).
//
// Each public operation takes the locks it needs itself; callers never hold
// m_state_mutex when they call another public operation. No lock is held
// while a signal is emitted (emitUnlocked), while sleeping or while joining
// a thread. Lock order: state, then writer; state, then a store mutex;
// analysis, then feed. No core lock is taken while a store mutex is held.
//
// Calls out of the core:
// - Middleware. Only the requests to the phone (the ov_dev_carplay_* calls
//   of the commands, the borrows and their removals, the Bluetooth-call
//   report, the UI request and the audio take-back) are made with
//   m_state_mutex held, so the session device they go to cannot be detached
//   between the check and the call; they return without calling back into
//   the core. Every other middleware call (registration, listeners,
//   ov_core_start, references, properties, signal connects and disconnects,
//   the initial modes, the MAC-check request, location data) is made with no
//   core lock held: it may deliver a callback, and the callback takes the
//   state lock itself.
// - Audio-source manager. The attach, the callback registration and every
//   acknowledgement are made with m_state_mutex held, so a request arriving
//   meanwhile waits until the handle and the state it answers are settled;
//   the manager calls back only on its own thread, never from within one of
//   these calls. The detach (destruction) holds no lock.
// - Configuration store. No core lock is held while a file is opened, read,
//   written or released. The last-screen write takes its store mutex while
//   still holding m_state_mutex and lets the state lock go before the file
//   is touched, so writes reach the file in the order the value changed.
//   The last fix is copied in and out under m_analysis_mutex around the file
//   access, never during it.
// - Framework, core RPC and the OS seam: no core lock held.
// - Recorder (CARPLAY_RECORD, record/recorder.h): its queue lock, its names
//   lock and its hooks' own tables are leaves, taken by any thread with or
//   without the locks above held, only to copy a line in or look a handle
//   up; nothing is called under them and no thread waits on the file (a full
//   queue drops). Its hooks run inside the calls above, on the caller's
//   thread, before or after the platform's own call, never in its place.
// The analysis, feed and writer locks are never held across a call out of
// the core; the feed-wait lock only across the feed socket's own socket,
// close and shutdown, so the stop never shuts down a reused descriptor.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <stdint.h>
#include <sys/socket.h>

#include "app_source.h"
#include "carplayctrl/carplayctrl.h"
#include "core/pi_mutex.h"
#include "core_rpc.h"
#include "orvane.h"
#include "core/cp_signal_slots.h"
#include "core/cp_states.h"

struct io_conf_inst_t;

namespace cp::rules {
struct State;
struct Decision;
enum class Signal;
} // namespace cp::rules

#define CP_GPS_BUFFER_SIZE 1024

int socket_connect(int fd, sockaddr* address, int length);
void* write_location(void* arg);
int umount_dev(const char* path);
int echo_write(const char* path, const char* text);

class CARPLAY_EXPORT CCarplayLib : public QObject
{
    Q_OBJECT

public:
    using StateLock = std::unique_lock<std::mutex>;             // m_state_mutex
    using AnalysisLock = std::lock_guard<PiRecursiveMutex>;     // m_analysis_mutex
    using FeedLock = std::lock_guard<std::mutex>;               // m_feed_mutex
    using FeedWaitLock = std::unique_lock<std::mutex>;          // m_feed_wait_mutex
    using WriterLock = std::unique_lock<std::mutex>;            // m_writer_mutex

    // ---- Core object and lifecycle: CarplayLib.cpp ----
    static CCarplayLib* instance();
    static void destroyInstance();

    static const char* cp_def_content;
    static const char* cp_def_lastscreen;
    static const char* carplay_def_content;

    ~CCarplayLib() override;

    int get_cp_source_status();
    int get_carplay_phonestatus();
    int getInitModeTime();

private:
    CCarplayLib();
    CCarplayLib(const CCarplayLib&) = delete;
    CCarplayLib& operator=(const CCarplayLib&) = delete;

    // Emits with the lock released, so a direct receiver may call back in.
    template <class F>
    void emitUnlocked(StateLock& lock, F&& emitter)
    {
        lock.unlock();
        emitter();
        lock.lock();
    }

    static CCarplayLib* m_instance;

public:
    // ---- Middleware registration and dispatch: session/CarplayLib_register.cpp ----
    void carplay_Lib_registerCallBack();
    void cp_Lib_eventCallback(OVCore* core, OVCoreEvent event, const char* text, void* user_data);

    // ---- Device attach: session/CarplayLib_attach.cpp ----
    void carplay_Lib_attachCallback(OVCore* core, OVDev* dev, OVDevEvents event, void* user_data);

private:
    // Session core helpers: the two branches of an attach.
    void attachSessionDevice(OVDev* dev);
    void attachIap2Link(OVDev* dev);

public:
    // ---- Known-device list ("hmi_cp.conf"): session/CarplayLib_devices.cpp ----
    void cp_first_connect(char* m_dev);
    // The list update of a link attach; the caller holds CHmiBackUp::lockMutex().
    void cp_update_known_devices(const char* serial);

    // ---- Device identity and initial modes: session/CarplayLib_identity.cpp ----
    void read_xml_btaddress();
    void get_mac_serial_and_initmode(OVDev* dev, GVariant* mac, GVariant* serial, void* user_data);
    void set_bt_address(QString address);
    void cp_Libsetwarningflag(bool flag);
    void carplayLib_Set_Initmode();
    void carplayLib_Set_CheckMAC();
    void change_init_mode();

    // ---- Device status, detach and iAP2 removal: session/CarplayLib_detach.cpp ----
    void carplay_Lib_dev_DetachCallback(OVDev* dev, void* user_data);
    void cp_lib_status_callback(OVDev* dev, OVDevStatus status, void* user_data);
    void iap2_Lib_detach_event(OVDev* dev, void* user_data);

    // ---- Watchdog and middleware restart: session/CarplayLib_watchdog.cpp ----
    void ov_restart();

    // ---- Mode changes: arbitration/CarplayLib_modes.cpp ----
    void cp_Lib_modeschange(OVDev* dev, const char* screen, const char* main_audio, const char* speech_entity,
                            const char* speech_mode, const char* phone_call, const char* turn_by_turn,
                            void* user_data);

    // ---- Borrows and phone calls: arbitration/CarplayLib_borrow.cpp ----
    void carplay_Lib_screen_borrow_status(bool m_status, int src);
    void get_btcall_status(bool btcall);
    void set_play_status(bool status);

    // ---- Session close, UI requests and last screen: arbitration/CarplayLib_session_close.cpp ----
    void cp_screen_close();
    void cp_Lib_requestui(OVObject* object, void* user_data);
    void set_carplay_last_screen();
    void set_last_screen_carplay();

private:
    // Arbitration helpers: `lock` holds m_state_mutex on entry and on return.
    // Persists the last screen; the state lock is let go during the write.
    void writeLastScreen(StateLock& lock, int value);
    // set_last_screen_carplay() for a caller that already holds the lock.
    void setLastScreenCarplayLocked(StateLock& lock);

    // ---- The arbitration rules against the members: arbitration/CarplayLib_arbitration.cpp ----
    // The arbitration rules' state, copied in and out. Lock held.
    cp::rules::State arbitrationState() const;
    void setArbitrationState(const cp::rules::State& state);
    // Copies the decided state out, then carries the effects out run by run
    // (cp::rules::runsOf), each run letting the lock go as it says, until the
    // rule needs no continuation. Lock held on entry and on return.
    void carryOut(StateLock& lock, const cp::rules::Decision& decision);
    void emitRuleSignal(cp::rules::Signal signal, int value);

public:
    // ---- Audio source: audio/CarplayLib_source.cpp ----
    void carplay_Lib_register_SourceCallBack();
    void cp_Lib_Source_Callback(source_specific_t specific, source_action_t action,
                                source_power_state_t power_state);
    void set_cp_req_carplaysrc(bool requested);

private:
    // One acknowledgement to the audio-source manager; `error` (may be null)
    // is written instead when no manager is attached. Lock held.
    void acknowledgeSource(int source, int action, int result, const char* error);

public:
    // ---- Playback information, status, ducking and audio streams: audio/CarplayLib_playback.cpp ----
    void cp_Lib_audioinfo(OVDev* dev, guint status, guint type, guint rate, guint channels, void* user_data);
    void carplay_Lib_duck_status();
    void carplay_Lib_unduck_status();
    void cp_Lib_pbsCallBack(OVPb* pb, OVPbInfoType type, OVPbInfoData* data, void* user_data);
    void cp_Lib_Pbstatus_Callback(OVPb* pb, OVPbStatusType status, void* user_data);
    bool cp_music_status();
    void set_cp_music(bool music);
    bool get_cp_music();

private:
    // The unduck state change without its signal. Lock held.
    void unduckLocked();

public:
    // ---- GPS feed: location/CarplayLib_feed.cpp ----
    void carplay_gps_socket();
    // Ends carplay_gps_socket() on its thread; the caller then joins the thread.
    void carplay_gps_socket_stop();
    // The feed's hand-over of one received chunk (also used by the replay).
    void carplay_gps_take_chunk(const char* chunk, size_t length);
    // The same, with the chunk's arrival on the feed clock given (a replay
    // passes virtual times).
    void carplay_gps_take_chunk(const char* chunk, size_t length, qint64 arrival_ms);
    // The monotonic clock, in milliseconds, on which chunks arrive and
    // analyses run: a service silent on it for more than 3 s gives no fix.
    static qint64 feed_clock_ms();
    // Navigation relay: the last RMC chunk's text, empty while the service
    // is silent (at `now_ms`, or now).
    QString get_carplay_gpsinfomation_to_AA();
    QString get_carplay_gpsinfomation_to_AA(qint64 now_ms);

private:
    bool feedWait(int ms); // false once stopped
    int feedOpenSocket();  // -1 once stopped
    void feedCloseSocket();
    QString feedText(const char* buffer); // a buffer's text, copied under m_feed_mutex

public:
    // ---- NMEA analysis and speed: location/CarplayLib_analysis.cpp ----
    void carplay_gps_data_analysis();
    // One analysis at `now_ms` on the feed clock (a replay passes virtual times).
    void carplay_gps_data_analysis(qint64 now_ms);
    int carplay_gps_bit_check(QString sentence);
    QString carplay_speed_analysis();
    void get_speed(int raw);
    void get_gear_data(QString gear);

private:
    // The text of m_gps_data; empty when no chunk holding "GNRMC" came
    // within the silence limit before `nowMs`.
    QString liveRmcText(qint64 nowMs);

public:
    // ---- Field parsers and getters: location/CarplayLib_parsers.cpp ----
    void set_gps_long_lat();
    // The Android Auto refresh's parse: as set_gps_long_lat(), but the RMC
    // chunk of a service silent at `now_ms` counts as not found.
    void set_gps_long_lat(qint64 now_ms);
    void set_gps_gero();
    void set_gps_acc();
    void set_gps_num();
    void set_lib_gps_num(QString num);
    QString get_lib_gps_lat();
    QString get_lib_gps_long();
    QString get_lib_gps_direction();
    QString get_lib_gps_gyro_x();
    QString get_lib_gps_gyro_y();
    QString get_lib_gps_gyro_z();
    QString get_lib_gps_acc_x();
    QString get_lib_gps_acc_y();
    QString get_lib_gps_acc_z();
    QString get_lib_gps_num();
    QString get_lib_gps_cog();
    QString get_lib_gps_alt();
    QString get_lib_gps_numSV();
    QString get_lib_gps_HDOP_aa();

private:
    // The position parse of set_gps_long_lat() over `text`; m_analysis_mutex held.
    void setLongLat(const QString& text);

public:
    // ---- Location delivery: location/CarplayLib_location.cpp ----
    void cp_Lib_startlocationinfo(OVDev* dev, uint8_t mask, void* user_data);
    void cp_Lib_stoplocationinfo(OVDev* dev, void* user_data);
    void cp_Lib_start_vehicle_status_updates(OVDev* dev, uint8_t mask, void* user_data);
    void cp_Lib_stop_vehicle_status_updates(OVDev* dev, void* user_data);
    void carplay_Lib_stopLocation();
    void carplay_write_location();
    // The writer loop of the thread started for `generation`.
    void carplay_write_location(unsigned generation);
    // The one stop routine of the location writer: clears m_location_status,
    // ends the writer thread and joins it (harmless when it already ended or
    // none runs), and resets m_speed_count when asked. Returns only when the
    // thread has ended. Call without m_state_mutex held.
    void stopLocationWriter(bool resetSpeedCount);
    // Stamps the sentence time fields from a UTC clock reading and a fixed
    // millisecond phase, as the writer does each cycle (also used by the replay).
    void carplay_set_location_time(int year, int month, int day, int hour, int minute, int second,
                                   int msec_phase);

private:
    // Sleeps until `deadline` (real-time clock); false once stopped.
    bool writerSleepUntil(unsigned generation, const timespec& deadline);
    bool writerStopped(unsigned generation);

public:
    // ---- Last fix ("hmi_gps.conf"): location/CarplayLib_lastfix.cpp ----
    void write_gpsdata_to_file();
    void read_gpsdata_from_file();

    // ---- Phone control commands and the video size: commands/CarplayLib_commands.cpp ----
    void cp_lib_cpMouseAreaEvent(int x, int y, int press);
    void request_cp_home(QString url);
    void cp_Lib_vrRequestSiri(int value);
    void cp_set_night_mode(int mode);
    void cp_Lib_navi_start();
    void cp_Lib_navi_screen_close();
    void cp_Lib_navi_guidance_start();
    void cp_Lib_navi_guidance_stop();
    void cp_Lib_hardkeyRqMusic(int value);
    void cp_Lib_hardkeyRqPhone(int value);
    void carplay_Lib_setVideoSize();
    int get_carplay_width();
    int get_carplay_height();

private:
    // The UI request to `dev` (the caller's copy of the session device).
    static void sendRequestUi(OVDev* dev, const QString& url);

signals:
    void carplayStatusChanged(int);
    void disconnect_bluetooth();
    void carpalyModesChanged();
    void carpalyShow();
    void SourceChanged(int);
    void carplay_duck_status(int);
    void get_DayNightStatus();
    void carplay_navi_open();
    void ipod_play(int);
    void carplay_music_status(int);
    void carplay_play();
    void cpswitchoff();
    void sendgpsdatatodiag(char*);
    void carplaynaviclose();
    void displayOff_Relieve();
    void carplayNoConnect();
    void cp_iap2_removed();
    void carplayIap2ConnectStart();
    void cp_timer_start();

    // In their meta-object order, which the HMI side sees; each belongs to
    // the group above that names its file (borrows, watchdog, core object).
public slots:
    void carplay_borrow_remove();
    void after_agree_carplay_borrow_remove();
    void cp_carplayiap2connect();
    void slot_carplayIap2ConnectStart();
    void slot_cp_iap2_removed();
    void slot_cp_timer_start();

public:
    // ---- Data: members in the order of the core's data model, each used by
    // the groups above. Guarded by m_state_mutex unless noted; tests read them
    // directly from a single thread.
    OVDev* m_global_dev;
    OVDev* m_iap2;
    OVPb* m_pb;
    int m_carplay_Lib_connectStatus;
    int m_initModeTime;
    OVCoreDevicesListener m_devices_listener;
    OVDevDetachListener m_detach_listener;
    OVDevStatusListener m_status_listener;
    OVPbEventsListener m_pb_events_listener;
    OVPbStatusListener m_pb_status_listener;
    OVCoreEventsListener m_core_events_listener;
    quint64 m_ovsignal[cp::kSignalSlots];
    QString m_btAddress; // the head unit's address from the option file
    app_source_handle_t m_app_source;
    int m_cp_sourcestatus;
    int m_type;
    int m_app_source_action;
    bool m_warningframeflag;
    bool m_modeneverflag;
    int m_last_screen;
    int m_alt_audio_status;
    bool m_cp_music_status;
    bool m_music_borrow;
    bool m_screen_borrow;
    char m_gps_data[CP_GPS_BUFFER_SIZE]; // m_feed_mutex
    char m_gps_acc[CP_GPS_BUFFER_SIZE];  // m_feed_mutex
    // Feed clock reading at the arrival of the chunk in m_gps_data; none before the first.
    std::optional<qint64> m_rmc_arrival_ms; // m_feed_mutex
    bool m_borrow_status;
    pthread_t m_location_thread;
    bool m_cp_req_carplaysrc;
    int m_duck_status;
    float m_speed;       // m_analysis_mutex
    int m_speed_count;   // m_analysis_mutex
    float m_speed_first; // m_analysis_mutex
    bool m_carplayqml_close;
    bool m_play_status;
    QString m_gpgga, m_gprmc, m_pascd; // m_analysis_mutex
    QTimer* m_borrow_remove_timer;
    QString m_cog, m_lat, m_ns, m_long, m_ew, m_alt; // m_analysis_mutex
    bool m_gps_analysed;                             // m_analysis_mutex
    bool m_navi_states; // the head unit's own route guidance runs
    io_conf_inst_t* m_hmiBackup;
    io_conf_inst_t* m_gpsBackup;
    bool m_location_status;
    QString m_gear; // m_analysis_mutex
    QString m_last_lat, m_last_ns, m_last_long, m_last_ew, m_last_alt, m_last_cog, m_last_speed, m_last_numSV,
        m_last_HDOP; // m_analysis_mutex
    bool m_cp_home_requested;
    bool m_cp_source_granted;
    bool m_cp_music;
    int m_resolutionw, m_resolutionh;
    QString m_numSV, m_HDOP;                          // m_analysis_mutex
    QString m_gps_lat, m_gps_long, m_gps_direction;   // m_analysis_mutex
    QString m_gyro_x, m_gyro_y, m_gyro_z;             // m_analysis_mutex
    QString m_acc_x, m_acc_y, m_acc_z;                // m_analysis_mutex
    QString m_num;                                    // m_analysis_mutex
    bool m_is_first_connect;
    bool m_cp_out;
    int m_interrupt_src;
    bool m_btcall;
    bool m_rmbtborrow_status;
    QString m_bt_address; // the address the HMI gave, compared with the phone's
    QString m_macAddrstr; // the phone's address as it reported it, upper case
    bool m_carplay_navi_status; // the HMI was told CarPlay's navigation is open
    core_rpc_info_t* m_cp_rpc_info;
    unsigned char m_coding_data[512];
    bool m_iap2connect_status;
    int m_msec_phase;                     // m_analysis_mutex
    QString m_nmea_date, m_pascd_time;    // m_analysis_mutex
    int m_utc_hour, m_utc_min, m_utc_sec; // m_analysis_mutex
    double m_day_seconds;                 // m_analysis_mutex
    QString m_nmea_time;                  // m_analysis_mutex
    bool m_start_working;
    int m_msec; // m_analysis_mutex
    bool m_location_signals_connected;
    void* m_app_common;
    int dev_num[20];        // known-device list: CHmiBackUp::lockMutex(), not m_state_mutex
    QString m_lastname;     // same
    QString m_listname[20]; // same
    QString m_cur_dev_id;   // same
    QTimer* m_agree_timer;
    bool m_cp_navi_status; // the last mode report gave turn-by-turn to the phone
    QTimer* m_carplayiap2connect;
    bool m_carplayconnectok;

    // A rear-view borrow is in force; a member so that a new core starts without one.
    bool back_flag;

    std::mutex m_state_mutex;
    std::mutex m_feed_mutex;
    PiRecursiveMutex m_analysis_mutex;

    // ---- GPS feed thread state: location/CarplayLib_feed.cpp ----
    std::atomic<bool> m_feed_stop{false};
    std::atomic<int> m_feed_fd{-1};
    std::mutex m_feed_wait_mutex;          // guards m_feed_fd against the stop routine
    std::condition_variable m_feed_wake;   // interrupts the feed's retry waits

    // ---- Location writer thread state: location/CarplayLib_location.cpp ----
    std::mutex m_writer_mutex;              // guards the stop handshake below
    std::condition_variable m_writer_wake;  // interrupts the writer's sleeps
    // Bumped by every stop; a writer runs while it equals the value it started with.
    unsigned m_writer_generation = 0;
};

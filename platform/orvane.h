// Device and media middleware as the plug-in uses it: handles, records,
// listener records, callbacks and operations. The head unit provides the
// real library; desktop builds link the simulation in platform/sim.
#pragma once

#include <stdint.h>
#include <glib.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _OVCore OVCore;
typedef struct _OVObject OVObject;
typedef struct _OVDev OVDev;
typedef struct _OVPb OVPb;
typedef struct _OVIpcConnection OVIpcConnection;
typedef struct _OVPbInfoData OVPbInfoData;

typedef int OVDevEvents;
enum { OV_DEV_ATTACHED = 0, OV_DEV_DETACHED = 1 };

typedef int OVCoreEvent;
typedef int OVDevStatus;

typedef int OVPbInfoType;
enum {
    OV_PB_INFO_PTIME_CHANGE = 0,
    OV_PB_IP_INFO_MEDIA = 9,
    OV_PB_IP_INFO_REPEAT_MODE = 10,
    OV_PB_IP_INFO_SHUFFLE_MODE = 11,
    OV_PB_IP_INFO_APP_NAME = 13,
    OV_PB_IP_INFO_DEVICE_NAME = 14,
    OV_PB_IP_INFO_CALL_STATE_UPDATE = 20,
    OV_PB_IP_INFO_RECENTS_LIST_UPDATES = 21,
    OV_PB_IP_INFO_FAVORITES_LIST_UPDATES = 22
};

typedef int OVPbStatusType;
enum {
    OV_PB_STATE_READY = 0,
    OV_PB_STATE_PLAYING = 1,
    OV_PB_STATE_PAUSE = 2,
    OV_PB_STATE_SWITCHING = 3,
    OV_PB_STATE_SEEKING = 4,
    OV_PB_STATE_ERROR = 5
};

// The values of the record fields below.
typedef enum { OV_RESOURCE_SCREEN = 0, OV_RESOURCE_MAIN_AUDIO = 1 } OVCarplayResource;
typedef enum { OV_TRANSFER_TAKE = 1, OV_TRANSFER_BORROW = 3, OV_TRANSFER_UNBORROW = 4 } OVCarplayTransferType;
typedef enum {
    OV_PRIORITY_NONE = 0,
    OV_PRIORITY_NICE_TO_HAVE = 1,
    OV_PRIORITY_USER_INITIATED = 2
} OVCarplayPriority;
typedef enum {
    OV_CONSTRAINT_NOT_APPLICABLE = 0,
    OV_CONSTRAINT_ANYTIME = 1,
    OV_CONSTRAINT_USER_INITIATED = 2,
    OV_CONSTRAINT_NEVER = 3
} OVCarplayConstraint;

// Screen or main-audio take, borrow and unborrow request.
typedef struct {
    uint8_t resource;          // OVCarplayResource
    uint8_t transfer_type;     // OVCarplayTransferType
    uint8_t priority;          // OVCarplayPriority
    uint8_t take_constraint;   // OVCarplayConstraint
    uint8_t borrow_constraint; // OVCarplayConstraint
} OVCarplayResourceMode;

// Head unit's application states: 0 n/a, 1 not held by the head unit, 2 held.
typedef struct {
    uint8_t phone_call;
    uint8_t speech;
    uint8_t turn_by_turn;
} OVCarplayAppMode;

// Modes a session starts with; kept by the middleware for the next start.
typedef struct {
    uint8_t length; // 12
    uint8_t screen_transfer_type;
    uint8_t screen_priority;
    uint8_t screen_take_constraint;
    uint8_t screen_borrow_constraint;
    uint8_t audio_transfer_type;
    uint8_t audio_priority;
    uint8_t audio_take_constraint;
    uint8_t audio_borrow_constraint;
    uint8_t phone_call;
    uint8_t speech;
    uint8_t turn_by_turn;
} OVCarplayInitModes;

#ifdef __cplusplus
static_assert(sizeof(OVCarplayResourceMode) == 5, "OVCarplayResourceMode is 5 bytes");
static_assert(sizeof(OVCarplayAppMode) == 3, "OVCarplayAppMode is 3 bytes");
static_assert(sizeof(OVCarplayInitModes) == 12, "OVCarplayInitModes is 12 bytes");
#endif

// Listener records: callback and user data, kept alive by the caller while registered.
typedef struct {
    void (*callback)(OVCore* core, OVDev* dev, OVDevEvents event, void* user_data);
    void* user_data;
} OVCoreDevicesListener;

typedef struct {
    void (*callback)(OVCore* core, OVCoreEvent event, const char* text, void* user_data);
    void* user_data;
} OVCoreEventsListener;

typedef struct {
    void (*callback)(OVPb* pb, OVPbInfoType type, OVPbInfoData* data, void* user_data);
    void* user_data;
} OVPbEventsListener;

typedef struct {
    void (*callback)(OVPb* pb, OVPbStatusType status, void* user_data);
    void* user_data;
} OVPbStatusListener;

typedef struct {
    void (*callback)(OVDev* dev, OVDevStatus status, void* user_data);
    void* user_data;
} OVDevStatusListener;

typedef struct {
    void (*callback)(OVDev* dev, void* user_data);
    void* user_data;
} OVDevDetachListener;

// Device signal handlers are passed as a generic function pointer; the
// middleware calls each with the signature of its signal:
//   "request_ui"                    (void* emitter, OVObject* obj, void* user_data)
//   "modes_changed"                 (void* emitter, OVDev*, const char* x6, void* user_data)
//   "dev_detach"                    (OVDev*, void* user_data)
//   "disable_bluetooth"             (void* emitter, OVDev*, const char* text, void* user_data)
//   "duck_audio"                    (void* emitter, OVDev*, double, double, void* user_data)
//   "unduck_audio"                  (void* emitter, OVDev*, double, void* user_data)
//   "carplay_session_status"        (void* emitter, OVDev*, void* user_data)
//   "audio_info"                    (void* emitter, OVDev*, guint x4, void* user_data)
//   "send_mac_serial"               (void* emitter, OVDev*, GVariant* mac, GVariant* serial, void* user_data)
//   "start_location_info"           (void* emitter, OVDev*, unsigned char mask, void* user_data)
//   "stop_location_info"            (void* emitter, OVDev*, void* user_data)
//   "start_vehicle_status_updates"  (void* emitter, OVDev*, unsigned char mask, void* user_data)
//   "stop_vehicle_status_updates"   (void* emitter, OVDev*, void* user_data)
typedef void (*OVSignalHandler)(void);
#define OV_SIGNAL_HANDLER(f) (reinterpret_cast<OVSignalHandler>(f))

OVIpcConnection* ov_ipc_connection_create(void);
void ov_ipc_media_client_init(OVIpcConnection* connection);
OVPb* ov_pb_create(void);

void ov_pb_register_events_listener(OVPb* pb, OVPbEventsListener* listener);
void ov_pb_register_status_listener(OVPb* pb, OVPbStatusListener* listener);
void ov_core_register_events_listener(OVCoreEventsListener* listener);
void ov_core_register_devices_listener(OVCoreDevicesListener* listener);
void ov_dev_register_status_listener(OVDev* dev, OVDevStatusListener* listener);
void ov_dev_register_detach_listener(OVDev* dev, OVDevDetachListener* listener);

void ov_misc_set_iap_device_mode(int mode); // 0 CarPlay off, 2 on
void ov_core_start(void);

// Properties, NULL-terminated name/value lists. Text properties are read
// into a gchar* the caller frees with g_free (NULL when missing); integer
// properties into an int (left untouched when missing).
// Device: "type", "serial" (text), "iapType" (int).
// Playback: "video_sink" (text), "window_x", "window_y", "window_width", "window_height" (int).
void ov_object_get_properties(void* object, const char* first_name, ...);
void ov_object_set_properties(void* object, const char* first_name, ...);
void* ov_object_ref(void* object); // NULL on failure
void ov_object_unref(void* object);
uint64_t ov_object_signal_connect(void* object, const char* name, OVSignalHandler handler, void* user_data);
void ov_object_signal_disconnect(uint64_t id);

int ov_dev_carplay_change_resource_mode(OVDev* dev, OVCarplayResourceMode* mode);
int ov_dev_carplay_change_app_mode(OVDev* dev, OVCarplayAppMode* mode);
int ov_misc_carplay_init_modes(OVCarplayInitModes* modes);
int ov_dev_carplay_request_ui(OVDev* dev, const char* url);
int ov_dev_carplay_request_siri_button_down(OVDev* dev);
int ov_dev_carplay_request_siri_button_up(OVDev* dev);
int ov_dev_carplay_send_signal_touch(OVDev* dev, int press, int x, int y);
int ov_dev_carplay_set_night_mode(OVDev* dev, gboolean night);
int ov_dev_carplay_send_media_button(OVDev* dev, int state);
int ov_dev_carplay_send_phone_button(OVDev* dev, int state);
int ov_dev_write_location_data(OVDev* iap2_dev, const char* sentence);

void ov_misc_set_righthand(int right);
void ov_misc_save_pb(OVPb* pb);
void ov_misc_set_bluetoothids(const char* ids);

#ifdef __cplusplus
}
#endif

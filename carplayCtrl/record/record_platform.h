// The recorder's hooks on the calls into the platform that platform_calls.h
// generates (the S entries are written out in record_platform.cpp), one line
// per hook so a reader finds each; the list checks each against its entry.
#pragma once

#include <type_traits>

#include "app_source.h"
#include "hmi_framework.h"
#include "orvane.h"
#include "platform_calls.h"

extern "C" {
// The linker's --wrap option sends calls of a symbol to __wrap_ plus that symbol, so each name
// here must be the platform's symbol letter for letter. C linkage keeps the compiler from mangling
// it.
void __wrap_ov_ipc_media_client_init(OVIpcConnection* a);
void __wrap_ov_pb_register_events_listener(OVPb* a, OVPbEventsListener* b);
void __wrap_ov_pb_register_status_listener(OVPb* a, OVPbStatusListener* b);
void __wrap_ov_core_register_events_listener(OVCoreEventsListener* a);
void __wrap_ov_core_register_devices_listener(OVCoreDevicesListener* a);
void __wrap_ov_dev_register_status_listener(OVDev* a, OVDevStatusListener* b);
void __wrap_ov_dev_register_detach_listener(OVDev* a, OVDevDetachListener* b);
void __wrap_ov_misc_set_iap_device_mode(int a);
void __wrap_ov_core_start(void);
void* __wrap_ov_object_ref(void* a);
void __wrap_ov_object_unref(void* a);
int __wrap_ov_dev_carplay_change_resource_mode(OVDev* a, OVCarplayResourceMode* b);
int __wrap_ov_dev_carplay_change_app_mode(OVDev* a, OVCarplayAppMode* b);
int __wrap_ov_misc_carplay_init_modes(OVCarplayInitModes* a);
int __wrap_ov_dev_carplay_request_ui(OVDev* a, const char* b);
int __wrap_ov_dev_carplay_request_siri_button_down(OVDev* a);
int __wrap_ov_dev_carplay_request_siri_button_up(OVDev* a);
int __wrap_ov_dev_carplay_send_signal_touch(OVDev* a, int b, int c, int d);
// gboolean is GLib's typedef of int, so the type check below can't tell the two apart.
int __wrap_ov_dev_carplay_set_night_mode(OVDev* a, gboolean b);
int __wrap_ov_dev_carplay_send_media_button(OVDev* a, int b);
int __wrap_ov_dev_carplay_send_phone_button(OVDev* a, int b);
int __wrap_ov_dev_write_location_data(OVDev* a, const char* b);
void __wrap_ov_misc_set_righthand(int a);
void __wrap_ov_misc_save_pb(OVPb* a);
void __wrap_ov_misc_set_bluetoothids(const char* a);
int __wrap_app_source_register_callback_for_hmi_cp(app_source_handle_t a, app_source_callback_t b);
int __wrap_app_source_action_result(app_source_handle_t a, source_specific_t b, source_action_t c, int d);
int __wrap_app_source_dettach(app_source_handle_t a);
// The rest of the name is the mangled C++ member function. A member function receives its object
// as a hidden first argument, which a plain C function has to declare, here as self.
void __wrap__ZN16CMessageTransfer21connectionCarplayCtrlEv(CMessageTransfer* self);
int __wrap__ZN9CDiagCtrl13getIpodSwitchEv(CDiagCtrl* self);
// The mangled name ends in Eb for its one bool parameter, where Ev above means none; the bool
// comes after self.
void __wrap__ZN7CBTCtrl19setBTPCMStateToCoreEb(CBTCtrl* self, bool a);
}

// params carries its own parentheses, so R(*) params spells a function pointer type, such as
// int(*)(OVDev* a, int b). Parameter names don't count in the comparison. With C linkage the
// linker would accept a wrong signature, so a mismatch has to stop the compile here, as does an
// entry with no declaration above.
#define CP_HOOK_SAME_C(symbol, R, params, args, shown, shownResult)                                                   \
    static_assert(std::is_same_v<decltype(&__wrap_##symbol), R(*) params>, "__wrap_" #symbol " as the list says");
// none only fills the shownResult place, which the check discards.
#define CP_HOOK_SAME_V(symbol, params, args, shown) CP_HOOK_SAME_C(symbol, void, params, args, shown, none)
// api plays no part in the type, so it is dropped.
#define CP_HOOK_SAME_M(symbol, R, params, args, api, shown, shownResult)                                              \
    CP_HOOK_SAME_C(symbol, R, params, args, shown, shownResult)
// Expands to nothing: an S entry gets no type check here.
#define CP_HOOK_SAME_S(symbol)
PLATFORM_CALLS(CP_HOOK_SAME_C, CP_HOOK_SAME_V, CP_HOOK_SAME_M, CP_HOOK_SAME_S)
#undef CP_HOOK_SAME_C
#undef CP_HOOK_SAME_V
#undef CP_HOOK_SAME_M
#undef CP_HOOK_SAME_S

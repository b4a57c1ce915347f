// Every call the plug-in makes into the platform (device middleware,
// audio-source manager, core RPC, HMI framework, error log), described once.
// The recorder's hooks are derived from this list, and so is the list of
// symbols the plug-in's link routes through them (cmake reads the first
// argument of each entry), so a call added here is recorded.
//
//   C(symbol, result, (parameters), (arguments), (shown), result shown)
//       a C function returning a value;
//   V(symbol, (parameters), (arguments), (shown))
//       a C function returning nothing;
//   M(symbol, result, (parameters), (arguments), "Class::method", (shown), result shown)
//       a non-virtual member function by its mangled symbol, `self` first;
//   S(symbol)
//       a call whose hook is written out by the recorder (handles it names,
//       ids it keeps, variable argument lists, the store's answers); a
//       symbol ending in "_size_t" has that parameter's mangling in its place.
// "shown" lists the arguments as the trace shows them: dev(x) a handle by
// its name, num(x), text(x), flag(x) true/false, bytes(x) a record's bytes,
// src(x) the audio-source handle. The result is shown as num (its value),
// handle (true for non-null), ref (the handle's name or null) or none.
#pragma once

#define PLATFORM_CALLS(C, V, M, S)                                                                                    \
    S(ov_ipc_connection_create)                                                                                       \
    V(ov_ipc_media_client_init, (OVIpcConnection * a), (a), (dev(a)))                                                 \
    S(ov_pb_create)                                                                                                   \
    V(ov_pb_register_events_listener, (OVPb * a, OVPbEventsListener * b), (a, b), (dev(a)))                           \
    V(ov_pb_register_status_listener, (OVPb * a, OVPbStatusListener * b), (a, b), (dev(a)))                           \
    V(ov_core_register_events_listener, (OVCoreEventsListener * a), (a), ())                                          \
    V(ov_core_register_devices_listener, (OVCoreDevicesListener * a), (a), ())                                        \
    V(ov_dev_register_status_listener, (OVDev * a, OVDevStatusListener * b), (a, b), (dev(a)))                        \
    V(ov_dev_register_detach_listener, (OVDev * a, OVDevDetachListener * b), (a, b), (dev(a)))                        \
    V(ov_misc_set_iap_device_mode, (int a), (a), (num(a)))                                                            \
    V(ov_core_start, (void), (), ())                                                                                  \
    S(ov_object_get_properties)                                                                                       \
    S(ov_object_set_properties)                                                                                       \
    C(ov_object_ref, void*, (void* a), (a), (dev(a)), ref)                                                            \
    V(ov_object_unref, (void* a), (a), (dev(a)))                                                                      \
    S(ov_object_signal_connect)                                                                                       \
    S(ov_object_signal_disconnect)                                                                                    \
    C(ov_dev_carplay_change_resource_mode, int, (OVDev * a, OVCarplayResourceMode * b), (a, b), (dev(a), bytes(b)),   \
      num)                                                                                                            \
    C(ov_dev_carplay_change_app_mode, int, (OVDev * a, OVCarplayAppMode * b), (a, b), (dev(a), bytes(b)), num)        \
    C(ov_misc_carplay_init_modes, int, (OVCarplayInitModes * a), (a), (bytes(a)), num)                                \
    C(ov_dev_carplay_request_ui, int, (OVDev * a, const char* b), (a, b), (dev(a), text(b)), num)                     \
    C(ov_dev_carplay_request_siri_button_down, int, (OVDev * a), (a), (dev(a)), num)                                  \
    C(ov_dev_carplay_request_siri_button_up, int, (OVDev * a), (a), (dev(a)), num)                                    \
    C(ov_dev_carplay_send_signal_touch, int, (OVDev * a, int b, int c, int d), (a, b, c, d),                          \
      (dev(a), num(b), num(c), num(d)), num)                                                                          \
    C(ov_dev_carplay_set_night_mode, int, (OVDev * a, gboolean b), (a, b), (dev(a), flag(b)), num)                    \
    C(ov_dev_carplay_send_media_button, int, (OVDev * a, int b), (a, b), (dev(a), num(b)), num)                       \
    C(ov_dev_carplay_send_phone_button, int, (OVDev * a, int b), (a, b), (dev(a), num(b)), num)                       \
    C(ov_dev_write_location_data, int, (OVDev * a, const char* b), (a, b), (dev(a), text(b)), num)                    \
    V(ov_misc_set_righthand, (int a), (a), (num(a)))                                                                  \
    V(ov_misc_save_pb, (OVPb * a), (a), (dev(a)))                                                                     \
    V(ov_misc_set_bluetoothids, (const char* a), (a), (text(a)))                                                      \
    S(app_source_attach)                                                                                              \
    C(app_source_register_callback_for_hmi_cp, int, (app_source_handle_t a, app_source_callback_t b), (a, b),        \
      (src(a)), num)                                                                                                  \
    C(app_source_action_result, int, (app_source_handle_t a, source_specific_t b, source_action_t c, int d),         \
      (a, b, c, d), (src(a), num(b), num(c), num(d)), num)                                                            \
    C(app_source_dettach, int, (app_source_handle_t a), (a), (src(a)), num)                                           \
    S(core_rpc_attach)                                                                                                \
    S(core_rpc_get_info)                                                                                              \
    S(app_errorlog_output)                                                                                            \
    M(_ZN16CMessageTransfer21connectionCarplayCtrlEv, void, (CMessageTransfer * self), (self),                      \
      "CMessageTransfer::connectionCarplayCtrl", (), none)                                                            \
    M(_ZN9CDiagCtrl13getIpodSwitchEv, int, (CDiagCtrl * self), (self), "CDiagCtrl::getIpodSwitch", (), num)        \
    M(_ZN7CBTCtrl19setBTPCMStateToCoreEb, void, (CBTCtrl * self, bool a), (self, a),                               \
      "CBTCtrl::setBTPCMStateToCore", (flag(a)), none)                                                                \
    S(_ZN10CHmiBackUp14openConfigFileEPP14io_conf_inst_tPKcS4_)                                                      \
    S(_ZN10CHmiBackUp14getStringValueEP14io_conf_inst_tPKcS3_Pc_size_t)                                              \
    S(_ZN10CHmiBackUp14setStringValueEP14io_conf_inst_tPKcS3_S3_)                                                    \
    S(_ZN10CHmiBackUp15getIntegerValueEP14io_conf_inst_tPKcS3_Pi)                                                    \
    S(_ZN10CHmiBackUp15setIntegerValueEP14io_conf_inst_tPKcS3_i)                                                     \
    S(_ZN10CHmiBackUp17ConfigFileReleaseEP14io_conf_inst_t)

// The head unit's audio-source manager, as the plug-in uses it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef int source_specific_t;    // source id: 36 CarPlay entertainment, 38 CarPlay dummy
typedef int source_action_t;      // 0 play, 1 stop, 2 pause
typedef int source_power_state_t; // only 1 is told apart
typedef int app_source_handle_t;  // 0 = not attached

typedef void (*app_source_callback_t)(source_specific_t specific, source_action_t action,
                                      source_power_state_t power_state);

// Fills *handle; 0 afterwards means not attached.
int app_source_attach(app_source_handle_t* handle);
// The manager calls the callback on a thread of its own for every request.
int app_source_register_callback_for_hmi_cp(app_source_handle_t handle, app_source_callback_t callback);
// One acknowledgement per request; result 0 done, 1 refused.
int app_source_action_result(app_source_handle_t handle, source_specific_t specific,
                             source_action_t action, int result);
int app_source_dettach(app_source_handle_t handle);

#ifdef __cplusplus
}
#endif

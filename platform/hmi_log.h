// HMI framework error log and trace.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// One error line: module "HMI", level "LOG_ERR", then a printf format.
void app_errorlog_output(const char* module, const char* level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Trace: module 2002 for this plug-in; level 2, 4 or 32.
void oru_debug_log(int module, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

// The plug-in's error line and trace helpers.
#pragma once

#include "hmi_log.h"
#include "core/cp_states.h"

#define CP_TRACE_MODULE 2002

// One error line through the HMI error log, its text exactly as given.
void cp_error(const char* text);

// Trace line "<name>\n" at cp::TraceLevel.
void cp_trace(const char* name);

#define CP_TRACE(level, ...) oru_debug_log(CP_TRACE_MODULE, (level), __VA_ARGS__)

// The plug-in's error line and trace helpers.
#pragma once

#include <QLoggingCategory>

#include <cstdint>

#include "hmi_log.h"
#include "core/cp_states.h"

#define CP_TRACE_MODULE 2002

// One error line through the HMI error log, its text exactly as given.
void writeErrorLine(const char* text);

// Trace line "<name>\n" at cp::TraceLevel.
void writeTrace(const char* name);

#define CP_TRACE(level, ...) oru_debug_log(CP_TRACE_MODULE, (level), __VA_ARGS__)

// A handle as the traces' "%d" shows it: the pointer's value as an int,
// whole on the head unit's 32-bit ARM.
inline int tracedHandle(const void* handle)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

// The plug-in's debug lines, one category per subsystem ("carplay.location"
// and so on), every one enabled by default so a head unit's log keeps every
// line. A disabled category's line is never formatted.
Q_DECLARE_LOGGING_CATEGORY(lcControl)
Q_DECLARE_LOGGING_CATEGORY(lcArbitration)
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
Q_DECLARE_LOGGING_CATEGORY(lcCommands)
Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcLocation)
Q_DECLARE_LOGGING_CATEGORY(lcOs)
Q_DECLARE_LOGGING_CATEGORY(lcSession)

// The filter rule (QLoggingCategory::setFilterRules) that turns all of them off.
constexpr char kCpDebugOffRule[] = "carplay.*.debug=false";

/*
 * Sends the plug-in's error and trace lines to the head unit's log functions and defines the Qt
 * logging categories its subsystems write to.
 */
#include "core/cp_log.h"

#include "hmi_log.h"

void writeErrorLine(const char* text)
{
    // The fixed "%s" format keeps percent signs in the text from being read as conversions.
    app_errorlog_output("HMI", "LOG_ERR", "%s", text);
}

void writeTrace(const char* name)
{
    oru_debug_log(CP_TRACE_MODULE, cp::TraceLevel, "%s\n", name);
}

Q_LOGGING_CATEGORY(lcControl, "carplay.control")
Q_LOGGING_CATEGORY(lcArbitration, "carplay.arbitration")
Q_LOGGING_CATEGORY(lcAudio, "carplay.audio")
Q_LOGGING_CATEGORY(lcCommands, "carplay.commands")
Q_LOGGING_CATEGORY(lcCore, "carplay.core")
Q_LOGGING_CATEGORY(lcLocation, "carplay.location")
Q_LOGGING_CATEGORY(lcOs, "carplay.os")
Q_LOGGING_CATEGORY(lcSession, "carplay.session")

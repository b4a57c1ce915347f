#include "core/cp_log.h"

#include "hmi_log.h"

void cp_error(const char* text)
{
    app_errorlog_output("HMI", "LOG_ERR", "%s", text);
}

void cp_trace(const char* name)
{
    oru_debug_log(CP_TRACE_MODULE, cp::TraceLevel, "%s\n", name);
}

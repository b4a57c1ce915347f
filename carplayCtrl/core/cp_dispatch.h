// The plain callbacks through which the middleware and the audio-source
// manager enter the core. The functions themselves are file-local; this
// table hands them to the places that register or connect them.
#pragma once

#include "app_source.h"
#include "orvane.h"

struct CpTrampolines
{
    void (*devices)(OVCore*, OVDev*, OVDevEvents, void*);
    void (*core_events)(OVCore*, OVCoreEvent, const char*, void*);
    void (*pb_events)(OVPb*, OVPbInfoType, OVPbInfoData*, void*);
    void (*pb_status)(OVPb*, OVPbStatusType, void*);
    void (*iap2_detach)(OVDev*, void*);
    void (*dev_status)(OVDev*, OVDevStatus, void*);
    app_source_callback_t app_source;
};

const CpTrampolines& listenerTrampolines();

// The trampoline of a device signal, by signal name; null for a name the
// core does not handle.
OVSignalHandler signalTrampoline(const char* signal);
// Connects `signal` of `dev` to its trampoline; the middleware's id (0 when
// it refused).
uint64_t connectSignal(OVDev* dev, const char* signal);

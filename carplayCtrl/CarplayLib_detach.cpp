// Session detach, link status and link removal.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::carplay_Lib_dev_DetachCallback(OVDev*, void*)
{
}

void CCarplayLib::cp_lib_status_callback(OVDev*, OVDevStatus, void*)
{
}

void CCarplayLib::iap2_Lib_detach_event(OVDev*, void*)
{
}

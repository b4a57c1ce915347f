// Middleware registration and core events.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::carplay_Lib_registerCallBack()
{
}

void CCarplayLib::cp_Lib_eventCallback(OVCore*, OVCoreEvent, const char*, void*)
{
}

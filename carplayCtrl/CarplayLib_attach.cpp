// Device attach: the session device and the iAP2 link.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::carplay_Lib_attachCallback(OVCore*, OVDev*, OVDevEvents, void*)
{
}

// Known-device list in "hmi_cp.conf".
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::cp_first_connect(char*)
{
}

void CCarplayLib::cp_update_known_devices(const char*)
{
}

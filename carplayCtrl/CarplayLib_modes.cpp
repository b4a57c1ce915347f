// The phone's mode reports.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::cp_Lib_modeschange(OVDev*, const char*, const char*, const char*, const char*, const char*, const char*, void*)
{
}

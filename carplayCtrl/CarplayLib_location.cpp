// Location delivery to the phone: the writer thread.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void* write_location(void*)
{
    return nullptr;
}

void CCarplayLib::cp_Lib_startlocationinfo(OVDev*, uint8_t, void*)
{
}

void CCarplayLib::cp_Lib_stoplocationinfo(OVDev*, void*)
{
}

void CCarplayLib::cp_Lib_start_vehicle_status_updates(OVDev*, uint8_t, void*)
{
}

void CCarplayLib::cp_Lib_stop_vehicle_status_updates(OVDev*, void*)
{
}

void CCarplayLib::carplay_Lib_stopLocation()
{
}

void CCarplayLib::carplay_write_location()
{
}

void CCarplayLib::stopLocationWriter(bool)
{
}
void CCarplayLib::carplay_set_location_time(int, int, int, int, int, int, int)
{
}

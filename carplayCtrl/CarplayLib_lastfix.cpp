// Last fix in "hmi_gps.conf".
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::write_gpsdata_to_file()
{
}

void CCarplayLib::read_gpsdata_from_file()
{
}

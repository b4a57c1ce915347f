// Sentence analysis and vehicle speed.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::carplay_gps_data_analysis()
{
}

int CCarplayLib::carplay_gps_bit_check(QString)
{
    return 0;
}

QString CCarplayLib::carplay_speed_analysis()
{
    return QString();
}

void CCarplayLib::get_speed(int)
{
}

void CCarplayLib::get_gear_data(QString)
{
}

// Position and motion-sensor field parsers and getters.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::set_gps_long_lat()
{
}

void CCarplayLib::set_gps_gero()
{
}

void CCarplayLib::set_gps_acc()
{
}

void CCarplayLib::set_gps_num()
{
}

// The argument is dropped, so get_lib_gps_num() returns a null string after this call too.
void CCarplayLib::set_lib_gps_num(QString)
{
}

QString CCarplayLib::get_lib_gps_lat()
{
    return QString();
}

QString CCarplayLib::get_lib_gps_long()
{
    return QString();
}

QString CCarplayLib::get_lib_gps_direction()
{
    return QString();
}

QString CCarplayLib::get_lib_gps_gyro_x()
{
    return QString();
}

QString CCarplayLib::get_lib_gps_gyro_y()
{
    return QString();
}

QString CCarplayLib::get_lib_gps_gyro_z()
{
    return QString();
}

QString CCarplayLib::get_lib_gps_acc_x()
{
    return QString();
}

QString CCarplayLib::get_lib_gps_acc_y()
{
    return QString();
}

QString CCarplayLib::get_lib_gps_acc_z()
{
    return QString();
}

QString CCarplayLib::get_lib_gps_num()
{
    return QString();
}

QString CCarplayLib::get_lib_gps_cog()
{
    return QString();
}

QString CCarplayLib::get_lib_gps_alt()
{
    return QString();
}

QString CCarplayLib::get_lib_gps_numSV()
{
    return QString();
}

QString CCarplayLib::get_lib_gps_HDOP_aa()
{
    return QString();
}

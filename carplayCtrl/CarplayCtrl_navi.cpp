// Navigation data relay to the HMI's screens and to Android Auto.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayCtrl.h"
#include "CarplayLib.h"

// Getters answer with constants and setters drop their unnamed argument, so a value set is never
// read back. No member is read or written, no timer started and no signal emitted here, so the
// calls may come in any order and from any thread.
void CCarplayCtrl::naivInfoStart()
{
}

void CCarplayCtrl::naivInfoStop()
{
}

void CCarplayCtrl::naiv_direction_Start()
{
}

void CCarplayCtrl::naiv_direction_Stop()
{
}

QString CCarplayCtrl::get_ctrl_gps_lat()
{
    // A default QString is null as well as empty, so callers can test it with isNull() or
    // isEmpty().
    return QString();
}

QString CCarplayCtrl::get_ctrl_gps_long()
{
    return QString();
}

QString CCarplayCtrl::get_ctrl_direction()
{
    return QString();
}

QString CCarplayCtrl::get_ctrl_gps_gyro_x()
{
    return QString();
}

QString CCarplayCtrl::get_ctrl_gps_gyro_y()
{
    return QString();
}

QString CCarplayCtrl::get_ctrl_gps_gyro_z()
{
    return QString();
}

QString CCarplayCtrl::get_ctrl_gps_acc_x()
{
    return QString();
}

QString CCarplayCtrl::get_ctrl_gps_acc_y()
{
    return QString();
}

QString CCarplayCtrl::get_ctrl_gps_acc_z()
{
    return QString();
}

// After set_gps_num("7"), get_ctrl_gps_num() still returns 0 and ctrl_set_gps_num() an empty
// string.
void CCarplayCtrl::set_gps_num(QString)
{
}

void CCarplayCtrl::set_carplay_Ctrl_AndroidAutoStatus(bool)
{
}

bool CCarplayCtrl::get_carplay_Ctrl_AndroidAutoStatus()
{
    return false;
}

QString CCarplayCtrl::ctrl_set_gps_num()
{
    return QString();
}

int CCarplayCtrl::get_ctrl_gps_num()
{
    return 0;
}

void CCarplayCtrl::navi_info_slot()
{
}

void CCarplayCtrl::navi_info_long_lat_slot()
{
}

void CCarplayCtrl::navi_info_gyro_slot()
{
}

void CCarplayCtrl::navi_info_acc_slot()
{
}

void CCarplayCtrl::navi_info_direction_slot()
{
}

void CCarplayCtrl::refreshTime_naviInfoToAA()
{
}

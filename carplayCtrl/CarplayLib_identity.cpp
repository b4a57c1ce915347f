// Bluetooth identities, initial modes and the start-up borrow release.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::read_xml_btaddress()
{
}

void CCarplayLib::get_mac_serial_and_initmode(OVDev*, GVariant*, GVariant*, void*)
{
}

void CCarplayLib::set_bt_address(QString)
{
}

void CCarplayLib::cp_Libsetwarningflag(bool)
{
}

void CCarplayLib::carplayLib_Set_Initmode()
{
}

void CCarplayLib::carplayLib_Set_CheckMAC()
{
}

void CCarplayLib::change_init_mode()
{
}

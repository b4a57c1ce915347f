// Session-start watchdog and the middleware restart with USB reset.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::ov_restart()
{
}

void CCarplayLib::cp_carplayiap2connect()
{
}

void CCarplayLib::slot_carplayIap2ConnectStart()
{
}

void CCarplayLib::slot_cp_iap2_removed()
{
}

int umount_dev(const char*)
{
    return 0;
}

int echo_write(const char*, const char*)
{
    return 0;
}

// Screen and audio borrows and head-unit Bluetooth calls.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::carplay_Lib_screen_borrow_status(bool, int)
{
}

void CCarplayLib::get_btcall_status(bool)
{
}

void CCarplayLib::set_play_status(bool)
{
}

void CCarplayLib::carplay_borrow_remove()
{
}

void CCarplayLib::after_agree_carplay_borrow_remove()
{
}

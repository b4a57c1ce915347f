// Session close, UI requests and the last screen.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::cp_screen_close()
{
}

void CCarplayLib::cp_Lib_requestui(OVObject*, void*)
{
}

void CCarplayLib::set_carplay_last_screen()
{
}

void CCarplayLib::set_last_screen_carplay()
{
}

int CCarplayLib::get_carplay_width()
{
    return 0;
}

int CCarplayLib::get_carplay_height()
{
    return 0;
}

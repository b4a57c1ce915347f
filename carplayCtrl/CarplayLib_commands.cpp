// Touch, keys, Siri, night mode and navigation commands.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::cp_lib_cpMouseAreaEvent(int, int, int)
{
}

void CCarplayLib::request_cp_home(QString)
{
}

void CCarplayLib::cp_Lib_vrRequestSiri(int)
{
}

void CCarplayLib::cp_set_night_mode(int)
{
}

void CCarplayLib::cp_Lib_navi_start()
{
}

void CCarplayLib::cp_Lib_navi_screen_close()
{
}

void CCarplayLib::cp_Lib_navi_guidance_start()
{
}

void CCarplayLib::cp_Lib_navi_guidance_stop()
{
}

void CCarplayLib::cp_Lib_hardkeyRqMusic(int)
{
}

void CCarplayLib::cp_Lib_hardkeyRqPhone(int)
{
}

void CCarplayLib::carplay_Lib_setVideoSize()
{
}

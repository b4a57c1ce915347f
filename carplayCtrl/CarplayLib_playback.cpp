// Audio streams, ducking and playback reports.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::cp_Lib_audioinfo(OVDev*, guint, guint, guint, guint, void*)
{
}

void CCarplayLib::carplay_Lib_duck_status()
{
}

void CCarplayLib::carplay_Lib_unduck_status()
{
}

void CCarplayLib::cp_Lib_pbsCallBack(OVPb*, OVPbInfoType, OVPbInfoData*, void*)
{
}

void CCarplayLib::cp_Lib_Pbstatus_Callback(OVPb*, OVPbStatusType, void*)
{
}

bool CCarplayLib::cp_music_status()
{
    return false;
}

void CCarplayLib::set_cp_music(bool)
{
}

bool CCarplayLib::get_cp_music()
{
    return false;
}

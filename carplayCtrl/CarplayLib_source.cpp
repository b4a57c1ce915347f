// Audio-source manager registration and callback.
// Not built yet: each operation below does nothing until its subsystem lands.
#include "CarplayLib.h"

void CCarplayLib::carplay_Lib_register_SourceCallBack()
{
}

void CCarplayLib::cp_Lib_Source_Callback(source_specific_t, source_action_t, source_power_state_t)
{
}

void CCarplayLib::set_cp_req_carplaysrc(bool)
{
}

#include "core/cp_records.h"

#include <cstring>

#include "core/cp_log.h"
#include "hmi_log.h"

OVCarplayResourceMode cp_resource_mode(uint8_t resource, uint8_t transfer_type, uint8_t priority,
                                       uint8_t take_constraint, uint8_t borrow_constraint)
{
    OVCarplayResourceMode mode;
    std::memset(&mode, 0, sizeof mode);
    mode.resource = resource;
    mode.transfer_type = transfer_type;
    mode.priority = priority;
    mode.take_constraint = take_constraint;
    mode.borrow_constraint = borrow_constraint;
    return mode;
}

OVCarplayAppMode cp_app_mode(uint8_t phone_call, uint8_t speech, uint8_t turn_by_turn)
{
    OVCarplayAppMode mode;
    std::memset(&mode, 0, sizeof mode);
    mode.phone_call = phone_call;
    mode.speech = speech;
    mode.turn_by_turn = turn_by_turn;
    return mode;
}

void cp_send_resource_mode(OVDev* dev, const OVCarplayResourceMode& mode)
{
    CP_TRACE(32, "resource = %d\n", mode.resource);
    CP_TRACE(32, "transfer_type = %d\n", mode.transfer_type);
    CP_TRACE(32, "priority = %d\n", mode.priority);
    CP_TRACE(32, "take_constraint = %d\n", mode.take_constraint);
    CP_TRACE(32, "borrow_constraint = %d\n", mode.borrow_constraint);
    OVCarplayResourceMode copy = mode;
    ov_dev_carplay_change_resource_mode(dev, &copy);
}

void cp_send_app_mode(OVDev* dev, const OVCarplayAppMode& mode)
{
    CP_TRACE(32, "phone_call = %d\n", mode.phone_call);
    CP_TRACE(32, "speech = %d\n", mode.speech);
    CP_TRACE(32, "turn_by_turn = %d\n", mode.turn_by_turn);
    OVCarplayAppMode copy = mode;
    ov_dev_carplay_change_app_mode(dev, &copy);
}

void cp_send_init_modes(const OVCarplayInitModes& modes)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&modes);
    for (size_t i = 0; i < sizeof modes; ++i)
        CP_TRACE(32, "init_modes[%zu] = %d\n", i, bytes[i]);
    OVCarplayInitModes copy = modes;
    ov_misc_carplay_init_modes(&copy);
}

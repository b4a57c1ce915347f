/*
 * Builds the mode records for the phone and sends them. Builders zero a record and fill it from a
 * ModeSetting or from three owner values; the send functions trace the values, then pass the
 * middleware a copy. The initial modes differ: the caller supplies that record, setScreen and
 * setAudio each fill their part, and sendInitModes takes no device.
 */
#include "core/cp_records.h"

#include <cstring>

#include "core/cp_log.h"
#include "core/cp_states.h"
#include "hmi_log.h"

namespace cp {

OVCarplayResourceMode resourceMode(Resource resource, const ModeSetting& setting)
{
    OVCarplayResourceMode mode;
    // Clears the whole record, so bytes that no assignment below covers go out as zero and not as
    // stack contents.
    std::memset(&mode, 0, sizeof mode);
    mode.resource = static_cast<uint8_t>(resource);
    mode.transfer_type = setting.transfer_type;
    mode.priority = setting.priority;
    mode.take_constraint = setting.take_constraint;
    mode.borrow_constraint = setting.borrow_constraint;
    return mode;
}

OVCarplayAppMode appMode(uint8_t phone_call, uint8_t speech, uint8_t turn_by_turn)
{
    OVCarplayAppMode mode;
    std::memset(&mode, 0, sizeof mode);
    mode.phone_call = phone_call;
    mode.speech = speech;
    mode.turn_by_turn = turn_by_turn;
    return mode;
}

// Gives 1, 1, 0: call and speech are marked as not the head unit's, and the 0 leaves turn-by-turn
// out of the change.
OVCarplayAppMode callOver()
{
    return appMode(AppModeNotHeadUnit, AppModeNotHeadUnit, AppModeNotApplicable);
}

// Gives 0, 0, 2; the matching end record is 0, 0, 1, so only turn-by-turn changes hands.
OVCarplayAppMode headUnitNaviStarted()
{
    return appMode(AppModeNotApplicable, AppModeNotApplicable, AppModeHeadUnit);
}

OVCarplayAppMode headUnitNaviEnded()
{
    return appMode(AppModeNotApplicable, AppModeNotApplicable, AppModeNotHeadUnit);
}

// Writes the four screen fields and nothing else; the caller must have initialized the rest of the
// record.
void setScreen(OVCarplayInitModes& modes, const ModeSetting& setting)
{
    modes.screen_transfer_type = setting.transfer_type;
    modes.screen_priority = setting.priority;
    modes.screen_take_constraint = setting.take_constraint;
    modes.screen_borrow_constraint = setting.borrow_constraint;
}

void setAudio(OVCarplayInitModes& modes, const ModeSetting& setting)
{
    modes.audio_transfer_type = setting.transfer_type;
    modes.audio_priority = setting.priority;
    modes.audio_take_constraint = setting.take_constraint;
    modes.audio_borrow_constraint = setting.borrow_constraint;
}

} // namespace cp

void sendResourceMode(OVDev* dev, const OVCarplayResourceMode& mode)
{
    CP_TRACE(cp::TraceLevel, "resource = %d\n", mode.resource);
    CP_TRACE(cp::TraceLevel, "transfer_type = %d\n", mode.transfer_type);
    CP_TRACE(cp::TraceLevel, "priority = %d\n", mode.priority);
    CP_TRACE(cp::TraceLevel, "take_constraint = %d\n", mode.take_constraint);
    CP_TRACE(cp::TraceLevel, "borrow_constraint = %d\n", mode.borrow_constraint);
    // The middleware gets the address of a local copy, so the caller's const record stays
    // untouched whatever the call does with it.
    OVCarplayResourceMode copy = mode;
    ov_dev_carplay_change_resource_mode(dev, &copy);
}

void sendAppMode(OVDev* dev, const OVCarplayAppMode& mode)
{
    CP_TRACE(cp::TraceLevel, "phone_call = %d\n", mode.phone_call);
    CP_TRACE(cp::TraceLevel, "speech = %d\n", mode.speech);
    CP_TRACE(cp::TraceLevel, "turn_by_turn = %d\n", mode.turn_by_turn);
    OVCarplayAppMode copy = mode;
    ov_dev_carplay_change_app_mode(dev, &copy);
}

void sendInitModes(const OVCarplayInitModes& modes)
{
    // Traced byte by byte with its index, so the log shows the record exactly as laid out in
    // memory, including bytes no setter here writes.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&modes);
    for (size_t i = 0; i < sizeof modes; ++i)
        CP_TRACE(cp::TraceLevel, "init_modes[%zu] = %d\n", i, bytes[i]);
    OVCarplayInitModes copy = modes;
    ov_misc_carplay_init_modes(&copy);
}

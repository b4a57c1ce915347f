// Records sent to the phone: each is zeroed, filled, traced one value per
// line and sent through these helpers only. Each record the core sends has
// its name here; its bytes appear as numbers only in the tests.
#pragma once

#include "orvane.h"

namespace cp {

enum class Resource : uint8_t {
    Screen = OV_RESOURCE_SCREEN,
    MainAudio = OV_RESOURCE_MAIN_AUDIO,
};

// A screen or main-audio setting: of a resource-mode record, or of the
// initial modes.
struct ModeSetting
{
    uint8_t transfer_type;
    uint8_t priority;
    uint8_t take_constraint;
    uint8_t borrow_constraint;
};

// Taken by a user's action; the head unit may take it back at any time.
constexpr ModeSetting kTakeUserInitiated{OV_TRANSFER_TAKE, OV_PRIORITY_USER_INITIATED, OV_CONSTRAINT_USER_INITIATED,
                                         OV_CONSTRAINT_ANYTIME};
// Taken when nothing else wants it.
constexpr ModeSetting kTakeNiceToHave{OV_TRANSFER_TAKE, OV_PRIORITY_NICE_TO_HAVE, OV_CONSTRAINT_ANYTIME,
                                      OV_CONSTRAINT_ANYTIME};
// Borrowed by the head unit; the phone may not borrow it meanwhile.
constexpr ModeSetting kBorrow{OV_TRANSFER_BORROW, OV_PRIORITY_USER_INITIATED, OV_CONSTRAINT_NOT_APPLICABLE,
                              OV_CONSTRAINT_NEVER};
// Borrowed, and the phone may not take it either (a head-unit call).
constexpr ModeSetting kBorrowNeverTaken{OV_TRANSFER_BORROW, OV_PRIORITY_USER_INITIATED, OV_CONSTRAINT_NEVER,
                                        OV_CONSTRAINT_NEVER};
constexpr ModeSetting kUnborrow{OV_TRANSFER_UNBORROW, OV_PRIORITY_NONE, OV_CONSTRAINT_NOT_APPLICABLE,
                                OV_CONSTRAINT_NOT_APPLICABLE};

OVCarplayResourceMode resourceMode(Resource resource, const ModeSetting& setting);

// The UI request's screen take.
inline OVCarplayResourceMode takeScreen()
{
    return resourceMode(Resource::Screen, kTakeUserInitiated);
}
// The main audio asked back from the phone for a source stop.
inline OVCarplayResourceMode takeBackAudio()
{
    return resourceMode(Resource::MainAudio, kTakeUserInitiated);
}
// The main audio for the phone paired with the head unit, at its connection.
inline OVCarplayResourceMode requestAudioAtConnect()
{
    return resourceMode(Resource::MainAudio, kTakeNiceToHave);
}
inline OVCarplayResourceMode borrow(Resource resource)
{
    return resourceMode(resource, kBorrow);
}
inline OVCarplayResourceMode unborrow(Resource resource)
{
    return resourceMode(resource, kUnborrow);
}

OVCarplayAppMode appMode(uint8_t phone_call, uint8_t speech, uint8_t turn_by_turn);

// Phone call and speech no longer held by the head unit; navigation untouched.
OVCarplayAppMode callOver();
// The head unit's own navigation starts or ends; call and speech untouched.
OVCarplayAppMode headUnitNaviStarted();
OVCarplayAppMode headUnitNaviEnded();

void setScreen(OVCarplayInitModes& modes, const ModeSetting& setting);
void setAudio(OVCarplayInitModes& modes, const ModeSetting& setting);

} // namespace cp

// Trace the record's values one per line, then send it to `dev`. The
// caller checked `dev` (a local copy of the session device) beforehand.
void sendResourceMode(OVDev* dev, const OVCarplayResourceMode& mode);
void sendAppMode(OVDev* dev, const OVCarplayAppMode& mode);
void sendInitModes(const OVCarplayInitModes& modes);

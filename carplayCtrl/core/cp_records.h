// Records sent to the phone: each is zeroed, filled, traced one value per
// line and sent through these helpers only.
#pragma once

#include "orvane.h"

OVCarplayResourceMode cp_resource_mode(uint8_t resource, uint8_t transfer_type, uint8_t priority,
                                       uint8_t take_constraint, uint8_t borrow_constraint);
OVCarplayAppMode cp_app_mode(uint8_t phone_call, uint8_t speech, uint8_t turn_by_turn);

// Trace the record's values one per line, then send it to `dev`. The
// caller checked `dev` (a local copy of the session device) beforehand.
void cp_send_resource_mode(OVDev* dev, const OVCarplayResourceMode& mode);
void cp_send_app_mode(OVDev* dev, const OVCarplayAppMode& mode);
void cp_send_init_modes(const OVCarplayInitModes& modes);

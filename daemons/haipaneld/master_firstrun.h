// The first-run discovery: after start-up (and after a renewed session) the
// controller asks the panel for the properties of every area, zone, unit and
// thermostat of its tree, one object at a time, each after the answer to the
// one before or three cycles later when none came; then it turns the panel's
// notifications on, once.
#pragma once

#include <cstdint>

#include "hai_decode_context.h"

// After every decoded message: starts discovery with the third message
// after start, holds while a kind is asked, then leads to the notifications.
void discovery_activate(HaiDiscovery& discovery);
// A properties answer of kind `code` arrived: a kind waiting for one moves on.
void discovery_answered(HaiDiscovery& discovery, uint8_t code);
// One step, run on every cycle of the controller while `firstrun` is above 0.
void hai_firstrun(HaiDecodeContext& context);

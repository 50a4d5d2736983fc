// The value of a trigger object (TYPE TRIGGER_OBJECT): answered at once,
// then stored by the core's parent through UPDATETRIGGEROBJECTVALUE. Nothing
// related to the object is driven.
#pragma once

#include "request_codec.h"

// Slots ObjectID and Value. Answers 11 for another parameter count, else 0
// before the value is stored; a failed store is only logged. Returns the
// result of the reply.
int fsm_settriggerobjectvalue(int connection, int count, const fsmcodec::Slots& params);

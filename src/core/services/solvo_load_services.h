// UPDATESOLVOLOAD (log texts "FSMCoreFunctions->"), run in a servant: the
// current sensors of the Solvo load managers are polled with one property
// read per device, sent by the Solvo gateway with the box's own individual
// address as source. The devices answer later, through the gateway. A
// parameter (11) is refused by the dispatcher before the handler runs.
#pragma once

#include "request_codec.h"

// 0 once the reads were handed to the gateway (whatever it answered each),
// also when there is no load manager; 13 when the box has no individual
// address (nothing is sent) or the query failed, 14 when its rows did not split.
int fsm_updatesolvoload(int connection, int count, const fsmcodec::Slots& params);

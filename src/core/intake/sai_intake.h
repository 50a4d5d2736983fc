// What the SAI gateway reports to the core (log head "FSMCoreFunctions->"),
// each run in a servant that answers the gateway before its follow-up
// requests to the core's own socket:
// - CHECKSAIGETUSERGRANTSREQUESTS (Type, Payload, Status): the SAI's answer
//   to a PIN check, handed to the servant that waits for it;
// - RECEIVESAIPARTIALIZATIONCHANGE (PartializationID, Partialization Number,
//   Partialization Status ID, NewValue): the status object's new value;
// - RECEIVESAIEVENTNOTIFICATION (the thirteen event fields): the event row.
//
// Where this differs from the checks as first described: an answer goes to
// one servant, the one whose check the SAI answers (below), not to every
// pending one, so that one user never receives another's grants.
#pragma once

#include "request_codec.h"

int fsm_checksaigetusergrantsrequests(int connection, int count, const fsmcodec::Slots& params);
int fsm_receivesaipartializationchange(int connection, int count, const fsmcodec::Slots& params);
int fsm_receivesaieventnotification(int connection, int count, const fsmcodec::Slots& params);

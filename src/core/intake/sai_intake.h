// What the SAI gateway reports to the core (log head "FSMCoreFunctions->"),
// each run in a servant that answers the gateway before its follow-up
// requests to the core's own socket:
// - CHECKSAIGETUSERGRANTSREQUESTS (Type, Payload, Status): the SAI's answer
//   to a PIN check, handed to the servant that waits for it;
// - RECEIVESAIPARTIALIZATIONCHANGE (PartializationID, Partialization Number,
//   Partialization Status ID, NewValue): the status object's new value;
// - RECEIVESAIEVENTNOTIFICATION (the thirteen event fields): the event row.
//
// Where this differs from the checks as first described:
// - A PIN answer goes to one servant, the oldest whose wait still runs (the
//   SAI answers the checks in the order they were sent), not to every
//   pending one, so that one user never receives another's grants; an answer
//   that finds no running wait is dropped.
// - The check answers the gateway once that request is marked answered in
//   the table, not before: the gateway's next answer cannot find it again.
#pragma once

#include "request_codec.h"

int fsm_checksaigetusergrantsrequests(int connection, int count, const fsmcodec::Slots& params);
int fsm_receivesaipartializationchange(int connection, int count, const fsmcodec::Slots& params);
int fsm_receivesaieventnotification(int connection, int count, const fsmcodec::Slots& params);

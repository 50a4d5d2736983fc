// The core's status and change services (log texts "FSMCoreFunctions->..."),
// each run in a servant: the status of one object from the database or from
// the bus, the states of a list of objects in one query, the waits for an
// object's change or a browser's redirect, and the no-op detach.
//
// Codes (FSMC): 0 done; 11 wrong parameter count or a refused parameter; 12 a
// bad id or row field, no master group, a failed group read, a wrong browser
// response; 13 a query failed; 14 rows did not split; 16 nothing found; 17
// unknown object type; 18 no change wait for the type; 19 the type cannot be
// read from the device; 20 nothing arrived before the wait ended. Loader and
// client codes pass on unchanged where a step says so.
#pragma once

#include "request_codec.h"

// The failure replies of these services with their placeholder values, also
// the dispatch rows' answers to a wrong parameter count.
int answer_status_failure(int connection, int code);
int answer_status_array_failure(int connection, int code);
int answer_invalid_request(int connection, int code);
int answer_invalid_url(int connection, int code);

int fsm_servicegetelementstatus(int connection, int count, const fsmcodec::Slots& params);
int fsm_servicegetelementstatusarray(int connection, int count, const fsmcodec::Slots& params);
int fsm_serviceelementhaschanged(int connection, int count, const fsmcodec::Slots& params, int waittime);
int fsm_serviceurlhastoredirect(int connection, int count, const fsmcodec::Slots& params, int waittime);
int fsm_servicedetachpendingtasks(int connection, int count, const fsmcodec::Slots& params);

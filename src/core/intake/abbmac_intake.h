// The ABB access-control intake of the core (log texts
// "FSMCoreFunctions->..."), each run in a servant:
// - SERVICE_ABBMACREADTAGDATA reads the tag lying on a tag programmer: it
//   commands the programmer and waits for its two answers (D8, then D9) on
//   the programmer's ACC14 object, then answers eight values. Codes: 0; 11
//   count or id; 12, 13, 16 the plant-code setting (no values); 13 MSP, a
//   request not sent, the response query; 13 to 16 the programmer's load;
//   14 response rows; 20 no answer in time; 31 an answer too short; any
//   other, the command's code.
// - CHECKABBMACTRANSIT: a badge at a door reader; the reader's verdict and
//   the time-slot flags decide whether the door opener is actuated, and the
//   transit is tracked. Codes 0, 11, 12, 13, 14 (then only logs).
// - CHECKABBMACROOMSTATUS: a badge put into or taken out of a room's card
//   holder moves the room's status and fires the room's automations. Codes
//   0 and 11 (then only logs).
#pragma once

#include "request_codec.h"

// The tag read's failure reply (its placeholder values), also its dispatch
// row's answer to a wrong parameter count.
int answer_read_failure(int connection, int code);
int fsm_abbmacreadtagdata(int connection, int count, const fsmcodec::Slots& params, int waittime);
int fsm_checkabbmactransit(int connection, int count, const fsmcodec::Slots& params);
int fsm_checkabbmacroomstatus(int connection, int count, const fsmcodec::Slots& params);

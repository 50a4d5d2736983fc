// The run-on-element engine's SETVALUE on a PESS object (log texts
// "FSMCoreFunctionPESS->..."): the command and the object it addresses, the
// caller's grant against the panel's code, and the hand-over to the PESS
// sender of gateway_sender_rows.def.
#pragma once

#include "object_records.h"
#include "request_codec.h"

// Picks the command and the object it addresses, checks the caller against
// the panel's grant code, and hands the command to the PESS sender. Answers
// the client exactly once; returns 0 when the command was handed over, else
// the code it answered.
int fsm_receivepesscommandrequest(int connection, int count, const fsmcodec::Slots& params,
                                  const hvrad_object* object);

// The Solvo gateway's reports of function-property answers: the device's
// answer taken from the gateway, then matched to the servants that wait for
// it (log texts "FSMCoreFunctions->..."). Each runs in a servant; the
// dispatcher checks the counts.
#pragma once

#include <string>

#include "request_codec.h"
#include "request_rows.h"

// RECEIVESOLVODATAGRAMFP (Source, Destination, Datalength, Payload): answers
// 0, then hands the answer to the check.
int fsm_receivesolvodatagramFP(int connection, int count, const fsmcodec::Slots& params);

// CHECKSOLVOFUNCTIONPROPERTYREQUESTS (Type, Source, Destination, Datalength,
// Payload): answers once (0, 32 an answer that does not decode, 13 the query
// failed, 14 the rows did not split, 12 a bad request row), then marks each
// pending request of the answer's type and index answered, writes its
// response with the device's return code and resumes its servant. The
// requests of the two types that have no response type stay pending.
int fsm_checksolvofunctionpropertyrequests(int connection, int count, const fsmcodec::Slots& params);

// The pending requests a bus family's answer check found (the Solvo
// function-property check and the SAI grants check), read with the checks'
// own lines under `processing`: the empty type, and "request number 'N' has
// <column> < 0 [value]" for a refused number (EXPIREDATETIME named
// EXPIRATIONDATETIME). 0, or 12 (FSMC_INVALID_VALUE) with `requests` empty.
int read_pending_requests(const queryrows& rows, const std::string& processing,
                          hvrad_recordarray<hvrad_request>& requests);

// The climate programming of Solvo thermostats ("SOLVOClimaProgrammingFunctions->"):
// the run-on-element engine's temperature values (SOLVOTVAL SETVALUE and
// GETVALUE) and the time-schedule services' days of a climate program,
// written from and read back as schedule JSON. Each runs the device calls
// one after the other in the servant that carries the request.
//
// Results: 0; 11 wrong parameter count, negative id or no object record; 12
// a weekday, season or timing type that does not translate; 17 a TYPE the
// wrapper does not serve; 18 an operation its TYPE does not offer; 19 one it
// names but does not carry out; -1 a schedule JSON that does not convert or
// a walk that lost intervals; otherwise the device call's result.
#pragma once

#include <string>
#include <vector>

#include "object_records.h"
#include "request_codec.h"

// The six SERVICE_RUNONELEMENT parameters: ObjectId, Operation, Payload
// (the temperature), Optionals (Heat/Cool), HashCode, CallSource.
int solvoclimateprogramming_runonelementwrap(long object_id, const hvrad_object* object, int count,
                                             const fsmcodec::Slots& params);

// ObjectId, Mode, Type, Schedule: every interval of the day written. A
// failed interval write does not stop the others; the first failure is the
// result.
int solvoclimateprogramming_settimeschedulewrap(long object_id, const hvrad_object* object, int count,
                                                const std::vector<std::string>& params);

// ObjectId, Mode, Type, Weekday, Season: the day read back, as JSON in `json`.
int solvoclimateprogramming_gettimeschedulewrap(long object_id, const hvrad_object* object, int count,
                                                const std::vector<std::string>& params, std::string* json);

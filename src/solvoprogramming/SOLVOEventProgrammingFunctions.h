// The event programming of Solvo event devices ("SOLVOEventProgrammingFunctions->"):
// the run-on-element engine's event state (SOLVOEVS), timing type (SOLVOEVT)
// and forced output (SOLVOEVF), and the time-schedule services' event
// timings (weekly, periodical, cyclic, snooze), written from and read back as
// schedule JSON. The results are those of the climate wrappers
// (SOLVOClimaProgrammingFunctions.h), with 13 a failed query and 16 no
// communication section for the engine's calls.
#pragma once

#include <string>
#include <vector>

#include "object_records.h"
#include "request_codec.h"

// The six SERVICE_RUNONELEMENT parameters; the Payload of a SETVALUE must be
// a whole decimal number (-1 otherwise, nothing sent).
int solvoeventprogramming_runonelementwrap(long object_id, const hvrad_object* object, int count,
                                           const fsmcodec::Slots& params);

// ObjectId, Mode, Type (the timing written), Schedule.
int solvoeventprogramming_settimeschedulewrap(long object_id, const hvrad_object* object, int count,
                                              const std::vector<std::string>& params);

// ObjectId, Mode, Type (the timing read), WeekDay, Season (the event value).
int solvoeventprogramming_gettimeschedulewrap(long object_id, const hvrad_object* object, int count,
                                              const std::vector<std::string>& params, std::string* json);

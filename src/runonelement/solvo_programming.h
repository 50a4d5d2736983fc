// The Solvo event and climate programming of one object (function-property
// exchanges with the device). Until the device exchange is built, both
// answer 2 (not implemented) with a log line.
#pragma once

#include "object_records.h"
#include "request_codec.h"

int solvoeventprogramming_runonelementwrap(long object_id, const hvrad_object& object, int count,
                                           const fsmcodec::Slots& params);
int solvoclimateprogramming_runonelementwrap(long object_id, const hvrad_object& object, int count,
                                             const fsmcodec::Slots& params);

// A web user's PIN turned into the partializations it may arm and disarm:
// the SAI checks the PIN on its bus, asked through the SAI gateway, and the
// servant that asks waits for the gateway's report (blocking_requests.h).
// Called by the core's user-grants service, in a forked servant only.
//
// `sai_getusergrants` keeps the gateway library's log head ("SAIutil->"); it
// lives here because its one caller is the core, which does not link the
// gateway. The PIN goes into no log line.
#pragma once

#include <string>

#include "request_codec.h"

// One parameter, the PIN: 0 with the grants in `grants`; 11 for another
// count (the gateway is not asked); else the code of sai_getusergrants.
int saiprogramming_getusergrantswrap(int params_num, const fsmcodec::Slots& params, std::string* grants);

// The code of the blocking PIN request (0, 20 no answer, 2223 refused, the
// gateway's code or its client's), each with the grants it gave
// ("000000000" for all but 0); -1 when it gave no grants text.
int sai_getusergrants(const std::string& pin, std::string* grants);

// Whether an ECHOBUS channel's value is boolean. Pure. It sits this low
// because the core's intake of the gateway's reports judges channels by it
// and the gateway's own set names it, and neither may include the other.
#pragma once

#include <cstdint>

// True only for the type 1 (a digital channel, as IS_BOOLEAN stores it).
bool check_channeltypeasboolean(int64_t channel_type);

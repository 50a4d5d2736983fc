// The kinds of a TECHNOLIFEdom channel as the plant stores them: the low byte
// of a channel's VALUES_TYPE is its channel type (0 digital input, 1 digital
// output, 2 analogic input, 3 analogic output). Pure. It sits this low because
// both the core's intake of the gateway's reports and the gateway's own plant
// tables classify channels by it, and neither may include the other.
#pragma once

#include <cstdint>

// Whether the core judges a channel of `channel_type` (a whole VALUES_TYPE
// code may be given: only its low 8 bits count) as boolean: true for every
// channel type of the plant, 0 to 3, false for any other.
bool check_technolifedomchanneltypeasboolean(int64_t channel_type);

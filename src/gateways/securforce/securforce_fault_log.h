// The log line of each decode fault of the Securforce-type panels, written
// by each family's util under its own head (SECURFORCEutil,
// TECHNOLIFEsecutil).
#pragma once

#include <string_view>

#include "securforce_decoders.h"

namespace paneldec {

struct FaultLog {
    const char* file;  // the head: "SECURFORCEutil"
    const char* bus;   // in the panel bound's line: "securforce"
};
// Logs `fault` (not None) of the decoder of `row` as an error. BadDigits
// names the payload `portion` read and the `digits` as the family shows them.
void log_fault(const FaultLog& family, const DecoderRow& row, DecodeFault fault, int number, int lowest, int highest,
               std::string_view payload, const char* portion, std::string_view digits);

}  // namespace paneldec

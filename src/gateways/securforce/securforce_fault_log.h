// The log lines of the request-building and decode faults of the
// Securforce-type panels, written by each family's util under its own head
// (SECURFORCEutil, TECHNOLIFEsecutil).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "securforce_decoders.h"

namespace paneldec {

// Warns under `head` ("SECURFORCEutil->buildsecurforcedatagram") of a
// request of an unsupported command (else: type).
void log_build_fault(const char* head, bool unsupported_command, char type, char command);

// A request the family's codec built (its Built: fault and bytes) handed
// out as its datagram: 0 with the bytes and their length; -1 with length 0
// and the fault's warning.
template <class Built, size_t N>
int hand_out(const Built& built, const char* head, char type, char command, int& length,
             std::array<uint8_t, N>& datagram) {
    using Fault = decltype(built.fault);
    if (built.fault == Fault::None) {
        datagram = built.bytes;
        length = static_cast<int>(N);
        return 0;
    }
    log_build_fault(head, built.fault == Fault::UnsupportedCommand, type, command);
    length = 0;
    return -1;
}

struct FaultLog {
    const char* file;  // the head: "SECURFORCEutil"
    const char* bus;   // in the panel bound's line: "securforce"
};
// Logs `fault` (not None) of the decoder of `row` as an error. BadDigits
// names the payload `portion` read and the `digits` as the family shows them.
void log_fault(const FaultLog& family, const DecoderRow& row, DecodeFault fault, int number, int lowest, int highest,
               std::string_view payload, const char* portion, std::string_view digits);

}  // namespace paneldec

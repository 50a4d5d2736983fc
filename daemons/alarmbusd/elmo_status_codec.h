// The panel's status answers read as status strings: one byte per element,
// 0 or 1, after a leading byte (the number of status bytes of a list, or 1
// for a central unit flag). An element type of the panel commands (1 central
// unit, 9 sector, 10 input, 12 output) with a state number names one state;
// the table below says which stored answer holds it and where.
//
// Pure: a stored answer in, a status string out. GetElementStatus (elmo_tree)
// fetches the answer from the link and logs; the fuzzer and the tests reach
// the decoder here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "elmo_codec.h"

namespace elmo {

// Polling kinds of the answers read: general status "?", ready to arm "^",
// exclusions ",".
constexpr int kGeneralStatusKind = 1;
constexpr int kReadyKind = 2;
constexpr int kExclusionKind = 4;

// Where one state lies.
struct StatusSource {
    int type;
    int state;
    int kind;     // the polling kind of the answer
    int section;  // general status: its section; -1 for the kinds 2 and 4
    int bit;      // a central unit flag: its bit in the section's first byte; -1 for a list
};

// The row of (type, state); none for a pair the panel does not report.
std::optional<StatusSource> status_source(int type, int state);

// The payload of a stored answer (extended form): its bytes from offset 6,
// without the two check bytes; empty for an answer shorter than 9 bytes.
std::span<const uint8_t> status_payload(std::span<const uint8_t> answer);

enum class StatusOutcome {
    Decoded,
    NoAnswer,  // a central unit flag asked of a general status shorter than its nine lengths
    Short,     // a list asked of a payload too short for its lengths
};

// The status string of `source` in `payload`. A section whose length reaches
// past the payload ends with the last whole byte inside it, and its leading
// byte counts only those bytes; a flag outside the payload gives an empty
// string. Never reads outside `payload`.
Bytes decode_status(const StatusSource& source, std::span<const uint8_t> payload, StatusOutcome& outcome);

}  // namespace elmo

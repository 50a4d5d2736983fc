// The answer-payload decoders of the Securforce-type panels, pure: the
// Securforce and Technolife security families decode the same six answers
// against the same bounds and fail in the same ways; only the byte layouts
// and the panels' bounds differ (their codecs hold those).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace paneldec {

enum class DecodeFault { None, EmptyPayload, PlantBound, PanelBound, Short, BadDigits };

// The family of decoders: which byte of the answer an entry reads, and
// which bits of its status byte it sets.
enum class Decoder { ZoneStatusR, ZoneStatusF, ZoneMemAlarmR, ZoneMemAlarmF, Partition, Warning };
struct DecoderRow {
    Decoder decoder;
    const char* name;  // the decoder's function, as its log lines name it
    int upper;         // the panel's own bound on the number
};
// What every family's decoder gives; each family's result adds its own.
struct Decoded {
    DecodeFault fault = DecodeFault::None;
    uint8_t status = 0;   // the new status byte (warnings: the state, 0 or 1)
    int status_id = 0;    // partitions: 2 when the answer's byte has 0x10 or 0x20, else 1
    std::string digits;   // BadDigits: the two characters read
};

// The row of `decoder` in a family's table; the first row when it has none.
const DecoderRow& row_of(std::span<const DecoderRow> rows, Decoder decoder);

// The checks every decoder makes before it reads a byte, in this order: an
// empty payload, a number outside the plant's [lowest, highest], a number
// outside the panel's [floor, upper] (Securforce lets 0 through here,
// Technolife security does not).
DecodeFault bound_fault(std::string_view payload, int number, int lowest, int highest, int floor, int upper);

// The answer's hex text: the first `length` characters of `payload`, never
// more than it holds, so that a length beyond them reads nothing more.
std::string_view carried(std::string_view payload, int length);

// Every family's decoder: its result (`Result`, the family's record over
// Decoded) keeps `status`, then fails the checks of
// bound_fault (the panel's bounds: `floor` and the upper one of the family's
// row of `decoder` in `rows`) or has `read` take its byte from the answer's
// hex text (carried), in the family's layout.
template <class Result, class Read>
Result decode(std::span<const DecoderRow> rows, int floor, Decoder decoder, int length, std::string_view payload,
              int number, int lowest, int highest, uint8_t status, Read read) {
    Result out;
    out.status = status;
    out.fault = bound_fault(payload, number, lowest, highest, floor, row_of(rows, decoder).upper);
    if (out.fault == DecodeFault::None) read(out, carried(payload, length));
    return out;
}

}  // namespace paneldec

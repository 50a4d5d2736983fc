// The answer-payload decoders of the Securforce-type panels, pure: the
// Securforce and Technolife security families decode the same six answers
// against the same bounds and fail in the same ways; only the byte layouts
// and the panels' bounds differ (their codecs hold those).
#pragma once

#include <span>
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

}  // namespace paneldec

// The bridges' hex text: bytes of a panel bus cross the pipes between a
// bridge gateway and its children as upper-case hex text, two digits a byte,
// inside "RECDGRAM|<count>|<hex>" lines. Pure: no I/O, no logging; the named
// functions of BRIDGEutil and the fuzz target stand on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

// The word of every line between a bridge gateway and its children.
inline constexpr std::string_view kLineWord = "RECDGRAM";

// "0AFF" for the bytes 0x0A 0xFF.
std::string hex_text(std::string_view bytes);

// The value of the first `len` characters of `text` read as hex digits,
// stopping at its end or at the first character that is no hex digit, cut
// to 8 bits ("1B" 0x1B, "G1" 0x00, "1G" 0x01).
uint8_t hex_byte(size_t len, std::string_view text);

// The bytes of a hex text, a pair of characters a byte from its start, the
// last character alone when the count is odd ("ABC" 0xAB 0x0C); characters
// that are no hex digits are read as hex_byte reads them, not refused.
std::vector<uint8_t> bytes_of(std::string_view hex);
// The same bytes into `out`, which keeps its room from one line to the next.
void bytes_into(std::string_view hex, std::vector<uint8_t>& out);

// The line a listener writes for bytes read from the bus: the byte count.
std::string listener_line(std::string_view bytes);
// The line the gateway writes to a speaker: the count of hex characters.
std::string speaker_line(std::string_view bytes);

}  // namespace bridge

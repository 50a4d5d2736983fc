// The bytes of the serial tools: the frame ttywriter builds from its command
// line, and the text ttyreader prints for what arrives. Pure: no I/O, no
// lines written; the tools turn a fault into their own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ttytool {

// The mode word of both command lines; a word neither tool knows reads HEX.
enum class TtyMode { Hex = 0, Ascii = 1, Binary = 2 };
// `binary_allowed`: the reader knows BINARY; for the writer it is HEX too.
TtyMode read_mode(std::string_view word, bool binary_allowed);

// The writer's frame buffer, and the longest frame text it takes.
inline constexpr size_t kFrameBufferSize = 1024;

enum class FrameFault {
    None,
    Empty,    // no frame text
    TooLong,  // more than kFrameBufferSize characters
    NotHex,   // a HEX text that is not a run of "0x" groups of two digits
};

struct Frame {
    FrameFault fault = FrameFault::None;
    size_t at = 0;  // NotHex: the first character that does not fit
    std::vector<uint8_t> bytes;
};

// ASCII: the text's bytes as they are (a backslash is a backslash). HEX: a
// run of groups "0x" and two hexadecimal digits ("0x0D" is 13), one byte
// each, with blanks or commas allowed between groups. Anything else ("0x5z",
// "0xzz", a group cut by the text's end, a text without a group) is refused:
// the writer would otherwise send a mistyped frame as other bytes.
Frame build_frame(std::string_view text, TtyMode mode);

// What the reader prints for received bytes: "0x%02X" each in HEX, the bytes
// themselves in ASCII, "0b" and eight bits each in BINARY; no separators.
std::string format_received(std::span<const uint8_t> bytes, TtyMode mode);

}  // namespace ttytool

// The LINTRONIC infrared units' frames and the lines between the gateway and
// its children. Pure: bytes in, frames and fields out; no I/O, no logging.
//
// A frame is ASCII text: "<", the unit's address, "00" (only from the
// gateway), the command, the payload, a three-digit checksum and ">". The
// checksum sums the codes of the decimal digits from "<" up to the end of the
// payload, modulo 256; letters and other characters are sent but not summed.
// The units report the codes they receive in frames of the same shape, and
// a line between units may carry carriage returns, line feeds and other noise
// between the digits, which the reader drops.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lintronic {

// The most characters a frame may gather before its ">".
inline constexpr size_t kFrameCharacters = 1023;

// Sum of the codes of the digits of `text`, modulo 256.
int frame_checksum(std::string_view text);

// "<" device "00" command payload, its checksum ("%03d") and ">".
std::string build_frame(std::string_view device, std::string_view command, std::string_view payload);

// A command as the parent hands it to the speaker: the three fields joined
// by "|", ended by a line feed (one command per line).
std::string speaker_line(std::string_view device, std::string_view command, std::string_view payload);

// One speaker line taken apart (its line feed already cut). The payload is
// the text after the second "|" up to a further "|" or the end.
struct Command {
    std::string device;
    std::string command;
    std::string payload;
};
enum class CommandFault { None, Device, Command, Payload };  // the first field missing
struct CommandRead {
    CommandFault fault = CommandFault::None;
    Command command;
};
CommandRead read_command(std::string_view line);
// The field's name in the speaker's error line ("Device", "Command", "Payload").
const char* field_name(CommandFault fault);

// Gathers the frames of a unit's line from the reads of its device. Only the
// digits, "<" and ">" are kept; a frame ends with its ">", and what follows
// the ">" in the same read starts the next frame.
class FrameReader {
public:
    struct Fed {
        std::vector<std::string> frames;  // each as kept, "<" ... ">"
        // Characters dropped because kFrameCharacters of them came without a ">".
        size_t dropped = 0;
    };
    Fed feed(std::string_view bytes);
    size_t held() const { return kept_.size(); }

private:
    std::string kept_;
};

// The code a frame reports: the frame without its first and its last
// character (normally "<" and ">"; the checksum digits stay in the code).
std::string code_of(std::string_view frame);

}  // namespace lintronic

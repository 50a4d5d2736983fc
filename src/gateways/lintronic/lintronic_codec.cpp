// LINTRONIC frames and pipe lines (see lintronic_codec.h).
#include "lintronic_codec.h"

#include <cstdio>

namespace lintronic {

namespace {

// Converts between commands, pipe lines and serial frames without any I/O. speaker_line and
// read_command are the two ends of the pipe format, build_frame makes what goes to the units, and
// FrameReader with code_of takes apart what comes back. The checksum and the reader share this
// digit test, which accepts ASCII digits only.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Character codes are summed, not digit values: "12" gives 49 + 50 = 99.
int frame_checksum(std::string_view text) {
    unsigned sum = 0;
    for (const char c : text)
        if (is_digit(c)) sum += static_cast<unsigned char>(c);
    return static_cast<int>(sum % 256);
}

std::string build_frame(std::string_view device, std::string_view command, std::string_view payload) {
    std::string frame = "<";
    frame.append(device).append("00").append(command).append(payload);
    char checksum[8];
    // The sum is taken before the checksum is appended. Device "1", command "5" and no payload
    // give "<1005", sum 198, and the frame "<1005198>".
    std::snprintf(checksum, sizeof checksum, "%03d", frame_checksum(frame));
    return frame.append(checksum).append(">");
}

std::string speaker_line(std::string_view device, std::string_view command, std::string_view payload) {
    std::string line(device);
    return line.append("|").append(command).append("|").append(payload).append("\n");
}

// Only missing bars are faults. Empty fields pass, so "||" reads as three empty texts.
CommandRead read_command(std::string_view line) {
    CommandRead out;
    const size_t first = line.find('|');
    if (first == std::string_view::npos) {
        // A line without a bar still names a device; it lacks the command.
        out.fault = line.empty() ? CommandFault::Device : CommandFault::Command;
        return out;
    }
    const size_t second = line.find('|', first + 1);
    if (second == std::string_view::npos) {
        out.fault = CommandFault::Payload;
        return out;
    }
    // A third bar ends the payload: "1|5|7|9" has the payload "7".
    const size_t third = line.find('|', second + 1);
    out.command.device = std::string(line.substr(0, first));
    out.command.command = std::string(line.substr(first + 1, second - first - 1));
    out.command.payload = std::string(line.substr(second + 1, third == std::string_view::npos ? std::string_view::npos
                                                                                                : third - second - 1));
    return out;
}

const char* field_name(CommandFault fault) {
    switch (fault) {
        case CommandFault::Device: return "Device";
        case CommandFault::Command: return "Command";
        case CommandFault::Payload: return "Payload";
        case CommandFault::None: break;
    }
    return "";
}

FrameReader::Fed FrameReader::feed(std::string_view bytes) {
    Fed out;
    for (const char c : bytes) {
        // Noise is skipped before it is stored, so it does not count towards kFrameCharacters.
        if (!is_digit(c) && c != '<' && c != '>') continue;
        kept_.push_back(c);
        if (c == '>') {
            out.frames.push_back(std::move(kept_));
            // A moved-from string has no specified content, so it is cleared before the next frame
            // gathers in it.
            kept_.clear();
        } else if (kept_.size() == kFrameCharacters) {
            // A unit that never ends its frame (or a line of noise) would
            // otherwise hold the reader for good.
            out.dropped += kept_.size();
            kept_.clear();
        }
    }
    return out;
}

std::string code_of(std::string_view frame) {
    // Without this check the subtraction below would wrap for a frame of one character, such as a
    // lone ">".
    if (frame.size() < 2) return std::string();
    return std::string(frame.substr(1, frame.size() - 2));
}

}  // namespace lintronic

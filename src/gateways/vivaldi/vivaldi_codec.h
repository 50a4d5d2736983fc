// The GIOVE central's serial frames, their hexadecimal text in the gateway's
// pipe to its speaker, the values a set request carries, and the listener's
// reading of the central's answers. Pure: bytes in, records out, no logging.
//
// A frame is: address, command, length high (0), length low, payload, and an
// XOR of every byte before it. Towards the central the address is the
// central's number; in its answers 128 plus it, and the command plus 0x80.
//
// Where this differs from the frames as first described: the reader hands
// back every complete answer it holds, not one per read, and bytes that would
// pass its 4096-byte buffer discard it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vivaldi {

inline constexpr size_t kFrameBytes = 24;  // the longest frame towards the central
inline constexpr size_t kShortFrameBytes = 6;
inline constexpr size_t kRingSlots = 30;
inline constexpr size_t kReceiveBytes = 4096;
inline constexpr int kMaxRc20 = 40;

enum Command : uint8_t { kSet = 1, kRead = 2, kScene = 3, kRecordIr = 4, kPlayIr = 5, kStatusPoll = 9 };
inline constexpr uint8_t kPollFlags = 0x3F;

// A ring slot: a frame from byte 0 on, the rest of the 24 bytes unused.
using Frame = std::array<uint8_t, kFrameBytes>;

// The XOR of every byte (calculate_vivaldiframe_checksum over its first n).
uint8_t checksum(std::span<const uint8_t> bytes);

// The frame's length by its command byte: 24 for a set, 6 for the others
// the central is sent; none for a command it is never sent.
std::optional<size_t> frame_length(uint8_t command);

// A 6-byte frame (read, scene, record, play, poll) with its checksum.
Frame short_frame(int central, Command command, int value);

// What a set request asks for, in the core's units; none: "NO-CHANGE".
struct SetRequest {
    int central = 0;
    int rc20 = 0;
    std::optional<long> onoff, volume, high, low, channel, cd;
    std::optional<double> track, tuner;
};
// The 24-byte set frame: write flags, the values scaled to the device's
// units and clamped where the central has a range, every number's low 8 bits.
Frame set_frame(const SetRequest& request);
// A frequency in MHz as the tuner's step: (f - 87.5) x 10 in double
// precision, narrowed to single precision, cut toward zero, 0 to 205.
int tuner_step(double mhz);
// A step as the core's frequency text, "%3.1f" of 87.5 + step / 10.
std::string tuner_text(int step);

// Two upper-case hexadecimal digits a byte: 24 bytes for a set frame, 6 for
// another command the central is sent, else `count`; never more than
// `count` (convert_vivaldidatagramtohexstring).
std::string hex_of(std::span<const uint8_t> frame, size_t count);
// The gateway's line to its speaker: "SETRAWVALUE|<hex>\n".
std::string speaker_line(std::span<const uint8_t> frame);

// The speaker's reading of a frame's text (buildvivaldidatagram). The length
// characters (4 to 7) are not read: the command decides the length.
struct Built {
    bool ok = false;
    Frame frame{};
    size_t length = 0;
    // Refused: the field whose piece was not hexadecimal, and the piece; or
    // (field empty) the command that no layout has.
    std::string_view field;
    std::string piece;
    int command = 0;
};
Built build(std::string_view text);

// ---- The central's answers ---------------------------------------------------------------------

// The values an RC20 reported (0x82), as the listener writes them.
struct Rc20Values {
    int rc20 = 0, onoff = 0, volume = 0, high = 0, low = 0, channel = 0, cd = 0, track = 0, tuner = 0;
};

struct Answer {
    enum class Kind {
        Done,          // 0x81, 0x83, 0x85: consumed, nothing passed on
        Values,        // 0x82
        Recorded,      // 0x84: `number` is the IR code
        Status,        // 0x89: `changed` RC20 numbers (may be empty)
        TooShort,      // waits for more bytes
        BadLength,     // the buffer is discarded from here on
        BadChecksum,
        OutOfRange,
        Unsupported,   // a command byte no answer has
        Overflow,      // the bytes would have passed kReceiveBytes
    };
    Kind kind = Kind::Done;
    uint8_t command = 0;
    std::vector<uint8_t> frame;  // the answer's bytes (Done to OutOfRange); all held for Unsupported
    bool mono = false;           // a status answer of 40 RC20s
    Rc20Values values;
    int number = 0;
    std::vector<int> changed;
    // BadLength: bytes 2 and 3; BadChecksum: received and calculated.
    int got = 0, want = 0;
    // OutOfRange: the value's name ("RC20 command number", "on/off" ...), the value and the top of its range.
    std::string_view field;
    int value = 0, top = 0;
};

// Gathers the central's bytes into answers.
class FrameReader {
public:
    // Every answer complete in the buffer, in order; a bad one (or an
    // unsupported command byte) discards the buffer and ends the list; an
    // incomplete one ends it as TooShort and keeps its bytes.
    std::vector<Answer> feed(std::span<const uint8_t> bytes);
    std::span<const uint8_t> held() const { return buffer_; }

private:
    std::vector<uint8_t> buffer_;
};

// The listener's lines: "RECDGRAM|READRESPONSE|<nine values>\n",
// "RECDGRAM|STATUSCHANGE|<rc20>\n", "RECDGRAM|RECORDIRCODERESPONSE|<ir code>\n".
std::string read_line(const Rc20Values& values);
std::string status_line(int rc20);
std::string record_line(int ircode);

}  // namespace vivaldi

// The Tutondo central's serial frames and the texts that carry them through
// the gateway's pipes. Pure: bytes in, records out, no logging.
//
// A command frame is 13 ASCII bytes "w0CC,0ZZ,0VV\r"; a reply runs from a
// "!" to the first carriage return after it and holds four three-digit
// numbers, each read modulo 256 (the central's own arithmetic: "306" is 50).
//
// Where this differs from the frames as first described: a frame reader
// hands back every complete reply it holds, not one per read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tutondo {

inline constexpr size_t kFrameBytes = 13;
inline constexpr size_t kRingSlots = 60;
inline constexpr size_t kMaxDatagram = 3120;
inline constexpr size_t kReplyMinBytes = 19;
inline constexpr size_t kAssemblyBytes = 4096;
// A status poll: six reads (50 to 55) for each of up to five zones.
inline constexpr int kPollZones = 5;
inline constexpr int kReadsPerZone = 6;

using Frame = std::array<uint8_t, kFrameBytes>;

// A three-character field of a command frame: "0" and the two digits of
// `number` (0 to 99).
std::array<char, 3> two_digit_field(int number);
// The frame of `command` (0 to 99) with its zone and value fields.
Frame command_frame(int command, std::array<char, 3> zone, std::array<char, 3> value);
// The frame of `command` for zone `zone` (0 to 99) with the value field "000".
Frame status_read(int command, int zone);

// Every byte as two upper-case hexadecimal digits (convert_tutondodatagramtohexstring).
std::string hex_of(std::span<const uint8_t> bytes);

struct HexRead {
    bool ok = false;
    std::vector<uint8_t> bytes;
    // When refused: the piece that did not convert and its offset in
    // characters (empty piece: the text would give more than kMaxDatagram bytes).
    std::string piece;
    int offset = 0;
};
// Hexadecimal text back to bytes, two characters a byte; an odd last
// character is a byte of its own.
HexRead bytes_of_hex(std::string_view text);

// The parent's line to its speaker: "SETRAWVALUE|<hex>\n".
std::string speaker_line(std::span<const uint8_t> bytes);

// ---- Replies ----------------------------------------------------------------------------------

struct Reply {
    int command = 0;
    int zone = 0;
    int third = 0;
    int value = 0;
};
// The four numbers of a reply frame of at least kReplyMinBytes bytes.
std::optional<Reply> decode_reply(std::span<const uint8_t> frame);

// Where the first whole frame of the held bytes lies: [start, end); none
// while no frame is whole.
struct FrameBounds {
    size_t start = 0;
    size_t end = 0;
};
using FindFrame = std::optional<FrameBounds> (*)(std::span<const uint8_t> held);

// Gathers a line's bytes into the frames a start opens and an end closes
// (the Tutondo and MondoT serial lines): the bytes before a frame go with it,
// and a read that would pass the capacity drops everything held.
class DelimitedReader {
public:
    struct Fed {
        std::vector<std::vector<uint8_t>> frames;  // every complete frame now held, in order
        bool overflow = false;                     // the bytes would have passed the capacity: all dropped
    };
    DelimitedReader(size_t capacity, FindFrame find) : capacity_(capacity), find_(find) {}
    Fed feed(std::span<const uint8_t> bytes);
    size_t held() const { return buffer_.size(); }

private:
    size_t capacity_;
    FindFrame find_;
    std::vector<uint8_t> buffer_;
};

// Gathers the device's bytes into reply frames ("!" to carriage return), at
// most 4096 held.
class FrameReader : public DelimitedReader {
public:
    FrameReader();
};

// ---- Status names and ranges by encode type ------------------------------------------------------

enum class Encode { MR, RD, Unknown };
// "MR6005/9005" or "RD561", any case.
Encode encode_of(std::string_view text);

struct Status {
    std::string_view name;  // "VOLUMESTATUSRESPONSE" ...; empty: not passed on
    // Set when a check refused the reply: what ("zone", "zone volume" ...) and the range named.
    std::string_view refused;
    int low = 0;
    int high = 0;
    int checked = 0;          // the number the failed check looked at
    bool unknown_encode = false;
    bool unsupported = false;  // a command the listener does not pass on
};
// The status a reply stands for, with the listener's checks in their order.
Status status_of(const Reply& reply, Encode encode);

// The listener's line: "RECDGRAM|<name>|<command>|<zone>|<third>|<value>\n".
std::string listener_line(std::string_view name, const Reply& reply);

// ---- Status values ------------------------------------------------------------------------------

struct Switches {
    int OnOff = 0;
    int Standby = 0;
    int Sleep = 0;
    int Mute = 0;
};
// The four switches of a general status below 16 by encode type (all 0 with an unknown one).
Switches general_status(int value, Encode encode);

struct Range {
    int low;
    int high;
};
// The levels' ranges; none for high, low and balance under an unknown encode type.
inline constexpr Range kVolumeRange{0, 48};
inline constexpr Range kProgramRange{1, 9};
std::optional<Range> tone_range(Encode encode);     // high and low
std::optional<Range> balance_range(Encode encode);

// The device value scaled for the core: truncated after narrowing to single
// precision, so the top steps 48 and 42 both give 100.
int scaled_up(int steps, double factor);
// A percentage to device steps, the same way.
int scaled_down(long percent, double divisor);

}  // namespace tutondo

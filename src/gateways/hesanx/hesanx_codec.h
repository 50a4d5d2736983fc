// The HESA NX link protocol, pure: numbered messages in frames of start byte
// 0x7E, length, number, data and a Fletcher-16 (modulo 255) checksum, with
// 0x7D escapes on the line; the frames the gateway sends, the splitter of
// what the panel sends, the escape helpers, the area management payloads,
// the zone, area and warning decoders and the listeners' unescaping framer.
// Bytes and texts in, records and faults out; HESANXutil and HESANXModules
// turn each fault into its log line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hnxcodec {

inline constexpr uint8_t kStart = 0x7E;
inline constexpr uint8_t kEscape = 0x7D;
inline constexpr uint8_t kEscapeXor = 0x20;
inline constexpr uint8_t kAckBit = 0x80;
inline constexpr int kMostZone = 192;
inline constexpr int kMostArea = 8;
inline constexpr int kMostWarning = 88;

// ---- Messages ------------------------------------------------------------------------------------

// Message numbers the gateway sends and reads.
inline constexpr uint8_t kZoneStatus = 0x04;
inline constexpr uint8_t kZoneSnapshot = 0x05;
inline constexpr uint8_t kAreaStatus = 0x06;
inline constexpr uint8_t kAreaSnapshot = 0x07;
inline constexpr uint8_t kSystemStatus = 0x08;
inline constexpr uint8_t kPositiveAck = 0x1D;
inline constexpr uint8_t kNegativeAck = 0x1E;
inline constexpr uint8_t kRejected = 0x1F;
inline constexpr uint8_t kZoneRequest = 0x24;
inline constexpr uint8_t kAreaRequest = 0x26;
inline constexpr uint8_t kSystemRequest = 0x28;
inline constexpr uint8_t kAreaWithCode = 0x3C;
inline constexpr uint8_t kAreaWithNumber = 0x3D;
inline constexpr uint8_t kArea = 0x3E;
inline constexpr uint8_t kZoneBypass = 0x3F;
// An answer's number is its request's less this.
inline constexpr uint8_t kAnswerOffset = 0x20;

// What follows the number in a sent frame, read from the payload text.
enum class DataText : uint8_t {
    None,     // no data
    Decimal,  // one byte: the text as a decimal number
    Hex,      // L - 1 bytes, two hex digits each
};
struct Sent {
    uint8_t number;
    uint8_t length;  // L: the number byte and the data bytes
    DataText data;
};
inline constexpr Sent kSent[] = {
    {kZoneRequest, 2, DataText::Decimal},    {kAreaRequest, 2, DataText::Decimal},
    {kSystemRequest, 1, DataText::None},     {kAreaWithCode, 6, DataText::Hex},
    {kAreaWithNumber, 4, DataText::Hex},     {kArea, 3, DataText::Hex},
    {kZoneBypass, 2, DataText::Decimal},     {kPositiveAck, 1, DataText::None},
    {kNegativeAck, 1, DataText::None},       {kRejected, 1, DataText::None},
};
// The row of a number the gateway sends; null for any other.
const Sent* find_sent(uint8_t number);
// The longest frame the gateway sends, before escaping.
inline constexpr size_t kLongestSent = 6 + 4;

// The two Fletcher sums (modulo 255) over `bytes`, the running sum first.
std::pair<uint8_t, uint8_t> fletcher(std::span<const uint8_t> bytes);

struct Built {
    bool ok = false;  // false: a number the gateway does not send
    std::vector<uint8_t> frame;
};
// The frame of message `number` with the data `payload` names; not escaped.
Built build_frame(uint8_t number, std::string_view payload);

// ---- Escaping ------------------------------------------------------------------------------------

// 0x7D, and 0x7E anywhere but at offset 0, become 0x7D and the byte XOR 0x20.
// The result is at most twice as long as `frame`.
std::vector<uint8_t> escape(std::span<const uint8_t> frame);
// The reverse: 0x7D, and any 0x7E after offset 0, escape the byte after it
// (an escape that ends the bytes is dropped).
std::vector<uint8_t> strip_escapes(std::span<const uint8_t> bytes);
size_t count_escapes(std::span<const uint8_t> bytes);

// ---- Incoming frames -----------------------------------------------------------------------------

enum class SplitFault : uint8_t { None, Empty, NoStart, Truncated, Checksum };
struct Split {
    SplitFault fault = SplitFault::None;
    uint8_t number = 0;  // the low seven bits of the message byte
    bool ack = false;    // bit 7: the panel asks for an acknowledgement
    std::string payloadlen;  // L in decimal
    std::string payload;     // the data bytes as hex text
};
// An unescaped frame split into its fields once its checksum holds. A frame
// shorter than its length byte announces (or of length 0, which has no
// number) is Truncated.
Split split(std::span<const uint8_t> frame);

// ---- Area management payloads ---------------------------------------------------------------------

enum class AreaFault : uint8_t { None, Area, Command };
struct AreaPayload {
    AreaFault fault = AreaFault::None;
    std::vector<uint8_t> bytes;
};
// "3C": three code bytes (two characters of the user code as hex nibbles
// each, the first in the low nibble; the third 0 for a code of four
// characters or fewer), function, mask; area 0 to 7. "3D": function, mask,
// the user code as a decimal number; area 0 to 8. "3E": function, mask; area
// 0 to 8. The mask is 1 shifted left by the area, 0 for area 8. An empty user
// code for "3C" or "3D", or another command, is a Command fault.
AreaPayload build_area_payload(std::string_view usercode, int area, std::string_view command, uint8_t function);

// ---- Status decoders ------------------------------------------------------------------------------

enum class DecodeFault : uint8_t { None, Empty, PlantBound, PanelBound, NotHex };
struct Decoded {
    DecodeFault fault = DecodeFault::None;
    uint8_t status = 0;
    std::string offending;  // NotHex: the digits that did not read
};
// The status byte of zone (area) `index` from a status payload, starting
// from `status`: unchanged when the payload's first byte is another number.
// Bytes the payload lacks read as 0.
Decoded decode_zone(std::string_view payload, int index, int first, int last, uint8_t status);
Decoded decode_area(std::string_view payload, int index, int first, int last, uint8_t status);
// Warning `index` (0-based): bit index mod 8 of payload byte 1 + index div 8, 0 or 1.
Decoded decode_warning(std::string_view payload, int index, int first, int last);

// ---- Helpers -------------------------------------------------------------------------------------

std::string to_hex(std::span<const uint8_t> bytes);
// The bytes of a hex text, two digits each; a digit that is not hex reads as 0.
std::vector<uint8_t> from_hex(std::string_view text);
// Up to `n` hex digits (either case) read into one byte, stopping at the first other character.
uint8_t hex_byte(size_t n, std::string_view text);
// The first byte of a hex payload (its first two digits, as from_hex reads them); -1 for an empty text.
int first_byte(std::string_view payload);

// ---- The listeners' framing -----------------------------------------------------------------------

// Unescapes the panel's bytes as they come (an escape that ends one read
// applies to the first byte of the next) and cuts frames at unescaped 0x7E
// by their length byte. A frame is handed on as soon as it is whole, and
// the bytes after it stay for the next; bytes in front of a frame start are
// dropped. A frame whose checksum fails is handed on (to be logged) but only
// its start byte is used up, so that a frame start inside it is still found.
class Framer {
public:
    Framer(size_t capacity, size_t most_starts) : capacity_(capacity), most_starts_(most_starts) {}

    struct Fed {
        std::vector<std::vector<uint8_t>> frames;
        bool overflow = false;     // the read did not fit in the room left: nothing was taken
        bool too_many = false;     // more frame starts held than allowed
        bool incomplete = false;   // a frame whose length is known still lacks bytes
    };
    Fed feed(std::span<const uint8_t> bytes);
    size_t fill() const { return held_.size(); }
    size_t capacity() const { return capacity_; }
    size_t most_starts() const { return most_starts_; }
    void clear() {
        held_.clear();
        escaped_.clear();
        pending_escape_ = false;
    }

private:
    size_t capacity_;
    size_t most_starts_;
    std::vector<uint8_t> held_;
    std::vector<bool> escaped_;  // per held byte: it came escaped (a 0x7E that starts nothing)
    bool pending_escape_ = false;
};

}  // namespace hnxcodec

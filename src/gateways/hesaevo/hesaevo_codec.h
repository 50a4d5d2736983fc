// The HESA EVO serial protocol, pure: plain ASCII datagrams (header letter,
// command letter, up to 11 payload characters, CR) without checksum, the
// payloads of the commands the gateway sends, the splitter of what the panel
// sends back, the zone, area and event decoders and the listener's framing
// of the byte stream. Texts and bytes in, records and faults out; HESAEVOutil
// and HESAEVOModules turn each fault into its log line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hevocodec {

inline constexpr char kCr = 0x0D;
// An outgoing datagram is built in 14 bytes: two letters, the payload, CR.
inline constexpr size_t kDatagramBytes = 14;
inline constexpr size_t kMostPayload = kDatagramBytes - 3;
// The framed lengths of what the panel sends.
inline constexpr size_t kZoneFrame = 11;   // R Z
inline constexpr size_t kAreaFrame = 13;   // R A
inline constexpr size_t kEventFrame = 12;  // G
inline constexpr size_t kLongestFrame = kAreaFrame;
inline constexpr int kMostZone = 192;
inline constexpr int kMostArea = 8;

// ---- Outgoing ------------------------------------------------------------------------------------

// What follows the two letters of a pair.
enum class PayloadShape : uint8_t {
    NumberValueCode,  // NNN, the value text, the user code (area arm)
    NumberCode,       // NNN, the user code (area disarm)
    Number,           // NNN
};
struct Pair {
    char header;
    char command;
    PayloadShape shape;
};
// The nine pairs the gateway sends.
inline constexpr Pair kPairs[] = {
    {'A', 'A', PayloadShape::NumberValueCode}, {'A', 'D', PayloadShape::NumberCode},
    {'P', 'E', PayloadShape::Number},          {'P', 'F', PayloadShape::Number},
    {'P', 'M', PayloadShape::Number},          {'R', 'Z', PayloadShape::Number},
    {'R', 'A', PayloadShape::Number},          {'S', 'R', PayloadShape::Number},
    {'U', 'K', PayloadShape::Number},
};
// The pair's row; null for a pair the panel is not sent.
const Pair* find_pair(char header, char command);
bool header_known(char header);
// Whether the pair's payload ends with the user code (never to be logged).
bool carries_user_code(char header);

enum class BuildFault : uint8_t { None, NoUserCode, NoHeader, NoCommand, UnsupportedHeader, UnsupportedCommand, TooLong };
struct BuiltText {
    BuildFault fault = BuildFault::None;
    std::string text;
};
// The payload of the pair named by the first letters of `header` and
// `command`; NNN is `number` modulo 256 in three digits. Every pair needs a
// user code, although only the area pairs carry it. A payload longer than a
// datagram holds is refused (TooLong).
BuiltText build_payload(std::string_view usercode, int number, std::string_view header, std::string_view command,
                        std::string_view value);
// The datagram: letters, payload, CR; UnsupportedHeader / UnsupportedCommand
// for a pair not sent, TooLong for more than kMostPayload characters.
BuiltText build_datagram(char header, char command, std::string_view payload);

// ---- Incoming ------------------------------------------------------------------------------------

enum class SplitFault : uint8_t { None, Empty, NoCr, ShortEvent };
struct Split {
    SplitFault fault = SplitFault::None;
    bool central_fail = false;  // "&fail" at offset 5: the panel could not read
    char header = 0;
    char command = 0;  // 0 for an event (G)
    std::string payload;
    std::string payloadlen;  // the payload's length modulo 256, in decimal
};
// A framed datagram split into its fields. An event is G and its 11
// characters; any other datagram ends with CR (a failed read is 11 bytes
// whatever follows).
Split split(std::span<const uint8_t> datagram);

enum class DecodeFault : uint8_t { None, Empty, CentralFail, PlantBound, PanelBound };
struct Decoded {
    DecodeFault fault = DecodeFault::None;
    uint8_t status = 0;
};
// The status byte of zone `index` (areas: area `index`) from a read's
// payload, starting from `status`: unchanged when the payload is of another
// number; characters the payload lacks count as no letter.
Decoded decode_zone(std::string_view payload, int index, int first, int last, uint8_t status);
Decoded decode_area(std::string_view payload, int index, int first, int last, uint8_t status);

enum class EventFault : uint8_t { None, Empty, Group, Number, Area };
struct Event {
    EventFault fault = EventFault::None;
    int group = 0;
    int number = 0;
    int area = 0;
    std::string offending;  // the field that is not a number
};
// "GGG NNN AAA": group, number and area, each a whole decimal number.
Event decode_event(std::string_view payload);

// The decimal number of the payload's first three characters (the digits
// that begin them; 0 when none).
int number_of(std::string_view payload);

// ---- Helpers -------------------------------------------------------------------------------------

std::string to_hex(std::span<const uint8_t> bytes);
// Up to `n` hex digits (either case) read into one byte, stopping at the first other character.
uint8_t hex_byte(size_t n, std::string_view text);

// ---- The listener's framing -----------------------------------------------------------------------

// Cuts the panel's bytes into datagrams. Only 'R' and 'G' open a frame: R Z
// is 11 bytes, R A 13 and G 12; an 'R' followed by another letter opens
// nothing. A frame is handed on as soon as it is whole, and the bytes after
// it stay for the next; bytes in front of a frame go with it.
class Framer {
public:
    static constexpr size_t kBytes = 1024;

    struct Fed {
        std::vector<std::vector<uint8_t>> frames;
        bool overflow = false;  // the bytes did not fit: nothing was taken
    };
    Fed feed(std::span<const uint8_t> bytes);
    size_t fill() const { return held_.size(); }
    void clear() { held_.clear(); }

private:
    std::vector<uint8_t> held_;
};

// The expected length of a frame opened by `first` and `second`; 0 when they open none.
size_t frame_length(uint8_t first, uint8_t second);

}  // namespace hevocodec

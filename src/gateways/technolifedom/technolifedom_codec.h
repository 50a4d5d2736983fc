// The TECHNOLIFEdom bus's five-byte datagrams and the texts that carry them
// through the gateway's pipes. Pure: bytes in, records out, no logging; the
// named functions of TECHNOLIFEdomutil write the lines of each fault.
//
// A datagram is five bytes with no framing, length, checksum or escape: byte
// 0 says what it is, byte 2 is the card (or zone) number. Commands are built
// from the build table, datagrams heard on the bus are decoded by the decode
// table; both sit in technolifedom_codec.cpp as one row per datagram, so a
// reviewer can hold them against the bus's list line by line.
//
// Where this differs from the codec as first described:
// - A zone datagram (0x55-0x11) whose byte 3 is neither 0x00 nor 0xFF does
//   not decode: it names neither command, and a record of neither would only
//   be dropped further on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// One decoded record (all fields signed 32-bit).
struct t_technolifedomdata {
    int32_t DeviceType = 0;  // 0 analogic, 1 digital, 2 not told
    int32_t DeviceNumber = 0;
    int32_t ZoneNumber = -1;
    int32_t CommandType = 0;
    int32_t ChannelNumber = 0;  // -1: names no channel, not forwarded
    int32_t PropertyAddress = 0;
    int32_t FBValue = 0;
    int32_t SBValue = 0;
    int32_t Flag = 0;
};

namespace tldom {

inline constexpr size_t kDatagramBytes = 5;
inline constexpr size_t kMaxRecords = 16;
using Datagram = std::array<uint8_t, kDatagramBytes>;

// The 13 bytes a datagram may begin with (0xAE and 0xB9 among them, which do not decode).
inline constexpr uint8_t kStartBytes[] = {0x33, 0x34, 0x3C, 0x55, 0xAC, 0xAE, 0xB4,
                                          0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBB};
bool is_start_byte(uint8_t byte);

// Two upper-case hexadecimal digits per byte.
std::string hex_of(std::span<const uint8_t> bytes);

// ---- Building a command ----------------------------------------------------------------------

// The argument a refused build names in its line.
enum class BuildFault : uint8_t {
    None,
    DeviceNumber,
    ChannelNumber,
    Value,
    Payload,
    ZoneNumber,
    PropertyAddress,
    DeviceType,       // the mode address of a thermostat-mode command
    UnknownCommand,   // no row for the command type
    UnknownDevice,    // NCMD, FORCE, POLLING with neither DIGITAL nor ANALOGIC
};
// "Device Number", "Channel Number" ...; "" for the others.
std::string_view argument_label(BuildFault fault);

// The arguments as the fields of a speaker line bring them.
struct BuildArgs {
    std::string_view device_type;
    std::string_view device_number;
    std::string_view command_type;
    std::string_view channel_number;
    std::string_view property_address;
    std::string_view payload;
};

enum class BuildInfo : uint8_t { None, RgbCommand, RgbZone };

struct Built {
    BuildFault fault = BuildFault::None;
    std::string_view refused;  // the argument's text (command or device type for the Unknown ones)
    Datagram bytes{};
    BuildInfo info = BuildInfo::None;  // the colour line to write
    unsigned colour = 0;
    bool ok() const { return fault == BuildFault::None; }
};
Built build(const BuildArgs& args);

// ---- Decoding a datagram ---------------------------------------------------------------------

struct Decoded {
    bool known = false;               // false: the datagram does not decode
    std::string_view description;     // the row's words, "" for the rows without a line
    std::array<t_technolifedomdata, kMaxRecords> records{};
    int count = 1;
    int bit_count = 0;
    bool paged_memory_response = false;  // 0x34: its record is also written to syslog
};
Decoded decode(const Datagram& datagram);

// ---- Record to pipe text ---------------------------------------------------------------------

// The six-field text of a record, in one or two parts joined by "~"; no text
// for a code without a reply name. `parts` is -1 for the status request's
// text that is made but not sent.
struct RecordText {
    std::optional<std::string> text;
    int parts = -1;
};
RecordText text_of(const t_technolifedomdata& record);

// A text without "~": itself for any index; with "~": index 0 before the
// first "~", index 1 after it, none for another index.
std::optional<std::string> part_of(std::string_view text, int index);

// ---- Payload conversions ---------------------------------------------------------------------

// Linear scaling between the object's range [start, end] and the device's
// [min, max], in single precision. Encode takes a whole decimal text and does
// not clamp; decode takes the leading number and clamps to the object's range.
std::optional<float> encode_linear(float start, float end, float min, float max, std::string_view payload);
std::optional<float> decode_linear(float start, float end, float min, float max, std::string_view payload);

// BCD: encode reads the payload as hexadecimal ("25" gives 37); decode reads
// a decimal and reads its hexadecimal digits as decimal ones (37 gives 25).
std::optional<float> encode_bcd(std::string_view payload);
std::optional<float> decode_bcd(std::string_view payload);

// Each character a hexadecimal digit weighing a power of ten ("1A" is 20);
// none when one is not a digit. Wraps modulo 2^64 on absurd lengths.
std::optional<uint64_t> hex_digits_as_decimal(std::string_view text);

// 0xRRGGBB to RGB565 and back; none for a bad payload.
struct Rgb {
    unsigned r, g, b;
    unsigned value;
};
std::optional<Rgb> encode_rgb(std::string_view payload);
std::optional<Rgb> decode_rgb(std::string_view payload);

// Temperature probes by use type; none when the payload has no leading number.
std::optional<float> decode_probe(int use_type, std::string_view payload);
std::optional<float> encode_probe(int use_type, std::string_view payload);

// Load meters: device steps to kilowatts.
std::optional<float> decode_load(std::string_view payload);

// The number at the start of a text (strtod's reading), none without a digit.
std::optional<double> leading_number(std::string_view text);
// A decimal number that is the whole text, none otherwise (also for NaN and infinities).
std::optional<double> whole_decimal(std::string_view text);

}  // namespace tldom

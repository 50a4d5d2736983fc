// The Bentel serial protocol as the gateway speaks it: the frames the speaker
// writes (status reads, management commands, the user-PIN write), the frames
// the listener cuts from the line, the payload texts of the management
// commands, and the status bits of the panel's polling answers. Pure: bytes
// and texts in, records or a fault out; BENTELutil turns each fault into its
// log line.
//
// Every frame begins with a 5-byte header and its additive checksum; the PIN
// and area-management frames carry a data block behind it, closed by a
// CRC-16/CMS sent low byte first. Frame shapes are the two tables below; the
// builders, the identifier and the tests all walk them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame_reader.h"

namespace bentel {

// Numbers the panel knows.
inline constexpr int kZoneCount = 343;     // zone entries; numbers 1 to 343 in a management payload
inline constexpr int kAreaCount = 32;      // areas 1 to 32
inline constexpr int kOutputCount = 118;   // outputs 0 to 118 in a management payload
inline constexpr int kWarningCount = 40;   // central warnings 1 to 40
inline constexpr size_t kMaxFrame = 40;    // the longest frame sent
inline constexpr size_t kHeader = 6;       // 5 bytes and their checksum
inline constexpr size_t kUserCodeBytes = 6;

// The additive checksum of a header: the sum of its first five bytes, modulo 256.
uint8_t checksum(std::span<const uint8_t> bytes);
// CRC-16/CMS: polynomial 0x8005, initial 0xFFFF, most significant bit first,
// no reflection, no final XOR.
uint16_t crc16_cms(std::span<const uint8_t> bytes);

// ---- Frames to the panel ----------------------------------------------------------------------

enum class Body : uint8_t {
    Fixed,      // the header alone
    Zone,       // bytes 1 and 2: zone - 1 (low, high); byte 3: the operation
    Output,     // byte 1: the output; byte 3: the operation
    Pin,        // the header, the 6 user-code bytes, their CRC
    Partition,  // the header, 32 area bytes, their CRC
    None,       // a command the panel has no frame for
};

struct OutgoingRow {
    std::string_view word;  // the command word of the speaker line
    std::array<uint8_t, 5> header;
    Body body;
};

inline constexpr OutgoingRow kOutgoing[] = {
    {"ZONE_STATUS1_REQUEST", {0x3D, 0, 0, 0, 0}, Body::Fixed},
    {"ZONE_STATUS2_REQUEST", {0x40, 0, 0, 0, 0}, Body::Fixed},
    {"CENTRAL_WARNINGREAD_REQUEST", {0x42, 0, 0, 0, 0}, Body::Fixed},
    {"PARTITION_STATUS_REQUEST", {0xF5, 0x13, 0xE1, 0x00, 0x32}, Body::Fixed},
    {"ZONE_MANAGEMENT_REQUEST", {0x41, 0, 0, 0, 0}, Body::Zone},
    {"OUTPUT_MANAGEMENT_REQUEST", {0x43, 0, 0, 0, 0}, Body::Output},
    {"WRITE_PIN_REQUEST", {0xA8, 0x05, 0xFF, 0x9B, 0x85}, Body::Pin},
    {"PARTITION_MANAGEMENT_REQUEST", {0xA8, 0x1F, 0xE4, 0xE3, 0xAB}, Body::Partition},
    {"HOLD_REQUEST", {}, Body::None},
    {"GET_TIME_REQUEST", {}, Body::None},
    {"SET_TIME_REQUEST", {}, Body::None},
};

// The row of a command word (any case); none for a word the gateway does not know.
const OutgoingRow* outgoing_row(std::string_view word);

// ---- Frames from the panel ----------------------------------------------------------------------

struct IncomingRow {
    uint8_t first;
    std::optional<uint8_t> second;  // tells apart rows that share their first byte
    std::string_view word;          // the response word of the RECDGRAM line
    size_t length;                  // the whole frame
    size_t payload_from;            // 0: the whole frame is handed on; 6: what follows the header
};

inline constexpr IncomingRow kIncoming[] = {
    {0x3D, std::nullopt, "ZONE_STATUS1_RESPONSE", 136, kHeader},
    {0x40, std::nullopt, "ZONE_STATUS2_RESPONSE", 136, kHeader},
    {0xF5, 0x13, "PARTITION_STATUS_RESPONSE", 27, kHeader},
    {0x42, std::nullopt, "CENTRAL_WARNINGREAD_RESPONSE", 15, kHeader},
    {0xA8, 0x05, "WRITE_PIN_RESPONSE", 6, 0},
    {0xA8, 0x1F, "PARTITION_MANAGEMENT_RESPONSE", 6, 0},
    {0x41, std::nullopt, "ZONE_MANAGEMENT_RESPONSE", 6, 0},
    {0x43, std::nullopt, "OUTPUT_MANAGEMENT_RESPONSE", 6, 0},
    {0x3C, std::nullopt, "HOLD_RESPONSE", 6, 0},
};

enum class FrameFault : uint8_t {
    None,
    Empty,
    UnknownA8,     // 0xA8 with a second byte of no row
    UnknownFirst,  // a first byte of no row
    Length,        // not the row's length
    Header,        // 0xF5 not followed by 0x13
};

struct Identified {
    FrameFault fault = FrameFault::None;
    const IncomingRow* row = nullptr;  // also set for Length and Header
    std::string word;
    std::string data_length;  // decimal count of payload bytes
    std::string payload;      // upper-case hex, two characters a byte
};

// Checksums and CRCs of the panel's frames are not verified: the panel's own
// line is trusted as the gateway always has.
Identified identify_frame(std::span<const uint8_t> frame);

// "%02X" per byte.
std::string to_hex(std::span<const uint8_t> bytes);

// ---- Cutting the line into frames (the listener) --------------------------------------------------

// A byte that starts a frame, and the length of the frame it starts. 0xA8
// starts one only before 0x05 or 0x1F; the other starts need no second byte.
struct FrameStart {
    uint8_t first;
    bool needs_second;
    size_t length;
};

inline constexpr FrameStart kFrameStarts[] = {
    {0x3C, false, 6},   {0x3D, false, 136}, {0x40, false, 136}, {0x41, false, 6},
    {0x42, false, 15},  {0x43, false, 6},   {0xA8, true, 6},    {0xF5, false, 27},
};

// The panel's byte stream cut into frames by the start table, a read at a
// time. Bytes in front of a start byte are dropped; a frame that has not
// fully come stays pending across reads; the bytes after a complete frame
// stay and are scanned for the next one (two answers that met in one read
// are both cut, not the second thrown away with the rest of the buffer).
// The table is the start rule of the shared reader (frame_reader.h).
class FrameCutter {
public:
    static constexpr size_t kCapacity = 4096;

    struct Fed {
        std::vector<std::vector<uint8_t>> frames;
        size_t dropped = 0;       // bytes that began no frame
        bool incomplete = false;  // a start waits for more bytes
        bool overflow = false;    // the read did not fit; nothing was taken
    };

    Fed feed(std::span<const uint8_t> bytes);
    void clear() { reader_.clear(); }
    size_t held() const { return reader_.held(); }

private:
    gwframe::StartFrameReader<kCapacity> reader_;
};

// ---- Payload texts of the management commands -------------------------------------------------

enum class Management : uint8_t { Zone, Output, Partition };

enum class PayloadFault : uint8_t {
    None,
    Empty,
    NoSemicolon,
    BadNumber,      // not a whole number, or out of its range
    BadOperationNumber,
    BadOperation,   // a number, but not one the command allows
};

struct ManagementPayload {
    PayloadFault fault = PayloadFault::None;
    int number = 0;
    int operation = 0;
};

// "<number>;<operation>", both whole decimal numbers, checked against the
// command's ranges (zone 1-343 and 0-1, output 0-118 and 0-1, area 1-32 and 0-4).
ManagementPayload parse_management(std::string_view payload, Management kind);
// The number alone, as the socket's lookups take it (zone 0-343, output
// 0-118, area 1-32); the operation is not read.
ManagementPayload extract_number(std::string_view payload, Management kind);

// The bytes of a management payload: zone 3 (zone - 1 low, high, operation),
// output 2 (number, operation), area 32 (the operation for the named area,
// 1 sent as 2; 1 "unchanged" for every other).
std::vector<uint8_t> management_bytes(const ManagementPayload& payload, Management kind);

enum class CodeFault : uint8_t { None, Empty, TooLong, NotDigits };
// 1 to 6 decimal digits, one digit value a byte, 0xFF after the last.
CodeFault user_code_bytes(std::string_view code, std::array<uint8_t, kUserCodeBytes>& out);

// ---- Building -----------------------------------------------------------------------------------

enum class BuildFault : uint8_t { None, Unknown, Frameless, Payload, UserCode };

struct Built {
    BuildFault fault = BuildFault::None;
    std::vector<uint8_t> frame;  // 6, 14 or 40 bytes when built
};

Built build_frame(std::string_view user_code, std::string_view command, std::string_view payload);

// ---- Answers to management commands -------------------------------------------------------------

struct ManagementAnswer {
    int result = -1;  // 0, 85 (output refused), 255 (not an acknowledgement), 1320 (no area named), -1
    int number = 0;
    int status = 0;
    // For -1: the payload fault of the request, or the answer byte (1 to 5) that was not hex.
    PayloadFault request_fault = PayloadFault::None;
    int bad_byte = 0;
};

ManagementAnswer partition_answer(std::string_view request_payload, std::string_view answer_hex);
ManagementAnswer output_answer(std::string_view request_payload, std::string_view answer_hex);

// ---- Status bits of the polling answers -------------------------------------------------------

enum class StatusFault : uint8_t {
    None,
    Empty,
    Short,      // the payload does not hold the byte the number needs
    PlantBound, // outside the loaded numbers
    PanelBound,  // outside the panel's numbers
    NotHex,     // the byte read is not two hex digits
};

struct Decoded {
    StatusFault fault = StatusFault::None;
    uint8_t status = 0;
    int index = 0;             // for the bound faults
    int have = 0, need = 0;    // for Short: payload bytes present, bytes needed
    std::string portion;       // for NotHex: the two characters read
    std::string_view group;    // for NotHex: "alarm", "tamper", "bypass", "warning"
};

// `payload_bytes` is the data length the listener gave; `hex` its text. Each
// reads only bytes inside both. `first` and `last` are the lowest and highest
// number loaded.
Decoded zone_status1(int payload_bytes, std::string_view hex, int zone, int first, int last);
// `stored` is the zone's stored byte: 2 gives 11 for a clear bypass bit.
Decoded zone_status2(int payload_bytes, std::string_view hex, int zone, int first, int last, uint8_t stored);
Decoded partition_status(int payload_bytes, std::string_view hex, int area, int first, int last);
Decoded warning_status(int payload_bytes, std::string_view hex, int warning, int first, int last);

}  // namespace bentel

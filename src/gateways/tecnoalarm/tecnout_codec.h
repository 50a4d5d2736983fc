// The Tecnoalarm panel's datagrams as the gateway speaks them: the command
// table with each command's payload converter, the packed BCD user code, the
// CRC-16/MODBUS trailer, the reply fields, the payload texts the gateway
// hands the builder, and the status words of the panel's replies. Pure:
// bytes and texts in, records or a fault out; TECNOUTutil turns each fault
// into its log line.
//
// Layout, both ways: STX, three user-code bytes, the command or reply code,
// N, N payload bytes, then the CRC low byte first. The CRC covers the first
// L - 3 bytes (it stops one byte short of the CRC field), which is how the
// panel computes it; the "natural" span of L - 2 bytes does not match.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tecnout {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kBusy = 0x0F;
inline constexpr size_t kHeader = 6;          // STX, code, command, N
inline constexpr size_t kTrailer = 2;         // the CRC
inline constexpr size_t kMaxDatagram = 62;    // what a caller's buffer holds
inline constexpr int kZoneCount = 512;
inline constexpr int kProgramCount = 32;
inline constexpr int kExpansionCount = 48;
inline constexpr int kOutputsPerExpansion = 32;
inline constexpr int kLogRecordCount = 3000;
inline constexpr size_t kUserCodeDigits = 6;

// ---- The command table -------------------------------------------------------------------------

// How the builder turns a payload text into the command's N payload bytes.
enum class Converter : uint8_t {
    None,               // no payload; the text is ignored
    Zone,               // a zone range, 1 to 512
    ZoneExt,            // the same bytes; its own word in the builder's line
    Program,            // a program range, 1 to 32
    Central,            // always 01 00 01 00; the text is ignored
    LogDownload,        // one log record number, 1 to 3000
    DateTime,           // "D-M-Y H:M"
    ProgramManagement,  // "program;operation"
    ZoneManagement,     // "zone;operation"
    Expansion,          // an expansion range, 1 to 48
};

struct CommandRow {
    std::string_view name;
    uint8_t code;
    uint8_t payload_bytes;  // N
    Converter converter;
};

inline constexpr CommandRow kCommands[] = {
    {"GENERAL_STATUS_REQUEST", 0x01, 0, Converter::None},
    {"ZONE_STATUS_REQUEST", 0x02, 4, Converter::Zone},
    {"ZONE_STATUS_EXTENDED_REQUEST", 0x0F, 4, Converter::ZoneExt},
    {"PROGRAM_STATUS_REQUEST", 0x03, 4, Converter::Program},
    {"CENTRAL_STATUS_REQUEST", 0x18, 4, Converter::Central},
    {"LOG_SYNC_REQUEST", 0x06, 0, Converter::None},
    {"LOG_SYNC_INDEXED_REQUEST", 0x1C, 0, Converter::None},
    {"LOG_DOWNLOAD_REQUEST", 0x07, 2, Converter::LogDownload},
    {"GET_TIME_REQUEST", 0x08, 0, Converter::None},
    {"SET_TIME_REQUEST", 0x14, 6, Converter::DateTime},
    {"PROGRAM_MANAGEMENT_REQUEST", 0x10, 3, Converter::ProgramManagement},
    {"ZONE_MANAGEMENT_REQUEST", 0x11, 3, Converter::ZoneManagement},
    {"VIRTUAL_KEYBOARD_REFRESH_REQUEST", 0x15, 0, Converter::None},
    {"OUTPUT_STATUS_REQUEST", 0x1B, 4, Converter::Expansion},
};

// The row of a command name (any case); none for a name not in the table.
const CommandRow* command_row(std::string_view name);

// ---- CRC ----------------------------------------------------------------------------------------

// crc_16 over the first L - 3 bytes of a datagram of L bytes (L at least 3).
uint16_t datagram_crc(std::span<const uint8_t> datagram);
// Whether the last two bytes (low first) are datagram_crc; false below 8 bytes.
bool crc_matches(std::span<const uint8_t> datagram);

// ---- User codes ---------------------------------------------------------------------------------

enum class CodeFault : uint8_t {
    None,
    Empty,
    TooLong,    // more than 6 characters
    NotNumber,  // not one whole decimal number
    NotDigit,   // a character outside '0' to '9' (a sign, a blank)
};

// Digit 1 in the low nibble of byte 1, digit 2 in its high nibble, and so on;
// nibbles without a digit stay 0.
CodeFault user_code_bcd(std::string_view code, std::array<uint8_t, 3>& out);
// Six characters: per byte the low nibble, then the high one, each added to '0'.
std::string bcd_user_code(std::span<const uint8_t, 3> bytes);

// ---- Payload texts ------------------------------------------------------------------------------

enum class PayloadFault : uint8_t {
    None,
    Number,    // `field` is not a whole decimal number inside its bounds
    Interval,  // a range whose start is not below its end
    Format,    // a management payload without ";"
};

struct PayloadRead {
    PayloadFault fault = PayloadFault::None;
    // For Number: what the number was to be ("starting range zone number",
    // "day number", "zone operation" ...); for Format: the management kind.
    std::string_view field;
    int first = 0;   // a range's first number; a management payload's number
    int second = 0;  // a range's last number; a management payload's operation
};

enum class Item : uint8_t { Zone, Program, Expansion };

// "N" (first = last = N) or "A-B" with A < B, every number inside 1 to the
// item's count. Numbers: optional leading blanks, an optional sign, digits,
// nothing behind.
PayloadRead read_range(std::string_view payload, Item item);
// "number;operation": zone 1 to 512 with operation 0 or 1, or program 1 to 32
// with operation 0, 2, 4 or 5.
PayloadRead read_management(std::string_view payload, Item item);
// The number in front of ";" alone (zone 1 to 512, program 1 to 32).
PayloadRead read_management_number(std::string_view payload, Item item);
// One log record number, 1 to 3000.
PayloadRead read_log_number(std::string_view payload);

struct DateTimeRead {
    PayloadFault fault = PayloadFault::None;
    std::string_view field;
    std::array<uint8_t, 6> bytes{};  // seconds (0), minutes, hours, day, month, year - 2000
};
// "D-M-Y H:M": day 1-31, month 0-11 (sent unchanged), year 2000-2099, hour 0-23, minute 0-59.
DateTimeRead read_date_time(std::string_view payload);

// The payload bytes of a command row for a payload text; a fault and no bytes
// when the text does not convert.
struct PayloadBytes {
    PayloadRead read;
    std::vector<uint8_t> bytes;
};
PayloadBytes payload_bytes(const CommandRow& row, std::string_view payload);

// The builder's word for a converter in its failure line ("zone ext", "date time" ...).
std::string_view converter_word(Converter converter);

// ---- Building -----------------------------------------------------------------------------------

enum class BuildFault : uint8_t { None, Unknown, UserCode, Payload };

struct Built {
    BuildFault fault = BuildFault::None;
    const CommandRow* row = nullptr;
    CodeFault code_fault = CodeFault::None;
    PayloadRead payload_fault;
    std::vector<uint8_t> datagram;  // 8 to 14 bytes when built
};

Built build_datagram(std::string_view user_code, std::string_view command, std::string_view payload);

// ---- Replies ------------------------------------------------------------------------------------

enum class ReplyFault : uint8_t {
    None,
    Empty,
    NotStx,     // `byte` is the first byte
    Short,      // fewer bytes than the header or than N announces; `byte` the length, `need` what it needs
    ReplyCode,  // `byte` is the reply code
};

struct Reply {
    ReplyFault fault = ReplyFault::None;
    int byte = 0;
    int need = 0;
    std::string user_code;    // six digits
    std::string word;         // "ACK", "NAK", "BUSY"
    std::string data_length;  // N in decimal
    std::string payload;      // upper-case hex, or "NO-PAYLOAD"
};

// Reads the fields of a reply datagram. Only the bytes given are read: N
// payload bytes must follow the header. The CRC is the caller's (crc_matches).
Reply read_reply(std::span<const uint8_t> datagram);

// "%02X" per byte, no separators.
std::string to_hex(std::span<const uint8_t> bytes);

// ---- Status words of the replies --------------------------------------------------------------

enum class StatusFault : uint8_t {
    None,
    Empty,
    Short,       // the text is shorter than twice the data length; `have`, `need` in characters
    PlantBound,  // outside [first; last]
    PanelBound,   // outside the panel's numbers
    Beyond,      // the item's bytes lie past the data length; `have`, `need` in bytes
    NotHex,      // a byte read is not two hex digits
    Value,       // a program byte whose low bits are 7; `value` the byte
    Order,       // more than four expansions asked at once; `value` the order
    Mismatch,    // a data length that is not 10 per expansion; `value` the order
    Faulty,      // the output's fault bit is set
};

struct Decoded {
    StatusFault fault = StatusFault::None;
    uint8_t status = 0;
    int have = 0, need = 0;
    int value = 0;
};

// `data_length` is the reply's N; `hex` its payload text. Each reads only
// bytes inside both.
Decoded zone_status(int data_length, std::string_view hex, int zone, int first, int last);
Decoded program_status(int data_length, std::string_view hex, int program, int first, int last);
Decoded output_status(int data_length, std::string_view hex, int expansion, int first, int last, int output);

// ---- Polling payloads --------------------------------------------------------------------------

// "N" when the two are equal, else "low-high".
std::string polling_payload(int first, int last);


// ---- The listeners' framing --------------------------------------------------------------------

// What a listener makes of the bytes it read: a 1024-byte assembly buffer
// with a start position. After each read every datagram from an STX on is
// taken: L = N + 8 bytes, its CRC checked (a mismatch drops the datagram and
// the bytes behind it are still read). Bytes in front of an STX are skipped
// but leave the buffer only when it empties, so that more than 1024 bytes
// without a datagram overflow it (the listener ends and is started afresh).
class Framer {
public:
    static constexpr size_t kBuffer = 1024;
    static constexpr size_t kReadBytes = 520;  // what a listener reads at a time

    struct Event {
        enum class Kind : uint8_t { Datagram, BadCrc, Incomplete } kind = Kind::Datagram;
        std::vector<uint8_t> bytes;  // Datagram, BadCrc: the L bytes from the STX
        int held = 0;                // Incomplete: the bytes held from the STX
        uint16_t computed = 0;       // BadCrc: the CRC over the datagram, and the one it carried
        uint16_t incoming = 0;
    };

    // False (nothing taken) when the bytes do not fit behind what is held.
    bool feed(std::span<const uint8_t> bytes, std::vector<Event>& events);
    void clear() {
        held_.clear();
        start_ = 0;
    }
    size_t held() const { return held_.size(); }

private:
    std::vector<uint8_t> held_;
    size_t start_ = 0;
};

}  // namespace tecnout

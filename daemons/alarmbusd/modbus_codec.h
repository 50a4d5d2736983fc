// The ModBus slave's bytes: one received chunk taken apart in one of three
// framings (serial RTU, RTU frames on a TCP connection, ModBus TCP with its
// MBAP header), the cut of a TCP connection's bytes into ADUs, the fields of each function's request, and the answer frames
// built around an answer PDU.
//
// Pure: bytes in, records out, a fault that Class_ModBus_Server turns into
// its log line and its result. One chunk is one request; on a TCP
// connection `next_adu` cuts the chunks out of the bytes received, by the
// MBAP length or, for RTU frames, by the function code and byte count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace modbus {

using Bytes = std::vector<uint8_t>;

enum class Framing { SerialRtu, RtuOverTcp, Tcp };

// Function codes the slave takes; every other code is answered with
// exception 01.
constexpr uint8_t kReadCoils = 1;
constexpr uint8_t kReadInputs = 2;
constexpr uint8_t kReadRegisters = 3;
constexpr uint8_t kReadInputRegisters = 4;
constexpr uint8_t kWriteCoil = 5;
constexpr uint8_t kWriteRegister = 6;
constexpr uint8_t kReadExceptionStatus = 7;
constexpr uint8_t kWriteCoils = 15;
constexpr uint8_t kWriteRegisters = 16;

constexpr uint8_t kIllegalFunction = 1;
constexpr uint8_t kIllegalDataAddress = 2;
constexpr uint8_t kIllegalDataValue = 3;
constexpr uint8_t kServerDeviceFailure = 4;

// The application protocol's own limits on a read; beyond them the answer is
// exception 03 (a larger answer would not fit its byte-count field either).
constexpr uint32_t kMaxReadBits = 2000;
constexpr uint32_t kMaxReadRegisters = 125;
// Answers are built in a buffer of this size.
constexpr size_t kMaxFrame = 1024;

constexpr uint16_t kCoilOn = 0xFF00;
constexpr uint16_t kCoilOff = 0x0000;

enum class Fault {
    None,
    BufferTooShort,    // ModBus TCP: under 6 bytes
    MessageTooShort,   // ModBus TCP: length field 0 or 1
    MessageTruncated,  // ModBus TCP: chunk length - 6 differs from the length field
    MessageTooLong,    // ModBus TCP: a length field beyond the protocol's 254
    ForeignProtocol,   // ModBus TCP: a protocol id other than 0
    MinimumLength,     // RTU over TCP: under 4 bytes
    BadCrc,
    ForeignAddress,
    ShortForFunction,  // too short for its function code
    UnknownFunction,
};

// A chunk taken apart. `data` are the bytes after the function code, up to
// the CRC in the RTU framings.
struct Request {
    Fault fault = Fault::None;
    uint8_t unit = 0;
    uint8_t function = 0;
    uint16_t transaction = 0;
    uint16_t protocol = 0;
    std::span<const uint8_t> data;
};

// The slave's CRC check: true when the last two bytes hold, low byte first,
// the CRC-16/MODBUS of those before them; false under 2 bytes.
bool crc_matches(std::span<const uint8_t> chunk);
uint16_t crc_of(std::span<const uint8_t> bytes);

// Bytes of data after the function code that a request of `function` needs;
// -1 for a code the slave does not take.
int minimum_data(uint8_t function);

Request decode_request(Framing framing, std::span<const uint8_t> chunk, uint8_t own_address);

// The longest ADU of each TCP framing: an MBAP header of 6 bytes and at
// most 254 after it (a longer one is refused whole, whatever its bytes); an
// RTU frame of 256 bytes (a function 15 or 16 frame may say up to 264 by its
// byte count, and is taken as it says).
constexpr size_t kMaxTcpAdu = 260;
constexpr size_t kMaxRtuAdu = 256;

// Where the first ADU of the bytes a TCP connection has delivered ends.
// Whole: `length` bytes are one ADU. Partial: more bytes must come first.
// Garbage: no ADU can begin here (an MBAP length beyond the protocol's, an
// RTU frame of a code with no fixed layout whose CRC holds nowhere), so the
// stream can be taken up only by dropping what was buffered.
struct Cut {
    enum class Kind { Partial, Whole, Garbage };
    Kind kind = Kind::Partial;
    size_t length = 0;
};
Cut next_adu(Framing framing, std::span<const uint8_t> buffered);

// The fields of a request's data, high byte first.
struct Fields {
    uint16_t address = 0;  // start address, or the address of a single write
    uint16_t value = 0;    // count, or the value of a single write
    uint8_t byte_count = 0;
    std::span<const uint8_t> values;  // what follows the byte count, as received
};
Fields fields_of(const Request& request);

// Function 15's data bytes as 16-bit words: word j holds byte 2j low and
// byte 2j + 1 high, a lone last byte the low half of the last word.
std::vector<uint16_t> coil_words(std::span<const uint8_t> bytes);
// Function 16's data bytes as registers, high byte first.
std::vector<uint32_t> register_values(std::span<const uint8_t> bytes, size_t count);

Bytes exception_pdu(uint8_t function, uint8_t code);

// Answer frames around `pdu`: the MBAP header with the echoed transaction,
// protocol and unit ids, or the RTU frame with its CRC low byte first.
Bytes tcp_frame(uint16_t transaction, uint16_t protocol, uint8_t unit, std::span<const uint8_t> pdu);
Bytes rtu_frame(uint8_t own_address, std::span<const uint8_t> pdu);

// ---- The records of the notify pipe
//
// What the slave's threads tell the daemon, one record a write on the pipe
// (whole against the other threads' records: at most kNotifyMost bytes): the
// text's length (one byte), the text, the type, the two parameters (low byte
// first), the master's IPv4 address as the socket gives it (network order)
// and the values of a multiple register write (high byte first, zeros for
// any other record). The server writes them and the daemon reads them by
// this one layout.
constexpr size_t kNotifyValues = 16;
// A record's bytes after its text.
constexpr size_t kNotifyTail = 9 + 2 * kNotifyValues;
constexpr size_t kNotifyMost = 1 + 255 + kNotifyTail;

struct NotifyRecord {
    std::string text;  // "ModBus Message", "ModBus System"; its first 255 bytes are sent
    uint8_t type = 0;
    uint16_t first = 0;
    uint16_t second = 0;
    uint32_t master = 0;  // network order; 0 for the serial line and the status records
    std::array<uint16_t, kNotifyValues> values{};
};

// The values of a multiple register write as the request carried them, two
// bytes a register, high byte first: the first kNotifyValues, a lone last
// byte the high half of its register.
std::array<uint16_t, kNotifyValues> notify_values(std::span<const uint8_t> written);
Bytes encode_notify(const NotifyRecord& record);
// A record's whole size, from its first byte (its text's length): what a
// reader of the pipe takes after that byte is this less one.
constexpr size_t notify_size(uint8_t text_length) { return 1 + size_t{text_length} + kNotifyTail; }
// The record of its whole bytes, as encode_notify wrote them; none when
// their size is not the one their first byte gives.
std::optional<NotifyRecord> decode_notify(std::span<const uint8_t> record);

// "0A,03,..." for the logs: two upper-case hexadecimal digits a byte, comma
// between (hextext::joined).
std::string hex_list(std::span<const uint8_t> bytes);

}  // namespace modbus

// The El.Mo. panel protocol at the byte level, the same on the panel's USB
// port, a serial line and an ETRLAN module: the standard and the extended
// frame, DLE stuffing between STX and ETX, the search for whole frames in
// received bytes, and the small conversions the requests need (packed BCD,
// user codes as packed digits, integers as byte strings).
//
// Pure: bytes in, bytes out, a fault the caller turns into its error text.
// Class_ElMo_Base wraps each function with the link's error state; tests
// and the fuzzer reach them here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace elmo {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kDle = 0x10;
// A data byte b inside a frame travels as DLE, b | 0x80.
constexpr uint8_t kEscapeBit = 0x80;
constexpr uint8_t kExtendedMark = 0xFF;
// Frame byte 1 of every request the system builds.
constexpr uint8_t kRequestByte1 = 0x08;
constexpr size_t kMaxStandardPayload = 248;

enum class CheckKind { Sum16HighFirst, Crc16ArcLowFirst };

// One frame form: where its payload length sits, how long the frame is
// around the payload and how it is guarded.
struct FrameLayout {
    const char* name;
    bool marked;          // byte 0 is kExtendedMark
    size_t length_offset;
    size_t length_width;  // bytes, high byte first
    size_t payload_offset;
    size_t overhead;      // frame length - payload length
    CheckKind check;
    size_t max_payload;
};

inline constexpr FrameLayout kStandard{"standard", false, 0, 1, 4, 6, CheckKind::Sum16HighFirst, kMaxStandardPayload};
inline constexpr FrameLayout kExtended{"extended", true, 4, 2, 6, 8, CheckKind::Crc16ArcLowFirst, 0xFFFF};
inline constexpr FrameLayout kLayouts[] = {kStandard, kExtended};

// The form a frame is in: extended when it starts with the mark.
const FrameLayout& layout_of(std::span<const uint8_t> frame);

// The 16-bit sum of the bytes, wrapping modulo 65536.
uint16_t sum16(std::span<const uint8_t> bytes);
// CRC-16/ARC: the project's CRC-16 with the initial value 0.
uint16_t crc16_arc(std::span<const uint8_t> bytes);
// The two check bytes of `layout` over `covered`, in the layout's order.
Bytes check_bytes(const FrameLayout& layout, std::span<const uint8_t> covered);

// The `count` low-order bytes of `value`: least significant first, or most
// significant first when `reversed`; empty when `count` is below 1.
Bytes itonchar(uint64_t value, int count, bool reversed);

// A frame of `layout` around `payload` (a builder for requests and tests).
Bytes build_frame(const FrameLayout& layout, uint8_t byte1, uint16_t address, std::span<const uint8_t> payload);

// STX, the frame with 0x02, 0x03 and 0x10 escaped, ETX.
Bytes stuff(std::span<const uint8_t> frame);

enum class UnstuffFault { None, TooShort, MissingStx, MissingEtx };
// A wire frame (STX ... ETX) back to its frame bytes; `out` is replaced.
UnstuffFault unstuff(std::span<const uint8_t> wire, Bytes& out);

enum class FrameFault {
    None,
    TooShort,            // below 6 bytes
    CrcWrong,            // extended form: CRC-16 differs
    ExtendedLength,      // extended form: length field + 8 differs from the length
    SumWrong,            // standard form: sum differs
    LMsgOver248,
    StandardLength,      // standard form: LMsg + 6 differs from the length
};
struct FrameCheck {
    FrameFault fault = FrameFault::None;
    Bytes expected;  // the computed check bytes, after a CrcWrong or SumWrong
};
// Checks an unstuffed frame. An extended frame whose CRC differs is refused
// like a standard frame with a wrong sum: answers that pass become alarm
// states, so a damaged one must not be taken on its length field alone.
FrameCheck check_message(std::span<const uint8_t> frame);

// A standard frame into the extended form; an extended one stays as it is.
// False (frame unchanged) for a frame of at most 5 bytes.
bool to_extended(Bytes& frame);

// Cuts the first whole wire frame (STX through ETX) out of `receive`: the
// bytes before it go with it. Every STX starts a new candidate; an ETX
// before any STX is data. False, `receive` unchanged, when none is whole.
bool search_message(Bytes& receive, Bytes& message);

// Appends `bytes` unless the result would pass `maximum` (0: no limit).
bool append_to_buffer(std::span<const uint8_t> bytes, Bytes& buffer, size_t maximum);

// Mode 0: keeps the last STX and what follows (a frame that may still grow);
// other modes: keeps from the STX that opens the first whole frame. Empty
// when there is no such STX.
void trim_receive_buffer(Bytes& buffer, int mode);

// Decimal digits packed two to a byte, first digit in the high nibble; an
// odd count ends in a low nibble 0xF. False for any other character.
bool password_to_nibbles(std::string_view digits, Bytes& packed);

unsigned bcd2dec(unsigned value);
unsigned dec2bcd(unsigned value);
// The value when it is at most 99, else 0.
int iBase10ToNibble(int value);

// ---- Requests and their answers ----

// Request codes (first payload byte) the link sends itself.
constexpr uint8_t kConnectCode = '!';
constexpr uint8_t kLogInCode = 'A';
constexpr uint8_t kClockReadCode = '}';
constexpr uint8_t kClockSetCode = '{';
constexpr uint8_t kCommandCode = '-';
constexpr uint8_t kAcknowledge = 0x06;
constexpr size_t kCommandPayloadSize = 21;
// Answer lengths (whole standard frames) the link insists on.
constexpr size_t kShortAnswerSize = 7;
constexpr size_t kClockAnswerSize = 12;
constexpr size_t kClockFields = 6;

// The answer kind of a polling request, from its payload read as text (up
// to its first zero byte): "?" 1, "^" 2, "\"" 3, "," 4; 0 for any other.
int answer_kind(std::span<const uint8_t> payload);

// A panel command: "-", the command value, the element type, the element
// number high byte first, 16 zero bytes (only the low bits of each are sent).
Bytes command_payload(int value, int type, int number);

// The user-code log-in: "A", 0, the user number's low 8 bits, the packed code.
Bytes login_payload(int user, std::span<const uint8_t> packed);

// The clock set: "{" and the six values in BCD (day, month, year, hour,
// minute, weekday); the caller checks their ranges.
Bytes clock_set_payload(const int (&values)[kClockFields]);

// The panel's answer to the connect request: bytes 4 to 10 read "CONNECT"
// (anything after them is allowed).
bool is_connect_answer(std::span<const uint8_t> frame);

// The six clock values of a clock answer (bytes 4 to 9, BCD), in answer
// order; false unless the answer is kClockAnswerSize long.
bool read_clock(std::span<const uint8_t> frame, int (&values)[kClockFields]);

// What a new answer does to the stored answer of its kind.
enum class AnswerChange { First, Resized, Changed, Same };
AnswerChange answer_change(const Bytes* stored, std::span<const uint8_t> fresh);

}  // namespace elmo

// The Securforce panel protocol, pure: the 8-byte request datagram with its
// XOR checksum, the answer datagram, the byte stuffing of the TCP link, the
// listener's framing of the byte stream, the partition command payload, the
// decoders of the answers' payloads and the zone range payload. Bytes and
// texts in, records and faults out; the callers (SECURFORCEutil,
// SECURFORCEModules) turn each fault into its log line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "securforce_decoders.h"

namespace sfcodec {

inline constexpr uint8_t kStart = 0x01;
inline constexpr uint8_t kEnd = 0x02;
inline constexpr uint8_t kEscape = 0x03;
inline constexpr uint8_t kRequest = 0x04;  // indicator of a datagram to the panel
inline constexpr uint8_t kAnswer = 0x84;   // indicator of the panel's answers
inline constexpr size_t kRequestBytes = 8;

// The letters of the reads ('?') and of the partition commands ('!').
inline constexpr std::string_view kReadCommands = "RrFfAD";
inline constexpr std::string_view kPartitionCommands = "12T";

// XOR of every byte after the start byte and before the checksum byte; 0 for
// fewer than three bytes.
uint8_t checksum(std::span<const uint8_t> datagram);

// Upper-case hex, two digits a byte.
std::string to_hex(std::span<const uint8_t> bytes);
// The value of up to `n` hex digits at the start of `text`, stopping at the
// first other character.
uint32_t hex_value(size_t n, std::string_view text);

// ---- Requests ----------------------------------------------------------------------------------

enum class BuildFault { None, UnsupportedType, UnsupportedCommand };
// A request of `N` bytes, or the fault that kept it from being built (the
// Technolife security frames are one byte shorter).
template <size_t N>
struct BuiltRequest {
    BuildFault fault = BuildFault::None;
    std::array<uint8_t, N> bytes{};
};
using Built = BuiltRequest<kRequestBytes>;
// A read ('?' with R, r, F, f, A or D) or a partition command ('!' with 1, 2
// or T, sent as 'A'); the payload bytes from the first four characters of
// `payload`, two hex digits each (missing characters give 0).
Built build_request(char type, char command, std::string_view payload);

// ---- Answers -----------------------------------------------------------------------------------

enum class AnswerFault { None, Empty, NoStart, UnknownCommand, UnknownType, UnknownIndicator, Checksum, NoEnd };
struct Answer {
    AnswerFault fault = AnswerFault::None;
    uint8_t indicator = 0;
    char type = 0;
    char command = 0;
    std::string payload;  // upper-case hex of bytes 4 to n - 3
    uint8_t received = 0;  // Checksum: the datagram's checksum byte
    uint8_t computed = 0;  // Checksum: the one it should have
};
// An answer datagram of n bytes. A datagram too short to hold its command
// (fewer than 4 bytes) counts as empty; one of 4 or 5 bytes carries no
// payload. Only the datagram's own bytes are read.
Answer decode_answer(std::span<const uint8_t> datagram);

// ---- The TCP link's stuffing ---------------------------------------------------------------------

// 0x01 after the first byte becomes 03 81, 0x02 before the last byte 03 82,
// 0x03 becomes 03 83.
std::vector<uint8_t> stuff(std::span<const uint8_t> datagram);
// 03 81, 03 82 and 03 83 become 01, 02 and 03; any other 0x03 is kept.
std::vector<uint8_t> unstuff(std::span<const uint8_t> bytes);

// ---- The listener's framing ------------------------------------------------------------------------

inline constexpr size_t kFramerBytes = 1024;

// Cuts the link's byte stream into datagrams: a start byte, the indicator
// (0x04 or 0x84, right after the start or repeated two bytes later), a type
// '?' or '!', at least one more byte, and the end byte as the last byte
// received. Everything before a datagram goes with it.
class Framer {
public:
    struct Event {
        enum class Kind { Datagram, DigilanHint, UnknownStart } kind;
        std::vector<uint8_t> bytes;  // the datagram, or the four bytes of an unknown start
        size_t start = 0;            // where the datagram began in the buffer
    };
    struct Fed {
        bool overflow = false;  // no room: nothing was taken (the caller decides)
        std::vector<Event> events;
    };
    Fed feed(std::span<const uint8_t> bytes);
    size_t fill() const { return buffer_.size(); }
    void clear() {
        buffer_.clear();
        search_ = 0;
    }

private:
    std::vector<uint8_t> buffer_;
    size_t search_ = 0;  // where the search for a start goes on
};

// ---- Partition commands --------------------------------------------------------------------------

enum class PartitionFault { None, BadNumber, BadCommand };
// Adds the partition's mask bit to byte 0 and the flags (0x08, 0x10) and,
// with `arm`, the command's bit (1: 0x01, 2: 0x02, T: 0x04) to byte 1. A bad
// number or command sets both bytes to 0.
PartitionFault partition_payload(int number, std::string_view command, int arm, int flag8, int flag16,
                                 std::array<uint8_t, 2>& payload);

// ---- Decoders ------------------------------------------------------------------------------------

// The decoders, their rows and faults are those of securforce_decoders.h.
using paneldec::DecodeFault;
using paneldec::Decoder;
using paneldec::DecoderRow;
// Securforce's row: "securforcezonestatusR_decode_payload" and the panel's bounds.
const DecoderRow& decoder_row(Decoder decoder);

struct Decoded : paneldec::Decoded {
    uint8_t panel = 0;  // the answer's byte the entry read
};
// `length` characters of `payload` (never more than it holds) are the
// answer's hex text; `number` the entry's number within [lowest, highest].
Decoded decode(Decoder decoder, int length, std::string_view payload, int number, int lowest, int highest,
               uint8_t status);

// ---- Polling payloads ----------------------------------------------------------------------------

// lowest - 1 and highest - 1, each in decimal with at least two digits.
std::string zone_range_payload(int lowest, int highest);

}  // namespace sfcodec

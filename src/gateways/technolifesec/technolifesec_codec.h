// The Technolife security panel protocol, pure: the 7-byte request frame with
// its XOR checksum (the Securforce rule, shared from sfcodec), the partition
// management byte, the answer lengths by indicator, type, command and central
// type, the unpacking of a received frame, the listener's framing of the byte
// stream and the decoders of the answers' payloads. Bytes and texts in,
// records and faults out; TECHNOLIFEsecutil and TECHNOLIFEsecModules turn
// each fault into its log line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame_reader.h"
#include "securforce_codec.h"
#include "securforce_decoders.h"

namespace tlscodec {

inline constexpr uint8_t kStart = 0x01;
inline constexpr uint8_t kEnd = 0x02;
inline constexpr uint8_t kShort = 0x04;  // frames to the panel, and the panel's short frames
inline constexpr uint8_t kLong = 0x84;   // the panel's answers
inline constexpr size_t kRequestBytes = 7;
inline constexpr size_t kFrameOverhead = 6;  // start, indicator, type, command, checksum, end

// The Securforce rule: XOR of the bytes from the indicator up to the one
// before the checksum; and its hex text of bytes.
using sfcodec::checksum;
using sfcodec::to_hex;
// The 8-bit value of the first `n` hex digits of `text`, stopping early at
// its end or at any other character.
uint8_t hex_byte(size_t n, std::string_view text);

// ---- Requests ------------------------------------------------------------------------------------

using sfcodec::BuildFault;
using Built = sfcodec::BuiltRequest<kRequestBytes>;
// '?' with R, r, F, f, A or D: the payload byte is 0x00 for R and F with a
// text beginning "00", else the text's first character. '!' with 1, 2 or T
// (sent as 'A'): the payload byte is the text read as hex digits.
Built build_request(char type, char command, std::string_view payload);

enum class ManagementFault { None, BadNumber, BadCommand };
struct Management {
    ManagementFault fault = ManagementFault::None;
    uint8_t byte = 0;  // 0 after a fault
};
// Partition (1 to 8) minus 1 in bits 0-2; "1", "2", "T" (exact) set 0x08,
// 0x10, 0x20 when `value` is not 0; insertion type bit 6, forced bit 7.
Management management_byte(int partition, std::string_view command, int value, int insertion, int forced);

// ---- Answer lengths ------------------------------------------------------------------------------

// Payload bytes of a memory-alarm answer ('r' radio, 'f' wired) of a central
// type 0 to 5; 0 for any other type or letter.
int memory_alarm_payload(char command, int central);
// Total bytes a frame with this header has on the link; 0 when the header
// starts no frame (the framing table: short frames are 7 bytes whatever the
// letter; a memory-alarm answer of an unknown central type has no length).
size_t frame_length(uint8_t indicator, char type, char command, int central);

// ---- Received frames -----------------------------------------------------------------------------

enum class FrameFault { None, Empty, NoStart, UnknownIndicator, UnknownType, UnknownCommand, Length, Checksum, NoEnd };
struct Frame {
    FrameFault fault = FrameFault::None;
    uint8_t indicator = 0;
    char type = 0;
    char command = 0;
    std::string payload;   // upper-case hex of the payload bytes
    uint8_t received = 0;  // Checksum: the frame's checksum byte
    uint8_t computed = 0;  // Checksum: the one it should have
};
// A frame of the panel, whole: its payload length follows from its header
// (the panel frames' table, memory alarms by `central`); a frame of another
// length is refused (Length) before any byte past it is read.
Frame unpack(int central, std::span<const uint8_t> frame);

// ---- The listener's framing ----------------------------------------------------------------------

inline constexpr size_t kFramerBytes = 4096;

// Cuts the link's bytes into frames by start byte, header and the length the
// header implies. A frame that does not unpack gives up only its start byte:
// the search goes on from the next byte, so a good frame behind a broken one
// (or behind a stray 0x01) is still found. Bytes that can start no frame are
// let go at once. The rules of the shared reader (frame_reader.h).
class Framer {
public:
    explicit Framer(int central) : central_(central) {}
    struct Event {
        std::vector<uint8_t> bytes;  // the frame as received
        Frame frame;                 // fault None: a frame to hand on
    };
    struct Fed {
        bool overflow = false;  // no room: nothing was taken (the caller decides)
        bool waiting = false;   // a known frame start awaits more bytes
        std::vector<Event> events;
    };
    Fed feed(std::span<const uint8_t> bytes);
    size_t fill() const { return reader_.held(); }
    int central() const { return central_; }
    void clear() { reader_.clear(); }

private:
    int central_;
    gwframe::StartFrameReader<kFramerBytes> reader_;
};

// ---- Decoders ------------------------------------------------------------------------------------

// The decoders, their rows and faults are those of securforce_decoders.h.
using paneldec::DecodeFault;
using paneldec::Decoder;
using paneldec::DecoderRow;
// Technolife security's row: "technolifeseczonestatusR_decode_payload" and the panel's bounds.
const DecoderRow& decoder_row(Decoder decoder);

struct Decoded : paneldec::Decoded {
    uint8_t memory = 0;       // memory alarms: the zone's byte
    char unknown_letter = 0;  // zone status: a kind letter with no bit (status unchanged)
};
// `length` hex characters of `payload` (never more than it holds) are the
// answer; `number` the entry's number within [lowest, highest].
Decoded decode(Decoder decoder, int length, std::string_view payload, int number, int lowest, int highest,
               uint8_t status);

}  // namespace tlscodec

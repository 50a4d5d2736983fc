// The Siemens panel's EDP protocol as bytes and texts: the datagram with its
// checksum, the message record the gateway's processes pass around as a pipe
// line, the payloads of the gateway's own requests, the request/response
// classification, the status texts the panel answers for zones, areas and
// panel flags, and the listener's framing of the byte stream. Pure: no I/O,
// no logging; each fault is returned for EDPutil to write its line.
//
// Where this differs from the protocol as first described:
// - A datagram whose header is cut short, or whose payload-length field
//   reaches past the bytes received, is refused (Short, PayloadBeyond): the
//   checksum and the payload are never read past the bytes given.
// - A payload text shorter than its length refuses the build, and so does a
//   datagram that would not fit the 1500-byte send buffer.
// - A status text line with fewer than three fields gives no entry; lines
//   beyond the caller's table are not read.
// - The framer never stalls: a frame length that could never fit its buffer
//   drops the first byte and searches again, and so does a full buffer
//   without a frame in it; the caller reads at most the free room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One EDP message in decoded form.
struct t_edpcommand {
    int Gatewaytoedp_Inx = -1;
    uint8_t ProtocolID = 0;
    uint8_t FrameVersion = 0;
    uint8_t Flags = 0;
    uint32_t SequenceNumber = 0;
    uint32_t SourceID = 0;
    uint32_t DestinationID = 0;
    uint8_t MajorFunction = 0;
    uint8_t MinorFunction = 0;
    uint16_t PayloadLen = 0;
    std::string Payload;  // upper-case hexadecimal, two characters per byte
    int Priority = 0;
    int CommunicationSectionId = -1;
};

namespace edpcodec {

inline constexpr uint8_t kProtocolId = 69;  // "E"
inline constexpr uint8_t kFrameVersion = 2;
inline constexpr uint8_t kSentFlags = 8;
// Bytes of a datagram besides its payload; the frame length counts 21 of them.
inline constexpr size_t kHeaderBytes = 23;
inline constexpr size_t kFrameLengthOverhead = 21;
inline constexpr size_t kBuildBytes = 1500;        // the gateway's send buffer
inline constexpr size_t kAssemblyBytes = 2048;     // the listener's assembly buffer
inline constexpr size_t kMaxZoneEntries = 632;
inline constexpr size_t kMaxAreaEntries = 32;

// The register over `bytes`, as the panel computes it (0xDFD0 over "abc").
uint16_t checksum(std::span<const uint8_t> bytes);
// The checksum of a datagram given from its protocol ID on (its frame length
// field left out), skipping the two checksum bytes.
uint16_t datagram_checksum(std::span<const uint8_t> from_protocol_id);

// The whole datagram (frame length field first) of `command`; its Flags
// become 8. None when the payload text holds fewer than 2 x PayloadLen
// characters or the datagram would outgrow kBuildBytes.
std::optional<std::vector<uint8_t>> build_datagram(t_edpcommand& command);

enum class DecodeFault { None, Empty, ProtocolId, FrameVersion, Short, PayloadBeyond, Checksum };
struct Decoded {
    DecodeFault fault = DecodeFault::None;
    unsigned found = 0;     // the protocol ID, frame version or checksum found
    unsigned computed = 0;  // the checksum computed
    size_t payload_bytes = 0;  // PayloadBeyond: the payload bytes received
};
// Decodes a datagram given from its protocol ID on into `out` (index,
// priority and section fields untouched).
Decoded decode_datagram(std::span<const uint8_t> from_protocol_id, t_edpcommand& out);

enum class PayloadFault { None, Command, Minor, Major, Silent };
struct Payload {
    std::vector<uint8_t> bytes;
    PayloadFault fault = PayloadFault::None;
};
// The payload of a gateway request; numbers as 16 bits, low byte first.
Payload build_payload(int major, int minor, int command, int first, int last);

// 1 for a request, 0 for a response.
int is_request(uint8_t major, uint8_t minor);

// The code of a zone state name (any case); 0 for a name outside the table.
uint8_t zone_state_code(std::string_view name);

// One entry of a zone or area status text.
struct StatusEntry {
    int number = -1;       // -1 when its field is not a whole decimal number
    uint8_t state = 0;     // zone state code or area mode
    bool number_bad = false;
    bool mode_bad = false;  // areas: the mode field is not hexadecimal
    std::string number_text;
    std::string mode_text;
};
struct StatusText {
    bool bad_pair = false;  // areas: a pair that is not two hexadecimal digits
    std::vector<StatusEntry> entries;
};
// The entries of a status text of `length` bytes as hexadecimal text (at most
// `room` of them). Zones read a bad pair by its leading digit; areas refuse it.
StatusText read_zone_text(size_t length, std::string_view hex, size_t room = kMaxZoneEntries);
StatusText read_area_text(size_t length, std::string_view hex, size_t room = kMaxAreaEntries);

enum class FlagFault { None, NotFound, NotConverted, NotDigit };
struct FlagValue {
    int value = -1;
    FlagFault fault = FlagFault::None;
    std::string found;  // NotDigit: the character read
};
// The value of `tag` in a panel flag text ("ARM=1;FIRE=0": ARM gives 1).
FlagValue read_panel_flag(size_t length, std::string_view hex, std::string_view tag);

// ---- The pipe line of a message: RECDGRAM|flags|sequence|source|destination|major|minor|length|payload ----
std::string pipe_line(const t_edpcommand& command);

// ---- The listener's framing of the byte stream --------------------------------------------
class Framer {
public:
    // Room left for the next receive.
    size_t room() const { return kAssemblyBytes - bytes_.size(); }
    // False when the bytes do not fit the room.
    bool append(std::span<const uint8_t> bytes);
    enum class Step {
        Wait,      // nothing more to take until more bytes come
        NotEnough, // a frame has begun and waits for the rest of its bytes
        Frame,     // frame() holds one datagram from its protocol ID on
    };
    Step next();
    std::span<const uint8_t> frame() const { return frame_; }
    size_t held() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> frame_;
    std::optional<size_t> start_;
    size_t length_ = 0;
    void drop(size_t count);
};

}  // namespace edpcodec

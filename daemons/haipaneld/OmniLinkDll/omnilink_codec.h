// Omni-Link II packets between haipaneld and a HAI Omni panel, bytes in and
// records out: the session set-up packets, the application message with its
// start character, length, CRC and zero padding, the per-block sequence
// exclusive-or and the AES-128 blocks. No I/O and no logging, so that golden
// tests and the fuzzer reach it directly; the link (OmniLinkDll) turns the
// faults into its own log lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace omnilink {

using Bytes = std::vector<uint8_t>;
using Key = std::array<uint8_t, 16>;
using SessionId = std::array<uint8_t, 5>;

// The layout of every packet, declared once for the writer, the reader and
// the golden tests.
struct PacketLayout {
    size_t header;         // sequence high and low byte, packet type, 0
    size_t block;          // AES block: a message is padded to whole blocks
    uint8_t start;         // "!" opens every plain message
    size_t crc;            // CRC-16/ARC after the data, low byte first
    uint16_t crc_initial;  // 0: ARC (the MODBUS table with another start)
    size_t max_data;       // the length byte counts the type and the data
    size_t min_packet;     // a message packet holds at least one block
};
inline constexpr PacketLayout kLayout{4, 16, 0x21, 2, 0, 254, 4 + 16};

// Packet types (byte 2 of the header).
enum PacketType : uint8_t {
    kNewSession = 1,         // to the panel, sequence 1, header only
    kNewSessionAck = 2,      // from the panel, the session id in bytes 6 to 10
    kSecureRequest = 3,      // to the panel, sequence 2, one block
    kSecureAck = 4,          // from the panel
    kSessionTerminated = 5,  // to the panel, sequence 65535, header only
    kMessage = 32,           // both ways: an application message in blocks
};

// The packets that carry a fixed sequence number.
struct ControlPacket {
    PacketType type;
    uint16_t sequence;
};
inline constexpr ControlPacket kNewSessionPacket{kNewSession, 1};
inline constexpr ControlPacket kSecureRequestPacket{kSecureRequest, 2};
inline constexpr ControlPacket kSessionTerminatedPacket{kSessionTerminated, 0xFFFF};
// Where the panel's new-session answer carries the session id.
inline constexpr size_t kSessionIdAt = 6;

Bytes header(uint16_t sequence, uint8_t type);
// A header-only packet of the table above (new session, session terminated).
Bytes control_packet(const ControlPacket& packet);

// The session's own key: the private key with its bytes 11 to 15 combined
// with the session id's bytes 0 to 4.
Key session_key(const Key& private_key, const SessionId& id);
// The session id of a new-session answer read in one chunk; none when the
// chunk is of another type or too short to hold the id.
std::optional<SessionId> read_new_session_ack(std::span<const uint8_t> chunk);
// Whether a chunk is the panel's secure-connection answer.
bool is_secure_ack(std::span<const uint8_t> chunk);
// The packet that asks for the secure connection: the session id and zeros,
// as one block under the session key.
Bytes secure_request_packet(const SessionId& id, const Key& session_key);

// Bytes of the packet that carries `data_len` data bytes, and of a received
// packet whose message length byte is `length`.
size_t packet_size_for_data(size_t data_len);
size_t packet_size_for_length(uint8_t length);
// The message before encryption: start, length, type, data, CRC, zero
// padding to whole blocks. Empty when the data is longer than kLayout.max_data.
Bytes plain_message(uint8_t type, std::span<const uint8_t> data);
// The whole packet of type 32; empty when the data is too long.
Bytes message_packet(uint16_t sequence, uint8_t type, std::span<const uint8_t> data, const Key& key);

// What the front of a receive buffer holds.
enum class ReadStatus {
    NeedMore,   // no whole packet yet: read more, keep the bytes
    WrongType,  // not a message packet: nothing tells where the next starts, drop all
    BadStart,   // the first block does not open with "!": drop all, as for a wrong type
    BadCrc,     // a whole packet whose CRC does not check out: drop `used` bytes
    Message,    // a whole checked message: queue it, drop `used` bytes
};
struct PacketRead {
    ReadStatus status = ReadStatus::NeedMore;
    size_t used = 0;        // bytes from the front that this outcome takes
    uint16_t sequence = 0;  // of the packet (Message, BadCrc)
    uint8_t length = 0;     // message length byte: the type and the data
    std::array<uint8_t, 255> message{};  // the type, then the data: `length` bytes
};
PacketRead read_packet(std::span<const uint8_t> buffered, const Key& key);

// The link's receive buffer: the bytes as they arrive, whole packets taken
// from the front, the bytes after a packet kept for the next one. The
// longest packet is far smaller than the buffer, so a read always has room.
class ReceiveBuffer {
public:
    static constexpr size_t kCapacity = 2048;

    // Where the next read goes, and how many bytes it brought.
    std::span<uint8_t> room() { return std::span(bytes_).subspan(held_); }
    void filled(size_t count) { held_ += std::min(count, kCapacity - held_); }
    // What the front holds; the bytes the outcome used are gone afterwards.
    PacketRead take(const Key& key);
    size_t held() const { return held_; }

private:
    std::array<uint8_t, kCapacity> bytes_{};
    size_t held_ = 0;
};

}  // namespace omnilink

// Omni-Link II framing. Blocks are enciphered one by one (no chaining); the
// only thing that ties a block to its packet is the sequence number mixed
// into its first two bytes.
#include "omnilink_codec.h"

#include <algorithm>

#include "aes128util.h"
#include "crc16.h"

namespace omnilink {

namespace {

using Block = std::array<uint8_t, 16>;
static_assert(sizeof(Block) == kLayout.block);

size_t whole_blocks(size_t bytes) { return (bytes + kLayout.block - 1) / kLayout.block * kLayout.block; }

// Start, length and type before the data, CRC after it.
constexpr size_t kFrameBytes = 3 + kLayout.crc;

void mix_sequence(std::span<uint8_t> block, uint16_t sequence) {
    block[0] ^= static_cast<uint8_t>(sequence >> 8);
    block[1] ^= static_cast<uint8_t>(sequence & 0xFF);
}

void encrypt_into(Bytes& out, std::span<const uint8_t> plain, uint16_t sequence, const Key& key) {
    for (size_t at = 0; at < plain.size(); at += kLayout.block) {
        Block block;
        std::copy_n(plain.begin() + static_cast<std::ptrdiff_t>(at), block.size(), block.begin());
        mix_sequence(block, sequence);
        const Block cipher = aes128_block(key, block, AesDirection::Encrypt);
        out.insert(out.end(), cipher.begin(), cipher.end());
    }
}

Block decrypt_block(std::span<const uint8_t> packet, size_t at, uint16_t sequence, const Key& key) {
    Block plain = aes128_block(key, packet.subspan(at).first<16>(), AesDirection::Decrypt);
    mix_sequence(plain, sequence);
    return plain;
}

}  // namespace

Bytes header(uint16_t sequence, uint8_t type) {
    return {static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence & 0xFF), type, 0};
}

Bytes control_packet(const ControlPacket& packet) { return header(packet.sequence, packet.type); }

Key session_key(const Key& private_key, const SessionId& id) {
    Key key = private_key;
    for (size_t i = 0; i < id.size(); ++i) key[11 + i] ^= id[i];
    return key;
}

std::optional<SessionId> read_new_session_ack(std::span<const uint8_t> chunk) {
    SessionId id{};
    if (chunk.size() < kSessionIdAt + id.size() || chunk[2] != kNewSessionAck) return std::nullopt;
    std::copy_n(chunk.begin() + kSessionIdAt, id.size(), id.begin());
    return id;
}

bool is_secure_ack(std::span<const uint8_t> chunk) { return chunk.size() > 2 && chunk[2] == kSecureAck; }

Bytes secure_request_packet(const SessionId& id, const Key& session_key) {
    Block plain{};
    std::copy(id.begin(), id.end(), plain.begin());
    Bytes packet = control_packet(kSecureRequestPacket);
    encrypt_into(packet, plain, kSecureRequestPacket.sequence, session_key);
    return packet;
}

size_t packet_size_for_data(size_t data_len) { return kLayout.header + whole_blocks(data_len + kFrameBytes); }

// The length byte counts the type and the data: the start, the length byte
// itself and the CRC make the other four plain bytes.
size_t packet_size_for_length(uint8_t length) { return kLayout.header + whole_blocks(size_t{length} + 4); }

Bytes plain_message(uint8_t type, std::span<const uint8_t> data) {
    if (data.size() > kLayout.max_data) return {};
    // Sized first: GCC 12 at -Os misreads an insert behind a three-byte list
    // as a write past it.
    Bytes plain(3 + data.size());
    plain[0] = kLayout.start;
    plain[1] = static_cast<uint8_t>(data.size() + 1);
    plain[2] = type;
    std::copy(data.begin(), data.end(), plain.begin() + 3);
    const uint16_t crc = crc_16(std::span<const uint8_t>(plain).subspan(1), kLayout.crc_initial);
    plain.push_back(static_cast<uint8_t>(crc & 0xFF));
    plain.push_back(static_cast<uint8_t>(crc >> 8));
    plain.resize(whole_blocks(plain.size()), 0);
    return plain;
}

Bytes message_packet(uint16_t sequence, uint8_t type, std::span<const uint8_t> data, const Key& key) {
    const Bytes plain = plain_message(type, data);
    if (plain.empty()) return {};
    Bytes packet = header(sequence, kMessage);
    encrypt_into(packet, plain, sequence, key);
    return packet;
}

PacketRead read_packet(std::span<const uint8_t> buffered, const Key& key) {
    PacketRead read;
    if (buffered.size() < kLayout.min_packet) return read;
    if (buffered[2] != kMessage) {
        read.status = ReadStatus::WrongType;
        read.used = buffered.size();
        return read;
    }
    read.sequence = static_cast<uint16_t>(buffered[0] << 8 | buffered[1]);
    const Block first = decrypt_block(buffered, kLayout.header, read.sequence, key);
    if (first[0] != kLayout.start) {
        read.status = ReadStatus::BadStart;
        read.used = buffered.size();
        return read;
    }
    read.length = first[1];
    const size_t size = packet_size_for_length(read.length);
    if (buffered.size() < size) return read;

    // Start and length byte, then the length's bytes (type and data), then
    // the CRC: the longest message (length 255) fills 259 of 272 plain bytes.
    std::array<uint8_t, 272> plain{};
    std::copy(first.begin(), first.end(), plain.begin());
    for (size_t at = kLayout.header + kLayout.block; at < size; at += kLayout.block) {
        const Block next = decrypt_block(buffered, at, read.sequence, key);
        std::copy(next.begin(), next.end(), plain.begin() + static_cast<std::ptrdiff_t>(at - kLayout.header));
    }
    read.used = size;
    const size_t covered = size_t{read.length} + 1;
    const uint16_t crc = crc_16(std::span<const uint8_t>(plain).subspan(1, covered), kLayout.crc_initial);
    const size_t crc_at = 1 + covered;
    if (plain[crc_at] != (crc & 0xFF) || plain[crc_at + 1] != (crc >> 8)) {
        read.status = ReadStatus::BadCrc;
        return read;
    }
    std::copy_n(plain.begin() + 2, read.length, read.message.begin());
    read.status = ReadStatus::Message;
    return read;
}

PacketRead ReceiveBuffer::take(const Key& key) {
    const PacketRead read = read_packet(std::span(bytes_).first(held_), key);
    std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(read.used),
              bytes_.begin() + static_cast<std::ptrdiff_t>(held_), bytes_.begin());
    held_ -= read.used;
    return read;
}

}  // namespace omnilink

// Omni-Link II packets as bytes: sizes, the plain message, the encryption
// with the sequence mixed in, the session set-up, and the receive buffer's
// reader fed whole, byte by byte and spoilt.
#include <gtest/gtest.h>

#include <string>

#include "aes128util.h"
#include "crc16.h"
#include "omnilink_codec.h"

namespace {

using omnilink::Bytes;
using omnilink::kLayout;
using omnilink::ReadStatus;

const omnilink::Key kKey = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                            0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

Bytes data_of(size_t count) {
    Bytes data(count);
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
    return data;
}

TEST(OmniLinkCodec, PacketSizesFollowTheBlocks) {
    const struct {
        size_t data;
        size_t packet;
    } by_data[] = {
        {4, 20},  // a type-36 event-log poll: one block
        {0, 20},  {11, 20}, {12, 36}, {27, 36}, {28, 52}, {254, 276},
    };
    for (const auto& c : by_data) {
        EXPECT_EQ(omnilink::packet_size_for_data(c.data), c.packet) << c.data;
        EXPECT_EQ(omnilink::message_packet(3, 36, data_of(c.data), kKey).size(), c.packet) << c.data;
        EXPECT_EQ(omnilink::plain_message(36, data_of(c.data)).size(), c.packet - kLayout.header) << c.data;
    }
    const struct {
        uint8_t length;
        size_t packet;
    } by_length[] = {
        {20, 36},  // 24 plain bytes: the header and two blocks
        {1, 20},   {12, 20}, {13, 36}, {255, 276},
    };
    for (const auto& c : by_length) EXPECT_EQ(omnilink::packet_size_for_length(c.length), c.packet) << int{c.length};
    EXPECT_TRUE(omnilink::plain_message(36, data_of(255)).empty());
    EXPECT_TRUE(omnilink::message_packet(3, 36, data_of(255), kKey).empty());
}

TEST(OmniLinkCodec, CrcIsArcSentLowByteFirst) {
    const std::string abc = "abc";
    EXPECT_EQ(crc_16({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}, kLayout.crc_initial), 0x9738);
    // Start, length (type and 4 data bytes), type 36, data, CRC over length to data, zeros.
    const Bytes plain = {0x21, 0x05, 0x24, 0x01, 0x02, 0x03, 0x04, 0xD1, 0x5D, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(omnilink::plain_message(36, Bytes{1, 2, 3, 4}), plain);
}

TEST(OmniLinkCodec, MessagePacketMixesTheSequenceIntoEachBlock) {
    // The block above with 00 03 mixed into its first two bytes, under the
    // FIPS-197 example key (worked out with the openssl command).
    const Bytes golden = {0x00, 0x03, 0x20, 0x00, 0x84, 0xcb, 0xe8, 0xca, 0x96, 0x1a, 0x61, 0x8c,
                          0x82, 0x5a, 0xf8, 0xf7, 0xce, 0x9d, 0x40, 0xaf};
    EXPECT_EQ(omnilink::message_packet(3, 36, Bytes{1, 2, 3, 4}, kKey), golden);

    // Every block carries the sequence, not only the first.
    const Bytes packet = omnilink::message_packet(0x1234, 7, data_of(30), kKey);
    const Bytes plain = omnilink::plain_message(7, data_of(30));
    ASSERT_EQ(packet.size(), 4 + plain.size());
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 4), (Bytes{0x12, 0x34, 32, 0}));
    for (size_t at = 0; at < plain.size(); at += 16) {
        AesBlock block = aes128_block(kKey, std::span<const uint8_t, 16>(packet.data() + 4 + at, 16),
                                      AesDirection::Decrypt);
        block[0] ^= 0x12;
        block[1] ^= 0x34;
        EXPECT_EQ(Bytes(block.begin(), block.end()), Bytes(plain.begin() + at, plain.begin() + at + 16)) << at;
    }
}

TEST(OmniLinkCodec, SessionSetUp) {
    EXPECT_EQ(omnilink::control_packet(omnilink::kNewSessionPacket), (Bytes{0x00, 0x01, 0x01, 0x00}));
    EXPECT_EQ(omnilink::control_packet(omnilink::kSessionTerminatedPacket), (Bytes{0xFF, 0xFF, 0x05, 0x00}));

    const Bytes ack = {0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    const auto id = omnilink::read_new_session_ack(ack);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, (omnilink::SessionId{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
    // Too short to hold the id, or of another type: no session.
    EXPECT_FALSE(omnilink::read_new_session_ack(std::span(ack).first(10)).has_value());
    Bytes refused = ack;
    refused[2] = 7;
    EXPECT_FALSE(omnilink::read_new_session_ack(refused).has_value());
    EXPECT_TRUE(omnilink::is_secure_ack(Bytes{0x00, 0x02, 0x04, 0x00}));
    EXPECT_FALSE(omnilink::is_secure_ack(Bytes{0x00, 0x02, 0x07, 0x00}));
    EXPECT_FALSE(omnilink::is_secure_ack(Bytes{0x00, 0x02}));

    const omnilink::Key session = omnilink::session_key(kKey, *id);
    const omnilink::Key expected = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                                    0x0b ^ 0xA1, 0x0c ^ 0xA2, 0x0d ^ 0xA3, 0x0e ^ 0xA4, 0x0f ^ 0xA5};
    EXPECT_EQ(session, expected);

    const Bytes request = omnilink::secure_request_packet(*id, session);
    ASSERT_EQ(request.size(), 20u);
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 4), (Bytes{0x00, 0x02, 0x03, 0x00}));
    const AesBlock block =
        aes128_block(session, std::span<const uint8_t, 16>(request.data() + 4, 16), AesDirection::Decrypt);
    EXPECT_EQ(Bytes(block.begin(), block.end()),
              (Bytes{0xA1, 0xA2 ^ 0x02, 0xA3, 0xA4, 0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(OmniLinkCodec, ReadsWholeMessagesFedAtOnceOrByteByByte) {
    for (const size_t count : {0u, 4u, 12u, 254u}) {
        SCOPED_TRACE(count);
        const Bytes data = data_of(count);
        Bytes stream = omnilink::message_packet(77, 0x2A, data, kKey);
        const size_t first = stream.size();
        const Bytes second = omnilink::message_packet(78, 0x2B, Bytes{9}, kKey);
        stream.insert(stream.end(), second.begin(), second.end());

        // Every prefix shorter than the first packet waits for more.
        for (size_t held = 0; held < first; ++held)
            ASSERT_EQ(omnilink::read_packet(std::span(stream).first(held), kKey).status, ReadStatus::NeedMore)
                << held;
        const omnilink::PacketRead read = omnilink::read_packet(stream, kKey);
        ASSERT_EQ(read.status, ReadStatus::Message);
        EXPECT_EQ(read.used, first);
        EXPECT_EQ(read.sequence, 77);
        EXPECT_EQ(read.length, count + 1);
        EXPECT_EQ(read.message[0], 0x2A);
        EXPECT_EQ(Bytes(read.message.begin() + 1, read.message.begin() + read.length), data);

        const omnilink::PacketRead next = omnilink::read_packet(std::span(stream).subspan(read.used), kKey);
        ASSERT_EQ(next.status, ReadStatus::Message);
        EXPECT_EQ(next.length, 2);
        EXPECT_EQ(next.message[0], 0x2B);
        EXPECT_EQ(next.message[1], 9);
    }
}

TEST(OmniLinkCodec, SpoiltPacketsAreDropped) {
    const Bytes good = omnilink::message_packet(5, 0x2A, data_of(12), kKey);
    const auto spoilt = [&](auto change) {
        Bytes bytes = good;
        change(bytes);
        return bytes;
    };
    // A plain message re-encrypted after a change, so that only the intended fault is in it.
    const auto reencrypted = [&](auto change) {
        Bytes plain = omnilink::plain_message(0x2A, data_of(12));
        change(plain);
        Bytes packet = omnilink::header(5, 32);
        for (size_t at = 0; at < plain.size(); at += 16) {
            plain[at + 1] ^= 0x05;  // sequence 5: its high byte is 0
            const AesBlock block =
                aes128_block(kKey, std::span<const uint8_t, 16>(plain.data() + at, 16), AesDirection::Encrypt);
            packet.insert(packet.end(), block.begin(), block.end());
        }
        return packet;
    };
    const struct {
        const char* name;
        Bytes bytes;
        ReadStatus status;
        size_t used;
    } cases[] = {
        {"another packet type", spoilt([](Bytes& b) { b[2] = 33; }), ReadStatus::WrongType, good.size()},
        {"a header only", Bytes{0x00, 0x07, 0x05, 0x00}, ReadStatus::NeedMore, 0},
        {"a wrong start character", reencrypted([](Bytes& p) { p[0] = 0x22; }), ReadStatus::BadStart, good.size()},
        {"another key", omnilink::message_packet(5, 0x2A, data_of(12), omnilink::Key{}), ReadStatus::BadStart,
         good.size()},
        {"a wrong CRC", reencrypted([](Bytes& p) { p[16] ^= 0x01; }), ReadStatus::BadCrc, good.size()},
        {"a changed data byte", reencrypted([](Bytes& p) { p[5] ^= 0x01; }), ReadStatus::BadCrc, good.size()},
        {"another sequence number", spoilt([](Bytes& b) { b[1] = 6; }), ReadStatus::BadCrc, good.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const omnilink::PacketRead read = omnilink::read_packet(c.bytes, kKey);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.used, c.used);
    }
}

}  // namespace

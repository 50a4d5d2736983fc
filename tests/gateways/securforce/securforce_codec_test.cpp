// The Securforce protocol by golden bytes: requests, answers with their
// refusals, the TCP link's stuffing, the listener's framing, the partition
// payload and the payload decoders.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "SECURFORCEModules.h"
#include "SECURFORCEutil.h"
#include "logging.h"
#include "securforce_codec.h"
#include "testsupport.h"

using Bytes = std::vector<uint8_t>;

namespace {

Bytes request(char type, char command, const std::string& payload) {
    int length = -1;
    std::array<uint8_t, 8> datagram{};
    if (buildsecurforcedatagram(type, command, payload, length, datagram) != 0) return {};
    EXPECT_EQ(length, 8);
    return Bytes(datagram.begin(), datagram.end());
}

// An answer of the panel with a right checksum and end byte.
Bytes answer(char type, char command, const Bytes& payload, uint8_t indicator = 0x84) {
    Bytes d = {0x01, indicator, static_cast<uint8_t>(type), static_cast<uint8_t>(command)};
    d.insert(d.end(), payload.begin(), payload.end());
    d.push_back(0);
    d.push_back(0x02);
    d[d.size() - 2] = sfcodec::checksum(d);
    return d;
}

TEST(SecurforceRequests, GoldenBytes) {
    struct Case {
        char type;
        char command;
        std::string payload;
        Bytes bytes;
    };
    const Case cases[] = {
        {'?', 'D', "00", {0x01, 0x04, 0x3F, 0x44, 0x00, 0x00, 0x7F, 0x02}},
        {'?', 'R', "0063", {0x01, 0x04, 0x3F, 0x52, 0x00, 0x63, 0x0A, 0x02}},
        {'!', 'T', "0414", {0x01, 0x04, 0x21, 0x41, 0x04, 0x14, 0x74, 0x02}},
        {'?', 'A', "0000", {0x01, 0x04, 0x3F, 0x41, 0x00, 0x00, 0x7A, 0x02}},
        {'?', 'X', "0000", {}},  // another read letter
        {'!', 'A', "0000", {}},  // 'A' is what the panel gets, not what the gateway asks
        {'#', 'R', "0000", {}},  // another type
    };
    ghvra_log_level = 3;
    for (const Case& c : cases) {
        std::string out = hvratest::capture_stdout([&] { EXPECT_EQ(request(c.type, c.command, c.payload), c.bytes); });
        if (c.bytes.empty()) {
            EXPECT_NE(out.find("SECURFORCEutil->buildsecurforcedatagram: Unsupported message"), std::string::npos);
        }
    }
    EXPECT_EQ(build_securforcezonerangepayload(1, 64), "0063");
    EXPECT_EQ(build_securforcezonerangepayload(3, 12), "0211");
}

TEST(SecurforceRequests, PartitionPayload) {
    struct Case {
        int number;
        std::string command;
        int arm;
        std::array<uint8_t, 2> bytes;
    };
    const Case cases[] = {
        {3, "T", 1, {0x04, 0x14}}, {3, "T", 0, {0x04, 0x10}}, {1, "1", 1, {0x01, 0x11}},
        {8, "2", 255, {0x80, 0x12}}, {0, "T", 1, {0, 0}},     {9, "T", 1, {0, 0}},
        {3, "t", 1, {0, 0}},       {3, "R", 1, {0, 0}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 2> bytes{};
        hvratest::capture_stdout(
            [&] { buildsecurforcepartitionmanagementdatagrampayload(c.number, c.command, c.arm, 0, 1, bytes); });
        EXPECT_EQ(bytes, c.bytes) << c.number << c.command << c.arm;
    }
}

TEST(SecurforceAnswers, DecodedAndRefused) {
    uint8_t indicator = 0;
    char type = 0, command = 0;
    std::string length, payload;
    const Bytes zones = answer('?', 'R', {0x00, 0x10, 0xAB});
    ASSERT_EQ(buildinfosfromsecurforcedatagram(0, zones, indicator, type, command, length, payload), 0);
    EXPECT_EQ(indicator, 0x84);
    EXPECT_EQ(type, '?');
    EXPECT_EQ(command, 'R');
    EXPECT_EQ(length, "6");
    EXPECT_EQ(payload, "0010AB");
    ASSERT_EQ(buildinfosfromsecurforcedatagram(0, answer('!', 'F', {}, 0x04), indicator, type, command, length, payload), 0);
    EXPECT_EQ(command, 'R') << "an echo of a command is reported as 'R'";
    EXPECT_EQ(length, "0");

    ghvra_log_level = 3;
    Bytes bad_sum = answer('?', 'A', {0x05});
    bad_sum[5] ^= 0xFF;
    Bytes bad_end = answer('?', 'A', {0x05});
    bad_end.back() = 0x03;
    struct Case {
        Bytes bytes;
        std::string line;
    };
    const Case cases[] = {
        {bad_sum,
         "checksum check failed! [datagram info 84 ? A '01843F41050002'] checksum in payload 0 != checksum "
         "calculated FF"},
        {bad_end, "unknown datagram EOT byte"},
        {{}, "datagram parameter is null or empty"},
        {{0x01, 0x84, 0x3F}, "datagram parameter is null or empty"},
        {{0x02, 0x84, 0x3F, 0x52, 0x00, 0x02}, "unknown datagram SYN byte"},
        {answer('?', 'X', {}), "unknown datagram Command"},
        {answer('!', 'r', {}), "unknown datagram Command"},
        {answer('#', 'R', {}), "unknown datagram Message Type"},
        {answer('?', 'R', {}, 0x44), "unknown datagram type 44 [supported datagram types: 4, 84] - datagram '01443F52"},
    };
    for (const Case& c : cases) {
        const std::string out = hvratest::capture_stdout([&] {
            EXPECT_EQ(buildinfosfromsecurforcedatagram(0, c.bytes, indicator, type, command, length, payload), -1);
        });
        EXPECT_NE(out.find("SECURFORCEutil->buildinfosfromsecurforcedatagram error: " + c.line), std::string::npos)
            << out;
    }
}

TEST(SecurforceStuffing, BothWays) {
    const Bytes plain = {0x01, 0x04, 0x3F, 0x44, 0x00, 0x00, 0x7F, 0x02};
    EXPECT_EQ(sfcodec::stuff(plain), plain) << "no inner 01, 02 or 03";
    const Bytes inner = {0x01, 0x04, 0x3F, 0x52, 0x02, 0x01, 0x03, 0x02};
    const Bytes stuffed = {0x01, 0x04, 0x3F, 0x52, 0x03, 0x82, 0x03, 0x81, 0x03, 0x83, 0x02};
    EXPECT_EQ(sfcodec::stuff(inner), stuffed);
    EXPECT_EQ(sfcodec::unstuff(stuffed), inner);
    EXPECT_EQ(sfcodec::unstuff(Bytes{0x01, 0x84, 0x03, 0x81, 0x02}), (Bytes{0x01, 0x84, 0x01, 0x02}));
    EXPECT_EQ(sfcodec::unstuff(Bytes{0x01, 0x03, 0x44, 0x03}), (Bytes{0x01, 0x03, 0x44, 0x03}))
        << "a 0x03 before another byte, or last, stays";
    std::vector<uint8_t> out;
    hvratest::capture_stdout([&] {
        EXPECT_EQ(securforce_stuff_datagram({}, out), 2904);
        EXPECT_EQ(securforce_unstuff_datagram({}, out), 2904);
    });
}

TEST(SecurforceFraming, DatagramsOutOfTheStream) {
    using Kind = sfcodec::Framer::Event::Kind;
    const Bytes zones = answer('?', 'R', {0x00, 0x10});
    {
        sfcodec::Framer framer;
        const Bytes head(zones.begin(), zones.end() - 1);
        EXPECT_TRUE(framer.feed(head).events.empty()) << "the end byte is still awaited";
        const auto fed = framer.feed(Bytes{0x02});
        ASSERT_EQ(fed.events.size(), 1u);
        EXPECT_EQ(fed.events[0].bytes, zones);
        EXPECT_EQ(framer.fill(), 0u);
    }
    {
        sfcodec::Framer framer;
        Bytes stray = {0x55, 0x84, 0x3F};
        stray.insert(stray.end(), zones.begin(), zones.end());
        const auto fed = framer.feed(stray);
        ASSERT_EQ(fed.events.size(), 1u);
        EXPECT_EQ(fed.events[0].bytes, zones) << "the stray bytes went with it";
        EXPECT_EQ(framer.fill(), 0u);
    }
    {
        sfcodec::Framer framer;
        const auto fed = framer.feed(Bytes{0x01, 0x05, 0x02, 0x01});
        ASSERT_GE(fed.events.size(), 1u);
        EXPECT_EQ(fed.events[0].kind, Kind::DigilanHint);
        const auto other = sfcodec::Framer().feed(Bytes{0x01, 0x77, 0x00, 0x00, 0x00});
        ASSERT_EQ(other.events.size(), 1u);
        EXPECT_EQ(other.events[0].kind, Kind::UnknownStart);
    }
    {
        sfcodec::Framer framer;
        EXPECT_FALSE(framer.feed(Bytes(1000, 0x55)).overflow);
        EXPECT_TRUE(framer.feed(Bytes(25, 0x55)).overflow) << "1024 bytes at most";
    }
    // The listener's line: the raw indicator, type, command, length and hex payload.
    EXPECT_EQ(build_securforce_pipe_line("RECDGRAM", '\x84', '?', 'R', "4", "0010"), "RECDGRAM|\x84|?|R|4|0010\n");
}

TEST(SecurforceDecoders, StatusBitsByTable) {
    struct Case {
        sfcodec::Decoder decoder;
        std::string payload;
        int number;
        int lowest;
        int highest;
        uint8_t before;
        sfcodec::DecodeFault fault;
        uint8_t after;
    };
    using D = sfcodec::Decoder;
    using F = sfcodec::DecodeFault;
    const Case cases[] = {
        // Zone 5 of 1..8 open: the memory-alarm bit stays.
        {D::ZoneStatusR, "0000000010000000", 5, 1, 8, 0x04, F::None, 0x14},
        {D::ZoneStatusR, "00000000FF000000", 5, 1, 8, 0x00, F::None, 0xFB},
        {D::ZoneStatusF, "00000000FF000000", 5, 1, 8, 0xC0, F::None, 0xFB},
        {D::ZoneMemAlarmR, "0000000001", 5, 1, 8, 0x10, F::None, 0x14},
        {D::ZoneMemAlarmF, "0000000000", 5, 1, 8, 0x14, F::None, 0x10},
        {D::Partition, "000044", 3, 1, 8, 0x30, F::None, 0x74},
        {D::Warning, "05", 1, 1, 98, 0, F::None, 1},
        {D::Warning, "05", 2, 1, 98, 1, F::None, 0},
        {D::Warning, "05", 3, 1, 98, 0, F::None, 1},
        {D::Warning, "0G", 1, 1, 98, 0, F::BadDigits, 0},
        {D::ZoneStatusR, "", 5, 1, 8, 0x04, F::EmptyPayload, 0x04},
        {D::ZoneStatusR, "00", 9, 1, 8, 0x04, F::PlantBound, 0x04},
        {D::ZoneStatusR, "00", 65, 1, 70, 0x04, F::PanelBound, 0x04},
        {D::Partition, "00", 9, 1, 9, 0, F::PanelBound, 0},
        {D::Warning, "00", 99, 1, 99, 0, F::PanelBound, 0},
        // An answer shorter than the polled range: the zones beyond it keep their state.
        {D::ZoneStatusR, "0010", 5, 1, 8, 0x04, F::Short, 0x04},
        {D::Warning, "0000", 20, 1, 98, 1, F::Short, 1},
    };
    for (const Case& c : cases) {
        const sfcodec::Decoded d = sfcodec::decode(c.decoder, static_cast<int>(c.payload.size()), c.payload, c.number,
                                                   c.lowest, c.highest, c.before);
        EXPECT_EQ(d.fault, c.fault) << sfcodec::decoder_row(c.decoder).name << " " << c.payload << " " << c.number;
        EXPECT_EQ(d.status, c.after) << sfcodec::decoder_row(c.decoder).name << " " << c.payload << " " << c.number;
    }
    // A length beyond the text reads nothing more than the text.
    EXPECT_EQ(sfcodec::decode(D::ZoneStatusR, 400, "0010", 5, 1, 8, 0).fault, F::Short);

    uint8_t status = 0x30;
    int status_id = 0;
    EXPECT_EQ(securforcepartition_decode_payload(6, "000044", 3, 1, 8, &status, &status_id), 0);
    EXPECT_EQ(status_id, 1);
    EXPECT_EQ(securforcepartition_decode_payload(8, "00002000", 3, 1, 8, &status, &status_id), 0);
    EXPECT_EQ(status_id, 2) << "the panel's 0x20 (or 0x10) gives status id 2";
    ghvra_log_level = 3;
    const std::string out = hvratest::capture_stdout([&] {
        uint8_t s = 0;
        EXPECT_EQ(securforcezonestatusF_decode_payload(2, "00", 249, 1, 300, s), -1);
        EXPECT_EQ(securforcewarning_decode_payload(2, "0G", 1, 1, 98, s), -1);
        EXPECT_EQ(securforcepartition_decode_payload(2, "00", 1, 1, 8, nullptr, &status_id), -1);
    });
    EXPECT_NE(out.find("SECURFORCEutil->securforcezonestatusF_decode_payload error: index 249 is out of securforce "
                       "specifications bound [1;248]"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("securforcewarning_decode_payload error: invalid numeric argument for payload portion (warning) "
                       "'0x0G'"),
              std::string::npos);
    EXPECT_NE(out.find("securforcepartition_decode_payload error: statusbyte parameter is null or empty"),
              std::string::npos);
}

}  // namespace

namespace {

TEST(SecurforceHelpers, PartitionFromAPayloadAndItsStatusBits) {
    const std::pair<std::string, int> cases[] = {{"3;1", 3}, {"8;", 8}, {"9;1", -1}, {"0;1", -1},
                                                 {"3", -1},  {"x;1", -1}, {"", -1}};
    for (const auto& [payload, number] : cases) {
        hvratest::capture_stdout([&] { EXPECT_EQ(extract_securforcepartitionfrompayload(payload), number) << payload; });
    }
    uint8_t mask = 0, status = 0x40;
    convert_securforcepartitionmanagementrequestpayloadtopartitionstatus(0x1D, mask, status);
    EXPECT_EQ(mask, 0x05);
    EXPECT_EQ(status, 0x43);
}

// Up to n digits from the start, no more than the eight a 32-bit value holds.
TEST(SecurforceHelpers, HexDigitsReadUpToTheirCount) {
    const std::tuple<size_t, std::string, uint32_t> cases[] = {
        {2, "1B", 0x1B}, {1, "1B", 0x01}, {4, "1g34", 0x01}, {4, "zz", 0x00}, {10, "123456789A", 0x12345678}};
    for (const auto& [n, text, value] : cases) EXPECT_EQ(convert_securforcestringtohex(n, text), value) << n << " " << text;
}

}  // namespace

// The Technolife security protocol by golden bytes: requests, the management
// byte, answer lengths by central type, frames with their refusals, the
// listener's framing and the payload decoders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TECHNOLIFEsecutil.h"
#include "logging.h"
#include "technolifesec_codec.h"
#include "testsupport.h"

using Bytes = std::vector<uint8_t>;
using namespace tlscodec;

namespace {

Bytes request(char type, char command, const std::string& payload) {
    int length = -1;
    std::array<uint8_t, 7> datagram{};
    if (buildtechnolifesecdatagram(type, command, payload, length, datagram) != 0) {
        EXPECT_EQ(length, 0);
        return {};
    }
    EXPECT_EQ(length, 7);
    return Bytes(datagram.begin(), datagram.end());
}

// A frame of the panel with a right checksum and end byte.
Bytes answer(char type, char command, const Bytes& payload, uint8_t indicator = kLong) {
    Bytes d = {kStart, indicator, static_cast<uint8_t>(type), static_cast<uint8_t>(command)};
    d.insert(d.end(), payload.begin(), payload.end());
    d.push_back(0);
    d.push_back(kEnd);
    d[d.size() - 2] = checksum(d);
    return d;
}

TEST(TechnolifesecRequests, GoldenBytes) {
    struct Case {
        char type;
        char command;
        std::string payload;
        Bytes bytes;
    };
    const Case cases[] = {
        {'?', 'R', "A", {0x01, 0x04, 0x3F, 0x52, 0x41, 0x28, 0x02}},
        {'?', 'r', "00", {0x01, 0x04, 0x3F, 0x72, 0x30, 0x79, 0x02}},
        {'?', 'F', "A", {0x01, 0x04, 0x3F, 0x46, 0x41, 0x3C, 0x02}},
        {'?', 'f', "00", {0x01, 0x04, 0x3F, 0x66, 0x30, 0x6D, 0x02}},
        {'?', 'A', "00", {0x01, 0x04, 0x3F, 0x41, 0x30, 0x4A, 0x02}},
        {'?', 'D', "00", {0x01, 0x04, 0x3F, 0x44, 0x30, 0x4F, 0x02}},
        {'?', 'R', "00", {0x01, 0x04, 0x3F, 0x52, 0x00, 0x69, 0x02}},  // "00" is a zero byte only for R and F
        {'!', '1', "88", {0x01, 0x04, 0x21, 0x41, 0x88, 0xEC, 0x02}},
        {'!', 'T', "A7", {0x01, 0x04, 0x21, 0x41, 0xA7, 0xC3, 0x02}},
        {'?', 'X', "00", {}},
        {'!', 'R', "00", {}},  // a read letter is no command
        {'!', 't', "A7", {}},
        {'#', 'R', "A", {}},
    };
    ghvra_log_level = 3;
    for (const Case& c : cases) {
        const std::string out =
            hvratest::capture_stdout([&] { EXPECT_EQ(request(c.type, c.command, c.payload), c.bytes) << c.command; });
        if (c.bytes.empty()) {
            EXPECT_NE(out.find("TECHNOLIFEsecutil->buildtechnolifesecdatagram: Unsupported message"),
                      std::string::npos);
        }
    }
}

TEST(TechnolifesecRequests, ManagementByte) {
    struct Case {
        int partition;
        std::string command;
        int value;
        uint8_t byte;
    };
    const Case cases[] = {
        {1, "1", 1, 0x88}, {1, "1", 0, 0x80}, {8, "T", 1, 0xA7}, {3, "2", 255, 0x92},
        {9, "1", 1, 0},    {0, "T", 1, 0},    {3, "t", 1, 0},    {3, "A", 1, 0},
    };
    ghvra_log_level = 3;
    for (const Case& c : cases) {
        const std::string out = hvratest::capture_stdout([&] {
            EXPECT_EQ(buildtechnolifesecpartitionmanagementdatagrampayload(c.partition, c.command, c.value, 0, 1),
                      c.byte)
                << c.partition << c.command << c.value;
        });
        if (c.byte == 0) {
            EXPECT_NE(out.find("buildtechnolifesecpartitionmanagementdatagrampayload: Invalid"), std::string::npos);
        }
    }
}

TEST(TechnolifesecLengths, ByIndicatorTypeCommandAndCentral) {
    struct Case {
        uint8_t indicator;
        char type;
        char command;
        int central;
        size_t length;
    };
    const Case cases[] = {
        {kShort, '?', 'D', 0, 7}, {kShort, '!', 'f', 0, 7}, {kLong, '?', 'A', 0, 15}, {kLong, '!', 'A', 0, 7},
        {kLong, '?', 'D', 0, 15}, {kLong, '!', 'D', 0, 15}, {kLong, '?', 'F', 0, 24}, {kLong, '?', 'R', 0, 17},
        {kLong, '!', 'R', 0, 7},  {kLong, '?', 'r', 4, 15}, {kLong, '?', 'r', 5, 71}, {kLong, '?', 'f', 5, 143},
        {kLong, '!', 'f', 1, 31}, {kLong, '?', 'r', 6, 0},  {kLong, '?', 'f', -1, 0}, {kLong, '?', 'X', 0, 0},
        {kShort, '#', 'A', 0, 0}, {0x44, '?', 'A', 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_length(c.indicator, c.type, c.command, c.central), c.length)
            << std::hex << int(c.indicator) << c.type << c.command << std::dec << c.central;

    ghvra_log_level = 3;
    EXPECT_EQ(retrieve_technolifeseczonermemalarm_length(4), 15);
    EXPECT_EQ(retrieve_technolifeseczonefmemalarm_length(5), 143);
    EXPECT_EQ(retrieve_technolifeseczonermemalarm_payload_length(5), 65);
    EXPECT_EQ(retrieve_technolifeseczonefmemalarm_payload_length(0), 33);
    const std::string out = hvratest::capture_stdout([] { EXPECT_EQ(retrieve_technolifeseczonefmemalarm_length(7), 0); });
    EXPECT_NE(out.find("TECHNOLIFEsecutil->retrieve_technolifeseczonefmemalarm_length error: Central type '7' unknown"),
              std::string::npos);
}

TEST(TechnolifesecFrames, UnpackedAndRefused) {
    uint8_t indicator = 0;
    char type = 0, command = 0;
    std::string length, payload;
    const Bytes zones = answer('?', 'R', {'A', 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0x80});
    ASSERT_EQ(buildinfosfromtechnolifesecdatagram(0, zones, indicator, type, command, length, payload), 0);
    EXPECT_EQ(indicator, kLong);
    EXPECT_EQ(type, '?');
    EXPECT_EQ(command, 'R');
    EXPECT_EQ(length, "22");
    EXPECT_EQ(payload, "4104000000000000000080");
    Bytes memory(65, 0);
    ASSERT_EQ(buildinfosfromtechnolifesecdatagram(5, answer('?', 'r', memory), indicator, type, command, length,
                                                  payload),
              0);
    EXPECT_EQ(length, "130");

    ghvra_log_level = 3;
    Bytes bad_sum = answer('!', 'A', {0x05});
    bad_sum[5] ^= 0xFF;
    Bytes bad_end = answer('!', 'A', {0x05});
    bad_end.back() = 0x03;
    struct Case {
        int central;
        Bytes bytes;
        std::string line;
    };
    const Case cases[] = {
        {0, bad_sum,
         "checksum check failed! [datagram info 84 ! A '01842141051E02'] checksum in payload 1E != checksum "
         "calculated E1"},
        {0, bad_end, "unknown datagram EOT byte"},
        {0, {}, "datagram parameter is null or empty"},
        {0, {0x00, 0x84}, "datagram parameter is null or empty"},
        {0, {0x02, 0x84, 0x3F, 0x52, 0x00, 0x02}, "unknown datagram SYN byte"},
        {0, answer('?', 'X', {0}), "unknown datagram Command"},
        {0, answer('!', 'D', {0}), "unknown datagram Command"},
        {6, answer('?', 'r', Bytes(33, 0)), "unknown datagram Command"},
        {0, answer('#', 'R', {0}), "unknown datagram Message Type"},
        {0, answer('?', 'R', {0}, 0x44), "unknown datagram type 44 [supported datagram types: 4, 84] - datagram '01443F52"},
        {0, answer('?', 'A', {0, 1}), "unknown datagram EOT byte"},  // shorter than its header says
    };
    for (const Case& c : cases) {
        const std::string out = hvratest::capture_stdout([&] {
            EXPECT_EQ(buildinfosfromtechnolifesecdatagram(c.central, c.bytes, indicator, type, command, length,
                                                          payload),
                      -1);
        });
        EXPECT_NE(out.find("TECHNOLIFEsecutil->buildinfosfromtechnolifesecdatagram error: " + c.line),
                  std::string::npos)
            << out;
    }
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TechnolifesecFraming, SplitAnswersAndGarbage) {
    const Bytes zones = answer('?', 'R', {'A', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ASSERT_EQ(zones.size(), 17u);
    {
        Framer framer(0);
        for (size_t i = 0; i + 1 < zones.size(); ++i) {
            const Framer::Fed fed = framer.feed(std::span(&zones[i], 1));
            EXPECT_TRUE(fed.events.empty()) << "framed at byte " << i + 1;
        }
        const Framer::Fed fed = framer.feed(std::span(&zones.back(), 1));
        ASSERT_EQ(fed.events.size(), 1u) << "the 17th byte completes it";
        EXPECT_EQ(fed.events[0].bytes, zones);
        EXPECT_EQ(framer.fill(), 0u);
    }
    {
        // '!' A is 7 bytes, '?' A needs 15: the command answer is framed alone.
        const Bytes command = answer('!', 'A', {0x05});
        const Bytes partitions = answer('?', 'A', {0, 0x11, 0, 0, 0, 0, 0, 0, 0});
        Framer framer(0);
        const Framer::Fed fed = framer.feed(joined({command, Bytes(partitions.begin(), partitions.begin() + 8)}));
        ASSERT_EQ(fed.events.size(), 1u);
        EXPECT_EQ(fed.events[0].bytes, command);
        EXPECT_TRUE(fed.waiting);
        const Framer::Fed rest = framer.feed(Bytes(partitions.begin() + 8, partitions.end()));
        ASSERT_EQ(rest.events.size(), 1u);
        EXPECT_EQ(rest.events[0].bytes, partitions);
    }
    {
        // Stray bytes, a lone start byte and a broken header before a frame.
        const Bytes warnings = answer('?', 'D', {0, 0, 0, 0, 0x02, 0, 0, 0, 0x80});
        Framer framer(0);
        const Framer::Fed fed = framer.feed(joined({{0x55, 0x01, 0x01, 0x77, 0x3F, 0x01, 0x84, 0x3F, 0x5A}, warnings}));
        ASSERT_EQ(fed.events.size(), 1u);
        EXPECT_EQ(fed.events[0].bytes, warnings);
        EXPECT_EQ(fed.events[0].frame.fault, FrameFault::None);
        EXPECT_EQ(framer.fill(), 0u);
    }
    {
        // A bad frame costs its start byte only: the good one behind it is still framed.
        Bytes bad = answer('!', 'A', {0x05});
        bad[5] ^= 0x10;
        const Bytes good = answer('!', 'R', {0x00});
        Framer framer(0);
        const Framer::Fed fed = framer.feed(joined({bad, good}));
        ASSERT_EQ(fed.events.size(), 2u);
        EXPECT_EQ(fed.events[0].frame.fault, FrameFault::Checksum);
        EXPECT_EQ(fed.events[1].bytes, good);
        EXPECT_EQ(fed.events[1].frame.fault, FrameFault::None);
    }
    {
        // Memory alarms by the central type: 143 bytes from a type 5 central.
        const Bytes wired = answer('?', 'f', Bytes(137, 0x01));
        Framer framer(5);
        const Framer::Fed fed = framer.feed(wired);
        ASSERT_EQ(fed.events.size(), 1u);
        EXPECT_EQ(fed.events[0].bytes.size(), 143u);
        Framer unknown(9);
        EXPECT_TRUE(unknown.feed(wired).events.empty()) << "no length, no frame start";
    }
    {
        Framer framer(0);
        EXPECT_FALSE(framer.feed(Bytes(kFramerBytes, 0x01)).overflow);
        EXPECT_LE(framer.fill(), 3u) << "bytes that start no frame are let go";
    }
}

TEST(TechnolifesecDecoders, ZonesPartitionsWarnings) {
    ghvra_log_level = 3;
    // Kind 'S' with radio zone 3 and wired zone 10 set.
    const std::string s_zones = "530400000000000000000000";
    uint8_t radio = 0x01;
    EXPECT_EQ(technolifeseczonestatusR_decode_payload(22, s_zones, 3, 1, 72, radio), 0);
    EXPECT_EQ(radio, 0x41);
    const std::string wired_s = "53000200000000000000000000000000000000";
    uint8_t wired = 0x01;
    std::string out = hvratest::capture_stdout(
        [&] { EXPECT_EQ(technolifeseczonestatusF_decode_payload(36, wired_s, 10, 1, 136, wired), 0); });
    EXPECT_EQ(wired, 0x01) << "'S' has no wired bit";
    EXPECT_NE(out.find("Zone F status unknown - S"), std::string::npos);
    // Kind 'A' clears the alarm bit of a zone whose bit is 0.
    uint8_t cleared = 0x11;
    EXPECT_EQ(technolifeseczonestatusR_decode_payload(22, "410000000000000000000000", 1, 1, 72, cleared), 0);
    EXPECT_EQ(cleared, 0x01);

    uint8_t status = 0x80, memory = 0;
    EXPECT_EQ(technolifeseczoneRmemalarm_decode_payload(8, "00000010", 3, 1, 72, status, memory), 0);
    EXPECT_EQ(status, 0x84);
    EXPECT_EQ(memory, 0x10);
    out = hvratest::capture_stdout(
        [&] { EXPECT_EQ(technolifeseczoneRmemalarm_decode_payload(8, "0000001000", 4, 1, 72, status, memory), -1); });
    EXPECT_NE(out.find("carries no byte for index 4"), std::string::npos) << "only the stated length is read";

    uint8_t partition = 0xB0;
    int status_id = 0;
    EXPECT_EQ(technolifesecpartition_decode_payload(18, "003100000000000000", 1, 1, 8, &partition, &status_id), 0);
    EXPECT_EQ(partition, 0xB1) << "0x10, 0x20, 0x80 kept; the other four masks from the raw byte";
    EXPECT_EQ(status_id, 2);
    partition = 0;
    EXPECT_EQ(technolifesecpartition_decode_payload(18, "000001000000000000", 2, 1, 8, &partition, &status_id), 0);
    EXPECT_EQ(partition, 0x01);
    EXPECT_EQ(status_id, 1);
    out = hvratest::capture_stdout([&] {
        EXPECT_EQ(technolifesecpartition_decode_payload(18, "00ZZ00000000000000", 1, 1, 8, &partition, &status_id),
                  -1);
    });
    EXPECT_NE(out.find("invalid numeric argument for payload portion (bypass) 'ZZ'"), std::string::npos);

    uint8_t state = 0;
    EXPECT_EQ(technolifesecwarning_decode_payload(18, "000100000000000000", 1, 1, 64, state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(technolifesecwarning_decode_payload(18, "000000000000000080", 64, 1, 64, state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(technolifesecwarning_decode_payload(18, "00FF000000000000FF", 63, 1, 64, state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(technolifesecwarning_decode_payload(18, "0000000000000000FE", 57, 1, 64, state), 0);
    EXPECT_EQ(state, 0);

    struct Refusal {
        Decoder decoder;
        std::string payload;
        int number, lowest, highest;
        std::string line;
    };
    const Refusal refusals[] = {
        {Decoder::ZoneStatusR, "", 1, 1, 72,
         "technolifeseczonestatusR_decode_payload error: payload parameter is null or empty"},
        {Decoder::ZoneStatusF, "41", 9, 1, 8,
         "technolifeseczonestatusF_decode_payload error: index 9 is out of plant bound [1;8]"},
        {Decoder::ZoneStatusR, "41", 73, 1, 80,
         "technolifeseczonestatusR_decode_payload error: index 73 is out of technolifesec specifications bound [1;72]"},
        {Decoder::Partition, "00", 9, 1, 9,
         "technolifesecpartition_decode_payload error: index 9 is out of technolifesec specifications bound [1;8]"},
        {Decoder::Warning, "00", 65, 1, 80,
         "technolifesecwarning_decode_payload error: index 65 is out of technolifesec specifications bound [1;64]"},
    };
    for (const Refusal& r : refusals) {
        const Decoded d = decode(r.decoder, static_cast<int>(r.payload.size()), r.payload, r.number, r.lowest,
                                 r.highest, 0x5A);
        EXPECT_NE(d.fault, DecodeFault::None);
        EXPECT_EQ(d.status, 0x5A);
        uint8_t s = 0x5A;
        out = hvratest::capture_stdout([&] {
            if (r.decoder == Decoder::ZoneStatusR)
                technolifeseczonestatusR_decode_payload(0, r.payload, r.number, r.lowest, r.highest, s);
            else if (r.decoder == Decoder::ZoneStatusF)
                technolifeseczonestatusF_decode_payload(0, r.payload, r.number, r.lowest, r.highest, s);
            else if (r.decoder == Decoder::Partition)
                technolifesecpartition_decode_payload(0, r.payload, r.number, r.lowest, r.highest, &s, &status_id);
            else
                technolifesecwarning_decode_payload(0, r.payload, r.number, r.lowest, r.highest, s);
        });
        EXPECT_NE(out.find("TECHNOLIFEsecutil->" + r.line), std::string::npos) << out;
        EXPECT_EQ(s, 0x5A);
    }
}

}  // namespace

namespace {

// The helpers share Securforce's rules; what must be the family's own is the
// head of each error line and the section type read.
TEST(TechnolifesecHelpers, PartitionFromAPayloadLooksUpsAndStatusBits) {
    const std::pair<std::string, int> cases[] = {{"3;1", 3}, {"8;", 8}, {"9;1", -1}, {"3", -1}, {"", -1}};
    for (const auto& [payload, number] : cases)
        hvratest::capture_stdout([&] { EXPECT_EQ(extract_technolifesecpartitionfrompayload(payload), number) << payload; });
    const std::string out = hvratest::capture_stdout([] { extract_technolifesecpartitionfrompayload("3"); });
    EXPECT_NE(out.find("TECHNOLIFEsecutil->extract_technolifesecpartitionfrompayload error: invalid format for payload "
                       "parameter '3' used as partition management"),
              std::string::npos)
        << out;

    uint8_t mask = 0, status = 0x40;
    convert_technolifesecpartitionmanagementrequestpayloadtopartitionstatus(0x1D, mask, status);
    EXPECT_EQ(mask, 0x05);
    EXPECT_EQ(status, 0x43);

    const std::vector<t_technolifesecpartition> partitions = {{501, 2, 1, 0, 0}, {502, 5, 1, 0, 0}};
    EXPECT_EQ(retrieve_technolifesecpartitionidfrompartitionnumber(5, partitions), 502);
    EXPECT_EQ(retrieve_technolifesecpartitionidfrompartitionnumber(3, partitions), -1);
    std::vector<communication_section> sections(2);
    sections[0].Id = 4;
    sections[0].Name = "TECHNOLIFEsecSERIAL1";
    sections[1].Id = 7;
    sections[1].Name = "TECHNOLIFEsecETHERNET1";
    EXPECT_EQ(retrieve_technolifeseccommunicationsectionnamefromid(7, sections), "TECHNOLIFEsecETHERNET1");
    EXPECT_EQ(retrieve_technolifeseccommunicationsectionnamefromid(5, sections), "");
}

}  // namespace

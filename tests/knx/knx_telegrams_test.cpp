// The IP gateway datagrams and the raw-frame parser: golden datagrams of both
// makers, the data length of every EIS type in each layout, build-then-parse
// over the layout tables, every refusal of the two parsers with its line (and
// every cut of a good datagram), and the raw TP1 frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EIButil.h"
#include "knx_telegrams.h"
#include "testsupport.h"
#include "logging.h"

namespace {

std::vector<uint8_t> telegram_bytes(const std::string& hex) {
    std::string digits;
    for (const char c : hex)
        if (c != ' ') digits += c;
    return convert_hexstringtoeibdatagram(digits);
}

std::string spaced(std::span<const uint8_t> bytes) {
    std::string out;
    for (const uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += convert_eibdatagramtohexstring(std::span<const uint8_t>(&b, 1));
    }
    return out;
}

struct Maker {
    const DatagramLayout& layout;
    decltype(&buildABBeibsetdatagram) set;
    decltype(&buildABBeibgetdatagram) get;
    decltype(&buildeibgroupfromABBeibdatagram) parse;
};
const Maker kAbb{kAbbLayout, buildABBeibsetdatagram, buildABBeibgetdatagram, buildeibgroupfromABBeibdatagram};
const Maker kSiemens{kSiemensLayout, buildSIEMENSeibsetdatagram, buildSIEMENSeibgetdatagram,
                     buildeibgroupfromSIEMENSeibdatagram};
const Maker* const kMakers[] = {&kAbb, &kSiemens};

const SourceAddress k1_1_151{1, 1, 151};

// The datagram a builder made, "(none)" when it refused; its console in `out`.
std::string built(const Maker& maker, bool write, const char* destination, const char* type, const char* payload,
                  std::string* out = nullptr, SourceAddress source = k1_1_151) {
    std::vector<uint8_t> buffer(maker.layout.longest + 11, 0xEE);
    size_t length = 999;
    int result = -1;
    const std::string console = hvratest::capture_stdout([&] {
        result = write ? maker.set(destination, type, payload, length, buffer, source)
                       : maker.get(destination, type, length, buffer, source);
    });
    if (out != nullptr) *out = console;
    if (result != 0) {
        EXPECT_EQ(length, 999u) << "a refusing builder leaves the length alone";
        return "(none)";
    }
    EXPECT_LE(length, maker.layout.longest);
    return spaced(std::span<const uint8_t>(buffer.data(), length));
}

class IpDatagrams : public testing::Test {
protected:
    void SetUp() override {
        saved_ = ghvra_log_level;
        ghvra_log_level = 3;
    }
    void TearDown() override { ghvra_log_level = saved_; }
    int saved_ = 0;
};

TEST_F(IpDatagrams, GoldenDatagrams) {
    struct Case {
        const Maker* maker;
        bool write;
        const char* destination;
        const char* type;
        const char* payload;
        std::string datagram;
        SourceAddress source = k1_1_151;
    };
    const Case cases[] = {
        {&kAbb, true, "1/2/3", "1", "1", "10 06 00 0F 02 01 29 BC 11 97 0A 03 D1 00 81"},
        {&kSiemens, true, "1/2/3", "1", "1", "06 10 05 30 00 11 29 00 BC D0 11 97 0A 03 01 00 81"},
        {&kAbb, true, "1/2/3", "EIS_5_Value", "21", "10 06 00 11 02 01 29 BC 11 97 0A 03 D3 00 80 0C 1A"},
        {&kSiemens, true, "1/2/3", "5", "21", "06 10 05 30 00 13 29 00 BC D0 11 97 0A 03 03 00 80 0C 1A"},
        {&kAbb, false, "1/2/3", "5", nullptr, "10 06 00 0F 02 01 29 BC 11 97 0A 03 D2 00 00"},
        {&kAbb, false, "1/2/3", "1", nullptr, "10 06 00 0F 02 01 29 BC 11 97 0A 03 D1 00 00"},
        {&kSiemens, false, "1/2/3", "5", nullptr, "06 10 05 30 00 11 29 00 BC D0 11 97 0A 03 02 00 00"},
        {&kSiemens, false, "1/2/3", "1", nullptr, "06 10 05 30 00 11 29 00 BC D0 11 97 0A 03 01 00 00"},
        // Type 20: three fields are six data bytes, eight fields one.
        {&kAbb, true, "1/2/3", "100", "20.5;21;-3",
         "10 06 00 15 02 01 29 BC 11 97 0A 03 D7 00 80 0C 01 0C 1A 81 2C"},
        {&kAbb, true, "1/2/3", "101", "1;0;0;0;0;0;0;1", "10 06 00 10 02 01 29 BC 11 97 0A 03 D2 00 80 81"},
        {&kSiemens, true, "1/2/3", "101", "1;0;0;0;0;0;0;1",
         "06 10 05 30 00 12 29 00 BC D0 11 97 0A 03 02 00 80 81"},
        // A four-bit value in the APCI byte; the sender's nibbles and device; a 2-level destination.
        {&kAbb, true, "31/7/255", "2C", "15", "10 06 00 0F 02 01 29 BC F3 07 FF FF D1 00 8F", {15, 3, 7}},
        {&kSiemens, true, "1/1029", "1", "0", "06 10 05 30 00 11 29 00 BC D0 00 00 0C 05 01 00 80", {0, 0, 0}},
        // The longest: fourteen data bytes.
        {&kAbb, true, "1/2/3", "15", "41", "10 06 00 1D 02 01 29 BC 11 97 0A 03 DF 00 80 41 00 00 00 00 00 00 00 00 00 "
                                           "00 00 00 00"},
        {&kSiemens, true, "1/2/3", "300", "A", "06 10 05 30 00 1F 29 00 BC D0 11 97 0A 03 0F 00 80 41 00 00 00 00 00 00 "
                                              "00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.maker->layout.maker) + (c.write ? " write " : " read ") + c.destination + " " +
                     c.type);
        EXPECT_EQ(built(*c.maker, c.write, c.destination, c.type, c.payload, nullptr, c.source), c.datagram);
    }
}

// Every type of the table: the write's length in both layouts (15 or 17 plus
// its data bytes), the read's fixed length, and the written datagram parsed
// back into the same group and data.
TEST_F(IpDatagrams, EveryEisTypeBuildsAndParsesBack) {
    struct Sample {
        uint8_t type;
        const char* payload;  // null: the type has no encoder, no write can be built
        size_t data_bytes;
    };
    const Sample samples[] = {
        {1, "1", 0},          {2, "1", 0},           {3, "15", 0},        {4, "50", 1},
        {5, "3:14:30:05", 3}, {6, "31-12-1999", 3},  {7, "21", 2},        {8, "255", 1},
        {9, "1", 0},          {10, "1", 0},          {11, "1", 0},        {12, "3", 0},
        {13, "1.5", 4},       {14, "258", 2},        {15, "16909060", 4}, {16, nullptr, 0},
        {17, "65", 1},        {18, "255", 1},        {19, "4142", 14},    {20, "20.5;21;-3", 6},
        {20, "1;0;0;0;0;0;0;1", 1}, {43, nullptr, 0}, {59, "ABC", 14},    {60, nullptr, 0},
    };
    for (const EisType& type : kEisTypes) {
        bool seen = false;
        for (const Sample& s : samples) seen |= s.type == type.code;
        EXPECT_TRUE(seen) << "no sample for type " << int(type.code);
    }
    for (const Sample& s : samples) {
        const std::string type_text = convert_eistypetoshortstring(s.type);
        const std::string type_name = s.type == kEisUndef ? (s.data_bytes == 6 ? "100" : "101") : type_text;
        for (const Maker* maker : kMakers) {
            SCOPED_TRACE(std::string(maker->layout.maker) + " type " + std::to_string(s.type) + " '" +
                         (s.payload ? s.payload : "") + "'");
            const size_t fixed = maker->layout.write.size();
            const std::string read = built(*maker, false, "3/4/5", type_name.c_str(), nullptr);
            EXPECT_EQ(telegram_bytes(read).size(), maker->layout.read.size());
            std::string console;
            const std::string write = built(*maker, true, "3/4/5", type_name.c_str(), s.payload ? s.payload : "1",
                                            &console);
            if (s.payload == nullptr) {
                EXPECT_EQ(write, "(none)");
                EXPECT_NE(console.find("EIButil->build" + std::string(maker->layout.maker) +
                                       "eibsetdatagram error encoding payload into numeric value"),
                          std::string::npos);
                continue;
            }
            const std::vector<uint8_t> datagram = telegram_bytes(write);
            ASSERT_EQ(datagram.size(), fixed + s.data_bytes);
            EXPECT_EQ(datagram[maker->layout.length_at], fixed + s.data_bytes);
            t_eibgroup group;
            ASSERT_EQ(maker->parse(datagram, &group), 0);
            EXPECT_EQ(group.GroupAddress, (3 << 11) | (4 << 8) | 5);
            EXPECT_EQ(group.Data.datalen, s.data_bytes);
            std::optional<std::vector<uint8_t>> encoded;
            hvratest::capture_stdout([&] { encoded = encode_payload(s.type, s.payload); });
            ASSERT_TRUE(encoded);
            if (s.data_bytes == 0) {
                EXPECT_EQ(group.Data.dataBuf, std::vector<uint8_t>{(*encoded)[0]});
            } else {
                std::vector<uint8_t> expected = *encoded;
                expected.resize(s.data_bytes, 0);
                EXPECT_EQ(group.Data.dataBuf, expected);
            }
            EXPECT_EQ(eibgroupstaticfree(&group), 0);
            EXPECT_TRUE(group.Data.dataBuf.empty());
        }
    }
}

TEST_F(IpDatagrams, BuildersRefuseBadCommands) {
    struct Case {
        bool write;
        const char* destination;
        const char* type;
        const char* payload;
        std::string line;  // after "EIButil->build<MAKER>eibsetdatagram "
    };
    const Case cases[] = {
        {true, "1/2/x", "1", "1", "error converting destination group address into numeric value"},
        {false, "32/0/0", "1", nullptr, "error converting destination group address into numeric value"},
        {true, "1/2/3", "EIS_99", "1", "error converting eistype into numeric value"},
        {false, "1/2/3", "", nullptr, "error converting eistype into numeric value"},
        {true, "1/2/3", "1", "2", "error encoding payload into numeric value"},
        {true, "1/2/3", "100", "1;2", "error encoding payload into numeric value"},
    };
    for (const Maker* maker : kMakers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(maker->layout.maker) + " " + c.destination + " " + c.type);
            std::string console;
            EXPECT_EQ(built(*maker, c.write, c.destination, c.type, c.payload, &console), "(none)");
            EXPECT_NE(console.find("EIButil->build" + std::string(maker->layout.maker) + "eibsetdatagram " + c.line),
                      std::string::npos)
                << console;
        }
        // A buffer that cannot hold the datagram is refused, not overrun.
        std::vector<uint8_t> small(maker->layout.write.size() + 1, 0xEE);
        size_t length = 7;
        hvratest::capture_stdout([&] { EXPECT_EQ(maker->set("1/2/3", "5", "21", length, small, k1_1_151), -1); });
        EXPECT_EQ(length, 7u);
        EXPECT_EQ(small.back(), 0xEE);
    }
}

struct Refusal {
    std::string datagram;
    std::string line;  // "" for an accepted datagram
};

void expect_parsed(const Maker& maker, const Refusal& c) {
    SCOPED_TRACE(std::string(maker.layout.maker) + " " + c.datagram);
    t_eibgroup group;
    int result = 0;
    const std::vector<uint8_t> datagram = telegram_bytes(c.datagram);
    const std::string console = hvratest::capture_stdout([&] { result = maker.parse(datagram, &group); });
    if (c.line.empty()) {
        EXPECT_EQ(result, 0);
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_NE(console.find(c.line), std::string::npos) << console;
    }
}

const std::string kTransport =
    "Not a Halvora-managed EIBus datagram because Transport_Control_Field is different from 0 = PDU not [ "
    "T_BROADCAST, T_GROUPDATA ], maybe a programming or a EIBNet datagram...";
const std::string kRead = "Not a Halvora-managed EIBus datagram because Application_Field is 0 = PDU [ "
                          "T_READ_VALUE_REQ ], a sync device status read datagram";
const std::string kSetPhys = "Not a Halvora-managed EIBus datagram because Application_Field is 3 = PDU [ "
                             "T_SETPHYSADDR_REQ ] only for broadcast communication unsupported mode";
const std::string kPhysicalTelegram =
    "Not a Halvora-managed EIBus datagram because Destination_Address_Flag bit is set to 0 (Physical address)";
const std::string kMismatch = "does not match its data length field";

TEST_F(IpDatagrams, AbbParserChecksInOrder) {
    const Refusal cases[] = {
        {"10 06 00 0F 02 01 29 BC 11 97 0A 03 D1 00 81", ""},
        {"10 06 00 0F 02 81 29 BC 11 97 0A 03 D1 00 81",
         "EIButil->buildeibgroupfromABBeibdatagram error not an EIBus datagram because EIB_Control_Field contains the "
         "bit Standard-EIB-Flag set to 1"},
        // 0x3C is taken after the Length_Type note.
        {"10 06 00 0F 02 01 29 3C 11 97 0A 03 D1 00 81", ""},
        {"10 06 00 0F 02 01 29 F0 11 97 0A 03 D1 00 81",
         "Not a Halvora-managed EIBus datagram because is an L_PollData datagram"},
        {"10 06 00 0F 02 01 29 9C 11 97 0A 03 D1 00 81",
         "Not a Halvora-managed EIBus datagram because Repeat_Flag bit is set to 0"},
        {"10 06 00 0F 02 01 29 B8 11 97 0A 03 D1 00 81",
         "Not a Halvora-managed EIBus datagram because Control bits are set to 'Alarm (2)' or 'System (0)' priority "
         "(8)"},
        {"10 06 00 0F 02 01 29 B0 11 97 0A 03 D1 00 81", "priority (0)"},
        {"10 06 00 0F 02 01 29 B4 11 97 0A 03 D1 00 81", ""},
        {"10 06 00 0F 02 01 29 BC 11 97 0A 03 61 00 81", kPhysicalTelegram},
        {"10 06 00 0F 02 01 29 BC 11 97 0A 03 F1 00 81",
         "Not an EIBus correct datagram because Routing_Count bits are set to 7 while this value mut be in range [ 0, "
         "6 ]"},
        {"10 06 00 0F 02 01 29 BC 11 97 0A 03 D1 04 81", kTransport},
        {"10 06 00 0F 02 01 29 BC 11 97 0A 03 D1 00 00", kRead},
        {"10 06 00 0F 02 01 29 BC 11 97 0A 03 D1 00 C1", kSetPhys},
        {"10 06 00 0F 02 01 29 BC 11 97 0A 03 D1 00 41", ""},  // a group value response
        // Lengths that do not add up: a length field of 0 (no APCI byte), a
        // short datagram that announces data, a long one that announces none,
        // data announced beyond the datagram.
        {"10 06 00 0F 02 01 29 BC 11 97 0A 03 D0 00 81", kMismatch},
        {"10 06 00 0F 02 01 29 BC 11 97 0A 03 D3 00 80", kMismatch},
        {"10 06 00 11 02 01 29 BC 11 97 0A 03 D1 00 80 0C 1A", kMismatch},
        {"10 06 00 11 02 01 29 BC 11 97 0A 03 D0 00 80 0C 1A", kMismatch},
        {"10 06 00 11 02 01 29 BC 11 97 0A 03 D4 00 80 0C 1A",
         "EIButil->buildeibgroupfromABBeibdatagram datagram of 17 bytes is shorter than the 3 data bytes it announces"},
        {"10 06 00 1D 02 01 29 BC 11 97 0A 03 DF 00 80 41", "is shorter than the 14 data bytes it announces"},
    };
    for (const Refusal& c : cases) expect_parsed(kAbb, c);

    t_eibgroup group;
    hvratest::capture_stdout([&] {
        ASSERT_EQ(buildeibgroupfromABBeibdatagram(telegram_bytes("10 06 00 11 02 01 29 BC 11 97 0A 03 D3 00 80 0C 1A"), &group),
                  0);
    });
    EXPECT_EQ(group.GroupAddress, 0x0A03);
    EXPECT_EQ(group.Data.datalen, 2);
    EXPECT_EQ(group.Data.dataBuf, (std::vector<uint8_t>{0x0C, 0x1A}));
    EXPECT_EQ(group.Cid, 0u);
    hvratest::capture_stdout([&] {
        ASSERT_EQ(buildeibgroupfromABBeibdatagram(telegram_bytes("10 06 00 0F 02 01 29 BC 11 97 0A 03 D1 00 4F"), &group), 0);
    });
    EXPECT_EQ(group.Data.datalen, 0);
    EXPECT_EQ(group.Data.dataBuf, std::vector<uint8_t>{0x0F});
}

TEST_F(IpDatagrams, SiemensParserChecksInOrder) {
    const Refusal cases[] = {
        {"06 10 05 30 00 11 29 00 BC D0 11 97 0A 03 01 00 81", ""},
        {"06 10 05 30 00 11 29 80 BC D0 11 97 0A 03 01 00 81",
         "EIButil->buildeibgroupfromSIEMENSeibdatagram error not an EIBus datagram because EIB_Control_Field contains "
         "the bit Standard-EIB-Flag set to 1"},
        {"06 10 05 30 00 11 29 00 BC 50 11 97 0A 03 01 00 81",
         "Not a Halvora-managed EIBus datagram because Length_Type is not set to BYTE format"},
        {"06 10 05 30 00 11 29 00 BC D0 11 97 0A 03 00 00 81", kPhysicalTelegram},
        {"06 10 05 30 00 11 29 00 BC D0 11 97 0A 03 71 00 81",
         "Not an EIBus datagram because Routing_Count bits are set to 7 while this value mut be in range [ 0, 6 ]"},
        {"06 10 05 30 00 11 29 00 BC D0 11 97 0A 03 01 40 81", kTransport},
        {"06 10 05 30 00 11 29 00 BC D0 11 97 0A 03 01 00 00", kRead},
        {"06 10 05 30 00 11 29 00 BC D0 11 97 0A 03 01 00 C0", kSetPhys},
        // A router's own: control field 2 0xE0 (routing count 6), another sender.
        {"06 10 05 30 00 13 29 00 BC E0 12 05 0A 03 03 00 80 0C 1A", ""},
        {"06 10 05 30 00 11 29 00 BC D0 11 97 0A 03 10 00 81", kMismatch},
        {"06 10 05 30 00 11 29 00 BC D0 11 97 0A 03 02 00 81", kMismatch},
        {"06 10 05 30 00 13 29 00 BC D0 11 97 0A 03 01 00 80 0C 1A", kMismatch},
        {"06 10 05 30 00 13 29 00 BC D0 11 97 0A 03 04 00 80 0C 1A",
         "EIButil->buildeibgroupfromSIEMENSeibdatagram datagram of 19 bytes is shorter than the 3 data bytes it "
         "announces"},
    };
    for (const Refusal& c : cases) expect_parsed(kSiemens, c);
}

// Every cut of a good datagram, down to nothing, is refused without a read past its end.
TEST_F(IpDatagrams, ShortDatagramsAreRefused) {
    const std::pair<const Maker*, std::string> goods[] = {
        {&kAbb, "10 06 00 11 02 01 29 BC 11 97 0A 03 D3 00 80 0C 1A"},
        {&kSiemens, "06 10 05 30 00 13 29 00 BC D0 11 97 0A 03 03 00 80 0C 1A"},
    };
    for (const auto& [maker, hex] : goods) {
        const std::vector<uint8_t> whole = telegram_bytes(hex);
        for (size_t n = 0; n < whole.size(); ++n) {
            SCOPED_TRACE(std::string(maker->layout.maker) + " cut to " + std::to_string(n));
            // A copy of exactly n bytes: the sanitizers see a read past it.
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
            t_eibgroup group;
            int result = 0;
            const std::string console = hvratest::capture_stdout([&] { result = maker->parse(cut, &group); });
            EXPECT_EQ(result, -1);
            EXPECT_NE(console.find(" bytes is shorter than "), std::string::npos) << console;
        }
    }
}

TEST_F(IpDatagrams, RawFrames) {
    struct Case {
        std::string frame;
        int type;  // -1: refused
        int from = -1, to_physical = -1, to_group = -1;
        std::string payload = {};
        int bits = 0;
        std::string line = {};
    };
    const Case cases[] = {
        {"BC 11 01 0A 03 E1 00 81", kDatagramGroupValue, 4353, -1, 2563, "01", 6},
        {"BC 11 01 0A 03 E3 00 80 0C 1A", kDatagramGroupValue, 4353, -1, 2563, "0C1A", 16},
        {"BC 11 01 0A 03 E1 00 00", kDatagramGroupValue, 4353, -1, 2563, "00", 6},
        {"BC 11 01 0A 03 E1 00 7F", kDatagramGroupValue, 4353, -1, 2563, "3F", 6},
        {"BC 11 01 00 00 E1 00 C0", kDatagramAddressWrite, 4353, -1, 0, "00", 6},
        {"BC 11 01 00 00 E1 01 00", kDatagramAddressRead, 4353, -1, 0, "00", 6},
        {"BC 11 01 00 00 E1 01 40", kDatagramAddressResponse, 4353, -1, 0, "00", 6},
        {"BC 11 01 00 00 E1 03 00", kDatagramDescriptorRead, 4353, -1, 0, "00", 6},
        {"BC 11 01 00 00 E3 03 40 00 12", kDatagramDescriptorResponse, 4353, -1, 0, "0012", 16},
        {"BC 11 01 00 00 E1 03 80", kDatagramRestart, 4353, -1, 0, "00", 6},
        {"BC 11 01 11 05 65 03 D5 01 02 10 01 00", kDatagramProperty, 4353, 4357, -1, "01021001", 32},
        {"BC 11 01 11 05 61 03 D7", kDatagramProperty, 4353, 4357, -1, "17", 6},
        {"BC 11 01 11 05 62 02 C7 05", kDatagramFunctionProperty, 4353, 4357, -1, "05", 8},
        {"BC 11 01 11 05 61 02 C9", kDatagramFunctionProperty, 4353, 4357, -1, "09", 6},
        {"F0 11 01 0A 03 E1 00 81", -1, -1, -1, -1, "", 0,
         "\33[0;33m[hvrad] EIButil->buildeibstructfromEIBdatagram incoming frame of type L_Poll_Data, skip"},
        {"BC 11 01 11 05 60 80", -1, -1, -1, -1, "", 0, "is shorter than the 8 bytes it needs"},
        {"BC 11 01 11 05 60 80 00", -1, -1, -1, -1, "", 0,
         "EIButil->buildeibstructfromEIBdatagram incoming frame is a T_Connect or a T_Disconnect frame [ transport "
         "control field '32'], skip"},
        {"BC 11 01 0A 03 E1 01 C0", -1, -1, -1, -1, "", 0,
         "EIButil->buildeibstructfromEIBdatagram incoming frame multicast type 7 unsupported, skip"},
        {"BC 11 01 11 05 61 00 80", -1, -1, -1, -1, "", 0,
         "EIButil->buildeibstructfromEIBdatagram incoming frame type 128 unsupported, skip"},
        {"BC 11 01 0A 03 E3 00 80 0C", -1, -1, -1, -1, "", 0, "is shorter than the 10 bytes it needs"},
        {"BC 11 01 0A 03 EF 00 80 0C 1A", -1, -1, -1, -1, "", 0, "is shorter than the 22 bytes it needs"},
        {"", -1, -1, -1, -1, "", 0, "incoming frame of 0 bytes is shorter than the 8 bytes it needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const std::vector<uint8_t> frame = telegram_bytes(c.frame);
        t_eibdatagram d;
        int result = 0;
        const std::string console = hvratest::capture_stdout([&] { result = buildeibstructfromEIBdatagram(frame, &d); });
        if (c.type < 0) {
            EXPECT_EQ(result, -1);
            EXPECT_NE(console.find(c.line), std::string::npos) << console;
            continue;
        }
        ASSERT_EQ(result, 0) << console;
        EXPECT_EQ(d.DatagramType, c.type);
        EXPECT_EQ(d.FromPhisycalAddress, c.from);
        EXPECT_EQ(d.ToPhisycalAddress, c.to_physical);
        EXPECT_EQ(d.ToGroupAddress, c.to_group);
        EXPECT_EQ(convert_eibdatagramtohexstring(d.RawPayload), c.payload);
        EXPECT_EQ(d.RawPayloadLength, static_cast<int>(d.RawPayload.size()));
        EXPECT_EQ(d.RawPayloadBitLength, c.bits);
        EXPECT_EQ(d.CodedPayloadSize, -1);
        EXPECT_EQ(eibdatagramstaticfree(&d), 0);
        EXPECT_TRUE(d.RawPayload.empty());
    }
    EXPECT_EQ(buildeibstructfromEIBdatagram(telegram_bytes("BC 11 01 0A 03 E1 00 81"), nullptr), -1);
    // A poll frame is refused before the record is cleared: a used one keeps what it held.
    t_eibdatagram used;
    hvratest::capture_stdout([&] {
        ASSERT_EQ(buildeibstructfromEIBdatagram(telegram_bytes("BC 11 01 0A 03 E1 00 81"), &used), 0);
        EXPECT_EQ(buildeibstructfromEIBdatagram(telegram_bytes("F0 11 01 0A 03 E1 00 81"), &used), -1);
    });
    EXPECT_EQ(used.DatagramType, kDatagramGroupValue);
    EXPECT_EQ(used.RawPayload, std::vector<uint8_t>{0x01});
}

TEST_F(IpDatagrams, Records) {
    t_eibgroup group;
    group.Cid = 7;
    group.GroupAddress = 9;
    group.Data.datalen = 3;
    group.Data.eisType = 4;
    group.Data.dataBuf = {1, 2, 3};
    EXPECT_EQ(eibgroupstaticinit(&group), 0);
    EXPECT_EQ(group.Cid, 0u);
    EXPECT_EQ(group.GroupAddress, 0);
    EXPECT_EQ(group.Data.datalen, 0);
    EXPECT_EQ(group.Data.eisType, 0);
    EXPECT_TRUE(group.Data.dataBuf.empty());
    EXPECT_EQ(eibgroupstaticinit(nullptr), -1);
    EXPECT_EQ(eibgroupstaticfree(nullptr), -1);

    t_eibdatagram d;
    d.RawPayloadBitLength = 12;
    d.RawPayload = {1};
    EXPECT_EQ(eibdatagramstaticinit(&d), 0);
    EXPECT_EQ(d.DatagramType, -1);
    EXPECT_EQ(d.RawPayloadLength, -1);
    EXPECT_EQ(d.CodedPayloadSize, -1);
    EXPECT_EQ(d.RawPayloadBitLength, 12) << "left as it was";
    EXPECT_TRUE(d.RawPayload.empty());
    EXPECT_EQ(eibdatagramstaticinit(nullptr), -1);
    EXPECT_EQ(eibdatagramstaticfree(nullptr), -1);

    // The TP-UART driver's callback: type, length and quality packed in one word.
    const uint8_t data[] = {0x0C, 0x1A, 0xFF};
    EXPECT_EQ(buildeibgroupfromTPUARTeibdatagram(5, 0x0A03, 1234, 2, data, 0x00420207, &group), 0);
    EXPECT_EQ(group.Cid, 5u);
    EXPECT_EQ(group.GroupAddress, 0x0A03);
    EXPECT_EQ(group.Data.dtime, 1234u);
    EXPECT_EQ(group.Data.modifier, 2);
    EXPECT_EQ(group.Data.eisType, 7);
    EXPECT_EQ(group.Data.datalen, 2);
    EXPECT_EQ(group.Data.quality, 0x42);
    EXPECT_EQ(group.Data.dataBuf, (std::vector<uint8_t>{0x0C, 0x1A}));
    hvratest::capture_stdout([&] {
        EXPECT_EQ(buildeibgroupfromTPUARTeibdatagram(5, 1, 0, 0, std::span<const uint8_t>(data, 1), 0x0200, &group), -1);
    });
}

}  // namespace

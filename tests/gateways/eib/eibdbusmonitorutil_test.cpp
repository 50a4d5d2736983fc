// The bus monitor's frame codec: every frame type of the table built as a
// frame and decoded back, golden frames rendered into their RECDGRAM lines,
// every skipped kind with its line, frames shorter than their length field,
// and the codec's own renderers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EIBDBusMonitorutil.h"
#include "EIButil.h"
#include "testsupport.h"
#include "logging.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& hex) {
    std::string digits;
    for (const char c : hex)
        if (c != ' ') digits += c;
    return convert_hexstringtoeibdbusmonitordatagram(digits);
}

std::string digits_of(const std::string& hex) {
    std::string digits;
    for (const char c : hex)
        if (c != ' ') digits += c;
    return digits;
}

class BusMonitorCodec : public testing::Test {
protected:
    // Every line reaches the console, the verbose ones too.
    void SetUp() override {
        saved_ = ghvra_log_level;
        saved_verbose_ = gverbose;
        ghvra_log_level = 3;
        gverbose = 1;
    }
    void TearDown() override {
        ghvra_log_level = saved_;
        gverbose = saved_verbose_;
    }

    // Decodes `frame`; the console in `console`.
    int decode(const std::vector<uint8_t>& frame, t_eibdbusmonitordatagram& out, std::string* console = nullptr) {
        int result = 0;
        const std::string text =
            hvratest::capture_stdout([&] { result = buildeibdbusmonitorstructfromEIBDBusMonitordatagram(frame, &out); });
        if (console != nullptr) *console = text;
        return result;
    }
    int saved_ = 0;
    int saved_verbose_ = 0;
};

// A frame for a service code: group or individual destination 0x0901 from
// 1.1.1, hop count 6, with `data` bytes after the service byte (none: a short
// value in its low bits).
std::vector<uint8_t> frame_for(bool group, int service, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> frame = {0xBC, 0x11, 0x01, 0x09, 0x01,
                                  static_cast<uint8_t>((group ? 0x80 : 0x00) | 0x60 | (data.size() + 1)),
                                  static_cast<uint8_t>(service >> 8), static_cast<uint8_t>(service & 0xFF)};
    for (const uint8_t b : data) frame.push_back(b);
    frame.push_back(0x00);  // check octet: the decoder does not read it
    return frame;
}

TEST_F(BusMonitorCodec, EveryFrameTypeOfTheTableDecodesToItsTypeAndName) {
    for (const auto& row : kBusMonitorFrameTypes) {
        for (const int service : {static_cast<int>(row.first), static_cast<int>(row.last)}) {
            for (const auto& data : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x12, 0x34, 0x56}}) {
                SCOPED_TRACE(std::string(row.name) + " service " + std::to_string(service) + " data bytes " +
                             std::to_string(data.size()));
                t_eibdbusmonitordatagram d;
                ASSERT_EQ(decode(frame_for(row.group, service, data), d), 0);
                EXPECT_EQ(d.DatagramType, row.type);
                EXPECT_STREQ(eibdbusmonitor_frametypename(d.DatagramType), row.name.data());
                EXPECT_EQ(d.FromPhisycalAddress, 0x1101);
                EXPECT_EQ(row.group ? d.ToGroupAddress : d.ToPhisycalAddress, 0x0901);
                EXPECT_EQ(row.group ? d.ToPhisycalAddress : d.ToGroupAddress, -1);
                EXPECT_EQ(d.RoutingCount, 6);
                if (data.empty()) {
                    EXPECT_EQ(d.RawPayload, std::vector<uint8_t>{static_cast<uint8_t>(service & 0x3F)});
                    EXPECT_EQ(d.RawPayloadBitLength, 6);
                } else {
                    EXPECT_EQ(d.RawPayload, data);
                    EXPECT_EQ(d.RawPayloadBitLength, 24);
                }
                EXPECT_EQ(d.RawPayloadLength, static_cast<int>(d.RawPayload.size()));
                EXPECT_EQ(d.CodedPayloadSize, -1);
            }
        }
    }
    // One table, 51 types numbered in order, no service code claimed twice for one destination kind.
    ASSERT_EQ(std::size(kBusMonitorFrameTypes), 51u);
    for (size_t i = 0; i < std::size(kBusMonitorFrameTypes); ++i) {
        EXPECT_EQ(kBusMonitorFrameTypes[i].type, static_cast<int>(i + 1));
        for (size_t j = i + 1; j < std::size(kBusMonitorFrameTypes); ++j) {
            const auto& a = kBusMonitorFrameTypes[i];
            const auto& b = kBusMonitorFrameTypes[j];
            if (a.group == b.group) {
                EXPECT_TRUE(a.last < b.first || b.last < a.first) << a.name << " / " << b.name;
            }
        }
    }
    EXPECT_EQ(eibdbusmonitor_frametypename(0), nullptr);
    EXPECT_EQ(eibdbusmonitor_frametypename(52), nullptr);
}

TEST_F(BusMonitorCodec, GoldenFramesGiveTheirLines) {
    struct Case {
        const char* frame;
        const char* line;  // without the whole-frame field, shown as <F>
    } const cases[] = {
        // Group write of a short value: 1.1.1 to 1/0/1, hop count 6, low priority, not repeated.
        {"BC 11 01 08 01 E1 00 81 3A", "RECDGRAM|1.1.1|1/0/1|GROUPVALUEWRITE|   6|01|<F>|0|6|LOW\n"},
        // A repeated group response with two data bytes, system priority.
        {"90 11 0A 0A 03 D3 00 40 0C 1A 00", "RECDGRAM|1.1.10|1/2/3|GROUPVALUERESPONSE|  16|0C1A|<F>|1|5|SYSTEM\n"},
        // Group read, normal priority.
        {"B4 FF FF 7F FF F1 00 00 00", "RECDGRAM|15.15.255|15/7/255|GROUPVALUEREAD|   6|00|<F>|0|7|NORMAL\n"},
        // Individual address write to everyone (service code 0x0C0).
        {"B0 11 01 00 00 E3 00 C0 12 03 00", "RECDGRAM|1.1.1|0/0/0|PHYSICALADDRESSWRITE|  16|1203|<F>|0|6|SYSTEM\n"},
        // Property value read to one device, four data bytes, urgent.
        {"B8 11 01 11 02 65 03 D5 00 01 10 01 00",
         "RECDGRAM|1.1.1|1.1.2|PROPERTYVALUEREAD|  32|00011001|<F>|0|6|URGENT\n"},
        // The two types whose names are our own.
        {"B0 11 01 11 02 61 03 C8 00", "RECDGRAM|1.1.1|1.1.2|READROUTERMEMORYREQ|   6|08|<F>|0|6|SYSTEM\n"},
        {"B0 11 01 11 02 62 03 CE 7F 00", "RECDGRAM|1.1.1|1.1.2|READROUTERSTATUSRES|   8|7F|<F>|0|6|SYSTEM\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const std::string whole = digits_of(c.frame);
        t_eibdbusmonitordatagram d;
        ASSERT_EQ(decode(bytes_of(c.frame), d), 0);
        std::optional<std::string> line;
        hvratest::capture_stdout([&] { line = eibdbusmonitor_line_from_datagram(d, whole); });
        ASSERT_TRUE(line);
        std::string expected = c.line;
        expected.replace(expected.find("<F>"), 3, whole);
        EXPECT_EQ(*line, expected);
    }
}

TEST_F(BusMonitorCodec, SkippedFramesAreRefusedWithTheirLines) {
    struct Case {
        const char* why;
        const char* frame;
        const char* line;  // part of the console
    } const cases[] = {
        {"link-layer acknowledge, a verbose line", "CC",
         "\33[0;34mEIBDBusMonitorutil->buildeibdbusmonitorstructfromEIBDBusMonitordatagram incoming frame of type "
         "LL_ACK, skip"},
        {"poll, a warning", "F0 11 01 08 01 E1 00 81 3A",
         "\33[0;33m[hvrad] EIBDBusMonitorutil->buildeibdbusmonitorstructfromEIBDBusMonitordatagram incoming frame of "
         "type L_Poll_Data, skip"},
        {"poll, one byte", "F0", "incoming frame of type L_Poll_Data, skip"},
        {"transport connect", "B0 11 01 11 02 60 80 00", "T_Connect or a T_Disconnect frame [ transport control field '32']"},
        {"transport disconnect", "B0 11 01 11 02 60 81 00", "T_Connect or a T_Disconnect frame [ transport control field '32']"},
        {"memory read of four bytes", "B0 11 01 11 02 63 02 04 00 10 00", "incoming frame type 516 unsupported, skip"},
        {"ADC read of channel 1", "B0 11 01 11 02 62 01 81 08 00", "incoming frame type 385 unsupported, skip"},
        {"group service 6", "BC 11 01 08 01 E1 01 80 00", "multicast/broadcast type 6 unsupported, skip"},
        {"group value write to one device", "BC 11 01 11 02 61 00 81 00", "incoming frame type 129 unsupported, skip"},
        {"empty", "", "is shorter than the 8 bytes it needs"},
        {"fixed part cut", "BC 11 01 08 01 E1 00", "frame of 7 bytes is shorter than the 8 bytes it needs"},
        {"length field names more data than arrived", "BC 11 01 08 01 E4 00 80 0C 1A",
         "frame of 10 bytes is shorter than the 11 bytes it needs"},
        {"length field at its largest", "BC 11 01 08 01 EF 00 80 00", "shorter than the 22 bytes it needs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        t_eibdbusmonitordatagram d;
        std::string console;
        EXPECT_EQ(decode(bytes_of(c.frame), d, &console), -1);
        EXPECT_NE(console.find(c.line), std::string::npos) << console;
    }
    EXPECT_EQ(buildeibdbusmonitorstructfromEIBDBusMonitordatagram(bytes_of("BC 11 01 08 01 E1 00 81"), nullptr), -1);
    // A poll frame is refused before the record is cleared: a used one keeps what it held.
    t_eibdbusmonitordatagram used;
    ASSERT_EQ(decode(bytes_of("BC 11 01 08 01 E1 00 81"), used), 0);
    EXPECT_EQ(decode(bytes_of("F0 11 01 08 01 E1 00 81"), used), -1);
    EXPECT_EQ(used.DatagramType, 3);
    EXPECT_EQ(used.RawPayload, std::vector<uint8_t>{0x01});
}

TEST_F(BusMonitorCodec, EveryCutOfALongFrameIsRefusedAndTheRecordIsReused) {
    const auto whole = bytes_of("B8 11 01 11 02 65 03 D5 00 01 10 01 00");
    t_eibdbusmonitordatagram d;
    for (size_t n = 0; n < whole.size() - 1; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(decode(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n)), d), -1);
    }
    ASSERT_EQ(decode(whole, d), 0);
    EXPECT_EQ(d.RawPayload.size(), 4u);
    // A short frame decoded into the same record leaves nothing of the long one.
    ASSERT_EQ(decode(bytes_of("BC 11 01 08 01 E1 00 81"), d), 0);
    EXPECT_EQ(d.RawPayload, std::vector<uint8_t>{0x01});
    EXPECT_EQ(d.ToPhisycalAddress, -1);
    EXPECT_EQ(d.ToGroupAddress, 0x0801);
    eibdbusmonitordatagramstaticfree(&d);
    EXPECT_TRUE(d.RawPayload.empty());
}

// Init puts every number of a used record back to -1 (the bit length and the
// three control fields too) and drops both payloads; free drops the payloads.
TEST_F(BusMonitorCodec, InitAndFreeOfARecord) {
    t_eibdbusmonitordatagram d;
    ASSERT_EQ(decode(bytes_of("B4 11 01 08 01 E3 00 80 0C 1A"), d), 0);
    d.CodedPayloadSize = 2;
    d.CodedPayload = {1, 2};
    EXPECT_EQ(eibdbusmonitordatagramstaticinit(&d), 0);
    for (const int number : {d.DatagramType, d.FromPhisycalAddress, d.ToPhisycalAddress, d.ToGroupAddress,
                             d.RawPayloadLength, d.RawPayloadBitLength, d.CodedPayloadSize, d.RoutingCount, d.Priority,
                             d.RepeatFlag})
        EXPECT_EQ(number, -1);
    EXPECT_TRUE(d.RawPayload.empty());
    EXPECT_TRUE(d.CodedPayload.empty());
    EXPECT_EQ(t_eibdbusmonitordatagram{}.RawPayloadBitLength, -1) << "a new record too";
    d.RawPayload = {1};
    d.CodedPayload = {2};
    EXPECT_EQ(eibdbusmonitordatagramstaticfree(&d), 0);
    EXPECT_TRUE(d.RawPayload.empty());
    EXPECT_TRUE(d.CodedPayload.empty());
    EXPECT_EQ(eibdbusmonitordatagramstaticinit(nullptr), -1);
    EXPECT_EQ(eibdbusmonitordatagramstaticfree(nullptr), -1);
}

TEST_F(BusMonitorCodec, LineBuilderAndRenderers) {
    const std::string individual = "1.1.2";
    EXPECT_EQ(eibdbusmonitor_build_message_to_gateway("1.1.1", &individual, "1/0/1", "MEMORYREAD", "   6", "01", "AB",
                                                      "0", "6", "LOW"),
              "RECDGRAM|1.1.1|1.1.2|MEMORYREAD|   6|01|AB|0|6|LOW\n");
    EXPECT_EQ(eibdbusmonitor_build_message_to_gateway("1.1.1", nullptr, "1/0/1", "GROUPVALUEWRITE", "   6", "01",
                                                      "AB", "1", "6", "LOW"),
              "RECDGRAM|1.1.1|1/0/1|GROUPVALUEWRITE|   6|01|AB|1|6|LOW\n");

    EXPECT_EQ(convert_eibdbusmonitorgroupaddresstohexstring(0x0801, "3-Level"), " 1/0/  1");
    EXPECT_EQ(convert_eibdbusmonitorgroupaddresstohexstring(0x0801, "2-level"), " 1/   1");
    EXPECT_EQ(convert_eibdbusmonitorgroupaddresstohexstring(0xFFFF, "3-LEVEL"), "31/7/255");
    std::optional<std::string> none = "unset";
    const std::string console =
        hvratest::capture_stdout([&] { none = convert_eibdbusmonitorgroupaddresstohexstring(0x0801, "4-Level"); });
    EXPECT_FALSE(none);
    EXPECT_NE(console.find("undefined groupaddress level notation"), std::string::npos);
    hvratest::capture_stdout([&] { none = convert_eibdbusmonitorgroupaddresstohexstring(0x0801, nullptr); });
    EXPECT_FALSE(none);

    EXPECT_EQ(convert_eibdbusmonitorphysicaladdresstohexstring(0xF1FF), "15.1.255");
    EXPECT_EQ(convert_eibdbusmonitorsourceaddresstohexstring(0x1101), "1101");
    EXPECT_EQ(convert_eibdbusmonitordestinationaddresstohexstring(0x00AB), "00AB");
    EXPECT_EQ(convert_eibdbusmonitordatalengthtohexstring(16), "  16");
    const uint8_t bytes[] = {0x0C, 0x1A};
    EXPECT_EQ(convert_eibdbusmonitorpayloadtohexstring(2, bytes), "0C1A");
    EXPECT_EQ(convert_eibdbusmonitordatagramtohexstring(bytes), "0C1A");
    EXPECT_EQ(convert_hexstringtoeibdbusmonitordatagram("0c1a5"), (std::vector<uint8_t>{0x0C, 0x1A}));
}

TEST_F(BusMonitorCodec, ARecordNoConverterCanRenderIsDroppedWithItsLine) {
    t_eibdbusmonitordatagram d;
    ASSERT_EQ(decode(bytes_of("BC 11 01 08 01 E1 00 81"), d), 0);
    d.RawPayload.clear();  // a record whose payload was freed
    std::optional<std::string> line = "unset";
    const std::string console = hvratest::capture_stdout([&] { line = eibdbusmonitor_line_from_datagram(d, "BC"); });
    EXPECT_FALSE(line);
    EXPECT_NE(console.find("error: convert_eibpayloadtohexstring failed, continuing on the next incoming datagram"),
              std::string::npos);
}

// The gateway's reading of a line: the EIS type by the payload's bit length
// (modulo 256), the payload decoded by it or left as its hex, and the data
// length that is no number.
TEST_F(BusMonitorCodec, ALineGivesTheRequestWithTheTypeItsLengthNames) {
    const struct {
        const char* length;
        const char* payload;
        const char* coded_type;
        const char* short_type;
        const char* value;
        bool undecodable;
    } cases[] = {
        {"   1", "01", "EIS_1_Switching", "1", "1", false},
        {"   2", "03", "EIS_8_PriorityControl", "8C", "3", false},
        {"   4", "0B", "EIS_2_DimmingControl", "2C", "11", false},
        {"  32", "41C80000", "EIS_9_FloatValue", "9", "   25.00", false},
        {" 262", "01", "EIS_1_Switching", "1", "1", false},  // 6 bits once more
        {"  16", "ZZ", "EIS_5_Value", "5", "ZZ", true},       // its type refuses it: the hex
        {"  12", "0ABC", "  12", "  12", "0ABC", false},     // no type has 12 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string_view fields[] = {"RECDGRAM", "1.1.1", "1/0/1", "GROUPVALUEWRITE", c.length,
                                           c.payload,  "BCXX",  "0",     "6",     "LOW"};
        std::optional<BusMonitorRequest> request;
        const std::string console =
            hvratest::capture_stdout([&] { request = eibdbusmonitor_request_from_fields(fields, "head"); });
        ASSERT_TRUE(request);
        const BusMonitorRequest expected = {"1.1.1", "1/0/1", "GROUPVALUEWRITE", c.length, c.payload, "BCXX",
                                            c.coded_type, c.value, "0", "6", "LOW", c.short_type};
        EXPECT_EQ(*request, expected);
        EXPECT_EQ(console.find("head unable to decode payload into string value for incoming datagram 'BCXX', using "
                               "default raw value...") != std::string::npos,
                  c.undecodable);
    }
    const std::string_view bad[] = {"RECDGRAM", "1.1.1", "1/0/1", "GROUPVALUEWRITE", "8x", "C8", "BC", "0", "6", "LOW"};
    std::optional<BusMonitorRequest> none;
    const std::string console = hvratest::capture_stdout([&] { none = eibdbusmonitor_request_from_fields(bad, "head"); });
    EXPECT_FALSE(none);
    EXPECT_NE(console.find("head error calling convert_hexstringtodatalength, ignoring notify"), std::string::npos);
}

}  // namespace

// The IBS codec against the modules' own byte examples: payloads, frames,
// the listener's frame scan, the received-value decoder and the conversions.
#include "ibs_codec.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ibs;

namespace {

std::vector<uint8_t> bytes_of(std::string_view hex) {
    std::vector<uint8_t> out;
    for (size_t at = 0; at + 1 < hex.size(); at += 3)
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(hex.substr(at, 2)), nullptr, 16)));
    return out;
}

bool has_note(const Notes& notes, std::string_view part) {
    if (part.empty()) return true;
    return std::any_of(notes.begin(), notes.end(), [&](const Note& n) { return n.text.find(part) != std::string::npos; });
}

// A frame from a module at `source` with this payload, as the adapter sends it.
std::vector<uint8_t> module_frame(Address source, Address destination, Payload payload, uint8_t object = PDS2) {
    std::vector<uint8_t> message{0x00, static_cast<uint8_t>(destination.node),
                                 static_cast<uint8_t>(source.branch << 4 | destination.branch),
                                 static_cast<uint8_t>(source.node), object};
    message.insert(message.end(), payload.begin(), payload.end());
    std::vector<uint8_t> frame{0x10, 0x02};
    for (uint8_t b : message) {
        frame.push_back(b);
        if (b == 0x10) frame.push_back(b);
    }
    frame.insert(frame.end(), {0x10, 0x03, static_cast<uint8_t>(ibscanserial_outgoing_checksum(message))});
    return frame;
}

}  // namespace

TEST(IbsEncode, AcceptedCombinations) {
    struct Case {
        const char *channel, *device, *type, *value, *record, *payload;
    };
    const Case cases[] = {
        {"3", "PDS2", "0", "1", "35", "0023040100000000"},
        {"1", "PDS6", "0 - Boolean", "0", "35", "0023010000000000"},
        {"2", "6", "0", "1", "35", "0023020100000000"},
        {"8", "2", "0", "1", "35", "0023800100000000"},
        {"64", "PDS2", "2", "255", "37", "00254000C7000000"},  // 255 x 0.7843 is 199 in single precision
        {"65", "PDS6", "1", "100", "37", "00254100C8000000"},
        {"65", "PDS6", "2 - Numeric [0..255]", "1", "37", "0025410000000000"},
        {"64", "PDS2", "3", "10", "37", "00254000C8000000"},
        {"64", "PDS2", "4", "200", "37", "00254000C8000000"},
        {"64", "PDS6", "4", "50", "37", "0025400032000000"},  // a raw type goes as for a PDS2
        {"64", "PDS2", "1", "", "37", "0025400000000000"},    // an empty value reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.type + " ch " + c.channel + " = " + c.value);
        const auto encoded = ibs_encode_payload(c.channel, c.device, c.type, c.value);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(encoded->data_length, "8");
        EXPECT_EQ(encoded->record_type, c.record);
        EXPECT_EQ(encoded->payload, c.payload);
    }
}

TEST(IbsEncode, Refusals) {
    struct Case {
        const char *channel, *device, *type, *value, *line;
    };
    const Case cases[] = {
        {"64", "PDS6", "1", "10", "channel number 64 is out of bound for data type NUMERIC 0-100 device PDS6"},
        {"9", "PDS2", "0", "1", "channel number 9 is out of bound for data type BOOLEAN device PDS2"},
        {"3", "PDS6", "0", "1", "channel number 3 is out of bound for data type BOOLEAN device PDS6"},
        {"1", "PDS2", "0", "2", "BOOLEAN payload value can be only into range [ 0, 1 ]"},
        {"64", "PDS2", "1", "1.5", "NUMERIC payload value can be only into range [ 0, 100 ]"},
        {"64", "PDS2", "2", "abc", "NUMERIC payload value can be only into range [ 0, 255 ]"},
        {"64", "PDS2", "3", "11", "NUMERIC payload value can be only into range [ 0, 10 ]"},
        {"64", "PDS2", "4", "-1", "NUMERIC payload value can be only into range [ 0, 200 ]"},
        {"1", "PDS4", "0", "1", "dsttype PDS4 currently unsupported for outgoing datagrams"},
        {"1", "PC", "0", "1", "dsttype PC currently unsupported"},
        {"1", "PDS3", "0", "1", "error converting dsttype 'PDS3' into numeric value"},
        {"1", "PDS2", "6", "1", "error converting datatype '6' into numeric value"},
        {"", "PDS2", "0", "1", "channel is null or empty"},
        {"x", "PDS2", "0", "1", "error converting dstchannel 'x' into numeric value"},
        {"15", "PDS6", "5", "4", "keymap"},  // nothing can be written for a key map
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.type + " ch " + c.channel + " = " + c.value);
        Notes notes;
        EXPECT_FALSE(ibs_encode_payload(c.channel, c.device, c.type, c.value, &notes));
        EXPECT_TRUE(has_note(notes, c.line));
    }
}

TEST(IbsDecode, ValuesByRecordTypeAndEvent) {
    struct Case {
        int32_t channel, type, record;
        std::array<uint8_t, 6> data;
        int32_t result;
        const char* value;  // nullptr: none
    };
    const Case cases[] = {
        {3, 0, 25, {0x04, 0, 0, 0, 0, 0}, 0, "1"},
        {2, 0, 25, {0x04, 0, 0, 0, 0, 0}, 0, "0"},
        {9, 0, 25, {0xFF, 0, 0, 0, 0, 0}, -1, nullptr},
        {64, 1, 25, {0, 0, 0x12, 0xF4, 0, 0}, 0, "292"},  // 0x12 x 16 + 4, unscaled
        {15, 0, 26, {0x01, 0, 0, 0, 0, 0}, 0, "1"},       // the PIR state in bit 0
        {15, 0, 26, {0xFE, 0, 0, 0, 0, 0}, 0, "0"},
        {14, 0, 26, {0x01, 0, 0, 0, 0, 0}, -1, nullptr},
        {15, 1, 26, {0x01, 0, 0, 0, 0, 0}, 0, nullptr},
        {2, 0, 39, {0x02, 0, 0, 0, 0, 0}, 0, "1"},
        {64, 1, 39, {0, 200, 0, 0, 0, 0}, 0, "100"},
        {64, 2, 39, {0, 200, 0, 0, 0, 0}, 0, "255"},
        {64, 3, 39, {0, 200, 0, 0, 0, 0}, 0, "10"},
        {64, 4, 39, {0, 200, 0, 0, 0, 0}, 0, "200"},
        {64, 2, 39, {0, 1, 0, 0, 0, 0}, 0, "1"},
        {64, 5, 39, {0, 1, 0, 0, 0, 0}, 0, nullptr},
        {3, 0, 40, {0x04, 0, 0, 0, 0, 0}, -1, nullptr},  // a PDS6 has two outputs
        {65, 1, 40, {0, 100, 0, 0, 0, 0}, 0, "50"},
        {15, 0, 0, {1, 11, 0, 0, 0, 0}, 0, "1"},
        {1, 0, 0, {1, 11, 0, 0, 0, 0}, -1, nullptr},
        {2, 1, 0, {1, 13, 2, 0x0A, 0x35, 0}, 0, "165"},
        {3, 1, 0, {1, 13, 2, 0x0A, 0x35, 0}, -1, nullptr},
        {2, 0, 0, {1, 13, 2, 0x0A, 0x35, 0}, -1, nullptr},
        {2, 0, 0, {1, 14, 0x02, 0x02, 0, 0}, 0, "1"},
        {2, 0, 0, {1, 14, 0x01, 0x02, 0, 0}, -1, nullptr},  // mask bit clear
        {9, 0, 0, {1, 14, 0xFF, 0xFF, 0, 0}, -1, nullptr},
        {1, 5, 0, {1, 15, 6, 0, 0, 0}, 0, "6"},
        {1, 0, 0, {1, 15, 6, 0, 0, 0}, -1, nullptr},
        {1, 3, 0, {1, 15, 6, 0, 0, 0}, -1, nullptr},
        {64, 1, 0, {1, 16, 0, 0, 200, 0}, 0, "100"},
        {64, 0, 0, {1, 16, 0, 0, 200, 0}, -1, nullptr},
        {1, 0, 0, {1, 12, 0, 0, 0, 0}, -1, nullptr},
        {1, 0, 0, {1, 30, 0, 0, 0, 0}, -1, nullptr},
        {1, 0, 0, {1, 17, 0, 0, 0, 0}, 0, nullptr},
        {1, 0, 35, {0xFF, 0, 0, 0, 0, 0}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("record " + std::to_string(c.record) + " event " + std::to_string(c.data[1]) + " type " +
                     std::to_string(c.type) + " ch " + std::to_string(c.channel));
        const Decoded d = ibs_decode_payload(c.channel, c.type, c.record, std::span<const uint8_t, 6>(c.data));
        EXPECT_EQ(d.result, c.result);
        if (c.value == nullptr) EXPECT_FALSE(d.value);
        else EXPECT_EQ(d.value.value_or("none"), c.value);
    }
    Notes notes;
    const std::array<uint8_t, 6> masked{1, 14, 0x01, 0x02, 0, 0};
    ibs_decode_payload(2, 0, 0, masked, &notes);
    EXPECT_TRUE(has_note(notes, "The channel number 2 mask is OFF"));
}

TEST(IbsConversions, Addresses) {
    struct Case {
        const char* text;
        bool ok;
        const char* line;
    };
    const Case cases[] = {
        {"15.255", true, ""},   {"0.0", true, ""},     {"1.5", true, ""},
        {"16.0", false, "must live between 0/0 and 15/255"}, {"1.256", false, "must live between"},
        {"-1.5", false, "must live between"},          {"1", false, "address is invalid 2"},
        {"1.2.3", false, "address is invalid 3"},      {"", false, "null or empty"},
        {".", false, "address is invalid 1"},          {"a.b", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Notes notes;
        EXPECT_EQ(convert_hexstringtoibsaddress(c.text, &notes).has_value(), c.ok);
        EXPECT_TRUE(has_note(notes, c.line));
    }
    EXPECT_EQ(convert_ibsaddresstohexstring(15, 255).value_or(""), "15.255");
    EXPECT_FALSE(convert_ibsaddresstohexstring(16, 0));
    EXPECT_FALSE(convert_ibsaddresstohexstring(1, 256));
}

TEST(IbsConversions, TypesAndPayloadTexts) {
    EXPECT_EQ(convert_hexstringtoibsdatatype("5 - Keymap of remote controller"), 5);
    EXPECT_EQ(convert_hexstringtoibsdatatype("4 - Numeric Raw [0..200] (step 50 mV)"), 4);
    EXPECT_EQ(convert_hexstringtoibsdatatype("0 - boolean"), -1);  // compared exactly
    EXPECT_TRUE(check_datatypeasbooleanibs("0"));
    EXPECT_FALSE(check_datatypeasbooleanibs("1 - Numeric [0..100]"));
    Notes notes;
    EXPECT_FALSE(check_datatypeasbooleanibs("x", &notes));
    EXPECT_TRUE(has_note(notes, "check_datatypeasbooleanibs error converting datatype x"));
    EXPECT_EQ(convert_hexstringtoibsdatarecordtype("201"), 201);
    EXPECT_EQ(convert_hexstringtoibsdatarecordtype("27"), -1);
    EXPECT_EQ(convert_hexstringtoibsdatarecordtype("035"), -1);
    EXPECT_FALSE(convert_hexstringtoibspayload("00112233445566778"));  // 17 digits
    EXPECT_FALSE(convert_hexstringtoibspayload("00G1"));
    EXPECT_EQ(convert_hexstringtoibspayload("0a23").value(), (Payload{0x0A, 0x23, 0, 0, 0, 0, 0, 0}));
}

TEST(IbsFrame, BuiltFramesWithStuffing) {
    struct Case {
        const char *destination, *payload, *frame;
    };
    const Case cases[] = {
        {"1.5", "0023040100000000", "10 02 00 05 F1 FF 00 00 23 04 01 00 00 00 00 10 03 E2"},
        {"2.16", "00254000C8000000", "10 02 00 10 10 F2 FF 00 00 25 40 00 C8 00 00 00 10 03 D1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        const auto frame = buildibscandatagram(c.destination, "35", "8", c.payload);
        ASSERT_TRUE(frame);
        EXPECT_EQ(*frame, bytes_of(c.frame));
        EXPECT_EQ(ibscanserial_incoming_checksum(*frame), frame->back());
    }
    struct Refusal {
        const char *destination, *record, *length, *payload, *line;
    };
    const Refusal refusals[] = {
        {"16.1", "35", "8", "00", "error converting destination address"},
        {"1.5", "0", "8", "00", "error converting recordtype"},
        {"1.5", "27", "8", "00", "error converting recordtype"},
        {"1.5", "35", "", "00", "error converting data length"},
        {"1.5", "35", "8", "0023Z4", "error converting payload"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.line);
        Notes notes;
        EXPECT_FALSE(buildibscandatagram(r.destination, r.record, r.length, r.payload, &notes));
        EXPECT_TRUE(has_note(notes, r.line));
    }
    EXPECT_EQ(ibscanserial_outgoing_checksum({}), -1);
}

TEST(IbsListener, FramesFromTheAdapter) {
    const Payload outputs{0x00, 39, 0x01, 0xC8, 0, 0, 0, 0};
    const std::vector<uint8_t> frame = module_frame({1, 5}, {15, 255}, outputs);
    const std::string line = "RECDGRAM|1.5|15.255|39|6|01C800000000\n";

    {  // one frame over two writes, its checksum in the second
        ListenerBuffer buffer;
        ASSERT_TRUE(buffer.append(std::span(frame).first(frame.size() - 1)));
        EXPECT_FALSE(buffer.next());
        ASSERT_TRUE(buffer.append(std::span(frame).last(1)));
        const auto taken = buffer.next();
        ASSERT_TRUE(taken);
        EXPECT_EQ(recdgram_line(*taken, buffer.held()).value_or(""), line);
        EXPECT_FALSE(buffer.next());
        EXPECT_TRUE(buffer.held().empty());
    }
    {  // two frames in one write: both handed over before the next read
        const std::vector<uint8_t> second = module_frame({2, 16}, {15, 255}, {0x00, 25, 0x10, 0x03, 0, 0, 0, 0});
        std::vector<uint8_t> both = frame;
        both.insert(both.end(), second.begin(), second.end());
        ListenerBuffer buffer;
        ASSERT_TRUE(buffer.append(both));
        const auto one = buffer.next();
        const auto two = buffer.next();
        ASSERT_TRUE(one && two);
        EXPECT_EQ(*one, frame);
        EXPECT_EQ(*two, second);
        EXPECT_EQ(recdgram_line(*two, {}).value_or(""), "RECDGRAM|2.16|15.255|25|6|100300000000\n");
        EXPECT_FALSE(buffer.next());
    }
}

TEST(IbsListener, DoubledDleBeforeTheEndMarker) {
    // Data bytes 0x10 0x03 early in the message are stuffed as 10 10 03: not the end.
    const std::vector<uint8_t> frame = module_frame({1, 2}, {15, 255}, {0x00, 25, 0x10, 0x03, 0, 0, 0, 0});
    ASSERT_EQ(frame[9], 0x10);
    ASSERT_EQ(frame[10], 0x10);
    ASSERT_EQ(frame[11], 0x03);
    ListenerBuffer buffer;
    ASSERT_TRUE(buffer.append(std::span(frame).first(13)));
    EXPECT_FALSE(buffer.next());
    ASSERT_TRUE(buffer.append(std::span(frame).subspan(13)));
    const auto taken = buffer.next();
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, frame);
    EXPECT_EQ(recdgram_line(*taken, {}).value_or(""), "RECDGRAM|1.2|15.255|25|6|100300000000\n");
}

TEST(IbsListener, DroppedFrames) {
    struct Case {
        std::vector<uint8_t> frame;
        Level level;
        const char* line;
    };
    std::vector<uint8_t> bad_sum = module_frame({1, 5}, {15, 255}, {0x00, 39, 1, 0, 0, 0, 0, 0});
    bad_sum.back() ^= 0x01;
    const Case cases[] = {
        {bad_sum, Level::Error, "error: checksum calculated"},
        {module_frame({1, 5}, {15, 255}, {0x00, 11, 0, 0, 0, 0, 0, 0}), Level::Warning,
         "payload 11 is unsupported for marovex supervision, skip"},
        {module_frame({1, 5}, {15, 255}, {0x00, 110, 0, 0, 0, 0, 0, 0}), Level::Warning,
         "payload 110 is unsupported for marovex supervision, skip"},
        {module_frame({1, 5}, {15, 255}, {0x00, 27, 0, 0, 0, 0, 0, 0}), Level::Error,
         "payload 27 is unsupported in IBS protocol, skip"},
        {module_frame({1, 5}, {15, 255}, {0x00, 50, 0, 0, 0, 0, 0, 0}), Level::Error,
         "payload 50 is unsupported in IBS protocol, skip"},
        {module_frame({1, 5}, {15, 255}, {0x01, 39, 0, 0, 0, 0, 0, 0}), Level::Warning, "MultiMessage field"},
        {module_frame({1, 5}, {15, 255}, {0x00, 39, 0, 0, 0, 0, 0, 0}, 3), Level::Warning, "ObjectType field"},
        {module_frame({1, 5}, {15, 255}, {0x00, 39, 0, 0, 0, 0, 0, 0}, 0x0A), Level::Warning, "ProductType field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ListenerBuffer buffer;
        ASSERT_TRUE(buffer.append(c.frame));
        const auto taken = buffer.next();
        ASSERT_TRUE(taken);
        Notes notes;
        EXPECT_FALSE(recdgram_line(*taken, buffer.held(), &notes));
        const auto hit = std::find_if(notes.begin(), notes.end(),
                                      [&](const Note& n) { return n.text.find(c.line) != std::string::npos; });
        ASSERT_NE(hit, notes.end());
        EXPECT_EQ(hit->level, c.level);
    }
}

TEST(IbsListener, Overflow) {
    ListenerBuffer buffer;
    const std::vector<uint8_t> noise(4000, 0x55);
    ASSERT_TRUE(buffer.append(noise));
    EXPECT_FALSE(buffer.append(std::vector<uint8_t>(97, 0x55)));  // would pass 4096: all dropped
    EXPECT_TRUE(buffer.held().empty());
    const std::vector<uint8_t> frame = module_frame({1, 5}, {15, 255}, {0x00, 39, 1, 0, 0, 0, 0, 0});
    ASSERT_TRUE(buffer.append(frame));
    EXPECT_EQ(buffer.next().value_or(std::vector<uint8_t>{}), frame);
}

// The TECHNOLIFEdom datagrams by tables: every command the speaker builds
// with its five bytes, the arguments it refuses, every datagram the listener
// decodes with its records and texts, and the payload conversions at their
// edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "TECHNOLIFEdomutil.h"
#include "technolifedom_codec.h"

namespace {

tldom::Datagram datagram_of(const std::string& hex) {
    tldom::Datagram d{};
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(std::stoul(hex.substr(i * 2, 2), nullptr, 16));
    return d;
}

struct BuildCase {
    const char* devicetype;
    const char* device;
    const char* command;
    const char* channel;
    const char* address;
    const char* value;
    const char* bytes;
};

TEST(TechnolifedomBuild, EveryCommandRowGivesItsBytes) {
    const BuildCase cases[] = {
        {"DIGITAL", "3", "TECHNOLIFEdom_NCMD", "2", "NO-VALUE", "1", "5510030202"},
        {"DIGITAL", "3", "TECHNOLIFEdom_NCMD", "2", "NO-VALUE", "0", "5510030200"},
        {"DIGITAL", "3", "TECHNOLIFEdom_NCMD", "2", "NO-VALUE", "1.00", "5510030202"},
        {"DIGITAL", "3", "TECHNOLIFEdom_NCMD", "9", "NO-VALUE", "1", "5510030000"},
        {"DIGITAL", "3", "TECHNOLIFEdom_NCMD", "0", "NO-VALUE", "1", "5510030000"},
        {"DIGITAL", "3", "TECHNOLIFEdom_NCMD", "8", "NO-VALUE", "0.5", "5510038040"},
        {"ANALOGIC", "4", "TECHNOLIFEdom_NCMD", "2", "NO-VALUE", "2.5", "B702040002"},
        {"ANALOGIC", "4", "TECHNOLIFEdom_NCMD", "2", "NO-VALUE", "3.5", "B702040004"},
        {"ANALOGIC", "4", "TECHNOLIFEdom_NCMD", "2", "NO-VALUE", "254.6", "B7020400FF"},
        {"DIGITAL", "3", "TECHNOLIFEdom_FORCE", "8", "NO-VALUE", "1", "5522038080"},
        {"ANALOGIC", "4", "TECHNOLIFEdom_FORCE", "1", "NO-VALUE", "200", "B7010400C8"},
        {"DIGITAL", "9", "TECHNOLIFEdom_POLLING", "1", "NO-VALUE", "NO-VALUE", "5521090000"},
        {"ANALOGIC", "9", "TECHNOLIFEdom_POLLING", "3", "NO-VALUE", "NO-VALUE", "B503090000"},
        {"ANALOGIC", "7", "TECHNOLIFEdom_PROPERTY_GETVALUE", "NO-VALUE", "44", "NO-VALUE", "7700072C00"},
        {"ANALOGIC", "7", "TECHNOLIFEdom_PROPERTY_GETVALUE", "NO-VALUE", "300", "NO-VALUE", "7801072C00"},
        {"ANALOGIC", "7", "TECHNOLIFEdom_PROPERTY_GETVALUE", "NO-VALUE", "-1", "NO-VALUE", "770007FF00"},
        {"ANALOGIC", "7", "TECHNOLIFEdom_PROPERTY_SETVALUE", "NO-VALUE", "300", "21", "AB01072C15"},
        {"ANALOGIC", "7", "TECHNOLIFEdom_PROPERTY_SETVALUE", "NO-VALUE", "44", "21", "AA00072C15"},
        {"DIGITAL", "12", "TECHNOLIFEdom_ZONE_NCMD", "NO-VALUE", "NO-VALUE", "1", "55110C0001"},
        {"DIGITAL", "12", "TECHNOLIFEdom_ZONE_FORCE", "NO-VALUE", "NO-VALUE", "0", "55110CFF00"},
        {"DIGITAL", "6", "TECHNOLIFEdom_CR_RESPONSE", "NO-VALUE", "NO-VALUE", "NO-VALUE", "5546060000"},
        {"ANALOGIC", "5", "TECHNOLIFEdom_SETPOINT_SETVALUE", "NO-VALUE", "NO-VALUE", "21.5", "AA01050016"},
        {"9", "5", "TECHNOLIFEdom_THERMOMODE_SETVALUE", "NO-VALUE", "NO-VALUE", "2", "AA00050902"},
        {"8", "5", "TECHNOLIFEdom_THERMOMODE_GETVALUE", "NO-VALUE", "NO-VALUE", "NO-VALUE", "7700050800"},
        {"ANALOGIC", "4", "TECHNOLIFEdom_DIMMERONOFF", "1", "NO-VALUE", "7", "B811040001"},
        {"ANALOGIC", "4", "TECHNOLIFEdom_DIMMERONOFF", "240", "NO-VALUE", "0", "B800040000"},
        {"ANALOGIC", "4", "TECHNOLIFEdom_RGB_SETVALUE", "2", "NO-VALUE", "63488", "AC0204F800"},
        {"ANALOGIC", "12", "TECHNOLIFEdom_ZONE_RGB", "NO-VALUE", "NO-VALUE", "63488", "AE000CF800"},
        {"ANALOGIC", "4", "TECHNOLIFEdom_RGB_GETVALUE", "2", "NO-VALUE", "NO-VALUE", "AD02040000"},
    };
    for (const BuildCase& c : cases) {
        uint8_t out[5] = {};
        int length = 0;
        ASSERT_EQ(buildtechnolifedomdatagram(c.devicetype, c.device, c.command, c.channel, c.address, c.value, length,
                                             out),
                  0)
            << c.command << " " << c.value;
        EXPECT_EQ(length, 5);
        EXPECT_EQ(convert_technolifedomdatagramtohexstring(length, out), c.bytes) << c.command << " " << c.value;
    }
}

TEST(TechnolifedomBuild, RefusalsNameTheArgument) {
    struct Refusal {
        BuildCase args;
        tldom::BuildFault fault;
    };
    using F = tldom::BuildFault;
    const Refusal cases[] = {
        {{"ANALOGIC", "4", "TECHNOLIFEdom_RGB_SETVALUE", "2", "0", "63488.00", ""}, F::Payload},
        {{"ANALOGIC", "4", "TECHNOLIFEdom_RGB_SETVALUE", "2", "0", "65536", ""}, F::Payload},
        {{"ANALOGIC", "4", "TECHNOLIFEdom_ZONE_ANALOGIC", "2", "0", "1", ""}, F::UnknownCommand},
        {{"DIGITAL", "4", "TECHNOLIFEdom_ALARM", "2", "0", "1", ""}, F::UnknownCommand},
        {{"DIGITAL", "4", "technolifedom_ncmd", "2", "0", "1", ""}, F::UnknownCommand},
        {{"DIGITAL", "4", "TECHNOLIFEdom_NCMDX", "2", "0", "1", ""}, F::UnknownCommand},
        {{"RELAY", "4", "TECHNOLIFEdom_NCMD", "2", "0", "1", ""}, F::UnknownDevice},
        {{"digital", "4", "TECHNOLIFEdom_POLLING", "2", "0", "1", ""}, F::UnknownDevice},
        {{"DIGITAL", "256", "TECHNOLIFEdom_NCMD", "2", "0", "1", ""}, F::DeviceNumber},
        {{"DIGITAL", "3x", "TECHNOLIFEdom_CR_RESPONSE", "2", "0", "1", ""}, F::DeviceNumber},
        {{"DIGITAL", "256", "TECHNOLIFEdom_ZONE_NCMD", "2", "0", "1", ""}, F::ZoneNumber},
        {{"DIGITAL", "3", "TECHNOLIFEdom_NCMD", "x", "0", "1", ""}, F::ChannelNumber},
        {{"DIGITAL", "3", "TECHNOLIFEdom_NCMD", "256", "0", "1", ""}, F::ChannelNumber},
        {{"DIGITAL", "3", "TECHNOLIFEdom_NCMD", "2", "0", "2", ""}, F::Value},
        {{"ANALOGIC", "3", "TECHNOLIFEdom_NCMD", "2", "0", "256", ""}, F::Value},
        {{"ANALOGIC", "3", "TECHNOLIFEdom_NCMD", "2", "0", "-0.5", ""}, F::Value},
        {{"ANALOGIC", "3", "TECHNOLIFEdom_NCMD", "2", "0", "nan", ""}, F::Value},
        {{"ANALOGIC", "3", "TECHNOLIFEdom_NCMD", "2", "0", "12 ", ""}, F::Value},
        {{"DIGITAL", "3", "TECHNOLIFEdom_ZONE_NCMD", "2", "0", "1.5", ""}, F::Value},
        {{"ANALOGIC", "7", "TECHNOLIFEdom_PROPERTY_SETVALUE", "0", "65536", "1", ""}, F::PropertyAddress},
        {{"ANALOGIC", "7", "TECHNOLIFEdom_PROPERTY_SETVALUE", "0", "-1", "1", ""}, F::PropertyAddress},
        {{"ANALOGIC", "7", "TECHNOLIFEdom_PROPERTY_GETVALUE", "0", "NO-VALUE", "1", ""}, F::PropertyAddress},
        {{"DIGITAL", "5", "TECHNOLIFEdom_THERMOMODE_SETVALUE", "0", "0", "1", ""}, F::DeviceType},
        {{"256", "5", "TECHNOLIFEdom_THERMOMODE_GETVALUE", "0", "0", "1", ""}, F::DeviceType},
    };
    for (const Refusal& c : cases) {
        const tldom::Built built =
            tldom::build({c.args.devicetype, c.args.device, c.args.command, c.args.channel, c.args.address,
                          c.args.value});
        EXPECT_EQ(built.fault, c.fault) << c.args.command << " " << c.args.devicetype << " " << c.args.value;
        uint8_t out[5] = {};
        int length = 0;
        EXPECT_EQ(buildtechnolifedomdatagram(c.args.devicetype, c.args.device, c.args.command, c.args.channel,
                                             c.args.address, c.args.value, length, out),
                  -1);
    }
    EXPECT_EQ(tldom::argument_label(F::Payload), "Payload");
    EXPECT_EQ(tldom::argument_label(F::DeviceType), "Device Type");
}

// A record as "device type/device/zone/code/channel/address/FB/SB/flag".
std::string shown(const t_technolifedomdata& r) {
    char out[96];
    snprintf(out, sizeof out, "%d/%d/%d/%d/%d/%d/%d/%d/%d", r.DeviceType, r.DeviceNumber, r.ZoneNumber, r.CommandType,
             r.ChannelNumber, r.PropertyAddress, r.FBValue, r.SBValue, r.Flag);
    return out;
}

TEST(TechnolifedomDecode, EveryRowGivesItsRecord) {
    struct Case {
        const char* hex;
        const char* record;
        const char* description;
    };
    const Case cases[] = {
        {"3300050905", "0/5/-1/58/2/9/5/0/0", "Analogic Module Thermostat Mode Setting/Status Response 51-0"},
        {"3300050800", "0/5/-1/58/1/8/0/0/0", "Analogic Module Thermostat Mode Setting/Status Response 51-0"},
        {"3300051A07", "0/5/-1/62/2/26/7/0/0", "Memory read/write response 51-0"},
        {"3300051907", "0/5/-1/62/1/25/7/0/0", "Memory read/write response 51-0"},
        {"3301051510", "0/5/-1/54/1/21/16/0/0", "Analogic Module Thermostat SetPoint Setting Response 51-1"},
        {"3302051510", "0/5/-1/62/1/21/16/0/0", "Read Write Memory Address Response 51"},
        {"3401052C09", "0/5/-1/62/1/300/9/0/0", "Read Write Memory Address Response 52  with memory page management"},
        {"3C0205F800", "0/5/-1/64/2/0/248/0/0", "RGB Command Response 60"},
        {"5510030202", "1/3/-1/31/2/0/2/0/0", "Digital Module normal command Request 85-16"},
        {"55110C0001", "1/-1/12/32/0/0/1/0/0", "Digital Module Zone datagram 85-17"},
        {"55110CFF00", "1/-1/12/33/255/0/0/0/0", "Digital Module Zone datagram 85-17"},
        {"5521090000", "2/9/-1/34/0/0/0/0/0", "Analogic/Digital Module presence Request 85-33"},
        {"5522038080", "1/3/-1/35/128/0/128/0/0", "Digital Module outs forcing Request 85-34"},
        {"5546060000", "1/6/-1/46/0/0/0/0/0", "Digital Module CR Response 85-70"},
        {"7700050903", "0/5/-1/55/2/0/3/0/0", "Analogic Module Thermostat Mode status Request 119"},
        {"7801052C00", "0/5/-1/61/1/300/0/0/0", "Memory Read Request 120 with memory page management"},
        {"AA00050802", "0/5/-1/57/1/0/2/0/0", "Analogic Module Thermostat Mode set Request 170-0"},
        {"AA01051516", "0/5/-1/53/-1/0/21/22/0", "Analogic Module set point set Request 170-1"},
        {"AA02052C15", "0/5/-1/63/1/44/21/0/0", "Write memory set Request 170-0"},
        {"AB01072C15", "0/7/-1/63/1/300/21/0/0", "Write memory set Request 171 with memory page management"},
        {"AC0204F800", "0/4/-1/65/2/0/248/0/0", "RGB Command 172"},
        {"AD02040000", "0/4/-1/70/2/0/0/0/0", "RGB Module GetValue Request 173"},
        {"B401040305", "0/4/-1/37/3/0/5/0/1", "Analogic Module status Request 180"},
        {"B504050000", "0/5/-1/51/0/0/0/0/0", "Analogic Module TBTERM1 setpoint status Request 181-4"},
        {"B508050000", "0/5/-1/51/0/0/0/0/0", "Analogic Module TTOUCH28 setpoint status Request 181-8"},
        {"B502050000", "0/5/-1/38/2/0/0/0/0", "Analogic Module status Request 181"},
        {"B60205172A", "0/5/-1/48/2/0/23/42/0", "Analogic Module status BINARY Response  || value setting Response 182"},
        {"B702040002", "0/4/-1/31/2/0/2/0/0", "Analogic Module set outputs Request 183"},
        {"B80F040001", "0/4/-1/60/15/0/1/0/0", "Analogic Module set/reset outputs Response 184"},
        {"B810040001", "0/0/0/0/0/0/0/0/0", ""},
        {"BB04052305", "0/5/-1/52/4/0/35/5/0", "Analogic Module SetPoint status TBTERM1 Response 187-4"},
        {"BB08052305", "0/5/-1/52/8/0/35/5/0", "Analogic Module SetPoint status TTOUCH28 Response 187-8"},
        {"BB02052305", "0/5/-1/50/2/0/35/5/0", "Analogic Module Status BCD Response 187"},
    };
    for (const Case& c : cases) {
        const tldom::Decoded d = tldom::decode(datagram_of(c.hex));
        ASSERT_TRUE(d.known) << c.hex;
        EXPECT_EQ(d.count, 1) << c.hex;
        EXPECT_EQ(shown(d.records[0]), c.record) << c.hex;
        EXPECT_EQ(d.description, c.description) << c.hex;
        EXPECT_EQ(d.bit_count, std::string(c.hex).rfind("B6", 0) == 0 ? 1 : 0) << c.hex;
    }
}

TEST(TechnolifedomDecode, BitRecordsOnePerChannel) {
    struct Case {
        const char* hex;
        int count;
        int code;
        const char* values;  // FBValue of channel 1, 2, ...
    };
    const Case cases[] = {
        {"5500030005", 8, 41, "10100000"},
        {"5501060180", 16, 44, "1000000000000001"},
        {"5502030081", 8, 45, "10000001"},
        {"5509030040", 8, 45, "00000010"},
        {"550E06FF00", 16, 44, "1111111100000000"},
        {"5580060100", 16, 44, "1000000000000000"},
        {"55F0060002", 16, 44, "0000000001000000"},
    };
    for (const Case& c : cases) {
        const tldom::Decoded d = tldom::decode(datagram_of(c.hex));
        ASSERT_TRUE(d.known) << c.hex;
        ASSERT_EQ(d.count, c.count) << c.hex;
        EXPECT_EQ(d.bit_count, c.count) << c.hex;
        std::string values;
        for (int i = 0; i < d.count; ++i) {
            const t_technolifedomdata& r = d.records[static_cast<size_t>(i)];
            values += static_cast<char>('0' + r.FBValue);
            EXPECT_EQ(r.ChannelNumber, i + 1);
            EXPECT_EQ(r.DeviceType, 1);
            EXPECT_EQ(r.DeviceNumber, datagram_of(c.hex)[2]);
            EXPECT_EQ(r.ZoneNumber, -1);
            const bool remote = std::string(c.hex).rfind("5580", 0) == 0 && i == 0;
            EXPECT_EQ(r.CommandType, remote ? 36 : c.code) << c.hex << " channel " << i + 1;
        }
        EXPECT_EQ(values, c.values) << c.hex;
    }
}

TEST(TechnolifedomDecode, UnknownDatagramsDoNotDecode) {
    for (const char* hex : {"AE000CF800", "B900000000", "0100000000", "5599030000", "55110C0500", "FF00000000"}) {
        uint8_t bytes[5];
        const tldom::Datagram d = datagram_of(hex);
        std::copy(d.begin(), d.end(), bytes);
        t_technolifedomdata records[16];
        int count = 0, bits = 0;
        EXPECT_EQ(buildtechnolifedomdatafromtechnolifedomdatagram(bytes, records, count, bits), -1) << hex;
    }
}

std::string text_of(const std::string& hex, size_t index, int& parts) {
    const tldom::Decoded d = tldom::decode(datagram_of(hex));
    const auto text = convert_technolifedompayloadtohexstring(d.records[index], parts);
    return text ? *text : "<none>";
}

TEST(TechnolifedomText, RecordsBecomeSixFields) {
    struct Case {
        const char* hex;
        size_t record;
        const char* text;
        int parts;
    };
    const Case cases[] = {
        {"5500030005", 0, "DIGITAL|3|CMDOUTPUTREPLY|1|TECHNOLIFEdom_CHANNEL_OUT|1", 1},
        {"5502030081", 7, "DIGITAL|3|FORCEOUTPUTREPLY|8|TECHNOLIFEdom_CHANNEL_OUT|1", 1},
        {"5580060100", 0, "DIGITAL|6|REMOTECONTROL|1|TECHNOLIFEdom_CHANNEL_IN|1", 1},
        {"5580060102", 9, "DIGITAL|6|PRESENCEREPLY|2|TECHNOLIFEdom_CHANNEL_OUT|1", 1},
        {"5501060180", 15, "DIGITAL|6|PRESENCEREPLY|8|TECHNOLIFEdom_CHANNEL_OUT|1", 1},
        {"B401040305", 0, "DIGITAL|4|INPUTSSTATUS|3|TECHNOLIFEdom_CHANNEL_IN|5", -1},
        {"B60205172A", 0,
         "ANALOGIC|5|INPUTOUTPUTSTATUSREPLY|2|TECHNOLIFEdom_CHANNEL_IN|23~"
         "ANALOGIC|5|INPUTOUTPUTSTATUSREPLY|2|TECHNOLIFEdom_CHANNEL_OUT|42",
         2},
        {"BB02052305", 0, "ANALOGIC|5|ANALOGICINPUTOUTPUTSTATUSREPLY|2|TECHNOLIFEdom_CHANNEL_IN|23.5", 1},
        {"BB020510A0", 0, "ANALOGIC|5|ANALOGICINPUTOUTPUTSTATUSREPLY|2|TECHNOLIFEdom_CHANNEL_IN|10.a0", 1},
        {"3300050905", 0, "ANALOGIC|5|ANALOGICTHEMOSTATMODEREPLY|9|TECHNOLIFEdom_CHANNEL_OUT|5", 1},
        {"B80F040001", 0, "ANALOGIC|4|ANALOGICSETRESETREPLY|15|TECHNOLIFEdom_CHANNEL_OUT|1", 1},
        {"3401052C09", 0, "ANALOGIC|5|MEMORYREADWRITEREPLY|300|TECHNOLIFEdom_CHANNEL_OUT|9", 1},
        {"3C02050F07", 0, "ANALOGIC|5|CMDOUTPUTREPLY|2|TECHNOLIFEdom_CHANNEL_OUT|0F07", 1},
        {"5510030202", 0, "<none>", -1},
        {"B810040001", 0, "<none>", -1},
        {"AA01051516", 0, "<none>", -1},
    };
    for (const Case& c : cases) {
        int parts = 99;
        EXPECT_EQ(text_of(c.hex, c.record, parts), c.text) << c.hex;
        EXPECT_EQ(parts, c.parts) << c.hex;
    }

    t_technolifedomdata zone;
    zone.CommandType = 42;
    zone.DeviceNumber = -1;
    zone.ZoneNumber = 12;
    zone.FBValue = 1;
    int parts = 0;
    EXPECT_EQ(convert_technolifedompayloadtohexstring(zone, parts),
              "DIGITAL|0|CMDZONEREPLY|12|TECHNOLIFEdom_CHANNEL_BOTH|1");
    zone.CommandType = 44;
    zone.ChannelNumber = 17;
    EXPECT_FALSE(convert_technolifedompayloadtohexstring(zone, parts)) << "no bit record beyond channel 16";
}

TEST(TechnolifedomText, PartsOfATwoPartText) {
    EXPECT_EQ(extract_technolifedompayloadfrommultiple("a|b~c|d", 0), "a|b");
    EXPECT_EQ(extract_technolifedompayloadfrommultiple("a|b~c|d", 1), "c|d");
    EXPECT_FALSE(extract_technolifedompayloadfrommultiple("a|b~c|d", 2));
    EXPECT_EQ(extract_technolifedompayloadfrommultiple("a|b", 5), "a|b") << "one part, any index";
}

TEST(TechnolifedomPayload, LinearScalingInBothDirections) {
    EXPECT_FLOAT_EQ(technolifedom_decode_payload(0, 100, 0, 255, "300"), 100) << "clamped to the object's range";
    EXPECT_FLOAT_EQ(technolifedom_decode_payload(0, 100, 0, 255, "-10"), 0);
    EXPECT_FLOAT_EQ(technolifedom_decode_payload(0, 100, 0, 255, "127.5 and more"), 50) << "the leading number";
    EXPECT_FLOAT_EQ(technolifedom_decode_payload(0, 100, 0, 255, "abc"), -1);
    EXPECT_FLOAT_EQ(technolifedom_decode_payload(0, 100, 0, 255, "nan"), -1);
    EXPECT_FLOAT_EQ(technolifedom_encode_payload(0, 100, 0, 255, "50"), 127.5f);
    EXPECT_FLOAT_EQ(technolifedom_encode_payload(0, 100, 0, 255, "150"), 382.5f) << "encode does not clamp";
    EXPECT_FLOAT_EQ(technolifedom_encode_payload(0, 100, 0, 255, "50x"), -1);
    // Single precision: 0.1 steps of a 0..1 object over 0..255 as float arithmetic gives them.
    const float expected = (0.3f - 0.0f) * (255.0f - 0.0f) / (1.0f - 0.0f) + 0.0f;
    EXPECT_EQ(technolifedom_encode_payload(0, 1, 0, 255, "0.3"), expected);
}

TEST(TechnolifedomPayload, BcdAndProperties) {
    EXPECT_FLOAT_EQ(technolifedom_encode_payload_property(0, 0, 0, 0, "25", 1), 37);
    EXPECT_FLOAT_EQ(technolifedom_decode_payload_property(0, 0, 0, 0, "37", 1), 25);
    EXPECT_FLOAT_EQ(technolifedom_encode_payload_property(0, 0, 0, 0, "2G", 1), -1);
    EXPECT_FLOAT_EQ(technolifedom_decode_payload_property(0, 0, 0, 0, "3.7", 1), -1);
    EXPECT_FLOAT_EQ(technolifedom_encode_payload_property(0, 100, 0, 255, "50", 0), 127.5f);
    EXPECT_FLOAT_EQ(technolifedom_decode_payload_property(0, 100, 0, 255, "255", 0), 100);
    EXPECT_FLOAT_EQ(technolifedom_encode_payload_property(0, 100, 0, 255, "50", 2), -1);
    EXPECT_FLOAT_EQ(technolifedom_decode_payload_property(0, 100, 0, 255, "50", -1), -1);
    EXPECT_EQ(convert_hexstringtobcd("1A"), 20u);
    EXPECT_EQ(convert_hexstringtobcd("25"), 25u);
    EXPECT_EQ(convert_hexstringtobcd("f"), 15u);
    EXPECT_EQ(convert_hexstringtobcd("2G"), 0u);
}

TEST(TechnolifedomPayload, ColoursProbesAndLoads) {
    EXPECT_EQ(technolifedom_encode_payload_rgb("FF8000"), 0xFC00u);
    EXPECT_EQ(technolifedom_encode_payload_rgb("0xFFFFFF"), 0xFFFFu);
    EXPECT_EQ(technolifedom_decode_payload_rgb("FC00"), 0xF88000u);
    EXPECT_EQ(technolifedom_decode_payload_rgb("FFFF"), 0xF8FCF8u);
    EXPECT_EQ(technolifedom_encode_payload_rgb("red"), 0u);
    EXPECT_EQ(technolifedom_decode_payload_rgb("-1"), 0u);

    EXPECT_FLOAT_EQ(technolifedom_decode_payload_tbtemp(2, "157"), 20.0f);
    EXPECT_FLOAT_EQ(technolifedom_encode_payload_tbtemp(2, "20"), 157.0f);
    EXPECT_FLOAT_EQ(technolifedom_decode_payload_tbtemp(3, "28"), 10.0f);
    EXPECT_FLOAT_EQ(technolifedom_encode_payload_tbtemp(4, "1"), 5.1f);
    EXPECT_FLOAT_EQ(technolifedom_decode_payload_tbtemp(5, "21.5"), 21.5f);
    EXPECT_FLOAT_EQ(technolifedom_decode_payload_tbtemp(-1, "157"), -1);
    EXPECT_FLOAT_EQ(technolifedom_encode_payload_tbtemp(2, "none"), -1);

    EXPECT_FLOAT_EQ(technolifedom_decode_payload_load("50"), 2.2f);
    EXPECT_FLOAT_EQ(technolifedom_decode_payload_load("0"), 0.0f);
    EXPECT_FLOAT_EQ(technolifedom_decode_payload_load(""), -1);
}

}  // namespace

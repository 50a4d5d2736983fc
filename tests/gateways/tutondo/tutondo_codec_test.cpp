// The Tutondo frames, the hexadecimal transport, the listener's status names
// and the converters, by tables of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TUTONDOutil.h"
#include "tutondo_codec.h"

namespace {

using tutondo::Encode;

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(std::span<const uint8_t> b) { return {b.begin(), b.end()}; }

TEST(TutondoFrames, CommandFramesAreThirteenCharacters) {
    EXPECT_EQ(text(tutondo::command_frame(15, tutondo::two_digit_field(3), tutondo::two_digit_field(24))),
              "w015,003,024\r");
    EXPECT_EQ(text(tutondo::status_read(51, 3)), "w051,003,000\r");
    EXPECT_EQ(text(tutondo::command_frame(90, {'1', '7', '0'}, {'1', '7', '0'})), "w090,170,170\r");
}

TEST(TutondoFrames, HexadecimalBothWays) {
    const std::vector<uint8_t> frame = {0x77, 0x30, 0x0D};
    EXPECT_EQ(convert_tutondodatagramtohexstring(frame), "77300D");
    std::vector<uint8_t> out;
    ASSERT_EQ(buildtutondodatagram("77300D", out), 0);
    EXPECT_EQ(out, frame);
    ASSERT_EQ(buildtutondodatagram("7", out), 0) << "an odd last digit is a byte of its own";
    EXPECT_EQ(out, std::vector<uint8_t>{0x07});
    ASSERT_EQ(buildtutondodatagram("a0F", out), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xA0, 0x0F}));

    const tutondo::HexRead bad = tutondo::bytes_of_hex("7G");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.piece, "7G");
    EXPECT_EQ(bad.offset, 0);
    EXPECT_EQ(tutondo::bytes_of_hex("0011-2").offset, 4);
    out = {1};
    EXPECT_EQ(buildtutondodatagram("7G", out), -1);
    EXPECT_EQ(out, std::vector<uint8_t>{1}) << "a refused text leaves the output alone";

    EXPECT_TRUE(tutondo::bytes_of_hex(std::string(2 * 3120, 'A')).ok);
    EXPECT_FALSE(tutondo::bytes_of_hex(std::string(2 * 3120 + 1, 'A')).ok);
    EXPECT_EQ(tutondo::speaker_line(frame), "SETRAWVALUE|77300D\n");
}

TEST(TutondoFrames, RepliesReadTheirDigitsModulo256) {
    const auto reply = tutondo::decode_reply(bytes("!xx051,003,001,024,\r"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->command, 51);
    EXPECT_EQ(reply->zone, 3);
    EXPECT_EQ(reply->third, 1);
    EXPECT_EQ(reply->value, 24);
    EXPECT_EQ(tutondo::decode_reply(bytes("!xx306,003,000,005\r"))->command, 50);
    EXPECT_FALSE(tutondo::decode_reply(bytes("!xx051,003,000,02\r"))) << "18 bytes";
    EXPECT_EQ(tutondo::listener_line("VOLUMESTATUSRESPONSE", *reply), "RECDGRAM|VOLUMESTATUSRESPONSE|51|3|1|24\n");
}

TEST(TutondoFrames, ReaderKeepsPartsAndHandsBackEveryWholeReply) {
    tutondo::FrameReader reader;
    EXPECT_TRUE(reader.feed(bytes("junk!xx051,003,0")).frames.empty());
    auto fed = reader.feed(bytes("00,024\r!xx050,001,000,001\r!xx05"));
    ASSERT_EQ(fed.frames.size(), 2u);
    EXPECT_EQ(text(fed.frames[0]), "!xx051,003,000,024\r");
    EXPECT_EQ(text(fed.frames[1]), "!xx050,001,000,001\r");
    EXPECT_EQ(reader.held(), 5u);
    fed = reader.feed(std::vector<uint8_t>(4092, 'x'));
    EXPECT_TRUE(fed.overflow);
    EXPECT_EQ(reader.held(), 0u);
}

TEST(TutondoFrames, StatusNamesByCommandZoneAndValue) {
    struct Case {
        int command, zone, value;
        Encode encode;
        std::string_view name;     // "" when not passed on
        std::string_view refused;  // the failed check
    };
    const Case cases[] = {
        {50, 1, 9, Encode::MR, "GENERALSTATUSRESPONSE", ""},
        {23, 40, 0, Encode::RD, "GENERALSTATUSRESPONSE", ""},
        {50, 41, 0, Encode::MR, "", "zone number"},
        {50, 0, 0, Encode::MR, "", "zone number"},
        {15, 3, 48, Encode::MR, "VOLUMESTATUSRESPONSE", ""},
        {51, 3, 49, Encode::MR, "", "zone volume"},
        {52, 3, 0, Encode::MR, "", "zone program"},
        {19, 3, 9, Encode::MR, "PROGRAMSTATUSRESPONSE", ""},
        {53, 3, 60, Encode::MR, "BALANCESTATUSRESPONSE", ""},
        {53, 3, 81, Encode::RD, "", "zone balance"},
        {54, 3, 12, Encode::RD, "LOWSTATUSRESPONSE", ""},
        {55, 3, 12, Encode::RD, "HIGHSTATUSRESPONSE", ""},
        {54, 3, 12, Encode::MR, "", "zone high"},
        {55, 3, 12, Encode::MR, "", "zone low"},
        {54, 3, 10, Encode::MR, "HIGHSTATUSRESPONSE", ""},
        {16, 3, 10, Encode::MR, "LOWSTATUSRESPONSE", ""},
        {20, 3, 10, Encode::MR, "SUFTIFSTATUSRESPONSE", ""},
        {20, 3, 0, Encode::MR, "", "zone suf/tif command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + std::to_string(c.zone) + " " + std::to_string(c.value));
        const tutondo::Status s = tutondo::status_of({c.command, c.zone, 0, c.value}, c.encode);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.refused, c.refused);
    }
    EXPECT_TRUE(tutondo::status_of({25, 3, 0, 0}, Encode::MR).unsupported);
    EXPECT_TRUE(tutondo::status_of({54, 3, 0, 0}, Encode::Unknown).unknown_encode);
    EXPECT_EQ(tutondo::encode_of("mr6005/9005"), Encode::MR);
    EXPECT_EQ(tutondo::encode_of("Rd561"), Encode::RD);
    EXPECT_EQ(tutondo::encode_of("RD56"), Encode::Unknown);
}

TEST(TutondoConverters, SwitchesAndLevelsByEncodeType) {
    int on = -1, standby = -1, sleep = -1, mute = -1;
    ASSERT_EQ(converttutondopayloadasgeneralstatus("9", "MR6005/9005", on, standby, sleep, mute), 0);
    EXPECT_EQ((std::vector{on, standby, sleep, mute}), (std::vector{1, 0, 0, 1}));
    ASSERT_EQ(converttutondopayloadasgeneralstatus("9", "rd561", on, standby, sleep, mute), 0);
    EXPECT_EQ((std::vector{on, standby, sleep, mute}), (std::vector{1, 1, 0, 0}));
    ASSERT_EQ(converttutondopayloadasgeneralstatus("5", "MR6005/9005", on, standby, sleep, mute), 0);
    EXPECT_EQ((std::vector{on, standby, sleep, mute}), (std::vector{1, 0, 1, 0}));
    ASSERT_EQ(converttutondopayloadasgeneralstatus("15", "other", on, standby, sleep, mute), 0);
    EXPECT_EQ((std::vector{on, standby, sleep, mute}), (std::vector{0, 0, 0, 0}));
    EXPECT_EQ(converttutondopayloadasgeneralstatus("16", "RD561", on, standby, sleep, mute), -1);
    EXPECT_EQ(converttutondopayloadasgeneralstatus("x", "RD561", on, standby, sleep, mute), -1);

    struct Case {
        int (*convert)(const std::string&, const std::string&, int&);
        std::string status, encode;
        int result;
    };
    const Case cases[] = {
        {converttutondopayloadashigh, "10", "MR6005/9005", 0},  {converttutondopayloadashigh, "11", "MR6005/9005", -1},
        {converttutondopayloadashigh, "14", "RD561", 0},        {converttutondopayloadaslow, "15", "RD561", -1},
        {converttutondopayloadasbalance, "60", "MR6005/9005", -1}, {converttutondopayloadasbalance, "60", "RD561", 0},
        {converttutondopayloadasbalance, "42", "MR6005/9005", 0}, {converttutondopayloadaslow, "1", "other", -1},
        {converttutondopayloadaslow, "1x", "RD561", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + " " + c.encode);
        int value = -7;
        EXPECT_EQ(c.convert(c.status, c.encode, value), c.result);
        EXPECT_EQ(value, c.result == 0 ? std::stoi(c.status) : -7);
    }
    int v = -7;
    EXPECT_EQ(converttutondopayloadasvolume("48", v), 0);
    EXPECT_EQ(converttutondopayloadasvolume("49", v), -1);
    EXPECT_EQ(converttutondopayloadasprogram("0", v), -1);
    EXPECT_EQ(converttutondopayloadasprogram("9", v), 0);
    EXPECT_EQ(v, 9);
}

TEST(TutondoConverters, ScalingTruncatesInSinglePrecision) {
    EXPECT_EQ(tutondo::scaled_up(48, 2.084), 100);
    EXPECT_EQ(tutondo::scaled_up(23, 2.084), 47);
    EXPECT_EQ(tutondo::scaled_up(42, 2.381), 100);
    EXPECT_EQ(tutondo::scaled_up(21, 2.381), 50);
    EXPECT_EQ(tutondo::scaled_down(50, 2.081), 24);
    EXPECT_EQ(tutondo::scaled_down(100, 2.081), 48);
    EXPECT_EQ(tutondo::scaled_down(47, 2.081), 22);
    EXPECT_EQ(tutondo::scaled_down(100, 2.379), 42);
}

TEST(TutondoRings, SixtySlotsHoldFiftyNine) {
    t_tutondozone zone;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(zone.Zone_Queue.push(tutondo::status_read(50, 1)));
        ASSERT_TRUE(zone.Zone_Queue.pop());
    }
    for (int i = 0; i < 59; ++i) ASSERT_TRUE(zone.Zone_Queue.push(tutondo::status_read(50, i)));
    EXPECT_FALSE(zone.Zone_Queue.push(tutondo::status_read(50, 1)));
    EXPECT_EQ(text(*zone.Zone_Queue.pop()), "w050,000,000\r");
}

}  // namespace

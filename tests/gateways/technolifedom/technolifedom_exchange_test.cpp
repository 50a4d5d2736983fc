// The TECHNOLIFEdom gateway's work on a plant built here: each command's
// answer and the speaker lines it leaves, each listener line's reports to a
// recording core, the light managers and the remote-control answers. The
// request reader is the gateway's own grammar.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "TECHNOLIFEdomGatewayutil.h"
#include "command_request.h"
#include "pipe_lines.h"
#include "technolifedom_exchange.h"

namespace {

// A channel on the test plant, with CurrentValue and PreviousValue both set to `current`. A status
// equal to that start value is then no change, which the tests on repeated statuses rely on.
t_technolifedomchannel channel(int32_t id, int32_t index, int32_t type, int32_t use, float current,
                               float max_state = 255) {
    t_technolifedomchannel c;
    c.ChannelId = id;
    c.ChannelIndex = index;
    c.ChannelType = type;
    c.UseType = use;
    // Types 0 and 1 are digital, the higher ones analogic: card 3's types 1 and 0 give 1, card 4's
    // types 2 and 3 give 0.
    c.IsDigital = type <= 1 ? 1 : 0;
    c.CurrentValue = c.PreviousValue = current;
    c.MinValue = c.MinState = 0;
    c.MaxValue = 255;
    c.MaxState = max_state;
    c.EncodeType = 0;
    c.PropertiesNumber = 0;
    return c;
}

// A property with the same 0 to 255 range for value and state, so a value of 40 reads as 40.00 on
// either side. Its id and its memory address are separate: commands name the id, memory replies
// the address.
t_technolifedomproperty property(int32_t id, int32_t address, float current) {
    t_technolifedomproperty p;
    p.PropertyId = id;
    p.PropertyIndex = 1;
    p.MemoryAddress = address;
    p.CurrentValue = current;
    p.PropertyType = 4;
    p.MinValue = p.MinState = 0;
    p.MaxValue = p.MaxState = 255;
    p.EncodeType = 0;
    return p;
}

// Card 3: a digital output (use type 4) and a digital input (use type 3).
// Card 4: an RGB channel with a property at address 300, its two components,
// a dimmer at level 50, a temperature probe, and a plain analogic output with
// another property at address 300. Zones 12 (type 2) and 13 (type 7).
struct Plant {
    std::vector<t_technolifedomdevice> devices;
    // Passed to the exchange next to the vector, so it has to be raised together with any card
    // added to `devices`.
    int devices_count = 2;
    std::vector<t_technolifedomzone> zones;
    int zones_count = 2;

    Plant() {
        t_technolifedomdevice card3;
        card3.DeviceId = 100;
        card3.DeviceAddress = 3;
        // The `section_with_id` port knows 7 and no other id, so a card with another number here
        // would have no section to send to.
        card3.CommunicationSection_Id = 7;
        card3.Channels = {channel(201, 1, 1, 4, 0), channel(202, 2, 0, 3, 0)};
        card3.ChannelsNumber = 2;
        t_technolifedomdevice card4;
        card4.DeviceId = 110;
        card4.DeviceAddress = 4;
        card4.CommunicationSection_Id = 7;
        card4.AnalogicOutNumber = 5;
        // The place in this list is the channel index less one, and `card4(at)` counts on it:
        // `card4(3)` is channel index 4, id 214. New channels belong at the end.
        card4.Channels = {channel(211, 1, 3, 4, 0),  channel(212, 2, 3, 2, 10), channel(213, 3, 3, 2, 20),
                          channel(214, 4, 3, 3, 50), channel(215, 5, 2, 2, 0),  channel(216, 6, 3, 1, 0)};
        card4.Channels[0].Properties = {property(300, 300, 0)};
        card4.Channels[0].PropertiesNumber = 1;
        // Address 300 is used a second time on purpose, with property id 301, so that a memory
        // reply for 300 fits two channels and the test can tell which one is taken.
        card4.Channels[5].Properties = {property(301, 300, 0)};
        card4.Channels[5].PropertiesNumber = 1;
        card4.ChannelsNumber = 6;
        devices = {card3, card4};
        zones.resize(2);
        zones[0].ZoneId = 400;
        // The number, 12, is what travels on speaker and listener lines, while the id, 400, is
        // what a command gives as its device.
        zones[0].ZoneNumber = 12;
        zones[0].ZoneType = 2;
        zones[1].ZoneId = 401;
        zones[1].ZoneNumber = 13;
        zones[1].ZoneType = 7;
    }
};

// One request as the core received it, copied into strings of its own so that it can be checked
// after the call has returned.
struct Sent {
    std::string request;
    std::vector<std::string> params;
};

// gtest builds a new fixture for each test, so each starts with a new plant, empty records and a
// new exchange. Within one test the state carries over from line to line.
class TechnolifedomExchangeTest : public ::testing::Test {
protected:
    Plant plant;
    std::vector<std::string> lines;   // every speaker line, all to section 0
    std::vector<Sent> reports;        // every request to the core
    std::deque<int> answers;          // the core's next answers (0 once they run out)
    // Declared last because members are built in order of declaration: the plant must exist before
    // its vectors are handed over, and the ports write to the three records above. The exchange
    // works on the plant's own cards, which is why tests can read the values it leaves there.
    TechnolifedomExchange exchange{ports(), plant.devices, plant.devices_count, plant.zones, plant.zones_count};

    TechnolifedomExchange::Ports ports() {
        TechnolifedomExchange::Ports p;
        // A match on the start of the name, not on the whole of it. TECHNOLIFEdomSERIAL9 finds
        // nothing, which the command table sees as 2110.
        p.section_named = [](std::string_view name) -> std::optional<size_t> {
            if (name.rfind("TECHNOLIFEdomSERIAL1", 0) == 0) return 0;
            return std::nullopt;
        };
        p.section_with_id = [](int id) -> std::optional<size_t> {
            if (id == 7) return 0;
            return std::nullopt;
        };
        // The section index is dropped, since both lookups can only give 0. The line is copied
        // because a string_view doesn't own its text.
        p.post = [this](size_t, std::string_view line) {
            lines.emplace_back(line);
            return 0;
        };
        // The request is recorded before its answer is chosen, so a refused report shows up in
        // `reports` just like an accepted one. Queued answers are used in order, one per request
        // of any kind.
        p.core = [this](std::string_view request, std::span<const std::string> params) {
            reports.push_back({std::string(request), std::vector<std::string>(params.begin(), params.end())});
            if (answers.empty()) return 0;
            const int rc = answers.front();
            answers.pop_front();
            return rc;
        };
        return p;
    }

    // Sends one command through the exchange and returns its code. The values stand in the order
    // in which the request reader yields them: section, device, channel, property, type, value;
    // the request word goes separately.
    int command(const std::string& device, const std::string& channel, const std::string& property,
                const std::string& type, const std::string& value, const std::string& word = "SENDTECHNOLIFEdomDATAGRAM",
                const std::string& section = "TECHNOLIFEdomSERIAL1") {
        const std::vector<std::string> values = {section, device, channel, property, type, value};
        return exchange.command(word, values);
    }
    // Feeds one listener line as if heard on section 0. The fields are views into `text`, so the
    // string must outlive the call to `line`.
    void heard(const std::string& text) {
        const std::vector<std::string_view> fields = pipelines::split_fields(text);
        exchange.line(0, fields);
    }
    // The reports as "id|value|type".
    std::vector<std::string> reported() const {
        // Requests with another word, such as a zone change, are left out, so a test on those has
        // to look at `reports` itself.
        std::vector<std::string> out;
        for (const Sent& s : reports) {
            if (s.request != "RECEIVETECHNOLIFEdomDATAGRAM") continue;
            out.push_back(s.params[0] + "|" + s.params[1] + "|" + s.params[2]);
        }
        return out;
    }
    t_technolifedomchannel& card4(size_t at) { return plant.devices[1].Channels[at]; }
};

using Lines = std::vector<std::string>;

TEST_F(TechnolifedomExchangeTest, CommandsAnswerAndLeaveTheirSpeakerLines) {
    // The word and the section come last and have defaults, so that only the rows about them need
    // to spell them out.
    struct Case {
        const char* what;
        std::string device, channel, property, type, value;
        int code;
        Lines lines;
        std::string word = "SENDTECHNOLIFEdomDATAGRAM";
        std::string section = "TECHNOLIFEdomSERIAL1";
    };
    // All rows run in order on one exchange, and a row may change what the plant holds for those
    // after it. Speaker lines carry card address and channel index, not ids: 100 and 201 become 3
    // and 1. FF0000 becomes F800 in RGB565, 31 shifted left by 11, which is 63488. Refused rows
    // expect no speaker line.
    const Case cases[] = {
        {"SETVALUE on a digital output of use type 4", "100", "201", "UNKNOWN", "SETVALUE", "1", 0,
         {"TECHNOLIFEdom_NCMD|DIGITAL|3|TECHNOLIFEdom_NCMD|1|-1|1.00\n"}},
        {"SETVALUE on a digital input of use type 3: no command", "100", "202", "UNKNOWN", "setvalue", "1", 2104, {}},
        {"NCMD, any case, property in lower case", "100", "201", "unknown", "technolifedom_ncmd", "0", 0,
         {"TECHNOLIFEdom_NCMD|DIGITAL|3|TECHNOLIFEdom_NCMD|1|-1|0.00\n"}},
        {"FORCE", "100", "201", "UNKNOWN", "TECHNOLIFEdom_FORCE", "1", 0,
         {"TECHNOLIFEdom_FORCE|DIGITAL|3|TECHNOLIFEdom_FORCE|1|-1|1.00\n"}},
        {"a zone of type 2", "400", "x", "UNKNOWN", "TECHNOLIFEdom_ZONE", "1", 0,
         {"SETVALUE|DIGITAL|12|TECHNOLIFEdom_ZONE_FORCE|-1|-1|1.00\n"}},
        {"a zone RGB command without decimals", "400", "x", "UNKNOWN", "TECHNOLIFEdom_ZONE_RGB", "63488", 0,
         {"SETVALUE|DIGITAL|12|TECHNOLIFEdom_ZONE_RGB|-1|-1|63488\n"}},
        {"a zone of an unknown type is no zone command", "401", "x", "UNKNOWN", "TECHNOLIFEdom_ZONE", "1", 2104, {}},
        {"RGB FF0000 as RGB565 without decimals", "110", "211", "UNKNOWN", "TECHNOLIFEdom_RGB_SETVALUE", "FF0000", 0,
         {"TECHNOLIFEdom_RGB_SETVALUE|ANALOGIC|4|TECHNOLIFEdom_RGB_SETVALUE|1|-1|63488\n"}},
        {"black is a colour", "110", "211", "UNKNOWN", "SETVALUE", "000000", 0,
         {"TECHNOLIFEdom_RGB_SETVALUE|ANALOGIC|4|TECHNOLIFEdom_RGB_SETVALUE|1|-1|0\n"}},
        {"a property at address 300", "110", "216", "301", "TECHNOLIFEdom_PROPERTY_SETVALUE", "40", 0,
         {"TECHNOLIFEdom_PROPERTY_SETVALUE|ANALOGIC|4|TECHNOLIFEdom_PROPERTY_SETVALUE|6|300|40.00\n"}},
        {"a dimmer level scaled", "110", "214", "UNKNOWN", "TECHNOLIFEdom_NCMD", "51", 0,
         {"TECHNOLIFEdom_NCMD|ANALOGIC|4|TECHNOLIFEdom_NCMD|4|-1|51.00\n"}},
        {"DIMMERONOFF on the RGB channel: its poll, then its components", "110", "211", "UNKNOWN",
         "TECHNOLIFEdom_DIMMERONOFF", "1", 0,
         {"GETVALUE|ANALOGIC|4|TECHNOLIFEdom_POLLING|1|UNKNOWN|1\n",
          "TECHNOLIFEdom_DIMMERONOFF|ANALOGIC|4|TECHNOLIFEdom_DIMMERONOFF|1|-1|1.00\n",
          "TECHNOLIFEdom_DIMMERONOFF|ANALOGIC|4|TECHNOLIFEdom_DIMMERONOFF|2|-1|1\n",
          "TECHNOLIFEdom_DIMMERONOFF|ANALOGIC|4|TECHNOLIFEdom_DIMMERONOFF|3|-1|1\n"}},
        {"POLLING", "110", "214", "UNKNOWN", "TECHNOLIFEdom_POLLING", "0", 0,
         {"TECHNOLIFEdom_POLLING|ANALOGIC|4|TECHNOLIFEdom_POLLING|4|-1|0.00\n"}},
        {"an id that names nothing", "999", "201", "UNKNOWN", "SETVALUE", "1", 2104, {}},
        {"a channel of another card", "100", "211", "UNKNOWN", "SETVALUE", "1", 2104, {}},
        {"a property that names nothing", "110", "216", "999", "TECHNOLIFEdom_PROPERTY_SETVALUE", "1", 2104, {}},
        {"a thermostat mode", "110", "215", "UNKNOWN", "TECHNOLIFEdom_THERMOMODE_SETVALUE", "1", 2104, {}},
        {"a digital value that is no number", "100", "201", "UNKNOWN", "TECHNOLIFEdom_NCMD", "1x", 2104, {}},
        {"a digital value below 0", "100", "201", "UNKNOWN", "TECHNOLIFEdom_NCMD", "-1", 2104, {}},
        {"a colour that is none", "110", "211", "UNKNOWN", "TECHNOLIFEdom_RGB_SETVALUE", "GG0000", 2104, {}},
        {"a level that is no number", "110", "214", "UNKNOWN", "TECHNOLIFEdom_NCMD", "high", 2104, {}},
        {"a DIMMERONOFF that is no number runs no manager", "110", "214", "UNKNOWN", "TECHNOLIFEdom_DIMMERONOFF",
         "on", 2104, {}},
        {"a poll value that is no number", "110", "214", "UNKNOWN", "TECHNOLIFEdom_POLLING", "x", 2104, {}},
        {"another request word", "100", "201", "UNKNOWN", "SETVALUE", "1", 2108, {}, "SENDOTHERDATAGRAM"},
        {"no such section", "100", "201", "UNKNOWN", "SETVALUE", "1", 2110, {}, "SENDTECHNOLIFEdomDATAGRAM",
         "TECHNOLIFEdomSERIAL9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the lines are emptied between rows; reports and plant values stay.
        lines.clear();
        EXPECT_EQ(command(c.device, c.channel, c.property, c.type, c.value, c.word, c.section), c.code);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(TechnolifedomExchangeTest, DimmerOnOffCommandKeepsTheLevel) {
    // Switching off by command acts at once: the core is told 0 without waiting for a status from
    // the card.
    EXPECT_EQ(command("110", "214", "UNKNOWN", "TECHNOLIFEdom_DIMMERONOFF", "0"), 0);
    EXPECT_EQ(reported(), Lines{"214|0|TECHNOLIFEdom_CHANNEL"});
    // The level from before the switch, 50, has to survive, or nothing would be left to compare
    // the next level with.
    EXPECT_EQ(card4(3).PreviousValue, 50.0f);
    EXPECT_EQ(lines, Lines{"TECHNOLIFEdom_DIMMERONOFF|ANALOGIC|4|TECHNOLIFEdom_DIMMERONOFF|4|-1|0.00\n"});
}

TEST_F(TechnolifedomExchangeTest, ADigitalChangeIsReportedOnce) {
    // The input starts at 0, so the first 1 is a change and goes to the core; the second equals
    // what the core then holds and stays silent.
    heard("RECDGRAM|DIGITAL|3|CMDOUTPUTREPLY|2|TECHNOLIFEdom_CHANNEL_IN|1");
    heard("RECDGRAM|DIGITAL|3|CMDOUTPUTREPLY|2|TECHNOLIFEdom_CHANNEL_IN|1");
    heard("RECDGRAM|DIGITAL|3|CMDOUTPUTREPLY|1|TECHNOLIFEdom_CHANNEL_OUT|0");
    EXPECT_EQ(reported(), Lines{"202|1|TECHNOLIFEdom_CHANNEL"}) << "the output's 0 is what the core holds";
    heard("RECDGRAM|DIGITAL|3|CMDOUTPUTREPLY|1|TECHNOLIFEdom_CHANNEL_OUT|1");
    EXPECT_EQ(reported(), (Lines{"202|1|TECHNOLIFEdom_CHANNEL", "201|1|TECHNOLIFEdom_CHANNEL"}));
    EXPECT_EQ(plant.devices[0].Channels[0].PreviousValue, 1.0f);
}

TEST_F(TechnolifedomExchangeTest, AReportTheCoreRefusesGoesAgainWithTheNextEqualStatus) {
    // One refusal is queued. The first report gets 13, the second gets 0 from the empty queue, and
    // the third status then has nothing new to tell: two reports for three lines.
    answers = {13};
    heard("RECDGRAM|DIGITAL|3|CMDOUTPUTREPLY|2|TECHNOLIFEdom_CHANNEL_IN|1");
    heard("RECDGRAM|DIGITAL|3|CMDOUTPUTREPLY|2|TECHNOLIFEdom_CHANNEL_IN|1");
    heard("RECDGRAM|DIGITAL|3|CMDOUTPUTREPLY|2|TECHNOLIFEdom_CHANNEL_IN|1");
    EXPECT_EQ(reported(), (Lines{"202|1|TECHNOLIFEdom_CHANNEL", "202|1|TECHNOLIFEdom_CHANNEL"}));
}

TEST_F(TechnolifedomExchangeTest, DimmerOffReportsZeroKeepsItsLevelAndTheNextOnPolls) {
    // On and off of a dimmer arrive as DIGITAL lines though its card is analogic; the level itself
    // comes on an ANALOGIC line.
    heard("RECDGRAM|DIGITAL|4|CMDOUTPUTREPLY|4|TECHNOLIFEdom_CHANNEL_OUT|0");
    EXPECT_EQ(reported(), Lines{"214|0|TECHNOLIFEdom_CHANNEL"});
    EXPECT_EQ(card4(3).PreviousValue, 50.0f);
    EXPECT_TRUE(lines.empty());

    // An on carries no level, so the exchange asks the card for it with a poll instead of
    // guessing.
    heard("RECDGRAM|DIGITAL|4|CMDOUTPUTREPLY|4|TECHNOLIFEdom_CHANNEL_OUT|1");
    EXPECT_EQ(lines, Lines{"GETVALUE|ANALOGIC|4|TECHNOLIFEdom_POLLING|4|UNKNOWN|0\n"});
    EXPECT_EQ(reported().size(), 1u) << "the on itself is not reported";
    // The poll's answer brings the level back to the core, which was told 0.
    heard("RECDGRAM|ANALOGIC|4|INPUTOUTPUTSTATUSREPLY|4|TECHNOLIFEdom_CHANNEL_OUT|50");
    // 50 equals the kept PreviousValue, yet it must be reported, because the last thing the core
    // heard was 0. Comparing with the level alone would leave the core showing the dimmer as off.
    EXPECT_EQ(reported(), (Lines{"214|0|TECHNOLIFEdom_CHANNEL", "214|50.00|TECHNOLIFEdom_CHANNEL"}));
}

TEST_F(TechnolifedomExchangeTest, AnRgb565StatusIsReportedAsItsColourWithItsComponents) {
    // F800 has red 31 and no green or blue. Red widened to eight bits is 31 times 8, 248 or F8, so
    // the colour is F80000 and not FF0000. The two components are reported first, the colour last.
    heard("RECDGRAM|ANALOGIC|4|CMDOUTPUTREPLY|1|TECHNOLIFEdom_CHANNEL_OUT|F800");
    EXPECT_EQ(reported(), (Lines{"212|0.00|TECHNOLIFEdom_CHANNEL", "213|0.00|TECHNOLIFEdom_CHANNEL",
                                 "211|F80000|TECHNOLIFEdom_CHANNEL"}));
    // A float holds whole numbers exactly up to 24 bits, so a colour can be compared without a
    // tolerance.
    EXPECT_EQ(card4(0).CurrentValue, static_cast<float>(0xF80000));
    EXPECT_EQ(card4(1).CurrentValue, 10.0f) << "a component's value follows its own status";
    // The same status again adds nothing, neither for the colour nor for its components.
    heard("RECDGRAM|ANALOGIC|4|CMDOUTPUTREPLY|1|TECHNOLIFEdom_CHANNEL_OUT|F800");
    EXPECT_EQ(reported().size(), 3u);
}

TEST_F(TechnolifedomExchangeTest, AComponentChangesTheRgbColour) {
    // Channel 2 is the green byte and channel 3 the blue one. The new byte is put into the colour
    // the RGB channel holds, here 0, so blue stays 00 although channel 3 started at 20.
    heard("RECDGRAM|ANALOGIC|4|CMDOUTPUTREPLY|2|TECHNOLIFEdom_CHANNEL_OUT|255");
    EXPECT_EQ(reported(), (Lines{"211|00FF00|TECHNOLIFEdom_CHANNEL", "212|255.00|TECHNOLIFEdom_CHANNEL"}));
    EXPECT_EQ(card4(0).CurrentValue, static_cast<float>(0x00FF00));
    // Green FF is kept from the line before and blue becomes 01, which shows that components add
    // up across statuses.
    heard("RECDGRAM|ANALOGIC|4|CMDOUTPUTREPLY|3|TECHNOLIFEdom_CHANNEL_OUT|1");
    EXPECT_EQ(reported()[2], "211|00FF01|TECHNOLIFEdom_CHANNEL");
}

TEST_F(TechnolifedomExchangeTest, RgbOnOffAndBrightness) {
    heard("RECDGRAM|ANALOGIC|4|CMDOUTPUTREPLY|1|TECHNOLIFEdom_CHANNEL_OUT|F800");
    // Drops the three reports of the colour just set, so that the next check sees the off alone.
    reports.clear();
    heard("RECDGRAM|DIGITAL|4|CMDOUTPUTREPLY|1|TECHNOLIFEdom_CHANNEL_OUT|0");
    EXPECT_EQ(reported(), Lines{"211|0|TECHNOLIFEdom_CHANNEL"});
    // Like a dimmer's level, the colour outlives the off.
    EXPECT_EQ(card4(0).PreviousValue, static_cast<float>(0xF80000));
    heard("RECDGRAM|DIGITAL|4|CMDOUTPUTREPLY|1|TECHNOLIFEdom_CHANNEL_OUT|1");
    // The RGB poll ends in 1 where the plain dimmer's ends in 0. The list also shows that the off
    // before it sent no line.
    EXPECT_EQ(lines, Lines{"GETVALUE|ANALOGIC|4|TECHNOLIFEdom_POLLING|1|UNKNOWN|1\n"});
    // A brightness keeps the colour's low 16 bits.
    heard("RECDGRAM|ANALOGIC|4|CMDOUTPUTREPLY|1|TECHNOLIFEdom_CHANNEL_OUT|001F");
    // 001F has just set the colour to 0000F8. Brightness 2 goes into the top byte above the kept
    // 00F8, giving 0200F8.
    heard("RECDGRAM|ANALOGIC|4|ANALOGICSETRESETREPLY|1|TECHNOLIFEdom_CHANNEL_OUT|2");
    EXPECT_EQ(reported().back(), "211|0200F8|TECHNOLIFEdom_CHANNEL");
}

TEST_F(TechnolifedomExchangeTest, AMemoryReplyIsTakenForTheLastChannelWithTheAddress) {
    // In a memory reply the fifth field is the property's address, not a channel index. Both the
    // first and the sixth channel have 300, and the sixth wins.
    heard("RECDGRAM|ANALOGIC|4|MEMORYREADWRITEREPLY|300|TECHNOLIFEdom_CHANNEL_OUT|40");
    EXPECT_EQ(reported(), Lines{"301|40.00|TECHNOLIFEdom_PROPERTY"});
    EXPECT_EQ(card4(5).Properties[0].CurrentValue, 40.0f);
    EXPECT_EQ(card4(0).Properties[0].CurrentValue, 0.0f);
}

TEST_F(TechnolifedomExchangeTest, LinesThatNameNothingAreDropped) {
    // Each line has one bad field and would otherwise be good. The value is 1 where output 1 holds
    // 0, so a line wrongly let through would leave a report.
    for (const char* line : {
             "RECDGRAM|DIGITAL|9|CMDOUTPUTREPLY|1|TECHNOLIFEdom_CHANNEL_OUT|1",    // no such card
             "RECDGRAM|DIGITAL|3x|CMDOUTPUTREPLY|1|TECHNOLIFEdom_CHANNEL_OUT|1",   // card no number
             "RECDGRAM|DIGITAL|3|CMDOUTPUTREPLY|x|TECHNOLIFEdom_CHANNEL_OUT|1",    // channel no number
             "RECDGRAM|DIGITAL|3|CMDOUTPUTREPLY|7|TECHNOLIFEdom_CHANNEL_OUT|1",    // no such channel
             "RECDGRAM|DIGITAL|3|CMDOUTPUTREPLY|1|TECHNOLIFEdom_CHANNEL_BOTH|1",   // neither in nor out
             "RECDGRAM|DIGITAL|9|CMDZONEREPLY|12|TECHNOLIFEdom_CHANNEL_OUT|1",     // a zone of no card
             "RECDGRAM|DIGITAL|3|CMDZONEREPLY|99|TECHNOLIFEdom_CHANNEL_OUT|1",     // no such zone
         })
        heard(line);
    // Checked on the raw requests, because `reported()` would hide a zone change.
    EXPECT_TRUE(reports.empty());
    heard("RECDGRAM|DIGITAL|3|CMDZONEREPLY|12|TECHNOLIFEdom_CHANNEL_OUT|1");
    // An ASSERT, since the lines below index the first report and must not run on an empty list.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].request, "RECEIVETECHNOLIFEdomZONECHANGE");
    // Zone number, zone id and value, in that order.
    EXPECT_EQ(reports[0].params, (std::vector<std::string>{"12", "400", "1"}));
}

TEST_F(TechnolifedomExchangeTest, EachCardAskingForItsRemoteControlAnswerGetsOne) {
    // Card 3 asks twice before the answers go out and still gets one line; requests are kept per
    // card, not counted.
    heard("RECDGRAM|DIGITAL|3|REMOTECONTROL|1|TECHNOLIFEdom_CHANNEL_IN|1");
    heard("RECDGRAM|DIGITAL|3|REMOTECONTROL|1|TECHNOLIFEdom_CHANNEL_IN|1");
    heard("RECDGRAM|DIGITAL|4|REMOTECONTROL|1|TECHNOLIFEdom_CHANNEL_IN|1");
    exchange.send_cr_responses();
    EXPECT_EQ(lines, (Lines{"SETVALUE|DIGITAL|3|TECHNOLIFEdom_CR_RESPONSE|NO-VALUE|NO-VALUE|NO-VALUE\n",
                            "SETVALUE|DIGITAL|4|TECHNOLIFEdom_CR_RESPONSE|NO-VALUE|NO-VALUE|NO-VALUE\n"}));
    // Sending clears what was asked, so a second call with no new request adds nothing.
    exchange.send_cr_responses();
    EXPECT_EQ(lines.size(), 2u) << "answered once";
}

TEST_F(TechnolifedomExchangeTest, PollAllAsksEveryChannelOfAnAnalogicCard) {
    exchange.update_status();
    // Seven is one line for digital card 3, despite its two channels, and six for the channels of
    // analogic card 4. The ASSERT also guards the index 6 below.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "GETVALUE|DIGITAL|3|TECHNOLIFEdom_POLLING|1|UNKNOWN|0\n");
    EXPECT_EQ(lines[6], "GETVALUE|ANALOGIC|4|TECHNOLIFEdom_POLLING|6|UNKNOWN|0\n");
}

// The gateway's request reader: a Value line must end, and what follows it
// may only be an empty line.
TEST(TechnolifedomRequestReader, TheValueLineAndWhatFollowsIt) {
    const gwrequest::Grammar& grammar = technolifedom_gateway_traits().grammar;
    // Ends right after the value with no newline, so each tail alone decides whether the Value
    // line is closed.
    const std::string head =
        "Request: SENDTECHNOLIFEdomDATAGRAM\nSectionName: S\nDeviceID: 1\nChannelID: 2\nPropertyID: UNKNOWN\n"
        "CommandType: SETVALUE\nValue: 1";
    struct Case {
        std::string tail;
        bool ok;
    };
    // An empty tail leaves the Value line open and fails; a non-empty line straight after it fails
    // too. Text behind the empty line doesn't matter, as the trailing case shows.
    for (const Case& c : {Case{"\n\n", true}, Case{"\n", true}, Case{"\n\ntrailing", true}, Case{"", false},
                          Case{"\nmore\n", false}}) {
        SCOPED_TRACE(c.tail);
        const gwrequest::Parse parse = gwrequest::parse_request(head + c.tail, grammar);
        EXPECT_EQ(parse.ok(), c.ok);
        // Values are compared for accepted requests only. They must be the same whatever the tail,
        // with the request word not among them.
        if (c.ok) {
            EXPECT_EQ(parse.request.values, (std::vector<std::string>{"S", "1", "2", "UNKNOWN", "SETVALUE", "1"}));
        }
    }
    // The request stops after DeviceID, so it fails for the lines that should follow, even though
    // its last line is properly ended.
    EXPECT_FALSE(gwrequest::parse_request("Request: X\nSectionName: S\nDeviceID: 1\n", grammar).ok());
}

}  // namespace

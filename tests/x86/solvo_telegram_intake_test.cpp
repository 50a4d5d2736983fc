// The Solvo gateway's telegram intake over a hand-made plant image: what
// reaches the core and the property-read manager for group telegrams,
// property responses and function-property responses.
#include <gtest/gtest.h>

#include <chrono>

#include <cstdlib>
#include <string>
#include <vector>

#include "pipe_lines.h"
#include "solvo_telegram_intake.h"

namespace {

knx2systemelementsolvoobject object(int32_t id, const char* dpt, const char* field, const char* offset,
                                    const char* bits, int32_t external = -1) {
    knx2systemelementsolvoobject o;
    o.ObjectID = id;
    o.Dpt = dpt;
    o.DptFieldName = field;
    o.Offset = offset;
    o.BitLength = bits;
    o.ExternalRef = external;
    return o;
}

knx2systemgroupobjectelement element(int32_t group, const char* device, const char* dpt,
                                     std::vector<knx2systemelementsolvoobject> objects) {
    knx2systemgroupobjectelement e;
    e.GroupAddress = group;
    e.PhysicalAddress = device;
    e.Dpt = dpt;
    e.ObjectCount = static_cast<int32_t>(objects.size());
    e.Objects = std::move(objects);
    return e;
}

knx2systempropertyelement property(const char* device, const char* pid,
                                   std::vector<knx2systemelementsolvoobject> objects) {
    knx2systempropertyelement p;
    p.PhysicalAddress = device;
    p.ObjectIndex = "01";
    p.PropertyId = pid;
    p.StartAddress = "00";
    p.NumberOfElement = "1";
    p.ObjectCount = static_cast<int32_t>(objects.size());
    p.Objects = std::move(objects);
    return p;
}

void add_group(SolvoGatewayImage& image, int32_t address, std::vector<knx2systemgroupobjectelement> elements,
               std::vector<int32_t> disrupted = {}, std::vector<knx2systempropertyelement> properties = {}) {
    mcastgroupknx2system& g = image.gincoming.add(address);
    g.GrpoElementCount = static_cast<int32_t>(elements.size());
    g.GrpoElement = std::move(elements);
    for (const int32_t d : disrupted) g.DisrElement.push_back({d, "DPT_Switch"});
    g.DisrElementCount = static_cast<int32_t>(g.DisrElement.size());
    g.PropElementCount = static_cast<int32_t>(properties.size());
    g.PropElement = std::move(properties);
}

// 0A00 a dimming control and 0A02 a scene of the block of 0A01 (a dimming
// value and a switch, read back by property 1B of 1.1.1); 0A03 a climate
// set-up of 1.1.5; 0A04 a load manager forced on; device 1.1.7 with a
// property for the tracked object 30 and one whose object follows 0A01.
SolvoGatewayImage plant() {
    SolvoGatewayImage image;
    image.webserver_address = 0x11FE;
    image.webserver_address_str = "1.1.254";
    add_group(image, 0x0A00, {element(0x0A00, "1.1.1", "DPTControlDimming", {object(20, "DPTControlDimming", "Step", "0", "4")})},
              {0x0A01});
    add_group(image, 0x0A01,
              {element(0x0A01, "1.1.1", "DPTDimmingValue", {object(21, "DPTDimmingValue", "Value", "0", "8")}),
               element(0x0A01, "1.1.1", "DPT_Switch", {object(22, "DPT_Switch", "On", "0", "1")})},
              {}, {property("1.1.1", "1B", {object(21, "DPTDimmingValue", "Value", "0", "8")})});
    add_group(image, 0x0A02, {element(0x0A02, "1.1.1", "DPTQuessaScene", {object(23, "DPTQuessaScene", "Scene", "0", "8")})},
              {0x0A01});
    add_group(image, 0x0A03, {element(0x0A03, "1.1.5", "DPTSetupClima", {object(24, "DPTSetupClima", "Mode", "0", "8")})});
    add_group(image, 0x0A04,
              {element(0x0A04, "1.1.6", "DPTLoadManagerForcedOn",
                       {object(25, "DPTLoadManagerForcedOn", "funzionamento", "0", "1")})});
    ucastpropertyknx2system& device = image.pincoming.add(0x1107);
    device.PropElement = {property("1.1.7", "1C", {object(30, "PDT_Unsigned_Char", "Value", "0", "8")}),
                          property("1.1.7", "1D", {object(31, "DPTDimmingValue", "Value", "0", "8", 0x0A01)}),
                          property("1.1.7", "1E", {object(32, "DPTDimmingValue", "Value", "0", "8", 0x0B0B)})};
    device.PropElementCount = 3;
    folelement on;
    on.IsPresent = 1;
    on.Dpt = "DPT_Switch";
    on.DptFieldName = "On";
    on.NumValue = "1";
    on.SymValue = "on";
    image.fol = {on};
    image.lct.IsPresent = 1;
    image.lct.ObjectID = 30;
    return image;
}

struct Sent {
    std::string request;
    std::vector<std::string> params;
};

class SolvoIntake : public ::testing::Test {
protected:
    SolvoGatewayImage image_ = plant();
    std::vector<Sent> core_;
    std::vector<std::string> reads_;
    int answer_ = 0;
    SolvoTelegramIntake intake_{image_,
                                {[this](std::string_view request, std::span<const hvrad_fsmparam> params) {
                                     Sent s{std::string(request), {}};
                                     for (const auto& p : params) s.params.push_back(p.str());
                                     core_.push_back(s);
                                     return answer_;
                                 },
                                 [this](const std::string& line) { reads_.push_back(line); }}};

    void line(const std::string& text) {
        const std::vector<std::string_view> fields = pipelines::split_fields(text);
        ASSERT_EQ(fields.size(), 6u) << text;
        intake_.take(fields);
    }
    // "<request> <params joined by ,>" of everything sent to the core, then cleared.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const Sent& s : core_) {
            std::string t = s.request;
            for (size_t i = 0; i < s.params.size(); ++i) t += (i == 0 ? " " : ",") + s.params[i];
            out.push_back(t);
        }
        core_.clear();
        return out;
    }
    using Lines = std::vector<std::string>;
};

TEST_F(SolvoIntake, GroupTelegramsAndTheDuplicateFilter) {
    line("RECDGRAM|1.1.1| 1/2/  1|MULTICASTGROUP|   6|01");
    EXPECT_EQ(sent(), Lines{"RECEIVESOLVODATAGRAMGA 22,on"}) << "the switch takes a 6-bit telegram, labelled";
    EXPECT_EQ(image_.gincoming.find(0x0A01)->IsValid, 1);
    line("RECDGRAM|1.1.1| 1/2/  1|MULTICASTGROUP|   6|01");
    EXPECT_EQ(sent(), Lines{}) << "the same telegram again";
    line("RECDGRAM|1.1.1| 1/2/  2|MULTICASTGROUP|   8|04");
    EXPECT_EQ(sent(), Lines{"RECEIVESOLVODATAGRAMGA 23,4"});
    line("RECDGRAM|1.1.1| 1/2/  1|MULTICASTGROUP|   6|01");
    EXPECT_EQ(sent(), Lines{"RECEIVESOLVODATAGRAMGA 22,on"}) << "again after another group";
    EXPECT_EQ(image_.gincoming.find(0x0A01)->GrpoElement[1].Objects[0].CurrentValue, "on");

    // What the plant does not hold, or does not hold as sent.
    for (const char* dropped : {"RECDGRAM|1.1.1| 3/0/  0|MULTICASTGROUP|   6|01", "RECDGRAM|1.1.1|x|MULTICASTGROUP|   6|01",
                                "RECDGRAM|x|1/2/1|MULTICASTGROUP|   6|01", "RECDGRAM|1.1.1|1/2/1|MULTICASTGROUP|six|01",
                                "RECDGRAM|1.1.1|1/2/1|MULTICASTGROUP|  16|0101", "RECDGRAM|1.1.1|1/2/1|BROADCAST|   6|01"}) {
        line(dropped);
        EXPECT_EQ(sent(), Lines{}) << dropped;
    }
}

// A value the core refused stays owed, although the duplicate filter keeps
// the same telegram from reporting it: later passes send it until taken.
TEST_F(SolvoIntake, ARefusedValueIsSentAgainAtLaterPassesUntilTaken) {
    const auto now = std::chrono::steady_clock::now();
    answer_ = 13;
    line("RECDGRAM|1.1.1| 1/2/  1|MULTICASTGROUP|   6|01");
    EXPECT_EQ(sent(), Lines{"RECEIVESOLVODATAGRAMGA 22,on"});
    intake_.owed_reports(now + std::chrono::seconds(2));
    EXPECT_EQ(sent(), Lines{"RECEIVESOLVODATAGRAMGA 22,on"});
    answer_ = 0;
    intake_.owed_reports(now + std::chrono::seconds(4));
    EXPECT_EQ(sent(), Lines{"RECEIVESOLVODATAGRAMGA 22,on"});
    intake_.owed_reports(now + std::chrono::seconds(6));
    EXPECT_EQ(sent(), Lines{}) << "taken: not again";
}

TEST_F(SolvoIntake, ClimaAndLoadManagerSkips) {
    line("RECDGRAM|1.1.5| 1/2/  3|MULTICASTGROUP|  31|05000000");
    EXPECT_EQ(sent(), Lines{}) << "a climate set-up from its own device feeds nothing";
    line("RECDGRAM|1.1.4| 1/2/  3|MULTICASTGROUP|  31|05000000");
    EXPECT_EQ(sent(), Lines{"RECEIVESOLVODATAGRAMGA 24,5"}) << "from another device it does";
    line("RECDGRAM|1.1.6| 1/2/  4|MULTICASTGROUP|   6|00");
    EXPECT_EQ(sent(), Lines{}) << "forced on with funzionamento 0 means the value before";
    line("RECDGRAM|1.1.6| 1/2/  4|MULTICASTGROUP|   6|01");
    EXPECT_EQ(sent(), Lines{"RECEIVESOLVODATAGRAMGA 25,1"});
}

TEST_F(SolvoIntake, DisruptedGroupsAndTheirReads) {
    image_.gincoming.find(0x0A01)->IsValid = 1;
    line("RECDGRAM|1.1.1| 1/2/  0|MULTICASTGROUP|   6|09");
    EXPECT_EQ(image_.gincoming.find(0x0A01)->IsValid, 0);
    EXPECT_EQ(reads_, Lines{}) << "a dimming step reads nothing back";
    for (const char* stop : {"08", "00"}) {
        reads_.clear();
        line(std::string("RECDGRAM|1.1.1| 1/2/  0|MULTICASTGROUP|   6|") + stop);
        EXPECT_EQ(reads_, Lines{"PROPREAD|1.1.254|1.1.1|01|1B|00|1\n"}) << stop;
    }
    reads_.clear();
    line("RECDGRAM|1.1.1| 1/2/  2|MULTICASTGROUP|   8|07");
    EXPECT_EQ(reads_, Lines{"PROPREAD|1.1.254|1.1.1|01|1B|00|1\n"}) << "a scene reads its block's groups back";
}

TEST_F(SolvoIntake, DimmerValueMakesItsSwitchFollow) {
    line("RECDGRAM|1.1.1| 1/2/  1|MULTICASTGROUP|   8|1A");
    EXPECT_EQ(sent(), (Lines{"RECEIVESOLVODATAGRAMGA 21,10", "RECEIVESOLVODATAGRAMGA 22,on"}));
    line("RECDGRAM|1.1.1| 1/2/  1|MULTICASTGROUP|   8|00");
    EXPECT_EQ(sent(), Lines{"RECEIVESOLVODATAGRAMGA 21,0"}) << "nothing to switch on at 0";
}

TEST_F(SolvoIntake, PropertyResponses) {
    const std::string tracked = "RECDGRAM|1.1.7|1.1.254|UNICASTPROPERTY|   7|011C1000";
    line(tracked + "2A");
    const std::vector<Sent> first = core_;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].request, "RECEIVESOLVODATAGRAMGA");
    EXPECT_EQ(first[0].params, (Lines{"30", "42"}));
    EXPECT_EQ(first[1].request, "INSERTTRACKQEGMESSAGE");
    ASSERT_EQ(first[1].params.size(), 12u);
    EXPECT_EQ(first[1].params[2], "42");
    core_.clear();

    // An object whose external group reads the same property: its value comes with the external type.
    image_.gincoming.find(0x0A01)->PropElement[0].PropertyId = "1D";
    line("RECDGRAM|1.1.7|1.1.254|UNICASTPROPERTY|   7|011D100080");
    EXPECT_EQ(sent(), Lines{"RECEIVESOLVODATAGRAMGA 31,50"});

    for (const char* dropped : {
             "RECDGRAM|1.1.7|1.1.9|UNICASTPROPERTY|   7|011C10002A",    // to another device
             "RECDGRAM|1.1.8|1.1.254|UNICASTPROPERTY|   7|011C10002A",  // from a device the plant lacks
             "RECDGRAM|1.1.7|1.1.254|UNICASTPROPERTY|   7|011F10002A",  // a property it does not read
             "RECDGRAM|1.1.7|1.1.254|UNICASTPROPERTY|   7|011E10002A",  // its object's group is not loaded
             "RECDGRAM|1.1.7|1.1.254|UNICASTPROPERTY|   7|0111",        // too short
         }) {
        line(dropped);
        EXPECT_EQ(sent(), Lines{}) << dropped;
    }
}

TEST_F(SolvoIntake, FunctionPropertyResponses) {
    line("RECDGRAM|1.1.20|1.1.254|UNICASTFUNCTION|   5|0334010203");
    EXPECT_EQ(sent(), Lines{"RECEIVESOLVODATAGRAMFP 1.1.20,1.1.254,   5,0334010203"});
    line("RECDGRAM|1.1.20|1.1.253|UNICASTFUNCTION|   5|0334010203");
    EXPECT_EQ(sent(), Lines{}) << "for another device";
    answer_ = 2;
    line("RECDGRAM|1.1.20|1.1.254|UNICASTFUNCTION|   5|0334010203");
    EXPECT_EQ(sent().size(), 1u) << "a refusal is only logged";
}

TEST(SolvoTrackValues, TwelveValuesOfLocalTime) {
    setenv("TZ", "UTC", 1);
    tzset();
    // Thursday 2026-12-17 11:05:03 UTC, ISO week 51.
    const std::vector<std::string> values = solvo_track_values("PDTSensore", "Value", "42", 1797505503);
    EXPECT_EQ(values, (std::vector<std::string>{"PDTSensore", "Value", "42", "11", "05", "03", "2026", "12", "17",
                                                "4", "51", "1797505503"}));
}

}  // namespace

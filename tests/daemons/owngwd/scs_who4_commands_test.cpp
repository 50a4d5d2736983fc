// The thermoregulation library's commands without a daemon: a plant loaded
// from rows as AddObject loads them after its queries, reports and frames
// caught by the library's sinks in the order they happened, and a clock the
// test moves.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scs_who4_library.h"

namespace {

using LOCAL_SCSWho4::LOCAL_SCSWho;
using LOCAL_SCSWho4::ThermoRows;
using ObjectRow = std::map<std::string, std::string>;

constexpr int kRunner = 900;

ThermoRows rows(std::vector<ObjectRow> list) {
    ThermoRows out;
    out.Columns = {"ID", "CURRENT_VALUE", "MSP", "OPTIONALP", "TYPE", "DESCRIPTION", "VALUES_TYPE"};
    out.Rows = std::move(list);
    return out;
}
ObjectRow object(int id, const std::string& description, const std::string& value = "", const std::string& optionalp = "",
           const std::string& valuesType = "", const std::string& type = "VIRTUAL") {
    return {{"ID", std::to_string(id)}, {"CURRENT_VALUE", value}, {"MSP", "4;"},
            {"OPTIONALP", optionalp},   {"TYPE", type},          {"DESCRIPTION", description},
            {"VALUES_TYPE", valuesType}};
}

class ThermoCommandsTest : public ::testing::Test {
protected:
    // "id=value" for a report, "> frame" for a command, "? frame" for a
    // status request: one list, so that order shows.
    std::vector<std::string> events;
    int64_t now = 1000;
    LOCAL_SCSWho library;
    std::map<int32_t, std::string> loaded;

    // Central unit 20 (address 1) with zones 10 (address 1, key 7) and 30
    // (address 2, key 8, no set-point); central zones 40 (address 3) and 50
    // (address 5, a mode alone); slave probe 60; plain season 70.
    void SetUp() override {
        container(20, "WHERE_TYPE=1|WHERE_N1=1",
                  {object(21, "mode", "3"), object(22, "automatic", "0"), object(23, "setpoint", "20.0"),
                   object(24, "season", "0"), object(25, "fanspeed", "1")});
        container(10, "WHERE_TYPE=2|WHERE_N1=1",
                  {object(11, "mode", "3"), object(12, "automatic", "1"), object(13, "setpoint", "21.5"),
                   object(14, "season", "0"), object(15, "fanspeed", "1"), object(16, "actuator", "0", "WHERE_N2=3", "1"),
                   object(17, "actuator", "0", "WHERE_N2=4", "3"), object(18, "pump", "0", "WHERE_N2=2"),
                   object(19, "temperature", "20.0")});
        container(30, "WHERE_TYPE=104|WHERE_N1=2", {object(31, "mode", "3"), object(32, "automatic", "1")});
        container(40, "WHERE_TYPE=102|WHERE_N1=3",
                  {object(41, "mode", "3"), object(42, "automatic", "0"), object(43, "setpoint", "19.0"),
                   object(44, "season", "0"), object(45, "fanspeed", "1"), object(46, "actuator", "0", "WHERE_N2=1", "2"),
                   object(47, "pump", "0", "WHERE_N2=4")});
        container(50, "WHERE_TYPE=102|WHERE_N1=5", {object(51, "mode", "3")});
        container(60, "WHERE_TYPE=3|WHERE_N1=6|WHERE_N2=1", {object(61, "mode", "3")});
        library.AddLoadedObject(rows({object(70, "season", "0", "WHERE_TYPE=0")}));
        ASSERT_EQ(library.Objects.at(10)->Parent, library.Objects.at(20));
        ASSERT_EQ(library.Objects.at(30)->Parent, library.Objects.at(20));
        for (const auto& [id, node] : library.Objects) loaded[id] = node->CurrentValue;

        library.ReportSink = [this](int caller, int id, const std::string& value) {
            EXPECT_EQ(caller, kRunner);
            events.push_back(std::to_string(id) + "=" + value);
        };
        library.Send = [this](const std::string& frame, bool polling) {
            events.push_back((polling ? "? " : "> ") + frame);
        };
        library.Now = [this] { return now; };
    }
    void container(int id, const std::string& optionalp, std::vector<ObjectRow> children) {
        auto* node = library.AddLoadedObject(rows({object(id, "", "", optionalp, "", "CONTAINER")}));
        ASSERT_NE(node, nullptr) << id;
        library.AddLoadedChildren(node, rows(std::move(children)));
    }
    void restore(const std::map<int32_t, std::string>& before = {}) {
        for (const auto& [id, node] : library.Objects) node->CurrentValue = loaded[id];
        for (const auto& [id, value] : before) library.Objects.at(id)->CurrentValue = value;
    }
    const std::string& value(int32_t id) { return library.Objects.at(id)->CurrentValue; }
    std::vector<std::string> take() { return std::exchange(events, {}); }
    // The commands alone: the polls of a Polling turn left out.
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (auto& e : take())
            if (e.rfind("? ", 0) != 0) out.push_back(std::move(e));
        return out;
    }
};

TEST_F(ThermoCommandsTest, CallsBecomeFramesByClassAndKind) {
    struct Case {
        int caller;
        std::string value;
        std::vector<std::string> events;
        std::string stored;                     // the caller's value after the call
        std::map<int32_t, std::string> before = {};  // values held besides the loaded ones
    };
    const Case cases[] = {
        // Zone modes; 4 reports "5" first and is then mode 5, with the
        // zone's set-point or 20 degrees without one; 7 sends nothing.
        {11, "2", {"> *4*40*1##", "> *4*302*1##", "> *4*302*#0#1##"}, "2"},
        {11, "3", {"> *4*40*1##", "> *4*303*1##", "> *4*303*#0#1##"}, "3"},
        {11, "4", {"11=5", "> *4*40*1##", "> *#4*1*#14*0215*3##", "> *#4*1##"}, "4"},
        {11, "5", {"> *4*40*1##", "> *#4*1*#14*0215*3##", "> *#4*1##"}, "5"},
        {11, "7", {}, "7"},
        {31, "5", {"> *4*40*2##", "> *#4*2*#14*0200*3##", "> *#4*2##"}, "5"},
        {31, "4", {"31=5", "> *4*40*2##", "> *#4*2*#14*0200*3##", "> *#4*2##"}, "4"},
        // Central zone modes: without a set-point the middle frame is left out.
        {41, "2", {"> *4*40*3##", "> *4*302*#3##"}, "2"},
        {41, "3", {"> *4*40*#3##", "> *4*303*#3##"}, "3"},
        {41, "4", {"41=5", "> *4*40*3##", "> *#4*#3*#14*0190*3##", "> *#4*3##"}, "4"},
        {41, "5", {"> *4*40*3##", "> *#4*#3*#14*0190*3##", "> *#4*3##"}, "5"},
        {41, "7", {}, "7"},
        {51, "5", {"> *4*40*5##", "> *#4*5##"}, "5"},
        // Central unit modes: by its automatic child, only with a set-point.
        {21, "2", {"> *4*302*1##", "> *4*302*#0#1##"}, "2"},
        {21, "3", {"> *4*303*1##", "> *4*303*#0#1##"}, "3"},
        {21, "4", {"21=5", "> *#4*1*#14*0200*3##", "> *#4*#0#1*#14*0200*3##"}, "4"},
        {21, "5", {"> *#4*1*#14*0200*3##", "> *#4*#0#1*#14*0200*3##"}, "5"},
        {21, "5", {"> *4*311#3100*#1##", "> *4*311#3100*#0#1##"}, "5", {{22, "1"}}},
        {21, "5", {}, "5", {{23, ""}}},
        {21, "4", {"21=5"}, "4", {{22, ""}}},
        {21, "7", {}, "7"},
        // Seasons
        {14, "1", {"> *4*1*1##"}, "1"},
        {44, "1", {"> *4*1*#3##"}, "1"},
        {24, "1", {"> *4*1*1##", "> *4*1*#0#1##"}, "1"},
        // Fan speeds: 0 and 15 exchanged, and stored exchanged
        {15, "0", {"> *#4*1*#11*15##"}, "15"},
        {15, "15", {"> *#4*1*#11*0##"}, "0"},
        {15, "3", {"> *#4*1*#11*3##"}, "3"},
        {45, "1", {"> *#4*3*#11*1##", "> *#4*#0#3*#11*1##"}, "1"},
        {25, "2", {"> *#4*1*#11*2##", "> *#4*#0#1*#11*2##"}, "2"},
        // Actuators by ValuesType (1, 3 on the zone, 2 on the central zone)
        {16, "0", {"> *#4*1#3*#20*3##"}, "0"},
        {16, "1", {"> *#4*1#3*#20*2##"}, "1"},
        {16, "2", {"> *#4*1#3*#20*0##"}, "2"},
        {17, "5", {"> *#4*1#4*#20*9##"}, "5"},
        {17, "1", {"> *#4*1#4*#20*6##"}, "1"},
        {46, "2", {"> *#4*3#1*#20*3##"}, "2"},
        {46, "0", {"> *#4*3#1*#20*4##"}, "0"},
        // Pumps
        {18, "1", {"> *#4*0#2*#20*1##"}, "1"},
        {47, "0", {"> *#4*0#4*#20*0##"}, "0"},
        // Automatic on a zone whose unit already holds the value, on a
        // zone without a set-point, on a central zone, on a central unit
        // (every zone's automatic first).
        {12, "0", {"> *#4*1*#14*0215*3##", "> *#4*#0#1*#14*0215*3##"}, "0"},
        {12, "1", {"> *4*3100*#1##"}, "1", {{22, "1"}}},
        {32, "0", {}, "0"},
        {42, "0", {"> *#4*#3*#14*0190*3##"}, "0"},
        {42, "1", {"> *4*3100*#3##"}, "1"},
        {42, "1", {}, "1", {{41, ""}}},
        {22, "1", {"12=1", "32=1", "> *4*3100*#0#1##"}, "1"},
        {22, "0", {"12=0", "32=0", "> *#4*#0#1*#14*0200*3##"}, "0"},
        {22, "1", {"12=1", "32=1"}, "1", {{23, ""}}},
        // Values that are not digits stand in no frame and are not stored.
        {14, "1##*1*0*11", {}, "0"},
        {14, "", {}, "0"},
        {15, "x", {}, "1"},
        {18, "1*#4*0#2*#20*0", {}, "0"},
        {24, "-1", {}, "0"},
        // Found, and nothing done: a slave probe, a plain object, a container,
        // a kind the core does not command.
        {61, "2", {}, "3"},
        {70, "1", {}, "0"},
        {10, "1", {}, ""},
        {19, "25", {}, "20.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.caller) + " '" + c.value + "'");
        restore(c.before);
        EXPECT_TRUE(library.CallFromCore(kRunner, std::to_string(c.caller), c.value, "NO-HASHCODE"));
        EXPECT_EQ(take(), c.events);
        EXPECT_EQ(value(c.caller), c.stored);
    }
    // Nobody's call: another library is asked.
    for (const char* caller : {"999", "abc", "", "4294967306"}) {
        EXPECT_FALSE(library.CallFromCore(kRunner, caller, "1", "NO-HASHCODE")) << caller;
    }
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(library.PendingSetpoints.empty());
}

// A zone's automatic that differs from its central unit's switches the
// unit: the unit's child, every zone's child (this one too), then the unit's
// frame. The unit's child stores the value; the other zones keep theirs.
TEST_F(ThermoCommandsTest, AZonesAutomaticGoesThroughItsCentralUnit) {
    restore({{12, "0"}});
    EXPECT_TRUE(library.CallFromCore(kRunner, "12", "1", "NO-HASHCODE"));
    EXPECT_EQ(take(), (std::vector<std::string>{"22=1", "12=1", "32=1", "> *4*3100*#0#1##"}));
    EXPECT_EQ(value(12), "1");
    EXPECT_EQ(value(22), "1");
    EXPECT_EQ(value(32), "1");

    // Without the unit's set-point the zones are told and no frame goes out.
    restore({{23, ""}});
    EXPECT_TRUE(library.CallFromCore(kRunner, "32", "0", "NO-HASHCODE"));
    EXPECT_TRUE(take().empty()) << "the unit holds 0 already";
    EXPECT_TRUE(library.CallFromCore(kRunner, "32", "1", "NO-HASHCODE"));
    EXPECT_EQ(take(), (std::vector<std::string>{"22=1", "12=1", "32=1"}));
}

TEST_F(ThermoCommandsTest, SetpointsWaitSoThatOnlyTheLastGoesOut) {
    // Two calls 2 s apart on a zone: one set of frames 5 s after the second.
    EXPECT_TRUE(library.CallFromCore(kRunner, "13", "21.0", "NO-HASHCODE"));
    now = 1002;
    EXPECT_TRUE(library.CallFromCore(kRunner, "13", "22.5", "NO-HASHCODE"));
    EXPECT_EQ(value(13), "22.5");
    EXPECT_TRUE(take().empty());
    now = 1006;
    library.Polling();
    EXPECT_TRUE(commands().empty());
    now = 1007;
    library.Polling();
    EXPECT_EQ(commands(), (std::vector<std::string>{"> *#4*1*#14*0225*3##", "> *#4*#0#1*#14*0225*3##",
                                                     "> *4*40*1##", "> *#4*1##"}));
    EXPECT_TRUE(library.PendingSetpoints.empty());
    now = 1008;
    library.Polling();
    EXPECT_TRUE(commands().empty());

    // A central unit waits 10 s, a central zone 5.
    now = 2000;
    EXPECT_TRUE(library.CallFromCore(kRunner, "23", "19.5", "NO-HASHCODE"));
    EXPECT_TRUE(library.CallFromCore(kRunner, "43", "18", "NO-HASHCODE"));
    now = 2005;
    library.Polling();
    EXPECT_EQ(commands(), (std::vector<std::string>{"> *4*40*3##", "> *#4*#3*#14*0180*3##", "> *#4*3##"}));
    now = 2009;
    library.Polling();
    EXPECT_TRUE(commands().empty());
    now = 2010;
    library.Polling();
    EXPECT_EQ(commands(), (std::vector<std::string>{"> *#4*#0#1*#14*0195*3##"}));

    // A set-point the four characters cannot hold is stored and not sent;
    // nor is a zone's mode 5 that would carry it.
    now = 3000;
    for (const char* degrees : {"120", "-100", "99.96"}) {
        EXPECT_TRUE(library.CallFromCore(kRunner, "13", degrees, "NO-HASHCODE"));
        EXPECT_EQ(value(13), degrees);
    }
    now = 3005;
    library.Polling();
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(library.PendingSetpoints.empty());
    EXPECT_TRUE(library.CallFromCore(kRunner, "11", "5", "NO-HASHCODE"));
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(library.CallFromCore(kRunner, "13", "-99.9", "NO-HASHCODE"));
    now = 3010;
    library.Polling();
    EXPECT_EQ(commands(), (std::vector<std::string>{"> *#4*1*#14*1999*3##", "> *#4*#0#1*#14*1999*3##",
                                                     "> *4*40*1##", "> *#4*1##"}));
}

TEST_F(ThermoCommandsTest, InitAsksForTemperaturesAndSetpoints) {
    library.Init(kRunner);
    EXPECT_EQ(take(), (std::vector<std::string>{"? *#4*1*12##", "? *#4*1*14##", "? *#4*1*0##", "? *#4*1*12##",
                                                 "? *#4*1*14##", "? *#4*3*12##", "? *#4*3*14##"}));
}

// Zone and central-zone containers are polled, for valves every minute and
// in full every five; the central unit, the probe and the children are not.
TEST_F(ThermoCommandsTest, PollsFollowTheClock) {
    const std::vector<std::string> valves = {"? *#4*1*19##", "? *#4*2*19##", "? *#4*3*19##", "? *#4*5*19##"};
    const std::vector<std::string> zones = {"? *#4*1##", "? *#4*2##", "? *#4*3##", "? *#4*5##"};
    std::vector<std::string> both = valves;
    both.insert(both.end(), zones.begin(), zones.end());
    struct Turn {
        int64_t at;
        std::vector<std::string> frames;
    };
    const Turn turns[] = {
        {5000, both}, {5030, {}}, {5060, {}}, {5061, valves}, {5121, {}}, {5122, valves}, {5301, both},
    };
    for (const auto& t : turns) {
        SCOPED_TRACE(t.at);
        now = t.at;
        library.Polling();
        EXPECT_EQ(take(), t.frames);
    }
}

TEST(ThermoTemperature, EncodesTenthsWithASignDigit) {
    const std::pair<const char*, const char*> cases[] = {
        {"21.5", "0215"}, {"5", "0050"},   {"0.5", "0005"},   {"-3", "1030"}, {"99.9", "0999"},
        {"100", "01000"}, {"-0.5", "1005"}, {"abc", "0000"}, {"", "0000"},
    };
    for (const auto& [degrees, field] : cases) EXPECT_EQ(LOCAL_SCSWho4::EncodeThermoTemperature(degrees), field) << degrees;
}

}  // namespace

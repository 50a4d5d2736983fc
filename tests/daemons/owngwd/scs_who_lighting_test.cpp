// The lighting, automation and on/off libraries without a daemon: object
// rows loaded as AddObject loads them after its query, reports and frames
// caught by the libraries' sinks in the order they happened, and a clock the
// test moves.
#include "scs_who_lighting.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using SCSClasses::ScsAddressLibrary;

class AddressLibraryTest : public ::testing::Test {
protected:
    // "id=value" for a report, "> frame" for a command, "? frame" for a
    // status request: one list, so that order shows.
    std::vector<std::string> events;
    int64_t now = 1000;

    void wire(ScsAddressLibrary& library) {
        library.Report = [this](int32_t id, const std::string& value, int caller) {
            EXPECT_EQ(caller, 900);
            events.push_back(std::to_string(id) + "=" + value);
        };
        library.Send = [this](const std::string& frame, bool polling) {
            events.push_back((polling ? "? " : "> ") + frame);
        };
        library.Now = [this] { return now; };
        library.Init(900);
    }
    static std::map<std::string, std::string> row(int id, const std::string& optionalp,
                                                  const std::string& valuesType = "1",
                                                  const std::string& type = "VIRTUAL") {
        return {{"ID", std::to_string(id)}, {"CURRENT_VALUE", "0"}, {"MSP", "1;x"},
                {"OPTIONALP", optionalp},   {"TYPE", type},         {"DESCRIPTION", ""},
                {"VALUES_TYPE", valuesType}};
    }
    static std::string point(int area, int pt, const std::string& extra = "") {
        return "WHERE_TYPE=2|WHERE_N1=" + std::to_string(area) + "|WHERE_N2=" + std::to_string(pt) + "|WHERE_N3=0" +
               extra;
    }
    static std::string group(int g) { return "WHERE_TYPE=3|WHERE_N1=0|WHERE_N2=0|WHERE_N3=" + std::to_string(g); }
    static std::string area(int a) { return "WHERE_TYPE=1|WHERE_N1=" + std::to_string(a) + "|WHERE_N2=0|WHERE_N3=0"; }
    static constexpr const char* kGeneral = "where_type=0|where_n1=0|where_n2=0|where_n3=0";

    int parse(ScsAddressLibrary& library, const std::string& body) {
        SCSClasses::SCSMessage message;
        message.Parse(body);
        return library.ParseSCSMessage(900, &message);
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

TEST_F(AddressLibraryTest, CallsBecomeFramesByKindAndAddress) {
    struct Case {
        int who;
        std::string optionalp, valuesType, value;
        std::string frame;  // empty: nothing sent
    };
    const Case cases[] = {
        // WHO 1 values on a switch
        {1, point(2, 3), "1", "0", "*1*0*23##"},
        {1, point(2, 3), "1", "1", "*1*1*23##"},
        {1, point(2, 3), "1", "15", "*1*2*23##"},
        {1, point(2, 3), "1", "55", "*1*5*23##"},
        {1, point(2, 3), "1", "250", "*1*10*23##"},
        {1, point(2, 3), "1", "abc", ""},
        {1, point(2, 3), "1", "00", ""},
        // a timed actuator gets its own kind as WHAT; 15 is no timed kind
        {1, point(2, 3), "16", "1", "*1*16*23##"},
        {1, point(2, 3), "16", "0", "*1*0*23##"},
        {1, point(2, 3), "15", "1", "*1*1*23##"},
        // point addresses in areas 0, 1, 10 with points 5 and 12
        {1, point(0, 5), "1", "1", "*1*1*05##"},
        {1, point(1, 5), "1", "1", "*1*1*15##"},
        {1, point(10, 5), "1", "1", "*1*1*1005##"},
        {1, point(0, 12), "1", "1", "*1*1*0012##"},
        {1, point(1, 12), "1", "1", "*1*1*0112##"},
        {1, point(10, 12), "1", "1", "*1*1*1012##"},
        // areas, groups, general, levels as written
        {1, area(3), "1", "1", "*1*1*3##"},
        {1, area(0), "1", "1", "*1*1*00##"},
        {1, area(10), "1", "1", "*1*1*010##"},
        {1, group(3), "1", "0", "*1*0*#3##"},
        {1, kGeneral, "1", "1", "*1*1*0##"},
        {1, std::string(kGeneral) + "|LEVEL=3", "1", "1", "*1*1*0#4#03##"},
        {1, point(2, 3, "|LEVEL=01"), "1", "1", "*1*1*23#4#01##"},
        {1, point(2, 3, "|LEVEL=16"), "1", "1", "*1*1*23##"},
        // WHO 2: stop, up, down; nothing else
        {2, point(1, 2), "", "0", "*2*0*12##"},
        {2, point(1, 2), "", "1", "*2*1*12##"},
        {2, group(1), "", "2", "*2*2*#1##"},
        {2, point(1, 2), "", "5", ""},
        {2, point(10, 5), "", "1", "*2*1*1005##"},
        {2, point(1, 12), "", "1", "*2*1*0112##"},
        {2, point(0, 5), "", "1", "*2*1*05##"},
        // WHO 14: "0" is off, anything else on; a group is never sent to
        {14, point(2, 3), "1", "0", "*14*0*23##"},
        {14, point(2, 3), "1", "55", "*14*1*23##"},
        {14, point(2, 3), "1", "abc", "*14*1*23##"},
        {14, point(10, 5), "1", "1", "*14*1*1005##"},
        {14, point(0, 7), "1", "1", "*14*1*07##"},
        {14, group(2), "1", "1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.who) + " " + c.optionalp + " VT " + c.valuesType + " value " + c.value);
        ScsAddressLibrary library(c.who == 1   ? SCSClasses::ScsLightingRules()
                                  : c.who == 2 ? SCSClasses::ScsAutomationRules()
                                               : SCSClasses::ScsOnOffRules());
        wire(library);
        ASSERT_TRUE(library.LoadRow(row(7, c.optionalp, c.valuesType)));
        EXPECT_TRUE(library.CallFromCore(900, "7", c.value, "NO-HASHCODE"));
        EXPECT_EQ(take(), c.frame.empty() ? std::vector<std::string>{} : std::vector<std::string>{"> " + c.frame});
        EXPECT_FALSE(library.CallFromCore(900, "8", c.value, "NO-HASHCODE"));
    }
}

// WHO 1 objects of every kind around group 1 and area 1.
class LightingWalkTest : public AddressLibraryTest {
protected:
    LOCAL_SCSWho1::LOCAL_SCSWho lighting;
    void SetUp() override {
        wire(lighting);
        const std::vector<std::map<std::string, std::string>> rows = {
            row(10, group(1)),
            row(11, point(1, 1, "|WHERE_N3=1")),        // switch in group 1
            row(12, point(1, 2, "|WHERE_N3=1"), "2"),   // dimmer in group 1
            row(13, point(1, 3, "|WHERE_N3=1"), "12"),  // timed, group 1
            row(14, point(1, 4, "|WHERE_N3=1"), "25"),  // blinking, group 1
            row(15, point(1, 2, "|WHERE_N3=2")),        // switch on the dimmer's point
            row(16, point(1, 5, "|WHERE_N3=1|LEVEL=2")),
            row(17, point(1, 6, "|WHERE_N3=1|LEVEL=01")),
            row(18, area(1)),
            row(19, kGeneral),
            row(20, point(3, 1)),
        };
        for (const auto& r : rows) ASSERT_TRUE(lighting.LoadRow(r)) << r.at("OPTIONALP");
    }
};

TEST_F(LightingWalkTest, ACallTellsTheOthersItReachesBeforeItsFrame) {
    struct Case {
        std::string caller, value;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        // group 1 on an empty level: the timed and blinking ones are off
        {"10", "1", {"11=1", "12=1", "13=0", "14=0", "> *1*1*#1##"}},
        // the others read the core's value as a WHAT: 55 is a high command
        // to a switch or dimmer (off) and on to the blinking one
        {"10", "55", {"11=0", "12=0", "13=0", "14=1", "> *1*5*#1##"}},
        // the area object reaches the area's points and itself is left out
        {"18", "0", {"11=0", "12=0", "13=0", "14=0", "15=0", "> *1*0*1##"}},
        // general: every other object, whatever its level
        {"19", "1", {"10=1", "11=1", "12=1", "13=0", "14=0", "15=1", "16=1", "17=1", "18=1", "20=1", "> *1*1*0##"}},
        // a point reaches the others on its point only
        {"15", "1", {"12=1", "> *1*1*12##"}},
        // no frame, no propagation
        {"10", "abc", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller + " " + c.value);
        EXPECT_TRUE(lighting.CallFromCore(900, c.caller, c.value, "NO-HASHCODE"));
        EXPECT_EQ(take(), c.events);
    }
}

TEST_F(LightingWalkTest, BusFramesAreReportedPerObject) {
    struct Case {
        std::string body;
        int result;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"1*1*12", 1, {"12=1", "15=1"}},
        {"1*0*0", 1, {"10=0", "11=0", "12=0", "13=0", "14=0", "15=0", "16=0", "17=0", "18=0", "19=0", "20=0"}},
        // a level from the bus is plain decimal: "01" is never reached
        {"1*0*0#4#02", 1, {"16=0"}},
        {"1*0*0#4#01", 1, {}},
        {"1*5*1", 1, {"11=50", "12=50", "14=0", "15=50", "18=50"}},
        // the timed one ignores an on from the bus; the blinking one is off
        {"1*1*13", 1, {}},
        {"1*1*14", 1, {"14=0"}},
        // a group frame reaches its group, on its level
        {"1*1*#1", 1, {"10=1", "11=1", "12=1", "14=0"}},
        {"1*1*#1#4#02", 1, {"16=1"}},
        {"1*1000#1*11", 1, {"11=1"}},
        // a WHAT with "#" parameters maps by its leading number; one whose
        // leading part is no number is no state
        {"1*1#20*11", 1, {"11=1"}},
        {"1*1000#1#20*11", 1, {"11=1"}},
        {"1*1x#20*11", 1, {}},
        {"1*#20*11", 1, {}},
        // dimension 1: the level after it, less 100
        {"#1*11*1*175*5", 1, {"11=70"}},
        {"#1*11*1*103*5", 1, {"11=20"}},
        {"#1*11*1*100*5", 1, {"11=0"}},
        // other dimensions and a bare dimension 1 are passed on
        {"#1*12*2*1*2*3", -1, {}},
        {"#1*12*1", -1, {}},
        // a status request says nothing of a state
        {"#1*12", 1, {}},
        {"#1*0", 1, {}},
        {"2*1*12", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(parse(lighting, c.body), c.result);
        EXPECT_EQ(take(), c.events);
    }
}

TEST_F(LightingWalkTest, ADimmersOffWaitsAndAGroupCallAsksForItsState) {
    // Off on the dimmer's point: the switch there at once, the dimmer later.
    EXPECT_EQ(parse(lighting, "1*0*12"), 1);
    EXPECT_EQ(take(), std::vector<std::string>{"15=0"});
    now += 15;
    lighting.Polling();
    EXPECT_TRUE(take().empty());
    now += 1;
    lighting.Polling();
    EXPECT_EQ(take(), (std::vector<std::string>{"12=0", "15=0"}));
    lighting.Polling();
    EXPECT_TRUE(take().empty());

    // An on first takes the pending OFF back; a level does not.
    EXPECT_EQ(parse(lighting, "1*0*12"), 1);
    EXPECT_EQ(parse(lighting, "1*5*12"), 1);
    take();
    now += 16;
    lighting.Polling();
    EXPECT_EQ(take(), (std::vector<std::string>{"12=0", "15=0"}));
    EXPECT_EQ(parse(lighting, "1*0*12"), 1);
    EXPECT_EQ(parse(lighting, "1*1*12"), 1);
    take();
    now += 16;
    lighting.Polling();
    EXPECT_TRUE(take().empty());

    // A group call reached the dimmer only through its group: its state is
    // asked for once, after the wait.
    EXPECT_TRUE(lighting.CallFromCore(900, "10", "1", "NO-HASHCODE"));
    take();
    now += 15;
    lighting.Polling();
    EXPECT_TRUE(take().empty());
    now += 1;
    lighting.Polling();
    EXPECT_EQ(take(), std::vector<std::string>{"? *#1*12##"});
    lighting.Polling();
    EXPECT_TRUE(take().empty());
}

TEST_F(AddressLibraryTest, StatusRequestsCarryTheDimmersPointAddress) {
    struct Case {
        int area, point;
        std::string request;
    };
    const Case cases[] = {
        {1, 5, "*#1*15##"}, {1, 12, "*#1*0112##"}, {10, 5, "*#1*1005##"}, {0, 5, "*#1*0005##"}, {10, 12, "*#1*1012##"},
    };
    for (const auto& c : cases) {
        LOCAL_SCSWho1::LOCAL_SCSWho lighting;
        wire(lighting);
        ASSERT_TRUE(lighting.LoadRow(row(1, point(c.area, c.point), "2")));
        lighting.ReportToMatchingObjects(900, 0, SCSClasses::kGeneral, "", "", "", 0, "1");
        take();
        now += 16;
        lighting.Polling();
        EXPECT_EQ(take(), std::vector<std::string>{"? " + c.request});
    }
}

TEST_F(AddressLibraryTest, AutomationReportsMovementsInTensNeverAStop) {
    LOCAL_SCSWho2::LOCAL_SCSWho automation;
    wire(automation);
    ASSERT_TRUE(automation.LoadRow(row(1, point(1, 2, "|WHERE_N3=4"))));
    ASSERT_TRUE(automation.LoadRow(row(2, group(4))));
    ASSERT_TRUE(automation.LoadRow(row(3, point(1, 3))));
    struct Case {
        std::string body;
        int result;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"2*1*12", 1, {"1=1"}},
        {"2*2*1", 1, {"1=2", "3=2"}},
        {"2*3*12", 1, {"1=30"}},
        {"2*0*12", 1, {}},
        {"#2*12", 1, {}},
        {"2*1*#4", 1, {"1=1", "2=1"}},
        {"2*1*0", 1, {"1=1", "2=1", "3=1"}},
        {"1*1*12", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(parse(automation, c.body), c.result);
        EXPECT_EQ(take(), c.events);
    }
    EXPECT_TRUE(automation.CallFromCore(900, "2", "2", "NO-HASHCODE"));
    EXPECT_EQ(take(), (std::vector<std::string>{"1=2", "> *2*2*#4##"}));
    EXPECT_TRUE(automation.CallFromCore(900, "2", "5", "NO-HASHCODE"));
    EXPECT_TRUE(take().empty());
    automation.Polling();
    EXPECT_TRUE(take().empty());
}

TEST_F(AddressLibraryTest, OnOffReadsTheLightingFramesPassedOn) {
    LOCAL_SCSWho14::LOCAL_SCSWho onoff;
    wire(onoff);
    ASSERT_TRUE(onoff.LoadRow(row(1, point(1, 2))));
    ASSERT_TRUE(onoff.LoadRow(row(2, point(1, 3, "|LEVEL=2"))));
    ASSERT_TRUE(onoff.LoadRow(row(3, group(9))));
    struct Case {
        std::string body;
        int result;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        // what the lighting library passes on: any dimension but 1
        {"#1*12*2*1*2", 1, {"1=1"}},         {"1*0*12", 1, {"1=0"}}, {"1*0*13#4#02", 1, {"2=0"}},
        {"1*1*0", 1, {"1=1", "2=1", "3=1"}}, {"14*1*12", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(parse(onoff, c.body), c.result);
        EXPECT_EQ(take(), c.events);
    }
    // A group object makes no frame, so it tells no one.
    EXPECT_TRUE(onoff.CallFromCore(900, "3", "1", "NO-HASHCODE"));
    EXPECT_TRUE(take().empty());
}

TEST_F(AddressLibraryTest, RowsOutsideTheRulesAreRefused) {
    struct Case {
        int who;
        std::map<std::string, std::string> row;
        bool loaded;
    };
    auto without = [](std::map<std::string, std::string> r, const char* column) {
        r.erase(column);
        return r;
    };
    const Case cases[] = {
        {1, row(1, point(11, 1)), false},
        {1, row(1, area(11)), false},
        {1, row(1, point(1, 0)), false},
        {1, row(1, point(1, 16)), false},
        {1, row(1, point(10, 15)), true},
        {1, row(1, group(0)), false},
        {1, row(1, group(256)), false},
        {1, row(1, group(255)), true},
        {14, row(1, group(0)), true},
        {14, row(1, point(1, 16)), false},
        {14, row(1, area(11)), false},
        {1, row(1, point(1, 1), "1", "CONTAINER"), false},
        {1, row(1, "WHERE_TYPE=2|WHERE_N1=1|WHERE_N2=1"), false},
        {1, without(row(1, point(1, 1)), "VALUES_TYPE"), false},
        {14, without(row(1, point(1, 1)), "VALUES_TYPE"), false},
        {2, without(row(1, point(1, 1)), "VALUES_TYPE"), true},
        {2, without(row(1, point(1, 1)), "DESCRIPTION"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.who) + " " + (c.row.count("OPTIONALP") ? c.row.at("OPTIONALP") : ""));
        ScsAddressLibrary library(c.who == 1   ? SCSClasses::ScsLightingRules()
                                  : c.who == 2 ? SCSClasses::ScsAutomationRules()
                                               : SCSClasses::ScsOnOffRules());
        EXPECT_EQ(library.LoadRow(c.row), c.loaded);
        EXPECT_EQ(library.Objects.size(), c.loaded ? 1u : 0u);
    }
    // A second row for an id already loaded changes nothing.
    LOCAL_SCSWho1::LOCAL_SCSWho lighting;
    ASSERT_TRUE(lighting.LoadRow(row(1, point(1, 1))));
    EXPECT_FALSE(lighting.LoadRow(row(1, point(2, 2))));
    EXPECT_EQ(lighting.Objects.at(1)->Area, "1");
}

}  // namespace

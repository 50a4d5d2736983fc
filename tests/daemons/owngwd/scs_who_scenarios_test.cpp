// The scenario (WHO 0) and gateway clock (WHO 13) libraries without a
// daemon: object rows loaded as AddObject loads them after its query, frames
// caught by the libraries' sinks, and a clock the test sets.
#include "scs_who_clock.h"
#include "scs_who_scenarios.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

SCSClasses::ScsRow scenario_row(int id, const std::string& optionalp, const std::string& current) {
    return {{"ID", std::to_string(id)}, {"CURRENT_VALUE", current}, {"MSP", "0;x"},
            {"OPTIONALP", optionalp},   {"TYPE", "VIRTUAL"},        {"DESCRIPTION", ""}};
}

int scenario_parse(SCSClasses::SCSWhos& library, const std::string& body) {
    SCSClasses::SCSMessage message;
    message.Parse(body);
    return library.ParseSCSMessage(900, &message);
}

TEST(ScenarioLibraryTest, ObjectsLoadOrAreRefusedAndCallsRunTheirScenario) {
    struct Case {
        std::string optionalp, current;
        std::string frame;  // empty: the object is refused
    };
    const std::string where = "WHERE_TYPE=1|WHERE_N3=0|";
    const Case cases[] = {
        {where + "WHERE_N1=2|WHERE_N2=1", "3", "*0*3*21##"},
        {where + "WHERE_N1=2|WHERE_N2=1|LEVEL=5", "3", "*0*3*21#4#05##"},
        {where + "WHERE_N1=2|WHERE_N2=1|LEVEL=16", "3", "*0*3*21##"},
        {where + "WHERE_N1=2|WHERE_N2=1|LEVEL=12", "3", "*0*3*21#4#12##"},
        // an F420 module: WHERE_N2 alone, 1 to 99
        {where + "WHERE_N1=|WHERE_N2=45", "12", "*0*12*45##"},
        {where + "WHERE_N1=|WHERE_N2=0", "1", ""},
        {where + "WHERE_N1=|WHERE_N2=100", "1", ""},
        // area 0 has points 1 to 9, the others 0 to 9
        {where + "WHERE_N1=0|WHERE_N2=0", "1", ""},
        {where + "WHERE_N1=0|WHERE_N2=9", "1", "*0*1*09##"},
        {where + "WHERE_N1=3|WHERE_N2=0", "1", "*0*1*30##"},
        {where + "WHERE_N1=10|WHERE_N2=1", "1", ""},
        {where + "WHERE_N1=3|WHERE_N2=10", "1", ""},
        // scenarios 1 to 20
        {where + "WHERE_N1=2|WHERE_N2=1", "0", ""},
        {where + "WHERE_N1=2|WHERE_N2=1", "21", ""},
        {where + "WHERE_N1=2|WHERE_N2=1", "20", "*0*20*21##"},
        // tags in any case
        {"where_type=1|where_n1=2|where_n2=1|where_n3=0", "3", "*0*3*21##"},
        // texts that would carry a second command into the frame
        {where + "WHERE_N1=2|WHERE_N2=1", "3##*1*1*0", ""},
        {where + "WHERE_N1=2*|WHERE_N2=1", "3", ""},
        {where + "WHERE_N1=|WHERE_N2=1##", "3", ""},
        {where + "WHERE_N1=2|WHERE_N2=1|LEVEL=1##*1", "3", "*0*3*21##"},
        // a missing tag
        {"WHERE_TYPE=1|WHERE_N1=2|WHERE_N2=1", "3", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.optionalp + " CURRENT_VALUE " + c.current);
        LOCAL_SCSWho0::LOCAL_SCSWho scenarios;
        std::vector<std::string> sent;
        scenarios.Send = [&sent](const std::string& frame, bool polling) {
            EXPECT_FALSE(polling);
            sent.push_back(frame);
        };
        EXPECT_EQ(scenarios.LoadRow(scenario_row(7, c.optionalp, c.current)), !c.frame.empty());
        // Whatever the value, a call runs the scenario.
        EXPECT_EQ(scenarios.CallFromCore(900, "7", "0", "NO-HASHCODE"), !c.frame.empty());
        EXPECT_EQ(sent, c.frame.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.frame});
        // A call for another object goes on to the next library.
        EXPECT_FALSE(scenarios.CallFromCore(900, "8", "1", "NO-HASHCODE"));
    }
}

TEST(ScenarioLibraryTest, LoadingNeedsEveryColumnAndNoContainer) {
    LOCAL_SCSWho0::LOCAL_SCSWho scenarios;
    const auto good = scenario_row(7, "WHERE_TYPE=1|WHERE_N1=2|WHERE_N2=1|WHERE_N3=0", "3");
    for (const char* column : {"ID", "CURRENT_VALUE", "MSP", "OPTIONALP", "TYPE", "DESCRIPTION"}) {
        auto missing = good;
        missing.erase(column);
        EXPECT_FALSE(scenarios.LoadRow(missing)) << column;
    }
    auto container = good;
    container["TYPE"] = "CONTAINER";
    EXPECT_FALSE(scenarios.LoadRow(container));
    EXPECT_TRUE(scenarios.LoadRow(good));
    EXPECT_FALSE(scenarios.LoadRow(good));  // an id already there
}

TEST(ScenarioLibraryTest, TakesItsOwnFramesAndNoOther) {
    LOCAL_SCSWho0::LOCAL_SCSWho scenarios;
    EXPECT_EQ(scenario_parse(scenarios, "0*3*21"), 1);
    EXPECT_EQ(scenario_parse(scenarios, "#0*21"), 1);
    EXPECT_EQ(scenario_parse(scenarios, "1*1*21"), 0);
}

// The clock library in UTC, the sandbox's zone too.
class ClockLibraryTest : public ::testing::Test {
protected:
    LOCAL_SCSWho13::LOCAL_SCSWho clock;
    std::vector<std::string> sent;  // "? " status request, "> " command
    // Tuesday 5 March 2024, 09:07:42 UTC.
    int64_t now = 1709629662;

    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        clock.Send = [this](const std::string& frame, bool polling) {
            sent.push_back((polling ? "? " : "> ") + frame);
        };
        clock.Now = [this] { return now; };
    }
    std::vector<std::string> take() { return std::exchange(sent, {}); }
};

TEST_F(ClockLibraryTest, AsksAfterInitsSecondAndThenEveryTenHours) {
    clock.Init(900);
    clock.Polling();
    EXPECT_TRUE(take().empty());
    now += 1;
    clock.Polling();
    EXPECT_EQ(take(), std::vector<std::string>{"? *#13**22##"});
    for (const int64_t step : {1, 3600, 32399}) {
        now += step;
        clock.Polling();
    }
    EXPECT_TRUE(take().empty());  // 36000 s after the request: not yet
    now += 1;
    clock.Polling();
    EXPECT_EQ(take(), std::vector<std::string>{"? *#13**22##"});
    // A call from the core is never the clock's.
    EXPECT_FALSE(clock.CallFromCore(900, "5", "1", "NO-HASHCODE"));
}

TEST_F(ClockLibraryTest, AnswersAreComparedWithTheLocalClock) {
    const std::string set = "> *#13**#0*09*07*00*000##*#13**#1*02*05*03*2024##";
    struct Case {
        std::string body;
        int result;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"#13**22*09*07*42*001*02*05*03*2024", 1, {}},
        // seconds or zone alone
        {"#13**22*09*07*10*001*02*05*03*2024", 1, {}},
        {"#13**22*09*07*42*999*02*05*03*2024", 1, {}},
        // the minute, the weekday, the hour, the day, the month, the year
        {"#13**22*09*06*10*001*02*05*03*2024", 1, {set}},
        {"#13**22*09*07*42*001*03*05*03*2024", 1, {set}},
        {"#13**22*10*07*42*001*02*05*03*2024", 1, {set}},
        {"#13**22*09*07*42*001*02*06*03*2024", 1, {set}},
        {"#13**22*09*07*42*001*02*05*04*2024", 1, {set}},
        {"#13**22*09*07*42*001*02*05*03*2023", 1, {set}},
        {"#13**22*09*07*xx*001*02*05*03*20x4", 1, {set}},
        // eight values: consumed, nothing compared
        {"#13**22*09*06*10*001*02*05*03", 1, {}},
        // time and date answers are consumed; other dimensions go on
        {"#13**0*09*06*10*001", 1, {}},
        {"#13**1*02*05*03*2024", 1, {}},
        {"#13**15*1*2", 0, {}},
        {"#1*21", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(scenario_parse(clock, c.body), c.result);
        EXPECT_EQ(take(), c.sent);
    }
}

TEST_F(ClockLibraryTest, SettingFramesArePadded) {
    EXPECT_EQ(LOCAL_SCSWho13::LOCAL_SCSWho::SettingFrames(0), "*#13**#0*00*00*00*000##*#13**#1*04*01*01*1970##");
    // Sunday 7 January 2001, 00:05 UTC: weekday 0
    EXPECT_EQ(LOCAL_SCSWho13::LOCAL_SCSWho::SettingFrames(978825900),
              "*#13**#0*00*05*00*000##*#13**#1*00*07*01*2001##");
}

}  // namespace

// owngwd's thermoregulation commands through the real core and the bus
// simulator: calls on data points become WHO 4 frames and the reports some
// of them make; set-points wait for the last one.
#include <chrono>

#include "owngwd_thermo_fixture.h"

namespace {

using namespace std::chrono_literals;

class OwngwdThermoCommandsTest : public owngwdtest::ThermoFixture {};

TEST_F(OwngwdThermoCommandsTest, CallsBecomeFramesAndReports) {
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    struct Case {
        std::string caller, value;
        std::vector<std::string> reports;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"11", "2", {}, {"*4*40*2##", "*4*302*2##", "*4*302*#0#2##"}},
        {"11", "4", {"11=5"}, {"*4*40*2##", "*#4*2*#14*0215*3##", "*#4*2##"}},
        {"15", "0", {}, {"*#4*2*#11*15##"}},
        // a value that would carry a command of its own sends nothing
        {"15", "1##*1*0*11", {}, {}},
        // the zone's automatic switches its central unit and every zone
        {"12", "1", {"22=1", "12=1", "31=1"}, {"*4*3100*#0#2##"}},
        {"21", "3", {}, {"*4*303*2##", "*4*303*#0#2##"}},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller + " " + c.value);
        proxy_->clear();
        EXPECT_EQ(call(c.caller, c.value), 0);
        expected.insert(expected.end(), c.frames.begin(), c.frames.end());
        EXPECT_TRUE(hvratest::wait_until([&] { return commands() == expected; }))
            << testing::PrintToString(commands());
        EXPECT_TRUE(hvratest::wait_until([&] { return reports() == c.reports; }))
            << testing::PrintToString(reports());
    }
}

TEST_F(OwngwdThermoCommandsTest, SetpointCallsSendTheLastValueAfterTheWait) {
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    // The daemon takes its calls in order: the second replaces the first.
    EXPECT_EQ(call("13", "21.0"), 0);
    EXPECT_EQ(call("13", "22.5"), 0);
    const auto second = std::chrono::steady_clock::now();
    const std::vector<std::string> expected = {"*#4*2*#14*0225*3##", "*#4*#0#2*#14*0225*3##", "*4*40*2##",
                                               "*#4*2##"};
    ASSERT_TRUE(hvratest::wait_until([&] { return commands() == expected; }, 15s))
        << testing::PrintToString(commands());
    // Due 5 s after the second call by the whole-second clock.
    EXPECT_GE(sent_at(expected.front()) - second, 4s);
    EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
}

}  // namespace

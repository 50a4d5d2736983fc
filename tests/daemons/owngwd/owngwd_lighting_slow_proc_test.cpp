// The lighting library's two dimmer timers through the daemon's polling
// turns (one a second): an OFF on a dimmer's point is reported only after
// 15 seconds, and a general, area or group command asks for the dimmer's
// state 15 seconds later.
#include <chrono>

#include "owngwd_lighting_fixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class OwngwdDimmerTest : public owngwdtest::LightingFixture {
protected:
    bool commanded(const std::string& frame) const {
        return hvratest::wait_until(
            [&] {
                const auto all = commands();
                return std::find(all.begin(), all.end(), frame) != all.end();
            },
            40s);
    }
};

TEST_F(OwngwdDimmerTest, AnOffOnTheDimmersPointWaitsUnlessAnOnComesFirst) {
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    const auto from = Clock::now();
    ASSERT_TRUE(sim.send_event({"*1*0*12##"}));
    EXPECT_TRUE(hvratest::wait_until([&] { return reports() == std::vector<std::string>{"103=0"}; }, 40s))
        << testing::PrintToString(reports());
    EXPECT_GT(Clock::now() - from, 14s);

    // An ON takes the pending OFF back. The other dimmer's status request,
    // armed by the group frame after the OFF, goes out in the same polling
    // turn as the OFF would have been reported or later; a frame sent once
    // it is seen comes after any such report.
    proxy_->clear();
    ASSERT_TRUE(sim.send_event({"*1*0*12##", "*1*1*12##", "*1*1*#2##"}));
    ASSERT_TRUE(reported({"103=1", "111=1"})) << testing::PrintToString(reports());
    ASSERT_TRUE(commanded("*#1*21##")) << testing::PrintToString(commands());
    ASSERT_TRUE(sim.send_event({"*1*1*1012##"}));
    EXPECT_TRUE(reported({"103=1", "111=1", "109=1"})) << testing::PrintToString(reports());
}

TEST_F(OwngwdDimmerTest, AGroupCallAsksForTheDimmersStateAfterTheWait) {
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    const auto from = Clock::now();
    EXPECT_EQ(call("101", "1"), 0);
    ASSERT_TRUE(commanded("*#1*12##")) << testing::PrintToString(commands());
    EXPECT_GT(Clock::now() - from, 14s);
    EXPECT_EQ(commands(), (std::vector<std::string>{"*1*1*#1##", "*#1*12##"}));
}

}  // namespace

// The thermoregulation library's periodic polls through the daemon's
// polling turns: the valves again after a minute, the full zone state not
// before five.
#include <chrono>

#include "owngwd_thermo_fixture.h"

namespace {

using namespace std::chrono_literals;

class OwngwdThermoPollTest : public owngwdtest::ThermoFixture {};

TEST_F(OwngwdThermoPollTest, ValvesAreAskedAgainAfterAMinute) {
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    ASSERT_TRUE(hvratest::wait_until([&] { return commands().size() >= 2; }, 75s));
    EXPECT_EQ(commands(), (std::vector<std::string>{"*#4*2*19##", "*#4*3*19##"}));
    // The link sends a queued request when its turn comes: the daemon's
    // start bounds when the first turn queued its polls, not their sending.
    EXPECT_GE(sent_at("*#4*2*19##") - launched_, 60s);
}

}  // namespace

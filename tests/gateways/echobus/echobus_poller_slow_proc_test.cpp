// The ECHOBUS poller's schedule through the real process: the first poll of
// a module within its time plus the 45-second spread, then one a PollingTime
// apart; an analog and a digital module of one card polled as one, through
// the analog one; a module added and the list refreshed joins the polls.
#include "echobus_poller_fixture.h"

#include <algorithm>
#include <chrono>

using namespace echobustest;
using namespace std::chrono_literals;

namespace {

TEST_F(EchobusPoller, PollsOnScheduleAndAfterARefresh) {
    ASSERT_NO_FATAL_FAILURE(start(module(501, 0, 5, "POLLING_TIMER=1") + module(502, 1, 5, "POLLING_TIMER=1") +
                                  module(503, 1, 9, "NO-OPTIONALS")));
    const auto begun = std::chrono::steady_clock::now();
    // Timer 1 + offset up to 44 + one loop time-out of 1 s, and a second of slack.
    ASSERT_TRUE(hvratest::wait_until([&] { return !polled().empty(); }, 47s)) << poller_.output();
    const auto first = std::chrono::steady_clock::now();
    EXPECT_LE(first - begun, 47s);
    ASSERT_TRUE(hvratest::wait_until([&] { return polled().size() >= 3; }, 10s));
    // Three polls within about two seconds of each other: one a second.
    EXPECT_LE(std::chrono::steady_clock::now() - first, 6s);
    std::vector<std::string> ids = polled();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "501"), static_cast<long>(ids.size()))
        << "only the analog module of card 5";
    EXPECT_TRUE(poller_.printed("there is no POLLING_TIMER= defined"));

    ASSERT_EQ(managertest::sql(module(701, 1, 7, "POLLING_TIMER= 2")), "");
    EXPECT_EQ(exchange("Request: REFRESHPOLLINGLIST\n\n"), "Response Status: ECHP-0000\n\n");
    ASSERT_TRUE(hvratest::wait_until(
        [&] {
            ids = polled();
            return std::find(ids.begin(), ids.end(), "701") != ids.end();
        },
        50s));
}

}  // namespace

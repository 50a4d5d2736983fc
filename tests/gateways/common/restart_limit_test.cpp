// A counter's restarts past its limit: free up to the limit, then waits that
// lengthen, and after a steady run the count and the waits start over.
#include <gtest/gtest.h>

#include <chrono>

#include "gateway_skeleton.h"

namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::steady_clock::duration;

TEST(RestartLimit, WaitsLengthenPastTheLimitAndStartOverAfterASteadyRun) {
    prockit::RestartBackoff backoff(prockit::kRetryFirst, prockit::kRetryMost, prockit::kSteadyRun);
    int count = 0;
    bool started_over = false;
    // Each restart of a child that failed at once: the count holds it already.
    const auto restart = [&](Duration lasted = 0s) {
        ++count;
        return gwskel::restart_limit_wait(count, backoff, lasted, started_over);
    };
    for (int n = 1; n <= gwskel::kFreeRestarts; ++n) EXPECT_EQ(restart(), Duration{}) << "restart " << n;
    EXPECT_EQ(restart(), Duration{1s});
    EXPECT_EQ(restart(), Duration{2s});
    EXPECT_EQ(restart(), Duration{4s});
    EXPECT_EQ(restart(), Duration{8s});
    EXPECT_EQ(restart(59s), Duration{8s}) << "short of the steady run";
    EXPECT_FALSE(started_over);

    // A child that ran a minute: no wait, and the count starts at this restart.
    EXPECT_EQ(restart(prockit::kSteadyRun), Duration{});
    EXPECT_TRUE(started_over);
    EXPECT_EQ(count, 1);
    for (int n = 2; n <= gwskel::kFreeRestarts; ++n) EXPECT_EQ(restart(), Duration{}) << "restart " << n;
    EXPECT_EQ(restart(), Duration{1s}) << "the first wait past the limit is the first of the waits again";
    EXPECT_FALSE(started_over);
}

}  // namespace

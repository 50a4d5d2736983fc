// The daemon's own wait of 10 seconds on an open endpoint with nothing
// ready: it lasts its time, gives 0 and leaves the last call as it was.
#include <gtest/gtest.h>

#include <chrono>

#include "ClassEventWaiter.h"

namespace {

TEST(LightlinkdEventWaiterSlow, TenSecondsWithNothingReady) {
    ClassEventWaiter waiter;
    ASSERT_TRUE(waiter.OpenCoreEndpoint(0));
    ASSERT_EQ(waiter.SetTimeout(10000), 1);
    waiter.object_id = 12;
    waiter.value = "kept";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waiter.RunAndWaitEvent(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(waiter.IsCoreCall());
    EXPECT_FALSE(waiter.NewCoreCall);
    EXPECT_EQ(waiter.object_id, 12);
    EXPECT_EQ(waiter.value, "kept");
}

}  // namespace

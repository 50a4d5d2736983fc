// The panel gateways' command ring and their report-on-change values.
#include <gtest/gtest.h>

#include <string>

#include "command_ring.h"
#include "report_on_change.h"

namespace {

TEST(CommandRing, KeepsOneSlotFreeAndTheOrderAcrossTheWrap) {
    gwskel::CommandRing<std::string> ring(60);
    EXPECT_EQ(ring.capacity(), 59u);
    for (int i = 0; i < 59; ++i) ASSERT_TRUE(ring.push(std::to_string(i))) << i;
    EXPECT_FALSE(ring.push("60th")) << "the 60th is refused";
    EXPECT_EQ(ring.size(), 59u);
    EXPECT_EQ(ring.pop(), "0");
    EXPECT_TRUE(ring.push("59")) << "one out, one more in";
    EXPECT_EQ(ring.tail(), 0u) << "the tail wrapped from slot 59 to 0";
    for (int i = 1; i <= 59; ++i) ASSERT_EQ(ring.pop(), std::to_string(i));
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.pop(), std::nullopt);
}

TEST(ReportOnChange, DeliveredOnlyOnceTheCoreAnsweredZero) {
    using Clock = gwskel::ReportOnChange<int>::Clock;
    const Clock::time_point t0{};
    gwskel::ReportOnChange<int> link(std::chrono::seconds(1));
    EXPECT_FALSE(link.due(t0)) << "nothing seen yet";
    link.observe(0);
    EXPECT_TRUE(link.due(t0));
    EXPECT_TRUE(link.answered(13, t0)) << "a first refusal is worth a line";
    EXPECT_FALSE(link.due(t0 + std::chrono::milliseconds(500))) << "not again before the pace";
    EXPECT_TRUE(link.due(t0 + std::chrono::seconds(1)));
    EXPECT_FALSE(link.answered(13, t0 + std::chrono::seconds(1))) << "the same refusal again: no second line";
    link.observe(1);  // the view follows the device meanwhile
    EXPECT_TRUE(link.answered(0, t0 + std::chrono::seconds(2)));
    EXPECT_EQ(link.delivered(), 1);
    EXPECT_FALSE(link.due(t0 + std::chrono::seconds(9)));
    link.observe(1);
    EXPECT_FALSE(link.due(t0 + std::chrono::seconds(9))) << "an unchanged value is not sent";
    link.observe(0);
    EXPECT_TRUE(link.due(t0 + std::chrono::seconds(9)));
}

}  // namespace

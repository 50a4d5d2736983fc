// The panel gateways' command ring and their report-on-change values.
#include <gtest/gtest.h>

#include <string>

#include "command_ring.h"
#include "report_on_change.h"

namespace {

TEST(CommandRing, KeepsOneSlotFreeAndTheOrderAcrossTheWrap) {
    // One of the 60 slots stays unused, so 59 entries fill the ring: slots 0 to 58 are taken and
    // the tail stands at 59.
    gwskel::CommandRing<std::string> ring(60);
    EXPECT_EQ(ring.capacity(), 59u);
    for (int i = 0; i < 59; ++i) ASSERT_TRUE(ring.push(std::to_string(i))) << i;
    EXPECT_FALSE(ring.push("60th")) << "the 60th is refused";
    EXPECT_EQ(ring.size(), 59u);
    EXPECT_EQ(ring.pop(), "0");
    // This entry lands in slot 59, the last one; slot 0, freed by the pop, becomes the unused
    // slot.
    EXPECT_TRUE(ring.push("59")) << "one out, one more in";
    EXPECT_EQ(ring.tail(), 0u) << "the tail wrapped from slot 59 to 0";
    for (int i = 1; i <= 59; ++i) ASSERT_EQ(ring.pop(), std::to_string(i));
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.pop(), std::nullopt);
}

TEST(ReportOnChange, DeliveredOnlyOnceTheCoreAnsweredZero) {
    using Clock = gwskel::ReportOnChange<int>::Clock;
    // Times are handed in as arguments, so the pace is tested without sleeping.
    const Clock::time_point t0{};
    gwskel::ReportOnChange<int> link(std::chrono::seconds(1));
    EXPECT_FALSE(link.due(t0)) << "nothing seen yet";
    link.observe(0);
    // Due at the clock's epoch itself: a first report must not be held back by a refusal time that
    // was never set.
    EXPECT_TRUE(link.due(t0));
    EXPECT_TRUE(link.answered(13, t0)) << "a first refusal is worth a line";
    EXPECT_FALSE(link.due(t0 + std::chrono::milliseconds(500))) << "not again before the pace";
    EXPECT_TRUE(link.due(t0 + std::chrono::seconds(1)));
    // The repeated refusal still leaves 0 undelivered.
    EXPECT_FALSE(link.answered(13, t0 + std::chrono::seconds(1))) << "the same refusal again: no second line";
    link.observe(1);  // the view follows the device meanwhile
    EXPECT_TRUE(link.answered(0, t0 + std::chrono::seconds(2)));
    // The accepted answer is credited to the value observed last, 1, not to the 0 that was refused
    // before it.
    EXPECT_EQ(link.delivered(), 1);
    EXPECT_FALSE(link.due(t0 + std::chrono::seconds(9)));
    link.observe(1);
    EXPECT_FALSE(link.due(t0 + std::chrono::seconds(9))) << "an unchanged value is not sent";
    link.observe(0);
    EXPECT_TRUE(link.due(t0 + std::chrono::seconds(9)));
}

// A device that goes 0, 1, 0, 1 within a second has each change sent when it
// is seen: the pace is for the repeat of a refused report, not for a change.
TEST(ReportOnChange, EveryChangeGoesWhenSeenAndOnlyARefusedOneWaits) {
    using Clock = gwskel::ReportOnChange<int>::Clock;
    using std::chrono::milliseconds;
    const Clock::time_point t0{};
    gwskel::ReportOnChange<int> link(std::chrono::seconds(1));
    // Sets what the core already holds, so the first observed 0 counts as a change.
    link.known(1);
    int value = 0;
    // The steps are 300 ms apart, well inside the 1 s pace, and none is held back.
    for (const int at : {0, 300, 600, 900}) {
        link.observe(value);
        ASSERT_TRUE(link.due(t0 + milliseconds(at))) << "the change at " << at << " ms";
        link.answered(0, t0 + milliseconds(at));
        EXPECT_EQ(link.delivered(), value) << at << " ms";
        value = 1 - value;
    }

    // A refused view waits for the pace; a fresh change after it does not.
    link.observe(0);
    link.answered(13, t0 + milliseconds(1000));
    EXPECT_FALSE(link.due(t0 + milliseconds(1100))) << "the refused view again before the pace";
    link.observe(0);
    EXPECT_FALSE(link.due(t0 + milliseconds(1200))) << "the same value seen again is no change";
    link.observe(1);
    EXPECT_FALSE(link.due(t0 + milliseconds(1200))) << "back to what the core holds: nothing owed";
    // 0 was refused at 1000 ms and would wait until 2000, but passing through 1 makes it a new
    // change, due at 1300.
    link.observe(0);
    EXPECT_TRUE(link.due(t0 + milliseconds(1300))) << "a change seen after the refusal goes at once";
    link.answered(13, t0 + milliseconds(1300));
    // Refused at 1300, so 2200 is only 900 ms later and 2300 is the first due time.
    EXPECT_FALSE(link.due(t0 + milliseconds(2200)));
    EXPECT_TRUE(link.due(t0 + milliseconds(2300))) << "the pace counts from the last refusal";
}

}  // namespace

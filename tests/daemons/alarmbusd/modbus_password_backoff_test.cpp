// The password back-off per master, with the clock in the test's hand: the
// waits double up to five minutes, each master has its own, the right one
// ends only its own count, and the table stays bounded.
#include "modbus_password_backoff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using alarmbusd::PasswordBackoff;
using std::chrono::seconds;

const auto t0 = PasswordBackoff::Clock::time_point{} + std::chrono::hours(1);

TEST(PasswordBackoff, EachWrongOneDoublesTheWaitUpToFiveMinutes) {
    PasswordBackoff tries;
    EXPECT_EQ(tries.wait_left("10.0.0.1", t0), PasswordBackoff::Clock::duration::zero());
    const int waits[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
    auto now = t0;
    for (int i = 0; i < static_cast<int>(std::size(waits)); ++i) {
        SCOPED_TRACE(i);
        const PasswordBackoff::Wrong wrong = tries.wrong("10.0.0.1", now);
        EXPECT_EQ(wrong.in_a_row, i + 1);
        EXPECT_EQ(wrong.wait_seconds, waits[i]);
        EXPECT_EQ(tries.wait_left("10.0.0.1", now), seconds(waits[i]));
        EXPECT_EQ(tries.wait_left("10.0.0.1", now + seconds(waits[i]) - seconds(1)), seconds(1));
        now += seconds(waits[i]);
        EXPECT_EQ(tries.wait_left("10.0.0.1", now), PasswordBackoff::Clock::duration::zero()) << "over at its end";
        EXPECT_EQ(tries.wait_left("10.0.0.1", now + std::chrono::milliseconds(500)),
                  PasswordBackoff::Clock::duration::zero())
            << "and after it";
    }
}

TEST(PasswordBackoff, EachMasterWaitsForItsOwnWrongOnesOnly) {
    PasswordBackoff tries;
    tries.wrong("10.0.0.9", t0);
    tries.wrong("10.0.0.9", t0 + seconds(1));
    EXPECT_EQ(tries.wait_left("10.0.0.9", t0 + seconds(1)), seconds(2));
    EXPECT_EQ(tries.wait_left("10.0.0.20", t0 + seconds(1)), PasswordBackoff::Clock::duration::zero())
        << "another host's tries hold the real master off";
    EXPECT_EQ(tries.wrong("10.0.0.20", t0 + seconds(1)).in_a_row, 1);
    tries.right("10.0.0.20");
    EXPECT_EQ(tries.wrong("10.0.0.20", t0 + seconds(2)).in_a_row, 1) << "its own count starts over";
    EXPECT_EQ(tries.wrong("10.0.0.9", t0 + seconds(3)).in_a_row, 3) << "the other's goes on";
}

TEST(PasswordBackoff, BeyondItsRoomANewMasterTakesThePlaceOfTheLongestOver) {
    PasswordBackoff tries;
    // The first master's wait ends soonest; every other one is still held.
    tries.wrong("m0", t0);
    for (size_t i = 1; i < PasswordBackoff::kMasters; ++i)
        for (int k = 0; k < 3; ++k) tries.wrong("m" + std::to_string(i), t0 + seconds(10));
    EXPECT_EQ(tries.wrong("m5", t0 + seconds(20)).in_a_row, 4) << "a master in the table takes no one's place";
    tries.wrong("newcomer", t0 + seconds(20));
    EXPECT_EQ(tries.wrong("m1", t0 + seconds(30)).in_a_row, 4) << "one still held keeps its count";
    EXPECT_EQ(tries.wrong("m0", t0 + seconds(30)).in_a_row, 1) << "the one whose wait ended longest ago went";
}

}  // namespace

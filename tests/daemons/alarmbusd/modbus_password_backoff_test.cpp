// The password back-off with the clock in the test's hand: the waits double
// up to five minutes; addresses that never unlocked share one count, a known
// master has its own; the table of known masters stays bounded.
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

// Addresses that never unlocked share one count, however many there are:
// each new one meets the wait the others left.
TEST(PasswordBackoff, UnknownAddressesShareOneCount) {
    PasswordBackoff tries;
    EXPECT_EQ(tries.wrong("10.0.0.9", t0).in_a_row, 1);
    EXPECT_EQ(tries.wait_left("10.0.0.20", t0), seconds(1)) << "a new address is not a fresh count";
    EXPECT_EQ(tries.wrong("10.0.0.20", t0 + seconds(1)).in_a_row, 2);
    for (int i = 0; i < 1000; ++i) {
        const std::string address = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        ASSERT_EQ(tries.wait_left(address, t0 + seconds(2)), seconds(1)) << address;
    }
    EXPECT_EQ(tries.wrong("10.0.0.30", t0 + seconds(3)).in_a_row, 3);
    EXPECT_EQ(tries.wait_left("10.0.0.9", t0 + seconds(3)), seconds(4));
}

// A master that unlocked before is held off by its own wrong tries only, and
// its own count neither feeds nor meets the others'.
TEST(PasswordBackoff, AKnownMasterKeepsACountOfItsOwn) {
    PasswordBackoff tries;
    tries.right("10.0.0.1");
    for (int k = 0; k < 5; ++k) tries.wrong("10.0.0." + std::to_string(50 + k), t0 + seconds(k * 100));
    EXPECT_EQ(tries.wait_left("10.0.0.1", t0 + seconds(400)), PasswordBackoff::Clock::duration::zero())
        << "the others' wrong tries hold the known master off";
    EXPECT_EQ(tries.wrong("10.0.0.1", t0 + seconds(400)).in_a_row, 1);
    EXPECT_EQ(tries.wait_left("10.0.0.1", t0 + seconds(400)), seconds(1));
    EXPECT_EQ(tries.wait_left("10.0.0.99", t0 + seconds(400)), seconds(16)) << "nor does its own feed theirs";
    tries.right("10.0.0.1");
    EXPECT_EQ(tries.wrong("10.0.0.1", t0 + seconds(401)).in_a_row, 1) << "its right one starts its count over";
}

// The right password from an address not yet known ends the shared count
// (it broke the row) and from then on the address counts alone.
TEST(PasswordBackoff, TheRightOneMakesAnAddressKnown) {
    PasswordBackoff tries;
    tries.wrong("10.0.0.9", t0);
    tries.wrong("10.0.0.9", t0 + seconds(1));
    tries.right("10.0.0.20");
    EXPECT_EQ(tries.wait_left("10.0.0.9", t0 + seconds(1)), PasswordBackoff::Clock::duration::zero());
    EXPECT_EQ(tries.wrong("10.0.0.9", t0 + seconds(1)).in_a_row, 1);
    EXPECT_EQ(tries.wrong("10.0.0.9", t0 + seconds(2)).in_a_row, 2);
    EXPECT_EQ(tries.wrong("10.0.0.20", t0 + seconds(2)).in_a_row, 1) << "the known one counts alone";
    tries.right("10.0.0.20");
    EXPECT_EQ(tries.wait_left("10.0.0.30", t0 + seconds(2)), seconds(2))
        << "a known master's right one leaves the others' count";
}

// Beyond its room, a master that unlocks takes the place of the one that
// unlocked longest ago; that one only becomes unknown again.
TEST(PasswordBackoff, BeyondItsRoomTheLongestUnlockedBecomesUnknown) {
    PasswordBackoff tries;
    for (size_t i = 0; i < PasswordBackoff::kMasters; ++i) tries.right("m" + std::to_string(i));
    tries.right("m0");  // unlocks again: now m1 unlocked longest ago
    tries.wrong("m1", t0);
    tries.wrong("m2", t0);
    tries.wrong("stranger", t0);
    tries.right("newcomer");  // ends the strangers' count
    EXPECT_EQ(tries.wait_left("m2", t0), seconds(1)) << "one that stays keeps its count";
    EXPECT_EQ(tries.wrong("m1", t0).in_a_row, 1) << "m1 left its own count";
    EXPECT_EQ(tries.wait_left("stranger", t0), seconds(1)) << "and meets the unknown addresses' one";
    EXPECT_EQ(tries.wait_left("m0", t0), PasswordBackoff::Clock::duration::zero()) << "m0 stayed known";
    EXPECT_EQ(tries.wrong("newcomer", t0).in_a_row, 1);
    EXPECT_EQ(tries.wait_left("m0", t0), PasswordBackoff::Clock::duration::zero());
}

}  // namespace

// The password back-off with the clock in the test's hand: the waits double
// up to five minutes; addresses that never unlocked share one count, a known
// master (also one known from before the start) and the serial line have
// their own; the table of known masters stays bounded; the refusals of each
// wait are counted once it is over.
#include "modbus_password_backoff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The serial line's master ("0.0.0.0", which no LAN host can reach) has a
// count of its own from the start: the network's wrong tries never hold it
// off, nor does its own feed theirs.
TEST(PasswordBackoff, TheSerialLineHasACountOfItsOwn) {
    PasswordBackoff tries;
    tries.wrong("10.0.0.9", t0);
    EXPECT_EQ(tries.wait_left("0.0.0.0", t0 + std::chrono::milliseconds(100)), PasswordBackoff::Clock::duration::zero())
        << "a LAN guesser held the serial line off";
    EXPECT_EQ(tries.wrong("0.0.0.0", t0 + seconds(1)).in_a_row, 1) << "the serial line met the network's count";
    EXPECT_EQ(tries.wait_left("0.0.0.0", t0 + seconds(1)), seconds(1)) << "its own wrong try holds it off";
    EXPECT_EQ(tries.wrong("10.0.0.20", t0 + seconds(1)).in_a_row, 2) << "nor does it feed the network's";
    tries.right("0.0.0.0");
    EXPECT_EQ(tries.wait_left("10.0.0.20", t0 + seconds(2)), seconds(1))
        << "the serial line's right one broke no row of the network's";
    // Its right one starts its own count over: after k wrong ones and the
    // right one, its next typo waits 1 s, not 2^k s.
    for (int k = 0; k < 5; ++k) tries.wrong("0.0.0.0", t0 + seconds(10 + 100 * k));
    tries.right("0.0.0.0");
    const PasswordBackoff::Wrong typo = tries.wrong("0.0.0.0", t0 + seconds(600));
    EXPECT_EQ(typo.in_a_row, 1) << "the right one did not end the serial line's row";
    EXPECT_EQ(typo.wait_seconds, 1);
}

// The masters known from before the start have their own count at once, and
// the set reads back in the order they unlocked, the one longest ago first,
// changed only by an address that was not known.
TEST(PasswordBackoff, MastersKnownFromBeforeKeepTheirOwnCount) {
    PasswordBackoff tries({"10.0.0.1", "10.0.0.2", "0.0.0.0"});
    EXPECT_EQ(tries.known(), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"})) << "the serial line is never one";
    tries.wrong("10.0.0.9", t0);
    EXPECT_EQ(tries.wait_left("10.0.0.1", t0), PasswordBackoff::Clock::duration::zero());
    EXPECT_EQ(tries.wait_left("10.0.0.2", t0), PasswordBackoff::Clock::duration::zero());
    EXPECT_FALSE(tries.right("10.0.0.1")) << "a known master's unlock changes no member";
    EXPECT_EQ(tries.known(), (std::vector<std::string>{"10.0.0.2", "10.0.0.1"}));
    EXPECT_TRUE(tries.right("10.0.0.3"));
    EXPECT_FALSE(tries.right("0.0.0.0"));
    EXPECT_EQ(tries.known(), (std::vector<std::string>{"10.0.0.2", "10.0.0.1", "10.0.0.3"}));

    std::vector<std::string> many;
    for (size_t i = 0; i < PasswordBackoff::kMasters + 2; ++i) many.push_back("m" + std::to_string(i));
    const std::vector<std::string> kept = PasswordBackoff(many).known();
    EXPECT_EQ(kept, std::vector<std::string>(many.begin() + 2, many.end())) << "beyond its room the oldest go";
}

// Each wait's refused tries: the first is told at once, their count once the
// wait is over (not before, and once), also when a read try or a right one
// ended the count before it was asked; every count keeps its own.
TEST(PasswordBackoff, TheRefusalsOfAWaitAreCountedWhenItIsOver) {
    PasswordBackoff tries({"10.0.0.1"});
    tries.wrong("10.0.0.9", t0);
    EXPECT_TRUE(tries.refused("10.0.0.20")) << "the wait's first";
    EXPECT_FALSE(tries.refused("10.0.0.21"));
    EXPECT_FALSE(tries.refused("10.0.0.9"));
    tries.wrong("0.0.0.0", t0);
    EXPECT_TRUE(tries.refused("0.0.0.0")) << "the serial line's wait counts alone";
    EXPECT_TRUE(tries.ended(t0 + std::chrono::milliseconds(999)).empty()) << "told before the wait is over";
    const auto over = tries.ended(t0 + seconds(1));
    ASSERT_EQ(over.size(), 2u);
    EXPECT_EQ(over[0].refused + over[1].refused, 4u);
    EXPECT_EQ(over[0].wait_seconds, 1);
    EXPECT_TRUE(tries.ended(t0 + seconds(5)).empty()) << "told twice";

    // Ended by the next read try, or by the right one, before `ended` was asked.
    tries.wrong("10.0.0.9", t0 + seconds(1));
    tries.refused("10.0.0.9");
    tries.refused("10.0.0.9");
    tries.wrong("10.0.0.9", t0 + seconds(3));
    EXPECT_TRUE(tries.refused("10.0.0.9")) << "a new wait's first";
    tries.wrong("10.0.0.1", t0 + seconds(3));
    tries.refused("10.0.0.1");
    tries.right("10.0.0.1");
    const auto told = tries.ended(t0 + seconds(4));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].refused, 2u);
    EXPECT_EQ(told[0].wait_seconds, 2);
    EXPECT_EQ(told[1].refused, 1u);
    EXPECT_EQ(told[1].wait_seconds, 1);
    const auto last = tries.ended(t0 + seconds(7));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].refused, 1u);
    EXPECT_EQ(last[0].wait_seconds, 4);
}

// A count that goes before its refusals were told of leaves them to tell: the
// shared one when a new master unlocks, a known master's when it becomes
// unknown again to make room.
TEST(PasswordBackoff, RefusalsOfACountThatGoesAreStillTold) {
    PasswordBackoff tries;
    tries.wrong("10.0.0.9", t0);
    tries.refused("10.0.0.20");
    tries.refused("10.0.0.21");
    EXPECT_TRUE(tries.right("10.0.0.30"));
    const auto shared = tries.ended(t0 + seconds(1));
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].refused, 2u);

    for (size_t i = 1; i < PasswordBackoff::kMasters; ++i) tries.right("m" + std::to_string(i));
    tries.wrong("10.0.0.30", t0 + seconds(1));  // unlocked longest ago: the next to go
    tries.refused("10.0.0.30");
    EXPECT_TRUE(tries.right("newcomer"));
    const auto gone = tries.ended(t0 + seconds(1));
    ASSERT_EQ(gone.size(), 1u) << "told of before its wait was over, or never";
    EXPECT_EQ(gone[0].refused, 1u);
}

}  // namespace

// The watchdog's start limit of a process name, on given times: five starts
// at once, then starts after waits of 1, 2, 4 and 8 seconds and 8 again, the
// limit told once when the waits begin, and a steady run that starts it over;
// the waits between its passes by the same rule.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "start_limit.h"

namespace {

using namespace std::chrono_literals;
using Clock = StartLimit::Clock;

// Asks at `now` and says whether the start went ahead and whether the waits
// began with it.
struct Asked {
    bool starts;
    bool waits_begin;
};
Asked ask(StartLimit& limit, Clock::time_point now) {
    bool waits_begin = false;
    const bool starts = limit.may_start(now, waits_begin);
    return {starts, waits_begin};
}

// Each death is seen at once and asked again every 100 ms until the start
// goes ahead: the waits between a refusal and its start.
std::vector<Clock::duration> waits_of(StartLimit& limit, Clock::time_point& now, int deaths) {
    std::vector<Clock::duration> waits;
    for (int i = 0; i < deaths; ++i) {
        const Clock::time_point seen = now;
        while (!ask(limit, now).starts) now += 100ms;
        waits.push_back(now - seen);
        now += 1s;  // a short run before the next death
        limit.ended(1s);
    }
    return waits;
}

TEST(StartLimit, FiveStartsThenStartsAfterLengtheningWaits) {
    StartLimit limit(5);
    Clock::time_point now{};
    for (int i = 0; i < 5; ++i) {
        const Asked a = ask(limit, now);
        EXPECT_TRUE(a.starts) << i;
        EXPECT_FALSE(a.waits_begin) << i;
        limit.ended(1s);
    }
    EXPECT_FALSE(limit.due_at(now));
    // The sixth start: the waits begin, told once.
    const Asked sixth = ask(limit, now);
    EXPECT_FALSE(sixth.starts);
    EXPECT_TRUE(sixth.waits_begin);
    EXPECT_EQ(limit.wait(), 1s) << "the wait the limit line names";
    EXPECT_FALSE(limit.due_at(now + 900ms));
    EXPECT_TRUE(limit.due_at(now + 1s));
    const Asked early = ask(limit, now + 500ms);
    EXPECT_FALSE(early.starts);
    EXPECT_FALSE(early.waits_begin);
    now += 1s;
    EXPECT_TRUE(ask(limit, now).starts);
    limit.ended(1s);
    const std::vector<Clock::duration> waits = waits_of(limit, now, 5);
    EXPECT_EQ(waits, (std::vector<Clock::duration>{2s, 4s, 8s, 8s, 8s}));
    EXPECT_EQ(limit.wait(), 8s);
}

TEST(StartLimit, ASteadyRunStartsTheCountOver) {
    StartLimit limit(5);
    Clock::time_point now{};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(ask(limit, now).starts);
    std::vector<Clock::duration> waits = waits_of(limit, now, 3);
    EXPECT_EQ(waits, (std::vector<Clock::duration>{1s, 2s, 4s}));
    // A run just short of a minute changes nothing.
    limit.ended(59s);
    EXPECT_EQ(waits_of(limit, now, 1), std::vector<Clock::duration>{8s});
    // A minute's run: five starts at once again, then the waits from the
    // first, told again when they begin.
    limit.ended(60s);
    for (int i = 0; i < 5; ++i) {
        const Asked a = ask(limit, now);
        EXPECT_TRUE(a.starts) << i;
        EXPECT_FALSE(a.waits_begin) << i;
    }
    EXPECT_TRUE(ask(limit, now).waits_begin);
    now += 1s;
    EXPECT_TRUE(ask(limit, now).starts);
}

// The waits between the watchdog's passes: one pass after another, each with
// how long it lasted and whether a reload ended it, and the wait before the
// next.
TEST(PassWait, PassesThatEndEarlyWaitLongerAndLongerUntilOneHoldsOrAReloadEndsIt) {
    struct Pass {
        Clock::duration lasted;
        bool reloaded;
        Clock::duration wait;
    };
    const Pass passes[] = {
        {50ms, false, 1s}, {50ms, false, 2s}, {3s, false, 4s}, {50ms, false, 8s}, {50ms, false, 8s},
        // A run just short of a minute is a failure too.
        {59s, false, 8s},
        // A minute's run starts the waits over: none after it, then 1 s.
        {60s, false, 0s}, {50ms, false, 1s}, {50ms, false, 2s},
        // A reload is no failure, however early it comes.
        {50ms, true, 0s}, {50ms, false, 1s},
    };
    PassWait waits;
    int n = 0;
    for (const Pass& p : passes) EXPECT_EQ(waits.after(p.lasted, p.reloaded), p.wait) << "pass " << ++n;
}

}  // namespace

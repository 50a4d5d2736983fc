// The ticker's counters: which ticks each action fires on, for ticks of 1,
// 7, 61 and 3600 seconds (with the default swap periods of 5 and 1440
// minutes), counted over a simulated day.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FSMCoreTickerutil.h"

namespace {

using A = TickerAction;

const char* name(A a) {
    switch (a) {
        case A::Integrators: return "integrators";
        case A::Hourly: return "hourly";
        case A::EngineSwap: return "engine swap";
        case A::ForcedSwap: return "forced swap";
        case A::EnergyGuardSlot: return "energy-guard slot";
        case A::TrackForcedSwap: return "track forced swap";
        case A::ThirtySeconds: return "thirty seconds";
        case A::Startup: return "start-up";
    }
    return "?";
}

// The first two ticks each action fires on, over `ticks` ticks (0: none).
std::map<A, std::vector<int>> first_firings(TickerSchedule& schedule, int ticks) {
    std::map<A, std::vector<int>> out;
    for (int t = 1; t <= ticks; ++t)
        for (A a : schedule.tick())
            if (out[a].size() < 2) out[a].push_back(t);
    return out;
}

TEST(TickerSchedule, EachActionFiresEveryPeriodDividedByTheTick) {
    struct Case {
        int tick;
        std::map<A, std::vector<int>> firings;  // absent: never fires
    };
    const Case cases[] = {
        // The default: integrators at 300, tables hourly, the start-up once at 60.
        {1,
         {{A::Integrators, {300, 600}},
          {A::Hourly, {3600, 7200}},
          {A::EngineSwap, {300, 600}},
          {A::ForcedSwap, {86400}},
          {A::EnergyGuardSlot, {1800, 3600}},
          {A::TrackForcedSwap, {86400}},
          {A::ThirtySeconds, {30, 60}},
          {A::Startup, {60}}}},
        // Integer division of every period by the tick.
        {7,
         {{A::Integrators, {42, 84}},
          {A::Hourly, {514, 1028}},
          {A::EngineSwap, {42, 84}},
          {A::ForcedSwap, {12342}},
          {A::EnergyGuardSlot, {257, 514}},
          {A::TrackForcedSwap, {12342}},
          {A::ThirtySeconds, {4, 8}},
          {A::Startup, {8}}}},
        // A tick beyond 60 seconds: the start-up actions and the thirty-second
        // step never run.
        {61,
         {{A::Integrators, {4, 8}},
          {A::Hourly, {59, 118}},
          {A::EngineSwap, {4, 8}},
          {A::ForcedSwap, {1416}},
          {A::EnergyGuardSlot, {29, 58}},
          {A::TrackForcedSwap, {1416}}}},
        {3600, {{A::Hourly, {1, 2}}, {A::ForcedSwap, {24}}, {A::TrackForcedSwap, {24}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("tick " + std::to_string(c.tick));
        TickerSchedule schedule(c.tick, 5, 1440);
        const auto got = first_firings(schedule, 86400 / c.tick);
        for (A a : {A::Integrators, A::Hourly, A::EngineSwap, A::ForcedSwap, A::EnergyGuardSlot, A::TrackForcedSwap,
                    A::ThirtySeconds, A::Startup}) {
            const auto want = c.firings.count(a) ? c.firings.at(a) : std::vector<int>{};
            const auto have = got.count(a) ? got.at(a) : std::vector<int>{};
            EXPECT_EQ(have, want) << name(a);
        }
    }
}

TEST(TickerSchedule, ActionsOfOneTickComeInStepOrder) {
    TickerSchedule schedule(1, 5, 1440);
    std::vector<A> at3600;
    for (int t = 1; t <= 3600; ++t) {
        auto due = schedule.tick();
        if (t == 3600) at3600 = due;
    }
    EXPECT_EQ(at3600, (std::vector<A>{A::Integrators, A::Hourly, A::EngineSwap, A::EnergyGuardSlot, A::ThirtySeconds}));
    // The swap steps print their period in ticks.
    EXPECT_EQ(schedule.period(A::EngineSwap), 300);
    EXPECT_EQ(TickerSchedule(7, 1, 1).period(A::ForcedSwap), 8);
}

}  // namespace

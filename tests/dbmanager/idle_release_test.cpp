// When an idle manager gives its memory back: the requests of a few seconds,
// each case a list of request times (in milliseconds from the start) and
// quiet spells, and the moments the memory goes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "idle_release.h"

namespace {

struct ReleaseEvent {
    int at_ms;
    bool quiet = false;  // the loop's timeout, in place of a request
};

struct ReleaseCase {
    const char* what;
    std::vector<ReleaseEvent> events;
    std::vector<int> releases;  // the times at which the memory goes back
};

// A burst of `count` requests 10 ms apart from `from`, then one a second
// (the sweep of expired requests) from `trickle_from` to `until`.
std::vector<ReleaseEvent> burst_then_trickle(int from, int count, int trickle_from, int until) {
    std::vector<ReleaseEvent> events;
    for (int i = 0; i < count; ++i) events.push_back({from + 10 * i});
    for (int t = trickle_from; t <= until; t += 1000) events.push_back({t});
    return events;
}

std::vector<ReleaseEvent> steady(int from, int until, int step) {
    std::vector<ReleaseEvent> events;
    for (int t = from; t <= until; t += step) events.push_back({t});
    return events;
}

TEST(IdleRelease, GoesBackOnceABurstGivesWayToATrickleOrAQuietSpell) {
    std::vector<ReleaseEvent> burst_quiet = burst_then_trickle(0, 50, 1000, 1000);
    burst_quiet.push_back({7000, true});
    burst_quiet.push_back({12000, true});
    std::vector<ReleaseEvent> two_bursts = burst_then_trickle(0, 50, 1000, 3000);
    for (const ReleaseEvent& e : burst_then_trickle(3500, 50, 5000, 7000)) two_bursts.push_back(e);
    const ReleaseCase cases[] = {
        // The start's loads, then the sweep: the first request of the second
        // after the first quiet second gives it back, and no later one.
        {"burst then trickle", burst_then_trickle(0, 50, 1000, 9000), {2000}},
        {"a load never gives its cache back", steady(0, 9000, 100), {}},
        // Two a second are still a trickle; three are more.
        {"burst then two a second", [] {
             std::vector<ReleaseEvent> events = burst_then_trickle(0, 50, 1000, 1000);
             for (const ReleaseEvent& e : steady(1500, 4000, 500)) events.push_back(e);
             return events;
         }(), {2000}},
        {"three a second", steady(0, 9000, 333), {}},
        {"a trickle alone holds only its own pages", steady(0, 9000, 1000), {}},
        {"a quiet spell after requests, and not the next one", burst_quiet, {7000}},
        {"each burst once", two_bursts, {2000, 6000}},
        {"nothing served, nothing to give back", {{5000, true}}, {}},
    };
    for (const ReleaseCase& c : cases) {
        const IdleRelease::Clock::time_point start{};
        IdleRelease release(start);
        std::vector<int> released;
        for (const ReleaseEvent& e : c.events) {
            const auto now = start + std::chrono::milliseconds(e.at_ms);
            if (e.quiet ? release.quiet(now) : release.served(now)) released.push_back(e.at_ms);
        }
        EXPECT_EQ(released, c.releases) << c.what;
    }
}

}  // namespace

// When a database manager gives back the memory its connection holds for
// nothing (the page cache of the start's loads, the heap's free chunks): once
// a burst of requests has given way to a trickle, and after a quiet spell
// (its service timeout without a request) that follows requests. The trickle
// is what an idle box asks: the suite's sweep of expired requests asks the
// main manager once a second, so that manager is never quiet for a whole
// service timeout, and without the trickle rule it would keep the start's
// cache for good. A manager under load serves more than a trickle in each
// second and keeps its cache; a trickle after a release does not release
// again (the few pages it reads stay). Pure: the caller gives the clock.
#pragma once

#include <chrono>
#include <cstdint>

class IdleRelease {
public:
    using Clock = std::chrono::steady_clock;
    // A second with no more requests than this is a trickle.
    static constexpr int64_t kTrickle = 2;

    explicit IdleRelease(Clock::time_point now) : window_start_(now) {}

    // A request is served at `now`: true when the memory goes back first.
    bool served(Clock::time_point now) {
        held_ = true;
        if (now - window_start_ < std::chrono::seconds(1)) {
            ++in_window_;
            return false;
        }
        // The second before this request ends here.
        bool release = false;
        if (in_window_ > kTrickle)
            burst_ = true;
        else if (burst_)
            release = true;
        window_start_ = now;
        in_window_ = 1;
        if (release) burst_ = false;
        return release;
    }

    // The wait timed out with no request: true when requests came since the
    // memory last went back.
    bool quiet(Clock::time_point now) {
        window_start_ = now;
        in_window_ = 0;
        burst_ = false;
        const bool release = held_;
        held_ = false;
        return release;
    }

private:
    Clock::time_point window_start_;
    int64_t in_window_ = 0;  // requests since window_start_
    bool burst_ = false;     // a second of more than a trickle since the last release
    bool held_ = false;      // a request came since the last quiet spell
};

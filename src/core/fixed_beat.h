// A fixed beat for the processes that work on a timer (the keep-alive
// process, the ticker): each beat is due one period after the one before,
// whatever wakes the loop in between. (A wait that started again after every
// answered signal would let a watchdog that asks often enough push the work
// back for ever.) A beat that came too late does not bring the next one
// closer: beats already missed are skipped.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

class FixedBeat {
public:
    using Clock = std::chrono::steady_clock;

    FixedBeat(std::chrono::seconds period, std::function<void()> on_beat)
        : period_(period), next_(Clock::now() + period), on_beat_(std::move(on_beat)) {}

    // Runs the beat's work when it is due; gives the wait until the next one.
    std::chrono::microseconds step() {
        const auto now = Clock::now();
        if (now >= next_) {
            on_beat_();
            while (next_ <= now) next_ += period_;
        }
        return std::chrono::ceil<std::chrono::microseconds>(next_ - Clock::now());
    }

private:
    std::chrono::seconds period_;
    Clock::time_point next_;
    std::function<void()> on_beat_;
};

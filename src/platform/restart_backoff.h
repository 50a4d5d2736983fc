// The wait before each further try at something that keeps failing (a child
// that ends at once, a device that refuses or drops its link): it doubles
// from `first` up to `most` and stays there, so the tries never stop while
// the process lives, yet a dead peer cannot make the gateway fork or connect
// as fast as its loop turns. A run that held for `steady` starts the waits
// over. Pure.
//
// The suite's numbers for it, the gateways' and the watchdog's alike: waits
// of 1, 2, 4 and 8 seconds, then 8, started over by a run of a minute.
#pragma once

#include <algorithm>
#include <chrono>

namespace prockit {

inline constexpr std::chrono::seconds kRetryFirst{1};
inline constexpr std::chrono::seconds kRetryMost{8};
inline constexpr std::chrono::seconds kSteadyRun{60};

class RestartBackoff {
public:
    using Clock = std::chrono::steady_clock;

    RestartBackoff(Clock::duration first, Clock::duration most, Clock::duration steady)
        : first_(first), most_(most), steady_(steady) {}

    // The wait before the next try; each call lengthens the one after it.
    Clock::duration next() {
        current_ = current_ == Clock::duration::zero() ? std::min(first_, most_) : std::min(current_ * 2, most_);
        return current_;
    }
    // Whether a run of `lasted` shows the peer back for good: the waits start over.
    bool held(Clock::duration lasted) const { return lasted >= steady_; }
    void reset() { current_ = Clock::duration::zero(); }
    // Whether a failure has lengthened the waits since the last reset.
    bool backing_off() const { return current_ != Clock::duration::zero(); }

private:
    Clock::duration first_, most_, steady_;
    Clock::duration current_ = Clock::duration::zero();
};

}  // namespace prockit

// The start limit of one process name in a watchdog pass. A pass lasts as
// long as the main database manager, months on a box, so a limit that ended
// the starts would leave a process down for good at its fifth death, whatever
// the cause (a crash, an OOM kill). Past the limit every further start waits
// its turn instead: the waits lengthen from one start to the next
// (restart_backoff.h), and a process of the name that ran steadily before it
// ended starts the count over, so that only deaths in a row lengthen them.
// Pure: the caller gives the times.
#pragma once

#include <chrono>
#include <optional>

#include "restart_backoff.h"

class StartLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit StartLimit(int limit) : limit_(limit) {}

    // Whether a start at `now` may go ahead. The first refusal sets the
    // wait; a start after it clears the way for the next, longer one.
    // `waits_begin` is set on the refusal that begins the waits: the one the
    // limit line is logged for.
    bool may_start(Clock::time_point now, bool& waits_begin) {
        waits_begin = false;
        if (starts_ < limit_) {
            ++starts_;
            return true;
        }
        if (!waiting_) waits_begin = waiting_ = true;
        if (!due_) {
            wait_ = backoff_.next();
            due_ = now + wait_;
            return false;
        }
        if (now < *due_) return false;
        due_.reset();
        return true;
    }
    // The wait that the last refused start began (for the limit line).
    Clock::duration wait() const { return wait_; }
    // Past the limit only: whether a refused start's wait is over at `now`.
    bool due_at(Clock::time_point now) const { return due_ && now >= *due_; }
    // A process of the name ended after running for `lasted`.
    void ended(Clock::duration lasted) {
        if (backoff_.held(lasted)) *this = StartLimit(limit_);
    }

private:
    int limit_;
    int starts_ = 0;
    bool waiting_ = false;
    prockit::RestartBackoff backoff_{prockit::kRetryFirst, prockit::kRetryMost, prockit::kSteadyRun};
    std::optional<Clock::time_point> due_;
    Clock::duration wait_ = Clock::duration::zero();
};

// The wait before the watchdog's next pass, by the same rule: a pass that
// ended before it held for a minute is followed after a wait of 1 s, doubling
// to 8 s from one such pass to the next; one that held, or that a reload
// ended (no failure), is followed at once and starts the waits over.
class PassWait {
public:
    using Clock = std::chrono::steady_clock;

    Clock::duration after(Clock::duration lasted, bool reloaded) {
        if (reloaded || backoff_.held(lasted)) {
            backoff_.reset();
            return Clock::duration::zero();
        }
        return backoff_.next();
    }

private:
    prockit::RestartBackoff backoff_{prockit::kRetryFirst, prockit::kRetryMost, prockit::kSteadyRun};
};

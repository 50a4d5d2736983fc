// The daemon's SIGTERM stop and the waits that a SIGTERM cuts short (see
// suite_stop.h). The handler only records the signal; the stop runs in the
// flow of the process, at the next wait or step.
#include "suite_stop.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "blocked_signal.h"
#include "suite_records.h"
#include "logging.h"
#include "timed_poll.h"

time_t service_start_time = 0;
time_t service_end_time = 0;

namespace {

volatile sig_atomic_t sigterm_pending = 0;

[[noreturn]] void suite_stop() {
    const double uptime = difftime(service_end_time, service_start_time);
    debug("main->suite_sigterm_handler: Terminating service (uptime: %f seconds)", uptime);
    verbose_info("[hvrad] Exiting program (uptime: %f seconds)", uptime);
    logged_info("Service stopped (uptime: %016.2f seconds)", uptime);
    suiteterminate();
    closelogfile();
    usleep(750);
    suitekill();
    exit(0);
}

// SIGTERM blocked only for the instant between the flag test and the wait,
// which then unblocks it atomically: a SIGTERM that lands in that instant is
// delivered inside the wait instead of being noticed only at the next one.
class SigtermHeld : public BlockedSignal {
public:
    SigtermHeld() : BlockedSignal(SIGTERM) {}
};

void stop_if_pending(SigtermHeld& held) {
    if (!sigterm_pending) return;
    sigprocmask(SIG_SETMASK, &held.previous(), nullptr);
    suite_stop();
}

}  // namespace

void suite_sigterm_handler(int /*signal_number*/) {
    // Only what is safe in a handler: the stop's logging, syslog and exit run
    // in suite_stop_if_requested(), outside any half-written line or lock.
    service_end_time = time(nullptr);
    sigterm_pending = 1;
}

void suite_stop_if_requested() {
    if (sigterm_pending) suite_stop();
}

void suite_pause(std::chrono::microseconds duration) {
    {
        SigtermHeld held;
        sigset_t during = held.previous();
        sigdelset(&during, SIGTERM);
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const auto start = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
        const auto deadline = start + duration;
        for (;;) {
            stop_if_pending(held);
            clock_gettime(CLOCK_MONOTONIC, &now);
            const auto left = deadline - (std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
            if (left <= std::chrono::nanoseconds::zero()) break;
            const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
            const timespec wait {static_cast<time_t>(secs.count()), static_cast<long>((left - secs).count())};
            timed_ppoll(nullptr, 0, &wait, &during);
        }
    }
    // A SIGTERM that came as the wait ran out, after ppoll had returned, was
    // held until the block above ended: its handler has run now, and the stop
    // is not left to the caller's next wait (a whole pass of starts later).
    suite_stop_if_requested();
}

void suite_sigsuspend(const sigset_t& mask) {
    SigtermHeld held;
    stop_if_pending(held);
    sigset_t during = mask;
    sigdelset(&during, SIGTERM);
    sigsuspend(&during);
    stop_if_pending(held);
}

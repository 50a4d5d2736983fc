// What the processes that work on a timer (the keep-alive process, the
// ticker) share: their set-up, and a fixed beat. Each beat is due one period after the one before,
// whatever wakes the loop in between. (A wait that started again after every
// answered signal would let a watchdog that asks often enough push the work
// back for ever.) A beat that came too late does not bring the next one
// closer: beats already missed are skipped.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "dbsettings_core.h"
#include "keepalive_answer.h"
#include "process_kit.h"
#include "server_loop.h"
#include "logging.h"

// Who the process is, its fatal lines, its keep-alive answer, and the line
// with its counter that SIGTERM prints before the process ends with 0.
struct TimerProcess {
    prockit::Identity identity;
    std::span<const prockit::FatalSignal> fatal_signals;
    KeepAliveAnswer answer;
    const char* total_line;  // one %012ld
    const int32_t* counter;
};

// Sets the process up in `loop`; a failure ends it with status 1.
inline void set_up_timer_process(ServerLoop& loop, const TimerProcess& process) {
    prockit::set_identity(process.identity);
    const char* line = process.total_line;
    const int32_t* counter = process.counter;
    if (!prockit::install_fatal_signals(process.fatal_signals) ||
        !answer_keepalive_on(loop, process.answer, ghvra_fsmcommand_socket_file) ||
        !prockit::on_loop_signal(loop, SIGTERM, [line, counter] {
            verbose_info(line, static_cast<long>(*counter));
            prockit::end_process(0);
        }, 0))
        prockit::end_process(1);
}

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

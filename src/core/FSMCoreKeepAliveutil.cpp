#include "FSMCoreKeepAliveutil.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "FSMCoreutil.h"
#include "dbsettings.h"
#include "fsmcore_requests.h"
#include "process_kit.h"
#include "server_loop.h"
#include "utility.h"

using Clock = std::chrono::steady_clock;

namespace {

int32_t fsmckarequest_number = 0;

void announce_sleep() {
    debug("FSMCoreKeepAliveutil->perform_FSMCoreKeepAlive going to sleep for %d seconds",
          ghvra_fsmcorekeepalive_timer);
}

void send_keepalive() {
    ++fsmckarequest_number;
    const int rc = fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
    if (rc != 0)
        error("FSMCoreKeepAliveutil->perform_FSMCoreKeepAlive error: cannot send request '%s' onto fsmcommand "
              "socket. The return value is %d",
              fsmreq::FSMCKEEPALIVE.data(), rc);
    else
        debug("FSMCoreKeepAliveutil->perform_FSMCoreKeepAlive request sended onto fsmcommand socket");
}

// The requests keep a fixed beat: each is due one period after the one
// before, whatever wakes the loop in between. (A wait that started again
// after every answered signal would let a watchdog that asks often enough
// starve the core of its checkpoints.) A request that came too late does not
// bring the next one closer: beats already missed are skipped.
class Beat {
public:
    explicit Beat(std::chrono::seconds period) : period_(period), next_(Clock::now() + period) {}

    // Sends when the beat is due; gives the wait until the next one.
    std::chrono::microseconds step() {
        const auto now = Clock::now();
        if (now >= next_) {
            send_keepalive();
            announce_sleep();
            while (next_ <= now) next_ += period_;
        }
        return std::chrono::ceil<std::chrono::microseconds>(next_ - Clock::now());
    }

private:
    std::chrono::seconds period_;
    Clock::time_point next_;
};

}  // namespace

void perform_FSMCoreKeepAlive(pid_t /*supervisor*/) {
    ServerLoop loop;
    prockit::set_identity({"FSMCoreKeepAliveutil->perform_FSMCoreKeepAlive", "FSMCoreKeepAlive"});
    if (!prockit::install_fatal_signals(kFSMCoreKeepAliveFatalSignals) ||
        !answer_keepalive_on(loop, kFSMCoreKeepAliveAnswer, ghvra_fsmcommand_socket_file) ||
        !prockit::on_loop_signal(loop, SIGTERM, [] {
            verbose_info("[hvrad] Total KeepAlive request send: %012ld", static_cast<long>(fsmckarequest_number));
            prockit::end_process(0);
        }, 0))
        prockit::end_process(1);

    parse_fsmcorekeepaliveconf_table(HVRA_FSMCOREKEEPALIVE_CONFIGURATION);
    prockit::log_loop_started();

    Beat beat{std::chrono::seconds(ghvra_fsmcorekeepalive_timer)};
    loop.set_timeout(std::chrono::seconds(ghvra_fsmcorekeepalive_timer));
    loop.before_first_wait(announce_sleep);
    // Every return of the wait checks the beat, the ones that signals made
    // included, and the next wait lasts only what is left of the period.
    loop.after_wake([&loop, &beat](const ServerLoop::Wake&) { loop.set_timeout(beat.step()); });
    for (;;) loop.run();
}

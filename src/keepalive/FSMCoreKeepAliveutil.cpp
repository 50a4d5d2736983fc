#include "FSMCoreKeepAliveutil.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "fsmcore_client.h"
#include "dbsettings_core.h"
#include "dbsettings_timers.h"
#include "fsmcore_logged.h"
#include "timer_process.h"
#include "fsmcore_requests.h"
#include "process_kit.h"
#include "server_loop.h"
#include "logging.h"

namespace {

int32_t fsmckarequest_number = 0;

void announce_sleep() {
    debug("FSMCoreKeepAliveutil->perform_FSMCoreKeepAlive going to sleep for %d seconds",
          ghvra_fsmcorekeepalive_timer);
}

void send_keepalive() {
    ++fsmckarequest_number;
    if (fsmcore_logged(fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME),
                       "FSMCoreKeepAliveutil->perform_FSMCoreKeepAlive error: cannot send request '%s' onto "
                       "fsmcommand socket. The return value is %d",
                       fsmreq::FSMCKEEPALIVE.data()) == 0)
        debug("FSMCoreKeepAliveutil->perform_FSMCoreKeepAlive request sended onto fsmcommand socket");
}

}  // namespace

void perform_FSMCoreKeepAlive(pid_t /*supervisor*/) {
    ServerLoop loop;
    set_up_timer_process(loop, {{"FSMCoreKeepAliveutil->perform_FSMCoreKeepAlive", "FSMCoreKeepAlive"},
                                kFSMCoreKeepAliveFatalSignals,
                                kFSMCoreKeepAliveAnswer,
                                "[hvrad] Total KeepAlive request send: %012ld",
                                &fsmckarequest_number});

    parse_fsmcorekeepaliveconf_table(HVRA_FSMCOREKEEPALIVE_CONFIGURATION);
    prockit::log_loop_started();

    // The requests keep a fixed beat (timer_process.h): the checkpoints they
    // drive must not be pushed back by frequent signals.
    FixedBeat beat{std::chrono::seconds(ghvra_fsmcorekeepalive_timer), [] {
                       send_keepalive();
                       announce_sleep();
                   }};
    loop.set_timeout(std::chrono::seconds(ghvra_fsmcorekeepalive_timer));
    loop.before_first_wait(announce_sleep);
    // Every return of the wait checks the beat, the ones that signals made
    // included, and the next wait lasts only what is left of the period.
    loop.after_wake([&loop, &beat](const ServerLoop::Wake&) { loop.set_timeout(beat.step()); });
    for (;;) loop.run();
}

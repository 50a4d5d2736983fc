#include "FSMCoreKeepAliveutil.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "FSMCoreutil.h"
#include "dbsettings.h"
#include "fsmcore_requests.h"
#include "server_loop.h"
#include "utility.h"

namespace {

int32_t fsmckarequest_number = 0;

[[noreturn]] void end_process(int status) {
    fflush(nullptr);
    _exit(status);
}

void fsmcorekeepalive_sigsegv_handler(int) {
    critic("FSMCoreKeepalive has received a 'Segmentation Fault' signal: check code");
    _exit(1);
}

void fsmcorekeepalive_sigabrt_handler(int) {
    critic("FSMCoreKeepalive has received an 'Abort' signal: check code, probably memory problem");
    _exit(1);
}

bool install(int signo, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return sigaction(signo, &action, nullptr) == 0;
}

// The answer to the watchdog's sign-of-life request, run by the loop: it sends
// a request on a connection of its own, which a signal handler must not do.
void fsmcorekeepalive_sigkeep_handler() {
    info("[hvrad] FSMCoreKeepAlive received a HVRA_PROCESS_SIGALIVE_REQUEST from watchdog, starting needed "
         "operations...");
    std::array<hvrad_fsmparam, 2> params;
    params[0].assign("FSMCoreKeepAlive");
    params[1].assign(std::to_string(static_cast<long long>(time(nullptr))));
    if (fsmcore_requeststatic(ghvra_fsmcommand_socket_file, fsmreq::PROCESSKEEPALIVERESPONSE, params, nullptr,
                              FSMCORE_WAITTIME) != 0)
        error("FSMCoreKeepAliveutil->fsmcorekeepalive_sigkeep_handler error notifying keepalive response to fsmcore");
}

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

}  // namespace

void perform_FSMCoreKeepAlive(pid_t /*supervisor*/) {
    ServerLoop loop;
    if (!install(SIGABRT, fsmcorekeepalive_sigabrt_handler)) {
        error("FSMCoreKeepAliveutil->perform_FSMCoreKeepAlive error: cannot initialize SIGABRT handler");
        end_process(1);
    }
    if (!install(SIGSEGV, fsmcorekeepalive_sigsegv_handler)) {
        error("FSMCoreKeepAliveutil->perform_FSMCoreKeepAlive error: cannot initialize SIGSEGV handler");
        end_process(1);
    }
    if (!loop.on_signal(SIGRTMAX - 3, fsmcorekeepalive_sigkeep_handler, 0)) {
        error("FSMCoreKeepAliveutil->perform_FSMCoreKeepAlive error: cannot initialize HVRA_PROCESS_SIGALIVE_REQUEST "
              "handler");
        end_process(1);
    }
    if (!loop.on_signal(SIGTERM, [] {
            verbose_info("[hvrad] Total KeepAlive request send: %012ld", static_cast<long>(fsmckarequest_number));
            end_process(0);
        }, 0)) {
        error("FSMCoreKeepAliveutil->perform_FSMCoreKeepAlive error: cannot initialize SIGTERM handler");
        end_process(1);
    }

    parse_fsmcorekeepaliveconf_table(HVRA_FSMCOREKEEPALIVE_CONFIGURATION);
    verbose_info("[hvrad] FSMCoreKeepAlive service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] FSMCoreKeepAlive service loop started pid=%i", static_cast<int>(getpid()));

    // The loop's timeout is the sleep between two requests; a signal answered
    // in between starts the sleep again, which only delays the next request.
    loop.set_timeout(std::chrono::seconds(ghvra_fsmcorekeepalive_timer));
    loop.before_first_wait(announce_sleep);
    loop.on_idle([] {
        send_keepalive();
        announce_sleep();
    });
    for (;;) loop.run();
}

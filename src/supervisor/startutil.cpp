// hvrad's entry: from the command line to the watchdog. The starting process
// reads the configuration, looks up the interface, forks the daemon, writes
// the pid file and leaves; the detached child changes to the configured user
// and group and becomes the supervisor. Configuration errors end the start
// with status 1; a watchdog that cannot start ends it with 255.
#include "startutil.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "blocked_signal.h"
#include "envutil.h"
#include "host_identity.h"
#include "utility.h"
#include "watchdog.h"

time_t service_start_time = 0;
time_t service_end_time = 0;
struct sigaction terminate_signal_action {};
pid_t detachpid = 0;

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

// Plain sleep that nothing shortens: the starting process must get to its
// clean-up even when a SIGTERM arrives meanwhile.
void sleep_through(std::chrono::seconds duration) {
    timespec left {static_cast<time_t>(duration.count()), 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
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
        if (left <= std::chrono::nanoseconds::zero()) return;
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait {static_cast<time_t>(secs.count()), static_cast<long>((left - secs).count())};
        ppoll(nullptr, 0, &wait, &during);
    }
}

void suite_sigsuspend(const sigset_t& sleep_mask) {
    SigtermHeld held;
    stop_if_pending(held);
    sigset_t during = sleep_mask;
    sigdelset(&during, SIGTERM);
    sigsuspend(&during);
    stop_if_pending(held);
}

void detach_fork() {
    fflush(nullptr);  // or the child would write the parent's buffered lines again
    detachpid = fork();
    if (detachpid < 0) {
        error("startutil->detach_fork failed with error '%s'", strerror(errno));
        exit(1);
    }
    if (detachpid > 0) {
        if (write_pid_file(ghvra_pid_file, detachpid) == 0) exit(0);
        error("startutil->detach_fork killing all children process and exit with failure");
        sleep_through(std::chrono::seconds(3));
        if (killpg(detachpid, SIGKILL) != 0) error("startutil->detach_fork killpg failed with error '%s'", strerror(errno));
        exit(1);
    }
    verbose_info("[hvrad] Detaching child with pid <%i>", static_cast<int>(getpid()));
}

void detach() {
    detach_fork();
    setsid();
    info("[hvrad] Service started with parent group pid %i", static_cast<int>(getpid()));
    suite_pause(std::chrono::seconds(5));
    if (chdir("/") != 0) error("startutil->detach chdir failed with error '%s'", strerror(errno));
}

// The configuration file, the syslog mask and the interface's identity, in
// the order and with the lines of the start; the reload on SIGHUP repeats it.
void read_configuration(const std::function<void()>& between_steps) {
    info("[hvrad] Parsing configuration file '%s'...", ghvra_config_file_path.c_str());
    parse_conf_file(ghvra_config_file_path);
    between_steps();

    info("[hvrad] Setting system logger mask...");
    ghvra_old_logger_mask = setloggermask(ghvra_log_level, ghvra_current_logger_mask);

    std::string address;
    info("[hvrad] Getting IP address from selected interface...");
    getlocalip(address);
    ghvra_ipaddress = address;
    info("[hvrad] Getting MAC address from selected interface...");
    getlocalmac(address);
    ghvra_macaddress = address;
}

int hvrad_main(int argc, char** argv) {
    openlogfile();
    service_start_time = time(nullptr);

    terminate_signal_action.sa_handler = suite_sigterm_handler;
    sigemptyset(&terminate_signal_action.sa_mask);
    terminate_signal_action.sa_flags = 0;
    if (sigaction(SIGTERM, &terminate_signal_action, nullptr) != 0) {
        error("main->main sigaction failed setting SIGTERM handler with error '%s'", strerror(errno));
        exit(1);
    }
    banner(stdout);

    const std::optional<std::string> path = parse_cmd_line(argc, argv);
    if (!path) {
        warning("main->main: parse_cmd_line returns NULL config file, exit");
        exit(1);
    }
    ghvra_config_file_path = *path;
    suite_stop_if_requested();

    read_configuration(suite_stop_if_requested);
    suite_stop_if_requested();

    info("[hvrad] Detaching in daemon mode...");
    detach();
    suite_stop_if_requested();

    info("[hvrad] Changing run credentials...");
    change_credentials(ghvra_owner.c_str(), ghvra_group.c_str());
    logged_info("Service started, Daemon version is %s.", HVRA_VERSION_TEXT);
    suite_stop_if_requested();

    info("[hvrad] Activating watchdog process...");
    exit(start_watchdog(ghvra_watchdog_timer));
}

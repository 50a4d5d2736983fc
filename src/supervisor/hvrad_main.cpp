// hvrad's entry: from the command line to the watchdog. The starting process
// reads the configuration, looks up the interface, forks the daemon, writes
// the pid file and leaves; the detached child changes to the configured user
// and group and becomes the supervisor. Configuration errors end the start
// with status 1; a watchdog that cannot start ends it with 255.
#include "hvrad_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "envutil.h"
#include "host_identity.h"
#include "suite_configuration.h"
#include "suite_stop.h"
#include "logging.h"
#include "process_kit.h"
#include "startutil.h"
#ifdef HVRA_X86
#include "dpsapi.h"
#endif

struct sigaction terminate_signal_action {};
pid_t detachpid = 0;

namespace {

// Plain sleep that nothing shortens: the starting process must get to its
// clean-up even when a SIGTERM arrives meanwhile.
void sleep_through(std::chrono::seconds duration) {
    timespec left {static_cast<time_t>(duration.count()), 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Started with a standard descriptor closed (">&-" in a shell, a starter that
// closes them), the daemon would hand that number to the first descriptor it
// opens: the syslog socket, a database or a peer's socket would then get
// every console line, and every process of the suite inherits it. So each of
// 0, 1 and 2 that is not open gets /dev/null before anything else opens a
// descriptor, for the daemon's whole life. open() takes the lowest free
// number, which is the one being filled: those below it are open by then.
void open_missing_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        [[maybe_unused]] const int kept_open = open("/dev/null", O_RDWR);
    }
}

}  // namespace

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

int hvrad_main(int argc, char** argv) {
    // First of all: the run before it has done nothing to be done again.
    prockit::pack_heap_for_forks(argv);
    open_missing_standard_descriptors();
    prockit::exact_pauses();
    openlogfile();
    service_start_time = time(nullptr);
#ifdef HVRA_X86
    // The EIB gateway's TP-UART children reach the bus through the driver's
    // DPS-API; every process forked from here inherits the kit.
    install_tpuart_kit(&dpsapi_tpuart_kit());
#endif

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

// The one launcher pattern behind every start_... function (see the header).
// Parent side: fork, log, hand back the pid. Child side: give back the
// daemon's signal state, lead a new process group, wait, run the body.
#include "process_launcher.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "logging.h"

namespace {

// Written only in a launched child, before its body: from then on it is what
// that process's own launches give back to their children.
SavedSignals handed_on{};

// A child whose signal state cannot be given back must not run its body with
// the watchdog's blocked signals and handlers: it ends at once with this status.
constexpr int kSignalStateLost = 1;

// The signals the watchdog handles itself, with the words of their failure lines.
struct RestoredSignal {
    int signo;
    const char* word;
};

void sleep_microseconds(long microseconds) {
    timespec left{microseconds / 1000000, (microseconds % 1000000) * 1000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void entering_line(const LauncherRow& row, int delay, int custom_process_id) {
    const std::string name(row.name);
    if (row.shape == LauncherShape::Trash || row.shape == LauncherShape::BusChild)
        verbose_debug("[hvrad] entering process->%s", name.c_str());
    else if (row.entering_with_id)
        verbose_debug("[hvrad] entering process->%s (int delay = %d, int custom_pid = %d)", name.c_str(), delay,
                      custom_process_id);
    else
        verbose_debug("[hvrad] entering process->%s (int delay = %d)", name.c_str(), delay);
}

void started_line(const LauncherRow& row, pid_t child) {
    const std::string function(row.function());
    const std::string label(row.started_label());
    if (row.shape == LauncherShape::BusChild)
        verbose_debug("[hvrad] processes->%s pid %i", function.c_str(), static_cast<int>(child));
    else if (!row.caller_started.empty())
        verbose_debug(std::string(row.caller_started).c_str(), static_cast<int>(child));
    else
        verbose_debug("[hvrad] %s started with pid %i", label.c_str(), static_cast<int>(child));
}

[[noreturn]] void run_child(const LauncherRow& row, const SavedSignals& restore, pid_t parent, int delay,
                           const std::function<int()>& entry) {
    const std::string function(row.function());
    // Every launched process belongs to the process that launched it: it
    // stops them, and once it is gone nobody will. Left running they would
    // hold their sockets, ports and databases while a restarted parent
    // launches new ones beside them. So they end with their parent, also
    // when it was gone before the prctl: the parent check after it closes
    // that gap. The watchdog's processes get SIGTERM and so run their own
    // stop (close their endpoints, stop their children); a gateway's bus
    // children and the core's trash process keep SIGKILL: they hold nothing
    // that needs a stop of their own, and a bus child may not listen to SIGTERM.
    const bool watchdog_process = row.shape == LauncherShape::Process || row.shape == LauncherShape::ProcessWithId;
    prctl(PR_SET_PDEATHSIG, watchdog_process ? SIGTERM : SIGKILL);
    if (getppid() != parent) _exit(0);
    if (sigprocmask(SIG_SETMASK, &restore.mask, nullptr) != 0) {
        error("processes->%s sigprocmask failed with error '%s'", function.c_str(), strerror(errno));
        _exit(kSignalStateLost);
    }
    const RestoredSignal restored[] = {{SIGTERM, "SIGTERM"},
                                       {SIGALRM, "SIGALRM"},
                                       {SIGRTMAX - 1, "WTCH-SIGALIVE"},
                                       {SIGRTMAX - 2, "DBMG-SIGALIVE"},
                                       {SIGHUP, "SIGHUP"}};
    for (const RestoredSignal& s : restored) {
        if (sigaction(s.signo, &restore.action, nullptr) != 0) {
            error("processes->%s sigaction failed for %s with error '%s'", function.c_str(), s.word, strerror(errno));
            _exit(kSignalStateLost);
        }
    }
    // What this child hands on becomes "ignore": whatever it launches in turn
    // (bus children, the trash process) starts with all six signals ignored
    // until its body installs handlers of its own.
    handed_on = restore;
    handed_on.action.sa_handler = SIG_IGN;
    if (sigaction(SIGCHLD, &handed_on.action, nullptr) != 0) {
        error("processes->%s sigaction failed for SIGCHLD with error '%s'", function.c_str(), strerror(errno));
        _exit(kSignalStateLost);
    }
    info("[hvrad] %s started with pid %i", std::string(row.started_label()).c_str(), static_cast<int>(getpid()));
    setpgid(0, 0);
    sleep_microseconds(watchdog_process ? delay : static_cast<long>(row.wait.count()));
    const int status = entry();
    tell_console_drops_at_end();
    _exit(status);
}

}  // namespace

const SavedSignals& handed_on_signals() { return handed_on; }

pid_t launch(const LauncherRow& row, const SavedSignals& restore, int delay, int custom_process_id,
             const std::function<int()>& entry) {
    entering_line(row, delay, custom_process_id);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const std::string function(row.function());
        if (row.unquoted_fork_error)
            error("processes->%s fork failed with error %s", function.c_str(), strerror(errno));
        else
            error("processes->%s fork failed with error '%s'", function.c_str(), strerror(errno));
        return 0;
    }
    if (child == 0) run_child(row, restore, parent, delay, entry);
    // The child makes itself a group leader too, but only once it runs: set it
    // here as well, so that a check or a stop of the group right after this
    // return finds the group and never the caller's own.
    setpgid(child, child);
    started_line(row, child);
    verbose_debug("[hvrad] exiting process->%s", std::string(row.name).c_str());
    return child;
}

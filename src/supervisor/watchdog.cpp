// Stand-in supervisor until the process table and its launchers exist: it
// checks for the resource monitor as the real one does and then only waits,
// so that the daemon's start-up and stop can run end to end. There are no
// suite processes yet, so suiteterminate and suitekill have nothing to signal.
#include "watchdog.h"

#include <signal.h>
#include <unistd.h>

#include "host_identity.h"
#include "startutil.h"
#include "utility.h"

int start_watchdog(int /*seconds*/) {
    pid_t rmpid = 0;
    if (read_pid_file(ghvra_resource_monitor_pid_file, rmpid) != 0) {
        error("startutil->start_watchdog error: unable to contact resource monitor (read_pid_file fails)");
        return -1;
    }
    info("[hvrad] Watchdog activated with pid %i, resource monitor can be contact with pid %i",
         static_cast<int>(getpid()), static_cast<int>(rmpid));
    sigset_t current;
    sigprocmask(SIG_SETMASK, nullptr, &current);
    for (;;) suite_sigsuspend(current);
}

void suiteterminate() {}

void suitekill() {}

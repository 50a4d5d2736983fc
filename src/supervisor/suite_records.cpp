// The records of the suite's running processes and the stop that signals
// their groups (see suite_records.h).
#include "suite_records.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "proc_stat.h"
#include "logging.h"

hvrad_process dbmanager;
hvrad_process dbmanagertrk;
hvrad_process sqliteswapper;
std::vector<std::unique_ptr<hvrad_process>> suiteprocesses;

namespace {

// A sleep that a SIGTERM does not cut short: for the stop path itself, which
// is already running when SIGTERM is what brought it there.
void plain_pause(long microseconds_to_wait) {
    timespec left{microseconds_to_wait / 1000000, (microseconds_to_wait % 1000000) * 1000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void signal_suite(int signo, const char* line, long pause_microseconds) {
    auto signal_one = [&](const hvrad_process& record) {
        if (record.Process_Pid == 0) return;
        plain_pause(pause_microseconds);
        verbose_info(line, record.Process_Name.c_str());
        killpg(record.Process_Pid, signo);
        plain_pause(pause_microseconds);
    };
    for (auto it = suiteprocesses.rbegin(); it != suiteprocesses.rend(); ++it) signal_one(**it);
    signal_one(sqliteswapper);
    signal_one(dbmanagertrk);
    signal_one(dbmanager);
}

// The processes of the suite outside the table's groups: bus children of a
// gateway, the core's trash process and its servants lead groups of their
// own, and their parent ends them from its SIGTERM handler, unless the
// SIGKILL that follows comes first or a child was forked after the SIGTERM
// arrived. Any such child would run on with nobody to stop it. All of them
// are in the daemon's session (none of them calls setsid), so whatever of
// that session is alive after the groups' SIGKILL is killed here.
void kill_session_stragglers() {
    const pid_t self = getpid();
    // Only the detached daemon leads its session; anywhere else the session
    // is somebody else's.
    if (getsid(0) != self) return;
    // A straggler may fork once more while the list is read: look again
    // until a round finds nobody (a few rounds at most).
    for (int round = 0; round < 3; ++round) {
        bool found = false;
        for (const prockit::ProcStat& p : prockit::processes()) {
            if (p.pid == self || p.session != self || p.state == 'Z') continue;
            kill(p.pid, SIGKILL);
            found = true;
        }
        if (!found) return;
    }
}

}  // namespace

void suiteterminate() { signal_suite(SIGTERM, "[hvrad] Sending SIGTERM to process group '%s'", 50); }

void suitekill() {
    signal_suite(SIGKILL, "[hvrad] Sending SIGKILL to process group '%s'", 5);
    kill_session_stragglers();
}

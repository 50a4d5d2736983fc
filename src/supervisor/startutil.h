// Entry of hvrad: command line, configuration file, interface address,
// detaching as a daemon, the change of user and group, then the watchdog.
// Also the daemon's SIGTERM path, the only orderly way to stop the suite.
//
// SIGTERM is never blocked for long, but its handler only records the signal:
// the stop (log lines, suiteterminate, suitekill, exit 0) runs in the flow of
// the process at its next wait or step. Every wait of the supervisor must
// therefore go through suite_pause() or suite_sigsuspend(), which close the
// race between "flag checked" and "wait begun".
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <ctime>

extern time_t service_start_time;  // taken first thing in the entry
extern time_t service_end_time;    // taken when SIGTERM arrives
extern struct sigaction terminate_signal_action;
extern pid_t detachpid;  // in the starting process: the detached child

// The program entry; returns (through exit) only with the statuses 0, 1, 255.
int hvrad_main(int argc, char** argv);

// Installed for SIGTERM: takes the end time and marks the stop as requested.
void suite_sigterm_handler(int signal_number);
// Runs the stop when SIGTERM has arrived: the uptime lines, suiteterminate,
// closelogfile, suitekill and exit 0. Returns when no SIGTERM is pending.
void suite_stop_if_requested();

// Reads the configuration file, sets the syslog mask and looks up the
// interface's address and MAC; `between_steps` runs after the file is read.
void read_configuration(const std::function<void()>& between_steps = [] {});

// Sleeps `duration`; a SIGTERM during the sleep stops the daemon at once.
void suite_pause(std::chrono::microseconds duration);
// sigsuspend(sleep_mask) for the watchdog's wait, with SIGTERM always let
// through: returns after one handler has run; a SIGTERM stops the daemon.
void suite_sigsuspend(const sigset_t& sleep_mask);

// Forks; the starting process writes the pid file and exits (0, or 1 after
// killing the child when the pid file cannot be written). Returns in the child.
void detach_fork();
// detach_fork, a session of its own, the five-second pause and chdir("/").
void detach();

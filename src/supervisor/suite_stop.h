// The daemon's SIGTERM stop, the only orderly way to stop the suite, and the
// waits of the supervisor that a SIGTERM cuts short.
//
// SIGTERM is never blocked for long, but its handler only records the signal:
// the stop (log lines, suiteterminate, suitekill, exit 0) runs in the flow of
// the process at its next wait or step. Every wait of the supervisor must
// therefore go through suite_pause() or suite_sigsuspend(), which close the
// race between "flag checked" and "wait begun".
#pragma once

#include <signal.h>

#include <chrono>
#include <ctime>

extern time_t service_start_time;  // taken first thing in the entry
extern time_t service_end_time;    // taken when SIGTERM arrives

// Installed for SIGTERM: takes the end time and marks the stop as requested.
void suite_sigterm_handler(int signal_number);
// Runs the stop when SIGTERM has arrived: the uptime lines, suiteterminate,
// closelogfile, suitekill and exit 0. Returns when no SIGTERM is pending.
void suite_stop_if_requested();

// Sleeps `duration`; a SIGTERM during the sleep stops the daemon at once.
void suite_pause(std::chrono::microseconds duration);
// sigsuspend(mask) for the watchdog's wait, with SIGTERM always let
// through: returns after one handler has run; a SIGTERM stops the daemon.
void suite_sigsuspend(const sigset_t& mask);

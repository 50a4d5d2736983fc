// The supervisor of the suite, entered by the daemon entry once it runs
// detached under the configured user. Its messages call it the watchdog.
//
// Each pass starts the main and track database managers and the SQLite
// swapper, reads the process table through the main manager once that
// manager has given its first sign of life and starts every accepted process
// in table order; then it sleeps until a signal and reaps and restarts ended
// processes within their limits.
// When a database manager ends, the pass's processes are stopped, the
// resource monitor is told (signal 25) and a new pass begins. SIGHUP stops
// every process and rereads the configuration; SIGTERM (the daemon entry's
// stop) ends everything.
#pragma once

// Returns -1 when the watchdog cannot start (the daemon then exits with 255);
// otherwise it does not return: the daemon ends through SIGTERM.
int start_watchdog(int seconds);
// The signal set-up: handler for the five watchdog signals, blocked outside
// the wait, and the alarm. 0 or -1.
int prepare_watchdog(int seconds);
// One pass; returns why it ended: 312 (the alarm found the main database
// manager gone), 320 (main manager ended), 324 (track manager ended), 301 and
// 323 (main, respectively track, manager silent and not answering: killed).
int perform_watchdog(int waittime);
// Handler of SIGALRM, SIGCHLD, SIGRTMAX-1, SIGRTMAX-2 and SIGHUP.
void watchdog_signals_handler(int signal_number);
// The stop of every process of the suite, suiteterminate and suitekill, is in
// suite_records.h with the records it signals.

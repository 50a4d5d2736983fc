// The supervisor of the suite, entered by the daemon entry once it runs
// detached under the configured user. Its messages call it the watchdog.
#pragma once

// Returns -1 when the watchdog cannot start (the daemon then exits with 255);
// otherwise it does not return: the daemon ends through SIGTERM.
int start_watchdog(int seconds);
// SIGTERM, respectively SIGKILL, to every process group of the suite; run by
// the stop path of the daemon entry.
void suiteterminate();
void suitekill();

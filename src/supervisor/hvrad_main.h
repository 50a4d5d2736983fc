// Entry of hvrad: command line, configuration file, interface address,
// detaching as a daemon, the change of user and group, then the watchdog.
// The daemon's SIGTERM stop is in suite_stop.h.
#pragma once

#include <signal.h>
#include <sys/types.h>

extern struct sigaction terminate_signal_action;
extern pid_t detachpid;  // in the starting process: the detached child

// The program entry; returns (through exit) only with the statuses 0, 1, 255.
int hvrad_main(int argc, char** argv);

// Forks; the starting process writes the pid file and exits (0, or 1 after
// killing the child when the pid file cannot be written). Returns in the child.
void detach_fork();
// detach_fork, a session of its own, the five-second pause and chdir("/").
void detach();

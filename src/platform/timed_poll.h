// ppoll as the kernel gives it, for every wait of the suite with a
// timespec. glibc 2.36 (Debian 12, the box's) fortifies ppoll through
// __ppoll_chk, which reads the timeout as a timespec of 32-bit time_t, while
// the suite is built with 64-bit time_t on the 32-bit targets
// (_TIME_BITS=64): there a fortified ppoll took every wait under a second for
// none, and a thread that waited that way spun. timed_poll.cpp is built
// without _FORTIFY_SOURCE, so this one call is the unchecked one.
#pragma once

#include <poll.h>
#include <signal.h>
#include <time.h>

int timed_ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask);

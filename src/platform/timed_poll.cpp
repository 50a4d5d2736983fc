// Built on its own and without _FORTIFY_SOURCE (see timed_poll.h): the
// #undef comes before any system header, whatever the command line says.
#undef _FORTIFY_SOURCE
#include "timed_poll.h"

int timed_ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    return ppoll(fds, count, timeout, mask);
}

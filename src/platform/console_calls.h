// The system calls a console copy of a log line is written with, as a table
// that a test can replace: some consoles cannot be made on demand, such as a
// pipe that refuses a piece with EAGAIN although poll just said it had room
// (a sibling took the room in between). The real calls unless a test put its
// own; read at every console write, a fatal-signal handler's too, so a test
// replaces them in a process of its own before it logs. Implemented in
// logging.cpp.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <sys/uio.h>

struct ConsoleCalls {
    ssize_t (*pwritev2)(int fd, const iovec* pieces, int count, off_t offset, int flags);
    int (*poll)(pollfd* fds, nfds_t count, int timeout);
    ssize_t (*write)(int fd, const void* bytes, size_t size);
};

extern ConsoleCalls console_calls;

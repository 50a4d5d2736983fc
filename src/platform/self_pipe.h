// The process's self-pipe: how a signal reaches a server loop without the
// handler doing any work itself. The handler only marks the signal pending and
// writes one byte; the loop sees the pipe readable, drains it and runs the work
// for each pending signal in its own flow of control, where logging, closing
// sockets and touching the database are safe.
//
// There is one pipe per process (signal handlers are process-wide). A forked
// child that runs a loop of its own calls SelfPipe::open() again, so that a
// signal caught in the child never wakes the parent.
#pragma once

#include <signal.h>

#include <vector>

class SelfPipe {
public:
    // Makes the pipe (non-blocking, close-on-exec), replacing one inherited
    // from the parent. false, with one error line, when the pipe cannot be made.
    static bool open();
    // open() unless this process already made its own pipe (a pipe inherited
    // through fork is replaced).
    static bool ensure_open();
    static void close();
    // Read end for select(); -1 before open().
    static int read_fd();

    // Installs a handler for `signo` that marks it pending and wakes the loop.
    // The handler keeps errno and is async-signal-safe. false when sigaction fails.
    static bool catch_signal(int signo, int sa_flags = SA_RESTART);
    // What that handler does; usable from a handler of one's own.
    static void wake(int signo);

    // Empties the pipe and returns the signals marked since the last call, in
    // ascending order, each once however often it arrived.
    static std::vector<int> drain();
};

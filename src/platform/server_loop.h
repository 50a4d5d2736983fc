// The one wait loop of every server process of the suite (database managers,
// core, swapper, schedule manager, gateways): a set of descriptors, each with a
// handler; the self-pipe that turns signals into work done in the loop; a
// per-process timeout with an idle step; and two hooks around each wait that
// processes use for their signs of life and counters.
//
// Each wake-up runs, in this order: the work of the signals caught since the
// last wake-up, then the handler of every readable descriptor in the order the
// descriptors were added. A handler may add or remove descriptors (its own
// included); a descriptor removed during a wake-up is not served in it.
// The core's "fork after accept" is a handler like any other.
//
// Nothing here logs: the caller writes its own texts around run()'s result.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class ServerLoop {
public:
    using Handler = std::function<void()>;

    // What one return of the wait found.
    struct Wake {
        bool timed_out = false;  // nothing was ready within the timeout
        int ready = 0;           // readable descriptors, the self-pipe not counted
        bool signals = false;    // the self-pipe carried at least one signal
    };

    // Serves `fd` with `handler` when it is readable (or hung up: the handler
    // then reads the end of the stream). Watching a watched descriptor again
    // replaces its handler and keeps its place.
    void watch(int fd, Handler handler);
    void unwatch(int fd);
    // Serves `new_fd` in the place and with the handler of `old_fd` (a FIFO
    // reopened, a listener made anew). false when `old_fd` is not watched.
    bool replace(int old_fd, int new_fd);
    bool watching(int fd) const;

    // Runs `work` in the loop after `signo` was caught. Installs the self-pipe
    // handler (opening this process's pipe if needed). false when sigaction fails.
    bool on_signal(int signo, Handler work, int sa_flags = SA_RESTART);

    // Timeout of each wait; none waits without limit.
    void set_timeout(std::optional<std::chrono::microseconds> timeout) { timeout_ = timeout; }
    // Runs after a wait that timed out.
    void on_idle(Handler step) { idle_ = std::move(step); }
    // Runs once, just before the first wait.
    void before_first_wait(Handler hook) { first_ = std::move(hook); }
    // Runs after every return of the wait (timeout or work), before anything
    // is served; not after a wait interrupted by a signal.
    void after_wake(std::function<void(const Wake&)> hook) { after_ = std::move(hook); }

    // Waits and serves until stop() is called (0), or until the wait fails
    // with another error than an interruption (-1, errno kept for the caller).
    int run();
    // Ends run() after the current wake-up.
    void stop() { stopping_ = true; }

private:
    struct Entry {
        int fd;
        uint64_t serial;
        Handler handler;
    };
    std::vector<Entry> entries_;
    std::vector<std::pair<int, Handler>> signal_work_;
    uint64_t next_serial_ = 1;
    std::optional<std::chrono::microseconds> timeout_;
    Handler idle_;
    Handler first_;
    std::function<void(const Wake&)> after_;
    bool stopping_ = false;

    void run_signal_work();
    const Entry* find_serial(uint64_t serial) const;
};

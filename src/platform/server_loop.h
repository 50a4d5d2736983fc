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
// A handler that must wait for something only a signal can bring (the
// swapper's file-system lock, freed by the unlock signal) waits in the loop
// with wait_until(), so that every other signal's work (SIGTERM, a keep-alive
// request) is still done meanwhile.
//
// Nothing here logs: the caller writes its own texts around run()'s result.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <optional>
#include <vector>

#include "unique_fd.h"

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
    // -1 for `new_fd` parks the entry: it keeps its place and handler but is
    // not waited for until replace(-1, fd) gives it a descriptor again.
    bool replace(int old_fd, int new_fd);
    bool watching(int fd) const;

    // Waits with epoll instead of poll from now on: the descriptors stay
    // registered from one wait to the next, so a wait costs the same however
    // many it watches (poll hooks into each of them anew at every wait: a
    // database manager waits on five for every query). Only for a loop whose
    // descriptors are never closed while watched: poll tells such a one
    // (POLLNVAL, and the loop drops it), epoll does not, and may go on
    // telling it under its old number when another descriptor still holds its
    // file. Everything else is as with poll: the order of service, the
    // timeout, the self-pipe, and a child forked from the process, whose
    // loop gets a set of its own at its first use of it. A descriptor that
    // epoll cannot watch (a regular file) turns the loop back to poll.
    void wait_with_epoll();
    // While waiting with epoll: waits up to `at_most` for `fd` (a descriptor
    // the loop does not watch) to become readable, in one call that anything
    // the loop watches being ready (a signal's self-pipe included) ends at
    // once; true when `fd` is readable. So a handler can wait a moment for
    // its client without holding up anything else; only the loop's deadlines
    // may come up to `at_most` late. With poll, false at once.
    bool wait_readable_alone(int fd, std::chrono::milliseconds at_most);
    bool waits_with_epoll() const { return epoll_.valid(); }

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

    // Deadlines of an owner's own (a request listener's waiting connections):
    // the wait lasts no longer than the earliest of `next()`, and `expire`
    // runs after every return of a wait that some `next()` bounded (each
    // step checks its own time: it may run early). A return that only a deadline
    // brought is no wake-up for the hooks and the idle step: the timeout
    // above keeps its own rhythm.
    using TimePoint = std::chrono::steady_clock::time_point;
    void add_deadlines(const void* owner, std::function<std::optional<TimePoint>()> next, Handler expire);
    void remove_deadlines(const void* owner);

    // Waits and serves until stop() is called (0), or until the wait fails
    // with another error than an interruption (-1, errno kept for the caller).
    int run();
    // Ends run() after the current wake-up.
    void stop() { stopping_ = true; }

    // How a nested wait ended.
    enum class WaitEnd {
        Held,      // `done` held (it is checked before the first wait too)
        TimedOut,  // the deadline passed first
        Stopped,   // stop() was called in the current run(), before or during the wait
        Failed,    // the wait failed with another error than an interruption (errno kept)
    };
    // Waits inside a handler or a signal's work until `done` holds, doing the
    // work of every signal caught meanwhile as run() does. No descriptor is
    // served and no hook or idle step runs: the handler that waits is still in
    // the middle of its own connection. `done` is checked after each wake-up;
    // a handler of one's own that changes what it tests must write the
    // self-pipe (SelfPipe::wake) after the change.
    WaitEnd wait_until(const std::function<bool()>& done,
                       std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

private:
    struct Entry {
        int fd;
        uint64_t serial;
        Handler handler;
    };
    std::vector<Entry> entries_;
    std::vector<std::pair<int, Handler>> signal_work_;
    struct Deadlines {
        const void* owner;
        std::function<std::optional<TimePoint>()> next;
        Handler expire;
    };
    std::vector<Deadlines> deadlines_;
    uint64_t next_serial_ = 1;
    std::optional<std::chrono::microseconds> timeout_;
    Handler idle_;
    Handler first_;
    std::function<void(const Wake&)> after_;
    bool stopping_ = false;
    // The epoll set while waiting with epoll (none otherwise), the fork
    // generation it was made in (see server_loop.cpp), and the self-pipe's
    // descriptor in it (-1 for none).
    UniqueFd epoll_;
    unsigned epoll_generation_ = 0;
    int epoll_pipe_ = -1;
    // While waiting with epoll and a timeout: a timer in the set that brings
    // the idle step, armed for the earliest time the timeout can run out and
    // moved on only when it fires early, so that a busy loop's waits arm and
    // cancel no timer of the kernel's each (what a wait with a timeout does).
    UniqueFd idle_timer_;
    std::chrono::steady_clock::time_point idle_armed_ = std::chrono::steady_clock::time_point::max();
    int idle_timer_fd(std::chrono::steady_clock::time_point idle_at);

    bool epoll_current();
    void epoll_add(int fd);
    void epoll_remove(int fd);
    void stop_epoll();
    void run_signal_work();
    void run_expired(std::pmr::vector<Handler>& expires);
    std::optional<TimePoint> earliest_deadline() const;
    const Entry* find_serial(uint64_t serial) const;
};

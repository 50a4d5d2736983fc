#include "server_loop.h"

#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <memory_resource>
#include <cerrno>
#include <climits>

#include "self_pipe.h"

namespace {

// Counts the forks of the process, in the child: a loop that waits with
// epoll compares it with the count its set was made under, and a child makes
// a set of its own before it uses one. The set it inherited is its parent's:
// a descriptor it added or removed there would be added or removed for the
// parent.
std::atomic<unsigned> fork_generation{0};
void count_fork() { fork_generation.fetch_add(1, std::memory_order_relaxed); }

// One wait on the epoll set, told in `fds` as poll would tell it: each
// ready descriptor's events in its revents, the count of ready ones. An
// event of no descriptor in `fds` sets `stale`: the set holds a descriptor
// that was closed while watched.
int wait_epoll(int epoll_fd, std::pmr::vector<pollfd>& fds, std::pmr::vector<epoll_event>& events, int timeout_ms,
               bool& stale) {
    stale = false;
    events.resize(std::max<size_t>(fds.size(), 1));
    const int n = epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()), timeout_ms);
    if (n <= 0) return n;
    for (pollfd& p : fds) p.revents = 0;
    for (int i = 0; i < n; ++i) {
        bool known = false;
        for (pollfd& p : fds) {
            if (events[i].data.fd != p.fd) continue;
            p.revents |= static_cast<short>(events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR));
            known = true;
        }
        if (!known) stale = true;
    }
    return static_cast<int>(std::count_if(fds.begin(), fds.end(), [](const pollfd& p) { return p.revents != 0; }));
}

}  // namespace

void ServerLoop::watch(int fd, Handler handler) {
    // Added to the set also when the entry was there: a set forgets a
    // descriptor whose file was closed, and the number may have come back.
    if (fd >= 0 && epoll_current()) epoll_add(fd);
    for (auto& entry : entries_) {
        if (entry.fd == fd) {
            entry.handler = std::move(handler);
            return;
        }
    }
    entries_.push_back({fd, next_serial_++, std::move(handler)});
}

void ServerLoop::unwatch(int fd) {
    if (std::erase_if(entries_, [fd](const Entry& e) { return e.fd == fd; }) > 0 && fd >= 0 && epoll_current())
        epoll_remove(fd);
}

bool ServerLoop::replace(int old_fd, int new_fd) {
    for (auto& entry : entries_) {
        if (entry.fd == old_fd) {
            entry.fd = new_fd;
            entry.serial = next_serial_++;  // not served again in this wake-up
            if (epoll_current()) {
                if (old_fd >= 0) epoll_remove(old_fd);
                if (new_fd >= 0) epoll_add(new_fd);
            }
            return true;
        }
    }
    return false;
}

bool ServerLoop::wait_readable_alone(int fd, std::chrono::milliseconds at_most) {
    if (!epoll_current()) return false;
    // The set is readable while anything in it is ready.
    pollfd wanted[2] = {{fd, POLLIN, 0}, {epoll_.get(), POLLIN, 0}};
    const int n = poll(wanted, 2, static_cast<int>(std::clamp<int64_t>(at_most.count(), 0, INT_MAX)));
    return n > 0 && (wanted[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void ServerLoop::wait_with_epoll() {
    static const bool fork_counted = pthread_atfork(nullptr, nullptr, count_fork) == 0;
    // Without the count a forked child could not tell its parent's set.
    if (!fork_counted || epoll_) return;
    epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
    epoll_generation_ = fork_generation.load(std::memory_order_relaxed);
    for (const Entry& entry : entries_)
        if (entry.fd >= 0 && epoll_) epoll_add(entry.fd);
}

bool ServerLoop::epoll_current() {
    if (!epoll_) return false;
    const unsigned generation = fork_generation.load(std::memory_order_relaxed);
    if (generation == epoll_generation_) return true;
    // A forked child: its copy of the parent's set goes (the parent's stays
    // as it is), and a set of its own takes every entry.
    epoll_pipe_ = -1;
    // The timer too is the parent's: armed here, it would move the parent's.
    idle_timer_.reset();
    idle_armed_ = TimePoint::max();
    epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
    epoll_generation_ = generation;
    for (const Entry& entry : entries_)
        if (entry.fd >= 0 && epoll_) epoll_add(entry.fd);
    return epoll_.valid();
}

void ServerLoop::epoll_add(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    // One that epoll cannot watch (a regular file): poll watches it.
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0 && errno != EEXIST) stop_epoll();
}

void ServerLoop::epoll_remove(int fd) { epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr); }

void ServerLoop::stop_epoll() {
    epoll_.reset();
    epoll_pipe_ = -1;
    idle_timer_.reset();
    idle_armed_ = TimePoint::max();
}

int ServerLoop::idle_timer_fd(TimePoint idle_at) {
    if (!idle_timer_) {
        idle_timer_.reset(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
        if (!idle_timer_) return -1;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = idle_timer_.get();
        if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, idle_timer_.get(), &event) != 0) {
            idle_timer_.reset();
            return -1;
        }
        idle_armed_ = TimePoint::max();
    }
    if (idle_at < idle_armed_) {
        // steady_clock is CLOCK_MONOTONIC.
        const auto since = idle_at.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        itimerspec at{};
        at.it_value.tv_sec = static_cast<time_t>(seconds.count());
        at.it_value.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
        // A zero time would disarm it: the first nanosecond is as good.
        if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0) at.it_value.tv_nsec = 1;
        if (timerfd_settime(idle_timer_.get(), TFD_TIMER_ABSTIME, &at, nullptr) != 0) return -1;
        idle_armed_ = idle_at;
    }
    return idle_timer_.get();
}

bool ServerLoop::watching(int fd) const {
    return std::any_of(entries_.begin(), entries_.end(), [fd](const Entry& e) { return e.fd == fd; });
}

bool ServerLoop::on_signal(int signo, Handler work, int sa_flags) {
    if (!SelfPipe::ensure_open()) return false;
    std::erase_if(signal_work_, [signo](const auto& w) { return w.first == signo; });
    signal_work_.emplace_back(signo, std::move(work));
    return SelfPipe::catch_signal(signo, sa_flags);
}

namespace {

// Milliseconds for poll(), rounded up so that a wait below a millisecond still waits.
int poll_ms(std::chrono::microseconds wait) {
    const auto us = std::max<int64_t>(0, wait.count());
    return static_cast<int>(std::min<int64_t>((us + 999) / 1000, INT_MAX));
}

}  // namespace

const ServerLoop::Entry* ServerLoop::find_serial(uint64_t serial) const {
    for (const auto& entry : entries_)
        if (entry.serial == serial) return &entry;
    return nullptr;
}

void ServerLoop::run_signal_work() {
    for (const int signo : SelfPipe::drain()) {
        // Copies: the work may change the registrations while it runs.
        std::vector<Handler> works;
        for (const auto& [watched, work] : signal_work_)
            if (watched == signo && work) works.push_back(work);
        for (const auto& work : works) work();
    }
}

void ServerLoop::add_deadlines(const void* owner, std::function<std::optional<TimePoint>()> next, Handler expire) {
    remove_deadlines(owner);
    deadlines_.push_back({owner, std::move(next), std::move(expire)});
}

void ServerLoop::remove_deadlines(const void* owner) {
    std::erase_if(deadlines_, [owner](const Deadlines& d) { return d.owner == owner; });
}

std::optional<ServerLoop::TimePoint> ServerLoop::earliest_deadline() const {
    std::optional<TimePoint> earliest;
    for (const auto& d : deadlines_) {
        const auto at = d.next ? d.next() : std::nullopt;
        if (at && (!earliest || *at < *earliest)) earliest = at;
    }
    return earliest;
}

void ServerLoop::run_expired(std::pmr::vector<Handler>& expires) {
    // Copies: an expire step may change the registrations.
    expires.clear();
    for (const auto& d : deadlines_)
        if (d.expire) expires.push_back(d.expire);
    for (const auto& expire : expires) expire();
    expires.clear();
}

int ServerLoop::run() {
    stopping_ = false;
    bool first = true;
    // When the current wait times out (kNoWait: none runs); kept across
    // returns that only a deadline brought.
    constexpr TimePoint kNoWait = TimePoint::max();
    TimePoint idle_at = kNoWait;
    // The lists of one wake-up live in this frame (the heap only for many
    // descriptors) and keep their room from one wake-up to the next: the
    // core forks per request, and every other page the loop wrote after a
    // fork would be one more page copied away from the servants.
    std::array<std::byte, 2048> room;
    std::pmr::monotonic_buffer_resource lists(room.data(), room.size());
    std::pmr::vector<pollfd> fds(&lists);
    std::pmr::vector<uint64_t> serials(&lists);
    std::pmr::vector<uint64_t> ready(&lists);
    std::pmr::vector<Handler> expires(&lists);
    std::pmr::vector<epoll_event> events(&lists);
    constexpr size_t kUsual = 16;
    fds.reserve(kUsual);
    serials.reserve(kUsual);
    ready.reserve(kUsual);
    expires.reserve(kUsual / 4);
    events.reserve(kUsual);
    while (!stopping_) {
        fds.clear();
        serials.clear();
        const bool with_pipe = !signal_work_.empty() && SelfPipe::read_fd() >= 0;
        if (with_pipe) fds.push_back({SelfPipe::read_fd(), POLLIN, 0});
        const bool epoll = epoll_current();
        if (epoll) {
            // The self-pipe in the set as it is now (made anew in a child,
            // or work for a first signal added while the loop runs).
            const int pipe_fd = with_pipe ? SelfPipe::read_fd() : -1;
            if (pipe_fd != epoll_pipe_) {
                if (epoll_pipe_ >= 0 && !watching(epoll_pipe_)) epoll_remove(epoll_pipe_);
                epoll_pipe_ = pipe_fd;
                if (pipe_fd >= 0) epoll_add(pipe_fd);
            }
        }
        for (const auto& entry : entries_) {
            fds.push_back({entry.fd, POLLIN, 0});
            serials.push_back(entry.serial);
        }

        if (first) {
            first = false;
            if (first_) first_();
        }
        using Clock = std::chrono::steady_clock;
        // One reading of the clock for both: a relay wakes once per chunk.
        const TimePoint now = Clock::now();
        if (idle_at == kNoWait && timeout_) idle_at = now + *timeout_;
        // Without any deadline there is nothing for the expire steps to do
        // after this wait: they are not run (a request, most wake-ups).
        const std::optional<TimePoint> due = earliest_deadline();
        const bool with_epoll = epoll && epoll_current();
        // With epoll the timeout is the idle timer's, in the set.
        const int idle_fd = with_epoll && idle_at != kNoWait ? idle_timer_fd(idle_at) : -1;
        if (idle_fd >= 0) fds.push_back({idle_fd, POLLIN, 0});
        const TimePoint until = std::min(idle_fd >= 0 ? kNoWait : idle_at, due.value_or(kNoWait));
        const int timeout_ms =
            until == kNoWait ? -1 : poll_ms(std::chrono::duration_cast<std::chrono::microseconds>(until - now));
        bool stale = false;
        int n = with_epoll ? wait_epoll(epoll_.get(), fds, events, timeout_ms, stale)
                           : poll(fds.data(), fds.size(), timeout_ms);
        if (idle_fd >= 0) {
            if (n > 0 && fds.back().revents != 0) {
                // Fired: armed anew at the next wait, later when the loop woke since.
                uint64_t expirations = 0;
                while (read(idle_fd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
                }
                idle_armed_ = kNoWait;
                --n;
            }
            fds.pop_back();
        }
        if (stale) {
            // A set made anew holds only what is watched.
            stop_epoll();
            wait_with_epoll();
            if (n == 0) continue;
        }
        if (n == 0 && Clock::now() < idle_at) {
            // Only a deadline came: no wake-up, and the timeout runs on.
            if (due) run_expired(expires);
            continue;
        }
        idle_at = kNoWait;
        if (n < 0) {
            if (errno == EINTR) continue;
            stopping_ = false;
            return -1;
        }
        if (due) run_expired(expires);

        Wake wake;
        wake.timed_out = n == 0;
        const size_t offset = with_pipe ? 1 : 0;
        if (with_pipe && fds[0].revents != 0) wake.signals = true;
        ready.clear();
        for (size_t i = offset; i < fds.size(); ++i) {
            const short ev = fds[i].revents;
            if (ev & POLLNVAL) {
                // Closed behind the loop's back: it can never be served again.
                unwatch(fds[i].fd);
                continue;
            }
            if (ev & (POLLIN | POLLHUP | POLLERR)) ready.push_back(serials[i - offset]);
        }
        wake.ready = static_cast<int>(ready.size());
        if (after_) after_(wake);

        if (wake.signals) run_signal_work();
        if (wake.timed_out) {
            if (idle_) idle_();
            continue;
        }
        for (const uint64_t serial : ready) {
            if (stopping_) break;
            if (const Entry* entry = find_serial(serial)) {
                const Handler handler = entry->handler;  // the handler may unwatch itself
                handler();
            }
        }
    }
    // A stop belongs to the run it ended: a nested wait outside run() must not see it.
    stopping_ = false;
    return 0;
}

ServerLoop::WaitEnd ServerLoop::wait_until(const std::function<bool()>& done,
                                           std::optional<std::chrono::steady_clock::time_point> deadline) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        if (done()) return WaitEnd::Held;
        if (stopping_) return WaitEnd::Stopped;
        int timeout_ms = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return WaitEnd::TimedOut;
            timeout_ms = poll_ms(left);
        }
        // The self-pipe alone: whatever the loop's descriptors bring waits for
        // run(), which serves it once the waiting handler has returned.
        pollfd self{SelfPipe::read_fd(), POLLIN, 0};
        const int n = poll(&self, self.fd >= 0 ? 1 : 0, timeout_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            return WaitEnd::Failed;
        }
        if (n > 0) run_signal_work();
    }
}

#include "server_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "self_pipe.h"

void ServerLoop::watch(int fd, Handler handler) {
    for (auto& entry : entries_) {
        if (entry.fd == fd) {
            entry.handler = std::move(handler);
            return;
        }
    }
    entries_.push_back({fd, next_serial_++, std::move(handler)});
}

void ServerLoop::unwatch(int fd) {
    std::erase_if(entries_, [fd](const Entry& e) { return e.fd == fd; });
}

bool ServerLoop::replace(int old_fd, int new_fd) {
    for (auto& entry : entries_) {
        if (entry.fd == old_fd) {
            entry.fd = new_fd;
            entry.serial = next_serial_++;  // not served again in this wake-up
            return true;
        }
    }
    return false;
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

int ServerLoop::run() {
    stopping_ = false;
    bool first = true;
    std::vector<pollfd> fds;
    std::vector<uint64_t> serials;
    while (!stopping_) {
        fds.clear();
        serials.clear();
        const bool with_pipe = !signal_work_.empty() && SelfPipe::read_fd() >= 0;
        if (with_pipe) fds.push_back({SelfPipe::read_fd(), POLLIN, 0});
        for (const auto& entry : entries_) {
            fds.push_back({entry.fd, POLLIN, 0});
            serials.push_back(entry.serial);
        }

        int timeout_ms = -1;
        if (timeout_) {
            // Rounded up, so that a timeout below a millisecond still waits.
            const auto us = std::max<int64_t>(0, timeout_->count());
            timeout_ms = static_cast<int>(std::min<int64_t>((us + 999) / 1000, INT_MAX));
        }
        if (first) {
            first = false;
            if (first_) first_();
        }
        const int n = poll(fds.data(), fds.size(), timeout_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }

        Wake wake;
        wake.timed_out = n == 0;
        const size_t offset = with_pipe ? 1 : 0;
        if (with_pipe && fds[0].revents != 0) wake.signals = true;
        std::vector<uint64_t> ready;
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
    return 0;
}

/*
 * Moves bytes over descriptors in loops that retry calls cut short by a signal. The deadline reads
 * share one helper that polls and then takes once, and recv_before first tries recv_arrived so
 * that waiting bytes cost no poll. The senders and write_whole shrink their view of the data by
 * what each call accepted until it is empty, so a false return may follow a partly sent message.
 * Failures leave their reason in errno.
 */
#include "deadline_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Waits for `fd` to become readable, then runs `take` (recv or read).
template <typename Take>
ssize_t take_before(int fd, IoDeadline deadline, Take take) {
    for (;;) {
        // Worked out anew on each pass, so interruptions do not push the deadline back. With 12.7
        // ms left the cast gives 12 and the poll waits 13; once the deadline has passed the
        // timeout is 0, which still takes bytes already there.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Round up so that a deadline a few microseconds away still waits once
        // instead of spinning on a zero timeout.
        const int wait_ms = left.count() <= 0 ? 0 : static_cast<int>(left.count()) + 1;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (ready == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        const ssize_t n = take();
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

}  // namespace

ssize_t recv_arrived(int fd, void* buf, size_t len) {
    ssize_t n;
    do n = ::recv(fd, buf, len, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t recv_before(int fd, void* buf, size_t len, IoDeadline deadline) {
    // What has already arrived is taken without a wait first: most requests
    // are read right after the wake-up that announced them.
    const ssize_t n = recv_arrived(fd, buf, len);
    // Zero, the end of the stream, returns here too; only an empty socket goes on to wait.
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
    return take_before(fd, deadline, [&] { return ::recv(fd, buf, len, 0); });
}

ssize_t read_before(int fd, void* buf, size_t len, IoDeadline deadline) {
    // read() has no per-call flag like MSG_DONTWAIT, so the poll comes first here.
    return take_before(fd, deadline, [&] { return ::read(fd, buf, len); });
}

bool send_whole(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool send_within(int fd, std::string_view data, std::chrono::milliseconds wait) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_DONTWAIT);
        if (n >= 0) {
            data.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{fd, POLLOUT, 0};
        int ready;
        while ((ready = ::poll(&p, 1, static_cast<int>(wait.count()))) < 0 && errno == EINTR) {
        }
        // A hang-up or socket error also makes poll return above zero; the next send then reports
        // it.
        if (ready < 0) return false;
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
    }
    return true;
}

bool write_whole(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

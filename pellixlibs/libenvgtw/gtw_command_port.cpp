// The command endpoint's wait and request read (see the header).
#include "gtw_command_port.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstring>

#include "Cstylecode.h"
#include "gtw_request_codec.h"
#include "self_pipe.h"
#include "sockets.h"

namespace gtwport {

UniqueFd open_command_endpoint(int& port, const std::optional<std::string>& path) {
    constexpr int kBacklog = 64;
    // Without a path the descriptor stays -1, which the caller sees as an endpoint that could not
    // be made.
    if (port == -1) return UniqueFd(path ? make_local_socket(*path, kBacklog) : -1);
    if (port != 0) return UniqueFd(make_internet_socket(port, kBacklog));
    int chosen = 0;
    UniqueFd endpoint(make_internet_socket_randomport(&chosen, kBacklog));
    // The port is written back only on success: after a failure it is still 0 and the next attempt
    // lets the system choose again.
    if (endpoint && chosen > 0) port = chosen;
    return endpoint;
}

int wait_ready(fd_set& readfds, int top, int seconds, int microseconds, void (*serve)(int signo), bool (*ended)()) {
    // select overwrites the set it is given, so each turn starts again from this copy.
    const fd_set watched = readfds;
    const int pipe = SelfPipe::read_fd();
    const bool valid = seconds >= 0 && microseconds >= 0;
    // The deadline is fixed once, so a run of signals cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(seconds, 0)) +
                          std::chrono::microseconds(std::max(microseconds, 0));
    for (;;) {
        readfds = watched;
        int highest = top;
        if (pipe >= 0) {
            FD_SET(pipe, &readfds);
            highest = std::max(highest, pipe);
        }
        timeval tv{seconds, microseconds};
        if (valid) {
            const auto left = std::max(std::chrono::duration_cast<std::chrono::microseconds>(
                                           deadline - std::chrono::steady_clock::now()),
                                       std::chrono::microseconds(0));
            // With a time-out of 2 s and 500000 µs and a signal served after 0.7 s, 1800000 µs are
            // left: 1 s and 800000 µs.
            tv.tv_sec = static_cast<time_t>(left.count() / 1000000);
            tv.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
        }
        int ready = select(highest + 1, &readfds, nullptr, nullptr, &tv);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (pipe < 0 || !FD_ISSET(pipe, &readfds)) return ready;
        // The pipe must leave both the set and the count, or the caller would look for a ready
        // descriptor that is not its own.
        FD_CLR(pipe, &readfds);
        for (const int signo : SelfPipe::drain()) serve(signo);
        if (--ready > 0) return ready;
        if (ended != nullptr && ended()) return 0;
        if (std::chrono::steady_clock::now() >= deadline) return 0;
    }
}

int readable_now(int fd) {
    // FD_SET with a number outside this range would write beyond the set.
    if (fd < 0 || fd >= FD_SETSIZE) return -1;
    for (;;) {
        fd_set one;
        FD_ZERO(&one);
        FD_SET(fd, &one);
        // Built anew on each turn, since select may change the time it is given.
        timeval brief{0, 1};
        const int ready = select(fd + 1, &one, nullptr, nullptr, &brief);
        if (ready >= 0) return ready;
        if (errno != EINTR) return -1;
    }
}

RequestText read_request(int connection, IoDeadline deadline, const pellix::Edition& edition) {
    RequestText out;
    gtwcodec::RequestAssembly assembly(edition);
    char buffer[gtwcodec::kPlainBlock];
    while (const size_t room = assembly.room()) {
        // Never asking for more than the room leaves bytes after the request in the socket. A
        // first line of 22 bytes announcing 3000 gives a limit of 3022: blocks of 1024 leave 1998,
        // then 974.
        const ssize_t n = recv_before(connection, buffer, std::min(sizeof buffer, room), deadline);
        if (n < 0) {
            const bool later = !assembly.text().empty() && gtwcodec::is_framed(assembly.text());
            out.error = gtwcodec::read_failed_error(later, strerror(errno), edition);
            return out;
        }
        if (n == 0) {
            // An early end is refused here only for a framed text; a plain one goes on to the
            // parse as it is.
            assembly.end_of_stream();
            break;
        }
        assembly.take(std::string_view(buffer, static_cast<size_t>(n)));
    }
    if (!assembly.refusal().empty()) {
        out.error = assembly.refusal();
        return out;
    }
    out.ok = true;
    out.text = assembly.text();
    return out;
}

std::chrono::milliseconds request_age(int connection) {
    tcp_info info{};
    socklen_t length = sizeof info;
    // The kernel reports how much of the structure it filled; the field counts only when it lies
    // wholly within that length.
    if (getsockopt(connection, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(info.tcpi_last_data_recv);
}

}  // namespace gtwport

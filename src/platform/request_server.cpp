#include "request_server.h"

#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace {

void end_connection(UniqueFd& connection, bool shut_down) {
    if (connection && shut_down) shutdown(connection.get(), SHUT_RDWR);
    connection.reset();
}

}  // namespace

void serve_one_request(int listener, UniqueFd& connection, const RequestService& service,
                       const RequestHandler& handler) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int accept_errno = errno;
    connection.reset(fd);
    if (!connection) {
        if (service.accept_failed) service.accept_failed(accept_errno);
        return;
    }
    const IoDeadline deadline = std::chrono::steady_clock::now() + service.timeout;
    if (service.accepted && !service.accepted(connection.get())) {
        connection.reset();
        return;
    }

    std::string block(service.first_read, '\0');
    if (service.first_read > 0) {
        const ssize_t n = recv_before(connection.get(), block.data(), block.size(), deadline);
        if (n < 0 && service.read_failed) service.read_failed(errno);
        if (n < 0 || (n == 0 && !service.empty_is_request)) return end_connection(connection, service.shut_down);
        block.resize(static_cast<size_t>(n));
    }
    ReceivedRequest request{connection, block, deadline};
    handler(request);
    end_connection(connection, service.shut_down);
}

void serve_one_request(int listener, const RequestService& service, const RequestHandler& handler) {
    UniqueFd connection;
    serve_one_request(listener, connection, service, handler);
}

// Unix-domain datagram sockets of the framework (see the header).
#include "datagram_sockets.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logging.h"
#include "sockets.h"

namespace {

// A null record is skipped here, so both creators can pass on their optional argument unchecked.
void fill(unix_datagram_endpoint* endpoint, int fd, const std::string& path) {
    if (endpoint == nullptr) return;
    *endpoint = unix_datagram_endpoint{};
    endpoint->fd = fd;
    endpoint->address.sun_family = AF_UNIX;
    // One byte is held back so that the zero from the reset above still ends a cut path.
    memcpy(endpoint->address.sun_path, path.c_str(), strnlen(path.c_str(), sizeof endpoint->address.sun_path - 1));
}

}  // namespace

int make_unix_server_datagram_domain_socket(const std::string& path, unix_datagram_endpoint* endpoint) {
    const int fd = make_local_datagram_socket(path, "make_unix_server_datagram_domain_socket");
    // A failed creation leaves the caller's record as it was.
    if (fd >= 0) fill(endpoint, fd, path);
    return fd;
}

int make_unix_client_datagram_domain_socket(const std::string& path, unix_datagram_endpoint* endpoint) {
    // Nothing is bound or connected, so success does not tell whether a server exists at the path.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error("Cstylecode->make_unix_client_datagram_domain_socket socket failed with error '%s' for pid=%i",
              strerror(errno), static_cast<int>(getpid()));
        return -1;
    }
    fill(endpoint, fd, path);
    return fd;
}

// One message to every connection of a stream (see connection_fanout.h).
#include "connection_fanout.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "logging.h"

bool send_whole_at_once(int fd, std::string_view bytes, const char* head) {
    // MSG_DONTWAIT makes a full send buffer fail at once instead of blocking the caller's loop. A
    // short count is a failure too: the peer holds a cut message, and the next one would run on
    // from it.
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(bytes.size())) return true;
    const std::string why = n < 0 ? strerror(errno)
                                  : "only " + std::to_string(n) + " of " + std::to_string(bytes.size()) +
                                        " bytes taken";
    error("%s send writing request failed with error '%s'", head, why.c_str());
    return false;
}

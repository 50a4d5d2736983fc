// Endpoint creators and probes; see sockets.h for the shared contract.
// Everything here is called during start-up of a process or when it reopens
// an endpoint after a failure, so a plain blocking style is fine; nothing
// keeps state between calls.
#include "sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "envutil.h"
#include "host_identity.h"
#include "unique_fd.h"
#include "logging.h"
#include "whole_number.h"

namespace {

// Owner and group may use the suite's control sockets and FIFOs; nobody else.
constexpr mode_t kLocalEndpointMode = 0660;

int pid() { return static_cast<int>(getpid()); }

// Head of the creators' lines: the daemon's "utility", or the gateway
// framework's "Cstylecode" in a gateway daemon (use_socket_log_head).
const char* socket_head = "utility";

// A unix-domain address holding the path cut to what the 108-byte field can
// carry with a terminator. The cut text is what every step of one call uses
// (unlink, bind, chmod, connect), so the file removed is the file bound.
struct LocalAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    const char* path() const { return address.sun_path; }
    const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&address); }
};

LocalAddress local_address(const std::string& path) {
    LocalAddress a;
    a.address.sun_family = AF_UNIX;
    constexpr size_t kMaxPath = sizeof(a.address.sun_path) - 1;
    const size_t n = strnlen(path.c_str(), kMaxPath);
    memcpy(a.address.sun_path, path.c_str(), n);
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n);
    return a;
}

// Dotted text to an IPv4 address. Text that is no address reports EINVAL
// through the step that would have used it, rather than silently becoming
// 255.255.255.255 as inet_addr would make it.
std::optional<in_addr> dotted_address(const std::string& text) {
    in_addr a{};
    if (inet_aton(text.c_str(), &a) == 0) {
        errno = EINVAL;
        return std::nullopt;
    }
    return a;
}

// Membership of `group` on any interface: routing picks the interface.
std::optional<ip_mreq> membership_of(const std::string& group) {
    const auto address = dotted_address(group);
    if (!address) return std::nullopt;
    ip_mreq membership{};
    membership.imr_multiaddr = *address;
    membership.imr_interface.s_addr = htonl(INADDR_ANY);
    return membership;
}

sockaddr_in internet_address(in_addr address, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = address;
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

sockaddr_in any_address(int port) { return internet_address(in_addr{htonl(INADDR_ANY)}, port); }

int bind_to(int fd, const sockaddr_in& a) { return bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)); }

// The daemon's group (HVRA_GROUP) when the machine has it: by name, or by a
// number that names an existing group.
std::optional<gid_t> daemon_group() {
    if (const group* g = getgrnam(ghvra_group.c_str())) return g->gr_gid;
    const char* text = ghvra_group.c_str();
    if (*text == '\0' || strspn(text, "0123456789") != strlen(text)) return std::nullopt;
    errno = 0;
    const unsigned long number = strtoul(text, nullptr, 10);
    if (errno != 0 || number != static_cast<gid_t>(number)) return std::nullopt;
    if (const group* g = getgrgid(static_cast<gid_t>(number))) return g->gr_gid;
    return std::nullopt;
}

// Hands the file to the daemon's group, so that its processes running under
// another user of that group can still reach it. A machine without the group
// keeps the file with the creator's group: the mode alone then limits access.
void give_to_daemon_group(const char* path, const char* creator) {
    const auto gid = daemon_group();
    if (!gid) return;
    if (chown(path, static_cast<uid_t>(-1), *gid) != 0)
        warning("%s->%s chown to group '%s' failed with error '%s'", socket_head, creator, ghvra_group.c_str(),
                strerror(errno));
}

// Every local server shares these steps; the stream servers listen after
// them, a datagram server is ready once bound. `creator` names the caller's
// function in the log lines.
int local_server(const std::string& socketname, int type, const char* creator, const int* backlog) {
    UniqueFd fd(socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (!fd) {
        error("%s->%s socket failed with error '%s' for pid=%i", socket_head, creator, strerror(errno), pid());
        return -1;
    }
    const LocalAddress a = local_address(socketname);
    unlink(a.path());
    if (bind(fd.get(), a.raw(), a.length) != 0) {
        // The path too: a missing folder (the boot's, on a RAM disk) is the
        // usual cause, and the error text alone does not say which one.
        error("%s->%s bind failed with error '%s' for '%s'", socket_head, creator, strerror(errno), a.path());
        return -1;
    }
    // chmod, not the umask: the mode must not depend on who started the daemon.
    if (chmod(a.path(), kLocalEndpointMode) != 0) {
        error("%s->%s chmod failed with error '%s'", socket_head, creator, strerror(errno));
        return -1;
    }
    give_to_daemon_group(a.path(), creator);
    if (backlog != nullptr && listen(fd.get(), *backlog) != 0) {
        error("%s->%s listen failed with error '%s'", socket_head, creator, strerror(errno));
        return -1;
    }
    return fd.release();
}

// Closes `fd` and logs a failed connect of `creator`, leaving the connect's
// errno for the caller: the database clients tell a timed-out connect from a
// refused one.
// A signal that interrupts a blocking connect does not stop the handshake:
// the kernel carries on with it. Closing the socket then would leave the
// peer with a connection that was accepted and dropped at once, so wait for
// the handshake's outcome as the blocking call would have; false with errno
// set when it failed.
bool interrupted_connect_completes(int fd) {
    pollfd p{fd, POLLOUT, 0};
    int ready;
    while ((ready = poll(&p, 1, -1)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return false;
    int failure = 0;
    socklen_t length = sizeof(failure);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return false;
    if (failure == 0) return true;
    errno = failure;
    return false;
}

int failed_connect(UniqueFd& fd, const char* creator) {
    const int saved = errno;
    fd.reset();
    error("%s->%s connect failed with error '%s' for pid=%i", socket_head, creator, strerror(saved), pid());
    errno = saved;
    return -1;
}

// One table of /proc/net: 1 when a row's local port is `port`, 0 when none
// is or the table does not exist, -1 when it exists but cannot be opened.
int port_in_table(const char* path, int port, const char* open_failure) {
    const std::unique_ptr<FILE, int (*)(FILE*)> table(fopen(path, "re"), fclose);
    if (!table) {
        if (errno == ENOENT) return 0;
        error("%s", open_failure);
        return -1;
    }
    char line[1024];
    while (fgets(line, sizeof(line), table.get()) != nullptr) {
        // The kernel's row layout; the header line does not convert.
        int slot = 0;
        char local_address[65];
        char remote_address[65];
        unsigned local_port = 0, remote_port = 0, state = 0, timer = 0, uid = 0;
        unsigned long tx_queue = 0, rx_queue = 0, expiry = 0, retransmits = 0, inode = 0;
        int timeout = 0;
        char rest[513];
        const int fields = sscanf(line, "%d: %64[0-9A-Fa-f]:%X %64[0-9A-Fa-f]:%X %X %lX:%lX %X:%lX %lX %u %d %lu %512s",
                                  &slot, local_address, &local_port, remote_address, &remote_port, &state, &tx_queue,
                                  &rx_queue, &timer, &expiry, &retransmits, &uid, &timeout, &inode, rest);
        if (fields >= 14 && static_cast<long>(local_port) == port) return 1;
    }
    return 0;
}

}  // namespace

// The kernel's own limit of this network namespace, read once per process.
// SOMAXCONN alone would be the header's idea of it: an administrator who
// raised the limit would not get more, and the number logged would not be the
// queue the socket has. Where the file cannot be read SOMAXCONN is the safe
// guess: the kernel cuts any larger backlog to its limit anyway.
int ghvra_sockets_backlog() {
    static const int backlog = [] {
        const UniqueFd fd(open("/proc/sys/net/core/somaxconn", O_RDONLY | O_CLOEXEC));
        char text[32] = {};
        if (!fd || read(fd.get(), text, sizeof text - 1) <= 0) return SOMAXCONN;
        const NumberRead limit = whole_number(text, NumberRule::Leading32);
        return limit && limit.value > 0 ? static_cast<int>(limit.value) : SOMAXCONN;
    }();
    return backlog;
}

int make_local_socket(const std::string& socketname, int backlog) {
    return local_server(socketname, SOCK_STREAM, "make_local_socket", &backlog);
}

int make_local_socket_nonblocking(const std::string& socketname, int backlog) {
    return local_server(socketname, SOCK_STREAM | SOCK_NONBLOCK, "make_local_socket", &backlog);
}

int make_local_datagram_socket(const std::string& socketname, const char* creator) {
    return local_server(socketname, SOCK_DGRAM, creator, nullptr);
}

int make_local_fifo(const std::string& fifoname) {
    const char* path = fifoname.c_str();
    unlink(path);
    if (mkfifo(path, kLocalEndpointMode) != 0) {
        error("utility->make_local_fifo mkfifo failed with error '%s' for pid=%i", strerror(errno), pid());
        return -1;
    }
    // mkfifo applies the umask (0640 under the usual 027): the group's
    // writers, the core among them, need the mode itself.
    if (chmod(path, kLocalEndpointMode) != 0)
        error("utility->make_local_fifo chmod failed with error '%s'", strerror(errno));
    give_to_daemon_group(path, "make_local_fifo");
    // Non-blocking: a read-only open of a FIFO would otherwise wait for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) error("utility->make_local_fifo open failed with error '%s'", strerror(errno));
    return fd;
}

int open_local_fifo(const std::string& fifoname) { return open(fifoname.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

int close_local_fifo(int fifofd) {
    close(fifofd);
    return 0;
}

int make_internet_socket(int port, int backlog, const std::string& bind_address) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error("%s->make_internet_socket socket failed with error '%s' for pid=%i", socket_head, strerror(errno), pid());
        return -1;
    }
    const int on = 1;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        error("%s->make_internet_socket setsockopt failed with error '%s'", socket_head, strerror(errno));
        return -1;
    }
    const auto address = dotted_address(bind_address);
    if (!address || bind_to(fd.get(), internet_address(*address, port)) != 0) {
        error("%s->make_internet_socket bind failed with error '%s'", socket_head, strerror(errno));
        return -1;
    }
    if (listen(fd.get(), backlog) != 0) {
        error("%s->make_internet_socket listen failed with error '%s'", socket_head, strerror(errno));
        return -1;
    }
    return fd.release();
}

int make_internet_socket_randomport(int& port, int backlog, const std::string& bind_address) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error("%s->make_internet_socket_randomport socket failed with error '%s' for pid=%i", socket_head,
              strerror(errno), pid());
        return -1;
    }
    const int on = 1;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        error("%s->make_internet_socket_randomport setsockopt failed with error '%s'", socket_head, strerror(errno));
        return -1;
    }
    const auto address = dotted_address(bind_address);
    if (!address || bind_to(fd.get(), internet_address(*address, 0)) != 0) {
        error("%s->make_internet_socket_randomport bind failed with error '%s'", socket_head, strerror(errno));
        return -1;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        error("%s->make_internet_socket_randomport getsockname failed with error '%s'", socket_head,
              strerror(errno));
        return -1;
    }
    const int chosen = ntohs(bound.sin_port);
    if (chosen == 0) {
        error("%s->make_internet_socket_randomport port chosen is invalid '%d'", socket_head, chosen);
        return -1;
    }
    // Stored before listening: a caller that reports the port may do so
    // even when listening then fails (it gets -1 all the same).
    port = chosen;
    if (listen(fd.get(), backlog) != 0) {
        error("%s->make_internet_socket_randomport listen failed with error '%s'", socket_head, strerror(errno));
        return -1;
    }
    return fd.release();
}

void use_socket_log_head(const char* head) { socket_head = head; }

int make_localtcpclient_socket(const std::string& socketname) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error("%s->make_localtcpclient_socket socket failed with error '%s' for pid=%i", socket_head, strerror(errno), pid());
        return -1;
    }
    const LocalAddress a = local_address(socketname);
    if (connect(fd.get(), a.raw(), a.length) != 0) return failed_connect(fd, "make_localtcpclient_socket");
    return fd.release();
}

int make_internettcpclient_socket(const std::string& address, int port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error("%s->make_internettcpclient_socket socket failed with error '%s' for pid=%i", socket_head, strerror(errno),
              pid());
        return -1;
    }
    const auto peer = dotted_address(address);
    if (!peer) return failed_connect(fd, "make_internettcpclient_socket");
    const sockaddr_in a = internet_address(*peer, port);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0 &&
        !(errno == EINTR && interrupted_connect_completes(fd.get())))
        return failed_connect(fd, "make_internettcpclient_socket");
    return fd.release();
}

std::string peer_address(int connection) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) ? text : "";
}

bool internettcp_port_accepts(const std::string& address, int port, std::chrono::milliseconds wait) {
    const auto peer = dotted_address(address);
    if (!peer) return false;
    // Without blocking: a server whose backlog is full drops the handshake,
    // and a blocking connect would then wait for the kernel's retries.
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return false;
    const sockaddr_in a = internet_address(*peer, port);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0) return true;
    if (errno != EINPROGRESS) return false;
    pollfd p{fd.get(), POLLOUT, 0};
    int ready;
    while ((ready = poll(&p, 1, static_cast<int>(wait.count()))) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return false;
    int failure = 0;
    socklen_t length = sizeof(failure);
    return getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0;
}

int make_internetudpclient_socket(int port) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error("utility->make_internetudpclient_socket socket failed with error '%s' for pid=%i", strerror(errno),
              pid());
        return -1;
    }
    if (bind_to(fd.get(), any_address(port)) != 0) {
        error("utility->make_internetudpclient_socket bind failed with error '%s'", strerror(errno));
        return -1;
    }
    return fd.release();
}

int make_localudpclient_socket_incoming(const std::string& group, int port) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error("utility->make_localudpclient_socket_incoming socket with error '%s' for pid=%i", strerror(errno), pid());
        return -1;
    }
    // Several listeners of one box share the discovery port.
    const int on = 1;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        error("utility->make_localudpclient_socket error in reuseaddr setsockopt: '%s'", strerror(errno));
        return -1;
    }
    if (bind_to(fd.get(), any_address(port)) != 0) {
        error("utility->make_localudpclient_socket bind failed with error '%s'", strerror(errno));
        return -1;
    }
    const auto membership = membership_of(group);
    if (!membership || setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &*membership, sizeof(ip_mreq)) != 0) {
        error("utility->make_localudpclient_socket error joining multicast: '%s'", strerror(errno));
        return -1;
    }
    verbose_info("[hvrad] Connected to IP Multicast socket on address '%s', port '%d' for incoming", group.c_str(),
                 port);
    return fd.release();
}

int make_localudpclient_socket_outgoing(const std::string& group, int port, unsigned char ttl, int loopback) {
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error("utility->make_localudpclient_socket_outgoing socket with error '%s' for pid=%i", strerror(errno), pid());
        return -1;
    }
    if (bind_to(fd.get(), any_address(0)) != 0) {
        error("utility->make_localudpclient_socket_outgoing bind with error '%s'", strerror(errno));
        return -1;
    }
    const in_addr any_interface{htonl(INADDR_ANY)};
    const unsigned char loop = loopback != 0 ? 1 : 0;
    if (setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &any_interface, sizeof(any_interface)) != 0 ||
        setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) != 0 ||
        setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop)) != 0) {
        error("utility->make_localudpclient_socket_outgoing setsockopt with error '%s'", strerror(errno));
        return -1;
    }
    verbose_info(
        "[hvrad] Connected to IP Multicast socket on address '%s', port '%d' for outgoing with "
        "time-to-live <%d> and loopback-enable <%d>",
        group.c_str(), port, static_cast<int>(ttl), loopback);
    return fd.release();
}

int rejoinmulticast_localudpclient_socket_incoming(int socketfd, const std::string& group, int port) {
    const auto membership = membership_of(group);
    if (!membership || setsockopt(socketfd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &*membership, sizeof(ip_mreq)) != 0) {
        error("utility->rejoinmulticast_localudpclient_socket_incoming error dropping multicast: '%s'",
              strerror(errno));
        return -1;
    }
    shutdown(socketfd, SHUT_RDWR);
    close(socketfd);
    // Gives the network a moment to see the membership leave before the join.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int fresh = make_localudpclient_socket_incoming(group, port);
    if (fresh >= 0) verbose_info("[hvrad] Rejoined to IP Multicast socket fd %d", socketfd);
    return fresh;
}

int detecttcpudpportinuse(int port) {
    const int tcp = port_in_table("/proc/net/tcp", port,
                                  "utility->detecttcpudpportinuse error opening tcp service info file /proc/net/tcp");
    if (tcp != 0) return tcp;
    return port_in_table("/proc/net/udp", port,
                         "utility->detecttcpudpportinuse error opening udp service info file /proc/net/udp");
}

int getlancablestatus(int* status) {
    const UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error("utility->getlancablestatus error using socket systemcall to get lan nic status");
        return -1;
    }
    ifreq request{};
    strncpy(request.ifr_name, ghvra_machine_ethernet_interface.c_str(), IFNAMSIZ - 1);
    if (ioctl(fd.get(), SIOCGIFFLAGS, &request) != 0) {
        error("utility->getlancablestatus error using ioctl systemcall to get lan nic status register");
        return -2;
    }
    if (request.ifr_flags & IFF_RUNNING)
        *status = 1;
    else if (request.ifr_flags != 0)
        *status = 0;
    return 0;
}

int send_sigusr2_resourcemonitor() { return send_signal_resourcemonitor(SIGUSR2); }

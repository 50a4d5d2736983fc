// The owner of a connection's peer (see peer_owner.h).
#include "peer_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "unique_fd.h"

namespace {

PeerOwner failed(const char* operation, int err) {
    PeerOwner out;
    out.operation = operation;
    out.error = err;
    return out;
}

PeerOwner unix_peer(int connection) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return failed("getsockopt SO_PEERCRED", errno);
    PeerOwner out;
    out.found = true;
    out.uid = cred.uid;
    out.gid = cred.gid;
    return out;
}

// The peer's line of /proc/net/tcp: its local end is the peer's address and
// port, its remote end ours. Addresses are printed as the raw 32-bit value,
// ports in host order, the state in hex (06 TIME_WAIT), uid and inode in
// decimal.
PeerOwner tcp_table_peer(const sockaddr_in& ours, const sockaddr_in& theirs) {
    const std::unique_ptr<FILE, int (*)(FILE*)> table(fopen("/proc/net/tcp", "re"), fclose);
    if (!table) return failed("open /proc/net/tcp", errno);
    char line[512];
    if (fgets(line, sizeof line, table.get()) == nullptr) return failed("read /proc/net/tcp", EIO);  // the heading
    while (fgets(line, sizeof line, table.get()) != nullptr) {
        unsigned local_address = 0, local_port = 0, remote_address = 0, remote_port = 0, state = 0;
        unsigned long uid = 0, inode = 0;
        if (sscanf(line, " %*u: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %lu %*d %lu", &local_address, &local_port,
                   &remote_address, &remote_port, &state, &uid, &inode) != 7)
            continue;
        if (local_address != theirs.sin_addr.s_addr || local_port != ntohs(theirs.sin_port) ||
            remote_address != ours.sin_addr.s_addr || remote_port != ntohs(ours.sin_port))
            continue;
        if (state == TCP_TIME_WAIT || inode == 0) return failed("the kernel's answer", ENOTCONN);
        PeerOwner out;
        out.found = true;
        out.uid = static_cast<uid_t>(uid);
        return out;
    }
    return failed("the kernel's answer", ENOENT);
}

struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// One exact lookup: the kernel answers a request without NLM_F_DUMP with one
// message (the socket, or an error such as ENOENT), queued before send()
// returns, so the receive never waits.
PeerOwner tcp_peer(int connection, const sockaddr_in& ours, const sockaddr_in& theirs) {
    const UniqueFd diag(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diag && (errno == EPROTONOSUPPORT || errno == EAFNOSUPPORT)) return tcp_table_peer(ours, theirs);
    if (!diag) return failed("socket", errno);

    DiagRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = static_cast<__u32>(connection) + 1;
    inet_diag_req_v2& r = message.request;
    r.sdiag_family = AF_INET;
    r.sdiag_protocol = IPPROTO_TCP;
    r.idiag_states = ~0U;
    // The peer's socket: its source is the peer's end, its destination ours.
    r.id.idiag_sport = theirs.sin_port;
    r.id.idiag_dport = ours.sin_port;
    r.id.idiag_src[0] = theirs.sin_addr.s_addr;
    r.id.idiag_dst[0] = ours.sin_addr.s_addr;
    r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do sent = sendto(diag.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof message)) return failed("send", sent < 0 ? errno : EMSGSIZE);

    alignas(nlmsghdr) char answer[1024];
    ssize_t n;
    do n = recv(diag.get(), answer, sizeof answer, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0) return failed("recv", errno);

    const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
    if (!NLMSG_OK(reply, static_cast<unsigned>(n)) || reply->nlmsg_seq != message.header.nlmsg_seq)
        return failed("the kernel's answer", EPROTO);
    if (reply->nlmsg_type == NLMSG_ERROR) {
        const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
        if (reply->nlmsg_len < NLMSG_LENGTH(sizeof *e)) return failed("the kernel's answer", EPROTO);
        return failed("the kernel's answer", e->error < 0 ? -e->error : EPROTO);
    }
    if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY || reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return failed("the kernel's answer", EPROTO);
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
    if (found->idiag_family != AF_INET || found->id.idiag_sport != theirs.sin_port ||
        found->id.idiag_dport != ours.sin_port || found->id.idiag_src[0] != theirs.sin_addr.s_addr ||
        found->id.idiag_dst[0] != ours.sin_addr.s_addr)
        return failed("the kernel's answer", EPROTO);
    // A closed socket in TIME_WAIT (or an orphan after its close) reports uid
    // 0 and no inode: nobody owns it, and it is no root's.
    if (found->idiag_state == TCP_TIME_WAIT || found->idiag_inode == 0) return failed("the kernel's answer", ENOTCONN);
    PeerOwner out;
    out.found = true;
    out.uid = found->idiag_uid;
    return out;
}

// Our end and the peer's of a TCP connection; false with the failure in `out`.
bool tcp_ends(int connection, sockaddr_in& ours, sockaddr_in& theirs, PeerOwner& out) {
    socklen_t length = sizeof ours;
    if (getsockname(connection, reinterpret_cast<sockaddr*>(&ours), &length) != 0) {
        out = failed("getsockname", errno);
        return false;
    }
    length = sizeof theirs;
    if (getpeername(connection, reinterpret_cast<sockaddr*>(&theirs), &length) != 0) {
        out = failed("getpeername", errno);
        return false;
    }
    if (ours.sin_family != AF_INET || theirs.sin_family != AF_INET) {
        out = failed("getsockname", EAFNOSUPPORT);
        return false;
    }
    return true;
}

}  // namespace

PeerOwner peer_owner_from_tcp_table(int connection) {
    sockaddr_in ours{}, theirs{};
    PeerOwner out;
    if (!tcp_ends(connection, ours, theirs, out)) return out;
    return tcp_table_peer(ours, theirs);
}

PeerOwner peer_owner(int connection) {
    sockaddr_storage ours{};
    socklen_t length = sizeof ours;
    if (getsockname(connection, reinterpret_cast<sockaddr*>(&ours), &length) != 0) return failed("getsockname", errno);
    if (ours.ss_family == AF_UNIX) return unix_peer(connection);
    if (ours.ss_family != AF_INET) return failed("getsockname", EAFNOSUPPORT);
    sockaddr_in theirs{};
    length = sizeof theirs;
    if (getpeername(connection, reinterpret_cast<sockaddr*>(&theirs), &length) != 0)
        return failed("getpeername", errno);
    if (theirs.sin_family != AF_INET) return failed("getpeername", EAFNOSUPPORT);
    return tcp_peer(connection, reinterpret_cast<const sockaddr_in&>(ours), theirs);
}

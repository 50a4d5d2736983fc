// Who owns the other end of an accepted connection: the user whose socket
// connected to us. The servers that only the suite may reach (the database
// managers' request ports on 127.0.0.1) ask it before they read a byte.
//
// A unix stream socket carries its peer's credentials (SO_PEERCRED, taken by
// the kernel at the peer's connect). A TCP connection carries none, but on
// the loopback both ends are sockets of this machine's kernel, and the socket
// diagnostics netlink (NETLINK_SOCK_DIAG, inet_diag) tells the owner of the
// socket that has the connection's four addresses turned round: the peer's
// socket is the one whose source is the peer's address and port and whose
// destination is ours. A socket that no process holds any more (one closed
// in TIME_WAIT or orphaned after its close) reports uid 0 and no inode: it is
// not taken as root's, the lookup fails.
//
// Where the netlink family is not there (qemu-user makes no socket of it,
// "Protocol not supported"), the kernel's table of TCP sockets in
// /proc/net/tcp gives the same: the line of the peer's socket, with its uid
// and inode, by the same rule.
//
// Nothing here logs; a failed lookup names its step and errno for the
// caller's line, and a caller that guards with it refuses on any failure.
#pragma once

#include <sys/types.h>

struct PeerOwner {
    bool found = false;
    uid_t uid = static_cast<uid_t>(-1);
    // The peer's effective group at its connect, on a unix socket only
    // (inet_diag tells no group): -1 on TCP.
    gid_t gid = static_cast<gid_t>(-1);
    // The failed step ("getsockname", "getpeername", "socket", "send", "recv",
    // "the kernel's answer", "getsockopt SO_PEERCRED") and its errno.
    const char* operation = nullptr;
    int error = 0;
};

// The owner of `connection`'s peer: an accepted AF_UNIX stream socket, or an
// AF_INET TCP connection whose peer is on this machine.
PeerOwner peer_owner(int connection);
// The same for a TCP connection from /proc/net/tcp alone (what peer_owner
// falls back to).
PeerOwner peer_owner_from_tcp_table(int connection);

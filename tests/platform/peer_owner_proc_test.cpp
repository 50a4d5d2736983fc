// The owner of an accepted connection's peer, as the kernel tells it: a
// loopback TCP peer of another user, root's own, a unix peer's user and
// group, and a peer that closed its socket before the lookup (no owner left:
// never taken for root).
#include "peer_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <grp.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

// A TCP listener on 127.0.0.1 and a port the system chose.
struct TcpListener {
    int port = 0;
    UniqueFd fd{make_internet_socket_randomport(port, 8, "127.0.0.1")};
    UniqueFd connect_client() const {
        UniqueFd client(make_internettcpclient_socket("127.0.0.1", port));
        EXPECT_TRUE(client) << strerror(errno);
        return client;
    }
    UniqueFd accept_one() const { return UniqueFd(accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
};

std::string describe(const PeerOwner& o) {
    if (o.found) return "uid " + std::to_string(o.uid) + " gid " + std::to_string(static_cast<int>(o.gid));
    return std::string("failed ") + (o.operation ? o.operation : "?") + ": " + strerror(o.error);
}

// The netlink lookup, and the table it falls back to where the netlink
// family is missing (qemu-user): each TCP case holds for both.
struct Lookup {
    const char* name;
    PeerOwner (*find)(int);
};
constexpr Lookup kLookups[] = {{"peer_owner", peer_owner}, {"peer_owner_from_tcp_table", peer_owner_from_tcp_table}};

// A child of `uid` connects and holds its socket open until the parent has looked.
TEST(PeerOwner, LoopbackTcpPeerIsItsSocketsOwner) {
    const TcpListener listener;
    for (const Lookup& lookup : kLookups)
        for (const uid_t uid : {hvratest::kStrangerUid, hvratest::kWebUserUid, uid_t{0}}) {
            SCOPED_TRACE(lookup.name);
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            UniqueFd hold_read(ends[0]);
            UniqueFd hold_write(ends[1]);
            // The child blocks on the pipe until the parent closes its end.
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                hold_write.reset();
                if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
                UniqueFd client = listener.connect_client();
                char byte;
                [[maybe_unused]] const ssize_t n = read(hold_read.get(), &byte, 1);
                _exit(0);
            }
            hold_read.reset();
            const UniqueFd accepted = listener.accept_one();
            ASSERT_TRUE(accepted.valid());
            const PeerOwner owner = lookup.find(accepted.get());
            hold_write.reset();
            EXPECT_EQ(hvratest::wait_for_exit(child), 0);
            EXPECT_TRUE(owner.found) << describe(owner);
            EXPECT_EQ(owner.uid, uid) << describe(owner);
            EXPECT_EQ(owner.gid, static_cast<gid_t>(-1)) << "inet_diag tells no group";
        }
}

// A peer that connected, wrote and closed: its socket waits in FIN_WAIT2 or
// TIME_WAIT, which the kernel reports with uid 0. Taken at its word, any user
// could pass for root by closing first.
TEST(PeerOwner, ClosedPeerHasNoOwnerNotRoot) {
    for (const Lookup& lookup : kLookups) {
        SCOPED_TRACE(lookup.name);
        const TcpListener listener;
        const std::string sent = hvratest::as_user(hvratest::kStrangerUid, hvratest::kStrangerUid, [&] {
            UniqueFd client = listener.connect_client();
            return std::string(send(client.get(), "x", 1, 0) == 1 ? "sent" : "not sent");
        });
        ASSERT_EQ(sent, "sent");
        const UniqueFd accepted = listener.accept_one();
        ASSERT_TRUE(accepted.valid());
        // The peer's close has reached us: its FIN is read after its byte.
        pollfd p{accepted.get(), POLLIN, 0};
        char buffer[4];
        ASSERT_EQ(recv(accepted.get(), buffer, sizeof buffer, 0), 1);
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        ASSERT_EQ(recv(accepted.get(), buffer, sizeof buffer, 0), 0);
        const PeerOwner owner = lookup.find(accepted.get());
        EXPECT_FALSE(owner.found) << describe(owner);
        EXPECT_EQ(owner.error, ENOTCONN) << describe(owner);
    }
}

TEST(PeerOwner, UnixPeerGivesUserAndGroup) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd a(pair[0]);
    UniqueFd b(pair[1]);
    const PeerOwner owner = peer_owner(a.get());
    ASSERT_TRUE(owner.found) << describe(owner);
    EXPECT_EQ(owner.uid, geteuid());
    EXPECT_EQ(owner.gid, getegid());
}

TEST(PeerOwner, NotASocketNamesTheStep) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    UniqueFd r(ends[0]);
    UniqueFd w(ends[1]);
    const PeerOwner owner = peer_owner(r.get());
    EXPECT_FALSE(owner.found);
    EXPECT_STREQ(owner.operation, "getsockname");
    EXPECT_EQ(owner.error, ENOTSOCK);
}

}  // namespace

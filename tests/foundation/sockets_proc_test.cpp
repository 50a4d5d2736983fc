// Endpoint creators and probes with real sockets in the sandbox's own network
// namespace: local stream sockets and FIFOs on the fixed paths' file system,
// TCP and UDP on loopback, multicast routed through lo, and a veth pair for
// the cable probe.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "envutil.h"
#include "sockets.h"
#include "emulation.h"
#include "testsupport.h"
#include "unique_fd.h"
#include "logging.h"

using namespace hvratest;
using namespace std::chrono_literals;

namespace {

// An address from the block reserved for multicast within one site. The tests send to it from the
// same machine and look for it in log lines.
constexpr const char* kGroup = "239.255.71.70";
constexpr int kGroupPort = 45170;

// Fixes the logging globals, because many tests compare console output exactly, and provides the
// folder for socket and FIFO files. The folder outlives a test, so the tests use file names of
// their own or rely on a stale file being replaced.
class Sockets : public testing::Test {
protected:
    void SetUp() override {
        ghvra_log_level = 1;
        gverbose = 0;
        make_dirs(dir_);
    }
    void TearDown() override {
        ghvra_log_level = saved_level_;
        gverbose = saved_verbose_;
    }
    const std::string dir_ = "/tmp/hvra_variables/sockets";
    const int saved_level_ = ghvra_log_level;
    const int saved_verbose_ = gverbose;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string pid_text() { return std::to_string(getpid()); }

// Looks at the path itself and follows no symbolic link. When nothing is there the zeroed struct
// comes back, and type checks such as S_ISSOCK then simply fail.
struct stat stat_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

// Runs `fn`, capturing the console, and hands back its result.
template <typename Fn>
int logged(std::string& console, Fn fn) {
    int rc = 0;
    // Replaces the previous content of `console`, so after several calls it holds the output of
    // the last one alone.
    console = capture_stdout([&] { rc = fn(); });
    return rc;
}

// Takes one connection and closes it again on return. On a blocking listener this waits until a
// client comes, so callers either know that one is queued or have made the listener non-blocking.
bool accepts_now(int listener) {
    const UniqueFd peer(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    return peer.valid();
}

// The port in host byte order. The address starts zeroed, so a failed lookup or an unbound socket
// gives 0.
int local_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Reads an option whose value is an int; the value stays 0 when the call fails.
int int_option(int fd, int level, int name) {
    int value = 0;
    socklen_t len = sizeof(value);
    getsockopt(fd, level, name, &value, &len);
    return value;
}

// For the multicast TTL and loop options, which can be read as a single byte.
unsigned char byte_option(int fd, int level, int name) {
    unsigned char value = 0;
    socklen_t len = sizeof(value);
    getsockopt(fd, level, name, &value, &len);
    return value;
}

// Starts a command and waits for it. The callers compare the result with 0, which stands for a
// normal exit with code 0.
int run(const std::vector<std::string>& argv) {
    Process p(argv);
    return p.wait();
}

// A burst of clients that all connect before the server takes any of them:
// each must be queued, then accepted. A full queue refuses a local client at
// once (EAGAIN) and leaves a TCP one waiting on its SYN retries, so both
// kinds of server are driven through non-blocking connects and the same wait.
constexpr int kBurst = 200;

// `connect_one` must hand back a non-blocking client whose connect has finished or is under way,
// or an invalid descriptor with errno still set for the message. The clients stay open in the
// vector until the count is done.
void expect_burst_queued_and_accepted(int listener, const std::function<UniqueFd()>& connect_one) {
    std::vector<UniqueFd> clients;
    for (int i = 0; i < kBurst; ++i) {
        clients.push_back(connect_one());
        ASSERT_TRUE(clients.back().valid()) << "client " << i << ": " << strerror(errno);
    }
    const auto all_connected = [&] {
        std::vector<pollfd> fds;
        for (const UniqueFd& c : clients) fds.push_back({c.get(), POLLOUT, 0});
        // A zero timeout makes this a snapshot of all clients; wait_until repeats it for up to 5
        // seconds.
        if (poll(fds.data(), fds.size(), 0) < 0) return false;
        for (const pollfd& p : fds)
            if ((p.revents & POLLOUT) == 0 || int_option(p.fd, SOL_SOCKET, SO_ERROR) != 0) return false;
        return true;
    };
    EXPECT_TRUE(wait_until(all_connected, 5s));
    // The counting loop ends when accept finds the queue empty. On a blocking listener that last
    // accept would wait for ever.
    ASSERT_EQ(fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK), 0);
    int accepted = 0;
    while (accepts_now(listener)) ++accepted;
    // An exact match: a smaller number means a client was dropped, a larger one that somebody else
    // connected.
    EXPECT_EQ(accepted, kBurst);
}

// --- local stream sockets ---

TEST_F(Sockets, LocalServerReplacesWhatLayAtItsPath) {
    const std::string path = dir_ + "/server.socket";
    // The first of two obstacles, a plain file; the second is the socket file that the first
    // server leaves behind. A bind would fail on either if it were not removed first.
    write_file(path, "stale regular file");
    UniqueFd first(make_local_socket(path, ghvra_sockets_backlog()));
    ASSERT_TRUE(first.valid());
    EXPECT_TRUE(S_ISSOCK(stat_of(path).st_mode));
    first.reset();  // leaves a stale socket file behind
    // Makes sure that the obstacle for the second server really exists, since closing a local
    // socket does not remove its file.
    ASSERT_TRUE(path_exists(path));

    const UniqueFd server(make_local_socket(path, ghvra_sockets_backlog()));
    ASSERT_TRUE(server.valid());
    const UniqueFd client(make_localtcpclient_socket(path));
    ASSERT_TRUE(client.valid());
    const UniqueFd peer(accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(peer.valid());
    ASSERT_EQ(write(client.get(), "ping", 4), 4);
    // Zeroed and larger than the four bytes read, so the text is terminated for the string
    // comparison.
    char buf[8] = {};
    EXPECT_EQ(read(peer.get(), buf, sizeof(buf)), 4);
    EXPECT_STREQ(buf, "ping");
}

TEST_F(Sockets, LocalServerQueuesABurstOfClients) {
    const std::string path = dir_ + "/burst.socket";
    const UniqueFd server(make_local_socket(path, ghvra_sockets_backlog()));
    ASSERT_TRUE(server.valid());
    expect_burst_queued_and_accepted(server.get(), [&] {
        UniqueFd client(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; the struct was zeroed, so the
        // terminator is always there.
        strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        // A local connect finishes or fails at once, so any error here counts, including the
        // EAGAIN of a full queue.
        if (connect(client.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) client.reset();
        return client;
    });
}

TEST_F(Sockets, BlockingAndNonBlockingServers) {
    const UniqueFd blocking(make_local_socket(dir_ + "/blocking.socket", ghvra_sockets_backlog()));
    const UniqueFd nonblocking(make_local_socket_nonblocking(dir_ + "/nonblocking.socket", ghvra_sockets_backlog()));
    ASSERT_TRUE(blocking.valid() && nonblocking.valid());
    // The two creators must differ in this flag: one listener waits in accept, the other returns
    // at once.
    EXPECT_EQ(fcntl(blocking.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(nonblocking.get(), F_GETFL) & O_NONBLOCK, 0);
    // No client waits: accept returns at once instead of blocking the loop.
    EXPECT_EQ(accept(nonblocking.get(), nullptr, nullptr), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    // The same listener must still serve a client that does come.
    const UniqueFd client(make_localtcpclient_socket(dir_ + "/nonblocking.socket"));
    ASSERT_TRUE(client.valid());
    EXPECT_TRUE(accepts_now(nonblocking.get()));
}

// Owner and group only, whatever umask the daemon was started with: the
// group's writers need the FIFO's mode whole.
TEST_F(Sockets, ModesOfSocketAndFifo) {
    // Without a correction these masks would cut the 0660 mode: 077 leaves 0600, and 027 leaves
    // 0640, which takes away the write permission the group needs on the FIFO.
    const mode_t old = umask(077);
    const UniqueFd server(make_local_socket(dir_ + "/mode.socket", 4));
    const UniqueFd datagrams(make_local_datagram_socket(dir_ + "/mode.dgram", "test"));
    umask(027);
    const UniqueFd fifo(make_local_fifo(dir_ + "/mode.fifo"));
    // The umask belongs to the whole process, so it is put back before the first assertion can
    // leave the test.
    umask(old);
    ASSERT_TRUE(server.valid() && fifo.valid() && datagrams.valid());
    // The mask drops the file type from st_mode and keeps the permission bits, with set-id and
    // sticky bits included, which must be off.
    EXPECT_EQ(stat_of(dir_ + "/mode.socket").st_mode & 07777, 0660u);
    EXPECT_EQ(stat_of(dir_ + "/mode.dgram").st_mode & 07777, 0660u);
    EXPECT_EQ(stat_of(dir_ + "/mode.fifo").st_mode & 07777, 0660u);
}

// Replaces /etc/group inside the sandbox for the life of the object.
class GroupFile {
public:
    // Copies the present group file, adds one line and binds the copy over /etc/group, so that
    // system group lookups see it. The file on disk is not written. The mount can be refused, so
    // callers check mounted() before they rely on the extra group.
    explicit GroupFile(const std::string& extra_line) {
        write_file(path_, read_file("/etc/group") + extra_line + "\n");
        mounted_ = mount(path_.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
    }
    ~GroupFile() {
        // Skipped when the mount failed, so nothing else mounted at that place is taken away.
        if (mounted_) umount("/etc/group");
    }
    bool mounted() const { return mounted_; }

private:
    std::string path_ = "/tmp/hvra-group-file";
    bool mounted_ = false;
};

// The group may be given by name or by number. A name or number that the group file does not know
// leaves the endpoints with the effective group of the process, without a message.
TEST_F(Sockets, EndpointsBelongToTheDaemonGroupWhenItExists) {
    const GroupFile groups("hvratestgrp:x:4242:");
    ASSERT_TRUE(groups.mounted()) << strerror(errno);
    const std::string saved = ghvra_group;
    // The added line defines 4242 alone, so "4243" is a well-formed number without a group and
    // must fall back like the unknown name.
    const struct {
        std::string group;
        gid_t expected;
    } cases[] = {{"hvratestgrp", 4242}, {"4242", 4242}, {"hvra-no-such-group", getegid()}, {"4243", getegid()}};
    for (const auto& c : cases) {
        ghvra_group = c.group;
        std::string console;
        // The same three paths serve each round, so a socket or FIFO left by the previous group
        // must be replaced and not just reused with its old owner.
        const UniqueFd server(logged(console, [&] { return make_local_socket(dir_ + "/group.socket", 4); }));
        const UniqueFd fifo(logged(console, [&] { return make_local_fifo(dir_ + "/group.fifo"); }));
        const UniqueFd datagrams(logged(console, [&] { return make_local_datagram_socket(dir_ + "/group.dgram", "x"); }));
        ASSERT_TRUE(server.valid() && fifo.valid() && datagrams.valid()) << c.group;
        EXPECT_EQ(stat_of(dir_ + "/group.socket").st_gid, c.expected) << c.group;
        EXPECT_EQ(stat_of(dir_ + "/group.dgram").st_gid, c.expected) << c.group;
        EXPECT_EQ(stat_of(dir_ + "/group.fifo").st_gid, c.expected) << c.group;
        EXPECT_EQ(stat_of(dir_ + "/group.socket").st_mode & 07777, 0660u) << c.group;
        EXPECT_EQ(console, "") << c.group;
    }
    // The group is a global that later tests in the same program would see.
    ghvra_group = saved;
}

// The 108-byte address field: a longer path is cut to its first 107
// characters for every step, so two paths that differ only later collide.
TEST_F(Sockets, OverlongPathIsCutForEveryStep) {
    make_dirs("/tmp/l");
    // Seven characters of folder plus 100 letters make exactly 107, which leaves one of the 108
    // bytes for the terminator.
    const std::string cut = "/tmp/l/" + std::string(100, 'a');
    ASSERT_EQ(cut.size(), 107u);
    const std::string first = cut + "-first-socket-name-that-does-not-fit";
    const std::string second = cut + "-second";

    const UniqueFd a(make_local_socket(first, 4));
    ASSERT_TRUE(a.valid());
    // The file lies at the shortened path, so that is the name bind used.
    EXPECT_TRUE(S_ISSOCK(stat_of(cut).st_mode));
    EXPECT_EQ(stat_of(cut).st_mode & 07777, 0660u);  // the chmod reached the cut path too
    {
        // Asks for the second name but reaches the server made under the first, because both are
        // cut to the same 107 characters.
        const UniqueFd client(make_localtcpclient_socket(second));
        ASSERT_TRUE(client.valid());
        EXPECT_TRUE(accepts_now(a.get()));
    }
    // The second server removes the first one's file and takes its place.
    const UniqueFd b(make_local_socket_nonblocking(second, 4));
    ASSERT_TRUE(b.valid());
    // The same connection the other way round: the first name now leads to the second server.
    const UniqueFd client(make_localtcpclient_socket(first));
    ASSERT_TRUE(client.valid());
    EXPECT_TRUE(accepts_now(b.get()));
}

TEST_F(Sockets, LocalClientWithoutServer) {
    std::string console;
    int saved = 0;
    const int rc = logged(console, [&] {
        const int fd = make_localtcpclient_socket(dir_ + "/nobody.socket");
        // Stored right after the call, before the capture ends and can change errno; the creator
        // itself must keep it across its log line.
        saved = errno;
        return fd;
    });
    EXPECT_EQ(rc, -1);
    // No file lies at the path. A socket file without a listener behind it would give ECONNREFUSED
    // instead.
    EXPECT_EQ(saved, ENOENT);
    EXPECT_TRUE(contains(console,
                         "utility->make_localtcpclient_socket connect failed with error "
                         "'No such file or directory' for pid=" +
                             pid_text()))
        << console;
}

// The creator does not make missing folders: the bind fails, and the message names the path.
TEST_F(Sockets, LocalServerInAMissingFolder) {
    std::string console;
    EXPECT_EQ(logged(console, [] { return make_local_socket("/tmp/hvra-missing/x.socket", 4); }), -1);
    EXPECT_TRUE(contains(console, "utility->make_local_socket bind failed with error 'No such file or directory' for "
                                  "'/tmp/hvra-missing/x.socket'"))
        << console;
}

// --- FIFOs ---

TEST_F(Sockets, FifoReplacesAFileAndReadsPostedWrites) {
    const std::string path = "/tmp/hvra_variables/fifos/hvra_dbmanager.fifo";
    make_dirs("/tmp/hvra_variables/fifos");
    write_file(path, "old");
    const UniqueFd reader(make_local_fifo(path));
    ASSERT_TRUE(reader.valid());
    EXPECT_TRUE(S_ISFIFO(stat_of(path).st_mode));
    // A non-blocking open of the read end returns without waiting for a writer, so the creator
    // cannot hang.
    EXPECT_NE(fcntl(reader.get(), F_GETFL) & O_NONBLOCK, 0);
    char buf[16] = {};
    EXPECT_EQ(read(reader.get(), buf, sizeof(buf)), 0);  // no writer: no wait either

    // A non-blocking open for writing works just while some process has the FIFO open for reading,
    // so `reader` must still be alive here.
    const UniqueFd writer(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(writer.valid());
    ASSERT_EQ(write(writer.get(), "INSERT", 6), 6);
    EXPECT_EQ(read(reader.get(), buf, sizeof(buf)), 6);

    // Opens the existing FIFO once more instead of replacing it, again without blocking.
    const UniqueFd again(open_local_fifo(path));
    ASSERT_TRUE(again.valid());
    EXPECT_NE(fcntl(again.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(close_local_fifo(open_local_fifo(path)), 0);
}

// Creating reports its failure on the console, while opening is silent and leaves the reporting to
// its caller.
TEST_F(Sockets, FifoFailures) {
    std::string console;
    EXPECT_EQ(logged(console, [] { return make_local_fifo("/tmp/hvra-missing/x.fifo"); }), -1);
    EXPECT_TRUE(contains(console,
                         "utility->make_local_fifo mkfifo failed with error 'No such file or directory' "
                         "for pid=" +
                             pid_text()))
        << console;
    EXPECT_EQ(logged(console, [] { return open_local_fifo("/tmp/hvra-missing/x.fifo"); }), -1);
    EXPECT_EQ(console, "");
}

// --- TCP ---

TEST_F(Sockets, TcpServerAndClient) {
    const UniqueFd server(make_internet_socket(45168, ghvra_sockets_backlog(), "127.0.0.1"));
    ASSERT_TRUE(server.valid());
    EXPECT_NE(int_option(server.get(), SOL_SOCKET, SO_REUSEADDR), 0);
    const UniqueFd client(make_internettcpclient_socket("127.0.0.1", 45168));
    ASSERT_TRUE(client.valid());
    // The client must come back as a blocking socket, whatever was used internally to make the
    // connection.
    EXPECT_EQ(fcntl(client.get(), F_GETFL) & O_NONBLOCK, 0);
    // The kernel completes the handshake on its own, so once connect has returned the connection
    // is already in the queue and accept does not wait.
    EXPECT_TRUE(accepts_now(server.get()));

    std::string console;
    // Address reuse lets a port be bound over old connections, not over a socket that is still
    // listening on it.
    EXPECT_EQ(logged(console, [] { return make_internet_socket(45168, 64, "127.0.0.1"); }), -1);
    EXPECT_TRUE(contains(console, "utility->make_internet_socket bind failed with error 'Address already in use'"))
        << console;
    // The address has to be in numeric form: a host name is refused with "Invalid argument".
    EXPECT_EQ(logged(console, [] { return make_internet_socket(45199, 64, "box.local"); }), -1);
    EXPECT_TRUE(contains(console, "utility->make_internet_socket bind failed with error 'Invalid argument'"))
        << console;
}

TEST_F(Sockets, TcpServerQueuesABurstOfClients) {
    const UniqueFd server(make_internet_socket(45168, ghvra_sockets_backlog(), "127.0.0.1"));
    ASSERT_TRUE(server.valid());
    expect_burst_queued_and_accepted(server.get(), [] {
        UniqueFd client(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(45168);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A non-blocking TCP connect normally answers EINPROGRESS. That is no failure, as the
        // shared check waits until the handshakes are done; any other error drops the client.
        if (connect(client.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
            client.reset();
        return client;
    });
}

// A restarted manager must get its port back at once although the
// connections of its previous life still linger on it.
TEST_F(Sockets, TcpServerRebindsOverLingeringConnections) {
    UniqueFd server(make_internet_socket(45169, 4, "127.0.0.1"));
    ASSERT_TRUE(server.valid());
    const UniqueFd client(make_internettcpclient_socket("127.0.0.1", 45169));
    UniqueFd peer(accept4(server.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(client.valid() && peer.valid());
    peer.reset();  // the server side closes first and keeps the port in TIME_WAIT
    server.reset();
    // `client` is still open at this point, so the old connection holds the port. Without
    // SO_REUSEADDR the bind would be refused.
    const UniqueFd again(make_internet_socket(45169, 4, "127.0.0.1"));
    EXPECT_TRUE(again.valid());
}

// Shared by the signal handler and the waiting thread; an atomic flag lets both use it without a
// lock, which a handler must not take.
std::atomic<bool> alarm_rang{false};
void ring(int) { alarm_rang = true; }

// A signal that cuts into the handshake does not end it: the connection the
// listener takes is the caller's own socket, not one dropped as it came.
// The listener's queue is full, so the connect waits for the kernel's retry
// of its first segment; the alarm rings meanwhile, then the queue is freed.
TEST_F(Sockets, TcpClientConnectCutByASignalStillConnects) {
    // Skipped where the emulation helper says so, with its reason as the message.
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoCutConnect;
    UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0, so the kernel picks a free one; getsockname reads it back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(a);
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    // With a backlog of 0 Linux queues one finished connection. `filler` takes that place, and the
    // next handshake has to wait.
    ASSERT_EQ(listen(listener.get(), 0), 0);
    ASSERT_EQ(getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &length), 0);
    const int port = ntohs(a.sin_port);
    UniqueFd filler(make_internettcpclient_socket("127.0.0.1", port));
    ASSERT_TRUE(filler);

    struct sigaction quick{}, saved{};
    quick.sa_handler = ring;  // no SA_RESTART: the connect returns EINTR
    sigemptyset(&quick.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &quick, &saved), 0);
    alarm_rang = false;
    UniqueFd first;
    // Waits for the alarm before it accepts the filler, so the queue has no room until the signal
    // has arrived. Accepting earlier could let the connect finish before it was cut.
    std::thread freer([&] {
        while (!alarm_rang) std::this_thread::sleep_for(10ms);
        first.reset(accept(listener.get(), nullptr, nullptr));
    });
    itimerval once{};
    // Rings once after 100 ms, as the repeat interval stays zero. The connect must still be
    // waiting by then, which the full queue sees to.
    once.it_value.tv_usec = 100000;
    setitimer(ITIMER_REAL, &once, nullptr);
    UniqueFd fd(make_internettcpclient_socket("127.0.0.1", port));
    // Kept for the failure message, since joining the thread and restoring the handler may change
    // errno.
    const int saved_errno = errno;
    // The thread writes `first`, so it may be read after the join and not before.
    freer.join();
    sigaction(SIGALRM, &saved, nullptr);
    ASSERT_TRUE(fd) << strerror(saved_errno);
    ASSERT_TRUE(first);

    // The retried first segment may arrive a while after the connect call, so the second
    // connection gets up to 5 seconds to reach the queue.
    pollfd p{listener.get(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    UniqueFd second(accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(second);
    // The byte travels from the returned socket to the accepted one, which proves that they are
    // the two ends of one connection.
    ASSERT_EQ(send(fd.get(), "x", 1, MSG_NOSIGNAL), 1);
    char byte = 0;
    EXPECT_EQ(recv(second.get(), &byte, 1, 0), 1) << "the accepted connection is the caller's";
    // Had the cut connect been given up and started again on another socket, the abandoned attempt
    // could show up here as a further connection.
    EXPECT_EQ(poll(&p, 1, 0), 0) << "no other connection came";
}

// errno must still hold the connect error when the function returns, although a log line was
// written in between. A refused port and an address that cannot be read take the same path and
// differ in the error alone.
TEST_F(Sockets, TcpClientFailuresKeepTheConnectError) {
    const struct {
        const char* address;
        int expected_errno;
        const char* text;
    } cases[] = {
        {"127.0.0.1", ECONNREFUSED, "Connection refused"},
        {"not-an-address", EINVAL, "Invalid argument"},
    };
    for (const auto& c : cases) {
        std::string console;
        int saved = 0;
        const int rc = logged(console, [&] {
            // Nothing listens on this port, so loopback answers at once with a refusal.
            const int fd = make_internettcpclient_socket(c.address, 45167);
            saved = errno;
            return fd;
        });
        EXPECT_EQ(rc, -1) << c.address;
        EXPECT_EQ(saved, c.expected_errno) << c.address;
        EXPECT_TRUE(
            contains(console, std::string("utility->make_internettcpclient_socket connect failed with error '") +
                                  c.text + "' for pid=" + pid_text()))
            << console;
    }
}

// A server that is still starting is probed quietly, and a probe never
// hangs on one whose backlog is full: the kernel drops the handshake then.
TEST_F(Sockets, AcceptProbeIsQuietAndBounded) {
    std::string console;
    // No server yet: the refusal comes back as plain false. The lambda turns the bool into the int
    // that `logged` passes on.
    EXPECT_EQ(logged(console, [] { return internettcp_port_accepts("127.0.0.1", 45304, 100ms) ? 1 : 0; }), 0);
    EXPECT_EQ(logged(console, [] { return internettcp_port_accepts("not-an-address", 45304, 100ms) ? 1 : 0; }), 0);
    EXPECT_EQ(console, "");

    // A backlog of 1 keeps the accept queue tiny, so the loop below fills it after a few probes.
    const UniqueFd listener(make_internet_socket(45304, 1, "127.0.0.1"));
    ASSERT_TRUE(listener.valid());
    EXPECT_TRUE(internettcp_port_accepts("127.0.0.1", 45304, 100ms));
    // The server sees a connection that ends before a byte.
    const UniqueFd probe(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(probe.valid());
    char byte;
    // recv returning 0 is an orderly close, so the probe sent nothing and a server can drop it
    // without parsing anything.
    EXPECT_EQ(recv(probe.get(), &byte, 1, 0), 0);

    // Probes nobody accepts fill the accept queue; then a probe gives up.
    int queued = 0;
    while (internettcp_port_accepts("127.0.0.1", 45304, 100ms)) ASSERT_LT(++queued, 64);
    // The earlier probes have closed their ends, but their connections stay in the queue until
    // somebody accepts them. The queue is thus still full, and this probe too gives up after its
    // 100 ms.
    EXPECT_FALSE(internettcp_port_accepts("127.0.0.1", 45304, 100ms));
}

// --- the port probe ---

TEST_F(Sockets, PortInUseCountsEveryTcpAndUdpSocket) {
    // Shows that the port is free to begin with, so the 1 below is caused by the socket made next.
    EXPECT_EQ(detecttcpudpportinuse(45301), 0);

    UniqueFd udp(make_internetudpclient_socket(45301));
    ASSERT_TRUE(udp.valid());
    EXPECT_EQ(detecttcpudpportinuse(45301), 1);
    udp.reset();
    // A UDP socket has no closing states, so its port is free as soon as it is closed.
    EXPECT_EQ(detecttcpudpportinuse(45301), 0);

    const UniqueFd listener(make_internet_socket(45302, 4, "127.0.0.1"));
    ASSERT_TRUE(listener.valid());
    EXPECT_EQ(detecttcpudpportinuse(45302), 1);
    UniqueFd client(make_internettcpclient_socket("127.0.0.1", 45302));
    ASSERT_TRUE(client.valid());
    // The client's port was picked by the kernel. Checking it shows that the own port of a
    // connection counts as in use too, not just that of a listener.
    const int client_port = local_port(client.get());
    EXPECT_EQ(detecttcpudpportinuse(client_port), 1);
    client.reset();  // closing, not gone
    // The server never closed its side, so the connection stays half closed and its port remains
    // listed.
    EXPECT_EQ(detecttcpudpportinuse(client_port), 1);

    // Without address reuse a second UDP socket cannot share the port.
    const UniqueFd holder(make_internetudpclient_socket(45303));
    ASSERT_TRUE(holder.valid());
    std::string console;
    EXPECT_EQ(logged(console, [] { return make_internetudpclient_socket(45303); }), -1);
    EXPECT_TRUE(
        contains(console, "utility->make_internetudpclient_socket bind failed with error 'Address already in use'"))
        << console;
}

// Runs `fn` in a child with its own mount namespace in which /proc/net holds
// what `prepare` puts into an empty folder.
int with_private_proc_net(const std::function<void(const std::string&)>& prepare, const std::function<int()>& fn) {
    // The mount is confined to the child and disappears with it, so the rest of the tests keep the
    // real tables.
    Process child = Process::fork_function([&] {
        if (unshare(CLONE_NEWNS) != 0) return 90;
        // /proc/net leads to the net folder of the reading process. The mount is therefore placed
        // on the child's own pid, and `fn` has to run in this same process to see it.
        const std::string net = "/proc/" + std::to_string(getpid()) + "/net";
        // The codes 90 and 91, like the 92 used by a caller below, mark a failed preparation and
        // differ from the results the tests expect of `fn`.
        if (mount("tmpfs", net.c_str(), "tmpfs", 0, "mode=0755") != 0) return 91;
        prepare(net);
        return fn();
    });
    const int status = child.wait();
    // -100 cannot be an exit code, so a child killed by a signal is not mistaken for a result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -100;
}

TEST_F(Sockets, PortProbeWithoutOrWithBrokenTables) {
    // The port is really taken, so an answer of 0 in the first check shows that it came from the
    // missing tables. That check adds 10 because an exit code cannot be negative: 0 arrives as 10,
    // while -1 would arrive as 9.
    const UniqueFd udp(make_internetudpclient_socket(45304));
    ASSERT_TRUE(udp.valid());
    // Neither table: nothing uses the port.
    EXPECT_EQ(with_private_proc_net([](const std::string&) {}, [] { return detecttcpudpportinuse(45304) + 10; }), 10);
    // A table that exists but cannot be opened.
    const struct {
        const char* table;
        const char* text;
    } cases[] = {
        {"tcp", "utility->detecttcpudpportinuse error opening tcp service info file /proc/net/tcp"},
        {"udp", "utility->detecttcpudpportinuse error opening udp service info file /proc/net/udp"},
    };
    for (const auto& c : cases) {
        const std::string table = c.table;
        const std::string text = c.text;
        EXPECT_EQ(
            with_private_proc_net([&](const std::string& net) {
                // A link that points to its own name: the entry exists, but opening it fails
                // because the link never resolves. `prepare` returns nothing, so a failure has to
                // end the child directly.
                if (symlink(table.c_str(), (net + "/" + table).c_str()) != 0) _exit(92);
            },
                                  [&] {
                                      std::string console;
                                      const int rc = logged(console, [] { return detecttcpudpportinuse(45304); });
                                      // The console text lives in the child, so it is examined
                                      // here and just the verdict, 0 for success, goes back as the
                                      // exit code.
                                      return rc == -1 && contains(console, text) ? 0 : 1;
                                  }),
            0)
            << c.table;
    }
}

// --- multicast ---

std::string receive_within(int fd, int timeout_ms = 10000) {
    // Waits at most the given time and returns one datagram. An empty string stands for a timeout
    // as well as an error, so a lost message fails a comparison instead of hanging the test.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return {};
    char buf[512];
    const ssize_t n = recv(fd, buf, sizeof(buf), 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Names the destination on each call and checks that the whole text left as one datagram.
void send_to_group(int fd, const std::string& text, int port = kGroupPort) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_aton(kGroup, &to.sin_addr);
    ASSERT_EQ(sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
              static_cast<ssize_t>(text.size()));
}

// qemu-user (7.2, Debian 12) refuses IP_MULTICAST_IF with ENOPROTOOPT, so an
// outgoing multicast socket cannot be made in a program it runs.
TEST_F(Sockets, MulticastIsHeardWithLoopbackOn) {
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoMulticastIf;
    // Turned on because this test looks for the connection messages in the console output.
    gverbose = 1;
    std::string in_log, out_log;
    const UniqueFd in1(logged(in_log, [] { return make_localudpclient_socket_incoming(kGroup, kGroupPort); }));
    const UniqueFd in2(make_localudpclient_socket_incoming(kGroup, kGroupPort));  // the port is shared
    const UniqueFd out(logged(out_log, [] { return make_localudpclient_socket_outgoing(kGroup, kGroupPort, 1, 2); }));
    ASSERT_TRUE(in1.valid() && in2.valid() && out.valid());
    EXPECT_TRUE(contains(in_log,
                         "[hvrad] Connected to IP Multicast socket on address '239.255.71.70', port '45170' "
                         "for incoming"))
        << in_log;
    EXPECT_TRUE(contains(out_log,
                         "[hvrad] Connected to IP Multicast socket on address '239.255.71.70', port '45170' "
                         "for outgoing with time-to-live <1> and loopback-enable <2>"))
        << out_log;
    send_to_group(out.get(), "HELLO");
    // Each member socket gets a copy of its own, so reading one does not empty the other.
    EXPECT_EQ(receive_within(in1.get()), "HELLO");
    EXPECT_EQ(receive_within(in2.get()), "HELLO");
}

// Over lo every datagram comes back whatever the option says, since lo's
// own transmit delivers it. On a real link only the loopback option decides
// whether the box hears itself: here the group routes through one end of a
// veth pair, and what leaves on the wire lands on the other end, which has
// not joined.
TEST_F(Sockets, MulticastIsNotHeardWithLoopbackOff) {
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoMulticastIf;
    // The order matters: the pair must exist before its end gets an address, and the route can be
    // added when hvmc0 is up. Both ends are raised because a veth has no carrier while its peer is
    // down.
    for (const std::vector<std::string>& step : {
             std::vector<std::string>{"ip", "link", "add", "hvmc0", "type", "veth", "peer", "name", "hvmc1"},
             {"ip", "addr", "add", "10.77.0.1/24", "dev", "hvmc0"},
             {"ip", "link", "set", "hvmc0", "up"},
             {"ip", "link", "set", "hvmc1", "up"},
             {"ip", "route", "add", "239.255.71.0/24", "dev", "hvmc0"},
         })
        ASSERT_EQ(run(step), 0) << step[1] << ' ' << step[2];
    // Made after the route is in place, so that a route lookup for the group finds hvmc0 and not
    // lo.
    const UniqueFd in(make_localudpclient_socket_incoming(kGroup, kGroupPort));
    const UniqueFd quiet(make_localudpclient_socket_outgoing(kGroup, kGroupPort, 1, 0));
    const UniqueFd loud(make_localudpclient_socket_outgoing(kGroup, kGroupPort, 1, 1));
    ASSERT_TRUE(in.valid() && quiet.valid() && loud.valid());
    // The marker goes out after the silent datagram: what arrives first shows
    // whether the silent one came back.
    send_to_group(quiet.get(), "SILENT");
    send_to_group(loud.get(), "MARKER");
    // Datagrams from one host over this link arrive in the order sent. Had the first one been
    // looped back, it would be read here instead of the marker.
    EXPECT_EQ(receive_within(in.get()), "MARKER");
}

TEST_F(Sockets, OutgoingMulticastOptions) {
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoMulticastIf;
    const struct {
        unsigned char ttl;
        // Any value but 0 turns loopback on: 2 and -1 both read back as 1. The TTL rows go up to
        // 255, the largest value a byte holds.
        int loopback;
        unsigned char loop;
    } cases[] = {{1, 0, 0}, {1, 1, 1}, {32, 2, 1}, {255, -1, 1}};
    for (const auto& c : cases) {
        const UniqueFd out(make_localudpclient_socket_outgoing(kGroup, kGroupPort, c.ttl, c.loopback));
        ASSERT_TRUE(out.valid());
        EXPECT_EQ(byte_option(out.get(), IPPROTO_IP, IP_MULTICAST_TTL), c.ttl) << c.loopback;
        EXPECT_EQ(byte_option(out.get(), IPPROTO_IP, IP_MULTICAST_LOOP), c.loop) << c.loopback;
        // A non-zero port shows that the creator has already bound the socket; a fresh one would
        // still report 0.
        EXPECT_NE(local_port(out.get()), 0);
    }
}

TEST_F(Sockets, IncomingMulticastFailures) {
    std::string console;
    // A well-formed address, but not a multicast one, so the kernel refuses the membership and not
    // the bind.
    EXPECT_EQ(logged(console, [] { return make_localudpclient_socket_incoming("10.1.2.3", kGroupPort); }), -1);
    EXPECT_TRUE(contains(console, "utility->make_localudpclient_socket error joining multicast: 'Invalid argument'"))
        << console;
    // The incoming sockets share their port among themselves, yet sharing needs the consent of
    // each holder, and this one did not give it.
    const UniqueFd taken(make_internetudpclient_socket(45305));  // bound without address reuse
    EXPECT_EQ(logged(console, [] { return make_localudpclient_socket_incoming(kGroup, 45305); }), -1);
    EXPECT_TRUE(
        contains(console, "utility->make_localudpclient_socket bind failed with error 'Address already in use'"))
        << console;
}

TEST_F(Sockets, RejoinRenewsTheMembership) {
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoMulticastIf;
    gverbose = 1;
    // Kept as a plain int because the rejoin takes the descriptor over; what it returns is owned
    // by `renewed`. An owner here as well could close the same number twice.
    const int old = make_localudpclient_socket_incoming(kGroup, kGroupPort);
    ASSERT_GE(old, 0);
    std::string console;
    const UniqueFd renewed(
        logged(console, [&] { return rejoinmulticast_localudpclient_socket_incoming(old, kGroup, kGroupPort); }));
    ASSERT_TRUE(renewed.valid());
    EXPECT_TRUE(contains(console, "[hvrad] Rejoined to IP Multicast socket fd " + std::to_string(old))) << console;
    const UniqueFd out(make_localudpclient_socket_outgoing(kGroup, kGroupPort, 1, 1));
    // Receiving a datagram after the rejoin is the real proof that the membership is in force; the
    // log line alone would not show it.
    send_to_group(out.get(), "AGAIN");
    EXPECT_EQ(receive_within(renewed.get()), "AGAIN");
}

TEST_F(Sockets, RejoinWithoutMembershipLeavesTheSocketOpen) {
    // This socket is no member of the group, so the first step of a rejoin, dropping the
    // membership, already fails.
    const UniqueFd never_joined(make_internetudpclient_socket(45306));
    ASSERT_TRUE(never_joined.valid());
    std::string console;
    EXPECT_EQ(logged(console,
                     [&] { return rejoinmulticast_localudpclient_socket_incoming(never_joined.get(), kGroup, 45306); }),
              -1);
    EXPECT_TRUE(
        contains(console, "utility->rejoinmulticast_localudpclient_socket_incoming error dropping multicast: '"))
        << console;
    // F_GETFD fails on a closed descriptor. The caller keeps ownership after a failed rejoin, and
    // never_joined will close the socket itself.
    EXPECT_NE(fcntl(never_joined.get(), F_GETFD), -1);
}

// --- the cable probe ---

TEST_F(Sockets, CableStatusFollowsTheLinkOfAVethPair) {
    // Both ends start out down. hvlan0 plays the network card and hvpeer0 the far end of the
    // cable.
    ASSERT_EQ(run({"ip", "link", "add", "hvlan0", "type", "veth", "peer", "name", "hvpeer0"}), 0);
    const std::string saved = ghvra_machine_ethernet_interface;
    ghvra_machine_ethernet_interface = "hvlan0";
    // Link changes take a moment to show, so the status is polled until it matches. It starts at
    // -7, which no check expects, so a call that reports success without storing a status cannot
    // pass.
    auto status_is = [](int expected) {
        return wait_until([&] {
            int status = -7;
            return getlancablestatus(&status) == 0 && status == expected;
        });
    };
    EXPECT_TRUE(status_is(0));  // down
    ASSERT_EQ(run({"ip", "link", "set", "hvlan0", "up"}), 0);
    EXPECT_TRUE(status_is(0));  // up, but nothing at the other end of the cable
    // Carrier needs both ends up, so raising the far end is what plugging in the cable looks like.
    ASSERT_EQ(run({"ip", "link", "set", "hvpeer0", "up"}), 0);
    EXPECT_TRUE(status_is(1));
    ASSERT_EQ(run({"ip", "link", "set", "hvpeer0", "down"}), 0);
    EXPECT_TRUE(status_is(0));

    // An interface that does not exist: the query fails with -2, and the caller's variable must
    // keep its 5 rather than receive a made-up status.
    ghvra_machine_ethernet_interface = "hvnone0";
    int status = 5;
    std::string console;
    EXPECT_EQ(logged(console, [&] { return getlancablestatus(&status); }), -2);
    EXPECT_EQ(status, 5);
    EXPECT_TRUE(
        contains(console, "utility->getlancablestatus error using ioctl systemcall to get lan nic status register"))
        << console;
    // The interface name is a global too, so it goes back to its earlier value for whatever test
    // runs next.
    ghvra_machine_ethernet_interface = saved;
}

}  // namespace

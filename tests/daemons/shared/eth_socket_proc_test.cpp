// The Ethernet client socket against loopback peers: its set-up and refusals,
// the connect limit against a peer whose accept queue is full, direct reads
// and writes with their failure states, the queued forms through the threads,
// and threads made and ended over and over without a hang.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "ClassEthSocket.h"
#include "deadline_io.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

using LIB_EthSOCKET::ClassEthSocket;

namespace eth_socket_test {

// A peer listening on a loopback port the system chose.
struct Peer {
    UniqueFd listener;
    int port = 0;
    explicit Peer(int backlog = 4) { listener.reset(make_internet_socket_randomport(port, backlog, "127.0.0.1")); }
    UniqueFd accept_one() { return UniqueFd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
};

void point(ClassEthSocket& eth, int port) {
    ASSERT_EQ(eth.SetIPAddress("127.0.0.1"), 1);
    ASSERT_EQ(eth.SetIPPort(port), 1);
    ASSERT_EQ(eth.SetIPPortType(1), 1);
}

std::string receive(int fd, size_t count) {
    std::string got;
    char buffer[512];
    const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < count) {
        const ssize_t n = recv_before(fd, buffer, std::min(sizeof buffer, count - got.size()), deadline);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

TEST(EthSocket, SetUpRefusals) {
    const struct {
        const char* what;
        const char* address;
        int port;
        int type;
        std::string text;
    } cases[] = {
        {"no address", nullptr, 1, 1, "Error, Need IP Address"},
        {"no port", "127.0.0.1", 0, 1, "Error, Need IP Port"},
        {"no type", "127.0.0.1", 1, 0, "Unsupported Type of Protocol: 0"},
        {"a wrong address", "300.1.2.3", 1, 1, "IP Address is wrong. Used: \"300.1.2.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClassEthSocket eth;
        if (c.address) eth.SetIPAddress(c.address);
        eth.SetIPPort(c.port);
        eth.SetIPPortType(c.type);
        EXPECT_EQ(eth.Open(), 0);
        EXPECT_EQ(eth.GetError(), -1);
        EXPECT_EQ(eth.GetErrorString(), c.text);
        EXPECT_EQ(eth.GetCommunicationStatus(), ClassEthSocket::kClosed);
    }
    ClassEthSocket eth;
    EXPECT_EQ(eth.SetIPPortType(2), 0);
    EXPECT_EQ(eth.GetError(), 0);
    EXPECT_EQ(eth.Close(), 0);
    EXPECT_STREQ(ClassEthSocket::GetVersion(), "2.0.0");
    eth.SetError(-5);
    EXPECT_EQ(eth.GetErrorString(), "Unknowned Error Code <-5>.");
}

// The peer's accept queue is full: the connection is not made within 3 s.
TEST(EthSocket, ConnectLimit) {
    Peer peer(0);
    std::vector<UniqueFd> waiting;
    // Fill the queue: connections that complete and are never accepted, until
    // one stays pending.
    for (int i = 0; i < 8; ++i) {
        UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(peer.port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to);
        waiting.push_back(std::move(fd));
    }
    ClassEthSocket eth;
    point(eth, peer.port);
    EXPECT_EQ(eth.Open(), 0);
    EXPECT_EQ(eth.GetErrorString(), "Connection Failed on Select().0");
    EXPECT_EQ(eth.GetCommunicationStatus(), ClassEthSocket::kClosed);
    EXPECT_EQ(eth.GetFD(), 0);
}

TEST(EthSocket, DirectReadsAndWrites) {
    Peer peer;
    ClassEthSocket eth;
    point(eth, peer.port);
    ASSERT_EQ(eth.Open(), 1) << eth.GetErrorString();
    UniqueFd far = peer.accept_one();
    ASSERT_TRUE(far.valid());
    EXPECT_EQ(eth.GetCommunicationStatus(), ClassEthSocket::kConnected);

    // A second Open and a new port are refused; the connection stays.
    EXPECT_EQ(eth.Open(), 0);
    EXPECT_EQ(eth.GetErrorString(), "Error, need Communication closed");
    EXPECT_EQ(eth.SetIPPort(1), 0);
    EXPECT_EQ(eth.GetError(), -1);
    EXPECT_EQ(eth.Write(5, "hello", false, true), 5);
    EXPECT_EQ(receive(far.get(), 5), "hello");

    char buffer[64];
    ASSERT_EQ(send(far.get(), "abc", 3, 0), 3);
    EXPECT_EQ(eth.Read(sizeof buffer, buffer, 1000, false), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(eth.LocalRead(sizeof buffer, nullptr, 10), -1);
    EXPECT_EQ(eth.GetError(), -301);
    EXPECT_EQ(eth.LocalRead(0, buffer, 10), -1);
    EXPECT_EQ(eth.GetError(), -302);

    // Input left waiting is flushed.
    ASSERT_EQ(send(far.get(), std::string(3000, 'x').data(), 3000, 0), 3000);
    EXPECT_TRUE(hvratest::wait_until([&] { return recv(eth.GetFD(), buffer, 1, MSG_PEEK | MSG_DONTWAIT) == 1; }));
    EXPECT_EQ(eth.Flush(), 1);
    EXPECT_EQ(recv(eth.GetFD(), buffer, 1, MSG_DONTWAIT), -1);

    // A time-out marks the connection failed: no write until it is opened again.
    EXPECT_EQ(eth.LocalRead(sizeof buffer, buffer, 500), -1);
    EXPECT_EQ(eth.GetError(), -302);
    EXPECT_EQ(eth.GetErrorString().rfind("ERROR (302): Recv or select Fail. [errno() return:]", 0), 0u);
    EXPECT_EQ(eth.GetCommunicationStatus(), ClassEthSocket::kFailed);
    EXPECT_EQ(eth.LocalWrite(1, "x"), -1);
    EXPECT_EQ(eth.GetError(), -201);
    EXPECT_NE(eth.Close(), -1);
    EXPECT_EQ(eth.Close(), 0);
    ASSERT_EQ(eth.Open(), 1);
    UniqueFd again = peer.accept_one();
    EXPECT_EQ(eth.LocalWrite(1, "x"), 1);

    // The peer goes: reported by the read, the status stays.
    again.reset();
    EXPECT_EQ(eth.LocalRead(sizeof buffer, buffer, 1000), -1);
    EXPECT_EQ(eth.GetErrorString().rfind("error calling recv, errno = ", 0), 0u);
    EXPECT_EQ(eth.GetCommunicationStatus(), ClassEthSocket::kConnected);
    EXPECT_EQ(eth.Flush(), 0);
    // A send to the vanished peer fails without SIGPIPE.
    EXPECT_TRUE(hvratest::wait_until([&] { return eth.LocalWrite(1, "x") == -1; }));
    EXPECT_EQ(eth.GetError(), -301);
}

TEST(EthSocket, QueuedThroughTheThreads) {
    Peer peer;
    ClassEthSocket eth;
    point(eth, peer.port);

    // Thread handles that do not exist.
    EXPECT_EQ(eth.StopReadThread(), 0);
    EXPECT_EQ(eth.GetErrorString(), "Warning: ReadThreadHandle not exist.");
    EXPECT_EQ(eth.StartWriteThread(), 0);

    // Not connected: the write thread keeps what is queued.
    ASSERT_EQ(eth.CreateWriteThread(), 1);
    EXPECT_EQ(eth.Write(300, std::string(300, 'w').data(), false, false), -1);
    EXPECT_EQ(eth.Write(0, "", false, false), 0);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(eth.Write(1, "q", false, false), 1) << i;
    EXPECT_EQ(eth.Write(1, "q", false, false), -1);
    eth.DestroyWriteThread();

    // A read thread made and never started is stopped without a wait.
    ASSERT_EQ(eth.CreateReadThread(), 1);
    EXPECT_EQ(eth.StopReadThread(), 1);

    ASSERT_EQ(eth.CreateConnectThread(), 1);
    UniqueFd far = peer.accept_one();
    ASSERT_TRUE(far.valid());
    EXPECT_TRUE(hvratest::wait_until([&] { return eth.GetCommunicationStatus() == ClassEthSocket::kConnected; }));
    ASSERT_EQ(eth.CreateWriteThread(), 1);
    EXPECT_EQ(eth.Write(6, "queued", false, false), 6);
    EXPECT_EQ(receive(far.get(), 6), "queued");

    EXPECT_EQ(eth.StartReadThread(), 1);
    ASSERT_EQ(send(far.get(), "0123456789", 10, 0), 10);
    EXPECT_TRUE(hvratest::wait_until([&] { return eth.QueuedReads() == 1; }));
    // A buffer shorter than the block: the rest comes with the next read.
    char buffer[256];
    EXPECT_EQ(eth.Read(4, buffer, 0, false), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(eth.Read(sizeof buffer, buffer, 0, false), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(eth.Read(sizeof buffer, buffer, 0, false), 0);

    // The peer goes: the read thread marks it, the connect thread connects anew.
    far.reset();
    EXPECT_TRUE(hvratest::wait_until([&] { return eth.GetCommunicationStatus() == ClassEthSocket::kReadFailed; }));
    UniqueFd next = peer.accept_one();
    EXPECT_TRUE(next.valid());
    EXPECT_TRUE(hvratest::wait_until([&] { return eth.GetCommunicationStatus() == ClassEthSocket::kConnected; }));
}

// Threads made, started, stopped and ended over and over, with traffic, and
// the stop flag ending them: nothing hangs (the thread-sanitizer build runs
// this too).
TEST(EthSocket, ThreadChurn) {
    Peer peer(64);
    std::atomic<int> stop{0};
    for (int round = 0; round < 20; ++round) {
        ClassEthSocket eth(&stop);
        point(eth, peer.port);
        ASSERT_EQ(eth.Open(), 1);
        UniqueFd far = peer.accept_one();
        ASSERT_EQ(eth.CreateConnectThread(), 1);
        ASSERT_EQ(eth.CreateReadThread(), 1);
        ASSERT_EQ(eth.CreateWriteThread(), 1);
        EXPECT_EQ(eth.StartReadThread(), 1);
        EXPECT_EQ(eth.Write(2, "hi", false, false), 2);
        send(far.get(), "yo", 2, MSG_NOSIGNAL);
        EXPECT_EQ(eth.StopWriteThread(), 1);
        EXPECT_EQ(eth.StopConnectThread(), 1);
        EXPECT_EQ(eth.StartWriteThread(), 1);
        if (round % 2 == 0) {
            eth.DestroyReadThread();
            eth.DestroyWriteThread();
            eth.DestroyConnectThread();
        }
        // Odd rounds: the destructor ends them, one of them held at its gate.
    }
    ClassEthSocket eth(&stop);
    point(eth, peer.port);
    ASSERT_EQ(eth.Open(), 1);
    ASSERT_EQ(eth.CreateWriteThread(), 1);
    ASSERT_EQ(eth.CreateConnectThread(), 1);
    stop = 1;
    EXPECT_EQ(eth.Write(1, "x", false, true), -1);
    char buffer[8];
    EXPECT_EQ(eth.Read(sizeof buffer, buffer, 0, true), 0);
    EXPECT_EQ(eth.Flush(), 1);
    EXPECT_EQ(eth.Open(), 0);
}

}  // namespace eth_socket_test

// alarmbusd's ModBus slave keeps a TCP master that polls less than once a
// minute on one connection while the list has room: a 90 s pause, label
// "slow".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>

#include <gtest/gtest.h>

#include "Class_ModBus_Server.h"
#include "modbus_codec.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

using ModBus::Class_ModBus_Server;

UniqueFd connect_to(int port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    return fd;
}

// True when the slave answered `transaction` (11 bytes) within a second.
bool asks(int fd, uint8_t transaction) {
    const modbus::Bytes request = modbus::tcp_frame(transaction, 0, 1, modbus::Bytes{3, 0, 0, 0, 1});
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
    pollfd p{fd, POLLIN, 0};
    uint8_t answer[32];
    return poll(&p, 1, 1000) == 1 && recv(fd, answer, sizeof answer, 0) == 11 && answer[1] == transaction;
}

TEST(ModBusQuietMaster, KeptWhileTheListHasRoom) {
    std::atomic<int> stop{0};
    Class_ModBus_Server server(&stop);
    ModBus::Cell word{3};
    server.SetPolicy(1, ModBus::kReadRegisters);
    server.Assign_Register(1, 0, &word);
    ASSERT_EQ(server.ConfigureServerIP("0.0.0.0", 1602, 2), 1);
    ASSERT_EQ(server.StartListeningIP(), 1) << server.GetErrorString();
    const UniqueFd master = connect_to(1602);
    ASSERT_TRUE(hvratest::wait_until([&] { return server.ClientCount() == 1; }));
    ASSERT_TRUE(asks(master.get(), 1));
    // The pause between two polls, spent waiting on the connection: a hang-up
    // would end the wait.
    pollfd p{master.get(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 90'000), 0) << "the slave hung up on a quiet master";
    EXPECT_TRUE(asks(master.get(), 2)) << "the next poll on the same connection is answered";
    EXPECT_EQ(server.ClientCount(), 1u);
}

}  // namespace

// alarmbusd's ModBus slave drops a TCP master that has sent nothing for a
// minute, and keeps one that goes on asking: a minute's wait, label "slow".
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

TEST(ModBusSilentMaster, DroppedAfterItsDeadline) {
    std::atomic<int> stop{0};
    Class_ModBus_Server server(&stop);
    ModBus::Cell word{3};
    server.SetPolicy(1, ModBus::kReadRegisters);
    server.Assign_Register(1, 0, &word);
    ASSERT_EQ(server.ConfigureServerIP("0.0.0.0", 1602, 2), 1);
    ASSERT_EQ(server.StartListeningIP(), 1) << server.GetErrorString();
    const UniqueFd silent = connect_to(1602);
    const UniqueFd asking = connect_to(1602);
    ASSERT_TRUE(hvratest::wait_until([&] { return server.ClientCount() == 2; }));
    const auto started = std::chrono::steady_clock::now();
    uint8_t transaction = 0;
    ASSERT_TRUE(hvratest::wait_until(
        [&] {
            EXPECT_TRUE(asks(asking.get(), ++transaction));
            return server.ClientCount() == 1;
        },
        Class_ModBus_Server::kSilentDrop + std::chrono::seconds(10)));
    EXPECT_GE(std::chrono::steady_clock::now() - started, Class_ModBus_Server::kSilentDrop - std::chrono::seconds(2));
    uint8_t byte = 0;
    EXPECT_EQ(recv(silent.get(), &byte, 1, 0), 0) << "the silent one is hung up on";
    EXPECT_TRUE(asks(asking.get(), ++transaction));
    EXPECT_TRUE(hvratest::syslog_contains("Dropped a silent Client on IP 127.0.0.1"));
}

}  // namespace

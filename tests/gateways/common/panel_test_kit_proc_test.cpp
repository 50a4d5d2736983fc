// The panel test kit against a reader of its own: a serial line that is
// unplugged and plugged again behind its fixed path, a TCP panel both ways
// round, and the pipe of a gateway's child that is slow to drop its
// gateway's descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "panel_test_kit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What a gateway child does with its device: open the fixed path, read.
std::string read_some(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return "(nothing)";
    char bytes[64];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : "(end: " + std::to_string(n) + ")";
}

TEST(PanelTestKit, SerialLineUnplugsAndPlugsAgain) {
    hvratest::PanelLine line("/tmp/ttyPANEL0");
    UniqueFd device(open(line.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(device);
    ASSERT_TRUE(line.send({'o', 'k'}));
    EXPECT_EQ(read_some(device.get()), "ok");
    ASSERT_EQ(write(device.get(), "\x3D\x00", 2), 2);
    EXPECT_EQ(line.received(2), (Bytes{0x3D, 0x00}));

    line.unplug();
    EXPECT_FALSE(hvratest::path_exists(line.path()));
    EXPECT_NE(read_some(device.get()), "ok") << "the old device hangs up";
    EXPECT_EQ(open(line.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC), -1);

    line.plug();
    UniqueFd again(open(line.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(again);
    ASSERT_TRUE(line.send({'b', 'a', 'c', 'k'}));
    EXPECT_EQ(read_some(again.get()), "back");
}

TEST(PanelTestKit, TcpPanelBothWaysRound) {
    hvratest::TcpPanelPeer panel = hvratest::TcpPanelPeer::listening(45391);
    const UniqueFd gateway(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(45391);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(gateway.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ASSERT_TRUE(panel.accept_gateway());
    ASSERT_TRUE(panel.send({1, 2, 3}));
    EXPECT_EQ(read_some(gateway.get()), std::string("\x01\x02\x03"));
    ASSERT_TRUE(send_whole(gateway.get(), "req"));
    EXPECT_EQ(panel.received(3), (Bytes{'r', 'e', 'q'}));
    panel.hang_up();
    EXPECT_EQ(read_some(gateway.get()), "(end: 0)");

    // A gateway that listens: the panel connects to it.
    const UniqueFd listening(make_internet_socket(45392, 4, "127.0.0.1"));
    ASSERT_TRUE(listening);
    hvratest::TcpPanelPeer caller = hvratest::TcpPanelPeer::connecting(45392);
    EXPECT_TRUE(caller.connected());
    const UniqueFd accepted(accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(caller.send({'h'}));
    EXPECT_EQ(read_some(accepted.get()), "h");
}

// A gateway's child holds every pipe of its gateway until it drops them (a
// launcher's wait can put that off): the pipe handed to the test is the one
// the child keeps, not the first one it happened to hold when it was looked
// at. Here a gateway makes a pipe to some other child first and then the
// child's own, forks the child, and hands on whatever comes through the
// child's pipe; the child drops the other pipe only after a while.
TEST(PanelTestKit, ChildWriteEndIsThePipeTheChildKeeps) {
    int to_test[2];
    ASSERT_EQ(pipe2(to_test, O_CLOEXEC), 0);
    const UniqueFd from_gateway(to_test[0]);
    const pid_t gateway = fork();
    ASSERT_GE(gateway, 0);
    if (gateway == 0) {
        close(to_test[0]);
        int other[2], own[2];
        if (pipe2(other, O_CLOEXEC) != 0 || pipe2(own, O_CLOEXEC) != 0) _exit(1);
        const pid_t child = fork();
        if (child == 0) {
            close(own[0]);
            close(to_test[1]);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            close(other[0]);
            close(other[1]);
            pause();
            _exit(0);
        }
        close(own[1]);
        if (write(to_test[1], &child, sizeof child) != static_cast<ssize_t>(sizeof child)) _exit(1);
        char bytes[64];
        const ssize_t n = read(own[0], bytes, sizeof bytes);
        if (n > 0 && write(to_test[1], bytes, static_cast<size_t>(n)) != n) _exit(1);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        _exit(0);
    }
    close(to_test[1]);
    pid_t child = 0;
    ASSERT_EQ(read(from_gateway.get(), &child, sizeof child), static_cast<ssize_t>(sizeof child));
    const UniqueFd end = hvratest::child_write_end(child);
    ASSERT_TRUE(end);
    EXPECT_EQ(write(end.get(), "line\n", 5), 5);
    EXPECT_EQ(read_some(from_gateway.get()), "line\n");
    kill(child, SIGKILL);
    kill(gateway, SIGKILL);
    waitpid(gateway, nullptr, 0);
}

}  // namespace

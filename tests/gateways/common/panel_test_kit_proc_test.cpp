// The panel test kit against a reader of its own: a serial line that is
// unplugged and plugged again behind its fixed path, and a TCP panel both
// ways round.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <string>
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

}  // namespace

// A MondoT-Net central on the LAN, for the network children and the gateway:
// a network namespace of its own (held by a waiting child) joined to the
// test's sandbox by a veth pair, the box at 10.46.0.1/24 and the central at
// 10.46.0.2/24, as two_boxes.h joins two boxes. The central's UDP socket is
// made inside that namespace on the central's port; the test sends the
// central's datagrams from it and reads what the gateway sent to it. The
// gateway's listener binds its port on every address of the box, so another
// sender on the box itself (127.0.0.1) is a stranger it must ignore.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "process_under_test.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace mondottest {

using namespace std::chrono_literals;

inline constexpr const char* kBoxAddress = "10.46.0.1";
inline constexpr const char* kCentralAddress = "10.46.0.2";
inline constexpr int kPort = 53280;

using Datagram = std::vector<uint8_t>;

inline sockaddr_in address_of(const char* ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

class UdpCentral {
public:
    ::testing::AssertionResult start(int port = kPort) {
        holder_ = hvratest::Process::start_body("central's namespace", []() -> int {
            if (unshare(CLONE_NEWNET) != 0) return 1;
            std::puts("central namespace ready");
            std::fflush(stdout);
            for (;;) pause();
        });
        if (auto r = holder_.ready(hvratest::prints("central namespace ready")); !r) return r;
        const std::string pid = std::to_string(holder_.pid());
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "link", "add", "hvmt0", "type", "veth", "peer", "name", "hvmt1"},
            {"ip", "link", "set", "hvmt1", "netns", pid},
            {"ip", "addr", "add", std::string(kBoxAddress) + "/24", "dev", "hvmt0"},
            {"ip", "link", "set", "hvmt0", "up"},
            {"nsenter", "-t", pid, "-n", "ip", "addr", "add", std::string(kCentralAddress) + "/24", "dev", "hvmt1"},
            {"nsenter", "-t", pid, "-n", "ip", "link", "set", "hvmt1", "up"},
        };
        for (const auto& step : steps) {
            hvratest::Process p = hvratest::Process::start_program("", step);
            if (!hvratest::exited_with(p.wait(10s), 0))
                return ::testing::AssertionFailure() << step[0] << " " << step[1] << " failed: " << p.output();
        }
        // The socket keeps the namespace it was made in: made there, used from here.
        const UniqueFd own(open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC));
        const UniqueFd theirs(open(("/proc/" + pid + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC));
        if (!own || !theirs || setns(theirs.get(), CLONE_NEWNET) != 0)
            return ::testing::AssertionFailure() << "cannot enter the central's namespace";
        socket_.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const sockaddr_in here = address_of(kCentralAddress, port);
        const bool bound = socket_ && bind(socket_.get(), reinterpret_cast<const sockaddr*>(&here), sizeof here) == 0;
        if (setns(own.get(), CLONE_NEWNET) != 0) return ::testing::AssertionFailure() << "cannot come back";
        if (!bound) return ::testing::AssertionFailure() << "the central's socket: " << strerror(errno);
        return ::testing::AssertionSuccess();
    }

    // One datagram from the central to the box's `port`.
    void send(const Datagram& d, int port = kPort) const {
        const sockaddr_in to = address_of(kBoxAddress, port);
        ASSERT_EQ(sendto(socket_.get(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(d.size()));
    }

    // The datagrams the central got so far, waiting until there are `count` (or `limit` passed).
    const std::vector<Datagram>& received(size_t count, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (got_.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{socket_.get(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            uint8_t buffer[2048];
            const ssize_t n = recv(socket_.get(), buffer, sizeof buffer, 0);
            if (n >= 0) got_.emplace_back(buffer, buffer + n);
        }
        return got_;
    }
    void forget() { got_.clear(); }

private:
    hvratest::Process holder_;
    UniqueFd socket_;
    std::vector<Datagram> got_;
};

// A datagram to the box's `port` from another sender: the box itself.
inline void send_from_the_box(const Datagram& d, int port = kPort) {
    const UniqueFd s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in to = address_of("127.0.0.1", port);
    ASSERT_EQ(sendto(s.get(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(d.size()));
}

}  // namespace mondottest

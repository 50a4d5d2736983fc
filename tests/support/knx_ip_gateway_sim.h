// A KNX IP gateway on the sandbox's loopback, as the EIB gateway's IP
// children see one: it joins a maker's multicast group, records every
// datagram that reaches the group with the kernel's arrival time and the
// time-to-live it came with, and sends telegrams of either maker's layout on
// cue, well-formed or of the kinds the suite refuses. Written from the two
// datagram layouts alone (ABB: a 15-byte head; Siemens: a KNXnet/IP routing
// indication with a cEMI L_Data.ind frame, a 17-byte head), apart from the
// suite's own builders, so that a fault in those shows here.
//
// Header only; no thread: a test asks for what has arrived, with a deadline.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "unique_fd.h"

namespace hvratest {

// One telegram of either layout; the defaults make a group value write of
// one value carried in the APCI byte, as a gateway of either maker relays it.
struct KnxTelegram {
    uint8_t control = 0xBC;        // ABB byte 7, Siemens byte 8
    uint8_t control2 = 0xD0;       // Siemens byte 9 (group destination, routing count 5)
    uint16_t source = 0x1105;      // 1.1.5
    uint16_t group = 0;
    uint8_t npci = 0;              // 0: group flag and routing count 5 with the data's length
    uint8_t tpci = 0x00;
    uint8_t apci = 0x80;           // group value write; a short value in its low six bits
    std::vector<uint8_t> data = {};  // the bytes after the APCI byte
};

inline std::vector<uint8_t> abb_datagram(const KnxTelegram& t) {
    const auto length = static_cast<uint8_t>(15 + t.data.size());
    const uint8_t npci = t.npci != 0 ? t.npci : static_cast<uint8_t>(0xD0 | (t.data.size() + 1));
    std::vector<uint8_t> d = {0x10, 0x06, 0x00, length, 0x02, 0x01, 0x29, t.control,
                              static_cast<uint8_t>(t.source >> 8), static_cast<uint8_t>(t.source),
                              static_cast<uint8_t>(t.group >> 8), static_cast<uint8_t>(t.group), npci, t.tpci, t.apci};
    d.insert(d.end(), t.data.begin(), t.data.end());
    return d;
}

inline std::vector<uint8_t> siemens_datagram(const KnxTelegram& t) {
    const auto length = static_cast<uint8_t>(17 + t.data.size());
    const uint8_t npci = t.npci != 0 ? t.npci : static_cast<uint8_t>(t.data.size() + 1);
    std::vector<uint8_t> d = {0x06, 0x10, 0x05, 0x30, 0x00, length, 0x29, 0x00, t.control, t.control2,
                              static_cast<uint8_t>(t.source >> 8), static_cast<uint8_t>(t.source),
                              static_cast<uint8_t>(t.group >> 8), static_cast<uint8_t>(t.group), npci, t.tpci, t.apci};
    d.insert(d.end(), t.data.begin(), t.data.end());
    return d;
}

class KnxIpGatewaySim {
public:
    struct Arrival {
        std::vector<uint8_t> bytes;
        std::chrono::nanoseconds at{0};  // kernel receive time (CLOCK_REALTIME)
        int ttl = -1;
    };

    KnxIpGatewaySim() = default;
    // Joins `group` at `port`; false when the socket cannot be made.
    bool join(const std::string& group, int port) {
        group_ = group;
        port_ = port;
        fd_.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(static_cast<uint16_t>(port));
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        ip_mreq membership{};
        membership.imr_interface.s_addr = htonl(INADDR_ANY);
        const unsigned char loop = 1;
        return fd_ && setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
               setsockopt(fd_.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0 &&
               setsockopt(fd_.get(), IPPROTO_IP, IP_RECVTTL, &on, sizeof on) == 0 &&
               setsockopt(fd_.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) == 0 &&
               bind(fd_.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
               inet_pton(AF_INET, group.c_str(), &membership.imr_multiaddr) == 1 &&
               setsockopt(fd_.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
    }

    // Waits until `count` datagrams have arrived in all, or the time is up;
    // every datagram recorded so far.
    const std::vector<Arrival>& receive(size_t count, std::chrono::milliseconds within = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (arrivals_.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_.get(), POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            take_one();
        }
        return arrivals_;
    }
    // What arrives within `quiet` beyond what was recorded: nothing, for a refused command.
    const std::vector<Arrival>& settle(std::chrono::milliseconds quiet) { return receive(arrivals_.size() + 1, quiet); }
    void forget() { arrivals_.clear(); }

    // Sends one datagram to the group.
    bool send(const std::vector<uint8_t>& datagram) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port_));
        inet_pton(AF_INET, group_.c_str(), &to.sin_addr);
        return sendto(fd_.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(datagram.size());
    }

private:
    void take_one() {
        Arrival a;
        a.bytes.resize(65536);
        iovec io{a.bytes.data(), a.bytes.size()};
        alignas(cmsghdr) char control[256];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd_.get(), &m, 0);
        if (n < 0) return;
        a.bytes.resize(static_cast<size_t>(n));
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                memcpy(&ts, CMSG_DATA(c), sizeof ts);
                a.at = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
            } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
                memcpy(&a.ttl, CMSG_DATA(c), sizeof a.ttl);
            }
        }
        arrivals_.push_back(std::move(a));
    }

    UniqueFd fd_;
    std::string group_;
    int port_ = 0;
    std::vector<Arrival> arrivals_;
};

}  // namespace hvratest

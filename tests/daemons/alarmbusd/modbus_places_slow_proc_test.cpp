// alarmbusd's ModBus slave at a full list, at the pace of real masters: a
// master on a kept link that polls more than 30 s apart keeps it while 32
// other addresses keep asking, and addresses that asked once and then went
// quiet for over 30 s give way to a master new to the slave. Both wait out
// the long silence of the give-way rule: label "slow".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Class_ModBus_Server.h"
#include "connection_places.h"
#include "modbus_codec.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

using namespace std::chrono_literals;
using ModBus::Class_ModBus_Server;

// A connection to the slave's `port` from the loopback address `from` (a
// host of its own to the slave).
UniqueFd connect_from(const std::string& from, int port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in own{};
    own.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &own.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0 ||
        connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        fd.reset();
    return fd;
}

// True when the slave answered `transaction` (11 bytes) within five seconds.
bool answered(int fd, uint8_t transaction) {
    const modbus::Bytes request = modbus::tcp_frame(transaction, 0, 1, modbus::Bytes{3, 0, 0, 0, 1});
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
    pollfd p{fd, POLLIN, 0};
    uint8_t answer[32];
    return poll(&p, 1, 5000) == 1 && recv(fd, answer, sizeof answer, 0) == 11 && answer[1] == transaction;
}

// True when none of `fds` was hung up on (nor sent anything) for `spell`.
bool untouched_for(const std::vector<int>& fds, std::chrono::milliseconds spell) {
    std::vector<pollfd> waits;
    for (int fd : fds) waits.push_back({fd, POLLIN, 0});
    return poll(waits.data(), waits.size(), static_cast<int>(spell.count())) == 0;
}

class ModBusPlaces : public ::testing::Test {
protected:
    void SetUp() override {
        server.SetPolicy(1, ModBus::kReadRegisters);
        server.Assign_Register(1, 0, &word);
        ASSERT_EQ(server.ConfigureServerIP("0.0.0.0", port, 8), 1);
        ASSERT_EQ(server.StartListeningIP(), 1) << server.GetErrorString();
    }

    std::atomic<int> stop{0};
    Class_ModBus_Server server{&stop};
    ModBus::Cell word{3};
    // A port of each test's own: the slave's own closes hold a port for a
    // minute when the tests share one sandbox (the program run by hand).
    int port = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).starts_with("AMaster")
                   ? 1603
                   : 1604;
};

// 32 addresses, each on a link of its own asking about once a second; one
// turned away or cut connects again at its next turn.
class Askers {
public:
    Askers(int port, size_t count) : port_(port), links_(count) {
        runner_ = std::thread([this] {
            while (!done_) {
                for (size_t i = 0; i < links_.size() && !done_; ++i) {
                    if (!links_[i]) links_[i] = connect_from("127.0.1." + std::to_string(i + 1), port_);
                    if (links_[i] && !answered(links_[i].get(), static_cast<uint8_t>(i))) {
                        links_[i].reset();
                        ++turned_away_;
                    }
                }
                hvratest::wait_until([&] { return done_.load(); }, 1s);
            }
        });
    }
    ~Askers() {
        done_ = true;
        runner_.join();
    }
    size_t turned_away() const { return turned_away_; }

private:
    int port_;
    std::vector<UniqueFd> links_;
    std::atomic<bool> done_{false};
    std::atomic<size_t> turned_away_{0};
    std::thread runner_;
};

// The master polled twice 24 s apart before the others came; its next poll
// comes 36 s later, past the rule's 30 s of silence but within twice its own
// longest gap. Meanwhile one of the 33 addresses is always without a place
// and keeps trying.
TEST_F(ModBusPlaces, AMasterOnAKeptLinkKeepsItWhileAddressesFirstServedLaterKeepAsking) {
    const UniqueFd master = connect_from("127.0.0.200", port);
    ASSERT_TRUE(master);
    ASSERT_TRUE(hvratest::wait_until([&] { return server.ClientCount() == 1; }));
    ASSERT_TRUE(answered(master.get(), 1));
    ASSERT_TRUE(untouched_for({master.get()}, 24s));
    ASSERT_TRUE(answered(master.get(), 2));
    Askers askers(port, Class_ModBus_Server::kMaxClients);
    ASSERT_TRUE(hvratest::wait_until([&] { return askers.turned_away() > 0; })) << "the list is full";
    const size_t before = askers.turned_away();
    EXPECT_TRUE(untouched_for({master.get()}, 36s)) << "the master's link was cut";
    EXPECT_TRUE(answered(master.get(), 3)) << "its next poll on the same link is answered";
    // A round of the 32 askers takes a second on the host and several under
    // an emulator: what counts is that the one without a place kept trying
    // all through the master's silence, not how often.
    EXPECT_GE(askers.turned_away() - before, 3u) << "the one without a place kept trying";
}

// Every place taken by an address that asked once and then nothing for over
// 30 s: masters new to the slave are served, each in the place of the one
// quiet longest.
TEST_F(ModBusPlaces, AddressesQuietForLongGiveWayToMastersNewToTheSlave) {
    std::vector<UniqueFd> quiet;
    std::vector<int> fds;
    for (size_t i = 1; i <= Class_ModBus_Server::kMaxClients; ++i) {
        quiet.push_back(connect_from("127.0.1." + std::to_string(i), port));
        ASSERT_TRUE(quiet.back());
        ASSERT_TRUE(answered(quiet.back().get(), static_cast<uint8_t>(i)));
        fds.push_back(quiet.back().get());
    }
    ASSERT_TRUE(untouched_for(fds, kLongSilence + 1s)) << "nobody goes while no newcomer needs a place";
    std::vector<UniqueFd> masters;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        masters.push_back(connect_from("127.0.0." + std::to_string(200 + i), port));
        ASSERT_TRUE(masters.back());
        EXPECT_TRUE(answered(masters.back().get(), static_cast<uint8_t>(100 + i))) << "the new master is served";
        pollfd p{quiet[i].get(), POLLIN, 0};
        uint8_t byte;
        EXPECT_TRUE(poll(&p, 1, 10000) == 1 && recv(quiet[i].get(), &byte, 1, 0) == 0)
            << "the one quiet longest gives way";
    }
}

}  // namespace

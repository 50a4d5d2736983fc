// Both bridge gateways as processes against a real main manager: a panel bus
// played on a pseudo-terminal or on loopback TCP, the bridge's clients as
// plain TCP clients of its fixed port in the test's own network namespace.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BRIDGEGatewayutil.h"
#include "BRIDGEPESSGatewayutil.h"
#include "connection_places.h"
#include "lasting_file.h"
#include "deadline_io.h"
#include "gateway_skeleton.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "sockets.h"

using namespace managertest;
using namespace std::chrono_literals;

namespace bridgetest {

using Bytes = std::vector<uint8_t>;

constexpr int kProcessId = 7;
constexpr int kDevicePort = 45394;

// A client of the bridge's port, from 127.0.0.1 or the loopback address `from`
// (each one a host of its own to the bridge).
class Client {
public:
    explicit Client(int port, int receive_buffer = 0, const std::string& from = "") {
        fd_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (receive_buffer > 0) setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        if (!from.empty()) {
            sockaddr_in own{};
            own.sin_family = AF_INET;
            inet_pton(AF_INET, from.c_str(), &own.sin_addr);
            if (bind(fd_.get(), reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) fd_.reset();
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ && connect(fd_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) fd_.reset();
    }
    bool connected() const { return static_cast<bool>(fd_); }
    bool send(const Bytes& bytes) const {
        return fd_ && send_whole(fd_.get(), std::string(bytes.begin(), bytes.end()));
    }
    // What came, waiting up to `limit` for at least `at_least` bytes.
    Bytes received(size_t at_least, std::chrono::milliseconds limit = 10s) {
        const IoDeadline deadline = std::chrono::steady_clock::now() + limit;
        while (got_.size() < at_least && fd_) {
            char bytes[4096];
            const ssize_t n = recv_before(fd_.get(), bytes, sizeof bytes, deadline);
            if (n <= 0) {
                ended_ = n == 0;
                break;
            }
            got_.insert(got_.end(), bytes, bytes + n);
        }
        return got_;
    }
    // The bridge closed this connection (its stream ends), read within `limit`.
    bool ended(std::chrono::milliseconds limit = 10s) {
        received(SIZE_MAX, limit);
        return ended_;
    }
    void forget() { got_.clear(); }
    void close() { fd_.reset(); }
    // Says it is done sending; the bridge ends the stream once it has let it go.
    void finish() const { shutdown(fd_.get(), SHUT_WR); }

private:
    UniqueFd fd_;
    Bytes got_;
    bool ended_ = false;
};

class BridgeGateway : public MainManagerFixture {
protected:
    void TearDown() override {
        gateway_.stop();
        MainManagerFixture::TearDown();
    }
    // Sections (id, name, type) served by process row 7, and their properties in `table`.
    // `log_level` 1 leaves out the lines of every chunk, for a test that sends many.
    void start(bool pess, const std::string& sections, const std::string& table, const std::string& properties,
               int log_level = 3) {
        pess_ = pess;
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, "
                      "PROCESS_ID) VALUES " + sections + ";INSERT INTO " + table +
                      " (NAME, VALUE, SECTION_ID) VALUES " + properties + ";"),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        ASSERT_NO_FATAL_FAILURE(launch(pess, log_level));
    }
    // The gateway process alone, on the sections already there.
    void launch(bool pess, int log_level = 3) {
        gateway_ = hvratest::Process::start_body(pess ? "BRIDGEPESS gateway" : "BRIDGE gateway", [pess, log_level]() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = log_level;
            if (pess) perform_BRIDGEPESSGateway(getppid(), kProcessId);
            perform_BRIDGEGateway(getppid(), kProcessId);
        });
        const std::string name = pess ? "BRIDGEPESSGateway" : "BRIDGEGateway";
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] " + name + " service loop started pid=")));
    }
    void start_serial(bool pess, const std::string& device_property, int log_level = 3) {
        line_ = std::make_unique<hvratest::PanelLine>("/tmp/ttyBRIDGE");
        const std::string word = pess ? "BRIDGEPESS" : "BRIDGE";
        ASSERT_NO_FATAL_FAILURE(start(pess, "(31, '" + word + "SERIAL-1', 'bus', '" + word + "', 1, 7)",
                                      "HVRA_" + word + "_CONFIGURATION",
                                      device_property.empty()
                                          ? "('HVRA_" + word + "_SERIAL_PARITY', 'N', 31)"
                                          : "('HVRA_" + word + "_SERIALDEVICE', '" + device_property + "', 31)",
                                      log_level));
        ASSERT_TRUE(serial_children_up());
    }
    // Both serial children have set their line up and serve it.
    bool serial_children_up(size_t times = 1) const {
        const std::string word = pess_ ? "BRIDGEPESSGateway" : "BRIDGEGateway";
        return hvratest::wait_until([&] {
            return count("[hvrad] " + word + " listener serial service loop started pid=") >= times &&
                   count("[hvrad] " + word + " speaker serial service loop started pid=") >= times;
        });
    }
    size_t count(const std::string& fragment) const {
        const std::string out = gateway_.output();
        size_t n = 0;
        for (size_t at = out.find(fragment); at != std::string::npos; at = out.find(fragment, at + 1)) ++n;
        return n;
    }
    int port() const { return pess_ ? 2101 : 10011; }
    // A client the bridge has taken into its list.
    std::unique_ptr<Client> accepted_client(int receive_buffer = 0, const std::string& from = "") {
        const size_t before = count("saving client informations...\33");
        auto client = std::make_unique<Client>(port(), receive_buffer, from);
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(hvratest::wait_until([&] { return count("saving client informations...\33") > before; }));
        return client;
    }
    // The descriptor the bridge gave each client it took, in the order taken.
    std::vector<std::string> client_endpoints() const {
        std::vector<std::string> out;
        const std::string text = gateway_.output();
        const std::regex accepted("New request on internet notify service socket <([0-9]+)>, saving client "
                                  "informations...\33");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), accepted); it != std::sregex_iterator(); ++it)
            out.push_back((*it)[1]);
        return out;
    }
    std::unique_ptr<hvratest::PanelLine> line_;
    hvratest::Process gateway_;
    bool pess_ = false;
};

TEST_F(BridgeGateway, BusBytesReachEveryClientNewestFirstAndClientBytesTheBus) {
    ASSERT_NO_FATAL_FAILURE(start_serial(false, "/tmp/ttyBRIDGE"));
    auto older = accepted_client();
    auto newer = accepted_client();
    const Bytes chunk = {0x00, 0xFF, 0x10, 0x0A};
    ASSERT_TRUE(line_->send(chunk));
    EXPECT_EQ(older->received(chunk.size()), chunk);
    EXPECT_EQ(newer->received(chunk.size()), chunk);
    const std::vector<std::string> fds = client_endpoints();
    ASSERT_EQ(fds.size(), 2u);
    const std::string to_newer_line = "datagram notified to client endpoint " + fds[1];
    const std::string to_older_line = "datagram notified to client endpoint " + fds[0];
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed(to_newer_line) && gateway_.printed(to_older_line); }));
    const std::string out = gateway_.output();
    const size_t to_newer = out.find(to_newer_line);
    const size_t to_older = out.find(to_older_line);
    EXPECT_LT(to_newer, to_older) << "the newest client first";

    // From either client, unchanged to the bus.
    const Bytes from_older = {0x01, 0x02, 0xFE};
    ASSERT_TRUE(older->send(from_older));
    EXPECT_EQ(line_->received(from_older.size()), from_older);
    line_->forget();
    const Bytes from_newer = {0x7F, 0x00};
    ASSERT_TRUE(newer->send(from_newer));
    EXPECT_EQ(line_->received(from_newer.size()), from_newer);

    // A client that leaves is dropped silently; the other one is still served.
    newer->close();
    older->forget();
    ASSERT_TRUE(line_->send({0x42}));
    EXPECT_EQ(older->received(1), Bytes{0x42});
}

// Sixteen hosts with a place each, each of them sending for the bus: a
// seventeenth seen after them all is refused with the bridge's line, however
// often it comes back (the line once), and the sixteen keep their places. One
// of the sixteen that left and comes back takes the place of a host first
// seen after it.
TEST_F(BridgeGateway, ASeventeenthHostIsRefusedUnlessSeenBeforeAHolder) {
    ASSERT_NO_FATAL_FAILURE(start_serial(false, "/tmp/ttyBRIDGE"));
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(accepted_client(0, "127.0.0." + std::to_string(10 + i)));
        const Bytes bytes{static_cast<uint8_t>(i)};
        ASSERT_TRUE(clients.back()->send(bytes));
        ASSERT_EQ(line_->received(1), bytes);
        line_->forget();
    }
    const std::string refusal = "BRIDGEGatewayutil->perform_BRIDGEGateway accept failed '17' clients number is "
                                "greater than max client number supported(16)";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Client refused(port(), 0, "127.0.0.99");
        ASSERT_TRUE(refused.connected());
        EXPECT_TRUE(refused.ended()) << "shut at once";
    }
    EXPECT_TRUE(hvratest::wait_until([&] { return count(refusal) == 1; }))
        << count(refusal) << " refusal lines for one address";
    EXPECT_FALSE(gateway_.printed("gives its place"));
    ASSERT_TRUE(line_->send({0x55}));
    for (auto& c : clients) EXPECT_EQ(c->received(1), Bytes{0x55});
    // The first host leaves; a new one takes the room; the first comes back.
    clients.front()->close();
    auto newest = accepted_client(0, "127.0.0.98");
    auto back = accepted_client(0, "127.0.0.10");
    EXPECT_TRUE(newest->ended()) << "the host first seen after the one coming back gives way";
    EXPECT_TRUE(gateway_.printed(" of 127.0.0.98, silent for "));
    EXPECT_TRUE(gateway_.printed("gives its place to a new client of 127.0.0.10"));
    back->forget();
    ASSERT_TRUE(line_->send({0x56}));
    EXPECT_EQ(back->received(1), Bytes{0x56});
}

// The box's own clients (from 127.0.0.1) in every place: another host is
// shut out, whatever they sent.
TEST_F(BridgeGateway, TheBoxsOwnClientsNeverGiveWayToAnotherHost) {
    ASSERT_NO_FATAL_FAILURE(start_serial(false, "/tmp/ttyBRIDGE"));
    std::vector<std::unique_ptr<Client>> own;
    for (int i = 0; i < 16; ++i) own.push_back(accepted_client());
    Client refused(port(), 0, "127.0.0.99");
    ASSERT_TRUE(refused.connected());
    EXPECT_TRUE(refused.ended()) << "shut at once";
    EXPECT_TRUE(gateway_.printed("BRIDGEGatewayutil->perform_BRIDGEGateway accept failed '17' clients number is "
                                 "greater than max client number supported(16)"));
    ASSERT_TRUE(line_->send({0x55}));
    for (auto& c : own) EXPECT_EQ(c->received(1), Bytes{0x55});
}

// A peer served first, then sixteen addresses that keep their connections
// and keep sending; the
// gateway is killed (its whole group, as at a power cut) and started again
// while they go on and take every place: the peer, back after them, gets a
// place at its first try, in the place of the address that earned its rank
// latest, and hears the bus.
TEST_F(BridgeGateway, APeerServedFirstGetsItsPlaceAfterAKillWhileSixteenKeepSending) {
    ASSERT_NO_FATAL_FAILURE(start_serial(false, "/tmp/ttyBRIDGE"));
    {
        auto peer = accepted_client(0, "127.0.0.200");
        ASSERT_TRUE(peer->send({0x01}));
        ASSERT_FALSE(peer->ended(kEarnRank)) << "served over time";
        ASSERT_TRUE(peer->send({0x02}));
        EXPECT_TRUE(hvratest::wait_until([&] { return line_->received(2).size() >= 2; }));
        line_->forget();
    }
    std::vector<std::unique_ptr<Client>> senders(16);
    std::atomic<bool> done{false};
    std::atomic<size_t> rounds{0};
    std::thread keep_sending([&] {
        while (!done) {
            for (size_t i = 0; i < senders.size(); ++i) {
                if (!senders[i] || senders[i]->ended(1ms))
                    senders[i] = std::make_unique<Client>(port(), 0, "127.0.1." + std::to_string(i + 1));
                senders[i]->send({static_cast<uint8_t>(0x20 + i)});
            }
            ++rounds;
            hvratest::wait_until([&] { return done.load(); }, 200ms);
        }
    });
    const auto wait_rounds = [&](size_t more) {
        const size_t from = rounds;
        return hvratest::wait_until([&] { return rounds >= from + more; }, 60s);
    };
    // The sixteen held long enough to earn their ranks too, after the peer's.
    ASSERT_TRUE(wait_rounds(1));
    std::this_thread::sleep_for(kEarnRank);
    ASSERT_TRUE(wait_rounds(2));
    // The ranks are written within kRewriteAfterChange of their change.
    const auto kept_lines = [] {
        const LastingRead read = read_lasting_file("/etc/hvrad/BRIDGEGateway_7.served", 1 << 16);
        return std::count(read.text.begin(), read.text.end(), '\n');
    };
    EXPECT_TRUE(hvratest::wait_until([&] { return kept_lines() == 1 + 17; }, kRewriteAfterChange + 20s))
        << "the ranks are not kept";
    ASSERT_EQ(kill(-gateway_.pid(), SIGKILL), 0);
    gateway_.wait();
    ASSERT_NO_FATAL_FAILURE(launch(false));
    ASSERT_TRUE(serial_children_up());
    // They take every place again.
    ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations...\33") >= 16; }, 60s));
    EXPECT_TRUE(gateway_.printed("first served: 17 read from /etc/hvrad/BRIDGEGateway_7.served")) << gateway_.output();
    auto back = accepted_client(0, "127.0.0.200");
    EXPECT_TRUE(gateway_.printed("gives its place to a new client of 127.0.0.200"));
    back->forget();
    ASSERT_TRUE(line_->send({0x66}));
    EXPECT_EQ(back->received(1), Bytes{0x66});
    EXPECT_FALSE(back->ended(1ms)) << "the peer lost its place again";
    done = true;
    keep_sending.join();
}

TEST_F(BridgeGateway, AClientThatStopsReadingIsDropped) {
    ASSERT_NO_FATAL_FAILURE(start_serial(false, "/tmp/ttyBRIDGE", 1));
    auto stalled = accepted_client(4096);
    const Bytes chunk(65536, 0xA5);
    // The bus keeps sending until the stalled client's socket is full.
    ASSERT_TRUE(hvratest::wait_until(
        [&] {
            line_->send(chunk);
            return gateway_.printed("BRIDGEGatewayutil->perform_BRIDGEGateway send writing request failed with error");
        },
        60s));
    EXPECT_TRUE(stalled->ended()) << "its connection is closed once what was sent is read";
    auto fresh = accepted_client();
    fresh->forget();
    line_->forget();
    ASSERT_TRUE(line_->send({0x33}));
    const Bytes got = fresh->received(1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 0x33);
}

TEST_F(BridgeGateway, PessTwinWithoutADeviceOpensTtyS3At38400) {
    hvratest::PanelLine ttys3("/dev/ttyS3");
    ASSERT_NO_FATAL_FAILURE(start(true, "(31, 'BRIDGEPESSSERIAL', 'bus', 'BRIDGEPESS', 1, 7)",
                                  "HVRA_BRIDGEPESS_CONFIGURATION", "('HVRA_BRIDGEPESS_SERIAL_PARITY', 'N', 31)"));
    ASSERT_TRUE(serial_children_up());
    EXPECT_TRUE(gateway_.printed("No serial_device property defined for this gateway: using default '/dev/ttyS3'"));
    const UniqueFd slave(open(ttys3.terminal().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(slave);
    termios mode{};
    ASSERT_EQ(tcgetattr(slave.get(), &mode), 0);
    EXPECT_EQ(cfgetispeed(&mode), static_cast<speed_t>(B38400));
    EXPECT_EQ(cfgetospeed(&mode), static_cast<speed_t>(B38400));
    EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(mode.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // And it carries both ways.
    auto client = accepted_client();
    ASSERT_TRUE(client->send({0x01, 0x02}));
    EXPECT_EQ(ttys3.received(2), (Bytes{0x01, 0x02}));
    ASSERT_TRUE(ttys3.send({0x03}));
    EXPECT_EQ(client->received(1), Bytes{0x03});
}

TEST_F(BridgeGateway, EthernetPortsBelow1024OrNotNumbersLeaveTheSectionDown) {
    ASSERT_NO_FATAL_FAILURE(start(false,
                                  "(41, 'BRIDGEETHERNET-A', 'low', 'BRIDGE', 1, 7), "
                                  "(42, 'bridgeethernet-b', 'text', 'BRIDGE', 1, 7), "
                                  "(43, 'SERIAL', 'unknown', 'BRIDGE', 1, 7), "
                                  "(44, 'BRIDGEETHERNET-C', 'other process', 'BRIDGE', 1, 8)",
                                  "HVRA_BRIDGE_CONFIGURATION",
                                  "('HVRA_BRIDGE_ETHERNET_ADDRESS', '127.0.0.1', 41), "
                                  "('HVRA_BRIDGE_ETHERNET_PORT', '1023', 41), "
                                  "('HVRA_BRIDGE_ETHERNET_ADDRESS', '127.0.0.1', 42), "
                                  "('HVRA_BRIDGE_ETHERNET_PORT', '80a', 42), ('P', '1', 43), ('P', '1', 44)"));
    const std::string head = "BRIDGEGatewayutil->perform_BRIDGEGateway error: ";
    EXPECT_TRUE(gateway_.printed(head + "invalid numeric argument for ethernet_port '1023'"));
    EXPECT_TRUE(gateway_.printed(head + "invalid numeric argument for ethernet_port '80a'"));
    EXPECT_TRUE(gateway_.printed("BRIDGE Communication section type unsupported 'SERIAL'"));
    EXPECT_TRUE(gateway_.printed("[hvrad] Found 3 communication ways for BRIDGE device")) << "its own row's only";
    EXPECT_EQ(count("ethernet service loop started"), 0u);
    for (const auto& p : hvratest::process_table()) EXPECT_NE(p.ppid, gateway_.pid()) << "no child runs";
    // A client is served all the same; its bytes have nowhere to go and are dropped.
    auto client = accepted_client();
    ASSERT_TRUE(client->send({0x01}));
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed("bytes from client <"); }));
}

TEST_F(BridgeGateway, TwoEthernetSectionsShareOneConnection) {
    hvratest::TcpPanelPeer device = hvratest::TcpPanelPeer::listening(kDevicePort);
    const std::string device_rows = "('HVRA_BRIDGE_ETHERNET_ADDRESS', '127.0.0.1', 51), "
                                    "('HVRA_BRIDGE_ETHERNET_PORT', '" + std::to_string(kDevicePort) + "', 51), "
                                    "('HVRA_BRIDGE_ETHERNET_ADDRESS', '127.0.0.1', 52), "
                                    "('HVRA_BRIDGE_ETHERNET_PORT', '" + std::to_string(kDevicePort) + "', 52)";
    ASSERT_NO_FATAL_FAILURE(start(false,
                                  "(51, 'BRIDGEETHERNET1', 'first', 'BRIDGE', 1, 7), "
                                  "(52, 'BRIDGEETHERNET2', 'second', 'BRIDGE', 1, 7)",
                                  "HVRA_BRIDGE_CONFIGURATION", device_rows));
    ASSERT_TRUE(device.accept_gateway());
    ASSERT_TRUE(hvratest::wait_until([&] {
        return count("[hvrad] BRIDGEGateway listener ethernet service loop started pid=") == 2 &&
               count("[hvrad] BRIDGEGateway speaker ethernet service loop started pid=") == 2;
    }));
    EXPECT_FALSE(device.accept_gateway(300ms)) << "one connection for both sections";
    auto client = accepted_client();
    ASSERT_TRUE(device.send({0x10, 0x20}));
    EXPECT_EQ(client->received(2), (Bytes{0x10, 0x20}));
    ASSERT_TRUE(client->send({0x30, 0x40}));
    EXPECT_EQ(device.received(2), (Bytes{0x30, 0x40}));
}

TEST_F(BridgeGateway, ADeviceThatClosesItsLinkGetsItBackWithoutASpinningListener) {
    hvratest::TcpPanelPeer device = hvratest::TcpPanelPeer::listening(kDevicePort);
    ASSERT_NO_FATAL_FAILURE(start(false, "(51, 'BRIDGEETHERNET', 'bus device', 'BRIDGE', 1, 7)",
                                  "HVRA_BRIDGE_CONFIGURATION",
                                  "('HVRA_BRIDGE_ETHERNET_ADDRESS', '127.0.0.1', 51), "
                                  "('HVRA_BRIDGE_ETHERNET_PORT', '" + std::to_string(kDevicePort) + "', 51)"));
    ASSERT_TRUE(device.accept_gateway());
    device.hang_up();
    ASSERT_TRUE(device.accept_gateway()) << "the link is opened anew";
    const std::string shutdown_line =
        "BRIDGEModules->perform_module_bridgelistener the peer has performed an unexpected shutdown";
    EXPECT_EQ(count(shutdown_line), 1u) << "the listener ended instead of reading the closed link again";
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return count("[hvrad] BRIDGEGateway listener ethernet service loop started pid=") == 2; }));
    auto client = accepted_client();
    ASSERT_TRUE(device.send({0x61}));
    EXPECT_EQ(client->received(1), Bytes{0x61});
    ASSERT_TRUE(client->send({0x62}));
    EXPECT_EQ(device.received(1), Bytes{0x62});
    EXPECT_EQ(count(shutdown_line), 1u);
}

TEST_F(BridgeGateway, ADeviceThatKeepsClosingItsLinkIsConnectedPastTheRestartLimit) {
    hvratest::TcpPanelPeer device = hvratest::TcpPanelPeer::listening(kDevicePort);
    ASSERT_NO_FATAL_FAILURE(start(false, "(51, 'BRIDGEETHERNET', 'bus device', 'BRIDGE', 1, 7)",
                                  "HVRA_BRIDGE_CONFIGURATION",
                                  "('HVRA_BRIDGE_ETHERNET_ADDRESS', '127.0.0.1', 51), "
                                  "('HVRA_BRIDGE_ETHERNET_PORT', '" + std::to_string(kDevicePort) + "', 51)",
                                  1));
    // More closes than the five counted restarts the limit allows.
    for (int close = 1; close <= 6; ++close) {
        SCOPED_TRACE(close);
        ASSERT_TRUE(device.accept_gateway(15s));
        device.hang_up();
    }
    ASSERT_TRUE(device.accept_gateway(15s)) << "connected again past the limit";
    EXPECT_TRUE(gateway_.printed("BRIDGEGatewayutil->bridgesuitecheck with error: loop counter for BRIDGE connections "
                                 "limit reached"));
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return count("[hvrad] BRIDGEGateway listener ethernet service loop started pid=") == 7; }, 15s));
    auto client = accepted_client();
    ASSERT_TRUE(device.send({0x73}));
    EXPECT_EQ(client->received(1), Bytes{0x73});
}

TEST_F(BridgeGateway, ADeviceDownAtTheStartIsConnectedOnceItIsUp) {
    const std::string port = std::to_string(kDevicePort);
    ASSERT_NO_FATAL_FAILURE(start(false, "(51, 'BRIDGEETHERNET', 'bus device', 'BRIDGE', 1, 7)",
                                  "HVRA_BRIDGE_CONFIGURATION",
                                  "('HVRA_BRIDGE_ETHERNET_ADDRESS', '127.0.0.1', 51), "
                                  "('HVRA_BRIDGE_ETHERNET_PORT', '" + port + "', 51)"));
    const std::string refused = "BRIDGEGatewayutil->perform_BRIDGEGateway error: cannot connect to BRIDGE ETHERNET "
                                "address '127.0.0.1', port " + port;
    // The box came up before its bus device: tried again, not given up.
    ASSERT_TRUE(hvratest::wait_until([&] { return count(refused) >= 2; }, 15s));
    hvratest::TcpPanelPeer device = hvratest::TcpPanelPeer::listening(kDevicePort);
    ASSERT_TRUE(device.accept_gateway(15s)) << "connected once the device is up";
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return count("[hvrad] BRIDGEGateway listener ethernet service loop started pid=") == 1; }));
    auto client = accepted_client();
    ASSERT_TRUE(device.send({0x71}));
    EXPECT_EQ(client->received(1), Bytes{0x71});
    ASSERT_TRUE(client->send({0x72}));
    EXPECT_EQ(device.received(1), Bytes{0x72});
}

// One host fills the bridge: another host still gets in, in the place of the
// first host's quietest client (the one longest without sending), and that
// host's own newcomers then push out only its own clients.
TEST_F(BridgeGateway, AHostHoldingEveryPlaceGivesWayToAnother) {
    ASSERT_NO_FATAL_FAILURE(start_serial(false, "/tmp/ttyBRIDGE"));
    std::vector<std::unique_ptr<Client>> host;
    for (int i = 0; i < 16; ++i) host.push_back(accepted_client(0, "127.0.0.2"));
    // The first one sends for the bus: the quietest is now the second one,
    // though the bus's bytes went to all of them alike.
    ASSERT_TRUE(line_->send({0x11}));
    for (auto& c : host) EXPECT_EQ(c->received(1), Bytes{0x11});
    ASSERT_TRUE(host.front()->send({0x01}));
    EXPECT_EQ(line_->received(1), Bytes{0x01});
    auto peer = accepted_client(0, "127.0.0.3");
    EXPECT_TRUE(host[1]->ended()) << "the host's quietest gives way";
    EXPECT_TRUE(gateway_.printed(" of 127.0.0.2, silent for "));
    EXPECT_TRUE(gateway_.printed("gives its place to a new client of 127.0.0.3"));
    // The host comes back again and again: it takes its own places, never
    // the other host's only one.
    for (int i = 0; i < 4; ++i) {
        host.push_back(accepted_client(0, "127.0.0.2"));
        EXPECT_TRUE(host[2 + static_cast<size_t>(i)]->ended()) << i;
    }
    EXPECT_FALSE(host.front()->ended(1ms)) << "the one that sent stays";
    peer->forget();
    ASSERT_TRUE(line_->send({0x44}));
    EXPECT_EQ(peer->received(1), Bytes{0x44});
}

class BothBridges : public BridgeGateway, public ::testing::WithParamInterface<bool> {
protected:
    // A client that only listens, in first and past the first request's
    // grace by the time the others come.
    void listener_in_first() {
        listener_ = accepted_client(0, "127.0.0.200");
        ASSERT_FALSE(listener_->ended(kFirstRequestGrace));
    }
    // It is still in, and hears the bus.
    void listener_still_hears() {
        listener_->forget();
        ASSERT_TRUE(line_->send({0x55}));
        EXPECT_EQ(listener_->received(1), Bytes{0x55});
        EXPECT_FALSE(listener_->ended(1ms)) << "the listener was cut";
    }
    // One exchange of a peer from `address`: taken, `meanwhile` done while it
    // holds its place, its byte on the bus, let go.
    void exchange(const std::string& address, uint8_t byte, const std::function<void()>& meanwhile = [] {}) {
        auto peer = accepted_client(0, address);
        ASSERT_NO_FATAL_FAILURE(meanwhile());
        ASSERT_FALSE(peer->ended(1ms)) << "the peer lost its place";
        ASSERT_TRUE(peer->send({byte}));
        // Among the bytes others sent before it.
        EXPECT_TRUE(hvratest::wait_until([&] {
            const Bytes got = line_->received(SIZE_MAX, 50ms);
            return std::find(got.begin(), got.end(), byte) != got.end();
        })) << "the peer's byte reaches the bus";
        line_->forget();
        peer->finish();
        ASSERT_TRUE(peer->ended()) << "the bridge lets it go";
    }
    static std::string from(int net, size_t host) { return "127.0." + std::to_string(net) + "." + std::to_string(host); }
    std::unique_ptr<Client> listener_;
};

// A client that only listens and a peer that exchanged with the bus, both
// before sixteen other addresses came, which then keep sending (those
// without a place, refused, keep coming back): the listener keeps its
// place, and the peer, connecting for each exchange, gets one every time and
// keeps it while the others come back.
TEST_P(BothBridges, AddressesThatKeepSendingCannotPushOutOrKeepOutThePeersThatWereThere) {
    ASSERT_NO_FATAL_FAILURE(start_serial(GetParam(), "/tmp/ttyBRIDGE"));
    ASSERT_NO_FATAL_FAILURE(listener_in_first());
    ASSERT_NO_FATAL_FAILURE(exchange("127.0.0.201", 0x01));
    std::vector<std::unique_ptr<Client>> senders(16);
    const auto keep_sending = [&] {
        for (size_t i = 0; i < senders.size(); ++i) {
            if (!senders[i] || senders[i]->ended(1ms)) senders[i] = std::make_unique<Client>(port(), 0, from(1, i + 1));
            senders[i]->send({static_cast<uint8_t>(0x20 + i)});
        }
    };
    ASSERT_NO_FATAL_FAILURE(keep_sending());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(exchange("127.0.0.201", static_cast<uint8_t>(0x40 + round), keep_sending));
    }
    ASSERT_NO_FATAL_FAILURE(listener_still_hears());
}

// A client that only listens, in first, then fifteen addresses that sent
// once or never: a peer new to the full bridge is refused with the bridge's
// line, each time, and the listener and the fifteen keep their places.
TEST_P(BothBridges, APeerNewToAFullBridgeIsRefusedHoweverQuietTheHolders) {
    ASSERT_NO_FATAL_FAILURE(start_serial(GetParam(), "/tmp/ttyBRIDGE"));
    ASSERT_NO_FATAL_FAILURE(listener_in_first());
    std::vector<std::unique_ptr<Client>> holders;
    for (size_t i = 1; i <= 15; ++i) {
        holders.push_back(accepted_client(0, from(1, i)));
        if (i % 2 == 0) {
            ASSERT_TRUE(holders.back()->send({static_cast<uint8_t>(i)}));
        }
    }
    const std::string refusal = "accept failed '17' clients number is greater than max client number supported(16)";
    for (size_t poll = 0; poll < 4; ++poll) {
        SCOPED_TRACE(poll);
        Client newcomer(port(), 0, from(2, poll + 1));
        ASSERT_TRUE(newcomer.connected());
        EXPECT_TRUE(newcomer.ended()) << "a newcomer to a full bridge is refused";
        EXPECT_TRUE(hvratest::wait_until([&] { return count(refusal) == poll + 1; }));
    }
    for (size_t i = 0; i < holders.size(); ++i) EXPECT_FALSE(holders[i]->ended(1ms)) << i;
    ASSERT_NO_FATAL_FAILURE(listener_still_hears());
}

INSTANTIATE_TEST_SUITE_P(Families, BothBridges, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& family) {
                             return family.param ? "BridgePess" : "Bridge";
                         });

// A client that only listens to a quiet bus is never dropped while there is
// room: it still gets the bus's bytes after a long quiet spell.
TEST_F(BridgeGateway, AListenOnlyClientStaysOnAQuietBus) {
    ASSERT_NO_FATAL_FAILURE(start_serial(false, "/tmp/ttyBRIDGE"));
    auto listener = accepted_client();
    // Past the 30 s after which a quiet client was once dropped.
    EXPECT_FALSE(listener->ended(40s)) << "dropped on a quiet bus";
    ASSERT_TRUE(line_->send({0x66}));
    EXPECT_EQ(listener->received(1), Bytes{0x66});
}

// The loop timeout is 300 us; its step only logs a debug line. Where the log
// level drops that line the bridge sleeps until the bus or a client brings
// something, rather than wake a thousand times a second; where the level
// keeps it, the line comes at each quiet timeout.
TEST_F(BridgeGateway, AQuietBridgeWakesForItsIdleLineOnlyWhereTheLevelKeepsIt) {
    struct Case {
        int log_level;
        bool idle_lines;
    };
    for (const Case c : {Case{1, false}, Case{3, true}}) {
        SCOPED_TRACE(c.log_level);
        ASSERT_NO_FATAL_FAILURE(start_serial(false, "/tmp/ttyBRIDGE", c.log_level));
        auto client = accepted_client();
        const std::string idle_line = "[hvrad] BRGG: Nothing to process in the last 300 µseconds, proceed with "
                                      "polling FSM evaluation";
        if (c.idle_lines) {
            EXPECT_TRUE(hvratest::wait_until([&] { return count(idle_line) >= 3; }));
        } else {
            const hvratest::IdleUse use = hvratest::idle_use(gateway_.pid(), 1s);
            ASSERT_TRUE(use.measured);
            EXPECT_LE(use.wakeups, 20) << "woke for a timeout with nothing to do";
            EXPECT_EQ(count("Nothing to process"), 0u);
        }
        // Asleep or not, the next chunk goes through at once.
        ASSERT_TRUE(line_->send({0x42, 0x43}));
        EXPECT_EQ(client->received(2), (Bytes{0x42, 0x43}));
        client.reset();
        gateway_.stop();
        line_.reset();
        MainManagerFixture::TearDown();
        MainManagerFixture::SetUp();
    }
}

TEST_F(BridgeGateway, APanelPinRelayedThroughThePessTwinIsNeverLogged) {
    ASSERT_NO_FATAL_FAILURE(start_serial(true, "/tmp/ttyBRIDGE"));
    auto client = accepted_client();
    // The PESS gateway's password message 0x50 for the PIN 4719: FF 02, the
    // id, the PIN packed two digits a byte, the 16-bit sum, FF 03.
    const Bytes login = {0xFF, 0x02, 0x50, 0x47, 0x19, 0x00, 0x00, 0x00, 0x00, 0xB0, 0xFF, 0x03};
    ASSERT_TRUE(client->send(login));
    EXPECT_EQ(line_->received(login.size()), login);
    // The panel answers; the chunk back is logged as before.
    ASSERT_TRUE(line_->send({0xFF, 0x02, 0x51, 0x01}));
    EXPECT_EQ(client->received(4), (Bytes{0xFF, 0x02, 0x51, 0x01}));
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed("Receiving datagram from bus 'FF025101'"); }));
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed("Reading from client <"); }));
    EXPECT_TRUE(hvratest::no_secret_in(gateway_.output(), {"4719", "471900"}));
}

}  // namespace bridgetest

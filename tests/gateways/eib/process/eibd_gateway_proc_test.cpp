// The EIBD gateway against a real knxd on a dummy bus: a seeded database with
// its section behind a real main manager, plain TCP clients of its notify
// port reading with the one notify-stream reader. Group writes put on the
// bus reach every client as whole frames with good check octets; a fake KNX
// daemon of a few lines hands the bus monitor frames knxd would never pass
// on (bad check octets, lone acknowledge and busy bytes), none of which
// reaches a client; the give-way rule at a full list, dropped clients, a
// daemon that is away and a database without a section.
#include <arpa/inet.h>
#include <eibtypes.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EIBDGatewayutil.h"
#include "connection_places.h"
#include "EIBDutil.h"
#include "EIButil.h"
#include "dbmanager_processes.h"
#include "gateway_pipes.h"
#include "eibd_notify_stream.h"
#include "knxd_bus.h"
#include "main_manager_fixture.h"
#include "sockets.h"

using namespace std::chrono_literals;
using hvratest::Process;

namespace {

constexpr int kProcessId = 7;
constexpr int kEibdNotifyPort = 45221;
constexpr uint16_t kGroup101 = 0x0801;  // 1/0/1

std::string seed(const std::string& url) {
    return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
           "(1, 'EIBDTPUART', 'bus monitor', 'EIBD', 1, 7), (2, 'EIBDTPUART-other', 'other process', 'EIBD', 1, 8);"
           "INSERT INTO HVRA_EIBD_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
           "('HVRA_EIBD_EIBDTPUART_LOCATIONURL', '" + url + "', 1), ('X', '1', 2);";
}

// A plain TCP client of the notify port, from 127.0.0.1 or from the loopback
// address `from` (a host of its own to the gateway).
class NotifyClient {
public:
    bool connect(const std::string& from = "") {
        if (from.empty()) {
            fd_.reset(make_internettcpclient_socket("127.0.0.1", kEibdNotifyPort));
            return static_cast<bool>(fd_);
        }
        fd_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in own{};
        own.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &own.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(kEibdNotifyPort));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_.get(), reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0 ||
            ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
            fd_.reset();
        return static_cast<bool>(fd_);
    }
    // Reads until `count` frames came or the time is up; the frames.
    const std::vector<std::string>& wait_frames(size_t count, std::chrono::milliseconds timeout = 10s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (frames_.size() < count && !ended_ && std::chrono::steady_clock::now() < until) read_some(100);
        return frames_;
    }
    // True once the gateway closed this connection.
    bool ended_within(std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!ended_ && std::chrono::steady_clock::now() < until) read_some(100);
        return ended_;
    }
    // True once the gateway closed it, by what came so far.
    bool ended_now() {
        read_some(0);
        return ended_;
    }
    const std::vector<std::string>& frames() const { return frames_; }
    void close() { fd_.reset(); }

private:
    void read_some(int ms) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return;
        char bytes[512];
        const ssize_t n = recv(fd_.get(), bytes, sizeof bytes, 0);
        if (n <= 0) {
            ended_ = true;
            return;
        }
        for (std::string& f : reader_.take(std::string_view(bytes, static_cast<size_t>(n))))
            frames_.push_back(std::move(f));
    }
    UniqueFd fd_;
    NotifyStreamReader reader_{"test client"};
    std::vector<std::string> frames_;
    bool ended_ = false;
};

bool check_octet_holds(const std::vector<uint8_t>& frame) {
    uint8_t x = 0xFF;
    for (uint8_t b : frame) x ^= b;
    return !frame.empty() && x == 0;
}

// A fake KNX daemon on a local socket: it takes one client, answers its
// request to open the virtual bus monitor, and hands it `packets` once the
// file `go` exists.
int fake_daemon(const std::string& path, const std::string& go, const std::vector<std::vector<uint8_t>>& packets) {
    const UniqueFd server(make_local_socket(path, 4));
    if (!server) return 1;
    std::printf("fake daemon listens\n");
    std::fflush(stdout);
    for (;;) {
        const UniqueFd client(accept(server.get(), nullptr, nullptr));
        if (!client) return 1;
        // The client library writes a request's length and its body apart,
        // so one receive may hold the length alone: read each whole.
        uint8_t head[2];
        if (recv(client.get(), head, sizeof head, MSG_WAITALL) != sizeof head) continue;
        uint8_t request[64];
        const size_t body = static_cast<size_t>(head[0] << 8 | head[1]);
        if (body < 2 || body > sizeof request ||
            recv(client.get(), request, body, MSG_WAITALL) != static_cast<ssize_t>(body))
            continue;
        const uint8_t open_reply[] = {0x00, 0x02, EIB_OPEN_VBUSMONITOR >> 8, EIB_OPEN_VBUSMONITOR & 0xFF};
        if (send(client.get(), open_reply, sizeof open_reply, MSG_NOSIGNAL) != sizeof open_reply) continue;
        while (access(go.c_str(), F_OK) != 0) usleep(10000);
        for (const auto& packet : packets) {
            std::vector<uint8_t> message{0, static_cast<uint8_t>(packet.size() + 2),
                                         static_cast<uint8_t>(EIB_BUSMONITOR_PACKET >> 8),
                                         static_cast<uint8_t>(EIB_BUSMONITOR_PACKET & 0xFF)};
            message.insert(message.end(), packet.begin(), packet.end());
            send(client.get(), message.data(), message.size(), MSG_NOSIGNAL);
        }
        // Holds the connection: the child waits for the next packet.
        pause();
    }
}

class EibdGateway : public managertest::MainManagerFixture {
protected:
    void TearDown() override {
        gateway_.stop();
        MainManagerFixture::TearDown();
    }

    void start_gateway(const std::string& statements, bool wait_loop = true) {
        ASSERT_EQ(managertest::sql(statements), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        ASSERT_NO_FATAL_FAILURE(launch(wait_loop));
    }
    // The gateway process alone, on the sections already there.
    void launch(bool wait_loop = true) {
        gateway_ = Process::start_body("EIBD gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_EIBDGateway(getppid(), kProcessId);
        });
        if (wait_loop) {
            ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] EIBDGateway service loop started pid=")));
        }
    }

    // Group writes of one data byte each, to 1/0/1 through knxd.
    static void write_group(uint8_t value) {
        ASSERT_EQ(eibd_tpuart_sendgroupwritedatagram(hvratest::kKnxdLocalUrl, kGroup101, 8,
                                                     std::vector<uint8_t>{value}),
                  0);
    }
    // The bus-monitor child may open its monitor a moment after the client
    // connects: writes go until one arrives; the frames seen.
    static void first_frame(NotifyClient& client) {
        for (int i = 0; i < 50 && client.frames().empty(); ++i) {
            write_group(0xFF);
            client.wait_frames(1, 200ms);
        }
        ASSERT_FALSE(client.frames().empty());
    }

    size_t count(const std::string& fragment) const {
        const std::string out = gateway_.output();
        size_t n = 0;
        for (size_t at = 0; (at = out.find(fragment, at)) != std::string::npos; ++at) ++n;
        return n;
    }

    Process gateway_;
};

// The last data byte of a group write frame.
uint8_t value_of(const std::string& frame) {
    const std::vector<uint8_t> bytes = notify_frame_bytes(frame);
    return bytes.size() >= 2 ? bytes[bytes.size() - 2] : 0;
}

TEST_F(EibdGateway, GroupWritesReachEveryClientWholeAndInOrder) {
    hvratest::KnxdBus knxd;
    ASSERT_NO_FATAL_FAILURE(knxd.start());
    ASSERT_NO_FATAL_FAILURE(start_gateway(seed("local:/tmp/eib")));
    NotifyClient first, second;
    ASSERT_TRUE(first.connect());
    ASSERT_NO_FATAL_FAILURE(first_frame(first));
    ASSERT_TRUE(second.connect());
    ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations") >= 2; }));

    // One write: one frame, the group write to 1/0/1 as the bus carried it.
    const size_t before = first.frames().size();
    write_group(0x2A);
    ASSERT_EQ(first.wait_frames(before + 1).size(), before + 1);
    ASSERT_EQ(second.wait_frames(1).size(), 1U);
    const std::vector<uint8_t> frame = notify_frame_bytes(second.frames()[0]);
    const auto parts = hvratest::take_apart(frame);
    ASSERT_TRUE(parts);
    EXPECT_TRUE(parts->group);
    EXPECT_EQ(parts->destination, kGroup101);
    EXPECT_EQ(parts->apdu, (std::vector<uint8_t>{0x00, 0x80, 0x2A}));
    EXPECT_TRUE(check_octet_holds(frame));
    EXPECT_EQ(second.frames()[0], first.frames().back());
    EXPECT_EQ(second.frames()[0], convert_eibdatagramtohexstring(frame)) << "upper-case hexadecimal text";

    // A burst arrives whole and in order at both clients.
    for (uint8_t v = 1; v <= 40; ++v) ASSERT_NO_FATAL_FAILURE(write_group(v));
    for (NotifyClient* client : {&first, &second}) {
        const std::vector<std::string>& got = client->wait_frames(client == &first ? before + 41 : 41);
        std::vector<uint8_t> values;
        for (size_t i = got.size() - 40; i < got.size(); ++i) {
            EXPECT_TRUE(check_octet_holds(notify_frame_bytes(got[i])));
            values.push_back(value_of(got[i]));
        }
        std::vector<uint8_t> expected;
        for (uint8_t v = 1; v <= 40; ++v) expected.push_back(v);
        EXPECT_EQ(values, expected);
    }
    EXPECT_FALSE(gateway_.printed("has exited, trying to reactivate it"));
}

TEST_F(EibdGateway, FramesFailingTheirCheckOctetNeverReachAClient) {
    std::vector<uint8_t> good{0xBC, 0x11, 0x05, 0x08, 0x01, 0xE1, 0x00, 0x81};
    uint8_t x = 0;
    for (uint8_t b : good) x ^= b;
    std::vector<uint8_t> bad = good;
    bad.push_back(static_cast<uint8_t>(x));  // not inverted
    good.push_back(static_cast<uint8_t>(~x));
    Process daemon = Process::start_body("fake KNX daemon", [good, bad] {
        return fake_daemon("/tmp/fake-eib", "/tmp/fake-eib.go", {bad, {0xCC}, {0xC0}, {0x42}, good});
    });
    ASSERT_TRUE(daemon.ready(hvratest::prints("fake daemon listens")));
    ASSERT_NO_FATAL_FAILURE(start_gateway(seed("local:/tmp/fake-eib")));
    NotifyClient client;
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations") >= 1; }));
    hvratest::write_file("/tmp/fake-eib.go", "");
    const auto& got = client.wait_frames(1);
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0], convert_eibdatagramtohexstring(good));
    EXPECT_FALSE(client.wait_frames(2, 300ms).size() > 1);
    // The bad frame and the stray byte are logged; the acknowledge and busy bytes are not.
    EXPECT_EQ(count("EIBDModules->perform_module_busmonitor_eibd_tpuart datagram '" +
                    convert_eibdatagramtohexstring(bad) + "' failed CRC check!"),
              1U);
    EXPECT_EQ(count("datagram '42' failed CRC check!"), 1U);
    EXPECT_FALSE(gateway_.printed("datagram 'CC' failed"));
    EXPECT_FALSE(gateway_.printed("datagram 'C0' failed"));
}

// 128 hosts with a listener each, none of which ever sends: a box listener
// that comes later takes the place of the one first seen latest; a client
// that went frees its place for the next at once.
TEST_F(EibdGateway, ListenersOfManyHostsCannotLockABoxListenerOut) {
    hvratest::KnxdBus knxd;
    ASSERT_NO_FATAL_FAILURE(knxd.start());
    ASSERT_NO_FATAL_FAILURE(start_gateway(seed("local:/tmp/eib")));
    std::vector<NotifyClient> clients(128);
    for (size_t i = 0; i < clients.size(); ++i) ASSERT_TRUE(clients[i].connect("127.0.1." + std::to_string(i + 1)));
    ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations") >= 128; }));
    // Another host's, new to the full list, is refused.
    NotifyClient late;
    ASSERT_TRUE(late.connect("127.0.2.1"));
    EXPECT_TRUE(late.ended_within(5s));
    EXPECT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("accept failed '128' clients number is greater than max client number supported(127)");
    }));
    // The box's own takes the place of the one first seen latest.
    NotifyClient box;
    ASSERT_TRUE(box.connect());
    EXPECT_TRUE(clients.back().ended_within(5s)) << "the one first seen latest gives way";
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return gateway_.printed("of 127.0.1.128 gives its place to a new client of 127.0.0.1"); }));
    ASSERT_NO_FATAL_FAILURE(first_frame(box));
    EXPECT_FALSE(box.ended_within(100ms));

    // A client that went frees its place at once, with no send to find it
    // gone: the next one takes it without anyone giving way.
    clients[5].close();
    const size_t given = count("gives its place");
    NotifyClient again;
    ASSERT_TRUE(again.connect("127.0.2.3"));
    ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations") >= 130; }));
    EXPECT_EQ(count("gives its place"), given);
    write_group(0x33);
    ASSERT_EQ(again.wait_frames(1).size(), 1U);
    EXPECT_EQ(value_of(again.frames()[0]), 0x33);
    EXPECT_FALSE(again.ended_within(100ms));
    EXPECT_FALSE(box.ended_within(1ms));
}

// 128 addresses connect once and close before a listener comes, on a quiet
// bus (no send finds them gone): each close gives its place back as it
// happens, so that the listener of an address new to the service is served
// at its first try, and no place is taken from anyone for it.
TEST_F(EibdGateway, ClosedConnectionsGiveTheirPlacesBackAtOnce) {
    hvratest::KnxdBus knxd;
    ASSERT_NO_FATAL_FAILURE(knxd.start());
    ASSERT_NO_FATAL_FAILURE(start_gateway(seed("local:/tmp/eib")));
    {
        std::vector<NotifyClient> once(128);
        for (size_t i = 0; i < once.size(); ++i) ASSERT_TRUE(once[i].connect("127.0.1." + std::to_string(i + 1)));
        ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations") >= 128; }));
    }
    NotifyClient listener;
    ASSERT_TRUE(listener.connect("127.0.2.1"));
    ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations") >= 129; }))
        << "the listener was refused";
    ASSERT_NO_FATAL_FAILURE(first_frame(listener));
    EXPECT_FALSE(listener.ended_within(100ms));
    EXPECT_FALSE(gateway_.printed("supported(127)"));
    EXPECT_FALSE(gateway_.printed("gives its place"));
}

// The box's own listener (127.0.0.1, where its bus monitor connects from)
// and another box's, both in before 300 addresses that connect again and
// again: a newcomer at the full list takes the place its own address's
// older connection gave back as it closed, or is refused, so neither
// listener is ever cut, and both
// hear the bus. The other box's listener, back on a new connection while
// they come, is still seen since its first.
TEST_F(EibdGateway, ManyAddressesChurningCutNeitherTheBoxsListenerNorOneInBeforeThem) {
    hvratest::KnxdBus knxd;
    ASSERT_NO_FATAL_FAILURE(knxd.start());
    ASSERT_NO_FATAL_FAILURE(start_gateway(seed("local:/tmp/eib")));
    NotifyClient own;
    NotifyClient other;
    ASSERT_TRUE(own.connect());
    ASSERT_TRUE(other.connect("127.0.0.3"));
    ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations") >= 2; }));
    ASSERT_NO_FATAL_FAILURE(first_frame(own));
    const auto address = [](size_t i) {
        return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
    };
    std::vector<std::unique_ptr<NotifyClient>> churn(300);
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < churn.size(); ++i) {
            churn[i] = std::make_unique<NotifyClient>();
            ASSERT_TRUE(churn[i]->connect(address(i)));
            // Back while addresses never seen before keep coming (once the
            // gateway has taken those before it, so that it comes among them
            // and not after).
            // In the first round each connection is taken or refused
            // with a line of its own.
            const auto met = [&] { return count("saving client informations") + count("supported(127)"); };
            if (round == 0 && i == 200) {
                ASSERT_TRUE(hvratest::wait_until([&] { return met() >= 2 + i + 1; }));
                other = NotifyClient();
                ASSERT_TRUE(other.connect("127.0.0.3"));
                ASSERT_TRUE(hvratest::wait_until([&] { return met() >= 3 + i + 1; }));
            }
        }
    }
    // The gateway takes its connections in turn: once a last newcomer's
    // refusal is logged, it has met all the others.
    NotifyClient last;
    ASSERT_TRUE(last.connect("127.0.9.9"));
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed("supported(127)"); }));
    EXPECT_FALSE(gateway_.printed("of 127.0.0.1 gives its place")) << "the box's own listener was cut";
    // On failure, what the gateway said of a listener.
    const auto lines_of = [&](const std::string& of) {
        std::string lines;
        std::istringstream out(gateway_.output());
        for (std::string line; std::getline(out, line);)
            if (line.find(of) != std::string::npos) lines += line + "\n";
        return lines;
    };
    const auto heard = [](NotifyClient& box) {
        for (const auto& frame : box.frames()) {
            if (value_of(frame) == 0x44) return true;
        }
        return false;
    };
    for (int i = 0; i < 50 && !(heard(own) && heard(other)); ++i) {
        write_group(0x44);
        for (NotifyClient* box : {&own, &other}) {
            if (!heard(*box)) box->wait_frames(box->frames().size() + 1, 200ms);
        }
    }
    for (NotifyClient* box : {&own, &other}) {
        const std::string who = box == &own ? "127.0.0.1" : "127.0.0.3";
        EXPECT_TRUE(heard(*box)) << who << ":\n" << lines_of(who);
        EXPECT_FALSE(box->ended_within(100ms)) << who << " was cut";
    }
}

// A listener served first, then 128 addresses that keep their connections
// and connect again when cut or refused; the gateway is killed (its whole
// group, as at a power cut) and started again while they go on and take
// every place: the listener, back after them, gets a place at its first try
// and hears the bus.
TEST_F(EibdGateway, AListenerServedFirstGetsItsPlaceAfterAKillWhile128KeepComing) {
    hvratest::KnxdBus knxd;
    ASSERT_NO_FATAL_FAILURE(knxd.start());
    ASSERT_NO_FATAL_FAILURE(start_gateway(seed("local:/tmp/eib")));
    const auto address = [](size_t i) { return "127.0.1." + std::to_string(i + 1); };
    std::vector<std::unique_ptr<NotifyClient>> crowd(128);
    // Each one cut or refused (its stream ended) connects again.
    const auto keep_coming = [&] {
        for (size_t i = 0; i < crowd.size(); ++i) {
            if (crowd[i] && !crowd[i]->ended_now()) continue;
            crowd[i] = std::make_unique<NotifyClient>();
            crowd[i]->connect(address(i));
        }
    };
    {
        NotifyClient listener;
        ASSERT_TRUE(listener.connect("127.0.0.200"));
        ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations") >= 1; }));
        ASSERT_FALSE(listener.ended_within(kEarnRank)) << "served over time";
        // The crowd's first comers find it holding its place.
        ASSERT_NO_FATAL_FAILURE(keep_coming());
        ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations") >= 128; }));
    }
    struct stat kept{};
    ASSERT_TRUE(hvratest::wait_until([&] { return stat("/etc/hvrad/EIBDGateway_7.served", &kept) == 0; }))
        << "the first served are not kept";
    ASSERT_EQ(kill(-gateway_.pid(), SIGKILL), 0);
    gateway_.wait();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(gateway_.printed("first served: 1 read from /etc/hvrad/EIBDGateway_7.served")) << gateway_.output();
    ASSERT_TRUE(hvratest::wait_until([&] {
        keep_coming();
        return count("saving client informations") >= 128;
    })) << "the 128 did not take every place again";
    NotifyClient back;
    ASSERT_TRUE(back.connect("127.0.0.200"));
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return gateway_.printed("gives its place to a new client of 127.0.0.200"); }))
        << "the listener was refused";
    ASSERT_NO_FATAL_FAILURE(first_frame(back));
    EXPECT_FALSE(back.ended_within(100ms));
}

// Another box's listener, connected before anyone, then one host fills the
// rest of the notify service: a newcomer from a third box takes the place of
// that host's oldest connection, not of the oldest of all, and the host's own
// newcomers then push out only its own.
TEST_F(EibdGateway, AHostHoldingEveryPlaceGivesWayToAnother) {
    hvratest::KnxdBus knxd;
    ASSERT_NO_FATAL_FAILURE(knxd.start());
    ASSERT_NO_FATAL_FAILURE(start_gateway(seed("local:/tmp/eib")));
    NotifyClient other;
    ASSERT_TRUE(other.connect("127.0.0.3"));
    ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations") >= 1; }));
    std::vector<NotifyClient> host(127);
    for (NotifyClient& c : host) ASSERT_TRUE(c.connect("127.0.0.2"));
    ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations") >= 128; }));
    NotifyClient third;
    ASSERT_TRUE(third.connect("127.0.0.4"));
    EXPECT_TRUE(host[0].ended_within(5s)) << "the host's oldest gives way";
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return gateway_.printed("of 127.0.0.2 gives its place to a new client of 127.0.0.4"); }));
    NotifyClient newcomer;
    ASSERT_TRUE(newcomer.connect("127.0.0.2"));
    EXPECT_TRUE(host[1].ended_within(5s)) << "the host's next oldest, not another box's only one";
    ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations") >= 130; }));
    // The bus monitor may still be connecting to knxd (or connecting anew
    // after a failed read), and a telegram written meanwhile reaches nobody:
    // the group is written until both boxes heard it.
    const auto heard = [](NotifyClient& box) {
        for (const auto& frame : box.frames()) {
            if (value_of(frame) == 0x44) return true;
        }
        return false;
    };
    for (int i = 0; i < 50 && !(heard(other) && heard(third)); ++i) {
        write_group(0x44);
        for (NotifyClient* box : {&other, &third}) {
            if (!heard(*box)) box->wait_frames(box->frames().size() + 1, 200ms);
        }
    }
    for (NotifyClient* box : {&other, &third}) {
        EXPECT_TRUE(heard(*box));
        EXPECT_FALSE(box->ended_within(100ms));
    }
}

TEST_F(EibdGateway, WithTheDaemonAwayTheChildIsRestartedWithoutLimit) {
    ASSERT_NO_FATAL_FAILURE(start_gateway(seed("local:/tmp/eib")));
    const std::string gave_up =
        "EIBDModules->perform_module_busmonitor_eibd_tpuart eibd_tpuart_connect failed for eibd location "
        "'local:/tmp/eib'";
    ASSERT_TRUE(hvratest::wait_until([&] { return count(gave_up) >= 2; }, 40s));
    EXPECT_GE(count("has exited, trying to reactivate it"), 1U);
    EXPECT_TRUE(gateway_.running());
    // Once the daemon is there, the restarted child serves.
    hvratest::KnxdBus knxd;
    ASSERT_NO_FATAL_FAILURE(knxd.start());
    NotifyClient client;
    ASSERT_TRUE(client.connect());
    for (int i = 0; i < 100 && client.frames().empty(); ++i) {
        write_group(7);
        client.wait_frames(1, 200ms);
    }
    EXPECT_FALSE(client.frames().empty());
}

TEST_F(EibdGateway, LinesOfOtherWordsOrMissingFieldsAreDroppedAndTheRestForwarded) {
    hvratest::KnxdBus knxd;
    ASSERT_NO_FATAL_FAILURE(knxd.start());
    ASSERT_NO_FATAL_FAILURE(start_gateway(seed("local:/tmp/eib")));
    NotifyClient client;
    ASSERT_TRUE(client.connect());
    ASSERT_NO_FATAL_FAILURE(first_frame(client));
    const UniqueFd pipe = hvratest::into_gateway_pipe(gateway_.pid());
    ASSERT_TRUE(pipe);
    // In one write, and the last frame over two.
    const std::string lines = "SENDGRAM|UNCODED|UNCODED|BC11050801E100813E\nRECDGRAM|UNCODED\n"
                              "recdgram|UNCODED|UNCODED|BC11050801E100813E\nRECDGRAM|UNCODED|UNC";
    ASSERT_EQ(write(pipe.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    const size_t before = client.frames().size();
    ASSERT_EQ(client.wait_frames(before + 1).size(), before + 1);
    const std::string rest = "ODED|BC11050801E100813E\n";
    ASSERT_EQ(write(pipe.get(), rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ASSERT_EQ(client.wait_frames(before + 2).size(), before + 2);
    EXPECT_EQ(client.frames()[before], "BC11050801E100813E");
    EXPECT_EQ(client.frames()[before + 1], "BC11050801E100813E");
    EXPECT_TRUE(gateway_.printed("EIBDGatewayutil->perform_EIBDGateway unknown Request 'SENDGRAM' from "
                                 "eibdlisteners, ignoring notify"));
    EXPECT_TRUE(gateway_.printed("EIBDGatewayutil->perform_EIBDGateway strtok failed parsing 'DataLength' tag"));
    EXPECT_FALSE(client.wait_frames(before + 3, 300ms).size() > before + 2);
}

TEST_F(EibdGateway, TheDiagnosticClientPrintsTheStreamUntilItEnds) {
    // Nothing listens yet.
    EXPECT_EQ(eibdgateway_busmonitor_request("127.0.0.1", kEibdNotifyPort), kEibdBusMonitorNoConnection);
    hvratest::KnxdBus knxd;
    ASSERT_NO_FATAL_FAILURE(knxd.start());
    ASSERT_NO_FATAL_FAILURE(start_gateway(seed("local:/tmp/eib")));
    Process diagnostic = Process::start_body("diagnostic client", [] {
        const int code = eibdgateway_busmonitor_request("127.0.0.1", kEibdNotifyPort);
        std::printf("\nresult %d\n", code);
        std::fflush(stdout);
        return 0;
    });
    ASSERT_TRUE(hvratest::wait_until([&] { return count("saving client informations") >= 1; }));
    for (int i = 0; i < 50 && !diagnostic.printed("BC"); ++i) {
        write_group(0x21);
        hvratest::wait_until([&] { return diagnostic.printed("BC"); }, 200ms);
    }
    EXPECT_TRUE(diagnostic.printed("BC"));
    gateway_.stop();
    ASSERT_EQ(diagnostic.wait(), 0);
    EXPECT_TRUE(diagnostic.printed("result 1907"));
    EXPECT_TRUE(diagnostic.printed("EIBDGatewayutil->eibdgateway_busmonitor_request recv reading response failed "
                                   "with error 'Success' for BusMonitor (server shutdown)"));
}

TEST_F(EibdGateway, WithoutASectionItEndsWithItsLine) {
    ASSERT_NO_FATAL_FAILURE(start_gateway(
        "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
        "(2, 'EIBDTPUART', 'other process', 'EIBD', 1, 8);"
        "INSERT INTO HVRA_EIBD_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ('X', '1', 2);",
        false));
    const int status = gateway_.wait();
    ASSERT_TRUE(WIFEXITED(status)) << hvratest::describe_status(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(gateway_.printed("EIBDGatewayutil->perform_EIBDGateway error: no EIB/KNX communication way defined"));
}

}  // namespace

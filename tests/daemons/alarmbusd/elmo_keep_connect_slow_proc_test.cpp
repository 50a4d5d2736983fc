// The keep-connect thread against the panel simulator on a loopback port
// and on a pseudo-terminal: each test waits out its 5-s limits (the first
// wait on the notify pipe, the wait before each attempt, a silent panel's
// read, the 15 s an asynchronous request waits for the talker's gap).
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Class_ElMo_Base.h"
#include "elmo_panel_sim.h"
#include "panel_test_kit.h"
#include "testsupport.h"

using namespace hvratest;
using namespace std::chrono_literals;
using Sim = ElmoPanelSim;
using Bytes = Sim::Bytes;
using Link = Class_ElMo_Base;

namespace {

constexpr const char* kUserCode = "564738";
constexpr const char* kEtrlanPassword = "etr-pw-2291";

// Records of the notify pipe as "code/value" until `record` came (included).
std::vector<std::string> records_until(int fd, const std::string& record, std::chrono::seconds limit) {
    std::vector<std::string> seen;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        uint8_t b[4];
        if (read(fd, b, sizeof b) != 4) break;
        seen.push_back(std::to_string(b[0] | b[1] << 8) + "/" + std::to_string(b[2] | b[3] << 8));
        if (seen.back() == record) break;
    }
    return seen;
}

// The syslog messages from line `from` on, in order, that are one of `wanted`.
std::vector<std::string> lines_among(const std::vector<std::string>& wanted, size_t from) {
    std::vector<std::string> out;
    const std::vector<std::string> lines = syslog_lines();
    for (size_t i = from; i < lines.size(); ++i)
        for (const std::string& w : wanted)
            if (lines[i].ends_with(": " + w)) out.push_back(w);
    return out;
}

// The link as the daemon sets it up: the log-in saved, the notify pipe and
// the keep-connect thread started, with the link Closed.
std::unique_ptr<Link> daemon_link(bool tcp, Sim& sim, int& notify, const char* etrlanPassword = nullptr) {
    auto link = std::make_unique<Link>();
    EXPECT_EQ(tcp ? link->SetCommunicationToIP("127.0.0.1", sim.port(), etrlanPassword)
                  : link->SetCommunicationToUSB(sim.device_path().c_str()),
              1);
    link->Save_Password(1, 5, kUserCode);
    notify = link->ActivateNotify();
    link->SetTalkerWait(5000, 100);
    EXPECT_EQ(link->CreateKeepConnectThread(), 1);
    return link;
}

std::vector<std::chrono::steady_clock::time_point> times_of(Sim& sim, uint8_t code) {
    std::vector<std::chrono::steady_clock::time_point> out;
    for (const auto& f : sim.timed_frames())
        if (f.code() == code) out.push_back(f.at);
    return out;
}

}  // namespace

// From cold: the first 5-s wait on the pipe times out, the attempt waits 5 s
// more, then the handshake and the log-in (through an ETRLAN that asks for
// its own password, and on the panel's USB port); neither secret in any log line.
TEST(ElmoKeepConnect, ColdStartReachesEstablished) {
    ASSERT_TRUE(syslog_caught_up());
    const size_t from = syslog_lines().size();
    for (const bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "ETRLAN" : "USB");
        std::unique_ptr<Sim> sim = tcp ? std::make_unique<Sim>(0) : std::make_unique<Sim>();
        sim->connects();
        sim->logs_in(0x06);
        if (tcp) sim->etrlan("ETRLAN 2.1 Password:", "Password %s OK\r\n");
        int notify = -1;
        const auto started = std::chrono::steady_clock::now();
        auto link = daemon_link(tcp, *sim, notify, tcp ? kEtrlanPassword : nullptr);
        EXPECT_EQ(records_until(notify, "2/1", 30s), (std::vector<std::string>{"1/2", "1/3", "1/0", "2/1"}));
        EXPECT_GE(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_EQ(link->GetCommunicationStatus(), Link::kEstablished);
        EXPECT_EQ(sim->frames(), (std::vector<Bytes>{Sim::frame(1, {'!'}), Sim::frame(1, {'A', 0, 5, 0x56, 0x47, 0x38})}));
        if (tcp) {
            EXPECT_EQ(sim->passwords(), std::vector<std::string>{kEtrlanPassword});
        }
    }
    ASSERT_TRUE(syslog_caught_up());
    const std::vector<std::string> wanted = {
        "Waiting 5 second before try to connect", "Trying to Connect to Central", "Connection Opened",
        "Connection Handshaking", "Connection Established", "Password Accepted"};
    std::vector<std::string> twice = wanted;
    twice.insert(twice.end(), wanted.begin(), wanted.end());
    EXPECT_EQ(lines_among(wanted, from), twice);
    std::string all;
    for (const std::string& line : syslog_lines()) all += line + "\n";
    EXPECT_TRUE(no_secret_in(all, {kUserCode, kEtrlanPassword}));
}

// A log-in answer of 8 bytes: Error on Read, the link closed, a new attempt
// after the 5-s wait. A refusal leaves the link Established, no new attempt.
TEST(ElmoKeepConnect, LogInVerdictsAndTheReconnect) {
    Sim sim(0);
    sim.connects();
    sim.logs_in(0x06, true);
    int notify = -1;
    auto link = daemon_link(true, sim, notify);
    EXPECT_EQ(records_until(notify, "1/1", 30s), (std::vector<std::string>{"1/2", "1/3", "1/0", "1/254", "1/1"}));
    sim.logs_in(0x15);
    EXPECT_EQ(records_until(notify, "2/0", 20s), (std::vector<std::string>{"1/2", "1/3", "1/0", "2/0"}));
    const auto logins = times_of(sim, 'A');
    const auto connects = times_of(sim, '!');
    ASSERT_EQ(logins.size(), 2u);
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_GE(connects[1] - logins[0], 5s);
    EXPECT_EQ(link->GetCommunicationStatus(), Link::kEstablished);
    EXPECT_TRUE(wait_for_syslog("Password Refused"));
    // Refused, and still Established: the thread leaves the link alone.
    EXPECT_TRUE(records_until(notify, "never", 7s).empty());
    EXPECT_EQ(sim.codes(), "!A!A");
}

// A panel that never answers: each attempt costs its 5-s wait and its own
// 5-s read, and the thread keeps trying.
TEST(ElmoKeepConnect, SilentPanelGetsAnAttemptEveryTenSeconds) {
    Sim sim(0);
    int notify = -1;
    auto link = daemon_link(true, sim, notify);
    ASSERT_TRUE(sim.wait_frames(2, 40s));
    const auto connects = times_of(sim, '!');
    EXPECT_GE(connects[1] - connects[0], 10s);
    EXPECT_LT(connects[1] - connects[0], 14s);
    EXPECT_EQ(sim.codes(), "!!");
    EXPECT_TRUE(syslog_contains("Connection Fail"));
}

// Link down: the command waits for the reconnect and goes out after the
// log-in and before the next poll.
TEST(ElmoKeepConnect, CommandGivenWhileDownGoesOutAfterTheReconnect) {
    Sim sim(0);
    sim.connects();
    sim.logs_in(0x06);
    sim.acknowledges('-');
    const Bytes status = {'?', 1, 2, 3};
    sim.reports('?', status);
    int notify = -1;
    auto link = daemon_link(true, sim, notify);
    link->SetTalkerWait(200, 100);
    ASSERT_EQ(link->CreateTalkerThread(), 1);
    ASSERT_EQ(link->Add_Polling_Request(1, 1, reinterpret_cast<const uint8_t*>("?"), 1), 1);
    ASSERT_FALSE(records_until(notify, "6/1", 30s).empty());
    // A spoilt answer fails the poll; the link is closed and waits 5 s.
    sim.answer('?', Sim::Script{{Sim::wire(Sim::spoilt(Sim::frame(1, status)))}});
    const std::vector<std::string> down = records_until(notify, "1/1", 10s);
    ASSERT_FALSE(down.empty());
    EXPECT_EQ(down.back(), "1/1");
    sim.reports('?', status);
    const size_t before = sim.frames().size();
    EXPECT_EQ(link->SendELMOCommand(1, 9, 2), 1) << link->GetErrorString();
    ASSERT_TRUE(sim.wait_frames(before + 4));
    EXPECT_EQ(sim.codes().substr(before, 4), "!A-?");
}

// With the panel gone for good, the command gives up after 15 s and says
// so; nothing reaches the line.
TEST(ElmoKeepConnect, CommandGivesUpAfterFifteenSeconds) {
    Sim sim(0);
    auto link = std::make_unique<Link>();
    ASSERT_EQ(link->SetCommunicationToIP("127.0.0.1", sim.port(), nullptr), 1);
    ASSERT_EQ(link->CreateTalkerThread(), 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(link->SendELMOCommand(1, 1, 1), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_TRUE(wait_for_syslog("Asynk - No gap from TalkerThread in 15 s, message not sent"));
    // A second one after it still gets its own 15 s, and the gate is free.
    auto second = std::async(std::launch::async, [&] { return link->SendELMOCommand(2, 1, 1); });
    ASSERT_EQ(link->SetCommunicationToIP("127.0.0.1", sim.port(), nullptr), 1);
    sim.connects();
    sim.acknowledges('-');
    ASSERT_EQ(link->Connect(1), 1);
    EXPECT_EQ(second.get(), 1);
    EXPECT_EQ(sim.codes(), "!-");
}

// alarmbusd's panel link at work against the panel simulator on a loopback
// port: the connect handshake and the log-in called directly, the talker on
// the daemon's polling list, the answer store's events on the notify pipe,
// a panel command in the gap between two polls, the clock requests, the
// thread controls, a destroy during the reconnect's wait, and link churn for
// the thread-sanitizer tree. What waits out the link's 5-s limits is in
// elmo_keep_connect_slow_proc_test.cpp.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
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

constexpr const char* kUserCode = "918273";

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The records of a notify pipe as "code/value", read as they come.
class Records {
public:
    explicit Records(int fd) : fd_(fd) {}
    // Every record that arrives within `wait`, or until none came for 300 ms after the first.
    std::vector<std::string> take(std::chrono::milliseconds wait = 0ms) {
        std::vector<std::string> out;
        std::string r;
        while (next(out.empty() ? wait : 300ms, r)) out.push_back(r);
        return out;
    }
    // Reads until `record` came; false after `limit`. `seen` gets everything read.
    bool until(const std::string& record, std::vector<std::string>& seen, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string r;
        while (std::chrono::steady_clock::now() < end) {
            if (!next(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()), r))
                return false;
            seen.push_back(r);
            if (r == record) return true;
        }
        return false;
    }

private:
    int fd_;
    bool next(std::chrono::milliseconds wait, std::string& r) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
        uint8_t b[4];
        if (read(fd_, b, sizeof b) != 4) return false;
        r = std::to_string(b[0] | b[1] << 8) + "/" + std::to_string(b[2] | b[3] << 8);
        return true;
    }
};

const Bytes kStatus = {'?', 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
const Bytes kSectors = {'^', 0x10, 0x20, 0x30};  // 0x10 travels escaped
const Bytes kInputs = {',', 0x00, 0x00, 0x02, 0x03};

Bytes extended_of(const Bytes& payload) {
    Bytes f = Sim::frame(Sim::kAddress, payload);
    elmo::to_extended(f);
    return f;
}

// A link on the simulator, its talker created and held, connected and
// logged in when the test says so.
class ElmoWork : public ::testing::Test {
protected:
    Sim sim{0};
    std::unique_ptr<Link> link = std::make_unique<Link>();
    int notify = -1;

    void SetUp() override {
        sim.connects();
        sim.logs_in(0x06);
        sim.reports('?', kStatus);
        sim.reports('^', kSectors);
        sim.reports(',', kInputs);
        ASSERT_EQ(link->SetCommunicationToIP("127.0.0.1", sim.port(), nullptr), 1);
        link->Save_Password(1, 5, kUserCode);
        notify = link->ActivateNotify();
        link->SetTalkerWait(200, 100);
        ASSERT_EQ(link->CreateTalkerThread(), 1);
        ASSERT_EQ(link->StopTalkerThread(), 1);
    }
    void add(int id, const std::string& payload, int divisor) {
        ASSERT_EQ(link->Add_Polling_Request(id, static_cast<int>(payload.size()),
                                            reinterpret_cast<const uint8_t*>(payload.data()), divisor),
                  1);
    }
    void daemon_list() {
        add(1, "?", 1);
        add(4, ",", 3);
        add(2, "^", 2);
    }
    // Connected and logged in with the talker held, so that no poll comes
    // between the handshake and the log-in; then the talker goes.
    void connect_and_poll() {
        ASSERT_EQ(link->Connect(1), 1) << link->GetErrorString();
        ASSERT_EQ(link->SendPassword(1, 5, kUserCode, false), 1) << link->GetErrorString();
        ASSERT_EQ(Records(notify).take(), (std::vector<std::string>{"1/2", "1/3", "1/0", "2/1"}));
        ASSERT_EQ(link->StartTalkerThread(), 1);
    }
    // Waits until `count` more frames than now have come.
    void wait_more(size_t count) { ASSERT_TRUE(sim.wait_frames(sim.frames().size() + count)); }
};

// ---- Polling -------------------------------------------------------------------------------------

// IDs 1, 4, 2 with divisors 1, 3, 2: "?" on every visit of its entry, ","
// on every third and "^" on every second; each kind's first answer gives
// event 6 and the same answers none.
TEST_F(ElmoWork, DaemonsListPollsInItsCycle) {
    daemon_list();
    connect_and_poll();
    ASSERT_TRUE(sim.wait_frames(2 + 13));
    EXPECT_EQ(sim.codes().substr(0, 2 + 12), "!A??^?,?^??,^?");
    EXPECT_EQ(Records(notify).take(), (std::vector<std::string>{"6/1", "6/2", "6/4"}));
    Bytes stored;
    int length = 0;
    ASSERT_EQ(link->GetAnswer(1, length, stored), 1);
    EXPECT_EQ(stored, extended_of(kStatus));
    stored.clear();
    ASSERT_EQ(link->GetAnswer(2, length, stored), 1);
    EXPECT_EQ(stored, extended_of(kSectors));
    EXPECT_TRUE(syslog_contains("Polling Message IDx #4"));
}

TEST_F(ElmoWork, DivisorZeroIsNeverSent) {
    add(1, "?", 1);
    add(3, "\"", 0);
    sim.reports('"', {'"', 1});
    connect_and_poll();
    ASSERT_TRUE(sim.wait_frames(2 + 5));
    EXPECT_EQ(sim.codes().find('"'), std::string::npos) << sim.codes();
    EXPECT_TRUE(wait_for_syslog("Ignoring Message IDx #3"));
}

// The panel's answer changes under a running talker: one byte gives event 3,
// a longer answer 4 then 3, the same answer again nothing.
TEST_F(ElmoWork, AnswerChangesGiveTheirEvents) {
    add(1, "?", 1);
    connect_and_poll();
    Records records(notify);
    std::vector<std::string> seen;
    ASSERT_TRUE(records.until("6/1", seen));
    const struct {
        const char* name;
        Bytes payload;
        std::vector<std::string> events;
    } steps[] = {
        {"the same answer", kStatus, {}},
        {"one byte changed", {'?', 0x01, 0x02, 0x03, 0x04, 0x05, 0x07}, {"3/1"}},
        {"a longer answer", {'?', 0x01, 0x02, 0x03, 0x04, 0x05, 0x07, 0x08}, {"4/1", "3/1"}},
        {"a shorter one", kStatus, {"4/1", "3/1"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        sim.reports('?', s.payload);
        // The poll in flight may still get the old answer; the one after it
        // gets the new one and is handled before the next goes out.
        wait_more(3);
        EXPECT_EQ(records.take(), s.events);
        Bytes stored;
        int length = 0;
        ASSERT_EQ(link->GetAnswer(1, length, stored), 1);
        EXPECT_EQ(stored, extended_of(s.payload));
    }
}

TEST_F(ElmoWork, FailedPollGivesEvent5AndErrorOnRead) {
    add(7, "?", 1);
    sim.answer('?', Sim::Script{{Sim::wire(Sim::spoilt(Sim::frame(Sim::kAddress, kStatus)))}});
    connect_and_poll();
    EXPECT_EQ(Records(notify).take(10s), (std::vector<std::string>{"1/254", "5/7"}));
    EXPECT_EQ(link->GetCommunicationStatus(), Link::kErrorOnRead);
}

// ---- Commands ------------------------------------------------------------------------------------

// The command goes out in the talker's gap with its 21 bytes; the panel
// answers it in two pieces 300 ms apart, and no poll goes out before the
// answer is complete.
TEST_F(ElmoWork, CommandGoesOutBetweenTwoPolls) {
    add(1, "?", 1);
    const Bytes ack = Sim::wire(Sim::frame(Sim::kAddress, {0x06}));
    sim.answer('-', Sim::Script{{Bytes(ack.begin(), ack.begin() + 3), Bytes(ack.begin() + 3, ack.end())}, 300ms});
    connect_and_poll();
    wait_more(2);
    EXPECT_EQ(link->SendELMOCommand(2, 10, 0x0102), 1) << link->GetErrorString();
    wait_more(1);
    const auto frames = sim.timed_frames();
    size_t at = 0;
    while (at < frames.size() && frames[at].code() != '-') ++at;
    ASSERT_LT(at + 1, frames.size()) << sim.codes();
    EXPECT_EQ(frames[at - 1].code(), '?');
    EXPECT_EQ(frames[at + 1].code(), '?');
    EXPECT_GE(frames[at + 1].at - frames[at].at, 300ms);
    // Element 258 as its two bytes, high first, then zeros to the 21 bytes.
    Bytes payload(21, 0);
    payload[0] = '-', payload[1] = 2, payload[2] = 10, payload[3] = 0x01, payload[4] = 0x02;
    EXPECT_EQ(frames[at].frame, Sim::frame(1, payload));
    EXPECT_TRUE(wait_for_syslog("Sending To EL.Mo. Device ID 258 of Type 10, Value 2"));
    EXPECT_TRUE(syslog_contains("TalkerThread - Asynk's Job Ended."));
    // The command's answer has no kind: nothing was stored for it.
    EXPECT_EQ(Records(notify).take(), std::vector<std::string>{"6/1"});
}

TEST_F(ElmoWork, AsyncRequestHandsOutTheAnswerOnlyIntoAnEmptyOutput) {
    add(1, "?", 1);
    sim.clock({0x18, 0x12, 0x26, 0x09, 0x45, 0x05});
    const uint8_t code = '}';
    Bytes answer{1};
    int length = 0;
    // Refused before any wait (and before the talker's polls set the error state).
    EXPECT_EQ(link->AsyncRequest(1, &code, length, answer, false), 0);
    EXPECT_EQ(link->GetErrorString(), "Il Parametro \"Risposta\" deve essere NULL");
    connect_and_poll();
    answer.clear();
    ASSERT_EQ(link->AsyncRequest(1, &code, length, answer, false), 1);
    EXPECT_EQ(answer, Sim::frame(Sim::kAddress, {0x18, 0x12, 0x26, 0x09, 0x45, 0x05}));
    EXPECT_EQ(length, 12);
    EXPECT_EQ(link->AsyncCommand(1, nullptr), 0);
}

// ---- Plain requests and the clock -----------------------------------------------------------------

// The talker runs with an empty list, so that no poll of its sets the
// error state under the test.
TEST_F(ElmoWork, RequestIsRefusedWhileTheTalkerRuns) {
    sim.clock({0x18, 0x12, 0x26, 0x09, 0x45, 0x05});
    connect_and_poll();
    const uint8_t code = '}';
    Bytes answer;
    int length = 0;
    EXPECT_EQ(link->Request(1, 1, &code, length, answer, false), 0);
    EXPECT_EQ(link->GetErrorString(), "Can't Use Request if TalkerThread is Running");
    ASSERT_EQ(link->StopTalkerThread(), 1);
    ASSERT_EQ(link->Request(1, 1, &code, length, answer, false), 1) << link->GetErrorString();
    EXPECT_EQ(answer, Sim::frame(Sim::kAddress, {0x18, 0x12, 0x26, 0x09, 0x45, 0x05}));
    // Only the request after the stop reached the panel.
    const std::string codes = sim.codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), '}'), 1) << codes;
}

TEST_F(ElmoWork, ClockReadAndSet) {
    ASSERT_EQ(link->Connect(1), 1);
    int v[6] = {};
    sim.clock({0x18, 0x12, 0x26, 0x09, 0x45, 0x05});
    ASSERT_EQ(link->RequestTime(1, v[0], v[1], v[2], v[3], v[4], v[5]), 1) << link->GetErrorString();
    EXPECT_EQ(std::vector<int>(v, v + 6), (std::vector<int>{18, 12, 26, 9, 45, 5}));
    sim.clock({0x18, 0x12, 0x26, 0x09, 0x45, 0x05, 0x00});
    EXPECT_EQ(link->RequestTime(1, v[0], v[1], v[2], v[3], v[4], v[5]), 0);
    EXPECT_EQ(link->GetErrorString(), "Buffer Size have not size 12 but 13");

    const struct {
        const char* name;
        Bytes answer;
        int result;
        const char* error;
    } sets[] = {
        {"acknowledged", {0x06}, 1, "No ERROR On last Function Call."},
        {"refused", {0x15}, 0, "Answer is different: expected 0x06 But is 15"},
        {"too long", {0x06, 0x00}, 0, "Buffer Size have not size 7 but 8"},
    };
    for (const auto& s : sets) {
        SCOPED_TRACE(s.name);
        sim.answer('{', Sim::Script{{Sim::wire(Sim::frame(Sim::kAddress, s.answer))}});
        EXPECT_EQ(link->SetTime(1, 31, 12, 26, 23, 59, 7), s.result);
        EXPECT_EQ(link->GetErrorString(), s.error);
        EXPECT_EQ(sim.frames().back(), Sim::frame(1, {'{', 0x31, 0x12, 0x26, 0x23, 0x59, 0x07}));
    }
    // A value out of range sends nothing.
    const size_t before = sim.frames().size();
    EXPECT_EQ(link->SetTime(1, 1, 1, 26, 24, 0, 1), 0);
    EXPECT_EQ(link->GetErrorString(), "Hour is out of range");
    EXPECT_EQ(sim.frames().size(), before);
}

// ---- Connect handshake and log-in, called directly ------------------------------------------------

TEST(ElmoLogIn, VerdictsAndTheirRecords) {
    const struct {
        const char* name;
        const char* code;
        uint8_t verdict;
        bool one_byte_more;
        int result;
        int status;
        std::vector<std::string> records;
        Bytes payload;  // of the log-in frame
        const char* error;
    } cases[] = {
        {"accepted", kUserCode, 0x06, false, 1, Link::kEstablished, {"2/1"}, {'A', 0, 5, 0x91, 0x82, 0x73}, nullptr},
        {"no user code", nullptr, 0x06, false, 1, Link::kEstablished, {"2/1"}, {'A', 0, 5}, nullptr},
        {"refused", kUserCode, 0x15, false, 0, Link::kEstablished, {"2/0"}, {'A', 0, 5, 0x91, 0x82, 0x73},
         "Answer is different: expected 0x06 But is 15"},
        {"8 bytes", kUserCode, 0x06, true, 0, Link::kErrorOnRead, {"1/254"}, {'A', 0, 5, 0x91, 0x82, 0x73},
         "Buffer Size have not size 7 but 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(0);
        sim.connects();
        sim.logs_in(c.verdict, c.one_byte_more);
        Link link;
        ASSERT_EQ(link.SetCommunicationToIP("127.0.0.1", sim.port(), nullptr), 1);
        Records records(link.ActivateNotify());
        ASSERT_EQ(link.Connect(1), 1);
        EXPECT_EQ(records.take(), (std::vector<std::string>{"1/2", "1/3", "1/0"}));
        EXPECT_EQ(link.SendPassword(1, 5, c.code, false), c.result);
        EXPECT_EQ(link.GetCommunicationStatus(), c.status);
        EXPECT_EQ(records.take(), c.records);
        EXPECT_EQ(sim.frames().back(), Sim::frame(1, c.payload));
        if (c.error != nullptr) {
            EXPECT_EQ(link.GetErrorString(), c.error);
        }
    }
    EXPECT_TRUE(wait_for_syslog("Password Refused"));
    EXPECT_TRUE(syslog_caught_up());
    std::string all;
    for (const std::string& line : syslog_lines()) all += line + "\n";
    EXPECT_TRUE(no_secret_in(all, {kUserCode}));
}

// The save flag keeps what was accepted for the reconnects.
TEST(ElmoLogIn, AcceptedLogInSavedOnRequest) {
    Sim sim(0);
    sim.connects();
    sim.logs_in(0x06);
    Link link;
    ASSERT_EQ(link.SetCommunicationToIP("127.0.0.1", sim.port(), nullptr), 1);
    ASSERT_EQ(link.Connect(7), 1);
    ASSERT_EQ(link.SendPassword(7, 3, "42", true), 1);
    EXPECT_EQ(link.GetPanelAddress(), 7);
    // ReOpen logs in with the saved data, after the handshake.
    const size_t before = sim.frames().size();
    ASSERT_EQ(link.ReOpen(), 1) << link.GetErrorString();
    const auto frames = sim.frames();
    ASSERT_EQ(frames.size(), before + 2);
    EXPECT_EQ(frames[before], Sim::frame(7, {'!'}));
    EXPECT_EQ(frames[before + 1], Sim::frame(7, {'A', 0, 3, 0x42}));
    EXPECT_EQ(link.GetCommunicationStatus(), Link::kEstablished);
}

TEST(ElmoConnect, TheHandshakeAndItsRefusals) {
    const struct {
        const char* name;
        std::string answer;  // empty: the connect answer is a spoilt frame
        int result;
        std::vector<std::string> records;
    } cases[] = {
        {"CONNECT", "CONNECT", 1, {"1/2", "1/3", "1/0"}},
        {"CONNECT and more", "CONNECT 2.0 ELMO", 1, {"1/2", "1/3", "1/0"}},
        {"another word", "CONNEXION", 0, {"1/2", "1/3", "1/1"}},
        {"a spoilt frame", "", 0, {"1/2", "1/3", "1/254", "1/1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(0);
        const Bytes answer = c.answer.empty() ? Sim::spoilt(Sim::frame(1, text("CONNECT"))) : Sim::frame(1, text(c.answer));
        sim.answer('!', Sim::Script{{Sim::wire(answer)}});
        Link link;
        ASSERT_EQ(link.SetCommunicationToIP("127.0.0.1", sim.port(), nullptr), 1);
        Records records(link.ActivateNotify());
        EXPECT_EQ(link.Connect(1), c.result);
        EXPECT_EQ(records.take(), c.records);
        EXPECT_EQ(sim.frames().front(), Sim::frame(1, {'!'}));
        // Only a Closed link connects; only an Established one logs in.
        EXPECT_EQ(link.Connect(1), 0);
        if (c.result == 1) {
            EXPECT_EQ(link.GetErrorString(), "Communication isn't Closed.");
        } else {
            EXPECT_EQ(link.SendPassword(1, 5, nullptr, false), 0);
            EXPECT_EQ(link.GetErrorString(), "Communication is closed!");
        }
    }
}

// ---- Thread controls -----------------------------------------------------------------------------

TEST(ElmoThreads, ControlsWithAndWithoutThreads) {
    Link link;
    EXPECT_EQ(link.StopKeepConnectThread(), 0);
    EXPECT_EQ(link.GetError(), 1);
    EXPECT_EQ(link.GetErrorString(), "Warning: KeepConnectThreadHandle not exist.");
    EXPECT_EQ(link.StopTalkerThread(), 0);
    EXPECT_EQ(link.GetErrorString(), "Warning: TalkerThreadHandle not exist.");
    EXPECT_EQ(link.StartKeepConnectThread(), 0);
    EXPECT_EQ(link.StartTalkerThread(), 0);
    EXPECT_EQ(link.DestroyKeepConnectThread(), 1);
    EXPECT_EQ(link.DestroyTalkerThread(), 1);

    ASSERT_EQ(link.CreateKeepConnectThread(), 1);
    EXPECT_EQ(link.StopKeepConnectThread(), 1);
    EXPECT_EQ(link.StopKeepConnectThread(), 1);
    EXPECT_EQ(link.GetError(), 0);
    EXPECT_EQ(link.StartKeepConnectThread(), 1);
    ASSERT_EQ(link.CreateTalkerThread(), 1);
    EXPECT_EQ(link.StopTalkerThread(), 1);
    EXPECT_EQ(link.StopTalkerThread(), 1);
    EXPECT_EQ(link.DestroyTalkerThread(), 1);
    EXPECT_EQ(link.DestroyKeepConnectThread(), 1);
    EXPECT_TRUE(wait_for_syslog("Exiting from LocalKeepConnectThread()"));
}

// The reconnect holds the request lock through its 5-s wait; destroying the
// link then ends both threads within a second and connects nothing.
TEST(ElmoThreads, DestroyDuringTheReconnectWait) {
    // Only this test's lines count: the catcher's file holds the earlier
    // tests' connects too.
    ASSERT_TRUE(syslog_caught_up());
    const size_t from = syslog_lines().size();
    const auto logged_since = [from](const std::string& fragment) {
        const std::vector<std::string> lines = syslog_lines();
        return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
                           [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
    };
    Sim sim(0);
    sim.connects();
    sim.logs_in(0x06);
    auto link = std::make_unique<Link>();
    ASSERT_EQ(link->SetCommunicationToIP("127.0.0.1", sim.port(), nullptr), 1);
    ASSERT_EQ(link->CreateTalkerThread(), 1);
    ASSERT_EQ(link->CreateKeepConnectThread(), 1);
    // A failed read: the thread closes the link, and the close brings the reconnect.
    link->SetCommunicationStatus(Link::kErrorOnRead);
    ASSERT_TRUE(wait_until([&] { return logged_since("Waiting 5 second before try to connect"); }));
    const auto started = std::chrono::steady_clock::now();
    link.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(syslog_caught_up());
    EXPECT_FALSE(logged_since("Trying to Connect to Central"));
    EXPECT_TRUE(sim.frames().empty());
}

// Threads of the daemon's kind give commands and read answers while both
// link threads are held and let go, then the link goes under them: what
// the sanitizer tree runs to find the races of the gap, the store and the
// pipes.
TEST_F(ElmoWork, LinkChurn) {
    daemon_list();
    sim.acknowledges('-');
    connect_and_poll();
    ASSERT_EQ(link->CreateKeepConnectThread(), 1);
    std::atomic<bool> done{false};
    std::atomic<int> commands{0};
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t) {
        users.emplace_back([&, t] {
            for (int i = 0; !done; ++i) {
                if (t == 0) {
                    Bytes answer;
                    int length = 0;
                    link->GetAnswer(1 + i % 4, length, answer);
                    link->GetCommunicationStatus();
                    std::this_thread::sleep_for(1ms);
                } else if (link->SendELMOCommand(1, 10, t * 100 + i) == 1) {
                    ++commands;
                }
            }
        });
    }
    struct Joined {
        std::atomic<bool>& done;
        std::vector<std::thread>& threads;
        ~Joined() {
            done = true;
            for (auto& t : threads)
                if (t.joinable()) t.join();
        }
    } joined{done, users};
    for (int round = 0; round < 3; ++round) {
        const int before = commands;
        ASSERT_TRUE(wait_until([&] { return commands >= before + 3; }, 30s));
        link->StopTalkerThread();
        link->StopKeepConnectThread();
        link->SetTalkerWait(100, 50);
        link->StartKeepConnectThread();
        link->StartTalkerThread();
    }
    done = true;
    for (auto& u : users) u.join();
    link.reset();
    const std::string codes = sim.codes();
    EXPECT_GE(std::count(codes.begin(), codes.end(), '-'), 9);
}

}  // namespace

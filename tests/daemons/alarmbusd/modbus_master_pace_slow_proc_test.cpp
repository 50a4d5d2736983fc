// alarmbusd's ModBus slave as masters meet it at their own pace, seconds of
// quiet before each poll (label "slow"): a libmodbus master on a serial line
// at 19200 bit/s that polls after 1.2, 1.5 and 1.8 s with libmodbus's own
// half-second time-out, each value it reads held against the map (an
// answer late past the time-out would be taken for the answer to the next
// poll), and a master that connects for each of 30 polls, each answered at
// once (a connection left waiting for the next turn of the accept would
// wait hundreds of milliseconds).
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Class_ModBus_Server.h"
#include "emulation.h"
#include "modbus_masters.h"
#include "testsupport.h"

namespace {

using ModBus::Class_ModBus_Server;
using ModBus::Cell;

// Three registers of three values, so that the answer to one poll read for
// the next one shows.
struct ThreeRegisters {
    std::atomic<int> stop{0};
    Class_ModBus_Server server{&stop};
    Cell words[3] = {Cell{101}, Cell{202}, Cell{303}};
    ThreeRegisters() {
        server.SetPolicy(1, ModBus::kReadRegisters);
        for (uint32_t i = 0; i < 3; ++i) server.Assign_Register(1, i, &words[i]);
    }
};

// The pauses of `rounds` rounds of 1.2, 1.5 and 1.8 s, and the lines of a
// master that read each value right.
struct Pace {
    std::vector<std::string> pauses;
    std::string expected;
    explicit Pace(int rounds) {
        for (int round = 0; round < rounds; ++round) {
            for (const char* ms : {"1200", "1500", "1800"}) pauses.push_back(ms);
        }
        for (size_t i = 0; i < pauses.size(); ++i)
            expected += "register " + std::to_string(i % 3) + " " + std::to_string(101 * (i % 3 + 1)) + "\n";
    }
    std::vector<std::string> master(std::vector<std::string> head) const {
        head.insert(head.end(), pauses.begin(), pauses.end());
        return head;
    }
};

// What the master printed before its "slowest" line, and that line's time.
struct Polls {
    std::string lines;
    long long slowest_us = -1;
};

Polls polls_of(const std::string& out) {
    Polls polls;
    const size_t at = out.find("slowest ");
    polls.lines = out.substr(0, at);
    if (at != std::string::npos) polls.slowest_us = std::stoll(out.substr(at + 8));
    return polls;
}

TEST(ModBusMasterPace, SerialPollsAfterQuietSpellsReadTheirOwnValues) {
    ASSERT_TRUE(hvratest::installed("socat", "socat"));
    modbustest::SocatLine line("modbus-pace");
    ASSERT_TRUE(line.ready());
    ThreeRegisters slave;
    ASSERT_EQ(slave.server.ConfigureServerTTY(line.slave_end.c_str(), 19200, false), 1);
    ASSERT_EQ(slave.server.StartListeningTTY(), 1) << slave.server.GetErrorString();
    const Pace pace(3);
    const std::string out = modbustest::run(
        pace.master({modbustest::libmodbus_master(), "rtu", line.master_end, "19200", "1", "poll", "0", "3"}),
        std::chrono::seconds(60));
    EXPECT_EQ(polls_of(out).lines, pace.expected) << out;
}

TEST(ModBusMasterPace, AMasterThatConnectsForEachPollIsServedAtOnce) {
    ThreeRegisters slave;
    ASSERT_EQ(slave.server.ConfigureServerIP("0.0.0.0", 1603, 1), 1);
    ASSERT_EQ(slave.server.StartListeningIP(), 1) << slave.server.GetErrorString();
    const Pace pace(10);
    const std::string out = modbustest::run(
        pace.master({modbustest::libmodbus_master(), "tcp", "127.0.0.1", "1603", "1", "poll-connecting", "0", "3"}),
        std::chrono::seconds(120));
    const Polls polls = polls_of(out);
    EXPECT_EQ(polls.lines, pace.expected) << out;
    // A bound for a wake-up that did not come, far above what a loaded
    // machine adds to a connect and one exchange on the loopback.
    EXPECT_GE(polls.slowest_us, 0) << out;
    EXPECT_LE(polls.slowest_us, std::chrono::microseconds(hvratest::emulation_stretched(std::chrono::milliseconds(50))).count())
        << out;
}

}  // namespace

// The Tecnoalarm gateway's idle step driven tick by tick over recording
// ports: the zone and expansion windows, the order of the polling steps with
// the outputs on and off, the log download at the 30th visit of its step, the
// reply wait and its counter, replies by Source, the socket's commands, and
// the command ring's last slot after a wrap.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TECNOUTGatewayutil.h"
#include "logging.h"
#include "tecnout_exchange.h"
#include "testsupport.h"

using namespace tecnoutgw;

namespace {

constexpr time_t kNow = 1700000000;

// Stands in for the speaker, the core and the clock, so a test can read back what the state
// machine sent. The vectors keep the order of the calls, and nothing here sleeps or opens a
// socket, which lets a test run thousands of ticks at once.
struct RecordingPorts final : Ports {
    std::vector<std::string> speaker;  // "command|payload" (the user code apart, below)
    std::vector<std::string> codes;    // the user code of each line
    std::vector<std::string> core;     // "REQUEST|p1|p2..."
    std::map<std::string, int> answers;

    bool to_speaker(size_t, const std::string& line) override {
        // The line is the user code, a bar, the command, a bar, the payload and one closing
        // character. The code is cut at the first bar, and the length size - bar - 2 leaves out
        // that closing character. With code 1234 and GET_TIME_REQUEST the line has 23 characters
        // and the bar is at 4, so 17 are kept: "GET_TIME_REQUEST|".
        const size_t bar = line.find('|');
        codes.push_back(line.substr(0, bar));
        speaker.push_back(line.substr(bar + 1, line.size() - bar - 2));
        return true;
    }
    int to_core(std::string_view request, const std::vector<std::string>& params) override {
        std::string joined(request);
        for (const std::string& p : params) joined += "|" + p;
        core.push_back(joined);
        // A request without an entry in answers gets 0, which the state machine takes as accepted.
        // A test enters another number to make the core refuse one request by name.
        const auto at = answers.find(std::string(request));
        return at == answers.end() ? 0 : at->second;
    }
    void pause(std::chrono::microseconds) override {}
    // A fixed clock makes the stamp of a log entry created by the state machine predictable, so
    // the wrong-PIN entry can be compared as a whole string.
    time_t now() const override { return kNow; }
    std::optional<size_t> first_running() const override { return 0; }
    std::string section_name(size_t) const override { return "TECNOUTPROG32"; }
    int section_id(size_t) const override { return 41; }

    // Returns the parameters of the requests with this name, in the order sent. The bar added to
    // the prefix keeps a longer name that starts the same way from matching; a request sent
    // without parameters has no bar and is left out.
    std::vector<std::string> named(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : core)
            if (c.rfind(prefix + "|", 0) == 0) out.push_back(c.substr(prefix.size() + 1));
        return out;
    }
};

class TecnoutPolling : public ::testing::Test {
protected:
    TecnoutPolling() { tables.supervisor_code = "004711"; }

    // Zone z sits at index z - 1 with object id 1000 + z, so an id in an expected string tells the
    // zone at once. The closing -1 means no state is known yet, which is why even a first state of
    // 0 gets reported. Count, lowest and highest must agree with the filled rows, since the
    // polling windows follow from them.
    void load_zones(int lowest, int highest) {
        for (int z = lowest; z <= highest; ++z) tables.zones[static_cast<size_t>(z - 1)] = {1000 + z, z, 41, -1};
        tables.zones_number = highest - lowest + 1;
        tables.lowest_zone = lowest;
        tables.highest_zone = highest;
    }
    void load_programs(int lowest, int highest) {
        for (int p = lowest; p <= highest; ++p) tables.programs[static_cast<size_t>(p - 1)] = {2000 + p, p, 41, -1};
        tables.programs_number = highest - lowest + 1;
        tables.lowest_program = lowest;
        tables.highest_program = highest;
    }
    // Each expansion owns 32 consecutive entries, so expansion 2 starts at index 32. One output
    // per expansion is loaded, which is enough to bring it into the polling range. The flag
    // outputs_enabled has to be set as well, or the output step is left out of the round.
    void load_expansions(int lowest, int highest) {
        for (int e = lowest; e <= highest; ++e) tables.outputs[static_cast<size_t>((e - 1) * 32)] = {3000 + e, 1, e, 41, -1};
        tables.outputs_number = highest - lowest + 1;
        tables.lowest_expansion = lowest;
        tables.highest_expansion = highest;
        tables.outputs_enabled = true;
    }
    // Ticks until `n` commands went to the speaker, each acknowledged with an
    // empty payload as soon as it was sent.
    void run_until_sent(size_t n) {
        // The tick limit turns a state machine that stops sending into a failed assertion below
        // instead of an endless loop. Status 2 means a command is out and its reply awaited;
        // answering in the same tick keeps timeouts out of the count.
        for (int tick = 0; tick < 100000 && ports.speaker.size() < n; ++tick) {
            fsm.idle_step();
            if (fsm.state().TecnoutFSM_Status == 2) fsm.on_reply(0, "004711", "ACK", "0", "NO-PAYLOAD");
        }
        ASSERT_GE(ports.speaker.size(), n);
    }
    std::vector<std::string> payloads_of(const std::string& command) const {
        std::vector<std::string> out;
        for (const std::string& line : ports.speaker)
            if (line.rfind(command + "|", 0) == 0) out.push_back(line.substr(command.size() + 1));
        return out;
    }
    void quiet(const std::function<void()>& body) { hvratest::capture_stdout(body); }

    RecordingPorts ports;
    t_tecnoutcommandqueue queue{kTecnoutQueueSlots};
    PanelTables tables;
    // Declared after the three objects it is built from, because members are constructed in
    // declaration order. Tests reset those objects by assigning to them in place, so the state
    // machine goes on working with the same ones.
    TecnoutFsm fsm{ports, queue, tables};
};

TEST_F(TecnoutPolling, ZoneAndExpansionWindows) {
    struct Case {
        int lowest, highest;
        bool zones;
        std::vector<std::string> windows;
    };
    // A zone poll covers at most 56 zones and an output poll at most 4 expansions. From 1 to 120
    // that gives 1-56, 57-112 and the rest, 113-120, then starts over. A range that fits, such as
    // 100-130 with its 31 zones, is repeated whole, and a range of one expansion is written as a
    // single number.
    const Case cases[] = {
        {1, 120, true, {"1-56", "57-112", "113-120", "1-56"}},
        {100, 130, true, {"100-130", "100-130"}},
        {1, 6, false, {"1-4", "5-6", "1-4"}},
        {3, 3, false, {"3", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows.front());
        ports = RecordingPorts();
        // Fresh tables also lose the supervisor code set by the fixture's constructor, so it is
        // put back before the next polls.
        tables = PanelTables();
        tables.supervisor_code = "004711";
        fsm.state() = IdleState{};
        if (c.zones)
            load_zones(c.lowest, c.highest);
        else
            load_expansions(c.lowest, c.highest);
        const std::string command = c.zones ? "ZONE_STATUS_EXTENDED_REQUEST" : "OUTPUT_STATUS_REQUEST";
        quiet([&] {
            // Other polling steps send commands in between, so the loop counts the payloads of the
            // command under test and not the ticks or the lines sent.
            for (int tick = 0; tick < 100000 && payloads_of(command).size() < c.windows.size(); ++tick) {
                fsm.idle_step();
                if (fsm.state().TecnoutFSM_Status == 2) fsm.on_reply(0, "004711", "ACK", "0", "NO-PAYLOAD");
            }
        });
        EXPECT_EQ(payloads_of(command), c.windows);
    }
    for (const std::string& code : ports.codes) EXPECT_EQ(code, "004711") << "polls carry the supervisor code";
}

TEST_F(TecnoutPolling, StepOrderWithOutputsOnAndOff) {
    for (const bool outputs : {false, true}) {
        SCOPED_TRACE(outputs);
        tables = PanelTables();
        fsm.state() = IdleState{};
        if (outputs) load_expansions(1, 1);
        std::vector<int> visited;
        quiet([&] {
            while (visited.size() < 10) {
                // The step is noted before the tick, because the tick itself may move on to the
                // next one. An idle status with an empty queue marks a tick that will poll and not
                // send a queued command.
                if (fsm.state().TecnoutFSM_Status == 1 && queue.empty())
                    visited.push_back(fsm.state().TecnoutPollingFSM_Status);
                fsm.idle_step();
                // Refusing every command keeps step 5 out of the round: 4 is followed by 6. The
                // test after this one acknowledges instead and does reach step 5.
                if (fsm.state().TecnoutFSM_Status == 2) fsm.on_reply(0, "004711", "NAK", "0", "NO-PAYLOAD");
            }
        });
        EXPECT_EQ(visited, outputs ? (std::vector<int>{1, 2, 3, 8, 4, 6, 1, 2, 3, 8})
                                   : (std::vector<int>{1, 2, 3, 4, 6, 1, 2, 3, 4, 6}));
    }
}

TEST_F(TecnoutPolling, AcknowledgedLogSyncLeadsToTwentyDownloadsAtTheThirtiethVisit) {
    int visits_of_5 = 0;
    quiet([&] {
        // The limit of 40 visits ends the loop if the download never starts; the check for exactly
        // 30 then fails with the number reached.
        while (payloads_of("LOG_DOWNLOAD_REQUEST").empty() && visits_of_5 < 40) {
            const bool polls = fsm.state().TecnoutFSM_Status == 1 && queue.empty();
            if (polls && fsm.state().TecnoutPollingFSM_Status == 5) ++visits_of_5;
            fsm.idle_step();
            if (fsm.state().TecnoutFSM_Status == 2) fsm.on_reply(0, "004711", "ACK", "0", "NO-PAYLOAD");
        }
        // The loop above stopped at the first download, so 19 more commands make 20. The expected
        // list 1 to 20 also proves that no other poll slips in between them, as it would use up
        // one of the 19.
        run_until_sent(ports.speaker.size() + 19);
    });
    EXPECT_EQ(visits_of_5, 30);
    std::vector<std::string> expected;
    for (int i = 1; i <= 20; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(payloads_of("LOG_DOWNLOAD_REQUEST"), expected);
}

TEST_F(TecnoutPolling, WaitEndsAfterMoreThanFiveTimeoutsCountedAcrossReplies) {
    quiet([&] {
        ASSERT_EQ(fsm.serve(0, "1234", "GENERAL_STATUS_REQUEST", ""), tecg::kQueued);
        ASSERT_EQ(fsm.serve(0, "1234", "GET_TIME_REQUEST", ""), tecg::kQueued);
        fsm.idle_step();
        ASSERT_EQ(fsm.state().TecnoutFSM_Status, 2);
        for (int i = 0; i < 3; ++i) fsm.idle_step();
        // The reply names the code filled up to six digits with leading zeros, while the command
        // went out with the client's own 1234.
        fsm.on_reply(0, "001234", "ACK", "0", "NO-PAYLOAD");
        EXPECT_EQ(fsm.state().TecnoutFSM_Status, 1);
        EXPECT_EQ(fsm.state().waitingcycles, 3) << "a reply leaves the counter";
        fsm.idle_step();
        ASSERT_EQ(ports.speaker.back(), "GET_TIME_REQUEST|");
        // The counter stood at 3 when the second command was sent. These two ticks bring it to 4
        // and 5, which is not yet more than five, so the wait goes on; the next tick makes it 6,
        // ends the wait and clears the counter.
        fsm.idle_step();
        fsm.idle_step();
        EXPECT_EQ(fsm.state().TecnoutFSM_Status, 2);
        fsm.idle_step();
        EXPECT_EQ(fsm.state().TecnoutFSM_Status, 1) << "the sixth timeout in all ends the second wait";
        EXPECT_EQ(fsm.state().waitingcycles, 0);
    });
    EXPECT_EQ(ports.codes.front(), "1234") << "a client's command carries the client's code";
}

// Zones 1 and 2, the reply of a poll of the window 1-2.
std::string zone_words(int zone1, int zone2) {
    char hex[16];
    // Each zone takes two bytes, the low three bits of its state in the first and the next three
    // in the second. State 9 is 1 + 8 and becomes 0101. The masks hold each byte to one digit, so
    // the result has eight characters for any input.
    snprintf(hex, sizeof hex, "%02X%02X%02X%02X", zone1 & 7, (zone1 >> 3) & 7, zone2 & 7, (zone2 >> 3) & 7);
    return hex;
}

TEST_F(TecnoutPolling, ZoneChangesReportedOnceAndRetriedUntilTaken) {
    load_zones(1, 2);
    // Ticks until one more zone poll has been sent and answered with the given words. Other
    // commands met on the way get an empty acknowledgement. The length passed with the words is 4,
    // as their eight hex digits stand for four bytes.
    const auto poll_zones = [&](const std::string& words) {
        quiet([&] {
            const size_t before = payloads_of("ZONE_STATUS_EXTENDED_REQUEST").size();
            while (payloads_of("ZONE_STATUS_EXTENDED_REQUEST").size() == before) {
                fsm.idle_step();
                if (fsm.state().TecnoutFSM_Status == 2)
                    fsm.on_reply(0, "004711", "ACK", ports.speaker.back().rfind("ZONE", 0) == 0 ? "4" : "0",
                                 ports.speaker.back().rfind("ZONE", 0) == 0 ? words : "NO-PAYLOAD");
            }
        });
    };
    poll_zones(zone_words(0, 9));
    EXPECT_EQ(ports.named("RECEIVETECNOUTZONECHANGE"), (std::vector<std::string>{"1|1001|0", "2|1002|9"}));
    ports.core.clear();
    poll_zones(zone_words(0, 9));
    EXPECT_TRUE(ports.named("RECEIVETECNOUTZONECHANGE").empty()) << "unchanged: silence";
    // Any answer but 0 leaves the stored state as it was, so the same change is found and reported
    // again at the next poll. With the answers cleared the core accepts it once, the state is
    // stored, and the poll after that stays silent.
    ports.answers["RECEIVETECNOUTZONECHANGE"] = 13;
    poll_zones(zone_words(1, 9));
    poll_zones(zone_words(1, 9));
    EXPECT_EQ(ports.named("RECEIVETECNOUTZONECHANGE"), (std::vector<std::string>{"1|1001|1", "1|1001|1"}));
    ports.answers.clear();
    ports.core.clear();
    poll_zones(zone_words(1, 9));
    poll_zones(zone_words(1, 9));
    EXPECT_EQ(ports.named("RECEIVETECNOUTZONECHANGE"), std::vector<std::string>{"1|1001|1"}) << "taken: no more";
}

TEST_F(TecnoutPolling, SocketCommandsAndTheirReplies) {
    load_zones(5, 5);
    load_programs(3, 3);
    quiet([&] {
        // Only zone 5 and program 3 are loaded. A number outside the tables and a payload that is
        // no number at all get the same answer, and the refusal comes before the core is told or
        // the queue is touched.
        EXPECT_EQ(fsm.serve(0, "1234", "ZONE_MANAGEMENT_REQUEST", "9;1"), tecg::kNotLoaded);
        EXPECT_EQ(fsm.serve(0, "1234", "ZONE_MANAGEMENT_REQUEST", "x"), tecg::kNotLoaded);
        EXPECT_EQ(fsm.serve(0, "1234", "PROGRAM_MANAGEMENT_REQUEST", "4;2"), tecg::kNotLoaded);
        EXPECT_TRUE(ports.core.empty() && queue.empty()) << "refused: nothing to the core or the panel";

        // NAK to a zone command: the wrong-PIN log entry, no zone change.
        EXPECT_EQ(fsm.serve(0, "1234", "ZONE_MANAGEMENT_REQUEST", "5;1"), tecg::kQueued);
        // The core is told while serve is still running, before the tick that passes the command
        // to the panel. 1005 is the object id of zone 5.
        EXPECT_EQ(ports.core.back(), "UPDATETECNOUTZONEIDSTATUS|1005|2");
        fsm.idle_step();
        fsm.on_reply(0, "001234", "NAK", "0", "NO-PAYLOAD");
        EXPECT_EQ(ports.named("RECEIVETECNOUTNEWLOGENTRY"),
                  std::vector<std::string>{"1700000000|_HVRA_DBCONSTANT_TECNOALARM_ZONE_LOG_MESSAGE_WRONG_PIN 5"});
        EXPECT_TRUE(ports.named("RECEIVETECNOUTZONECHANGE").empty());

        // ACK to a zone command: the new state reported.
        EXPECT_EQ(fsm.serve(0, "1234", "ZONE_MANAGEMENT_REQUEST", "5;1"), tecg::kQueued);
        fsm.idle_step();
        fsm.on_reply(0, "001234", "ACK", "0", "NO-PAYLOAD");
        EXPECT_EQ(ports.named("RECEIVETECNOUTZONECHANGE"), std::vector<std::string>{"5|1005|1"});

        // BUSY to an arm: the program's stored state forgotten, so the next poll reports it.
        tables.programs[2].Status_Byte = 3;
        EXPECT_EQ(fsm.serve(0, "1234", "PROGRAM_MANAGEMENT_REQUEST", "3;2"), tecg::kQueued);
        EXPECT_EQ(ports.core.back(), "UPDATETECNOUTPROGRAMIDSTATUS|2003|2");
        fsm.idle_step();
        fsm.on_reply(0, "001234", "BUSY", "0", "NO-PAYLOAD");
        EXPECT_EQ(tables.programs[2].Status_Byte, -1);

        // A reply with nothing in progress is skipped; one from another section is not taken.
        fsm.on_reply(0, "001234", "ACK", "0", "NO-PAYLOAD");
        EXPECT_EQ(fsm.serve(0, "1234", "PROGRAM_STATUS_REQUEST", "3"), tecg::kQueued);
        fsm.idle_step();
        fsm.on_reply(1, "001234", "ACK", "1", "02");
        EXPECT_TRUE(ports.named("RECEIVETECNOUTPROGRAMCHANGE").empty());
        EXPECT_EQ(fsm.serve(0, "1234", "PROGRAM_STATUS_REQUEST", "3"), tecg::kQueued);
        fsm.idle_step();
        fsm.on_reply(0, "001234", "ACK", "1", "02");
        // The three parts are the program number, its object id and the state reported for the
        // payload byte 02.
        EXPECT_EQ(ports.named("RECEIVETECNOUTPROGRAMCHANGE"), std::vector<std::string>{"3|2003|3"});

        // A link report ends a wait and keeps the command in progress.
        EXPECT_EQ(fsm.serve(0, "1234", "GET_TIME_REQUEST", ""), tecg::kQueued);
        fsm.idle_step();
        fsm.on_link(0, false);
        EXPECT_EQ(fsm.state().TecnoutFSM_Status, 1);
        EXPECT_EQ(fsm.state().currenttecnoutrequest.Command, "GET_TIME_REQUEST");
        // The section's id comes first; 1 reports the link as down.
        EXPECT_EQ(ports.named("RECEIVETECNOUTCOMMUNICATIONSECTIONSTATUSCHANGE"), std::vector<std::string>{"41|1"});
    });
}

TEST_F(TecnoutPolling, NewLogRowSentOnce) {
    char row[64];
    const time_t when = time(nullptr) - 3600;
    struct tm local{};
    localtime_r(&when, &local);
    // Builds the row as the panel writes it, day first and in local time, followed by the text.
    // The text is then turned into hex, which is the form in which on_reply takes a payload.
    snprintf(row, sizeof row, "%02d/%02d/%02d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year % 100,
             local.tm_hour, local.tm_min, local.tm_sec);
    const std::string text = std::string(row) + " Inserimento programma 1";
    std::string hex;
    for (const char ch : text) {
        char pair[3];
        // Without the cast a negative char would be widened with its sign and print more than two
        // digits, overrunning the size of the pair.
        snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(ch));
        hex += pair;
    }
    quiet([&] {
        for (int round = 0; round < 2; ++round) {
            // The command in progress is set by hand, since on_reply chooses how to read the
            // payload from it. This skips the 30 visits that a download needs in normal polling.
            fsm.state().currenttecnoutrequest = {0, "004711", "LOG_DOWNLOAD_REQUEST", "1", "TECNOUTGW"};
            fsm.on_reply(0, "004711", "ACK", std::to_string(text.size()), hex);
        }
        fsm.state().currenttecnoutrequest = {0, "004711", "LOG_DOWNLOAD_REQUEST", "2", "TECNOUTGW"};
        // The middle pair is not hex. This reply must add no row, just as the second arrival of
        // the same row must not.
        fsm.on_reply(0, "004711", "ACK", "3", "41ZZ42");
    });
    const std::vector<std::string> entries = ports.named("RECEIVETECNOUTNEWLOGENTRY");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find("|Inserimento programma 1"), std::string::npos) << entries[0];
    EXPECT_EQ(tables.logrecords_number, 1);
    // The index moves down from the top of the table. One stored row leaves it at this value; a
    // stored duplicate or a stored spoilt row would have moved it further.
    EXPECT_EQ(tables.logrecords_index, kTecnoutLogEntries - 2);
}

TEST(TecnoutRing, TheLastSlotAfterAWrap) {
    t_tecnoutcommandqueue ring(kTecnoutQueueSlots);
    t_tecnoutcommand c;
    tecnoutcommandstaticinit(c, 0, "1", "GENERAL_STATUS_REQUEST", "", "TECNOUTGWSOCKET");
    // Move the indexes half way round first.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(tecnoutqueue_enqueueelement(ring, c), 0);
    t_tecnoutcommand out;
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(tecnoutqueue_dequeueelement(ring, &out), 0);
    // Both indexes stand at 3000 here. With 6000 slots, 5999 additions carry the tail round to
    // 2999, just behind the head. One slot stays free because a further step would make the
    // indexes equal, which is how an empty ring looks.
    for (int i = 1; i <= 5999; ++i) ASSERT_EQ(tecnoutqueue_enqueueelement(ring, c), 0) << i;
    EXPECT_EQ(tecnoutqueue_enqueueelement(ring, c), -1) << "the 6000th is refused";
    EXPECT_LT(ring.tail(), ring.head()) << "the indexes wrapped";
    // A missing destination has its own result, -2, distinct from the -1 of a full ring.
    EXPECT_EQ(tecnoutqueue_dequeueelement(ring, nullptr), -2);
    EXPECT_EQ(tecnoutqueue_dequeueelement(ring, &out), 0);
    EXPECT_EQ(tecnoutqueue_enqueueelement(ring, c), 0) << "a freed slot takes one again";
}

}  // namespace

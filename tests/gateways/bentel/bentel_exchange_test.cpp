// The Bentel gateway's idle step over ticks, with fake ports: the polling
// cycle's order and pace with and without zones and areas, the wait limit,
// the PIN pairing and its failures, the socket's commands, and the reports
// an answer makes (a refused one again at the next answer of its kind).
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bentel_exchange.h"
#include "testsupport.h"

using namespace bentelgw;
using hvratest::capture_stdout;

namespace {

// The gateway's state machine, BentelFsm, is driven by hand through three entries: idle_step for a
// tick, serve for a socket command and on_response for a panel answer. FakePorts stands on the far
// side and records the speaker lines, core requests and pauses without sleeping, so time here is a
// count of ticks. The fixture owns the ports, queue and tables that the machine works on, and the
// tests change or read them between calls. BentelFSM_Status is 1 when a command may go out and 2
// while an answer is awaited.
struct FakePorts final : Ports {
    std::vector<std::pair<size_t, std::string>> lines;  // section, line
    std::vector<std::string> core;                      // "NAME a b c"
    // What to_core returns: 0 takes a request, and a test sets another value to have it refused.
    int code = 0;
    std::vector<std::chrono::microseconds> pauses;
    std::optional<size_t> running = 0;
    bool speaker_fails = false;

    bool to_speaker(size_t section, const std::string& line) override {
        lines.emplace_back(section, line);
        if (speaker_fails) errno = EPIPE;
        return !speaker_fails;
    }
    // The request and its parameters are joined by spaces, as in "RECEIVEBENTELZONECHANGE 9 109
    // 1". The request is recorded even when the returned code refuses it.
    int to_core(std::string_view request, const std::vector<std::string>& params) override {
        std::string all(request);
        for (const std::string& p : params) all += " " + p;
        core.push_back(all);
        return code;
    }
    void pause(std::chrono::microseconds how_long) override { pauses.push_back(how_long); }
    std::optional<size_t> first_running() const override { return running; }
    std::string section_name(size_t section) const override { return "BENTELSERIAL" + std::to_string(section); }
};

// Zones 1-3 (ids 101-103) and 9 (109), areas 1 and 3 (201, 203), output 5 (305), warnings 2 (402, now 1).
PanelTables plant(bool with_zones = true, bool with_areas = true) {
    PanelTables t;
    if (with_zones) {
        // Zones sit at their own number, so zone 9 is zones[9], and outputs do likewise.
        // Partitions and warnings sit one lower: area 3 is partitions[2] and warning 2 is
        // warnings[1].
        for (int z : {1, 2, 3, 9}) t.zones[static_cast<size_t>(z)] = {100L + z, z, 31, 255};
        // Four zones between 1 and 9 leave 4 to 8 inside the range but not loaded, which the
        // refused commands rely on.
        t.bentelzone_num = 4;
        t.bentelzone_min = 1;
        t.bentelzone_max = 9;
    }
    if (with_areas) {
        for (int a : {1, 3}) t.partitions[static_cast<size_t>(a - 1)] = {200L + a, a, 31, 255};
        t.bentelpartition_num = 2;
        t.bentelpartition_min = 1;
        t.bentelpartition_max = 3;
    }
    t.outputs[5] = {305, 5, 31, 255};
    t.benteloutput_num = 1;
    t.benteloutput_min = t.benteloutput_max = 5;
    // The warning starts from status 1 while zones and areas start from 255. An answer with
    // warning 2 set is therefore no change, whereas a first zone or area answer reports every
    // loaded entry.
    t.warnings[1] = {402, 2, 31, 1};
    t.bentelcentralwarning_num = 1;
    t.bentelcentralwarning_min = t.bentelcentralwarning_max = 2;
    t.warnings_known();
    return t;
}

// The hex of a status answer of `bytes` data bytes with bit (n - 1) of the group at `group` set for each n.
std::string status_hex(size_t bytes, size_t group, std::initializer_list<int> numbers) {
    std::vector<uint8_t> data(bytes, 0);
    // Number 9 in group 0 sets byte 1, bit 0; number 2 in the bypass group at 86 sets byte 86, bit
    // 1.
    for (const int n : numbers) data[group + static_cast<size_t>(n - 1) / 8] |= static_cast<uint8_t>(1u << ((n - 1) % 8));
    return bentel::to_hex(data);
}

// Each test gets its own set of ports, queue and tables, and calls make before anything else,
// since there is no state machine until then.
class BentelIdleStep : public ::testing::Test {
protected:
    // The tables are put in place before the machine is built on them. A new machine also starts
    // its polling cycle and its waits afresh.
    void make(PanelTables t) {
        tables_ = std::move(t);
        fsm_ = std::make_unique<BentelFsm>(ports_, queue_, tables_);
    }
    // Runs `n` ticks; the lines sent meanwhile, each with the tick it was sent at (from 1).
    std::vector<std::pair<int, std::string>> ticks(int n) {
        std::vector<std::pair<int, std::string>> sent;
        for (int tick = 1; tick <= n; ++tick) {
            // Lines from this index on were sent during this tick. If one tick sends several, they
            // all carry its number.
            const size_t before = ports_.lines.size();
            fsm_->idle_step();
            for (size_t i = before; i < ports_.lines.size(); ++i) sent.emplace_back(tick, ports_.lines[i].second);
        }
        return sent;
    }
    // Ticks until a line goes out; that line.
    std::string next_line(int limit = 200) {
        // Returns the empty string when the limit runs out. The default of 200 is well beyond the
        // longest gap between polls in the pace table, 73 ticks. If a tick sends several lines,
        // only the last is returned.
        const size_t before = ports_.lines.size();
        for (int tick = 0; tick < limit && ports_.lines.size() == before; ++tick) fsm_->idle_step();
        return ports_.lines.size() == before ? std::string() : ports_.lines.back().second;
    }
    // The length goes along as text and counts bytes, two hex digits each, for section 0.
    void answer(std::string_view word, const std::string& hex) {
        fsm_->on_response(0, word, std::to_string(hex.size() / 2), hex);
    }
    // An answer to a poll of section 0, as if that poll were the command last sent.
    void polled(std::string_view word, const std::string& hex) {
        // Sets up a wait directly, so that a test need not run the ticks up to the right poll. The
        // sent command must be in place before the answer, as the machine judges an answer against
        // it.
        bentelcommandstaticinit(fsm_->state().currentbentelrequest, 0, "NO-VALUE", "A_POLL", "NO-VALUE", "BENTELGW");
        fsm_->state().BentelFSM_Status = 2;
        answer(word, hex);
    }
    // Empties the record as it reads it, so each check sees only the requests made since the last
    // one.
    std::vector<std::string> core_taken() { return std::exchange(ports_.core, {}); }

    // The machine is declared last and so destroyed first, while the ports, queue and tables it
    // uses still exist.
    FakePorts ports_;
    t_bentelcommandqueue queue_{kBentelQueueSlots};
    PanelTables tables_;
    std::unique_ptr<BentelFsm> fsm_;
};

// A speaker line holds user code, command and payload, with NO-VALUE where there is none.
std::string poll(const char* command) { return std::string("NO-VALUE|") + command + "|NO-VALUE\n"; }

TEST_F(BentelIdleStep, PollingOrderAndPaceOverTicks) {
    struct Case {
        std::string name;
        bool zones, areas;
        std::vector<std::pair<int, std::string>> sent;  // a silent panel: every wait runs out
    };
    // The cycle takes 73 ticks with the warning poll alone (12 to 85), and each further poll adds
    // 7, the tick that sends it and the six passes of its wait. Areas add one poll, 73 + 7 = 80
    // (12 to 92); zones and areas add three, 73 + 21 = 94 (12 to 106).
    const Case cases[] = {
        {"zones and areas",
         true,
         true,
         {{12, poll("CENTRAL_WARNINGREAD_REQUEST")},
          {24, poll("ZONE_STATUS2_REQUEST")},
          {34, poll("ZONE_STATUS1_REQUEST")},
          {48, poll("PARTITION_STATUS_REQUEST")},
          {106, poll("CENTRAL_WARNINGREAD_REQUEST")}}},
        {"areas only", false, true,
         {{12, poll("CENTRAL_WARNINGREAD_REQUEST")}, {34, poll("PARTITION_STATUS_REQUEST")},
          {92, poll("CENTRAL_WARNINGREAD_REQUEST")}}},
        {"neither: the cycle still comes round", false, false,
         {{12, poll("CENTRAL_WARNINGREAD_REQUEST")}, {85, poll("CENTRAL_WARNINGREAD_REQUEST")},
          {158, poll("CENTRAL_WARNINGREAD_REQUEST")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, or the lines and queued commands of the one before would be
        // counted again.
        ports_ = FakePorts{};
        queue_ = t_bentelcommandqueue(kBentelQueueSlots);
        make(plant(c.zones, c.areas));
        // Runs up to the tick of the last expected line, so an extra or early line fails the
        // comparison too.
        EXPECT_EQ(ticks(c.sent.back().first), c.sent);
        for (const auto& [section, line] : ports_.lines) EXPECT_EQ(section, 0u);
    }
}

TEST_F(BentelIdleStep, PollsGoToTheFirstRunningSection) {
    make(plant());
    // The section is looked up when the poll goes out, so a change made after make still counts.
    ports_.running = 2;
    EXPECT_EQ(next_line(), poll("CENTRAL_WARNINGREAD_REQUEST"));
    EXPECT_EQ(ports_.lines.back().first, 2u);
    ports_.lines.clear();
    ports_.running.reset();
    // More than three full cycles of 94 ticks, so it is not merely a wait between polls.
    ticks(300);
    EXPECT_TRUE(ports_.lines.empty()) << "no running section, no polls";
}

// A pass is a tick spent waiting. The first half lets a wait run out; the second ends one by an
// answer and then shows an answer that leaves it running.
TEST_F(BentelIdleStep, TheWaitEndsAfterMoreThanFivePassesOrAtAnAnswer) {
    make(plant());
    // HOLD_REQUEST needs no PIN, so it is queued alone and goes out on the very next tick, without
    // waiting for the polling pace.
    ASSERT_EQ(fsm_->serve(0, "1", "HOLD_REQUEST", "x"), beng::kQueued);
    EXPECT_EQ(ticks(1).size(), 1u);
    EXPECT_EQ(fsm_->state().BentelFSM_Status, 2);
    ticks(5);
    EXPECT_EQ(fsm_->state().BentelFSM_Status, 2) << "five passes are not enough";
    ticks(1);
    EXPECT_EQ(fsm_->state().BentelFSM_Status, 1);
    // The counter goes back to 0, or the next wait would end too early.
    EXPECT_EQ(fsm_->state().waitingcycles, 0);

    // An answer ends the wait at once; an answer of an unexpected kind to a poll does not.
    EXPECT_EQ(next_line(), poll("CENTRAL_WARNINGREAD_REQUEST"));
    // The answer matches the poll just sent, so the status is back to 1 with no tick in between.
    answer("CENTRAL_WARNINGREAD_RESPONSE", status_hex(9, 0, {2}));
    EXPECT_EQ(fsm_->state().BentelFSM_Status, 1);
    EXPECT_EQ(next_line(), poll("ZONE_STATUS2_REQUEST"));
    const std::string out = capture_stdout([&] { answer("HOLD_RESPONSE", "3C0000000000"); });
    EXPECT_NE(out.find("BENTEL command 'HOLD_RESPONSE' unsupported, discard them and proceed with FSM evaluation 1"),
              std::string::npos)
        << out;
    // The discarded answer neither ends the wait nor renews it: the six ticks that follow are
    // enough to run it out.
    EXPECT_EQ(fsm_->state().BentelFSM_Status, 2);
    ticks(6);
    EXPECT_EQ(fsm_->state().BentelFSM_Status, 1);
}

// A management command travels as two: the PIN write with the user code goes first, and the
// command itself is held back until the PIN answer comes.
TEST_F(BentelIdleStep, PinPairing) {
    make(plant());
    ASSERT_EQ(fsm_->serve(0, "98765", "ZONE_MANAGEMENT_REQUEST", "9;1"), beng::kQueued);
    EXPECT_EQ(queue_.size(), 2u);
    EXPECT_EQ(next_line(), "98765|WRITE_PIN_REQUEST|NO-PAYLOAD\n");
    // Both left the queue together; the second one waits here and has not been sent.
    EXPECT_EQ(fsm_->state().currentbentelgrantedrequest.Command, "ZONE_MANAGEMENT_REQUEST");
    answer("WRITE_PIN_RESPONSE", "A80500000000");
    ASSERT_FALSE(ports_.pauses.empty());
    // The panel is given 250 ms between its PIN answer and the granted command.
    EXPECT_EQ(ports_.pauses.back(), std::chrono::microseconds(250000));
    EXPECT_EQ(ports_.lines.back().second, "NO-VALUE|ZONE_MANAGEMENT_REQUEST|9;1\n") << "no user code to the panel";
    // The flag stays set while the granted command waits for its own answer, and the status is 2
    // again for this second wait.
    EXPECT_EQ(fsm_->state().is_theregrant, 1);
    EXPECT_EQ(fsm_->state().BentelFSM_Status, 2);
    // The second byte is 0x08 for zone 9, since zones are numbered from 0 on the line.
    answer("ZONE_MANAGEMENT_RESPONSE", "410800010000");
    EXPECT_EQ(fsm_->state().is_theregrant, 0);
    EXPECT_EQ(fsm_->state().BentelFSM_Status, 1);
    EXPECT_TRUE(core_taken().empty()) << "a zone's new state comes with the next polls";
}

TEST_F(BentelIdleStep, PinPairingFailures) {
    make(plant());
    // A PIN write at the head of an otherwise empty queue.
    t_bentelcommand pin;
    // Put in the queue directly, because serve would add the command that belongs to it.
    bentelcommandstaticinit(pin, 0, "98765", "WRITE_PIN_REQUEST", "NO-PAYLOAD", "BENTELGWSOCKET");
    ASSERT_EQ(bentelqueue_enqueueelement(queue_, pin), 0);
    std::string out = capture_stdout([&] { ticks(1); });
    EXPECT_NE(out.find("BENTELGatewayutil->perform_BENTELGateway error: command after WritePIN does not exists, "
                       "ignore this case...(ret = -1)"),
              std::string::npos)
        << out;
    EXPECT_TRUE(ports_.lines.empty());
    // The PIN write is dropped, not sent, and the machine stays ready for the next command.
    EXPECT_EQ(fsm_->state().BentelFSM_Status, 1);

    // No PIN answer: the wait runs out and the granted command is dropped by name.
    ASSERT_EQ(fsm_->serve(0, "98765", "OUTPUT_MANAGEMENT_REQUEST", "5;1"), beng::kQueued);
    // One tick sends the PIN write and six passes run out its wait.
    out = capture_stdout([&] { ticks(7); });
    EXPECT_EQ(ports_.lines.size(), 1u);
    EXPECT_NE(out.find("no WRITE_PIN_RESPONSE came, granted command 'OUTPUT_MANAGEMENT_REQUEST' dropped"),
              std::string::npos)
        << out;
    // An index of -1 marks that no granted command is held, so the PIN answer that follows finds
    // nothing to send.
    EXPECT_EQ(fsm_->state().currentbentelgrantedrequest.Gatewaytobentel_Inx, -1);
    answer("WRITE_PIN_RESPONSE", "A80500000000");
    EXPECT_EQ(ports_.lines.size(), 1u) << "a late PIN answer sends nothing";
    EXPECT_EQ(out.find("98765"), std::string::npos) << "the user code is never logged";
}

// Being inside the range is not enough for a number: zone 4 and area 2 lie between loaded ones and
// are refused. No tick runs in this test, so the queue only grows.
TEST_F(BentelIdleStep, SocketCommands) {
    make(plant());
    struct Case {
        std::string command, payload;
        int code;
        size_t queued;                  // commands added to the ring
        std::vector<std::string> core;  // requests to the core
    };
    // An output command also tells the core at once, with status 2 for output id 305, before the
    // panel has answered. A payload without a semicolon is refused as a bad number, and command
    // words are taken in lower case too.
    const Case cases[] = {
        {"ZONE_MANAGEMENT_REQUEST", "9;1", beng::kQueued, 2, {}},
        {"ZONE_MANAGEMENT_REQUEST", "4;1", beng::kBadNumber, 0, {}},
        {"ZONE_MANAGEMENT_REQUEST", "x;1", beng::kBadNumber, 0, {}},
        {"PARTITION_MANAGEMENT_REQUEST", "3;2", beng::kQueued, 2, {}},
        {"PARTITION_MANAGEMENT_REQUEST", "2;2", beng::kBadNumber, 0, {}},
        {"OUTPUT_MANAGEMENT_REQUEST", "5;0", beng::kQueued, 2, {"UPDATEBENTELOUTPUTIDSTATUS 305 2"}},
        {"OUTPUT_MANAGEMENT_REQUEST", "6;1", beng::kBadNumber, 0, {}},
        {"OUTPUT_MANAGEMENT_REQUEST", "5", beng::kBadNumber, 0, {}},
        {"HOLD_REQUEST", "x", beng::kQueued, 1, {}},
        {"zone_status1_request", "NO-VALUE", beng::kQueued, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.payload);
        // The queue is not emptied between cases, so the growth is compared and not the size.
        const size_t before = queue_.size();
        capture_stdout([&] { EXPECT_EQ(fsm_->serve(0, "1", c.command, c.payload), c.code); });
        EXPECT_EQ(queue_.size() - before, c.queued);
        EXPECT_EQ(core_taken(), c.core);
    }
    // A full ring: with room for one, the PIN write stays queued and the command is refused.
    while (queue_.size() < queue_.capacity() - 1) {
        t_bentelcommand filler;
        bentelcommandstaticinit(filler, 0, "1", "HOLD_REQUEST", "x", "BENTELGWSOCKET");
        ASSERT_EQ(bentelqueue_enqueueelement(queue_, filler), 0);
    }
    // The pair needs two places and only one is free, so the caller is told that the queue is full
    // although its size has grown by one.
    EXPECT_EQ(fsm_->serve(0, "1", "ZONE_MANAGEMENT_REQUEST", "9;1"), beng::kQueueFull);
    EXPECT_EQ(queue_.size(), queue_.capacity());
    EXPECT_EQ(fsm_->serve(0, "1", "HOLD_REQUEST", "x"), beng::kQueueFull);
}

// The steps build on each other: what the core took in one becomes the stored status that the next
// answer is compared with.
TEST_F(BentelIdleStep, ReportsOfThePollingAnswers) {
    make(plant());
    EXPECT_EQ(next_line(), poll("CENTRAL_WARNINGREAD_REQUEST"));
    answer("CENTRAL_WARNINGREAD_RESPONSE", status_hex(9, 0, {2}));
    EXPECT_TRUE(core_taken().empty()) << "a warning starts from the value the core holds";
    EXPECT_EQ(next_line(), poll("ZONE_STATUS2_REQUEST"));
    answer("ZONE_STATUS2_RESPONSE", status_hex(130, 86, {}));
    EXPECT_TRUE(core_taken().empty()) << "a clear bypass bit reports nothing";
    EXPECT_EQ(next_line(), poll("ZONE_STATUS1_REQUEST"));

    // First pass: every loaded zone, an alarm on zone 9 (bit 0 of alarm byte 1).
    ports_.code = 13;
    const std::string alarm9 = status_hex(130, 0, {9});
    polled("ZONE_STATUS1_RESPONSE", alarm9);
    // The status ids are reset first, then the loaded zones follow in number order. Zone 9 alone
    // is in alarm.
    const std::vector<std::string> first = {"RESETBENTELZONEIDSTATUS", "RECEIVEBENTELZONECHANGE 1 101 0",
                                            "RECEIVEBENTELZONECHANGE 2 102 0", "RECEIVEBENTELZONECHANGE 3 103 0",
                                            "RECEIVEBENTELZONECHANGE 9 109 1"};
    EXPECT_EQ(core_taken(), first);
    // The first pass counts as done although the core refused its reports.
    EXPECT_EQ(fsm_->state().firstrun, 0);
    // The core refused them all: the same answer reports them again.
    ports_.code = 0;
    // A refused report is not stored as the zone's status, so the unchanged answer still differs
    // from it. With code 0 the reports are now taken.
    polled("ZONE_STATUS1_RESPONSE", alarm9);
    EXPECT_EQ(core_taken(), first);
    // Taken now: an identical answer only resets the status ids.
    polled("ZONE_STATUS1_RESPONSE", alarm9);
    EXPECT_EQ(core_taken(), std::vector<std::string>{"RESETBENTELZONEIDSTATUS"});

    // Zone 2 bypassed; then status 1 polls leave it alone; leaving the bypass is stored as 11 unreported.
    polled("ZONE_STATUS2_RESPONSE", status_hex(130, 86, {2}));
    EXPECT_EQ(core_taken(), std::vector<std::string>{"RECEIVEBENTELZONECHANGE 2 102 2"});
    // Zone 2 has its alarm bit set as well, but while it is bypassed the bit is not reported.
    polled("ZONE_STATUS1_RESPONSE", status_hex(130, 0, {2, 9}));
    EXPECT_EQ(core_taken(), std::vector<std::string>{"RESETBENTELZONEIDSTATUS"});
    polled("ZONE_STATUS2_RESPONSE", status_hex(130, 86, {}));
    EXPECT_TRUE(core_taken().empty());
    // 11 can equal neither 0 nor 1, so the next status 1 answer is a change whatever zone 2's bit
    // says.
    EXPECT_EQ(tables_.zones[2].Status_Byte, 11);
    polled("ZONE_STATUS1_RESPONSE", alarm9);
    EXPECT_EQ(core_taken(), (std::vector<std::string>{"RESETBENTELZONEIDSTATUS", "RECEIVEBENTELZONECHANGE 2 102 0"}));

    // Areas: every loaded one at first; a warning change.
    polled("PARTITION_STATUS_RESPONSE", status_hex(21, 0, {3}));
    // Area 2 lies between the two but is not loaded, so its bit is passed over.
    EXPECT_EQ(core_taken(), (std::vector<std::string>{"RESETBENTELPARTITIONIDSTATUS",
                                                      "RECEIVEBENTELPARTITIONCHANGE 1 201 0",
                                                      "RECEIVEBENTELPARTITIONCHANGE 3 203 1"}));
    polled("CENTRAL_WARNINGREAD_RESPONSE", status_hex(9, 0, {}));
    EXPECT_EQ(core_taken(), std::vector<std::string>{"RECEIVEBENTELCENTRALWARNINGCHANGE 2 402 0"});
    // The count is 4 + 4 zone reports, refused ones included, 1 for the bypass, 1 for zone 2 after
    // it, 2 areas and 1 warning. The reset requests add no pause.
    EXPECT_EQ(ports_.pauses.size(), 13u) << "a 5 µs pause after each change report";
}

// The rows run on one machine and one set of tables, so their order matters. The first stores area
// 3 as 1, and the same command and answer in the second row then have nothing to report.
TEST_F(BentelIdleStep, ManagementAnswers) {
    make(plant());
    struct Case {
        std::string command, payload, answer_word, answer_hex;
        std::vector<std::string> core;
    };
    const std::string area3 = "A81FE4E3AB39";
    // For outputs the first request comes from serve, before the answer. Then the fifth byte
    // decides: 0x55 only resets the status id, 0x00 reports the change and resets, and 0x77 does
    // neither. The third row's answer has a wrong second byte and reports nothing.
    const Case cases[] = {
        {"PARTITION_MANAGEMENT_REQUEST", "3;3", "PARTITION_MANAGEMENT_RESPONSE", area3,
         {"RECEIVEBENTELPARTITIONCHANGE 3 203 1"}},
        {"PARTITION_MANAGEMENT_REQUEST", "3;3", "PARTITION_MANAGEMENT_RESPONSE", area3, {}},
        {"PARTITION_MANAGEMENT_REQUEST", "1;0", "PARTITION_MANAGEMENT_RESPONSE", area3.substr(0, 2) + "0000000000",
         {}},
        {"OUTPUT_MANAGEMENT_REQUEST", "5;1", "OUTPUT_MANAGEMENT_RESPONSE", "430500015500",
         {"UPDATEBENTELOUTPUTIDSTATUS 305 2", "RESETBENTELOUTPUTIDSTATUS 305"}},
        {"OUTPUT_MANAGEMENT_REQUEST", "5;1", "OUTPUT_MANAGEMENT_RESPONSE", "430500010000",
         {"UPDATEBENTELOUTPUTIDSTATUS 305 2", "RECEIVEBENTELOUTPUTCHANGE 5 305 1", "RESETBENTELOUTPUTIDSTATUS 305"}},
        {"OUTPUT_MANAGEMENT_REQUEST", "5;1", "OUTPUT_MANAGEMENT_RESPONSE", "4305000177AA",
         {"UPDATEBENTELOUTPUTIDSTATUS 305 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.payload + " " + c.answer_hex);
        ASSERT_EQ(fsm_->serve(0, "1", c.command, c.payload), beng::kQueued);
        // The queued pair goes ahead of any poll, so the first line out is the PIN write.
        ASSERT_NE(next_line().find("WRITE_PIN_REQUEST"), std::string::npos);
        answer("WRITE_PIN_RESPONSE", "A80500000000");
        ASSERT_EQ(ports_.lines.back().second, "NO-VALUE|" + c.command + "|" + c.payload + "\n");
        capture_stdout([&] { answer(c.answer_word, c.answer_hex); });
        EXPECT_EQ(core_taken(), c.core);
        // An answer that reports nothing ends the wait as well, so a refused one does not hold up
        // the queue.
        EXPECT_EQ(fsm_->state().BentelFSM_Status, 1);
    }
}

// The diagnostic map: a line for every zone and area entry whose object id
// is 0 or more, the entries no row filled among them; outputs and warnings
// are not listed.
TEST(BentelPanelMap, ListsEveryZoneAndAreaEntryWithAnObjectId) {
    PanelTables t = plant();
    // An object id of -1 takes the entry off the map. Entries that plant does not fill have id 0
    // and are still listed.
    t.zones[4] = {-1, 4, 31, 255};
    t.partitions[1] = {-1, 2, 31, 255};
    // Starts from -1, so the 0 checked below must come from the call.
    int result = -1;
    const std::string out = capture_stdout([&] { result = out_map_bentel(t); });
    EXPECT_EQ(result, 0);
    const auto count = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    };
    // All entries but the one set to -1 above.
    EXPECT_EQ(count(", ZoneNum "), kBentelZoneEntries - 1);
    EXPECT_EQ(count(", AreaNum "), kBentelPartitionEntries - 1);
    // The figure after ZoneNum or AreaNum is the object id, so zone 9 shows 109.
    for (const char* line : {"Zone 9, ZoneNum 109\n", "Zone 0, ZoneNum 0\n", "Area 3, AreaNum 203\n",
                             "Area 0, AreaNum 0\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    EXPECT_EQ(out.find("Zone 4, "), std::string::npos);
    EXPECT_EQ(out.find("Area 2, "), std::string::npos);
    // 305 is the object id of the one output in the tables.
    EXPECT_EQ(out.find("305"), std::string::npos) << "no output line";
}

}  // namespace

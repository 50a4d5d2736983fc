// The decoder on a small tree and the first-run discovery cycle by cycle:
// which properties requests go out and when, what an answer, a silence, a
// refused answer and an empty kind do, the notifications turned on once;
// every object with a message's number updated; event-log records as rows.
#include <gtest/gtest.h>

#include <cstdlib>

#include "hai_decode_test_kit.h"
#include "logmessage.h"

using namespace haidecode_test;

namespace {

const std::pair<uint8_t, Bytes> kAck{1, {0}};

// A properties answer of the right length for each kind.
std::pair<uint8_t, Bytes> answer(Kind kind, int number) {
    return {haimsg::kProperties, sized({static_cast<uint8_t>(kind), static_cast<uint8_t>(number >> 8),
                                        static_cast<uint8_t>(number)},
                                       haimsg::layout(kind).properties_length)};
}

Sent request(Kind kind, int number) {
    const auto r = haimsg::properties_request(kind, number);
    return {haimsg::kRequestProperties, Bytes(r.begin(), r.end())};
}

const Sent kNotifications{haimsg::kLogActivation, {1}};

}  // namespace

class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        panel.small.numbers = {{Kind::Area, {1}}, {Kind::Zone, {17}}, {Kind::Unit, {3}}, {Kind::Thermostat, {2}}};
    }
    // Cycles until something is sent (at most `limit`); what was.
    std::vector<Sent> until_sent(std::optional<std::pair<uint8_t, Bytes>> message = std::nullopt, int limit = 20) {
        panel.sent.clear();
        for (int i = 0; i < limit && panel.sent.empty(); ++i) {
            panel.cycle(message);
            ++cycles;
        }
        return panel.sent;
    }
    Recorder panel;
    int cycles = 0;
};

// Discovery starts with the third decoded message; each request follows the
// answer to the one before; then the notifications, once.
TEST_F(Discovery, AsksEveryObjectInKindOrder) {
    panel.cycle(kAck);
    panel.cycle(kAck);
    panel.cycle();
    EXPECT_TRUE(panel.sent.empty());
    EXPECT_EQ(until_sent(kAck), (std::vector<Sent>{request(Kind::Area, 1)}));
    EXPECT_EQ(cycles, 1);
    EXPECT_EQ(panel.marks, 1);
    // A message that is no answer does not move it on before the repeat.
    panel.sent.clear();
    panel.cycle(kAck);
    EXPECT_TRUE(panel.sent.empty());
    EXPECT_EQ(until_sent(answer(Kind::Area, 1)), (std::vector<Sent>{request(Kind::Zone, 17)}));
    EXPECT_EQ(until_sent(answer(Kind::Zone, 17)), (std::vector<Sent>{request(Kind::Unit, 3)}));
    EXPECT_EQ(until_sent(answer(Kind::Unit, 3)), (std::vector<Sent>{request(Kind::Thermostat, 2)}));
    cycles = 0;
    EXPECT_EQ(until_sent(answer(Kind::Thermostat, 2)), (std::vector<Sent>{kNotifications}));
    EXPECT_EQ(cycles, 3);  // the answer, then two more messages
    EXPECT_EQ(panel.discovery.firstrun, 0);
    // Nothing more, whatever comes.
    for (int i = 0; i < 30; ++i) panel.cycle(i % 2 ? kAck : answer(Kind::Zone, 17));
    EXPECT_EQ(panel.sent, (std::vector<Sent>{kNotifications}));
    EXPECT_EQ(panel.discovery.activatefirstrun, 1);
}

// No answer: the counter runs 5, 4, 3, 2 and the same object is asked again
// on the third cycle after.
TEST_F(Discovery, AsksAgainThreeCyclesLater) {
    for (int i = 0; i < 2; ++i) panel.cycle(kAck);
    ASSERT_EQ(until_sent(kAck), (std::vector<Sent>{request(Kind::Area, 1)}));
    cycles = 0;
    EXPECT_EQ(until_sent(), (std::vector<Sent>{request(Kind::Area, 1)}));
    EXPECT_EQ(cycles, 3);
    cycles = 0;
    EXPECT_EQ(until_sent(kAck), (std::vector<Sent>{request(Kind::Area, 1)}));
    EXPECT_EQ(cycles, 3);
    EXPECT_EQ(until_sent(answer(Kind::Area, 1)), (std::vector<Sent>{request(Kind::Zone, 17)}));
}

// A refused answer (a zone record of 23 bytes) still releases the kind;
// empty kinds are passed over in the same step.
TEST_F(Discovery, RefusedAnswerAndEmptyKinds) {
    panel.small.numbers = {{Kind::Zone, {17, 18}}, {Kind::Thermostat, {2}}};
    for (int i = 0; i < 2; ++i) panel.cycle(kAck);
    EXPECT_EQ(until_sent(kAck), (std::vector<Sent>{request(Kind::Zone, 17)}));
    EXPECT_EQ(cycles, 1);
    EXPECT_EQ(until_sent(std::pair<uint8_t, Bytes>{haimsg::kProperties, sized({1, 0, 17}, 23)}),
              (std::vector<Sent>{request(Kind::Zone, 18)}));
    EXPECT_TRUE(panel.small.updates.empty());
    cycles = 0;
    EXPECT_EQ(until_sent(answer(Kind::Zone, 18)), (std::vector<Sent>{request(Kind::Thermostat, 2)}));
    EXPECT_EQ(cycles, 1);
    EXPECT_EQ(panel.small.updates.size(), 1u);
    const auto& lines = panel.lines;
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                               return l.find("Sending GetObjectProperties message to HAI for all units (0)") !=
                                      std::string::npos;
                           }),
              lines.end());
}

TEST_F(Discovery, RenewedStateStartsAgain) {
    for (int i = 0; i < 3; ++i) panel.cycle(kAck);
    EXPECT_EQ(panel.sent.size(), 1u);
    panel.discovery = HaiDiscovery{};
    panel.sent.clear();
    panel.cycle(kAck);
    panel.cycle(kAck);
    EXPECT_TRUE(panel.sent.empty());
    EXPECT_EQ(until_sent(kAck), (std::vector<Sent>{request(Kind::Area, 1)}));
}

// Every object that carries the message's number gets the status, in
// position order; another number updates nothing.
TEST(HaiDecode, EveryObjectWithTheNumber) {
    Recorder panel;
    panel.small.numbers = {{Kind::Zone, {17, 5, 17}}, {Kind::Area, {1}}};
    const Bytes status = {1, 4, 0, 17, 0x01, 9, 0, 99, 0x00, 0};
    hai_decode(panel, static_cast<int>(status.size()), haimsg::kExtendedStatus, status.data());
    haimsg::Record r{Kind::Zone, 17, {1, 9}};
    EXPECT_EQ(panel.small.updates, (std::vector<Update>{{Kind::Zone, 1, r}, {Kind::Zone, 3, r}}));
    EXPECT_EQ(panel.marks, 1);
    EXPECT_EQ(panel.lines, (std::vector<std::string>{"Detecting zone change 17, value 1",
                                                     "Detecting zone change 99, value 0"}));
}

// An 11-byte record is a row dated this year (the year before for a month
// after the current one) and moves the index; a 9-byte one only moves it.
TEST(HaiDecode, EventLogRecordsAsRows) {
    setenv("TZ", "UTC", 1);
    tzset();
    Recorder panel;
    panel.clock.tm_year = 2027 - 1900;
    panel.clock.tm_mon = 2;  // March
    const Bytes march = {0, 5, 0, 3, 14, 0, 5, 49, 3, 0, 1};
    hai_decode(panel, 11, haimsg::kEventRecord, march.data());
    const Bytes december = {0, 6, 0, 12, 31, 23, 59, 135, 9, 0, 2};
    hai_decode(panel, 11, haimsg::kEventRecord, december.data());
    EXPECT_EQ(panel.hailogindex, 6);
    // 2027-03-14 00:05 and 2026-12-31 23:59, UTC.
    EXPECT_EQ(panel.rows, (std::vector<Row>{{0, 1804982700, "Area 1 armed in day mode with code 3"},
                                            {0, 1798761540, "Alarm UNKNOWN(9) activated in area 2"}}));
    const Bytes short_record = {0, 7, 0, 1, 1, 0, 5, 48, 3};
    hai_decode(panel, 9, haimsg::kEventRecord, short_record.data());
    EXPECT_EQ(panel.hailogindex, 7);
    EXPECT_EQ(panel.rows.size(), 2u);
}

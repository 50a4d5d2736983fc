// The answer-checked command rings and the polling cycle of the panels that
// answer every command, as step functions over a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "answered_ring.h"
#include "logging.h"
#include "polling_cycle.h"
#include "testsupport.h"

namespace {

struct Cmd {
    int Inx = -1;
    uint8_t Address = 0;
    char MessageType = 0;
    char Command = 0;
    std::string Payload;
    std::string Source;
    int CommunicationSectionId = -1;
    bool Sent = false;
    int64_t SentTimeStamp = -1;
    bool ResponseArrived = false;
    int Retry = 0;
};
using Ring = gwskel::AnsweredRing<Cmd, &Cmd::Inx>;

Cmd read(char command, std::string payload = "0063", int section = 7) {
    return Cmd{0, 0x04, '?', command, std::move(payload), "SECURFORCEGW", section};
}

Ring ring() {
    ghvra_log_level = 3;  // the warnings are part of what is checked
    return Ring({"SECURFORCEGatewayutil", "securforce"});
}

// The payloads of the ring's records from the oldest, holes as "-".
std::vector<std::string> payloads(const Ring& r) {
    std::vector<std::string> out;
    r.slots().for_each([&](size_t, const Cmd& c) { out.push_back(c.CommunicationSectionId < 0 ? "-" : c.Payload); });
    return out;
}

TEST(AnsweredRing, TwentyNineRecordsAlsoAcrossTheWrap) {
    Ring r = ring();
    for (int i = 0; i < 29; ++i) ASSERT_EQ(r.enqueue(read('R', std::to_string(i))), 0) << i;
    const std::string out = hvratest::capture_stdout([&] { EXPECT_EQ(r.enqueue(read('R', "29")), -1); });
    EXPECT_NE(out.find("SECURFORCEGatewayutil->securforcequeue_enqueueelement OVERFLOW"), std::string::npos) << out;

    // Move the range past slot 29: answer and clean away 20 records, then fill again.
    Ring wrapped = ring();
    for (int i = 0; i < 20; ++i) wrapped.enqueue(read('R', "w" + std::to_string(i)));
    for (int i = 0; i < 20; ++i) wrapped.slots().pop();
    for (int i = 0; i < 29; ++i) ASSERT_EQ(wrapped.enqueue(read('R', std::to_string(i))), 0) << i;
    EXPECT_LT(wrapped.slots().tail(), wrapped.slots().head()) << "the range wraps";
    hvratest::capture_stdout([&] { EXPECT_EQ(wrapped.enqueue(read('R', "29")), -1); });
}

TEST(AnsweredRing, EqualRecordsAreHeldOnce) {
    struct Case {
        Cmd first;
        Cmd second;
        size_t held;
        const char* why;
    };
    const Case cases[] = {
        {read('R', "0063"), read('R', "0063"), 1, "the same read"},
        {read('R', "00Ab"), read('R', "00aB"), 1, "a payload differing only by case"},
        {read('R', "0063"), read('r', "0063"), 2, "another command"},
        {read('R', "0063"), read('R', "0063", 8), 2, "another section"},
    };
    for (const Case& c : cases) {
        Ring r = ring();
        r.enqueue(c.first);
        std::string out = hvratest::capture_stdout([&] { EXPECT_EQ(r.enqueue(c.second), 0) << c.why; });
        EXPECT_EQ(r.size(), c.held) << c.why;
        if (c.held == 1) {
            EXPECT_NE(out.find("not enqueued because it is already present in queue"), std::string::npos);
        }
    }
    // A sent record, still awaiting its answer, absorbs an equal new one too.
    Ring r = ring();
    r.enqueue(read('D', "00"));
    Ring::Taken t;
    ASSERT_EQ(r.dequeue(100, &t), 0);
    r.mark_sent(t.slot, 100);
    hvratest::capture_stdout([&] { EXPECT_EQ(r.enqueue(read('D', "00")), 0); });
    EXPECT_EQ(r.size(), 1u);
}

TEST(AnsweredRing, ThreeSendsThreeSecondsApartThenTheTimeoutLine) {
    Ring r = ring();
    r.enqueue(read('A', "0000"));
    r.enqueue(read('D', "00"));
    std::vector<int64_t> sends;
    std::string out;
    for (int64_t now = 100; now < 109; ++now) {
        out += hvratest::capture_stdout([&] {
            r.clean(now);
            Ring::Taken t;
            const int rc = r.dequeue(now, &t);
            if (rc == 0) {
                EXPECT_EQ(t.record.Command, 'A') << "the unanswered record goes first, the other waits";
                r.mark_sent(t.slot, now);
                sends.push_back(now);
            } else {
                EXPECT_EQ(rc, -3) << now;
            }
        });
    }
    EXPECT_EQ(sends, (std::vector<int64_t>{100, 103, 106})) << "at most three sends, 3 s apart";
    out += hvratest::capture_stdout([&] { r.clean(109); });
    EXPECT_NE(out.find("no valid command found (sent without response 1 [?-A-0000] - found 0)"), std::string::npos)
        << out;
    EXPECT_NE(out.find("SECURFORCEGatewayutil->securforcequeue_cleanqueue deleting command request for timeout or max "
                       "retries exceeded [4-?-A-0000] communication section ID 7 - sent at timestamp 106 - response "
                       "arrived 0 - retries 3"),
              std::string::npos)
        << out;
    EXPECT_EQ(payloads(r), (std::vector<std::string>{"00"})) << "dropped at the clean 3 s after the third send";
    Ring::Taken t;
    EXPECT_EQ(r.dequeue(109, &t), 0);
    EXPECT_EQ(t.record.Command, 'D');
}

TEST(AnsweredRing, AnAnswerMarksItsRecordsAndTheCleanDropsThem) {
    Ring r = ring();
    Cmd total{1, 0x04, '!', 'T', "0414", "SECURFORCEGWSOCKET", 7};
    Cmd partial{1, 0x04, '!', '1', "0111", "SECURFORCEGWSOCKET", 7};
    Cmd other_section{1, 0x04, '!', '2', "0212", "SECURFORCEGWSOCKET", 9};
    Cmd unsent{1, 0x04, '!', '2', "0812", "SECURFORCEGWSOCKET", 7};
    for (const Cmd& c : {total, partial, other_section}) r.enqueue(c);
    r.slots().for_each([&](size_t slot, Cmd&) { r.mark_sent(slot, 100); });
    r.enqueue(unsent);
    EXPECT_EQ(r.check_response('!', 'A', 7), 0);
    std::map<std::string, bool> answered;
    r.slots().for_each([&](size_t, const Cmd& c) { answered[c.Payload] = c.ResponseArrived; });
    EXPECT_TRUE(answered["0414"]) << "'A' answers 'T'";
    EXPECT_TRUE(answered["0111"]) << "and '1' of the same section";
    EXPECT_FALSE(answered["0212"]) << "not another section's";
    EXPECT_FALSE(answered["0812"]) << "nor a record not sent yet";
    r.clean(101);
    EXPECT_EQ(payloads(r), (std::vector<std::string>{"0212", "0812"}));

    Ring polling = ring();
    polling.enqueue(read('R'));
    polling.enqueue(read('r'));
    polling.slots().for_each([&](size_t slot, Cmd&) { polling.mark_sent(slot, 100); });
    polling.check_response('?', 'R', 7);
    polling.clean(100);
    EXPECT_EQ(polling.size(), 1u) << "an 'R' answer marks only the R read";
    Ring empty = ring();
    const std::string out = hvratest::capture_stdout([&] { EXPECT_EQ(empty.check_response('?', 'R', 7), -1); });
    EXPECT_NE(out.find("securforcequeue_checkresponsearrived queue is NULL or is empty"), std::string::npos);
}

TEST(AnsweredRing, HolesAreSkippedAndGoneAfterAClean) {
    Ring r = ring();
    r.enqueue(read('R', "a"));
    r.enqueue(read('R', "b"));
    r.enqueue(read('R', "c"));
    size_t middle = 0;
    r.slots().for_each([&](size_t slot, const Cmd& c) {
        if (c.Payload == "b") middle = slot;
    });
    r.free_slot(middle);
    EXPECT_EQ(payloads(r), (std::vector<std::string>{"a", "-", "c"}));
    EXPECT_EQ(r.enqueue(read('R', "a")), 0);
    r.clean(100);
    EXPECT_EQ(payloads(r), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(r.slots().head(), 0u) << "rebuilt from slot 0";
}

TEST(AnsweredRing, APartitionCommandAwaitingItsAnswerHoldsBackThePolling) {
    Ring priority = ring();
    Ring polling = ring();
    polling.enqueue(read('D', "00"));
    priority.enqueue(Cmd{0, 0x04, '!', 'T', "0414", "SECURFORCEGWSOCKET", 7});
    auto first = gwskel::next_to_send(priority, polling, 100);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ring, &priority);
    first->ring->mark_sent(first->taken.slot, 100);
    hvratest::capture_stdout([&] { EXPECT_FALSE(gwskel::next_to_send(priority, polling, 101)); });
    priority.check_response('!', 'A', 7);
    auto next = gwskel::next_to_send(priority, polling, 101);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->ring, &polling) << "answered: the polling ring's turn";
    EXPECT_EQ(next->taken.record.Command, 'D');
}

TEST(PollingCycle, ReadsAtTheirIntervals) {
    const auto steps_of = [](bool zones_and_partitions) {
        gwskel::PollingCycle cycle;
        std::map<char, std::vector<int>> at;
        for (int step = 1; step <= 7 * 165; ++step) {
            const auto row = cycle.step([&](gwskel::PollNeeds) { return zones_and_partitions; });
            if (row) at[gwskel::kPanelPollCycle[*row].command].push_back(step);
        }
        return at;
    };
    const auto every = [](const std::vector<int>& steps) {
        std::vector<int> gaps;
        for (size_t i = 1; i < steps.size(); ++i) gaps.push_back(steps[i] - steps[i - 1]);
        return gaps.empty() ? 0 : (std::count(gaps.begin(), gaps.end(), gaps[0]) == static_cast<long>(gaps.size()) ? gaps[0] : -1);
    };
    const auto all = steps_of(true);
    const std::map<char, int> expected = {{'D', 77}, {'R', 91}, {'r', 21}, {'F', 105}, {'f', 35}, {'A', 49}};
    for (const auto& [command, interval] : expected) {
        ASSERT_GE(all.at(command).size(), 2u) << command;
        EXPECT_EQ(every(all.at(command)), interval) << command;
    }
    const auto bare = steps_of(false);
    EXPECT_EQ(bare.size(), 1u) << "with no table loaded only the warnings are read";
    EXPECT_EQ(every(bare.at('D')), 77);
}

}  // namespace

// The poller's request reader and its schedule: the forms its socket serves
// or leaves unanswered, and which module of a card the schedule polls when.
#include <gtest/gtest.h>

#include <string>

#include "echobus_polling.h"

namespace {

using namespace echobus;

struct RequestCase {
    const char* text;
    PollerFault fault;
    PollerWord kind;
};

TEST(EchobusPollerRequest, ServedAndRefusedForms) {
    const RequestCase cases[] = {
        {"Request: REFRESHPOLLINGLIST\n\n", PollerFault::None, PollerWord::Refresh},
        {"Request: refreshpollinglist\n\n", PollerFault::None, PollerWord::Refresh},
        {"Request: REFRESHPOLLINGLIST\n", PollerFault::None, PollerWord::Refresh},
        {"Request: RELOAD\n\n", PollerFault::None, PollerWord::Other},
        {"Request: REFRESHPOLLINGLISTS\n\n", PollerFault::None, PollerWord::Other},
        {"Request: REFRESHPOLLINGLIST\nSectionName: X\n\n", PollerFault::LineEnd, PollerWord::Other},
        {"Request: REFRESHPOLLINGLIST", PollerFault::LineEnd, PollerWord::Other},
        {"REFRESHPOLLINGLIST\n\n", PollerFault::RequestTag, PollerWord::Other},
        {"", PollerFault::RequestTag, PollerWord::Other},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.text);
        const PollerRequest r = read_poller_request(c.text);
        EXPECT_EQ(r.fault, c.fault);
        if (c.fault == PollerFault::None) {
            EXPECT_EQ(r.kind, c.kind);
        }
    }
    EXPECT_EQ(read_poller_request("Request: RELOAD\n\n").word, "RELOAD");
}

TEST(EchobusPollerSchedule, OneEntryPerCardAnalogFirst) {
    PolledCards analog, digital;
    analog[5] = {501, 60};
    digital[5] = {502, 10};
    digital[7] = {701, 1};
    analog[255] = {2551, 30};
    int64_t draws[] = {0, kRandomTop, kRandomTop / 2};
    size_t next = 0;
    const auto schedule = build_polling_timeschedule(analog, digital, 1000, [&] { return draws[next++]; });
    ASSERT_EQ(schedule.size(), 3u);
    EXPECT_EQ(schedule[0].Index, 5);
    EXPECT_EQ(schedule[0].PollingTime, 60);
    EXPECT_EQ(schedule[0].Offset, 0);
    EXPECT_EQ(schedule[0].FireAt, 1060);
    EXPECT_EQ(polled_module(schedule[0], analog, digital).Module_Id, 501);
    EXPECT_EQ(schedule[1].Index, 7);
    EXPECT_EQ(schedule[1].Offset, 44);  // the largest draw stays below 45
    EXPECT_EQ(schedule[1].FireAt, 1000 + 1 + 44);
    EXPECT_EQ(polled_module(schedule[1], analog, digital).Module_Id, 701);
    EXPECT_EQ(schedule[2].Index, 255);
    EXPECT_EQ(schedule[2].Offset, 22);
}

TEST(EchobusPollerSchedule, EveryPolledCardHasItsEntry) {
    PolledCards analog, digital;
    for (int card = 0; card < kCards; ++card) digital[static_cast<size_t>(card)] = {card, 5};
    const auto schedule = build_polling_timeschedule(analog, digital, 0, [] { return int64_t{0}; });
    ASSERT_EQ(schedule.size(), 256u);
    EXPECT_EQ(schedule.back().Index, 255);
}

}  // namespace

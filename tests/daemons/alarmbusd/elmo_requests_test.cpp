// The requests the panel link builds and the answers it reads, without a
// line: payloads and frames of the log-in, the panel command and the clock,
// the connect and clock answers, the answer kinds, the answer store with its
// events on the notify pipe, and the clock's range checks that come before
// anything is sent.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Class_ElMo_Base.h"
#include "elmo_codec.h"

namespace {

using elmo::Bytes;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The 4-byte records the notify pipe holds now, as "code/value" items.
std::vector<std::string> records(int fd) {
    std::vector<std::string> out;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) == 1) {
        uint8_t r[4];
        if (read(fd, r, sizeof r) != 4) break;
        out.push_back(std::to_string(r[0] | r[1] << 8) + "/" + std::to_string(r[2] | r[3] << 8));
    }
    return out;
}

TEST(ElmoRequests, AnswerKindsFromThePayloadText) {
    const struct {
        Bytes payload;
        int kind;
    } cases[] = {
        {text("?"), 1}, {text("^"), 2}, {text("\""), 3}, {text(","), 4},
        {Bytes{'?', 0, 'x'}, 1},  // read as text: up to the zero byte
        {text("??"), 0},  {text("!"), 0}, {text("}"), 0}, {Bytes{}, 0}, {Bytes{0, '?'}, 0},
        {elmo::command_payload(1, 1, 1), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(elmo::answer_kind(c.payload), c.kind) << std::string(c.payload.begin(), c.payload.end());
}

TEST(ElmoRequests, LogInFramesWithAndWithoutAUserCode) {
    const struct {
        const char* name;
        int user;
        const char* code;
        Bytes frame;
    } cases[] = {
        {"four digits", 5, "1234", {0x05, 0x08, 0x00, 0x01, 0x41, 0x00, 0x05, 0x12, 0x34, 0x00, 0x9A}},
        {"odd count ends in F", 5, "123", {0x05, 0x08, 0x00, 0x01, 0x41, 0x00, 0x05, 0x12, 0x3F, 0x00, 0xA5}},
        {"no code: 9 bytes, LMsg 3", 5, nullptr, {0x03, 0x08, 0x00, 0x01, 0x41, 0x00, 0x05, 0x00, 0x52}},
        {"user number's low 8 bits", 0x105, nullptr, {0x03, 0x08, 0x00, 0x01, 0x41, 0x00, 0x05, 0x00, 0x52}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed;
        if (c.code != nullptr) {
            ASSERT_TRUE(elmo::password_to_nibbles(c.code, packed));
        }
        EXPECT_EQ(elmo::build_frame(elmo::kStandard, elmo::kRequestByte1, 1, elmo::login_payload(c.user, packed)), c.frame);
    }
}

TEST(ElmoRequests, PanelCommandPayloads) {
    const struct {
        int value, type, number;
        Bytes head;
    } cases[] = {
        {1, 1, 1, {0x2D, 0x01, 0x01, 0x00, 0x01}},          // arm the central unit
        {25, 9, 3, {0x2D, 0x19, 0x09, 0x00, 0x03}},         // sector 3 out of maximum security
        {2, 10, 0x1234, {0x2D, 0x02, 0x0A, 0x12, 0x34}},    // include input 0x1234
        {0x101, 0x10C, 0x12345, {0x2D, 0x01, 0x0C, 0x23, 0x45}},  // only the low bits go
    };
    for (const auto& c : cases) {
        Bytes expected = c.head;
        expected.resize(elmo::kCommandPayloadSize, 0);
        EXPECT_EQ(elmo::command_payload(c.value, c.type, c.number), expected);
    }
}

TEST(ElmoRequests, ClockPayloadAndAnswer) {
    const int set[elmo::kClockFields] = {31, 12, 99, 23, 59, 7};
    EXPECT_EQ(elmo::clock_set_payload(set), (Bytes{0x7B, 0x31, 0x12, 0x99, 0x23, 0x59, 0x07}));

    const Bytes answer = elmo::build_frame(elmo::kStandard, 0x08, 1, Bytes{0x18, 0x12, 0x26, 0x09, 0x45, 0x05});
    ASSERT_EQ(answer.size(), elmo::kClockAnswerSize);
    int values[elmo::kClockFields] = {};
    ASSERT_TRUE(elmo::read_clock(answer, values));
    EXPECT_EQ((std::vector<int>(values, values + 6)), (std::vector<int>{18, 12, 26, 9, 45, 5}));
    EXPECT_FALSE(elmo::read_clock(Bytes(answer.begin(), answer.end() - 1), values));
}

TEST(ElmoRequests, ConnectAnswerComparesSevenLetters) {
    const struct {
        const char* name;
        Bytes frame;
        bool accepted;
    } cases[] = {
        {"CONNECT", elmo::build_frame(elmo::kStandard, 0x08, 1, text("CONNECT")), true},
        {"more bytes after it", elmo::build_frame(elmo::kStandard, 0x08, 1, text("CONNECT OK")), true},
        {"one letter short", elmo::build_frame(elmo::kStandard, 0x08, 1, text("CONNEC")), false},
        {"another word", elmo::build_frame(elmo::kStandard, 0x08, 1, text("CONNEXT")), false},
        {"empty", Bytes{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(elmo::is_connect_answer(c.frame), c.accepted) << c.name;
}

// The store through the link's members: events 6, none, 3, then 4 and 3;
// kinds apart; answers kept in the extended form.
TEST(ElmoAnswerStore, EventsPerKindAndStoredForm) {
    Class_ElMo_Base link;
    const int notify = link.ActivateNotify();
    int length = 0;
    Bytes got;
    const uint8_t one = 1;
    EXPECT_EQ(link.HandleAnswer(reinterpret_cast<const uint8_t*>("?"), 1, 1, &one), 0) << "no store yet";
    ASSERT_EQ(link.CreateTalkerThread(), 1);
    ASSERT_EQ(link.StopTalkerThread(), 1);

    const Bytes poll = text("?");
    const Bytes first = elmo::build_frame(elmo::kStandard, 0x08, 1, Bytes{'?', 1, 2, 3});
    const Bytes changed = elmo::build_frame(elmo::kStandard, 0x08, 1, Bytes{'?', 9, 2, 3});
    const Bytes longer = elmo::build_frame(elmo::kStandard, 0x08, 1, Bytes{'?', 9, 2, 3, 4});
    const struct {
        const char* name;
        Bytes answer;
        std::vector<std::string> events;
    } steps[] = {
        {"first", first, {"6/1"}},
        {"same", first, {}},
        {"one byte changed", changed, {"3/1"}},
        {"longer", longer, {"4/1", "3/1"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(link.HandleAnswer(poll.data(), 1, static_cast<int>(s.answer.size()), s.answer.data()), 1);
        EXPECT_EQ(records(notify), s.events);
        Bytes stored;
        ASSERT_EQ(link.GetAnswer(1, length, stored), 1);
        Bytes extended = s.answer;
        ASSERT_TRUE(elmo::to_extended(extended));
        EXPECT_EQ(stored, extended);
        EXPECT_EQ(length, static_cast<int>(extended.size()));
    }

    // Another kind has its own first answer; a short answer stays as it came.
    const Bytes shortAnswer{1, 2, 3};
    EXPECT_EQ(link.HandleAnswer(reinterpret_cast<const uint8_t*>(","), 1, 3, shortAnswer.data()), 1);
    EXPECT_EQ(records(notify), std::vector<std::string>{"6/4"});
    got.clear();
    ASSERT_EQ(link.GetAnswer(4, length, got), 1);
    EXPECT_EQ(got, shortAnswer);

    // No kind, no payload, no answer: nothing stored, no event.
    const Bytes command = elmo::command_payload(1, 1, 1);
    EXPECT_EQ(link.HandleAnswer(command.data(), 21, 7, first.data()), 0);
    EXPECT_EQ(link.HandleAnswer(nullptr, 0, 7, first.data()), 0);
    EXPECT_EQ(link.HandleAnswer(poll.data(), 1, 7, nullptr), 0);
    EXPECT_TRUE(records(notify).empty());

    // A kind never stored: 0 and the output left empty; a non-empty output refused.
    got.clear();
    EXPECT_EQ(link.GetAnswer(2, length, got), 0);
    EXPECT_TRUE(got.empty());
    got = {1};
    EXPECT_EQ(link.GetAnswer(1, length, got), 0);
    EXPECT_EQ(link.GetErrorString(), "Risposta MUST BE NULL!");

    // Destroying the talker empties the store.
    EXPECT_EQ(link.DestroyTalkerThread(), 1);
    got.clear();
    EXPECT_EQ(link.GetAnswer(1, length, got), 0);
    EXPECT_EQ(link.Add_Polling_Request(1, 1, poll.data(), 1), 0) << "no polling list without a talker";
}

// The checks run in order before anything is built or sent (the link here
// is Closed: a value that passes them all meets the status check).
TEST(ElmoClock, SetTimeRangeChecksInOrder) {
    Class_ElMo_Base link;
    const struct {
        int day, month, year, hour, minute, weekday;
        const char* text;
    } cases[] = {
        {0, 13, 100, 24, 60, 8, "Day is out of range"},
        {32, 1, 0, 0, 0, 1, "Day is out of range"},
        {1, 13, 100, 0, 0, 1, "Month is out of range"},
        {1, 0, 0, 0, 0, 1, "Month is out of range"},
        {1, 1, 100, 24, 0, 1, "Year is out of range"},
        {1, 1, -1, 0, 0, 1, "Year is out of range"},
        {1, 1, 0, 24, 60, 1, "Hour is out of range"},
        {1, 1, 0, 0, 60, 0, "Minute is out of range"},
        {1, 1, 0, 0, 0, 8, "WeekDay is out of range"},
        {1, 1, 0, 0, 0, 0, "WeekDay is out of range"},
        {31, 12, 99, 23, 59, 7, "CommunicationStatus not is OK"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(link.SetTime_(1, c.day, c.month, c.year, c.hour, c.minute, c.weekday), 0);
        EXPECT_EQ(link.GetErrorString(), c.text);
    }
}

}  // namespace

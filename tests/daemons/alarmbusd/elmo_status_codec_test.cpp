// The panel's status answers read as status strings: the pairs the panel
// reports, lists and flags in the general status, the ready and exclusion
// answers, and answers that are missing, short, or whose lengths reach past
// their end.
#include <gtest/gtest.h>

#include "elmo_status_codec.h"

namespace {

using elmo::Bytes;
using elmo::StatusOutcome;

// A general status whose section lengths are 2, 2, 1, 1, 1, 1, 1, 1, 1:
// inputs 1 and 16 in alarm, fault relay, mains power and tamper.
const Bytes kGeneral = {2, 2, 1, 1, 1, 1, 1, 1, 1,  // lengths
                        0x80, 0x01,                 // 0 inputs in alarm
                        0x00, 0x40,                 // 1 inputs in memory
                        0x20,                       // 2 outputs active
                        0x02,                       // 3 relays: fault
                        0x02,                       // 4 relay memory
                        0x41,                       // 5 sectors armed
                        0xFF,                       // 6 not read
                        0x01,                       // 7 sectors in maximum security
                        0x05};                      // 8 mains power, tamper

Bytes list(std::initializer_list<int> bits) {
    Bytes out{static_cast<uint8_t>(bits.size() / 8)};
    for (const int bit : bits) out.push_back(static_cast<uint8_t>(bit));
    return out;
}

TEST(ElmoStatusCodec, StringsOfEveryPair) {
    const struct {
        const char* name;
        Bytes payload;
        int type;
        int state;
        Bytes status;
        StatusOutcome outcome;
    } cases[] = {
        {"inputs in alarm", kGeneral, 10, 1, list({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), StatusOutcome::Decoded},
        {"inputs in memory", kGeneral, 10, 8, list({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}), StatusOutcome::Decoded},
        {"outputs active", kGeneral, 12, 9, list({0, 0, 1, 0, 0, 0, 0, 0}), StatusOutcome::Decoded},
        {"sectors armed", kGeneral, 9, 3, list({0, 1, 0, 0, 0, 0, 0, 1}), StatusOutcome::Decoded},
        {"sectors in maximum security", kGeneral, 9, 4, list({0, 0, 0, 0, 0, 0, 0, 1}), StatusOutcome::Decoded},
        {"mains power", kGeneral, 1, 7, {1, 1}, StatusOutcome::Decoded},
        {"battery", kGeneral, 1, 6, {1, 0}, StatusOutcome::Decoded},
        {"tamper", kGeneral, 1, 5, {1, 1}, StatusOutcome::Decoded},
        {"fault relay", kGeneral, 1, 17, {1, 1}, StatusOutcome::Decoded},
        {"alarm relay", kGeneral, 1, 18, {1, 0}, StatusOutcome::Decoded},
        {"fault relay memory", kGeneral, 1, 19, {1, 1}, StatusOutcome::Decoded},
        {"alarm relay memory reads the same bit", kGeneral, 1, 20, {1, 1}, StatusOutcome::Decoded},
        {"input 2 excluded", {1, 0x40}, 10, 2, list({0, 1, 0, 0, 0, 0, 0, 0}), StatusOutcome::Decoded},
        {"sector 1 ready, byte 1 not read", {1, 0x55, 0x80}, 9, 16, list({1, 0, 0, 0, 0, 0, 0, 0}), StatusOutcome::Decoded},
        {"a section of no bytes", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0x07}, 10, 1, {0}, StatusOutcome::Decoded},
        // Lengths that reach past the payload: the string ends with the last
        // whole byte inside it, and its first byte counts those.
        {"a list cut short", {0, 0, 0, 0, 0, 3, 0, 0, 0, 0x81}, 9, 3, list({1, 0, 0, 0, 0, 0, 0, 1}), StatusOutcome::Decoded},
        {"a list beyond the end", {9, 0, 2, 0, 0, 0, 0, 0, 0, 0xFF}, 12, 9, {0}, StatusOutcome::Decoded},
        {"a flag beyond the end", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 7, {}, StatusOutcome::Short},
        {"a flag behind long sections", {200, 200, 200, 0, 0, 0, 0, 0, 0, 0x01}, 1, 18, {}, StatusOutcome::Short},
        {"exclusions cut short", {3, 0x01}, 10, 2, list({0, 0, 0, 0, 0, 0, 0, 1}), StatusOutcome::Decoded},
        {"ready with its count only", {4, 0}, 9, 16, {0}, StatusOutcome::Decoded},
        // No answer, or too short an answer.
        {"flag of a short general status", {1, 2, 3, 4, 5, 6, 7, 8}, 1, 5, {}, StatusOutcome::NoAnswer},
        {"list of a short general status", {1, 2, 3, 4, 5, 6, 7, 8}, 9, 3, {}, StatusOutcome::Short},
        {"flag of no general status", {}, 1, 17, {}, StatusOutcome::NoAnswer},
        {"exclusions of one byte", {1}, 10, 2, {}, StatusOutcome::Short},
        {"ready of nothing", {}, 9, 16, {}, StatusOutcome::Short},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = elmo::status_source(c.type, c.state);
        ASSERT_TRUE(source.has_value());
        StatusOutcome outcome = StatusOutcome::Decoded;
        EXPECT_EQ(elmo::decode_status(*source, c.payload, outcome), c.status);
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST(ElmoStatusCodec, PairsThePanelDoesNotReport) {
    const int pairs[][2] = {{9, 5}, {3, 1}, {1, 1}, {10, 9}, {12, 1}, {0, 0}, {-1, 5}};
    for (const auto& pair : pairs) EXPECT_FALSE(elmo::status_source(pair[0], pair[1])) << pair[0] << ", " << pair[1];
}

// The payload of a stored answer: from byte 6, without the two check bytes;
// nothing of an answer shorter than 9 bytes.
TEST(ElmoStatusCodec, PayloadOfAStoredAnswer) {
    const Bytes frame = elmo::build_frame(elmo::kExtended, 0x08, 1, kGeneral);
    const auto payload = elmo::status_payload(frame);
    EXPECT_EQ(Bytes(payload.begin(), payload.end()), kGeneral);
    const Bytes eight(8, 0x11);
    EXPECT_TRUE(elmo::status_payload(eight).empty());
    const Bytes nine = {0, 1, 2, 3, 4, 5, 0x2A, 7, 8};
    const auto one = elmo::status_payload(nine);
    EXPECT_EQ(Bytes(one.begin(), one.end()), Bytes{0x2A});
}

}  // namespace

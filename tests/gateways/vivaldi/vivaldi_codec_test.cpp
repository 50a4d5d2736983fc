// The Vivaldi frames, their hexadecimal text, the set request's conversions
// and the listener's reading of the central's answers, by tables of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VIVALDIModules.h"
#include "VIVALDIutil.h"
#include "vivaldi_codec.h"

namespace {

using Kind = vivaldi::Answer::Kind;

// Passing the full 24 bytes is fine for short frames too, since hex_of() stops at the length that
// the command byte implies.
std::string hex(const vivaldi::Frame& f) { return vivaldi::hex_of(f, f.size()); }

// An answer from the central with its checksum added.
std::vector<uint8_t> answer(std::vector<uint8_t> head) {
    // The checksum covers all bytes before it, so it has to be computed before it is appended.
    head.push_back(vivaldi::checksum(head));
    return head;
}
// A read answer (0x82) of the values given, bytes 4 to 14.
std::vector<uint8_t> read_answer(int rc20, int onoff, int volume, int high, int low, int channel, int tuner) {
    // The length byte 17 counts the bytes between the four of the head and the checksum: 4 + 17 +
    // 1 makes 22 in all. Values are cut to one byte, and out-of-range ones are let through on
    // purpose for the refusal cases.
    std::vector<uint8_t> a = {0x81, 0x82, 0, 17, static_cast<uint8_t>(rc20), static_cast<uint8_t>(onoff),
                              static_cast<uint8_t>(volume), static_cast<uint8_t>(high), static_cast<uint8_t>(low),
                              static_cast<uint8_t>(channel), 0, 0, 0, 0, static_cast<uint8_t>(tuner)};
    a.resize(21, 0);
    return answer(a);
}
// RC20 numbers start at 1, so number n has its flag in byte 3 + n, the first one right behind the
// head. Each entry of `flagged` must lie within 1..rc20s, or the write leaves the flags.
std::vector<uint8_t> status_answer(size_t rc20s, std::vector<size_t> flagged) {
    std::vector<uint8_t> a = {0x81, 0x89, 0, static_cast<uint8_t>(rc20s)};
    a.resize(4 + rc20s, 0);
    for (const size_t n : flagged) a[3 + n] = 1;
    return answer(a);
}

TEST(VivaldiFrames, FramesTowardsTheCentralByteForByte) {
    // The last byte is the exclusive or of those before it: 01 ^ 02 ^ 00 ^ 01 ^ 05 = 07.
    EXPECT_EQ(hex(vivaldi::short_frame(1, vivaldi::kRead, 5)), "010200010507");
    EXPECT_EQ(hex(vivaldi::short_frame(1, vivaldi::kStatusPoll, vivaldi::kPollFlags)), "010900013F36");
    EXPECT_EQ(hex(vivaldi::short_frame(1, vivaldi::kScene, 4)), "010300010407");

    vivaldi::SetRequest set;
    set.central = 1;
    set.rc20 = 5;
    set.volume = 50;
    set.tuner = 88.3;
    const std::string text = hex(vivaldi::set_frame(set));
    // Length 0x13 is 19, the 24 bytes less head and checksum. The two flag bytes 02 02 mark tuner
    // and volume as given; volume 50 is halved to 0x19, and 88.3 MHz becomes 08, the tenths above
    // 87.5.
    EXPECT_EQ(text, "010100130502020019000000000000000800000000000007");
    EXPECT_EQ(text.size(), 48u);
}

TEST(VivaldiFrames, SetValuesAreScaledFlaggedAndClamped) {
    struct Case {
        const char* what;
        vivaldi::SetRequest request;
        size_t byte;
        int value;
        int flags_high, flags_low;
    };
    // Sets one field through a pointer to member and leaves the others unset, so a flag that
    // appears in the frame can only come from that field.
    auto with = [](auto member, auto value) {
        vivaldi::SetRequest r;
        r.*member = value;
        return r;
    };
    using R = vivaldi::SetRequest;
    // Halving and dividing cut the fraction: 51 gives 25 and 54 gives 10. The tuner is clamped to
    // 0..205, the tenths of a MHz from 87.5 to 108.0, so even 1e300 ends at 205. The channel is
    // not clamped but loses its high bits: 258 = 256 + 2 leaves 2.
    const Case cases[] = {
        {"on/off as it stands", with(&R::onoff, 1L), 7, 1, 0, 0x01},
        {"volume halved", with(&R::volume, 51L), 8, 25, 0, 0x02},
        {"high divided by 5", with(&R::high, 54L), 9, 10, 0, 0x04},
        {"low divided by 5", with(&R::low, 100L), 10, 20, 0, 0x08},
        {"channel as it stands", with(&R::channel, 16L), 11, 16, 0, 0x10},
        {"cd clamped up to 1", with(&R::cd, 0L), 14, 1, 0, 0x80},
        {"cd clamped down to 102", with(&R::cd, 500L), 14, 102, 0, 0x80},
        {"track 100 without its flag", with(&R::track, 100.0), 15, 100, 0, 0},
        {"track 150 as 102 with its flag", with(&R::track, 150.0), 15, 102, 0x01, 0},
        {"track fraction cut", with(&R::track, 7.9), 15, 7, 0x01, 0},
        {"tuner 108 MHz", with(&R::tuner, 108.0), 16, 205, 0x02, 0},
        {"tuner below the band", with(&R::tuner, 80.0), 16, 0, 0x02, 0},
        {"tuner far above", with(&R::tuner, 1e300), 16, 205, 0x02, 0},
        {"a number's low 8 bits", with(&R::channel, 258L), 11, 2, 0, 0x10},
    };
    for (const Case& c : cases) {
        const vivaldi::Frame f = vivaldi::set_frame(c.request);
        EXPECT_EQ(f[c.byte], c.value) << c.what;
        EXPECT_EQ(f[5], c.flags_high) << c.what;
        EXPECT_EQ(f[6], c.flags_low) << c.what;
        // The checksum is byte 23 and must cover the clamped and scaled values, not the ones asked
        // for.
        EXPECT_EQ(f[23], vivaldi::checksum(std::span(f).first(23))) << c.what;
    }
    // The way back from the tuner byte: 87.5 plus 12 tenths is 88.7.
    EXPECT_EQ(vivaldi::tuner_text(12), "88.7");
    EXPECT_EQ(vivaldi::tuner_text(0), "87.5");
    EXPECT_EQ(vivaldi::tuner_text(205), "108.0");
}

// The command decides how many bytes count, and the argument is only an upper limit: a read frame
// gives 6 bytes even when 24 are allowed, but 4 when 4 are allowed.
TEST(VivaldiText, CountsFollowTheCommandByte) {
    const vivaldi::Frame read = vivaldi::short_frame(1, vivaldi::kRead, 5);
    EXPECT_EQ(vivaldi::hex_of(read, 24).size(), 12u);
    EXPECT_EQ(vivaldi::hex_of(read, 4), "01020001") << "never more than the count given";
    const std::vector<uint8_t> values = read_answer(3, 1, 40, 10, 10, 3, 0);
    EXPECT_EQ(vivaldi::hex_of(values, 22).size(), 44u);
    // This is the line that goes through the pipe to the speaker, with the word in front and a
    // line feed as its end.
    EXPECT_EQ(vivaldi::speaker_line(read), "SETRAWVALUE|010200010507\n");
}

// What hex_of() writes must come back as the same frame, and anything that is not pairs of
// hexadecimal digits must be refused with the field and the piece that failed.
TEST(VivaldiText, SpeakerTextBackToTheFrame) {
    size_t length = 0;
    vivaldi::Frame frame{};
    ASSERT_EQ(buildvivaldidatagram("010200010507", length, frame), 0);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(hex(frame), "010200010507");
    // The bytes behind a short frame are cleared, so nothing of an earlier, longer frame can
    // remain in the reused buffer.
    EXPECT_TRUE(std::all_of(frame.begin() + 6, frame.end(), [](uint8_t b) { return b == 0; }));

    vivaldi::SetRequest set;
    set.central = 1;
    set.rc20 = 5;
    set.volume = 50;
    set.tuner = 88.3;
    const vivaldi::Frame set_frame = vivaldi::set_frame(set);
    ASSERT_EQ(buildvivaldidatagram(hex(set_frame), length, frame), 0);
    EXPECT_EQ(length, 24u);
    EXPECT_EQ(frame, set_frame);

    // The text claims FF09 as its length, but the frame gets 00 01, which follows from the
    // command.
    const vivaldi::Built other_length = vivaldi::build("0102FF090507");
    ASSERT_TRUE(other_length.ok) << "the length characters are not read";
    EXPECT_EQ(other_length.frame[2], 0);
    EXPECT_EQ(other_length.frame[3], 1);

    struct Refused {
        const char* text;
        std::string_view field;
        const char* piece;
    };
    // The field name depends on the command as well as on the position. Text that ends early gives
    // an empty piece, as in the set frame without its last two characters. "-8" is refused because
    // a sign is not a digit, although a number parser might take it.
    const Refused refused[] = {
        {"01020001050Z", "chksum", "0Z"},
        {"0G0200010507", "central number", "0G"},
        {"01030001xx07", "Scene Number", "xx"},
        {"01090001", "bitflag", ""},
        {"0101001305020200190000000000000008000000000000", "chksum", ""},
        {"01010013050202001900000000000000-8", "RC20 Tuner", "-8"},
    };
    for (const Refused& r : refused) {
        const vivaldi::Built b = vivaldi::build(r.text);
        EXPECT_FALSE(b.ok) << r.text;
        EXPECT_EQ(b.field, r.field) << r.text;
        EXPECT_EQ(b.piece, r.piece) << r.text;
    }
    const vivaldi::Built unknown = vivaldi::build("010600010507");
    EXPECT_FALSE(unknown.ok);
    // An empty field name tells an unknown command apart from a bad piece; the command number is
    // then what can be reported.
    EXPECT_TRUE(unknown.field.empty());
    EXPECT_EQ(unknown.command, 6);
    EXPECT_EQ(buildvivaldidatagram("01020001050Z", length, frame), -1);
}

TEST(VivaldiRing, ThirtySlotsHoldTwentyNine) {
    t_vivaldizone zone;
    const vivaldi::Frame f = vivaldi::short_frame(1, vivaldi::kRead, 5);
    // One of the thirty slots stays free, which is how a ring tells full from empty.
    for (int i = 0; i < 29; ++i) ASSERT_TRUE(zone.Zone_Queue.push(f));
    EXPECT_FALSE(zone.Zone_Queue.push(f));
    // Forty rounds exceed the thirty slots, so both ends wrap at least once. The refused push in
    // each round shows that the capacity stays 29 wherever the ring begins.
    for (int round = 0; round < 40; ++round) {  // around the ring and past its end
        ASSERT_TRUE(zone.Zone_Queue.pop());
        ASSERT_TRUE(zone.Zone_Queue.push(f));
        ASSERT_FALSE(zone.Zone_Queue.push(f));
    }
}

// ---- The listener -------------------------------------------------------------------------------

std::vector<std::string> lines(vivaldi::FrameReader& reader, const std::vector<uint8_t>& bytes) {
    return vivaldi_listener_lines(reader, bytes);
}

TEST(VivaldiListener, ReadAnswerInTwoPieces) {
    vivaldi::FrameReader reader;
    const std::vector<uint8_t> a = read_answer(3, 1, 40, 10, 10, 3, 12);
    // Ten of the 22 bytes are more than the head but less than the answer: the reader must keep
    // them and report nothing.
    EXPECT_TRUE(lines(reader, {a.begin(), a.begin() + 10}).empty());
    EXPECT_EQ(reader.held().size(), 10u);
    EXPECT_EQ(lines(reader, {a.begin() + 10, a.end()}),
              std::vector<std::string>{"RECDGRAM|READRESPONSE|3|1|40|10|10|3|0|0|12\n"});
    EXPECT_TRUE(reader.held().empty());
}

TEST(VivaldiListener, BadAnswersDiscardTheBuffer) {
    std::vector<uint8_t> wrong_sum = read_answer(3, 1, 40, 10, 10, 3, 0);
    // A nonzero mask always changes the byte, so this sum is wrong whatever the right one was.
    wrong_sum.back() ^= 0x55;
    // Has a correct checksum, so only its length can be the reason for the refusal; the proper
    // write answer has length 1.
    std::vector<uint8_t> wrong_length = answer({0x81, 0x81, 0, 2, 0});
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        // The range cases lie just outside what is accepted: RC20 1 to 40, channel up to 16, tuner
        // up to 205. The two bytes of command 0x7F show that an unsupported command is refused at
        // once, without waiting for a length or a checksum.
        Kind kind;
    } cases[] = {
        {"wrong checksum", wrong_sum, Kind::BadChecksum},
        {"RC20 0", read_answer(0, 1, 40, 10, 10, 3, 0), Kind::OutOfRange},
        {"RC20 41", read_answer(41, 1, 40, 10, 10, 3, 0), Kind::OutOfRange},
        {"Channel 17", read_answer(3, 1, 40, 10, 10, 17, 0), Kind::OutOfRange},
        {"Tuner 206", read_answer(3, 1, 40, 10, 10, 3, 206), Kind::OutOfRange},
        {"write answer of length 2", wrong_length, Kind::BadLength},
        {"status of 17 RC20s", status_answer(17, {}), Kind::BadLength},
        {"command 0x86", {0x81, 0x86, 0, 1, 0, 0}, Kind::Unsupported},
        {"command 0x7F", {0x81, 0x7F}, Kind::Unsupported},
    };
    for (const auto& c : cases) {
        vivaldi::FrameReader reader;
        std::vector<uint8_t> stream = c.bytes;
        const std::vector<uint8_t> good = read_answer(4, 0, 2, 0, 0, 0, 0);
        const std::vector<vivaldi::Answer> found = reader.feed(stream);
        // One answer and an empty buffer: the bad bytes are dropped as a whole and not searched
        // again for a start, which could report further faults.
        ASSERT_EQ(found.size(), 1u) << c.what;
        EXPECT_EQ(found[0].kind, c.kind) << c.what;
        EXPECT_TRUE(reader.held().empty()) << c.what;
        EXPECT_EQ(lines(reader, good), std::vector<std::string>{"RECDGRAM|READRESPONSE|4|0|2|0|0|0|0|0|0\n"})
            << c.what << ": the next answer is decoded";
    }
}

TEST(VivaldiListener, StatusAnswersNameTheFlaggedRc20s) {
    vivaldi::FrameReader reader;
    // Each flagged RC20 gets a line of its own, in rising order, and an answer without flags gives
    // none.
    EXPECT_EQ(lines(reader, status_answer(16, {3, 6})),
              (std::vector<std::string>{"RECDGRAM|STATUSCHANGE|3\n", "RECDGRAM|STATUSCHANGE|6\n"}));
    EXPECT_TRUE(lines(reader, status_answer(16, {})).empty());

    const std::vector<uint8_t> mono = status_answer(40, {40});
    // 4 bytes of head, 40 flags and the checksum.
    ASSERT_EQ(mono.size(), 45u);
    EXPECT_TRUE(lines(reader, {mono.begin(), mono.begin() + 30}).empty()) << "cut after 30 bytes: waits";
    // The length byte has already arrived and asks for 45 bytes, so 30 are not yet a fault.
    EXPECT_EQ(reader.held().size(), 30u);
    EXPECT_EQ(lines(reader, {mono.begin() + 30, mono.end()}), std::vector<std::string>{"RECDGRAM|STATUSCHANGE|40\n"});
}

TEST(VivaldiListener, EveryCompleteAnswerOfOneRead) {
    vivaldi::FrameReader reader;
    // One read can carry several answers, and the reader must go on behind each of them. This
    // first one is valid but has no line, so it must not stop those that follow.
    std::vector<uint8_t> stream = answer({0x81, 0x81, 0, 1, 0});  // set done: nothing passed on
    const std::vector<uint8_t> a = read_answer(3, 1, 40, 10, 10, 3, 0);
    // 205 is the highest tuner value and still accepted.
    const std::vector<uint8_t> b = read_answer(5, 0, 0, 0, 0, 0, 205);
    const std::vector<uint8_t> recorded = answer({0x81, 0x84, 0, 1, 7});
    for (const auto* part : {&a, &b, &recorded}) stream.insert(stream.end(), part->begin(), part->end());
    stream.push_back(0x81);  // the head of the next answer stays
    EXPECT_EQ(lines(reader, stream), (std::vector<std::string>{"RECDGRAM|READRESPONSE|3|1|40|10|10|3|0|0|0\n",
                                                               "RECDGRAM|READRESPONSE|5|0|0|0|0|0|0|0|205\n",
                                                               "RECDGRAM|RECORDIRCODERESPONSE|7\n"}));
    // Only the lone first byte remains, so the answers before it were removed completely.
    EXPECT_EQ(reader.held().size(), 1u);
}

TEST(VivaldiListener, BytesPastTheBufferDiscardIt) {
    vivaldi::FrameReader reader;
    const std::vector<uint8_t> head = {0x81, 0x89, 0, 40};  // a mono status answer that never ends
    reader.feed(head);
    // Together with the head this is one byte more than the buffer takes.
    const std::vector<uint8_t> more(vivaldi::kReceiveBytes - head.size() + 1, 0);
    const std::vector<vivaldi::Answer> found = reader.feed(more);
    ASSERT_FALSE(found.empty());
    // Looks at the last answer only, as the zeros may lead to other answers before the overflow.
    EXPECT_EQ(found.back().kind, Kind::Overflow);
    EXPECT_TRUE(reader.held().empty());
}

}  // namespace

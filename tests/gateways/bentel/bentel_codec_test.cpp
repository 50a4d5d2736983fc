// The Bentel codec by golden tables: the frames the speaker writes, the
// frames the listener identifies, payload texts, user codes, answers to
// management commands and the status bits of the polling answers; and the
// logged functions over it, whose lines never show a user code.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "BENTELutil.h"
#include "bentel_codec.h"
#include "logging.h"
#include "testsupport.h"

using namespace bentel;
using Bytes = std::vector<uint8_t>;

namespace {

// Literal tables are run through the codec in both directions: commands into frames, and panel
// bytes into frames, words, hex payloads and status values. Most tests loop over rows with EXPECT,
// so one bad row does not hide the next, and the trace or message names it. The helpers frame_of,
// cut and answer_with make the longer inputs. Codec results carry a fault beside their value, and
// the value is compared only where the fault leaves it a meaning. The last test calls the
// int-returning functions instead and checks their -1 and their printed line.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(BentelCodec, ChecksumAndCrc) {
    // The expected values are the byte sum kept to its low eight bits. In the next row 0xF5 + 0x13
    // + 0xE1 + 0x00 + 0x32 is 539, and 539 - 2 * 256 = 27 = 0x1B.
    EXPECT_EQ(checksum(Bytes{0x3D, 0, 0, 0, 0}), 0x3D);
    EXPECT_EQ(checksum(Bytes{0xF5, 0x13, 0xE1, 0x00, 0x32}), 0x1B);
    EXPECT_EQ(checksum(Bytes{0xA8, 0x05, 0xFF, 0x9B, 0x85}), 0xCC);
    EXPECT_EQ(checksum(Bytes{0xA8, 0x1F, 0xE4, 0xE3, 0xAB}), 0x39);
    EXPECT_EQ(crc16_cms(bytes_of("123456789")), 0xAEE7) << "the catalogue's check value of CRC-16/CMS";
    // With no input the CRC stays at its start value.
    EXPECT_EQ(crc16_cms(Bytes{}), 0xFFFF);
}

// One call of build_frame and its outcome. A row with a fault has an empty frame, which is
// compared too, so a refused command must not leave a half-built frame behind.
struct BuildCase {
    std::string code, command, payload;
    BuildFault fault;
    Bytes frame;
};

TEST(BentelCodec, BuildsEveryFrameOfTheTable) {
    // One byte for each of 32 partitions, 1 where nothing is asked. The request "3;1" puts its
    // operation at index 3 - 1 = 2, where operation 1 is written as 2.
    Bytes area3(32, 1);
    area3[2] = 2;
    // The five header bytes and their checksum 0x39, the same sum that ChecksumAndCrc checks. The
    // whole frame is 6 + 32 + 2 = 40 bytes.
    Bytes partition_frame{0xA8, 0x1F, 0xE4, 0xE3, 0xAB, 0x39};
    partition_frame.insert(partition_frame.end(), area3.begin(), area3.end());
    partition_frame.push_back(0x89);
    partition_frame.push_back(0x2A);
    // A zone number goes out less one, low byte first: "257;1" gives 256, so bytes 0 and 1, then
    // operation 1, and the checksum is 0x41 + 1 + 1 = 0x43. An output number goes out as it is:
    // "5;1" gives 0x43 + 5 + 1 = 0x49. A user code shorter than six digits is filled up with 0xFF.
    const BuildCase cases[] = {
        {"", "ZONE_STATUS1_REQUEST", "", BuildFault::None, {0x3D, 0, 0, 0, 0, 0x3D}},
        {"", "zone_status2_request", "", BuildFault::None, {0x40, 0, 0, 0, 0, 0x40}},
        {"", "CENTRAL_WARNINGREAD_REQUEST", "", BuildFault::None, {0x42, 0, 0, 0, 0, 0x42}},
        {"", "PARTITION_STATUS_REQUEST", "", BuildFault::None, {0xF5, 0x13, 0xE1, 0x00, 0x32, 0x1B}},
        {"", "ZONE_MANAGEMENT_REQUEST", "1;0", BuildFault::None, {0x41, 0, 0, 0, 0, 0x41}},
        {"", "ZONE_MANAGEMENT_REQUEST", "257;1", BuildFault::None, {0x41, 0, 1, 1, 0, 0x43}},
        {"", "ZONE_MANAGEMENT_REQUEST", "344;1", BuildFault::Payload, {}},
        {"", "ZONE_MANAGEMENT_REQUEST", "0;1", BuildFault::Payload, {}},
        {"", "OUTPUT_MANAGEMENT_REQUEST", "5;1", BuildFault::None, {0x43, 5, 0, 1, 0, 0x49}},
        {"", "OUTPUT_MANAGEMENT_REQUEST", "5;2", BuildFault::Payload, {}},
        {"1234", "WRITE_PIN_REQUEST", "NO-PAYLOAD", BuildFault::None,
         {0xA8, 0x05, 0xFF, 0x9B, 0x85, 0xCC, 1, 2, 3, 4, 0xFF, 0xFF, 0x76, 0x44}},
        {"1234567", "WRITE_PIN_REQUEST", "", BuildFault::UserCode, {}},
        {"", "PARTITION_MANAGEMENT_REQUEST", "3;1", BuildFault::None, partition_frame},
        {"", "PARTITION_MANAGEMENT_REQUEST", "3;5", BuildFault::Payload, {}},
        {"", "HOLD_REQUEST", "", BuildFault::Frameless, {}},
        {"", "GET_TIME_REQUEST", "", BuildFault::Frameless, {}},
        {"", "SET_TIME_REQUEST", "", BuildFault::Frameless, {}},
        {"", "REBOOT_REQUEST", "", BuildFault::Unknown, {}},
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE(c.command + " " + c.payload);
        // Arguments are the user code, the command word in any letter case, and the payload;
        // commands that use no payload or code get empty texts.
        const Built built = build_frame(c.code, c.command, c.payload);
        EXPECT_EQ(built.fault, c.fault);
        EXPECT_EQ(built.frame, c.frame);
    }
}

// The loop runs over the codec's own kIncoming, so a row added there is checked here without a
// change. The refused frames after it are listed by hand, one or more for each fault they show.
TEST(BentelCodec, IdentifiesEveryRowAndRefusesTheRest) {
    // Each row's own frame: first (and second) byte, the rest zero.
    for (const IncomingRow& row : kIncoming) {
        SCOPED_TRACE(std::string(row.word));
        Bytes frame(row.length, 0);
        frame[0] = row.first;
        // Only rows told apart by their second byte have one; for the others it stays zero and
        // must not matter.
        if (row.second) frame[1] = *row.second;
        // A mark in the last byte: the payload must end in "AB", which proves that it runs to the
        // end of the frame.
        frame.back() = 0xAB;
        const Identified id = identify_frame(frame);
        // The word and payload mean nothing after a fault, so the test stops here instead of
        // comparing them.
        ASSERT_EQ(id.fault, FrameFault::None);
        EXPECT_EQ(id.word, row.word);
        // The payload starts at payload_from, which can be 0, and is written as two hex digits per
        // byte. data_length is the count of bytes as text, not of digits.
        const size_t payload = row.length - row.payload_from;
        EXPECT_EQ(id.data_length, std::to_string(payload));
        EXPECT_EQ(id.payload.size(), 2 * payload);
        EXPECT_TRUE(id.payload.ends_with("AB"));
        // The same frame less its last byte must fail on length, so the lengths are exact and not
        // a minimum for these rows.
        frame.pop_back();
        EXPECT_EQ(identify_frame(frame).fault, FrameFault::Length) << "one byte short";
    }
    struct Refused {
        Bytes frame;
        FrameFault fault;
    };
    // This frame has the right length for 0xF5, 27 bytes, and only its second byte is wrong, 0x14
    // for 0x13. That is what separates a Header fault from a Length fault.
    Bytes bad_area(27, 0);
    bad_area[0] = 0xF5;
    bad_area[1] = 0x14;
    // A lone 0xA8 checks that the second byte is not needed to reach a verdict. The 135 bytes of
    // 0x3D are one short of the 136 that this start calls for.
    const Refused refused[] = {
        {{}, FrameFault::Empty},
        {{0xA8, 0x06, 0, 0, 0, 0}, FrameFault::UnknownA8},
        {{0xA8}, FrameFault::UnknownA8},
        {{0x99, 0, 0, 0, 0, 0}, FrameFault::UnknownFirst},
        {Bytes(135, 0x3D), FrameFault::Length},
        {bad_area, FrameFault::Header},
    };
    for (const Refused& r : refused) EXPECT_EQ(identify_frame(r.frame).fault, r.fault) << r.frame.size();
    // A short frame is handed on whole, as the panel sent it.
    const Identified pin = identify_frame(Bytes{0xA8, 0x05, 0x01, 0x02, 0x0a, 0xff});
    EXPECT_EQ(pin.word, "WRITE_PIN_RESPONSE");
    EXPECT_EQ(pin.data_length, "6");
    // Here the payload includes the 0xA8 0x05 start, and the hex digits come out in upper case.
    // The management answers decoded further down are texts of this form, header included.
    EXPECT_EQ(pin.payload, "A80501020AFF");
}

// The listener's framing: the frames cut from the stream, fed whole, byte by
// byte and in bursts, must be the same.
Bytes frame_of(uint8_t first, size_t length, uint8_t second = 0) {
    // The fillers 0x11 and 0x22 start no frame, so a cutter that lost its place would drop bytes
    // and be noticed.
    Bytes f(length, 0x11);
    f[0] = first;
    // A second byte of 0 means that the caller does not care, and 0x22 is written. A frame whose
    // second byte is really 0 cannot be made with this helper.
    if (length > 1) f[1] = second != 0 ? second : 0x22;
    return f;
}

// Feeds the stream in pieces and gathers the frames in order. The cutter belongs to the caller, so
// bytes held after one piece are there for the next. The burst must be above 0, or the loop would
// not advance. The dropped bytes are added to the caller's count, which must therefore start from
// 0.
std::vector<Bytes> cut(const Bytes& stream, size_t burst, FrameCutter& cutter, size_t* dropped = nullptr) {
    std::vector<Bytes> frames;
    for (size_t at = 0; at < stream.size(); at += burst) {
        // The last piece is what remains: a stream of 142 bytes in bursts of 100 is fed as 100 and
        // 42.
        const size_t n = std::min(burst, stream.size() - at);
        FrameCutter::Fed fed = cutter.feed(std::span<const uint8_t>(stream).subspan(at, n));
        EXPECT_FALSE(fed.overflow);
        if (dropped != nullptr) *dropped += fed.dropped;
        for (auto& f : fed.frames) frames.push_back(std::move(f));
    }
    return frames;
}

TEST(BentelCodec, CutsFramesByTheStartTable) {
    // These six samples and the inline ones below give each start byte its fixed frame length,
    // from 6 up to 136 bytes.
    const Bytes zone1 = frame_of(0x3D, 136);
    const Bytes pin = frame_of(0xA8, 6, 0x05);
    const Bytes area_mgm = frame_of(0xA8, 6, 0x1F);
    const Bytes warnings = frame_of(0x42, 15);
    const Bytes hold = frame_of(0x3C, 6);
    const Bytes areas = frame_of(0xF5, 27, 0x13);
    struct Case {
        std::string name;
        Bytes stream;
        std::vector<Bytes> frames;
        size_t dropped;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // The dropped column counts bytes that belong to no frame. In the 0xA8 0x07 row both count:
    // 0xA8 is given up once 0x07 shows that no frame starts there, and 0x07 starts nothing either.
    const Case cases[] = {
        {"two answers back to back are both cut", join({pin, zone1}), {pin, zone1}, 0},
        {"noise in front of a start is dropped", join({Bytes{0x00, 0x99}, warnings}), {warnings}, 2},
        {"0xA8 before another byte starts nothing", join({Bytes{0xA8, 0x07}, area_mgm}), {area_mgm}, 2},
        {"every kind of the table", join({hold, areas, area_mgm, frame_of(0x40, 136), frame_of(0x41, 6),
                                          frame_of(0x43, 6)}),
         {hold, areas, area_mgm, frame_of(0x40, 136), frame_of(0x41, 6), frame_of(0x43, 6)}, 0},
        {"bytes with no start at all", Bytes{0x01, 0x02, 0x03}, {}, 3},
    };
    for (const Case& c : cases) {
        // The first size feeds the whole stream at once. Size 1 splits every frame, between 0xA8
        // and its second byte as well, and 100 splits the 136-byte ones.
        for (const size_t burst : {c.stream.size(), size_t{1}, size_t{5}, size_t{100}}) {
            SCOPED_TRACE(c.name + ", bursts of " + std::to_string(burst));
            // A new cutter for each burst size, so nothing held from the run before can change the
            // result.
            FrameCutter cutter;
            size_t dropped = 0;
            EXPECT_EQ(cut(c.stream, burst, cutter, &dropped), c.frames);
            EXPECT_EQ(dropped, c.dropped);
            // The streams end on a frame's end or in noise, so nothing may be left waiting.
            EXPECT_EQ(cutter.held(), 0u);
        }
    }
}

// One cutter goes through all the steps, so each step relies on the one before having left it
// empty. A split frame, a split start and a full buffer are tried in turn.
TEST(BentelCodec, FrameCutterKeepsAPendingStartAndItsBound) {
    FrameCutter cutter;
    const Bytes zone1 = frame_of(0x3D, 136);
    // 100 of the 136 bytes: the start is known, so they are held and nothing is cut yet.
    FrameCutter::Fed fed = cutter.feed(std::span<const uint8_t>(zone1).first(100));
    EXPECT_TRUE(fed.incomplete);
    EXPECT_TRUE(fed.frames.empty());
    // The other 36 bytes complete the frame, which must hold the earlier part unchanged.
    fed = cutter.feed(std::span<const uint8_t>(zone1).subspan(100));
    ASSERT_EQ(fed.frames.size(), 1u);
    EXPECT_EQ(fed.frames[0], zone1);
    EXPECT_FALSE(fed.incomplete);

    // A trailing 0xA8 waits for the byte that tells.
    fed = cutter.feed(Bytes{0xA8});
    // 0xA8 alone could still begin a PIN answer or a partition answer, so it is kept and not
    // counted as noise.
    EXPECT_TRUE(fed.incomplete);
    EXPECT_EQ(cutter.held(), 1u);
    fed = cutter.feed(Bytes{0x05, 1, 2, 3, 4});
    ASSERT_EQ(fed.frames.size(), 1u);
    EXPECT_EQ(fed.frames[0], (Bytes{0xA8, 0x05, 1, 2, 3, 4}));

    // A read that cannot fit beside what is held is refused whole.
    cutter.feed(std::span<const uint8_t>(zone1).first(10));
    // As long as the whole buffer, so with the 10 bytes already held it is 10 too many.
    const Bytes big(FrameCutter::kCapacity, 0x3D);
    fed = cutter.feed(big);
    EXPECT_TRUE(fed.overflow);
    // The refused read leaves the held start as it was; no part of the new bytes is added.
    EXPECT_EQ(cutter.held(), 10u);
}

// parse_management checks the whole payload, while extract_number looks only at the part before
// the semicolon. The bounds shown are 1 to 343 for zones, 0 to 118 for outputs and 1 to 32 for
// partitions.
TEST(BentelCodec, ManagementPayloadsAndUserCodes) {
    struct Case {
        std::string payload;
        Management kind;
        // The two outcomes for one payload. For "3;x" the parse faults on the operation, but the
        // extraction still gives 3.
        PayloadFault parse, extract;
        int number;
    };
    const Case cases[] = {
        {"1;0", Management::Zone, PayloadFault::None, PayloadFault::None, 1},
        {"343;1", Management::Zone, PayloadFault::None, PayloadFault::None, 343},
        {"0;1", Management::Zone, PayloadFault::BadNumber, PayloadFault::None, 0},
        {"344;1", Management::Zone, PayloadFault::BadNumber, PayloadFault::BadNumber, 0},
        {"12", Management::Zone, PayloadFault::NoSemicolon, PayloadFault::NoSemicolon, 0},
        {"", Management::Zone, PayloadFault::Empty, PayloadFault::Empty, 0},
        {"x;1", Management::Zone, PayloadFault::BadNumber, PayloadFault::BadNumber, 0},
        {"3;x", Management::Zone, PayloadFault::BadOperationNumber, PayloadFault::None, 3},
        {"3;2", Management::Zone, PayloadFault::BadOperation, PayloadFault::None, 3},
        {"0;1", Management::Output, PayloadFault::None, PayloadFault::None, 0},
        {"118;0", Management::Output, PayloadFault::None, PayloadFault::None, 118},
        {"119;0", Management::Output, PayloadFault::BadNumber, PayloadFault::BadNumber, 0},
        {"32;4", Management::Partition, PayloadFault::None, PayloadFault::None, 32},
        {"33;4", Management::Partition, PayloadFault::BadNumber, PayloadFault::BadNumber, 0},
        {"0;4", Management::Partition, PayloadFault::BadNumber, PayloadFault::BadNumber, 0},
        {"5;5", Management::Partition, PayloadFault::BadOperation, PayloadFault::None, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload + " kind " + std::to_string(static_cast<int>(c.kind)));
        EXPECT_EQ(parse_management(c.payload, c.kind).fault, c.parse);
        const ManagementPayload extracted = extract_number(c.payload, c.kind);
        EXPECT_EQ(extracted.fault, c.extract);
        // After a fault the number is not checked; the 0 in those rows is only a filler.
        if (c.extract == PayloadFault::None) {
            EXPECT_EQ(extracted.number, c.number);
        }
    }

    struct Code {
        std::string code;
        CodeFault fault;
        std::array<uint8_t, 6> bytes;
    };
    // Digits become their values, not their character codes, and unused places are 0xFF, so "9"
    // differs from "000009". A sign is refused like a letter.
    const Code codes[] = {
        {"1234", CodeFault::None, {1, 2, 3, 4, 0xFF, 0xFF}},
        {"000000", CodeFault::None, {0, 0, 0, 0, 0, 0}},
        {"9", CodeFault::None, {9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"1234567", CodeFault::TooLong, {}},
        {"", CodeFault::Empty, {}},
        {"12a4", CodeFault::NotDigits, {}},
        {"-123", CodeFault::NotDigits, {}},
    };
    for (const Code& c : codes) {
        std::array<uint8_t, 6> out{};
        EXPECT_EQ(user_code_bytes(c.code, out), c.fault) << c.code;
        // What a failed conversion leaves in the array is not laid down here, so callers must look
        // at the fault first.
        if (c.fault == CodeFault::None) {
            EXPECT_EQ(out, c.bytes) << c.code;
        }
    }
}

// An answer is read together with the request it belongs to. The same partition answer gives 3 and
// 2 for "3;1" but 7 and 4 for "7;4", so number and status there come from the request.
TEST(BentelCodec, AnswersToManagementCommands) {
    struct Case {
        std::string request, answer;
        bool output;
        int result, number, status;
    };
    // For partitions, operation 1 gives status 2, the same value the built frame carries, and 255
    // marks an answer with another second byte. For outputs the fifth byte decides: 0x00 gives 0,
    // 0x55 gives 85 and 0x01 gives -1, as does an answer of only four bytes.
    const Case cases[] = {
        {"3;1", "A81FE4E3AB39", false, 0, 3, 2},
        {"7;4", "A81FE4E3AB39", false, 0, 7, 4},
        {"7;0", "A81FE4E3AB39", false, 0, 7, 0},
        {"7;1", "A805FFE3AB39", false, 255, 0, 0},
        {"7;1", "A81FZZE3AB39", false, -1, 0, 0},
        {"7;9", "A81FE4E3AB39", false, -1, 0, 0},
        {"5;1", "4305000100", true, 0, 5, 1},
        {"5;0", "4305000055", true, 85, 5, 0},
        {"5;1", "4305000155", true, 85, 5, 1},
        {"5;1", "4305000101", true, -1, 0, 0},
        {"5;1", "43050001", true, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request + " " + c.answer);
        const ManagementAnswer a = c.output ? output_answer(c.request, c.answer) : partition_answer(c.request, c.answer);
        EXPECT_EQ(a.result, c.result);
        // Results 0 and 85 both come with a number and a status; for the rest the columns are
        // fillers.
        if (c.result == 0 || c.result == 85) {
            EXPECT_EQ(a.number, c.number);
            EXPECT_EQ(a.status, c.status);
        }
    }
}

// A polling answer of `bytes` data bytes with the given bits set.
std::string answer_with(size_t bytes, std::initializer_list<std::pair<size_t, int>> bits) {
    Bytes data(bytes, 0);
    // Bits count from the lowest: {1, 3} sets 0x08 in byte 1. Several bits of one byte add up.
    for (const auto& [byte, bit] : bits) data[byte] |= static_cast<uint8_t>(1 << bit);
    return to_hex(data);
}

// Number n is found at index n - 1, in byte index / 8 and bit index % 8. Zone 9 has index 8, so
// byte 1, bit 0; warning 12 has index 11, so byte 1, bit 3. In the zone answers the groups start
// 43 bytes apart, with tamper at 43 and bypass at 86.
TEST(BentelCodec, StatusBitsOfThePollingAnswers) {
    enum Kind { Z1, Z2, Area, Warn };
    struct Case {
        const char* name;
        Kind kind;
        int bytes;
        std::string hex;
        int number, first, last;
        // The status held before this answer. Only zone_status2 takes it.
        uint8_t stored;
        StatusFault fault;
        uint8_t status;
    };
    const std::string alarm9 = answer_with(130, {{1, 0}});
    const std::string bypass9 = answer_with(130, {{86 + 1, 0}});
    const std::string area2 = answer_with(21, {{0, 1}});
    const std::string warn12 = answer_with(9, {{1, 3}});
    // A number outside the loaded range gives PlantBound; one the panel cannot have gives
    // PanelBound even when the loaded range includes it, as with area 34 in 1 to 40. A clear
    // bypass bit gives 11 if the stored status was 2 and 10 if it was 0. Warning 40 has index 39
    // and needs byte 4, which a four-byte answer, with bytes 0 to 3, does not have.
    const Case cases[] = {
        {"zone 9 alarm bit", Z1, 130, alarm9, 9, 1, 10, 255, StatusFault::None, 1},
        {"zone 8 clear", Z1, 130, alarm9, 8, 1, 10, 255, StatusFault::None, 0},
        {"zone 9 in a tamper-only answer", Z1, 130, answer_with(130, {{44, 0}}), 9, 1, 10, 255, StatusFault::None, 0},
        {"zone above the loaded", Z1, 130, alarm9, 11, 1, 10, 255, StatusFault::PlantBound, 0},
        {"zone 0 of a table holding it", Z1, 130, alarm9, 0, 0, 10, 255, StatusFault::PanelBound, 0},
        {"empty", Z1, 130, "", 9, 1, 10, 255, StatusFault::Empty, 0},
        {"hex shorter than its length", Z1, 130, alarm9.substr(0, 100), 9, 1, 10, 255, StatusFault::Short, 0},
        {"a length that misses the tamper byte", Z1, 40, alarm9.substr(0, 80), 9, 1, 10, 255, StatusFault::Short, 0},
        {"not hex", Z1, 130, "00ZZ" + alarm9.substr(4), 9, 1, 10, 255, StatusFault::NotHex, 0},
        {"bypass set", Z2, 130, bypass9, 9, 1, 10, 0, StatusFault::None, 2},
        {"bypass clear, stored 2", Z2, 130, alarm9, 9, 1, 10, 2, StatusFault::None, 11},
        {"bypass clear, stored 0", Z2, 130, alarm9, 9, 1, 10, 0, StatusFault::None, 10},
        {"bypass beyond a short answer", Z2, 86, alarm9.substr(0, 172), 9, 1, 10, 0, StatusFault::Short, 0},
        {"area 2 armed", Area, 21, area2, 2, 1, 32, 255, StatusFault::None, 1},
        {"area 1 not", Area, 21, area2, 1, 1, 32, 255, StatusFault::None, 0},
        {"area 34", Area, 21, area2, 34, 1, 40, 255, StatusFault::PanelBound, 0},
        {"warning 12 set", Warn, 9, warn12, 12, 1, 40, 255, StatusFault::None, 1},
        {"warning 11 clear", Warn, 9, warn12, 11, 1, 40, 255, StatusFault::None, 0},
        {"warning 40 beyond 9 bytes", Warn, 4, warn12.substr(0, 8), 40, 1, 40, 255, StatusFault::Short, 0},
        {"warning 0", Warn, 9, warn12, 0, 0, 40, 255, StatusFault::PanelBound, 0},
        {"warning below loaded", Warn, 9, warn12, 3, 4, 40, 255, StatusFault::PlantBound, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d;
        switch (c.kind) {
            case Z1: d = zone_status1(c.bytes, c.hex, c.number, c.first, c.last); break;
            case Z2: d = zone_status2(c.bytes, c.hex, c.number, c.first, c.last, c.stored); break;
            case Area: d = partition_status(c.bytes, c.hex, c.number, c.first, c.last); break;
            case Warn: d = warning_status(c.bytes, c.hex, c.number, c.first, c.last); break;
        }
        EXPECT_EQ(d.fault, c.fault);
        // With a fault the status is not compared, so it must not be used.
        if (c.fault == StatusFault::None) {
            EXPECT_EQ(d.status, c.status);
        }
    }
}

TEST(BentelUtil, LinesOfTheLoggedFunctions) {
    ghvra_log_level = 3;
    struct Case {
        std::function<int()> call;
        std::string line;
    };
    // The calls below write into these through references, so they are declared ahead of the table
    // and outlive it. The rows run in order and share them.
    int len = 0;
    std::vector<uint8_t> frame;
    std::string a, b, c;
    uint8_t pin[6];
    uint8_t zone[3];
    unsigned char status = 0;
    int n = 0, s = 0;
    // 0xF5 0x14 is the "245 20" of the expected line; the second byte waited for, 0x13, is its 19.
    const uint8_t bad[] = {0xF5, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Bounds are printed in two ways. Zone 12 with zones 1 to 10 loaded is reported as index 11
    // outside [0;9], counted from 0, while warning 41 is reported as 41 outside [1;40], counted
    // from 1.
    const Case cases[] = {
        {[&] { return buildbenteldatagram("", "HOLD_REQUEST", "", len, frame); },
         "BENTELutil->buildbenteldatagram: Unsupported command type 'HOLD_REQUEST'"},
        {[&] { return buildbenteldatagram("", "FOO", "", len, frame); },
         "BENTELutil->buildbenteldatagram unsupported command 'FOO', the datagram will not be builded"},
        {[&] { return buildbenteldatagram("", "ZONE_MANAGEMENT_REQUEST", "x", len, frame); },
         "BENTELutil->buildbenteldatagram cannot convert payload 'x' into zone management bentel format"},
        {[&] { return buildbenteldatagram("98765a", "WRITE_PIN_REQUEST", "", len, frame); },
         "BENTELutil->buildbenteldatagram: convert_bentelusercodetohexarray error"},
        {[&] { return convert_bentelusercodetohexarray("1234567", pin); },
         "BENTELutil->convert_bentelusercodetohexarray error: usercode parameter longer than 6 digits"},
        {[&] { return buildinfosfrombenteldatagram(27, bad, a, b, c); },
         "BENTELutil->buildinfosfrombenteldatagram error: datagram header 245 20 differs from waited one 245 19, "
         "skip"},
        {[&] { return convert_bentelpayloadtohexzonemanagementarray("400;1", zone); },
         "BENTELutil->convert_bentelpayloadtohexzonemanagementarray error: invalid numeric argument for payload "
         "parameter '400;1' used as zone number, out of bound [1;343]"},
        {[&] { return extract_benteloutputfrompayload("7"); },
         "BENTELutil->extract_benteloutputfrompayload error: invalid format for payload parameter '7' used as output "
         "management"},
        {[&] { return convert_benteloutputmanagementrequestpayloadtooutputstatus("5;1", "4305000101", n, s); },
         "BENTELutil->convert_benteloutputmanagementrequestpayloadtooutputstatus error: 4th byte of output "
         "management response is out of possible values"},
        {[&] { return convert_benteloutputmanagementrequestpayloadtooutputstatus("5;1", "43Q5000100", n, s); },
         "invalid numeric argument for payload portion (2nd byte of output management response) 'Q5'"},
        {[&] { return bentelzonestatus1_decode_payload(130, std::string(260, '0'), 12, 1, 10, status); },
         "BENTELutil->bentelzonestatus1_decode_payload error: index 11 is out of plant bound [0;9]"},
        {[&] { return bentelcentralwarning_decode_payload(9, std::string(18, '0'), 41, 1, 41, status); },
         "BENTELutil->bentelwarning_decode_payload error: index 41 is out of bentel specifications bound [1;40]"},
    };
    for (const Case& k : cases) {
        int result = 0;
        const std::string out = hvratest::capture_stdout([&] { result = k.call(); });
        EXPECT_EQ(result, -1) << k.line;
        EXPECT_NE(out.find(k.line), std::string::npos) << out;
        // The row with "98765a" is the one this guards: the letter makes the code invalid, and the
        // error line must not quote what was refused.
        EXPECT_EQ(out.find("98765"), std::string::npos) << "a user code never reaches a line";
    }
    EXPECT_EQ(buildbenteldatagram("", "HOLD_REQUEST", "", len, frame), -1);
    // A refused build gives length 0 along with its -1, so there are no bytes to send.
    EXPECT_EQ(len, 0);
    // Each byte takes two digits, so 0x0a keeps its leading zero. The temporary vector lives until
    // the whole statement ends, which is long enough for the pointer.
    EXPECT_EQ(convert_benteldatagramtohexstring(3, Bytes{0x0a, 0xff, 0x10}.data()), "0AFF10");
}

}  // namespace

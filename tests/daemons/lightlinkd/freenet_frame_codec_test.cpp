// FreeNET frames: check bytes against known values, the four builders' bytes
// and refusals, the parsers' rejections, DetectAnswer's codes and how an
// answer is cut from the received stream; both device generations.
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "VivaldiFreeNET.h"

using VivaldiFreeNET::FreeNET;
using Bytes = std::vector<uint8_t>;

namespace {

// A frame of `link`'s generation: the bytes given, then the check byte.
Bytes sealed(FreeNET& link, Bytes bytes) {
    // The check is taken over the bytes as they stand before push_back adds to them. The vector is
    // a copy, so the caller's frame stays unsealed and can be changed and sealed again.
    bytes.push_back(link.CalcCRC(bytes.size(), bytes.data()));
    return bytes;
}

// Builds 21 bytes, 22 with the check. Byte 2 counts what follows the first three bytes, check
// included: 22 - 3 = 19. The eleven values sit in bytes 5 to 15. The command is a parameter
// because an answer to a write has the same layout under 0x82.
Bytes status_answer(FreeNET& link, uint8_t command = 0x81) {
    Bytes b{5, 0x00, 19, 0x01, command, 1, 0x99, 10, 4, 11, 0, 0, 0, 0, 125, 12, 0, 0, 0, 0, 0};
    return sealed(link, b);
}

// Pads short texts with zeros to 13 bytes, so a sealed frame has at least 14. A text that fills
// the field, such as 40 letters, gets no closing zero.
Bytes text_answer(FreeNET& link, const std::string& text) {
    Bytes b{5, 0, 0, 0x01, 0x83};
    b.insert(b.end(), text.begin(), text.end());
    while (b.size() < 13) b.push_back(0);
    // The + 1 counts the check byte that is still to come, the - 3 leaves out the address and the
    // two length bytes. For "x", padded to 13 bytes, this gives 11.
    const size_t length = b.size() + 1 - 3;
    b[1] = static_cast<uint8_t>(length >> 8);
    b[2] = static_cast<uint8_t>(length & 0xFF);
    return sealed(link, b);
}

// 2026-03-07 14:35 local time.
time_t sample_time() {
    // tm counts years from 1900 and months from 0, hence 126 and 2. With tm_isdst at -1 mktime
    // itself decides on daylight saving; a fixed value could shift the hour in some time zones and
    // break the tests that expect 14:35.
    tm t{};
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 14;
    t.tm_min = 35;
    t.tm_isdst = -1;
    return mktime(&t);
}

}  // namespace

TEST(FreeNETCheckByte, KnownValuesOfBothGenerations) {
    const Bytes abc{'a', 'b', 'c'};
    const Bytes rds_request{0x05, 0x20, 0x0C, 0x01, 0x03, 0, 0, 0x01, 0, 0, 0, 0, 0, 0};
    // Protocol 0 is expected to give the same check bytes as generation 2, so a number that names
    // neither generation still yields a working link.
    const struct {
        int protocol;
        uint8_t abc;
        uint8_t request;
    } cases[] = {{2, 0x35, 0x7F}, {3, 0xB7, 0xA4}, {0, 0x35, 0x7F}};
    for (const auto& c : cases) {
        FreeNET link(c.protocol);
        EXPECT_EQ(link.CalcCRC(abc.size(), abc.data()), c.abc) << c.protocol;
        EXPECT_EQ(link.CalcCRC(rds_request.size(), rds_request.data()), c.request) << c.protocol;
        // The built request is the known example frame with that check byte.
        uint8_t buffer[15];
        ASSERT_TRUE(link.CreateGETSTRINGREQUEST(buffer, sizeof buffer, 1, 5, 0));
        Bytes expected = rds_request;
        expected.push_back(c.request);
        EXPECT_EQ(Bytes(buffer, buffer + 15), expected) << c.protocol;
    }
    // With no bytes, or with a null pointer despite a length of 3, the start value 0x42 comes back
    // unchanged and nothing is read.
    EXPECT_EQ(FreeNET::_CalcCRC(0, abc.data(), 0x42), 0x42);
    EXPECT_EQ(FreeNET::_CalcCRC(3, nullptr, 0x42), 0x42);
}

// The master passed in is 1, yet byte 3 must be 0x0B. The time follows as hour, minute, day, month
// counted from 1 and year within the century, so tm_mon 2 becomes 3 and tm_year 126 becomes 26.
TEST(FreeNETBuilders, QueryCarriesFixedMasterByteAndLocalTime) {
    FreeNET link(3);
    uint8_t buffer[15];
    ASSERT_TRUE(link.CreateQUERYREQUEST(buffer, sizeof buffer, 1, 9, sample_time()));
    const Bytes head{9, 0xA0, 12, 0x0B, 1, 0, 0, 14, 35, 7, 3, 26, 1, 1};
    EXPECT_EQ(Bytes(buffer, buffer + 14), head);
    EXPECT_EQ(buffer[14], link.CalcCRC(14, buffer));
}

TEST(FreeNETBuilders, BufferSizesAndAddressesAreRefused) {
    FreeNET link(2);
    using Build = bool (*)(FreeNET&, uint8_t*, size_t, int, int);
    // The lambdas bring four builders with different parameters to one signature. They capture
    // nothing, which is what lets them convert to plain function pointers.
    const struct {
        const char* what;
        Build build;
        size_t needed;
    } builders[] = {
        {"query", [](FreeNET& l, uint8_t* b, size_t n, int m, int d) { return l.CreateQUERYREQUEST(b, n, m, d, 0); }, 15},
        {"text", [](FreeNET& l, uint8_t* b, size_t n, int m, int d) { return l.CreateGETSTRINGREQUEST(b, n, m, d, 1); }, 15},
        {"usb",
         [](FreeNET& l, uint8_t* b, size_t n, int m, int d) {
             return l.CreateINTERNALUSBQUEST(b, n, m, d, 0, 1, 2, 3);
         },
         15},
        {"write",
         [](FreeNET& l, uint8_t* b, size_t n, int m, int d) {
             return l.CreateWRITEREQUEST(b, n, m, d, freenet_codec::DataValues{}, 0, 0);
         },
         33},
    };
    for (const auto& b : builders) {
        SCOPED_TRACE(b.what);
        Bytes buffer(64, 0xEE);
        EXPECT_FALSE(b.build(link, nullptr, 64, 1, 5));
        // One byte short: refused and untouched.
        EXPECT_FALSE(b.build(link, buffer.data(), b.needed - 1, 1, 5));
        EXPECT_EQ(buffer[0], 0xEE);
        EXPECT_TRUE(b.build(link, buffer.data(), b.needed, 1, 5));
        // Address 128 on either side: refused after the buffer was cleared.
        for (const auto& [master, device] : {std::pair{128, 5}, std::pair{1, 128}}) {
            // Refilled for both pairs: the zeros left by the first refusal would otherwise make
            // the second comparison pass without a clear having happened.
            std::fill(buffer.begin(), buffer.end(), 0xEE);
            EXPECT_FALSE(b.build(link, buffer.data(), buffer.size(), master, device));
            // The size passed is 64, so the clear has to cover the whole buffer given and not just
            // the 15 or 33 bytes of the frame.
            EXPECT_EQ(buffer, Bytes(64, 0));
        }
    }
}

TEST(FreeNETBuilders, WriteMaskFollowsTheGivenValues) {
    FreeNET link(2);
    // The mask has one bit per value, at the value's index: index 9 is 1 << 9 = 0x0200, sent as
    // 0x02 then 0x00. Indexes 0 and 10 are the two ends of the range.
    const struct {
        size_t index;
        uint8_t mask_high, mask_low;
    } cases[] = {{1, 0x00, 0x02}, {9, 0x02, 0x00}, {0, 0x00, 0x01}, {10, 0x04, 0x00}};
    for (const auto& c : cases) {
        freenet_codec::DataValues data{};
        data[c.index] = 0x2A;
        uint8_t buffer[40];
        ASSERT_TRUE(link.CreateWRITEREQUEST(buffer, sizeof buffer, 1, 7, data, sample_time(), 0));
        EXPECT_EQ(Bytes(buffer, buffer + 7), (Bytes{7, 0xA0, 30, 1, 2, c.mask_high, c.mask_low}));
        // Values that were not given travel as 0, so it is the mask that tells them from a 0 meant
        // to be written.
        for (size_t i = 0; i < 11; ++i) EXPECT_EQ(buffer[7 + i], i == c.index ? 0x2A : 0) << i;
        EXPECT_EQ(Bytes(buffer + 25, buffer + 30), (Bytes{14, 35, 7, 3, 26}));
        // The check follows the 32 bytes of the frame at index 32, although the buffer has 40.
        EXPECT_EQ(buffer[32], link.CalcCRC(32, buffer));
    }
}

TEST(FreeNETBuilders, TextSelectorsAndUsbCommands) {
    FreeNET link(3);
    uint8_t buffer[15];
    // Kinds 0 to 2 become selectors 1 to 3. A kind outside that range is not refused: the frame is
    // built with selector 0.
    for (const auto& [kind, selector] : {std::pair{0, 1}, {1, 2}, {2, 3}, {3, 0}, {-1, 0}}) {
        ASSERT_TRUE(link.CreateGETSTRINGREQUEST(buffer, sizeof buffer, 2, 3, kind));
        EXPECT_EQ(buffer[7], selector) << kind;
        EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{3, 0x20, 12, 2, 3}));
    }
    // The missing value is sent as 0 in byte 8 and keeps its place, so the 6 after it still lands
    // in byte 9.
    ASSERT_TRUE(link.CreateINTERNALUSBQUEST(buffer, sizeof buffer, 2, 3, 0, 4, std::nullopt, 6));
    EXPECT_EQ(Bytes(buffer, buffer + 10), (Bytes{3, 0x20, 12, 2, 4, 0, 0, 4, 0, 6}));
}

TEST(FreeNETParsers, StatusAnswerAndItsRejections) {
    FreeNET link(3);
    const Bytes good = status_answer(link);
    uint8_t device = 0, source = 0;
    std::array<uint8_t, 11> data{};
    ASSERT_TRUE(link.ParseQUERYANSWER(good.data(), good.size(), &device, &source, &data));
    EXPECT_EQ(device, 5);
    EXPECT_EQ(source, 1);
    EXPECT_EQ(data, (std::array<uint8_t, 11>{1, 0x99, 10, 4, 11, 0, 0, 0, 0, 125, 12}));
    // The output pointers are optional; with all three null the call just validates the frame.
    EXPECT_TRUE(link.ParseQUERYANSWER(good.data(), good.size(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(link.ParseWRITEANSWER(good.data(), good.size(), nullptr, nullptr, nullptr));
    const Bytes write = status_answer(link, 0x82);
    EXPECT_TRUE(link.ParseWRITEANSWER(write.data(), write.size(), nullptr, nullptr, nullptr));

    // The altered frames are sealed again after the change, so their refusal comes from the
    // length, the flag or the command and not from a stale check byte. bad_check is the one left
    // with a wrong check.
    Bytes short_one(good.begin(), good.end() - 2);
    short_one = sealed(link, short_one);  // 21 bytes, sound check
    Bytes long_one(good.begin(), good.end() - 1);
    long_one.push_back(0);
    long_one = sealed(link, long_one);  // 23 bytes
    Bytes flagged(good.begin(), good.end() - 1);
    // 0x20 is a bit the builders set in byte 1 of requests. The status parser does not mask it out
    // but refuses the frame.
    flagged[1] = 0x20;
    flagged = sealed(link, flagged);
    Bytes plain_command(good.begin(), good.end() - 1);
    plain_command[4] = 0x01;
    plain_command = sealed(link, plain_command);
    Bytes bad_check = good;
    bad_check.back() ^= 0x01;
    for (const Bytes* b : {&short_one, &long_one, &flagged, &plain_command, &bad_check})
        EXPECT_FALSE(link.ParseQUERYANSWER(b->data(), b->size(), nullptr, nullptr, nullptr)) << b->size();
    EXPECT_FALSE(link.ParseQUERYANSWER(nullptr, 22, nullptr, nullptr, nullptr));
    // Valid as a frame, so classified by its command, though not an answer.
    EXPECT_EQ(link.DetectAnswer(plain_command.data(), plain_command.size()), 1);
}

TEST(FreeNETParsers, TextAnswerStopsAtZeroByte) {
    FreeNET link(2);
    std::string text;
    // Starts at 7 so that the 0 expected below proves the parser wrote it.
    int status = 7;
    // The explicit length of 12 keeps the zero byte and "tail" in the string; built from the bare
    // literal it would end at "Radio 1" and the test would show nothing.
    const Bytes answer = text_answer(link, std::string("Radio 1\0tail", 12));
    ASSERT_TRUE(link.ParseGETSTRINGANSWER(answer.data(), answer.size(), nullptr, nullptr, &text, &status));
    EXPECT_EQ(text, "Radio 1");
    EXPECT_EQ(status, 0);
    const Bytes long_text = text_answer(link, std::string(40, 'x'));
    ASSERT_TRUE(link.ParseGETSTRINGANSWER(long_text.data(), long_text.size(), nullptr, nullptr, &text, nullptr));
    EXPECT_EQ(text, std::string(40, 'x'));
    Bytes wrong_length = answer;
    wrong_length.pop_back();
    // The answer has 18 bytes and announces 15. After this step it announces 16 with a matching
    // check, so the length alone is at fault.
    wrong_length[2] += 1;
    wrong_length = sealed(link, wrong_length);
    EXPECT_FALSE(link.ParseGETSTRINGANSWER(wrong_length.data(), wrong_length.size(), nullptr, nullptr, &text, nullptr));
    // Length (13 - 3 = 10) and check both agree here; the frame is refused for being one byte
    // below the 14 that a text answer needs.
    const Bytes tiny = sealed(link, {5, 0, 10, 1, 0x83, 'a', 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(link.ParseGETSTRINGANSWER(tiny.data(), tiny.size(), nullptr, nullptr, &text, nullptr));
}

TEST(FreeNETParsers, InternalUsbAnswerAndNothingToReport) {
    FreeNET link(3);
    // Four bytes of 0x55 mean nothing to report and give zeros. If the fourth differs, the same
    // 0x55 counts as a real value. The top bit is dropped from the values: 0x82 becomes 0x02 and
    // 0xFF becomes 0x7F.
    const struct {
        Bytes payload;  // bytes 5 to 8
        uint8_t cd, track, play;
    } cases[] = {
        {{0x55, 0x55, 0x55, 0x55}, 0, 0, 0},
        {{0x55, 0x55, 0x55, 0x00}, 0x55, 0x55, 0x55},
        {{0x82, 0x81, 0xFF, 0x00}, 0x02, 0x01, 0x7F},
    };
    for (const auto& c : cases) {
        Bytes frame{5, 0, 7, 1, 0x84};
        frame.insert(frame.end(), c.payload.begin(), c.payload.end());
        frame = sealed(link, frame);
        uint8_t cd = 9, track = 9, play = 9;
        // Despite its name this call takes an answer apart: the frame goes in and the three values
        // come out. They start at 9, so a zero result must have been written.
        ASSERT_TRUE(link.CreateINTERNALUSBANSWER(frame.data(), frame.size(), &cd, &track, &play));
        EXPECT_EQ((Bytes{cd, track, play}), (Bytes{c.cd, c.track, c.play}));
    }
    const Bytes wrong = sealed(link, {5, 0, 7, 1, 0x83, 0, 0, 0, 0});
    EXPECT_FALSE(link.CreateINTERNALUSBANSWER(wrong.data(), wrong.size(), nullptr, nullptr, nullptr));
}

TEST(FreeNETDetect, CodesByCommandAndFault) {
    FreeNET link(3);
    Bytes bad_check = status_answer(link);
    bad_check.back() ^= 0xFF;
    Bytes bad_length{5, 0, 19, 1, 0x81, 0, 0};
    bad_length = sealed(link, bad_length);
    // Code 0 is a valid frame with a command outside the four known ones, 255 is no valid frame.
    // bad_length carries a matching check but has 8 bytes where 19 + 3 = 22 are announced.
    const struct {
        Bytes frame;
        int code;
    } cases[] = {
        {status_answer(link), 1},
        {status_answer(link, 0x82), 2},
        {text_answer(link, "x"), 3},
        {sealed(link, {5, 0, 7, 1, 0x84, 0, 0, 0, 0}), 4},
        {sealed(link, {5, 0, 3, 1, 0x85}), 0},
        {{5, 0, 2, 1, 0x81}, 255},
        {bad_check, 255},
        {bad_length, 255},
    };
    for (const auto& c : cases) EXPECT_EQ(link.DetectAnswer(c.frame.data(), c.frame.size()), c.code) << c.frame.size();
    EXPECT_EQ(link.DetectAnswer(nullptr, 22), 255);
}

TEST(FreeNETSearch, CutsOneFrameFromTheStream) {
    FreeNET link(2);
    uint8_t request[15];
    // A request stands in for received bytes: the search goes by length and check byte, not by
    // whether the command is an answer.
    ASSERT_TRUE(link.CreateGETSTRINGREQUEST(request, sizeof request, 1, 5, 0));
    FreeNETRequest record;
    // Ten of fifteen announced bytes: wait on.
    EXPECT_EQ(link.SearchResponse(request, 10, &record), 0);
    // Two bytes do not yet include the low length byte, so the frame's size is still unknown.
    EXPECT_EQ(link.SearchResponse(request, 2, &record), 0);
    // The flag bits of byte 1 do not count in the length; what follows the
    // frame is not taken.
    Bytes stream(request, request + 15);
    stream.push_back(0x77);
    // Byte 1 is 0x20 here; taken as part of the length it would announce 0x200C = 8204 bytes and
    // the search would go on waiting.
    EXPECT_EQ(link.SearchResponse(stream.data(), stream.size(), &record), 1);
    EXPECT_EQ(record.Answer, Bytes(request, request + 15));
    // A filled slot or no bytes end the wait at once.
    EXPECT_EQ(link.SearchResponse(request, 3, &record), 1);
    FreeNETRequest empty;
    EXPECT_EQ(link.SearchResponse(nullptr, 0, &empty), 1);
    // A wrong check byte ends it too, with nothing in the slot.
    stream[14] ^= 0x10;
    // The result 1 means stop waiting, not success, so a caller has to look at Answer to know
    // whether a frame arrived.
    EXPECT_EQ(link.SearchResponse(stream.data(), 15, &empty), 1);
    EXPECT_TRUE(empty.Answer.empty());
}

// The El.Mo. byte protocol: golden frames and wire bytes, both layouts from
// one table, stuffing with every byte that needs escaping, the checks and
// their texts through the link's members, the search for frames fed byte by
// byte and in bursts, buffer trimming, user-code packing and BCD.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Class_ElMo_Base.h"
#include "elmo_codec.h"

namespace {

using elmo::Bytes;

Bytes request(uint16_t address, uint8_t code) { return elmo::build_frame(elmo::kStandard, 0x08, address, Bytes{code}); }

// ---- Golden frames ------------------------------------------------------------------------------

struct Golden {
    const char* name;
    Bytes frame;
    Bytes wire;
};

TEST(ElmoGolden, RequestsAndTheirWireBytes) {
    const Golden cases[] = {
        {"code ? to panel 1", {0x01, 0x08, 0x00, 0x01, 0x3F, 0x00, 0x49}, {0x02, 0x01, 0x08, 0x00, 0x01, 0x3F, 0x00, 0x49, 0x03}},
        {"address byte 0x02 escaped",
         {0x01, 0x08, 0x00, 0x02, 0x3F, 0x00, 0x4A},
         {0x02, 0x01, 0x08, 0x00, 0x10, 0x82, 0x3F, 0x00, 0x4A, 0x03}},
        {"address byte DLE escaped",
         {0x01, 0x08, 0x00, 0x10, 0x3F, 0x00, 0x58},
         {0x02, 0x01, 0x08, 0x00, 0x10, 0x90, 0x3F, 0x00, 0x58, 0x03}},
        {"sum low byte 0x03 escaped",
         {0x01, 0x08, 0x00, 0x01, 0xF9, 0x01, 0x03},
         {0x02, 0x01, 0x08, 0x00, 0x01, 0xF9, 0x01, 0x10, 0x83, 0x03}},
        {"extended code ? to panel 1",
         {0xFF, 0x08, 0x00, 0x01, 0x00, 0x01, 0x3F, 0x4E, 0x3B},
         {0x02, 0xFF, 0x08, 0x00, 0x01, 0x00, 0x01, 0x3F, 0x4E, 0x3B, 0x03}},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        const elmo::FrameLayout& layout = elmo::layout_of(c.frame);
        const Bytes payload(c.frame.begin() + static_cast<ptrdiff_t>(layout.payload_offset), c.frame.end() - 2);
        EXPECT_EQ(elmo::build_frame(layout, 0x08, static_cast<uint16_t>(c.frame[2] << 8 | c.frame[3]), payload), c.frame);
        EXPECT_EQ(elmo::stuff(c.frame), c.wire);
        Bytes back;
        ASSERT_EQ(elmo::unstuff(c.wire, back), elmo::UnstuffFault::None);
        EXPECT_EQ(back, c.frame);
        EXPECT_EQ(elmo::check_message(c.frame).fault, elmo::FrameFault::None);
    }
}

// Each layout: a frame of it checks, its length is payload + overhead, a
// damaged check or length field is refused with the layout's own fault.
TEST(ElmoGolden, EachLayoutBuildsChecksAndRefuses) {
    struct Faults {
        elmo::FrameFault check;
        elmo::FrameFault length;
    };
    const Faults faults[] = {{elmo::FrameFault::SumWrong, elmo::FrameFault::StandardLength},
                             {elmo::FrameFault::CrcWrong, elmo::FrameFault::ExtendedLength}};
    for (size_t i = 0; i < std::size(elmo::kLayouts); ++i) {
        const elmo::FrameLayout& layout = elmo::kLayouts[i];
        SCOPED_TRACE(layout.name);
        for (const Bytes& payload : {Bytes{}, Bytes{0x3F}, Bytes{0x02, 0x03, 0x10, 0x82, 0xFF}, Bytes(248, 0x10)}) {
            const Bytes frame = elmo::build_frame(layout, 0x08, 0x0203, payload);
            ASSERT_EQ(frame.size(), payload.size() + layout.overhead);
            EXPECT_EQ(frame[0] == elmo::kExtendedMark, layout.marked);
            EXPECT_EQ(elmo::check_message(frame).fault, elmo::FrameFault::None);

            // On the wire no STX or ETX between the delimiters, and back unchanged.
            const Bytes wire = elmo::stuff(frame);
            for (size_t k = 1; k + 1 < wire.size(); ++k) ASSERT_TRUE(wire[k] != elmo::kStx && wire[k] != elmo::kEtx);
            Bytes back;
            ASSERT_EQ(elmo::unstuff(wire, back), elmo::UnstuffFault::None);
            EXPECT_EQ(back, frame);

            Bytes bad_check = frame;
            bad_check.back() ^= 0x01;
            EXPECT_EQ(elmo::check_message(bad_check).fault, faults[i].check);

            // One payload byte more under a length field that did not grow, check value redone.
            Bytes longer(frame.begin(), frame.end() - 2);
            longer.push_back(0x00);
            const Bytes check = elmo::check_bytes(layout, longer);
            longer.insert(longer.end(), check.begin(), check.end());
            EXPECT_EQ(elmo::check_message(longer).fault, faults[i].length);
        }
    }
}

TEST(ElmoGolden, PayloadsPastTheStandardLimitNeedTheExtendedForm) {
    Bytes payload(300);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
    const Bytes frame = elmo::build_frame(elmo::kExtended, 0x08, 1, payload);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), (Bytes{0xFF, 0x08, 0x00, 0x01, 0x01, 0x2C}));
    EXPECT_EQ(Bytes(frame.end() - 2, frame.end()), (Bytes{0xCF, 0x5F}));
    EXPECT_EQ(elmo::check_message(frame).fault, elmo::FrameFault::None);

    // LMsg 249 with a matching sum and length is still refused.
    const Bytes over = elmo::build_frame(elmo::kStandard, 0x08, 1, Bytes(249, 0x41));
    EXPECT_EQ(elmo::check_message(over).fault, elmo::FrameFault::LMsgOver248);
}

TEST(ElmoGolden, StandardToExtendedConversion) {
    Bytes frame{0x02, 0x08, 0x00, 0x01, 0xAA, 0xBB, 0x01, 0x70};
    ASSERT_TRUE(elmo::to_extended(frame));
    EXPECT_EQ(frame, (Bytes{0xFF, 0x08, 0x00, 0x01, 0x00, 0x02, 0xAA, 0xBB, 0x64, 0x17}));
    const Bytes converted = frame;
    EXPECT_TRUE(elmo::to_extended(frame));  // already extended: unchanged
    EXPECT_EQ(frame, converted);
    Bytes five{0x00, 0x08, 0x00, 0x01, 0x09};
    EXPECT_FALSE(elmo::to_extended(five));
    EXPECT_EQ(five.size(), 5u);

    Class_ElMo_Base link;
    Bytes through{0x01, 0x08, 0x00, 0x01, 0x3F, 0x00, 0x49};
    int length = 7;
    ASSERT_EQ(link.StandardToExteded(length, through), 1);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(through, (Bytes{0xFF, 0x08, 0x00, 0x01, 0x00, 0x01, 0x3F, 0x4E, 0x3B}));
}

// ---- Stuffing edge cases ------------------------------------------------------------------------

TEST(ElmoStuffing, DleBeforeAnOrdinaryByteIsData) {
    struct Case {
        const char* name;
        Bytes wire;
        elmo::UnstuffFault fault;
        Bytes frame;
    };
    const Case cases[] = {
        {"DLE then ordinary byte", {0x02, 0x41, 0x10, 0x41, 0x03}, elmo::UnstuffFault::None, {0x41, 0x10, 0x41}},
        {"DLE then an escape", {0x02, 0x10, 0x10, 0x90, 0x03}, elmo::UnstuffFault::None, {0x10, 0x10}},
        {"DLE last", {0x02, 0x41, 0x10, 0x03}, elmo::UnstuffFault::None, {0x41, 0x10}},
        {"only STX and ETX", {0x02, 0x03}, elmo::UnstuffFault::None, {}},
        {"one byte", {0x02}, elmo::UnstuffFault::TooShort, {}},
        {"no STX", {0x41, 0x03}, elmo::UnstuffFault::MissingStx, {}},
        {"no ETX", {0x02, 0x41}, elmo::UnstuffFault::MissingEtx, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out{0xEE};
        EXPECT_EQ(elmo::unstuff(c.wire, out), c.fault);
        if (c.fault == elmo::UnstuffFault::None) {
            EXPECT_EQ(out, c.frame);
        }
    }
}

// ---- The members: error codes and texts ---------------------------------------------------------

TEST(ElmoMembers, CheckMessageTexts) {
    Bytes bad_sum{0x01, 0x08, 0x00, 0x01, 0x3F, 0x00, 0x48};
    Bytes bad_crc{0xFF, 0x08, 0x00, 0x01, 0x00, 0x01, 0x3F, 0x4E, 0x3C};
    Bytes extended_length{0xFF, 0x08, 0x00, 0x01, 0x00, 0x02, 0x3F};
    {
        const Bytes covered = extended_length;
        const Bytes crc = elmo::check_bytes(elmo::kExtended, covered);
        extended_length.insert(extended_length.end(), crc.begin(), crc.end());
    }
    const Bytes over = elmo::build_frame(elmo::kStandard, 0x08, 1, Bytes(249, 0x41));
    Bytes standard_length{0x02, 0x08, 0x00, 0x01, 0x3F, 0x00, 0x4A};
    struct Case {
        const char* name;
        Bytes frame;
        std::string text;
    };
    const std::string head = "Class_ElMo_Base::Check_Message( ): ";
    const Case cases[] = {
        {"sum", bad_sum, head + "CRC si Wrong, expected: 0x0,0x49"},
        {"crc refused", bad_crc, head + "CRC16 si Wrong, expected: 0x4e,0x3b"},
        {"extended length", extended_length, head + "Value in LMsg byte + 8 , is different from Buffer Lengh."},
        {"LMsg 249", over, head + "Byte LMsg can't be over 248."},
        {"standard length", standard_length, head + "Value in LMsg byte + 6 , is different from Buffer Lengh."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Class_ElMo_Base link;
        EXPECT_EQ(link.Check_Message(static_cast<int>(c.frame.size()), c.frame.data()), 0);
        EXPECT_EQ(link.GetError(), -1);
        EXPECT_EQ(link.GetErrorString(), c.text);
    }
    Class_ElMo_Base link;
    const Bytes empty_frame;
    EXPECT_EQ(link.Check_Message(0, empty_frame.data()), 0);
    EXPECT_EQ(link.GetError(), -1);
    const Bytes good = request(1, 0x3F);
    EXPECT_EQ(link.Check_Message(static_cast<int>(good.size()), good.data()), 1);
    EXPECT_EQ(link.GetError(), 0);
    EXPECT_EQ(link.GetErrorString(), "No ERROR On last Function Call.");
}

TEST(ElmoMembers, DeStuffingAndDeviceAnswerTexts) {
    struct Case {
        const char* name;
        Bytes wire;
        std::string destuff_text;
        std::string answer_text;
    };
    const std::string d = "Class_ElMo_Base::ByteDeStuffing( ): ";
    const std::string a = "Class_ElMo_Base::Check_Device_Answer( ): ";
    const Case cases[] = {
        {"short", {0x02}, d + "Buffer too short", a + "Dati incompleti, Length is: 1"},
        {"no STX", {0x41, 0x01, 0x08, 0x00, 0x01, 0x3F, 0x00, 0x49, 0x03}, d + "Missing  ELMO_Class_MSG_STX at Start",
         a + "Intestazione Errata: A"},
        {"no ETX", {0x02, 0x01, 0x08, 0x00, 0x01, 0x3F, 0x00, 0x49, 0x41}, d + "Missing  ELMO_Class_MSG_ETX at End",
         a + "Terminazione Errata: A"},
        {"bad sum", {0x02, 0x01, 0x08, 0x00, 0x01, 0x3F, 0x00, 0x48, 0x03}, "", a + "Something Wrong calling Check_Message()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Class_ElMo_Base link;
        if (!c.destuff_text.empty()) {
            Bytes buffer = c.wire;
            int length = static_cast<int>(buffer.size());
            EXPECT_EQ(link.ByteDeStuffing(length, buffer), 0);
            EXPECT_EQ(link.GetErrorString(), c.destuff_text);
            EXPECT_EQ(buffer, c.wire);
        }
        EXPECT_EQ(link.Check_Device_Answer(static_cast<int>(c.wire.size()), c.wire.data()), 0);
        EXPECT_EQ(link.GetErrorString(), c.answer_text);
    }
    Class_ElMo_Base link;
    Bytes none;
    int length = 0;
    EXPECT_EQ(link.ByteDeStuffing(length, none), 0);
    EXPECT_EQ(link.GetErrorString(), d + "Buffer is NULL");
    const Bytes good = elmo::stuff(request(2, 0x3F));
    EXPECT_EQ(link.Check_Device_Answer(static_cast<int>(good.size()), good.data()), 1);
}

TEST(ElmoMembers, StopFlagRefusesTheBufferOperations) {
    std::atomic<int> stop{1};
    Class_ElMo_Base link(&stop);
    Bytes frame = request(1, 0x3F);
    int length = static_cast<int>(frame.size());
    EXPECT_EQ(link.ByteStuffing(length, frame), 0);
    EXPECT_EQ(frame, request(1, 0x3F));
    EXPECT_EQ(link.Check_Message(length, frame.data()), 0);
    Bytes receive = elmo::stuff(frame);
    int receive_length = static_cast<int>(receive.size());
    Bytes message;
    int message_length = 0;
    EXPECT_EQ(link.SearchMessage(receive_length, receive, message_length, message), 0);
    EXPECT_TRUE(message.empty());
    Bytes packed;
    int packed_length = 0;
    EXPECT_EQ(link.PasswordStringToNibble(4, "1234", packed_length, packed), 0);
    EXPECT_EQ(link.GetError(), 0);  // refused before anything, not a failure of its own
}

// ---- Finding frames ------------------------------------------------------------------------------

TEST(ElmoSearch, ThePartsExampleWithNoiseAndATail) {
    Bytes receive{0x03, 0x02, 0x41, 0x02, 0x01, 0x08, 0x00, 0x01, 0x3F, 0x00, 0x49, 0x03, 0x02, 0x05};
    Bytes message;
    ASSERT_TRUE(elmo::search_message(receive, message));
    EXPECT_EQ(message, (Bytes{0x02, 0x01, 0x08, 0x00, 0x01, 0x3F, 0x00, 0x49, 0x03}));
    EXPECT_EQ(receive, (Bytes{0x02, 0x05}));
    Bytes again;
    EXPECT_FALSE(elmo::search_message(receive, again));
    EXPECT_EQ(receive, (Bytes{0x02, 0x05}));
}

// The same stream (noise, two glued frames, a third with escapes) fed in
// pieces of every size from 1 to the whole: the same frames come out.
TEST(ElmoSearch, BytewiseAndBurstFeedingGiveTheSameFrames) {
    const Bytes first = elmo::stuff(request(1, 0x3F));
    const Bytes second = elmo::stuff(request(2, 0x40));
    const Bytes third = elmo::stuff(elmo::build_frame(elmo::kStandard, 0x08, 0x10, Bytes{0x02, 0x03, 0x10}));
    Bytes stream{0x41, 0x03, 0x42};
    for (const Bytes* f : {&first, &second, &third}) stream.insert(stream.end(), f->begin(), f->end());
    const std::vector<Bytes> expected{first, second, third};
    for (size_t piece = 1; piece <= stream.size(); ++piece) {
        SCOPED_TRACE("piece " + std::to_string(piece));
        Class_ElMo_Base link;
        Bytes receive;
        int receive_length = 0;
        std::vector<Bytes> found;
        for (size_t at = 0; at < stream.size(); at += piece) {
            const size_t n = std::min(piece, stream.size() - at);
            ASSERT_EQ(link.AppendToBuffer(static_cast<int>(n), stream.data() + at, receive_length, receive, 512), 1);
            for (;;) {
                Bytes message;
                int message_length = 0;
                if (!link.SearchMessage(receive_length, receive, message_length, message)) {
                    EXPECT_EQ(link.GetErrorString(), receive.empty() ? "ReceiveBuffer Must Not Be Empty" : "Message Not Found.");
                    break;
                }
                EXPECT_EQ(message_length, static_cast<int>(message.size()));
                found.push_back(message);
            }
        }
        EXPECT_EQ(found, expected);
        EXPECT_EQ(receive_length, 0);
    }
}

TEST(ElmoSearch, MessageMustBeEmptyOnEntry) {
    Class_ElMo_Base link;
    Bytes receive = elmo::stuff(request(1, 0x3F));
    int receive_length = static_cast<int>(receive.size());
    Bytes message{0x00};
    int message_length = 0;
    EXPECT_EQ(link.SearchMessage(receive_length, receive, message_length, message), 0);
    EXPECT_EQ(link.GetErrorString(), "Message Must Be NULL");
    EXPECT_EQ(receive_length, static_cast<int>(receive.size()));
}

// ---- The receive buffer ----------------------------------------------------------------------------

TEST(ElmoBuffer, TrimKeepsTheLastCandidateOrTheFirstWholeFrame) {
    struct Case {
        const char* name;
        Bytes buffer;
        int mode;
        Bytes kept;
    };
    const Case cases[] = {
        {"last STX", {0x41, 0x02, 0x42, 0x03, 0x02, 0x43}, 0, {0x02, 0x43}},
        {"no STX empties", {0x41, 0x42, 0x03}, 0, {}},
        {"first whole frame", {0x41, 0x02, 0x42, 0x02, 0x43, 0x03, 0x02, 0x44}, 1, {0x02, 0x43, 0x03, 0x02, 0x44}},
        {"no whole frame empties", {0x41, 0x02, 0x42}, 1, {}},
        {"nothing", {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Class_ElMo_Base link;
        Bytes buffer = c.buffer;
        int length = static_cast<int>(buffer.size());
        EXPECT_EQ(link.TrimReceiveBuffer(length, buffer, c.mode), 1);
        EXPECT_EQ(buffer, c.kept);
        EXPECT_EQ(length, static_cast<int>(c.kept.size()));
    }
}

TEST(ElmoBuffer, AppendKeepsItsLimit) {
    Class_ElMo_Base link;
    Bytes buffer(500, 0x41);
    int length = 500;
    const Bytes more(13, 0x42);
    EXPECT_EQ(link.AppendToBuffer(13, more.data(), length, buffer, 512), 0);
    EXPECT_EQ(buffer.size(), 500u);
    EXPECT_EQ(link.AppendToBuffer(12, more.data(), length, buffer, 512), 1);
    EXPECT_EQ(length, 512);
    EXPECT_EQ(link.AppendToBuffer(13, more.data(), length, buffer, 0), 1);  // 0: no limit
    EXPECT_EQ(length, 525);
    Bytes absent;
    int claimed = 4;
    EXPECT_EQ(link.AppendToBuffer(13, more.data(), claimed, absent, 0), 0);
}

// ---- Numbers ---------------------------------------------------------------------------------------

TEST(ElmoNumbers, UserCodesPackTwoDigitsToAByte) {
    struct Case {
        const char* digits;
        bool ok;
        Bytes packed;
    };
    const Case cases[] = {
        {"", true, {}},
        {"1234", true, {0x12, 0x34}},
        {"12345", true, {0x12, 0x34, 0x5F}},
        {"0", true, {0x0F}},
        {"12a4", false, {}},
        {"12 4", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        Class_ElMo_Base link;
        Bytes packed;
        int length = -1;
        const std::string digits = c.digits;
        EXPECT_EQ(link.PasswordStringToNibble(static_cast<int>(digits.size()), digits.c_str(), length, packed), c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(packed, c.packed);
            EXPECT_EQ(length, static_cast<int>(c.packed.size()));
        } else {
            EXPECT_TRUE(packed.empty());
            EXPECT_EQ(link.GetErrorString(), "Class_ElMo_Base::PasswordStringToNibble(): Found a not number in String.");
        }
    }
    Class_ElMo_Base link;
    Bytes filled{0x00};
    int length = 0;
    EXPECT_EQ(link.PasswordStringToNibble(4, "1234", length, filled), 0);
}

TEST(ElmoNumbers, BcdRoundTripsAndByteStrings) {
    EXPECT_EQ(elmo::dec2bcd(0), 0u);
    EXPECT_EQ(elmo::dec2bcd(59), 0x59u);
    EXPECT_EQ(elmo::bcd2dec(0x59), 59u);
    EXPECT_EQ(elmo::dec2bcd(1234), 0x1234u);
    for (unsigned n = 0; n <= 99; ++n) EXPECT_EQ(elmo::bcd2dec(elmo::dec2bcd(n)), n) << n;
    EXPECT_EQ(elmo::iBase10ToNibble(99), 99);
    EXPECT_EQ(elmo::iBase10ToNibble(100), 0);

    EXPECT_EQ(elmo::itonchar(0x01020304, 4, false), (Bytes{0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(elmo::itonchar(0x01020304, 2, true), (Bytes{0x03, 0x04}));
    EXPECT_TRUE(elmo::itonchar(5, 0, false).empty());
    const Bytes ff(300, 0xFF);
    Class_ElMo_Base link;
    EXPECT_EQ(link.CalcCRC2(300, ff.data()), (Bytes{0x2A, 0xD4}));  // 300 * 255 = 76500 wraps to 0x2AD4
}

}  // namespace

// The tag-datagram readers and the room-status logic of the ABB helpers.
#include "abbmacutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A 14-byte datagram as the bus intake hands it on: pairs separated by blanks.
std::string datagram_with(char digit15, const std::string& tag_bytes) {
    std::string text = "C0 00 00 00 00 00 00 00 00 00 00 00 00 00";
    text[15] = digit15;
    text.replace(18, 5, tag_bytes);
    return text;
}

TEST(AbbMacUtil, ValidationBitReadsBitSevenOfByteFive) {
    const struct {
        std::string text;
        int bit;
    } cases[] = {
        {datagram_with('7', "00 00"), 1}, {datagram_with('0', "00 00"), 1}, {datagram_with('8', "00 00"), 0},
        {datagram_with('F', "00 00"), 0}, {datagram_with('f', "00 00"), 0}, {datagram_with('x', "00 00"), 1},
        {"C0 00 00 00 00 0", 1},  // character 15 is the last: read
        {"C0 00 00 00 00 ", 1},   // too short: as if the text ended there
        {"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(get_macvalidationbit(c.text, ABBMAC_READER), c.bit);
        EXPECT_EQ(get_macvalidationbit(c.text, ABBMAC_POCKET), c.bit);
    }
    EXPECT_EQ(get_macvalidationbit("C0 00 00 00 00 9", ABBMAC_READER), 0);
}

TEST(AbbMacUtil, TagIdJoinsBytesSixAndSeven) {
    const struct {
        std::string text;
        int tag;
    } cases[] = {
        {datagram_with('0', "12 AB"), 4779},
        {datagram_with('0', "12 ab"), 4779},
        {datagram_with('0', "FF FF"), 65535},
        {datagram_with('0', "00 00"), 0},
        {datagram_with('0', "1G AB"), 1},  // reading stops at the first non-digit
        {datagram_with('0', " 1 2A"), 0x12A},  // leading blank, then the digits present
        {datagram_with('0', "-1 00"), -0x100},
        {"C0 00 00 00 00 00 12 A", 0x12A},  // short: the digits present
        {"C0 00 00 00 00 00 12", 0x12},
        {"C0 00 00 00 00 00 1", 0x1},
        {"C0 00 00 00 00 00 ", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(get_mactagid(c.text), c.tag);
    }
}

TEST(AbbMacUtil, CurrentRoomStatusTakesOnlyTheSixDigits) {
    for (const char* text : {"0", "1", "2", "3", "4", "5"}) {
        int status = -7;
        EXPECT_EQ(abbmac_evaluate_currentroomstatus(text, status), 0) << text;
        EXPECT_EQ(status, text[0] - '0');
    }
    for (const char* text : {"6", "01", " 1", "1 ", "", "a", "-1", "55"}) {
        int status = -7;
        EXPECT_EQ(abbmac_evaluate_currentroomstatus(text, status), -1) << "'" << text << "'";
        EXPECT_EQ(status, -7);
    }
}

// Every cell: rows are the current status, columns badge on, badge off,
// master on, master off; -7 is the caller's preset left in place.
TEST(AbbMacUtil, FutureRoomStatusTable) {
    const struct {
        int current;
        int cells[4];
    } table[] = {
        {0, {0, 0, 5, 6}},   {1, {1, 1, 5, 6}},   {2, {3, 4, 5, 6}},   {3, {3, 4, 5, 6}},
        {4, {3, 4, 5, 6}},   {5, {-7, -7, 5, 6}}, {6, {-7, -7, 5, 6}}, {-1, {-7, -7, 5, 6}},
        {99, {-7, -7, 5, 6}},
    };
    for (const auto& row : table) {
        for (int column = 0; column < 4; ++column) {
            const int tipology = column < 2 ? ABBMAC_BADGE : ABBMAC_MASTER;
            const int presence = column % 2;
            int future = -7;
            EXPECT_EQ(abbmac_evaluate_futureroomstatus(row.current, 1234, tipology, presence, future), 0);
            EXPECT_EQ(future, row.cells[column]) << "status " << row.current << " column " << column;
        }
    }
    // Any tipology other than 0 counts as master.
    int future = -7;
    abbmac_evaluate_futureroomstatus(3, 0, 2, 1, future);
    EXPECT_EQ(future, 6);
}

// A tag programmer's two answers: fields at fixed places, the first byte of
// each not read, a text too short named by the first field it cannot hold.
TEST(AbbMacUtil, TagReadAnswers) {
    const std::string d9 = "D9 03 0C 08 1E 00 00 00 00 00 00 00 00 00";
    const struct {
        const char* what;
        std::string d8;
        std::string d9;
        long tag;
        std::string type, options;
        bool blank;
        long plant;
        std::string expiry;
    } cases[] = {
        {"badge: byte 4 not read", "D8 12 AB 05 09 AB CD EF 19 00 00 00 00 00", d9, 4779, "BADGE",
         "5", false, 0xABCDEF, "2025-03-12 08:30:00"},
        {"master", "D8 00 01 00 FF 00 00 01 00", d9, 1, "MASTER", "255", false, 1,
         "2000-03-12 08:30:00"},
        {"blank", "xx ff ff 00 00 ff ff ff ff", "?? 0c 1f 17 3b", 0xFFFF, "NO-VALUE", "NO-VALUE",
         true, 0xFFFFFF, "2255-12-31 23:59:00"},
        {"reading stops at a non-digit", "D8 1G AB 05 00 -1 00 00 19", d9, 1, "BADGE", "5", false,
         0, "2025-03-12 08:30:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AbbTagData read = abbmac_decode_tagdata(c.d8, c.d9);
        EXPECT_EQ(read.short_at, AbbTagField::None);
        EXPECT_EQ(read.tag_number, c.tag);
        EXPECT_EQ(read.type, c.type);
        EXPECT_EQ(read.options, c.options);
        EXPECT_EQ(read.blank, c.blank);
        EXPECT_EQ(read.plant_code, c.plant);
        EXPECT_EQ(read.expiry(), c.expiry);
    }
    const struct {
        const char* what;
        std::string d8;
        std::string d9;
        AbbTagField short_at;
    } too_short[] = {
        {"no tag number", "D8 12 A", d9, AbbTagField::TagNumber},
        {"no badge byte", "D8 12 AB 0", d9, AbbTagField::Type},
        {"no master byte after a zero badge byte", "D8 12 AB 00 0", d9, AbbTagField::Type},
        {"no plant code", "D8 12 AB 05 00 AB CD E", d9, AbbTagField::PlantCode},
        {"no year", "D8 12 AB 05 00 AB CD EF 1", d9, AbbTagField::Year},
        {"no month", "D8 12 AB 05 00 AB CD EF 19", "D9 0", AbbTagField::Month},
        {"no day", "D8 12 AB 05 00 AB CD EF 19", "D9 03 0", AbbTagField::Day},
        {"no hour", "D8 12 AB 05 00 AB CD EF 19", "D9 03 0C", AbbTagField::Hour},
        {"no minute", "D8 12 AB 05 00 AB CD EF 19", "D9 03 0C 08 1", AbbTagField::Minute},
        {"empty", "", "", AbbTagField::TagNumber},
    };
    for (const auto& c : too_short) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(abbmac_decode_tagdata(c.d8, c.d9).short_at, c.short_at);
    }
}

}  // namespace

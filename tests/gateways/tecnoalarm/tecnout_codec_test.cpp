// The Tecnoalarm codec by golden tables: every command of the table built,
// the CRC span, BCD user codes both ways, reply fields, payload texts and
// their refusals, the status words; and the logged functions over it, whose
// lines never show a user code.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "TECNOUTutil.h"
#include "crc16.h"
#include "logging.h"
#include "tecnout_codec.h"
#include "testsupport.h"

using namespace tecnout;
using Bytes = std::vector<uint8_t>;

namespace {

// ---- Building -------------------------------------------------------------------------------------

struct BuildCase {
    std::string command, payload;
    // The bytes run STX, user code (3), command, payload length N, payload (N), CRC low byte, CRC
    // high byte. Numbers of two bytes go low byte first: log 3000 is 0x0BB8 and stands as B8 0B,
    // zone 300 as 2C 01. The time 31-0-2015 18:05 becomes 00 05 12 1F 00 0F: a zero, minute 5,
    // hour 18, day 31, month 0, year 15.
    Bytes datagram;  // with user code 123456: 21 43 65
};

// CRCs computed apart from the code under test, over bytes 0 to L - 4.
const BuildCase kGolden[] = {
    {"GENERAL_STATUS_REQUEST", "ignored", {0x02, 0x21, 0x43, 0x65, 0x01, 0x00, 0x4C, 0xB8}},
    {"ZONE_STATUS_REQUEST", "1-56", {0x02, 0x21, 0x43, 0x65, 0x02, 0x04, 0x01, 0x00, 0x38, 0x00, 0x83, 0x97}},
    {"zone_status_extended_request", "1-56",
     {0x02, 0x21, 0x43, 0x65, 0x0F, 0x04, 0x01, 0x00, 0x38, 0x00, 0xAE, 0x56}},
    {"PROGRAM_STATUS_REQUEST", "1-32", {0x02, 0x21, 0x43, 0x65, 0x03, 0x04, 0x01, 0x00, 0x20, 0x00, 0xBE, 0x5D}},
    {"CENTRAL_STATUS_REQUEST", "", {0x02, 0x21, 0x43, 0x65, 0x18, 0x04, 0x01, 0x00, 0x01, 0x00, 0x1A, 0x47}},
    {"LOG_SYNC_REQUEST", "", {0x02, 0x21, 0x43, 0x65, 0x06, 0x00, 0x0D, 0x7A}},
    {"LOG_SYNC_INDEXED_REQUEST", "", {0x02, 0x21, 0x43, 0x65, 0x1C, 0x00, 0x8C, 0xB1}},
    {"LOG_DOWNLOAD_REQUEST", "3000", {0x02, 0x21, 0x43, 0x65, 0x07, 0x02, 0xB8, 0x0B, 0xD5, 0xA1}},
    {"GET_TIME_REQUEST", "", {0x02, 0x21, 0x43, 0x65, 0x08, 0x00, 0x8C, 0xBE}},
    {"SET_TIME_REQUEST", "31-0-2015 18:05",
     {0x02, 0x21, 0x43, 0x65, 0x14, 0x06, 0x00, 0x05, 0x12, 0x1F, 0x00, 0x0F, 0x42, 0x49}},
    {"PROGRAM_MANAGEMENT_REQUEST", "5;2", {0x02, 0x21, 0x43, 0x65, 0x10, 0x03, 0x05, 0x00, 0x02, 0x45, 0xBB}},
    {"ZONE_MANAGEMENT_REQUEST", "300;1", {0x02, 0x21, 0x43, 0x65, 0x11, 0x03, 0x2C, 0x01, 0x01, 0x9A, 0x17}},
    {"VIRTUAL_KEYBOARD_REFRESH_REQUEST", "", {0x02, 0x21, 0x43, 0x65, 0x15, 0x00, 0x4C, 0xB7}},
    {"OUTPUT_STATUS_REQUEST", "1-4", {0x02, 0x21, 0x43, 0x65, 0x1B, 0x04, 0x01, 0x00, 0x04, 0x00, 0x9E, 0x44}},
};

// Compares whole datagrams, then checks the other direction, that no row of kCommands lacks a
// golden case. One golden command is written in lower case and must still find its row.
TEST(TecnoutCodec, BuildsEveryCommandOfTheTable) {
    std::set<std::string> covered;
    for (const BuildCase& c : kGolden) {
        const Built built = build_datagram("123456", c.command, c.payload);
        EXPECT_EQ(built.fault, BuildFault::None) << c.command;
        EXPECT_EQ(built.datagram, c.datagram) << c.command;
        EXPECT_TRUE(crc_matches(built.datagram)) << c.command;
        ASSERT_NE(built.row, nullptr);
        // Collects the name from the row found, not from the case, so the lower-case spelling
        // counts for the table's own name.
        covered.insert(std::string(built.row->name));
        // The 8 are STX, three user code bytes, command, length byte and two CRC bytes.
        // ZONE_STATUS_REQUEST has N = 4 and so L = 12.
        EXPECT_EQ(built.datagram.size(), built.row->payload_bytes + 8u) << "L = N + 8";
    }
    // A command added to the table without a golden case fails here.
    for (const CommandRow& row : kCommands) EXPECT_EQ(covered.count(std::string(row.name)), 1u) << row.name;
}

TEST(TecnoutCodec, CrcCoversTheFirstLMinus3Bytes) {
    // This test picks golden rows by index, 0 for the general status and 2 for the extended zone
    // status, so a row inserted before them would change what is tested.
    const Bytes general = kGolden[0].datagram;
    // L is 8 here, so the CRC runs over the 5 bytes up to the command code.
    EXPECT_EQ(datagram_crc(general), crc_16(Bytes{0x02, 0x21, 0x43, 0x65, 0x01})) << "the length byte is left out";
    const Bytes zones = kGolden[2].datagram;  // zone ext, 1-56
    // With L = 12 the span is 9 bytes, and the last payload byte, the high half of the ending
    // zone, lies outside it.
    EXPECT_EQ(datagram_crc(zones), crc_16(std::span(zones).first(9))) << "bytes 0 to 8, not byte 9";

    // The span a reader might expect, all L - 2 bytes in front of the CRC, is refused.
    Bytes over_l2 = zones;
    const uint16_t wrong = crc_16(std::span(zones).first(zones.size() - 2));
    // Bytes 10 and 11 are the CRC field of this 12-byte datagram, low byte first; the order has to
    // be right, or the refusal would prove nothing about the span.
    over_l2[10] = static_cast<uint8_t>(wrong & 0xFF);
    over_l2[11] = static_cast<uint8_t>(wrong >> 8);
    EXPECT_FALSE(crc_matches(over_l2));
    Bytes flipped = general;
    // Byte 6 is the low CRC byte of an 8-byte datagram, so a single wrong bit in the CRC itself is
    // enough to refuse it.
    flipped[6] ^= 1;
    EXPECT_FALSE(crc_matches(flipped));
    EXPECT_FALSE(crc_matches(Bytes{0x02, 0x21, 0x43, 0x65, 0x06, 0x00, 0x00})) << "below 8 bytes";
}

TEST(TecnoutCodec, UserCodesInPackedBcdBothWays) {
    struct Case {
        std::string code;
        CodeFault fault;
        std::array<uint8_t, 3> bcd;
    };
    // The first digit of each pair goes into the low nibble: 123456 gives 21 43 65. A short code
    // fills from the front and leaves zeros: 1 gives 01 00 00, and 00907 gives 00 09 07 with its
    // leading zeros kept in place. A letter is reported as NotNumber, but a sign or a leading
    // blank as NotDigit.
    const Case cases[] = {
        {"123456", CodeFault::None, {0x21, 0x43, 0x65}},
        {"1", CodeFault::None, {0x01, 0x00, 0x00}},
        {"12", CodeFault::None, {0x21, 0x00, 0x00}},
        {"00907", CodeFault::None, {0x00, 0x09, 0x07}},
        {"", CodeFault::Empty, {}},
        {"1234567", CodeFault::TooLong, {}},
        {"12a4", CodeFault::NotNumber, {}},
        {"+123", CodeFault::NotDigit, {}},
        {" 123", CodeFault::NotDigit, {}},
        {"-12", CodeFault::NotDigit, {}},
    };
    for (const Case& c : cases) {
        // Filled with EE so that a nibble the conversion leaves unwritten shows up; with zeros, a
        // short code would pass by luck.
        std::array<uint8_t, 3> out{0xEE, 0xEE, 0xEE};
        EXPECT_EQ(user_code_bcd(c.code, out), c.fault) << c.code;
        if (c.fault == CodeFault::None) {
            EXPECT_EQ(out, c.bcd) << c.code;
        } else {
            // The builder reports one fault, UserCode, for all four kinds of bad code.
            EXPECT_EQ(build_datagram(c.code, "GENERAL_STATUS_REQUEST", "").fault, BuildFault::UserCode) << c.code;
        }
    }
    const std::array<uint8_t, 3> reply{0x21, 0x43, 0x65};
    EXPECT_EQ(bcd_user_code(reply), "123456");
    const std::array<uint8_t, 3> short_code{0x01, 0x00, 0x00};
    // A short code does not survive the round trip: 1 goes out as 01 00 00 and comes back as
    // 100000, because an empty nibble looks the same as the digit 0.
    EXPECT_EQ(bcd_user_code(short_code), "100000") << "always six characters, empty nibbles as 0";
    const std::array<uint8_t, 3> odd{0xFA, 0x00, 0x00};
    // The low nibble is read first, so FA gives 0x30 + 10 = 3A and then 0x30 + 15 = 3F, with no
    // refusal of nibbles above 9. The literal is split because a hex escape takes in all the hex
    // digits after it, and the zeros would become part of 3F.
    EXPECT_EQ(bcd_user_code(odd), std::string("\x3A\x3F") + "0000") << "each nibble added to '0'";
}

TEST(TecnoutCodec, PayloadTextsAndTheirRefusals) {
    struct Case {
        std::string command, payload;
        PayloadFault fault;
        // The wording the log lines use for the refused part; it stays empty in the rows that are
        // accepted.
        std::string field;
    };
    // The rows sit on both sides of each limit: zones 1 to 512, programs to 32, expansions to 48,
    // logs 1 to 3000, years 2000 to 2099. Months count from 0, so 11 is accepted and 12 refused. A
    // range must rise, so 12-12 is refused and one zone is written as 12. A blank or plus in front
    // of a number passes, a blank behind it does not. A missing part is blamed on the field that
    // lacks it: a date without a time gives the hour.
    const Case cases[] = {
        {"ZONE_STATUS_REQUEST", "12", PayloadFault::None, ""},
        {"ZONE_STATUS_REQUEST", " +12", PayloadFault::None, ""},
        {"ZONE_STATUS_REQUEST", "12-12", PayloadFault::Interval, "zone number"},
        {"ZONE_STATUS_REQUEST", "13-12", PayloadFault::Interval, "zone number"},
        {"ZONE_STATUS_REQUEST", "0", PayloadFault::Number, "single zone number"},
        {"ZONE_STATUS_REQUEST", "513", PayloadFault::Number, "single zone number"},
        {"ZONE_STATUS_REQUEST", "1-513", PayloadFault::Number, "ending range zone number"},
        {"ZONE_STATUS_REQUEST", "x-5", PayloadFault::Number, "starting range zone number"},
        {"ZONE_STATUS_REQUEST", "5 -9", PayloadFault::Number, "starting range zone number"},
        {"ZONE_STATUS_REQUEST", "", PayloadFault::Number, "single zone number"},
        {"PROGRAM_STATUS_REQUEST", "1-33", PayloadFault::Number, "ending range program number"},
        {"OUTPUT_STATUS_REQUEST", "48", PayloadFault::None, ""},
        {"OUTPUT_STATUS_REQUEST", "49", PayloadFault::Number, "single expansion number"},
        {"LOG_DOWNLOAD_REQUEST", "1", PayloadFault::None, ""},
        {"LOG_DOWNLOAD_REQUEST", "0", PayloadFault::Number, "log number"},
        {"LOG_DOWNLOAD_REQUEST", "3001", PayloadFault::Number, "log number"},
        {"LOG_DOWNLOAD_REQUEST", "1-2", PayloadFault::Number, "log number"},
        {"SET_TIME_REQUEST", "1-11-2099 23:59", PayloadFault::None, ""},
        {"SET_TIME_REQUEST", "31-12-2015 18:05", PayloadFault::Number, "month number"},
        {"SET_TIME_REQUEST", "31-0-2100 18:05", PayloadFault::Number, "year number"},
        {"SET_TIME_REQUEST", "31-0-1999 18:05", PayloadFault::Number, "year number"},
        {"SET_TIME_REQUEST", "0-0-2015 18:05", PayloadFault::Number, "day number"},
        {"SET_TIME_REQUEST", "31-0-2015 24:05", PayloadFault::Number, "hour number"},
        {"SET_TIME_REQUEST", "31-0-2015 18:60", PayloadFault::Number, "minute number"},
        {"SET_TIME_REQUEST", "31-0-2015", PayloadFault::Number, "hour number"},
        {"SET_TIME_REQUEST", "31-0 18:05", PayloadFault::Number, "year number"},
        {"PROGRAM_MANAGEMENT_REQUEST", "32;0", PayloadFault::None, ""},
        {"PROGRAM_MANAGEMENT_REQUEST", "5;4", PayloadFault::None, ""},
        {"PROGRAM_MANAGEMENT_REQUEST", "5;5", PayloadFault::None, ""},
        {"PROGRAM_MANAGEMENT_REQUEST", "5;1", PayloadFault::Number, "program operation"},
        {"PROGRAM_MANAGEMENT_REQUEST", "33;2", PayloadFault::Number, "program number"},
        {"PROGRAM_MANAGEMENT_REQUEST", "5", PayloadFault::Format, "program management"},
        {"ZONE_MANAGEMENT_REQUEST", "512;0", PayloadFault::None, ""},
        {"ZONE_MANAGEMENT_REQUEST", "5;2", PayloadFault::Number, "zone operation"},
        {"ZONE_MANAGEMENT_REQUEST", "5;", PayloadFault::Number, "zone operation"},
    };
    for (const Case& c : cases) {
        const Built built = build_datagram("1", c.command, c.payload);
        if (c.fault == PayloadFault::None) {
            // Only acceptance is checked for these rows; the bytes are covered by the golden table
            // and by the checks after the loop.
            EXPECT_EQ(built.fault, BuildFault::None) << c.command << " " << c.payload;
            continue;
        }
        // The builder's own fault says only that the payload was refused; the nested payload_fault
        // tells why and in which field.
        EXPECT_EQ(built.fault, BuildFault::Payload) << c.command << " " << c.payload;
        EXPECT_EQ(built.payload_fault.fault, c.fault) << c.command << " " << c.payload;
        EXPECT_EQ(built.payload_fault.field, c.field) << c.command << " " << c.payload;
        EXPECT_TRUE(built.datagram.empty()) << "no partial datagram";
    }
    // Bytes 6 and 8 are the low halves of the first and the last zone, so a single number is sent
    // as a range of one.
    EXPECT_EQ(build_datagram("1", "ZONE_STATUS_REQUEST", "12").datagram[6], 12);
    EXPECT_EQ(build_datagram("1", "ZONE_STATUS_REQUEST", "12").datagram[8], 12) << "first = last = 12";
    EXPECT_EQ(build_datagram("1", "NO_SUCH_REQUEST", "").fault, BuildFault::Unknown);
}

// ---- Replies --------------------------------------------------------------------------------------

Bytes with_crc(Bytes d) {
    // The room for the CRC has to be there first, because datagram_crc derives its span from the
    // whole length: 6 bytes grow to 8 and the CRC covers 5. The two new bytes lie outside the
    // span, so their value does not matter.
    d.resize(d.size() + 2);
    const uint16_t crc = datagram_crc(d);
    d[d.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
    d[d.size() - 1] = static_cast<uint8_t>(crc >> 8);
    return d;
}

TEST(TecnoutCodec, ReplyFieldsAndRefusals) {
    struct Case {
        Bytes datagram;
        ReplyFault fault;
        std::string code, word, length, payload;
    };
    // The reply codes are 06 for ACK, 15 for NAK and 0F for BUSY; another one, such as 07, is
    // refused even with a correct CRC. The payload comes back as hex text, or as NO-PAYLOAD when
    // the length byte is 0. The last row announces 4 payload bytes and so needs 4 + 8 = 12, but
    // has 8.
    const Case cases[] = {
        {with_crc({0x02, 0x21, 0x43, 0x65, 0x06, 0x00}), ReplyFault::None, "123456", "ACK", "0", "NO-PAYLOAD"},
        {with_crc({0x02, 0x00, 0x00, 0x00, 0x15, 0x02, 0x0A, 0xFF}), ReplyFault::None, "000000", "NAK", "2", "0AFF"},
        {with_crc({0x02, 0x01, 0x00, 0x00, 0x0F, 0x01, 0x00}), ReplyFault::None, "100000", "BUSY", "1", "00"},
        {with_crc({0x02, 0x21, 0x43, 0x65, 0x07, 0x00}), ReplyFault::ReplyCode, "", "", "", ""},
        {with_crc({0x03, 0x21, 0x43, 0x65, 0x06, 0x00}), ReplyFault::NotStx, "", "", "", ""},
        {{}, ReplyFault::Empty, "", "", "", ""},
        {{0x02, 0x21, 0x43, 0x65, 0x06}, ReplyFault::Short, "", "", "", ""},
        {{0x02, 0x21, 0x43, 0x65, 0x06, 0x04, 0x01, 0x02}, ReplyFault::Short, "", "", "", ""},
    };
    for (const Case& c : cases) {
        const Reply r = read_reply(c.datagram);
        EXPECT_EQ(r.fault, c.fault) << to_hex(c.datagram);
        // The text fields are compared for accepted replies only, which is why the refused rows
        // leave them empty.
        if (c.fault != ReplyFault::None) continue;
        EXPECT_EQ(r.user_code, c.code);
        EXPECT_EQ(r.word, c.word);
        EXPECT_EQ(r.data_length, c.length);
        EXPECT_EQ(r.payload, c.payload);
    }
}

// ---- Status words ---------------------------------------------------------------------------------

TEST(TecnoutCodec, StatusWordsAndTheirRefusals) {
    enum Kind { Zone, Program, Output };
    struct Case {
        Kind kind;
        // The payload length in bytes as the reply states it, kept apart from the hex text so that
        // rows can make the two disagree.
        int length;
        std::string hex;
        // number is the zone, program or expansion wanted, first and last the range that was asked
        // for, which fixes where its bytes lie; output is used by the Output rows alone and counts
        // from 1 to 32 within an expansion.
        int number, first, last, output;
        StatusFault fault;
        int status;
    };
    // A zone takes two bytes: zone 2 of 1 to 2 starts at byte (2 - 1) * 2 = 2, hex character 4.
    // The stated length decides, so zone 2 in a length of 2 is Beyond although the text has more;
    // text shorter than the length is Short. Zone 513 is refused even inside the asked range. A
    // program takes one byte: 21 and 27 both give 8, yet 07 without that high bit is refused. An
    // expansion takes ten, so output 1 of the second one is in byte 10 + 7 = 17, and a set fault
    // bit overrides its state.
    const Case cases[] = {
        {Zone, 2, "0502", 1, 1, 1, 0, StatusFault::None, 0x15},
        {Zone, 4, "00000502", 2, 1, 2, 0, StatusFault::None, 0x15},
        {Zone, 2, "FFFF", 1, 1, 1, 0, StatusFault::None, 0x3F},
        {Zone, 2, "", 1, 1, 1, 0, StatusFault::Empty, 0},
        {Zone, 2, "05", 1, 1, 1, 0, StatusFault::Short, 0},
        {Zone, 4, "00000502", 3, 1, 2, 0, StatusFault::PlantBound, 0},
        {Zone, 4, "00000502", 513, 512, 513, 0, StatusFault::PanelBound, 0},
        {Zone, 2, "00000502", 2, 1, 2, 0, StatusFault::Beyond, 0},
        {Zone, 0, "NO-PAYLOAD", 1, 1, 1, 0, StatusFault::Beyond, 0},
        {Zone, 2, "0G02", 1, 1, 1, 0, StatusFault::NotHex, 0},
        {Program, 1, "21", 1, 1, 1, 0, StatusFault::None, 8},
        {Program, 1, "02", 1, 1, 1, 0, StatusFault::None, 3},
        {Program, 1, "00", 1, 1, 1, 0, StatusFault::None, 0},
        {Program, 1, "27", 1, 1, 1, 0, StatusFault::None, 8},
        {Program, 1, "07", 1, 1, 1, 0, StatusFault::Value, 0},
        {Program, 2, "0006", 2, 1, 2, 0, StatusFault::None, 3},
        {Program, 2, "0006", 33, 1, 40, 0, StatusFault::PanelBound, 0},
        {Program, 1, "0006", 2, 1, 2, 0, StatusFault::Beyond, 0},
        // One expansion: outputs 1 to 8 in bytes 3 (fault) and 7 (state), 25 to 32 in bytes 0 and 4.
        {Output, 10, "00000000000000010000", 1, 1, 1, 1, StatusFault::None, 1},
        {Output, 10, "00000000000000010000", 1, 1, 1, 2, StatusFault::None, 0},
        {Output, 10, "00000000000000800000", 1, 1, 1, 8, StatusFault::None, 1},
        {Output, 10, "00000000800000000000", 1, 1, 1, 32, StatusFault::None, 1},
        {Output, 10, "00000000000001000000", 1, 1, 1, 9, StatusFault::None, 1},
        {Output, 10, "00000001000000010000", 1, 1, 1, 1, StatusFault::Faulty, 0},
        {Output, 20, std::string(34, '0') + "01" + std::string(4, '0'), 2, 1, 2, 1, StatusFault::None, 1},
        {Output, 10, "00000000000000010000", 1, 1, 2, 1, StatusFault::Mismatch, 0},
        {Output, 50, std::string(100, '0'), 1, 1, 5, 1, StatusFault::Order, 0},
        {Output, 10, "00000000000000010000", 1, 1, 1, 33, StatusFault::PanelBound, 0},
        {Output, 10, "0000000000", 1, 1, 1, 1, StatusFault::Short, 0},
        {Output, 10, "00000000000000010000", 2, 1, 1, 1, StatusFault::PlantBound, 0},
    };
    for (const Case& c : cases) {
        Decoded d;
        switch (c.kind) {
            case Zone: d = zone_status(c.length, c.hex, c.number, c.first, c.last); break;
            case Program: d = program_status(c.length, c.hex, c.number, c.first, c.last); break;
            case Output: d = output_status(c.length, c.hex, c.number, c.first, c.last, c.output); break;
        }
        EXPECT_EQ(d.fault, c.fault) << c.kind << " " << c.hex << " " << c.number << " " << c.output;
        // A refused decode is judged by its fault alone; the 0 in those rows is a filler, not a
        // promised status.
        if (c.fault == StatusFault::None) {
            EXPECT_EQ(d.status, c.status) << c.kind << " " << c.hex;
        }
    }
}

// ---- The logged functions -------------------------------------------------------------------------

TEST(TecnoutUtil, RequestPayloadsAndPolling) {
    int a = 0, b = 0;
    // The refusals in this block print log lines; capturing them lets the check below look for the
    // one about the program operation.
    const std::string out = hvratest::capture_stdout([&] {
        EXPECT_EQ(convert_zonestatusrequestpayloadtozonesboundary("12", a, b), 0);
        EXPECT_EQ((std::vector<int>{a, b}), (std::vector<int>{12, 12}));
        EXPECT_EQ(convert_zonestatusrequestpayloadtozonesboundary("1-56", a, b), 0);
        EXPECT_EQ((std::vector<int>{a, b}), (std::vector<int>{1, 56}));
        // Equal ends are refused here just as when building; the same zone is accepted as a plain
        // 12.
        EXPECT_EQ(convert_zonestatusrequestpayloadtozonesboundary("12-12", a, b), -1);
        EXPECT_EQ(convert_programstatusrequestpayloadtoprogramsboundary("3-32", a, b), 0);
        EXPECT_EQ((std::vector<int>{a, b}), (std::vector<int>{3, 32}));
        EXPECT_EQ(convert_zonemanagementrequestpayloadtozonestatus("105;1", a, b), 0);
        EXPECT_EQ((std::vector<int>{a, b}), (std::vector<int>{105, 1}));
        EXPECT_EQ(convert_programmanagementrequestpayloadtoprogramstatus("7;2", a, b), 0);
        // The second value is a status, not the operation sent: operation 2 turns into 3, the
        // number that program_status gives for the bytes 02 and 06.
        EXPECT_EQ((std::vector<int>{a, b}), (std::vector<int>{7, 3})) << "arm gives 3";
        EXPECT_EQ(convert_programmanagementrequestpayloadtoprogramstatus("7;0", a, b), 0);
        EXPECT_EQ(b, 0) << "release gives 0";
        // Operation 4 can be sent in a datagram but has no program status to turn into, so this
        // conversion refuses what the builder accepts.
        EXPECT_EQ(convert_programmanagementrequestpayloadtoprogramstatus("7;4", a, b), -1);
        // The zone limit of 512 and the program limit of 32 apply here too, though only the number
        // in front of the semicolon is asked for.
        EXPECT_EQ(extract_tecnoutzonefrompayload("512;0"), 512);
        EXPECT_EQ(extract_tecnoutzonefrompayload("513;0"), -1);
        EXPECT_EQ(extract_tecnoutprogramfrompayload("32;2"), 32);
        EXPECT_EQ(extract_tecnoutprogramfrompayload("0;2"), -1);
    });
    EXPECT_NE(out.find("TECNOUTutil->convert_programmanagementrequestpayloadtoprogramstatus error: unsupported "
                       "program operation"),
              std::string::npos)
        << out;
    // The way back, from a polling range to a request payload. Equal ends are written as one
    // number because the builder refuses 5-5.
    EXPECT_EQ(convert_pollingzonestotecnoutpayload(1, 56), "1-56");
    EXPECT_EQ(convert_pollingprogramstotecnoutpayload(5, 5), "5");
    // Ends given the wrong way round are put in rising order, since a falling range would be
    // refused by the builder.
    EXPECT_EQ(convert_pollingexpansionstotecnoutpayload(6, 5), "5-6");
}

TEST(TecnoutUtil, LinesOfTheLoggedFunctions) {
    ghvra_log_level = 3;
    struct Case {
        // The calls capture the locals below by reference and run later, in the loop, so those
        // locals have to outlive the table.
        std::function<int()> call;
        std::string line;
    };
    int len = 0;
    std::array<uint8_t, kMaxDatagram> datagram{};
    std::array<uint8_t, 3> bcd{};
    std::array<uint8_t, 4> range{};
    std::array<uint8_t, 6> date{};
    std::string a, b, c, d;
    int status = 0;
    // Eight bytes with STX and a payload length of 0, so nothing is missing and the reply code 07
    // is what gets it refused.
    const uint8_t bad_code[] = {0x02, 0x98, 0x76, 0x05, 0x07, 0x00, 0x00, 0x00};
    // A refused payload leaves two lines, one from the converter with the exact reason and one
    // from the builder with the payload text; the 13-12 call stands twice to check both. For a
    // user code that is too long the line gives its length, 7, in place of the code.
    const Case cases[] = {
        {[&] { return buildtecnoutdatagram("987654", "FOO", "", len, datagram); },
         "TECNOUTutil->buildtecnoutdatagram unsupported command 'FOO', the datagram will not be builded"},
        {[&] { return buildtecnoutdatagram("98765a", "GENERAL_STATUS_REQUEST", "", len, datagram); },
         "TECNOUTutil->buildtecnoutdatagram cannot convert the user code into the BCD format"},
        {[&] { return buildtecnoutdatagram("9876543", "GENERAL_STATUS_REQUEST", "", len, datagram); },
         "TECNOUTutil->convert_tecnoutusercodetohexBCDarray error: user code parameter length 7 is greater than "
         "maximum allowed (6)"},
        {[&] { return convert_tecnoutusercodetohexBCDarray("", bcd); },
         "TECNOUTutil->convert_tecnoutusercodetohexBCDarray error: user code parameter is null or empty"},
        {[&] { return buildtecnoutdatagram("987654", "ZONE_STATUS_EXTENDED_REQUEST", "13-12", len, datagram); },
         "TECNOUTutil->convert_tecnoutpayloadtohexzonearray error: invalid interval argument for payload parameter "
         "because the start zone number 13 is greater than end one 12"},
        {[&] { return buildtecnoutdatagram("987654", "ZONE_STATUS_EXTENDED_REQUEST", "13-12", len, datagram); },
         "TECNOUTutil->buildtecnoutdatagram cannot convert payload '13-12' into zone ext tecnout format"},
        {[&] { return buildtecnoutdatagram("987654", "SET_TIME_REQUEST", "1-12-2015 10:00", len, datagram); },
         "TECNOUTutil->buildtecnoutdatagram cannot convert payload '1-12-2015 10:00' into date time tecnout format"},
        {[&] { return convert_tecnoutpayloadtohexzonearray("x-3", range); },
         "TECNOUTutil->convert_tecnoutpayloadtohexzonearray error: invalid numeric argument for payload parameter "
         "'x-3' used as starting range zone number"},
        {[&] { return convert_tecnoutpayloadtohexdatetimearray("1-0-2100 10:00", date); },
         "TECNOUTutil->convert_tecnoutpayloadtohexdatetimearray error: invalid numeric argument for payload "
         "parameter '1-0-2100 10:00' used as year number"},
        {[&] { return extract_tecnoutzonefrompayload("7"); },
         "TECNOUTutil->extract_tecnoutzonefrompayload error: invalid format for payload parameter '7' used as zone "
         "management"},
        {[&] { return buildinfosfromtecnoutdatagram(8, bad_code, a, b, c, d); },
         "TECNOUTutil->buildinfosfromtecnoutdatagram error: datagram byte 7 different from supported reply commands "
         "(ACK 6, NAK 21, BUSY 15)"},
        {[&] { return buildinfosfromtecnoutdatagram(0, bad_code, a, b, c, d); },
         "TECNOUTutil->buildinfosfromtecnoutdatagram error: datagram parameter is null or empty"},
        {[&] { return tecnoutzoneext_decode_payload(2, "0502", 3, 1, 2, status); },
         "TECNOUTutil->tecnoutzoneext_decode_payload error: index 3 is out of plant bound [1;2]"},
        {[&] { return tecnoutprogram_decode_payload(1, "05", 33, 1, 40, status); },
         "TECNOUTutil->tecnoutprogram_decode_payload error: index 33 is out of tecnout specifications bound [1;32]"},
        {[&] { return tecnoutoutput_decode_payload(10, std::string(20, '0'), 1, 1, 2, 1, status); },
         "TECNOUTutil->tecnoutoutput_decode_payload error: request for double expansion performed but the response "
         "does not match. Expansion index 1, First expansion 1, Order 1, PayloadLength 10"},
        {[&] { return tecnoutoutput_decode_payload(50, std::string(100, '0'), 1, 1, 5, 1, status); },
         "TECNOUTutil->tecnoutoutput_decode_payload error: expansion order 4 is out of tecnout specifications bound "
         "[0;3] (you can ask from 1 to 4 expansion simultaneously)"},
    };
    // Each call is captured on its own, so an expected line cannot come from another case.
    for (const Case& k : cases) {
        // Starts at 0 so that the -1 has to come from the call.
        int result = 0;
        const std::string out = hvratest::capture_stdout([&] { result = k.call(); });
        EXPECT_EQ(result, -1) << k.line;
        EXPECT_NE(out.find(k.line), std::string::npos) << out;
        // These five characters begin all three of the user codes used in the refused builds, so
        // one search covers them, even if a line cut the code short.
        EXPECT_EQ(out.find("98765"), std::string::npos) << "a user code never reaches a line: " << out;
    }
    EXPECT_EQ(len, 0) << "a refused build leaves length 0";

    std::string code, word, length, payload;
    const Bytes ack = with_crc({0x02, 0x21, 0x43, 0x65, 0x06, 0x00});
    // The function takes a length and a bare pointer, so the length passed must not exceed the
    // bytes behind it.
    EXPECT_EQ(buildinfosfromtecnoutdatagram(static_cast<int>(ack.size()), ack.data(), code, word, length, payload), 0);
    EXPECT_EQ((std::vector<std::string>{code, word, length, payload}),
              (std::vector<std::string>{"123456", "ACK", "0", "NO-PAYLOAD"}));
    EXPECT_EQ(buildtecnoutdatagram("123456", "GENERAL_STATUS_REQUEST", "", len, datagram), 0);
    // The array is as large as the largest datagram, so len, set by the build above, says how much
    // of it counts. The literal is split in front of the CRC.
    EXPECT_EQ(convert_tecnoutdatagramtohexstring(len, datagram.data()), "022143650100" "4CB8");
    // The text is ignored: a central status request asks for 1 to 1, the same four payload bytes
    // as in its golden row.
    EXPECT_EQ(build_tecnoutpayloadashexcentralarray("anything", range), 0);
    EXPECT_EQ(range, (std::array<uint8_t, 4>{1, 0, 1, 0}));
}

}  // namespace

// ---- The listeners' framing ---------------------------------------------------------------------

namespace {

// A reply datagram of the panel: user code 123456, reply code, payload, CRC.
Bytes reply(uint8_t code, const Bytes& payload) {
    // The length byte counts the payload alone, not the 8 bytes around it.
    Bytes d{kStx, 0x21, 0x43, 0x65, code, static_cast<uint8_t>(payload.size())};
    d.insert(d.end(), payload.begin(), payload.end());
    // Two placeholders that must be in place before the CRC is computed, since its span is taken
    // from the full length; the real bytes overwrite them below.
    d.push_back(0);
    d.push_back(0);
    const uint16_t crc = datagram_crc(d);
    d[d.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
    d[d.size() - 1] = static_cast<uint8_t>(crc >> 8);
    return d;
}

// Puts several datagrams, or noise and datagrams, into one read, as a serial line may deliver
// them.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

using Kind = Framer::Event::Kind;

// The kinds and bytes of what each read gave.
std::vector<std::pair<Kind, Bytes>> feed(Framer& framer, const Bytes& bytes) {
    // A fresh list for each call, so the result shows what this one read gave, while the framer
    // keeps unfinished bytes from call to call. A refusal by the framer counts as a test failure
    // here.
    std::vector<Framer::Event> events;
    EXPECT_TRUE(framer.feed(bytes, events));
    std::vector<std::pair<Kind, Bytes>> out;
    for (const Framer::Event& e : events) out.emplace_back(e.kind, e.bytes);
    return out;
}

}  // namespace

// One framer goes through all the steps, so each step also depends on the one before having left
// the right bytes behind.
TEST(TecnoutFraming, DatagramsAcrossAndWithinReads) {
    const Bytes ack = reply(kAck, {});
    const Bytes zones = reply(kAck, {0x05, 0x02, 0x00, 0x00});
    Bytes spoilt = reply(kNak, {0x01});
    // Spoils a CRC byte and leaves the length byte whole, so the framer can still tell where this
    // datagram ends and the next one starts.
    spoilt.back() ^= 0xFF;
    Framer framer;
    // Two datagrams in one read.
    EXPECT_EQ(feed(framer, join({ack, zones})),
              (std::vector<std::pair<Kind, Bytes>>{{Kind::Datagram, ack}, {Kind::Datagram, zones}}));
    // Nothing may stay behind after two whole datagrams, or the split one below would start with
    // leftovers.
    EXPECT_EQ(framer.held(), 0u);
    // One split over two reads: first the length byte is missing, then the CRC.
    EXPECT_EQ(feed(framer, Bytes(zones.begin(), zones.begin() + 4)),
              (std::vector<std::pair<Kind, Bytes>>{{Kind::Incomplete, {}}}));
    // The datagram has 4 + 8 = 12 bytes and arrives as 4, 7 and 1. Here the length is known and a
    // single CRC byte is missing, which is still Incomplete, not a bad CRC.
    EXPECT_EQ(feed(framer, Bytes(zones.begin() + 4, zones.end() - 1)),
              (std::vector<std::pair<Kind, Bytes>>{{Kind::Incomplete, {}}}));
    // The last byte alone completes it, and the event carries all 12 bytes, including those from
    // the earlier reads.
    EXPECT_EQ(feed(framer, Bytes(zones.end() - 1, zones.end())),
              (std::vector<std::pair<Kind, Bytes>>{{Kind::Datagram, zones}}));
    // A bad CRC dropped, the next datagram of the same read still taken; noise in front skipped.
    const auto got = feed(framer, join({{0xFF, 0x00}, spoilt, ack}));
    // An assertion, because the lines below index into the list. Two events also mean that the
    // noise bytes in front gave none of their own.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, Kind::BadCrc);
    EXPECT_EQ(got[1], (std::pair<Kind, Bytes>{Kind::Datagram, ack}));
}

TEST(TecnoutFraming, MoreThanTheBufferWithoutADatagramOverflows) {
    Framer framer;
    std::vector<Framer::Event> events;
    // 0x55 is not the start byte 0x02, so no datagram can begin in this noise.
    const Bytes noise(Framer::kReadBytes, 0x55);
    EXPECT_TRUE(framer.feed(noise, events));
    // Fills the buffer to exactly kBuffer bytes, which is still accepted; the limit is passed only
    // with the next byte.
    EXPECT_TRUE(framer.feed(Bytes(Framer::kBuffer - noise.size(), 0x55), events));
    EXPECT_TRUE(events.empty()) << "noise without an STX stays held";
    // One byte over the limit is refused even though it is an STX, which could have begun a
    // datagram.
    EXPECT_FALSE(framer.feed(Bytes{0x02}, events));
}

// The line-protocol kit: tag lines, line cursors with each protocol's choice
// of empty lines and zero bytes, and status lines written and read back.
#include "line_protocol.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using namespace lineproto;

// The tag includes its colon and blank, and all of it must match from the first character. A line
// that is exactly the tag gives an empty value, while a line with an incomplete tag gives no
// value, so callers must test the optional and not the length of the text.
TEST(LineProtocolTags, ComparedWithoutCaseOverTheirLength) {
    EXPECT_EQ(tag_value("Request: DB-SWAP", kTagRequest), std::optional<std::string_view>("DB-SWAP"));
    EXPECT_EQ(tag_value("REQUEST: x", kTagRequest), std::optional<std::string_view>("x"));
    EXPECT_EQ(tag_value("Request: ", kTagRequest), std::optional<std::string_view>(""));
    // The value is taken as it stands: blanks and a carriage return stay.
    EXPECT_EQ(tag_value("Request:  x \r", kTagRequest), std::optional<std::string_view>(" x \r"));
    EXPECT_EQ(tag_value("Request:x", kTagRequest), std::nullopt);
    EXPECT_EQ(tag_value("Request", kTagRequest), std::nullopt);
    EXPECT_EQ(tag_value("", kTagRequest), std::nullopt);
    EXPECT_EQ(tag_value(" Request: x", kTagRequest), std::nullopt);
    EXPECT_TRUE(equals_nocase("db-swap", "DB-SWAP"));
    EXPECT_FALSE(equals_nocase("DB-SWAP ", "DB-SWAP"));

    std::string out;
    append_tag_line(out, kTagRequest, "DB-FLUSH");
    append_tag_line(out, "FSRemountNeeded: ", "0");
    EXPECT_EQ(out, "Request: DB-FLUSH\nFSRemountNeeded: 0\n");
    // The block is the request line, then the given tag lines in order, then one empty line that
    // closes it. Without further tags, the request line is followed directly by that empty line.
    EXPECT_EQ(request_block("DB-FLUSH", {{"FSRemountNeeded: ", "0"}}), out + "\n");
    EXPECT_EQ(request_block("SWAPONDEMAND", {}), "Request: SWAPONDEMAND\n\n");
}

TEST(LineProtocolLines, EachProtocolsChoiceOfEmptyLinesAndZeroBytes) {
    // The fields empty and zero are the two choices passed to split_lines, and lines is the result
    // expected for that pair. The same text therefore appears twice where only the choice differs.
    struct Case {
        const char* what;
        std::string text;
        EmptyLines empty;
        ZeroByte zero;
        std::vector<std::string> lines;
    };
    // Texts with a zero byte are built with an explicit length, since construction from a plain
    // literal would stop at the zero. With EndsText, the eight bytes a, feed, b, zero, c, feed, d,
    // feed are cut to "a\nb", so b becomes a last line without a line feed. Skip drops only lines
    // of length zero: a line holding just a carriage return is kept.
    const Case cases[] = {
        {"closing empty line kept", "Request: X\nPayload: y\n\n", EmptyLines::Keep, ZeroByte::Data,
         {"Request: X", "Payload: y", ""}},
        {"closing empty line skipped", "Request: X\nPayload: y\n\n", EmptyLines::Skip, ZeroByte::Data,
         {"Request: X", "Payload: y"}},
        {"no empty line after the final line feed", "a\n", EmptyLines::Keep, ZeroByte::Data, {"a"}},
        {"last line without a line feed", "a\nb", EmptyLines::Keep, ZeroByte::Data, {"a", "b"}},
        {"empty lines inside", "\n\na\n\nb\n", EmptyLines::Keep, ZeroByte::Data, {"", "", "a", "", "b"}},
        {"empty lines inside skipped", "\n\na\n\nb\n", EmptyLines::Skip, ZeroByte::Data, {"a", "b"}},
        {"carriage returns stay in the line", "a\r\n\r\nb\r\n", EmptyLines::Skip, ZeroByte::Data,
         {"a\r", "\r", "b\r"}},
        {"zero byte is data", std::string("a\0b\nc\n", 6), EmptyLines::Keep, ZeroByte::Data,
         {std::string("a\0b", 3), "c"}},
        {"zero byte ends the text", std::string("a\nb\0c\nd\n", 8), EmptyLines::Keep, ZeroByte::EndsText,
         {"a", "b"}},
        {"empty text", "", EmptyLines::Keep, ZeroByte::Data, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = split_lines(c.text, c.empty, c.zero);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.lines);
    }
}

TEST(LineProtocolLines, CursorCountsWhatItTook) {
    LineCursor lines("Type: INSERT\nStatement: x\n\nrest");
    EXPECT_EQ(lines.next(), std::optional<std::string_view>("Type: INSERT"));
    // The line feed counts as taken although it is not part of the returned line: 12 characters
    // and the feed make 13.
    EXPECT_EQ(lines.consumed(), 13u);
    EXPECT_TRUE(lines.last_had_newline());
    EXPECT_EQ(lines.next(), std::optional<std::string_view>("Statement: x"));
    // The rest begins right behind the last line feed taken, so the empty line is still ahead, and
    // the next call returns it as an empty text. That differs from std::nullopt, which means the
    // end.
    EXPECT_EQ(lines.rest(), "\nrest");
    EXPECT_EQ(lines.next(), std::optional<std::string_view>(""));
    EXPECT_EQ(lines.next(), std::optional<std::string_view>("rest"));
    EXPECT_FALSE(lines.last_had_newline());
    EXPECT_EQ(lines.last_line(), "rest");
    EXPECT_EQ(lines.next(), std::nullopt);
    // The sum is 13 for the first line, 13 for the second, 1 for the empty line and 4 for "rest",
    // which has no line feed to count. The call that found the end added nothing.
    EXPECT_EQ(lines.consumed(), 31u);

    // It starts as true so that the false expected below must have been written by first_line.
    bool had_newline = true;
    EXPECT_EQ(first_line("Response: DBMG-000", &had_newline), "Response: DBMG-000");
    EXPECT_FALSE(had_newline);
    EXPECT_EQ(first_line("a\nb", &had_newline), "a");
    EXPECT_TRUE(had_newline);
    EXPECT_EQ(until_zero(std::string_view("ab\0c", 4)), "ab");
}

// Codes are padded with zeros to three digits, and longer ones are written in full: 0 gives 000,
// 26 gives 026 and 1000 stays 1000. A reader must therefore not assume a fixed width.
TEST(LineProtocolStatus, WrittenInTheProtocolsOwnBlock) {
    EXPECT_EQ(status_text("DBMG-", 0), "DBMG-000");
    EXPECT_EQ(status_text("SQLS-", 706), "SQLS-706");
    EXPECT_EQ(status_text("FSMC-", 1000), "FSMC-1000");
    EXPECT_EQ(status_text("FSMC-", 1901), "FSMC-1901") << "the code of another block keeps the protocol's prefix";
    EXPECT_EQ(status_line(kTagResponseStatus, "FSMC-", 26), "Response Status: FSMC-026\n");
    EXPECT_EQ(status_line("Response: ", "DBMG-", 318), "Response: DBMG-318\n");
}

// The checks run in the order tag, prefix, number, and the first one that fails names the fault.
// The code is then 0, which is also a valid status, so fault has to be looked at before code.
TEST(LineProtocolStatus, ReadBackLineByLine) {
    struct Case {
        const char* line;
        NumberRule rule;
        StatusFault fault;
        int code;
        int error;
    };
    // The prefix is compared with case and includes its hyphen, so a second hyphen belongs to the
    // number: "FSMC--01" reads as -1. 3000000000 lies above the largest 32-bit int, 2147483647,
    // and gives ERANGE. With Strtol32 a missing number reads as 0 without a fault, as strtol
    // returns 0 when it finds no digits; ResultCode reports EINVAL for the same line.
    const Case cases[] = {
        {"Response Status: FSMC-026", NumberRule::ResultCode, StatusFault::None, 26, 0},
        {"response status: FSMC-1000", NumberRule::ResultCode, StatusFault::None, 1000, 0},
        {"Response Status: FSMC--01", NumberRule::ResultCode, StatusFault::None, -1, 0},
        {"Response: FSMC-026", NumberRule::ResultCode, StatusFault::Tag, 0, 0},
        {"Response Status:FSMC-026", NumberRule::ResultCode, StatusFault::Tag, 0, 0},
        {"Response Status: fsmc-026", NumberRule::ResultCode, StatusFault::Prefix, 0, 0},
        {"Response Status: DBMG-026", NumberRule::ResultCode, StatusFault::Prefix, 0, 0},
        {"Response Status: FSMC026", NumberRule::ResultCode, StatusFault::Prefix, 0, 0},
        {"Response Status:  FSMC-026", NumberRule::ResultCode, StatusFault::Prefix, 0, 0},
        {"Response Status: FSMC-026 ", NumberRule::ResultCode, StatusFault::Number, 0, EINVAL},
        {"Response Status: FSMC-026\r", NumberRule::ResultCode, StatusFault::Number, 0, EINVAL},
        {"Response Status: FSMC-", NumberRule::ResultCode, StatusFault::Number, 0, EINVAL},
        {"Response Status: FSMC-3000000000", NumberRule::ResultCode, StatusFault::Number, 0, ERANGE},
        // The core's reply reader keeps strtol's leniency before the digits.
        {"Response Status: FSMC- 026", NumberRule::Strtol32, StatusFault::None, 26, 0},
        {"Response Status: FSMC-", NumberRule::Strtol32, StatusFault::None, 0, 0},
        {"Response Status: FSMC- 026", NumberRule::ResultCode, StatusFault::Number, 0, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const StatusRead s = read_status_line(c.line, kTagResponseStatus, "FSMC-", c.rule);
        EXPECT_EQ(s.fault, c.fault);
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.error, c.error);
        // The prefix is compared only for lines that were read without a fault; for the others the
        // table makes no statement about it.
        if (c.fault == StatusFault::None) {
            EXPECT_EQ(s.prefix, "FSMC-");
        }
    }
    // The field text holds the whole value behind the tag, prefix included, and not just the
    // digits.
    EXPECT_EQ(read_status_line("Response: DBMG-318", "Response: ", "DBMG-").text, "DBMG-318");
}

TEST(LineProtocolStatus, WhatMayFollowAStatusOnlyReply) {
    // Each text is read under both rules, and the two columns hold the fault expected from each.
    struct Case {
        const char* text;
        StatusFault nothing;      // AfterStatus::Nothing
        StatusFault empty_lines;  // AfterStatus::EmptyLines
    };
    // One line feed ends the status line itself and is accepted by both rules. A second one forms
    // an empty line, which only EmptyLines lets pass; text after it is an extra line for both. A
    // bad number is reported ahead of an extra line, as "DBMG-00x\n\n" shows, and an empty reply
    // fails at the tag.
    const Case cases[] = {
        {"Response: DBMG-000", StatusFault::None, StatusFault::None},
        {"Response: DBMG-000\n", StatusFault::None, StatusFault::None},
        {"Response: DBMG-000\n\n", StatusFault::ExtraLine, StatusFault::None},
        {"Response: DBMG-000\n\n\n", StatusFault::ExtraLine, StatusFault::None},
        {"Response: DBMG-000\nNextRows: 0\n", StatusFault::ExtraLine, StatusFault::ExtraLine},
        {"Response: DBMG-000\n\nmore", StatusFault::ExtraLine, StatusFault::ExtraLine},
        {"Response: DBMG-00x\n\n", StatusFault::Number, StatusFault::Number},
        {"", StatusFault::Tag, StatusFault::Tag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_status_reply(c.text, "Response: ", "DBMG-", AfterStatus::Nothing).fault, c.nothing);
        EXPECT_EQ(read_status_reply(c.text, "Response: ", "DBMG-", AfterStatus::EmptyLines).fault, c.empty_lines);
    }
    const StatusRead ok = read_status_reply("Response: DBMG-318\n", "Response: ", "DBMG-", AfterStatus::Nothing);
    EXPECT_EQ(ok.code, 318);
}

TEST(LineProtocolStatus, EveryWrittenStatusReadsBack) {
    // The list covers padded, three-digit and longer codes, the largest int, and negative ones.
    // The sign takes one of the three places, so -1 is written as -01 and follows the prefix's
    // hyphen, which must read back as -1.
    for (const int code : {0, 1, 26, 318, 706, 999, 1000, 1901, 2147483647, -1, -99}) {
        const std::string line = status_line(kTagResponseStatus, "SQLS-", code);
        // The strict rule works on the written line as it is, because its single line feed is not
        // an extra line.
        const StatusRead s = read_status_reply(line, kTagResponseStatus, "SQLS-", AfterStatus::Nothing);
        EXPECT_TRUE(s.ok()) << line;
        EXPECT_EQ(s.code, code) << line;
    }
}

}  // namespace

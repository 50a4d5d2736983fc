/*
 * Pins the conversions between numeric return codes and their prefix-and-number texts, in both
 * directions. One constant table drives the encoding test for three prefix tables and then feeds
 * the round trip through the decoder, so a row added there has to hold both ways. The decoder
 * answers 502 for text it cannot read and logs the refusal, while the splitter hands back the
 * parts and prints nothing; captured stdout tells the two apart. The padding helpers below them
 * are checked on their own, at the edges of width and sign.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "testsupport.h"
#include "logging.h"

namespace {

// Rows are filled by position, so the order of the fields is part of the table. The three texts
// differ only in the prefix: 2401 is SAUG for the daemon and PNL10 for both clients, while 3201 is
// LGMG for the web service alone.
struct EncodeCase {
    int32_t code;
    // Also the text that the round trip at the end decodes.
    const char* daemon;
    const char* web_service;
    const char* command_line;
};

// Every block boundary, plus the places where the client copies differ.
const EncodeCase kEncodeCases[] = {
    {1, "FSMC-001", "FSMC-001", "FSMC-001"},         {90, "FSMC-090", "FSMC-090", "FSMC-090"},
    {91, "QRPT-091", "QRPT-091", "QRPT-091"},         {100, "QRPT-100", "QRPT-100", "QRPT-100"},
    {101, "EIBG-101", "EIBG-101", "EIBG-101"},         {200, "EIBG-200", "EIBG-200", "EIBG-200"},
    {201, "ECHG-201", "ECHG-201", "ECHG-201"},         {301, "DBMG-301", "DBMG-301", "DBMG-301"},
    {400, "DBMG-400", "DBMG-400", "DBMG-400"},         {401, "HVWS-401", "HVWS-401", "HVWS-401"},
    {501, "HVCM-501", "HVCM-501", "HVCM-501"},         {601, "MARG-601", "MARG-601", "MARG-601"},
    {701, "SQLS-701", "SQLS-701", "SQLS-701"},         {801, "SMST-801", "SMST-801", "SMST-801"},
    {900, "SMST-900", "SMST-900", "SMST-900"},         {901, "VIVG-0901", "VIVG-0901", "VIVG-0901"},
    {1001, "LINT-1001", "LINT-1001", "LINT-1001"},     {1101, "ECHP-1101", "ECHP-1101", "ECHP-1101"},
    {1201, "TECN-1201", "TECN-1201", "TECN-1201"},     {1301, "BENT-1301", "BENT-1301", "BENT-1301"},
    {1401, "IBSG-1401", "IBSG-1401", "IBSG-1401"},     {1501, "TUTG-1501", "TUTG-1501", "TUTG-1501"},
    {1601, "VANG-1601", "VANG-1601", "VANG-1601"},     {1701, "TLSG-1701", "TLSG-1701", "TLSG-1701"},
    {1801, "HNXG-1801", "HNXG-1801", "HNXG-1801"},     {1901, "EIBDG-1901", "EIBDG-1901", "EIBDG-1901"},
    {2001, "SOLVOG-2001", "SOLVOG-2001", "SOLVOG-2001"}, {2101, "TLDG-2101", "TLDG-2101", "TLDG-2101"},
    {2201, "SAIG-2201", "SAIG-2201", "SAIG-2201"},     {2301, "SAUG-2301", "SAUG-2301", "SAUG-2301"},
    {2400, "SAUG-2400", "SAUG-2400", "SAUG-2400"},     {2401, "SAUG-2401", "PNL10-2401", "PNL10-2401"},
    {2500, "SAUG-2500", "PNL10-2500", "PNL10-2500"},   {2501, "HEVOG-2501", "HEVOG-2501", "HEVOG-2501"},
    {2601, "BRGG-2601", "HEVOG-2601", "HEVOG-2601"},   {2700, "BRGG-2700", "HEVOG-2700", "HEVOG-2700"},
    {2701, "HSMG-2701", "HSMG-2701", "HSMG-2701"},     {2801, "EDPG-2801", "EDPG-2801", "EDPG-2801"},
    {2901, "SFG-2901", "SFG-2901", "SFG-2901"},        {3001, "EBMG-3001", "EBMG-3001", "EBMG-3001"},
    {3100, "EBMG-3100", "EBMG-3100", "EBMG-3100"},     {3101, "PESG-3101", "PESG-3101", "PESG-3101"},
    {3200, "PESG-3200", "PESG-3200", "PESG-3200"},     {3201, "PESG-3201", "LGMG-3201", "PESG-3201"},
    {999999, "PESG-999999", "LGMG-999999", "PESG-999999"},
    {0, "HVCM-0000", "HVCM-0000", "HVCM-0000"},        {-1, "HVCM--001", "HVCM--001", "HVCM--001"},
    {-999999999, "HVCM--999999999", "HVCM--999999999", "HVCM--999999999"},
};

// The width changes with the block: 900 is written with three digits, 901 with four as 0901. Zero
// and negative codes fall to HVCM with a width of four that counts the sign, so -1 gives
// "HVCM--001".
TEST(ResultCodes, EncodeFollowsEachTable) {
    for (const auto& c : kEncodeCases) {
        // Called without a table, the encoder must use the daemon's.
        EXPECT_EQ(encode_return_value(c.code), c.daemon) << c.code;
        EXPECT_EQ(encode_return_value(c.code, ResultTable::WebService), c.web_service) << c.code;
        EXPECT_EQ(encode_return_value(c.code, ResultTable::CommandLine), c.command_line) << c.code;
    }
}

// The number alone decides the result, not whether its prefix fits: "DBMG-000" reads as 0 although
// 0 is encoded under HVCM. Two digits are too few, and a letter among or after the digits refuses
// the whole text instead of giving the part read so far.
TEST(ResultCodes, DecodeReadsTheWholeNumber) {
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"DBMG-000", 0},       {"SQLS-703", 703},   {"FSMC-026", 26},     {"VIVG-0901", 901},
        {"EIBDG-1901", 1901},  {"SOLVOG-2001", 2001}, {"HVCM--001", -1},  {"PESG-999999", 999999},
        {"DBMG-318\n", 318},   {"DBMG-31", 502},    {"DBMG-3x8", 502},    {"ABCD-123XYZ", 502},
        {"NOHYPHEN", 502},     {"DBMG-   ", 502},   {"", 502},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_result_string(c.text), c.code) << c.text;
    // A null pointer is answered like unreadable text, not dereferenced.
    EXPECT_EQ(decode_result_string(nullptr), 502);
}

// A result code is the prefix, its hyphen and the number: one line end may
// follow (a code read from a line of a reply), but nothing else, blanks
// included. Each refusal is logged with the "unreadable" line.
TEST(ResultCodes, DecodeAllowsOneLineEndAndNothingElse) {
    // "\n" and "\r\n" each count as one line end, but a lone "\r" does not. A plus sign is
    // refused, though a minus is read as part of the number.
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"DBMG-001\n", 1},      {"DBMG-001\r\n", 1},   {"VIVG-0901\r\n", 901},
        {"DBMG-001 ", 502},     {"DBMG-001\t", 502},   {"DBMG-001 \n", 502},  {"DBMG-001\n\n", 502},
        {"DBMG-001\r", 502},    {"DBMG-001\n ", 502},   {"DBMG- 001", 502},    {"DBMG-+001", 502},
    };
    for (const auto& c : cases) {
        // No row expects 0, so a result that was never assigned fails the comparison.
        int code = 0;
        const std::string out = hvratest::capture_stdout([&] { code = decode_result_string(c.text); });
        EXPECT_EQ(code, c.code) << c.text;
        // The refused text is quoted as it came, line breaks included, so the search has to span
        // them.
        const std::string unreadable = std::string("2 - Invalid argument for utility->extract_error_code '") + c.text + "'";
        // Compares two truths, so it fails both when a refusal is not logged and when an accepted
        // code is.
        EXPECT_EQ(out.find(unreadable) != std::string::npos, c.code == 502) << c.text << out;
    }
}

TEST(ResultCodes, SplitGivesPrefixAndNumberWithoutLogging) {
    const std::string out = hvratest::capture_stdout([] {
        const ResultCodeParts dbmg = split_result_code("DBMG-318");
        EXPECT_TRUE(dbmg.ok());
        // The prefix keeps its hyphen, which lets it be joined to a number again as it stands.
        EXPECT_EQ(dbmg.prefix, "DBMG-");
        EXPECT_EQ(dbmg.number.value, 318);
        const ResultCodeParts solvo = split_result_code("SOLVOG-2001");
        EXPECT_EQ(solvo.prefix, "SOLVOG-");
        EXPECT_EQ(solvo.number.value, 2001);
        // The first hyphen ends the prefix; the second is the number's sign.
        EXPECT_EQ(split_result_code("HVCM--001").number.value, -1);
        // The hyphen must follow one to six characters.
        EXPECT_FALSE(split_result_code("-001").has_prefix);
        EXPECT_FALSE(split_result_code("ABCDEFG-001").has_prefix);
        // The letter after the digits spoils the number, and ok() needs the number as well as the
        // prefix.
        EXPECT_FALSE(split_result_code("DBMG-31x").ok());
        // Another rule for the number, as the core's reply reader uses.
        EXPECT_EQ(split_result_code("FSMC- 26", NumberRule::Strtol32).number.value, 26);
    });
    // Covers the refused texts above too, for which the decoder would have logged a line.
    EXPECT_EQ(out, "");
}

// The width comes before the number here, the reverse of decimal_text and append_zero_padded. It
// is a minimum: 1000 at width 3 keeps all its digits.
TEST(ResultCodes, ResultCodeTextPadsToTheWidthGiven) {
    EXPECT_EQ(result_code_text("DBMG-", 3, 1), "DBMG-001");
    EXPECT_EQ(result_code_text("FSMC-", 3, 1000), "FSMC-1000");
    EXPECT_EQ(result_code_text("VIVG-", 4, 901), "VIVG-0901");
    EXPECT_EQ(result_code_text("HVCM-", 4, -1), "HVCM--001");
    // The edges printf's "%0*d" set: zero, no width, a sign wider than the
    // width, and the most negative code.
    EXPECT_EQ(result_code_text("DBMG-", 3, 0), "DBMG-000");
    EXPECT_EQ(result_code_text("DBMG-", 0, 7), "DBMG-7");
    EXPECT_EQ(result_code_text("HVCM-", 3, -1234), "HVCM--1234");
    // The magnitude of INT32_MIN does not fit in an int32_t, so negating it in that type before
    // writing the digits would overflow.
    EXPECT_EQ(result_code_text("HVCM-", 3, INT32_MIN), "HVCM--2147483648");
}

// The numbers of the request and reply texts: printf's zero and blank
// padding, the sign's place in each, and a width beyond the buffer.
TEST(ResultCodes, DecimalTextPadsAsPrintfDoes) {
    // With zeros the sign stands before the padding, so -7 at width 4 is "-007"; with blanks it
    // stands next to the digits, so -1 at width 3 is " -1". A width of 40 is cut short and the
    // digit stays at the right end.
    const struct {
        long value;
        int width;
        char pad;
        std::string text;
    } cases[] = {
        {0, 0, '0', "0"},          {42, 0, '0', "42"},        {7, 3, '0', "007"},   {1234, 3, '0', "1234"},
        {-7, 4, '0', "-007"},      {5, 6, ' ', "     5"},     {-1, 3, ' ', " -1"},  {123456, 6, ' ', "123456"},
        {31, 9, '0', "000000031"}, {1, 40, '0', "00000000000000000001"},
        // 32 bits on the box, 64 on the x86 build: the text printf gives for it.
        {LONG_MIN, 0, '0', std::to_string(LONG_MIN)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decimal_text(c.value, c.width, c.pad).view(), c.text) << c.value << " " << c.width << c.pad;
    std::string out = "Row";
    // Adds to what the string already holds: 12 at width 6 becomes "000012" after "Row".
    append_zero_padded(out, 12, 6);
    EXPECT_EQ(out, "Row000012");
}

TEST(ResultCodes, EveryEncodedCodeDecodesBack) {
    for (const auto& c : kEncodeCases) {
        // Of the present rows this leaves out only -999999999; -1 still makes the round trip.
        if (c.code <= -1000) continue;  // the text is longer than a decoder needs to take
        // The temporary string lives until the end of the full expression, so the pointer from
        // c_str() stays valid during the call.
        EXPECT_EQ(decode_result_string(encode_return_value(c.code).c_str()), c.code) << c.daemon;
    }
}

}  // namespace

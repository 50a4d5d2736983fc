// The number rules side by side: one row per text, one column per rule, so
// that a change to one rule shows up as one changed cell.
#include "whole_number.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

namespace {

// Checks whole_number by running each text of a table through eight number rules. A Row pairs its
// text with one Expect per rule, and cell r is judged under kRules[r], so the two orders must stay
// in step. An Expect holds both the fault and the value, because a refused text has a value to
// check as well. Two shorter tests then cover the errno of a fault and reading in base 16.
struct Expect {
    NumberFault fault;
    int64_t value;
};

// A read that succeeded. V(0) differs from the N and T cells, which hold 0 too, only in its fault:
// "0x1A" under the Leading rules is a real 0, read up to the x.
constexpr Expect V(int64_t value) { return {NumberFault::None, value}; }
constexpr Expect N{NumberFault::NoDigits, 0};
// Digits read before the fault are not handed out: "7x" gives Trailing with 0, not 7.
constexpr Expect T{NumberFault::Trailing, 0};
// A number out of range comes back as the limit it passed: 2147483648 gives INT32_MAX and
// -2147483649 gives INT32_MIN.
constexpr Expect R32max{NumberFault::Range, INT32_MAX};
constexpr Expect R32min{NumberFault::Range, INT32_MIN};
// The Long rules read 64 bits on every target: a number beyond 32 bits is
// itself on the box as on the x86 build.
constexpr Expect Rmax{NumberFault::Range, INT64_MAX};

// The order is that of the columns in the table. A rule added here needs a new cell in each row,
// since a cell left out is filled with zeros and still compiles.
constexpr NumberRule kRules[] = {
    NumberRule::DigitsLong, NumberRule::Digits32,         NumberRule::ResultCode, NumberRule::StrtolLong,
    NumberRule::Strtol32,   NumberRule::Strtol32NotEmpty, NumberRule::Leading32,  NumberRule::LeadingLong,
};
constexpr size_t kRuleCount = sizeof kRules / sizeof kRules[0];

// The text is a std::string so that it can hold a NUL: std::string("7\0", 2) keeps both bytes,
// where a plain C string would end after the 7 and repeat an ordinary case.
struct Row {
    std::string text;
    Expect expect[kRuleCount];
};

// The columns differ at the edges of a text. The first three rules refuse a plus sign and leading
// blanks; ResultCode also lets one final "\n" or "\r\n" pass, but not two. The two plain Strtol
// rules and StrtolLong read "" as 0 yet refuse " ", and Strtol32NotEmpty refuses both. The Leading
// rules take the number in front and ignore what follows.
TEST(WholeNumber, EachRuleAcceptsItsTexts) {
    // clang-format off
    const Row rows[] = {
        //  text                  DigitsLong  Digits32  ResultCode StrtolLong Strtol32 Strtol32NotEmpty Leading32 LeadingLong
        {"42",                   {V(42),     V(42),    V(42),     V(42),     V(42),   V(42),           V(42), V(42)}},
        {"007",                  {V(7),      V(7),     V(7),      V(7),      V(7),    V(7),            V(7), V(7)}},
        {"-7",                   {V(-7),     V(-7),    V(-7),     V(-7),     V(-7),   V(-7),           V(-7), V(-7)}},
        {"+7",                   {N,         N,        N,         V(7),      V(7),    V(7),            V(7), V(7)}},
        {" 7",                   {N,         N,        N,         V(7),      V(7),    V(7),            V(7), V(7)}},
        {"\n\t 7",               {N,         N,        N,         V(7),      V(7),    V(7),            V(7), V(7)}},
        {"7 ",                   {T,         T,        T,         T,         T,       T,               V(7), V(7)}},
        {"7\n",                  {T,         T,        V(7),      T,         T,       T,               V(7), V(7)}},
        {"7\r\n",                {T,         T,        V(7),      T,         T,       T,               V(7), V(7)}},
        {"7\r",                  {T,         T,        T,         T,         T,       T,               V(7), V(7)}},
        {"7\n\n",                {T,         T,        T,         T,         T,       T,               V(7), V(7)}},
        {"7 \n",                 {T,         T,        T,         T,         T,       T,               V(7), V(7)}},
        {"7x",                   {T,         T,        T,         T,         T,       T,               V(7), V(7)}},
        {"0x1A",                 {T,         T,        T,         T,         T,       T,               V(0), V(0)}},
        {std::string("7\0", 2),  {T,         T,        T,         T,         T,       T,               V(7), V(7)}},
        {"",                     {N,         N,        N,         V(0),      V(0),    N,               N, N}},
        {"\n",                   {N,         N,        N,         N,         N,       N,               N, N}},
        {" ",                    {N,         N,        N,         N,         N,       N,               N, N}},
        {"-",                    {N,         N,        N,         N,         N,       N,               N, N}},
        {"- 7",                  {N,         N,        N,         N,         N,       N,               N, N}},
        {"x7",                   {N,         N,        N,         N,         N,       N,               N, N}},
        {"2147483647",           {V(INT32_MAX), V(INT32_MAX), V(INT32_MAX), V(INT32_MAX), V(INT32_MAX), V(INT32_MAX), V(INT32_MAX), V(INT32_MAX)}},
        {"-2147483648",          {V(INT32_MIN), V(INT32_MIN), V(INT32_MIN), V(INT32_MIN), V(INT32_MIN), V(INT32_MIN), V(INT32_MIN), V(INT32_MIN)}},
        {"2147483648",           {V(2147483648), R32max, R32max,    V(2147483648), R32max, R32max,         R32max, V(2147483648)}},
        {"-2147483649",          {V(-2147483649), R32min, R32min,   V(-2147483649), R32min, R32min,        R32min, V(-2147483649)}},
        // Out of range is named before the letters that follow, as on the box.
        {"99999999999999999999x", {Rmax,     R32max,   R32max,    Rmax,      R32max,  R32max,          R32max, Rmax}},
    };
    // clang-format on
    for (const Row& row : rows) {
        for (size_t r = 0; r < kRuleCount; ++r) {
            const NumberRead n = whole_number(row.text, kRules[r]);
            // The rule appears by its index in kRules: "rule 2" is ResultCode.
            SCOPED_TRACE("text '" + row.text + "' rule " + std::to_string(r));
            EXPECT_EQ(n.fault, row.expect[r].fault);
            EXPECT_EQ(n.value, row.expect[r].value);
            // ok() must agree with the fault alone, so a value of 0 or a limit must not sway it.
            EXPECT_EQ(n.ok(), row.expect[r].fault == NumberFault::None);
        }
    }
}

// Trailing text and missing digits share EINVAL, so errno cannot tell them apart; only the fault
// can. 3000000000 is above 2147483647 and so gives ERANGE under a 32-bit rule.
TEST(WholeNumber, FaultsNameTheirErrno) {
    EXPECT_EQ(whole_number("5", NumberRule::Strtol32).errno_value(), 0);
    EXPECT_EQ(whole_number("5x", NumberRule::Strtol32).errno_value(), EINVAL);
    EXPECT_EQ(whole_number("x", NumberRule::Strtol32).errno_value(), EINVAL);
    EXPECT_EQ(whole_number("3000000000", NumberRule::Strtol32).errno_value(), ERANGE);
}

// In base 16 the 0x prefix is optional: both texts are 1 * 16 + 10 = 26. Without the base argument
// the table expects "0x1A" to stop at the x. G is no hex digit, so "1G" is Trailing.
TEST(WholeNumber, StrtolLongReadsOtherBases) {
    EXPECT_EQ(whole_number("1A", NumberRule::StrtolLong, 16).value, 26);
    EXPECT_EQ(whole_number("0x1a", NumberRule::StrtolLong, 16).value, 26);
    EXPECT_EQ(whole_number("1G", NumberRule::StrtolLong, 16).fault, NumberFault::Trailing);
}

}  // namespace

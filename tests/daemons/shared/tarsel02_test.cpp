// The daemons' string library: both tokenizers, trimming, the conversions
// and their edge cases, the float patterns and a wait cut short.
#include <gtest/gtest.h>

#include <optional>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <map>
#include <thread>

#include "Tarsel02.h"
#include "emulation.h"

using Tarsel02::StringList;

namespace {

// One call of Explode and the list it must return; the delimiters and quotes are sets of single
// characters.
struct ExplodeCase {
    const char* text;
    const char* delimiters;
    const char* quotes;
    // With 1 the quotes around an item are dropped, with 0 they stay in it. The delimiter between
    // them is protected either way, so 'a,b',x gives two items in both modes.
    int mode;
    StringList items;
};

// Empty items are kept: a,,b gives three items and the empty text gives one empty item. A quote
// protects delimiters only as an item's first character, which is why K='a|b' is cut at the bar. A
// quote that is never closed runs to the end of the text.
TEST(Tarsel02Test, ExplodeSplitsAtEveryDelimiterAndQuotesOnlyAtAnItemsStart) {
    const ExplodeCase cases[] = {
        {"", ",", "", 1, {""}},
        {"a,,b", ",", "", 1, {"a", "", "b"}},
        {",a", ",", "", 1, {"", "a"}},
        {"a,", ",", "", 1, {"a", ""}},
        {"a;b,c", ",;", "", 1, {"a", "b", "c"}},
        {"'a,b',x", ",", "'", 1, {"a,b", "x"}},
        {"'a,b',x", ",", "'", 0, {"'a,b'", "x"}},
        // A quote inside an item is an ordinary character.
        {"a'b,c'", ",", "'", 1, {"a'b", "c'"}},
        // Inside quotes any quote character closes.
        {"\"a,'b\",c", ",", "'\"", 1, {"a,b\"", "c"}},
        {"'unclosed,x", ",", "'", 1, {"unclosed,x"}},
        {"K='a|b'|L=1", "|", "'", 1, {"K='a", "b'", "L=1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tarsel02::Explode(c.text, c.delimiters, c.quotes, c.mode), c.items) << c.text << " mode " << c.mode;
    // Without a quote set the quote characters are ordinary, so the comma cuts the quoted part in
    // two.
    EXPECT_EQ(Tarsel02::Explode("'a,b',x", ","), (StringList{"'a", "b'", "x"}));
    // Leaving out the mode drops the quotes, as mode 1 does.
    EXPECT_EQ(Tarsel02::Explode("'a,b',x", ",", "'"), (StringList{"a,b", "x"}));
}

// Items are numbered from 0. An index past the end gives the empty text, so a caller can't tell it
// from an item that is itself empty.
TEST(Tarsel02Test, ExplodeItemIsEmptyPastTheLastItem) {
    EXPECT_EQ(Tarsel02::ExplodeItem("a,b", ",", 1), "b");
    EXPECT_EQ(Tarsel02::ExplodeItem("a,b", ",", 2), "");
    // With a quote set the index is the fourth argument and the mode the fifth: this asks for item
    // 0 in mode 0, which keeps the quotes.
    EXPECT_EQ(Tarsel02::ExplodeItem("'a,b',c", ",", "'", 0, 0), "'a,b'");
    EXPECT_EQ(Tarsel02::ExplodeItem("'a,b',c", ",", "'", 2, 1), "");
}

struct TokenizeCase {
    const char* text;
    const char* openers;
    const char* closers;
    const char* separators;
    // A value of 1 drops the outer opener and closer, 0 leaves them in the item: (a,b) comes back
    // as a,b or as (a,b).
    unsigned char keep;
    StringList items;
};

// Unlike in Explode, separators in a row or at either end yield nothing, and the empty text gives
// an empty list. Brackets are counted by depth and a separator cuts only at depth 0. In (a(b)c),d
// the comma follows the outer closer, where the depth is back at 0, so d becomes an item of its
// own.
TEST(Tarsel02Test, TokenizeKeepsBracketedSeparatorsAndNeverYieldsEmptyItems) {
    const TokenizeCase cases[] = {
        {",a,,b,", "", "", ",", 1, {"a", "b"}},
        {"", "", "", ",", 1, {}},
        {"(a,b),c", "(", ")", ",", 1, {"a,b", "c"}},
        {"(a,b),c", "(", ")", ",", 0, {"(a,b)", "c"}},
        // Nested: inner openers stay, inner closers go.
        {"(a(b)c),d", "(", ")", ",", 0, {"(a(bc)", "d"}},
        // An opener inside an item stays, its closer goes.
        {"x(a,b)", "(", ")", ",", 0, {"x(a,b"}},
        // A closer at depth 0 is an ordinary character.
        {"a)b", "(", ")", ",", 1, {"a)b"}},
        {"'a b' c", "'", "'", " ", 1, {"a b", "c"}},
        {"'a b' c", "'", "'", " ", 0, {"'a b'", "c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tarsel02::Tokenize(c.text, c.openers, c.closers, c.separators, c.keep), c.items)
            << c.text << " keep " << int(c.keep);
    EXPECT_EQ(Tarsel02::Split(",a,,b,", ","), (StringList{"a", "b"}));
    // One quote set serves as both openers and closers here, and the final 1 drops the quotes as
    // in Tokenize.
    EXPECT_EQ(Tarsel02::TokenizeInQuotes("\"a b\" c", "\"", " ", 1), (StringList{"a b", "c"}));
}

TEST(Tarsel02Test, TrimDropsSetCharactersAtEitherEnd) {
    EXPECT_EQ(Tarsel02::TrimLeft("   ", " "), "");
    EXPECT_EQ(Tarsel02::TrimLeft("", " "), "");
    EXPECT_EQ(Tarsel02::Trim(" x ", " "), "x");
    // The second argument is a set, not a sequence: tab, hyphen and blank are removed in whatever
    // order they stand.
    EXPECT_EQ(Tarsel02::Trim("\t-x- \t", " \t-"), "x");
    EXPECT_EQ(Tarsel02::TrimRight("x  ", " "), "x");
    // An empty set matches no character, so the blank stays.
    EXPECT_EQ(Tarsel02::TrimLeft(" x", ""), " x");
}

// Leading blanks are skipped and reading stops at the first character that can't continue the
// number, so 12abc gives 12. Text without a number gives 0. A value too large for the type stops
// at the type's limit instead of wrapping.
TEST(Tarsel02Test, TextsReadAsAStreamReadsNumbers) {
    struct Case {
        const char* text;
        int32_t integer;
        // A negative text wraps around: -7 gives 4294967296 - 7 = 4294967289. Only a magnitude
        // beyond 32 bits stops at the limit, so 4294967296 gives 4294967295.
        uint32_t unsigned_integer;
        int64_t long_value;
        // The same wrap happens in 64 bits, so -7 gives a different number here than in the 32-bit
        // column.
        uint64_t unsigned_long;
    };
    const Case cases[] = {
        {"", 0, 0, 0, 0},
        {"abc", 0, 0, 0, 0},
        {"12abc", 12, 12, 12, 12},
        {" -7", -7, 4294967289u, -7, 18446744073709551609ull},
        {"+5", 5, 5, 5, 5},
        {"- 5", 0, 0, 0, 0},
        {"0012", 12, 12, 12, 12},
        {"2147483648", 2147483647, 2147483648u, 2147483648, 2147483648u},
        {"-2147483649", -2147483647 - 1, 2147483647u, -2147483649, 18446744071562067967ull},
        {"4294967296", 2147483647, 4294967295u, 4294967296, 4294967296u},
        {"99999999999999999999", 2147483647, 4294967295u, INT64_MAX, UINT64_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tarsel02::StringToInteger(c.text), c.integer) << c.text;
        EXPECT_EQ(Tarsel02::StringToLong(c.text), c.long_value) << c.text;
        EXPECT_EQ(Tarsel02::StringToUnsignedLong(c.text), c.unsigned_long) << c.text;
        EXPECT_EQ(Tarsel02::StringToUnsignedInteger(c.text), c.unsigned_integer) << c.text;
    }
}

// An object id is read whole as 64 bits and refused outside the 32-bit
// range that every target holds: on a 32-bit box 4294967306 narrowed to a
// long would become 10, another element.
TEST(Tarsel02Test, ObjectIdsOutOfRangeAreRefused) {
    const struct {
        const char* text;
        // An empty optional means refused. StringToInteger would turn 2147483648 into 2147483647,
        // which is itself a valid id and would name another element.
        std::optional<int32_t> id;
    } cases[] = {
        {"10", 10},
        {"2147483647", 2147483647},
        {"-5", -5},
        {"2147483648", std::nullopt},
        {"4294967306", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Tarsel02::StringToObjectId(c.text), c.id) << c.text;
}

// The number is read up to the first character that doesn't belong to it. The word inf is not
// taken as a number and gives 0, and a value beyond the single range stops at FLT_MAX.
TEST(Tarsel02Test, FloatsAndHexadecimalTexts) {
    EXPECT_FLOAT_EQ(Tarsel02::StringToFloat(" 21.5C"), 21.5f);
    EXPECT_FLOAT_EQ(Tarsel02::StringToFloat("-1e2x"), -100.0f);
    EXPECT_FLOAT_EQ(Tarsel02::StringToFloat(".5"), 0.5f);
    EXPECT_EQ(Tarsel02::StringToFloat(""), 0.0f);
    EXPECT_EQ(Tarsel02::StringToFloat("inf"), 0.0f);
    EXPECT_EQ(Tarsel02::StringToFloat("1e99"), FLT_MAX);

    EXPECT_EQ(Tarsel02::HexStringToInteger("ff"), 255u);
    EXPECT_EQ(Tarsel02::HexStringToInteger("0x1A"), 26u);
    EXPECT_EQ(Tarsel02::HexStringToInteger("1Ag"), 26u);
    EXPECT_EQ(Tarsel02::HexStringToInteger(""), 0u);
    // Nine digits need 36 bits. The result stops at all ones instead of keeping the low 32 bits,
    // which would be 0x23456789.
    EXPECT_EQ(Tarsel02::HexStringToInteger("123456789"), 0xFFFFFFFFu);
    EXPECT_EQ(Tarsel02::HexStringToByte("1FF"), 0xFF);
    EXPECT_EQ(Tarsel02::HexStringToByte("41"), 0x41);
    // Digits are paired from the left, so the odd one at the end makes a byte of its own: 41 and 4
    // give 0x41 and 0x04.
    EXPECT_EQ(Tarsel02::HexStringToString("414"), std::string("\x41\x04", 2));
    EXPECT_EQ(Tarsel02::HexStringToString("4a4B"), "JK");

    // The first digit is the least significant here, the reverse of HexStringToInteger: 1A gives 1
    // + 16 * 10 = 161, not 26.
    EXPECT_EQ(Tarsel02::HexDigitsToInteger("1A", 2), 1 + 16 * 10);
    // A text shorter than the count ends the reading early.
    EXPECT_EQ(Tarsel02::HexDigitsToInteger("f", 2), 15);
    // The count limits the reading to the first digit, so the rest of the text has no effect.
    EXPECT_EQ(Tarsel02::HexDigitsToInteger("fF9", 1), 15);
    // A character that is no hex digit counts as 0 but keeps its place: 0 + 16 * 3 = 48.
    EXPECT_EQ(Tarsel02::HexDigitsToInteger("z3", 2), 48);

    const uint8_t nibbles[] = {1, 2, 3};
    EXPECT_EQ(Tarsel02::NibblesToByte(nibbles, 2), 0x12);
    EXPECT_EQ(Tarsel02::NibblesToByte(nibbles, 3), 0x23);  // 0x123 modulo 256
    EXPECT_EQ(Tarsel02::NibblesToString(nibbles, 2), "\x12");
    // With an odd count the lone nibble comes first, giving 0x01 and 0x23. HexStringToString
    // leaves its lone digit at the end instead.
    EXPECT_EQ(Tarsel02::NibblesToString(nibbles, 3), std::string("\x01\x23", 2));
}

TEST(Tarsel02Test, NumbersWrittenAsText) {
    EXPECT_EQ(Tarsel02::IntegerToString(-7), "-7");
    EXPECT_EQ(Tarsel02::UnsignedIntegerToString(4294967295u), "4294967295");
    EXPECT_EQ(Tarsel02::LongToString(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(Tarsel02::UnsignedLongToString(12), "12");
    EXPECT_EQ(Tarsel02::FloatToString(3.14159f, 2), "3.14");
    EXPECT_EQ(Tarsel02::FloatToString(3.14159f, 0), "3");
    // The last decimal is rounded, not cut: 21.456 becomes 21.5.
    EXPECT_EQ(Tarsel02::FloatToString(21.456f, 1), "21.5");
    // FLT_MAX has 39 digits before the point, so 1000 decimals would need 39 + 1 + 1000 = 1040
    // characters; the text is cut at 1022.
    EXPECT_EQ(Tarsel02::FloatToString(FLT_MAX, 1000).size(), 1022u);
    // haipaneld's edition: a stream's default form.
    EXPECT_EQ(Tarsel02::FloatToString(21.5f), "21.5");
    // The default form has six significant digits, so a number of eight digits switches to an
    // exponent.
    EXPECT_EQ(Tarsel02::FloatToString(1e7f), "1e+07");
    EXPECT_EQ(Tarsel02::FloatToString(20.0f), "20");
    EXPECT_EQ(Tarsel02::FloatToString(3.14159274f), "3.14159");
    // The byte 0xE9 lies outside ASCII and passes through unchanged.
    EXPECT_EQ(Tarsel02::ToUpperCase("where_n1=a\xe9"), "WHERE_N1=A\xe9");
    EXPECT_EQ(Tarsel02::ToLowerCase("DEGREEE_SCALE"), "degreee_scale");
}

// The map leads from each value to its position, counted from 1, and starts with 0 mapped to 0. In
// 5, 7, 5 the key 5 first gets 1 and then 3. The text x reads as 0, so its position 1 replaces the
// preset entry.
TEST(Tarsel02Test, PositionsOfValuesLaterWinsOverThePresetZero) {
    EXPECT_EQ(Tarsel02::VettoreStringheToMappaInteri({"5", "7", "5"}),
              (std::map<int32_t, int32_t>{{0, 0}, {5, 3}, {7, 2}}));
    EXPECT_EQ(Tarsel02::VettoreStringheToMappaInteri({"x", "3"}), (std::map<int32_t, int32_t>{{0, 1}, {3, 2}}));
    EXPECT_EQ(Tarsel02::VettoreStringheToMappaInteri({}), (std::map<int32_t, int32_t>{{0, 0}}));
}

// The double's extra fraction bits are dropped rather than rounded. The single nearest to 0.1 is
// 0x3DCCCCCD, but dropping the bits gives 0x3DCCCCCC.
TEST(Tarsel02Test, FloatPatternsTruncateTheFraction) {
    struct Case {
        double value;
        uint32_t bits;
    };
    const Case cases[] = {
        {0.0, 0x00000000},     {0.1, 0x3DCCCCCC},      {-0.1, 0xBDCCCCCC}, {1.0, 0x3F800000},
        {-2.5, 0xC0200000},    {21.5, 0x41AC0000},     {1e7, 0x4B189680},  {0.75, 0x3F400000},
    };
    for (const auto& c : cases) EXPECT_EQ(Tarsel02::FloatToBits(c.value), c.bits) << c.value;
    // Beyond the single range the exponent stops at all ones.
    EXPECT_EQ(Tarsel02::FloatToBits(1e39) >> 23, 0xFFu);
    EXPECT_DOUBLE_EQ(Tarsel02::BitsToFloat(0x3F800000), 1.0);
    EXPECT_DOUBLE_EQ(Tarsel02::BitsToFloat(0xC0200000), -2.5);
    // The dropped bits don't come back: the pattern made from 0.1 reads as slightly less than 0.1.
    EXPECT_FLOAT_EQ(static_cast<float>(Tarsel02::BitsToFloat(0x3DCCCCCC)), 0.099999994f);
    // No zero case: a pattern of 0 is 2^-127.
    EXPECT_DOUBLE_EQ(Tarsel02::BitsToFloat(0), std::ldexp(1.0, -127));
}

// An empty handler is needed because a signal set to SIG_IGN is discarded and would not interrupt
// the wait.
void ignore_signal(int) {}

// The Wait functions return true when a signal cut them short and false when the time ran out. The
// Sleep functions report the same as 1 and 0.
TEST(Tarsel02Test, AWaitEndsEarlyOnASignalAndRunsItsTimeOtherwise) {
    // Run natively (the i386 build on an x86-64 kernel) it passes; qemu-i386
    // mixes up the identities of a program's threads, and this test signals
    // its main thread from a second one.
    if (hvratest::i386_emulated()) GTEST_SKIP() << hvratest::kNoI386Threads;
    EXPECT_FALSE(Tarsel02::WaitMicroseconds(1000));
    EXPECT_FALSE(Tarsel02::Wait(0, 1500));
    EXPECT_EQ(Tarsel02::SleepMilliseconds(1), 0);
    EXPECT_EQ(Tarsel02::SleepMicroseconds(0), 0);

    // The zeroed record leaves SA_RESTART unset, so an interrupted system call returns to its
    // caller.
    struct sigaction action {};
    action.sa_handler = ignore_signal;
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    // This must be taken in the waiting thread; inside the lambda pthread_self would name the
    // signaller.
    const pthread_t waiter = pthread_self();
    std::atomic<bool> done{false};
    // The signal is repeated until the wait has ended: it may arrive before
    // the waiter is inside select().
    std::thread signaller([&] {
        while (!done) {
            pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Both waits would last 600 seconds if no signal cut them. The flag stays false until both
    // have returned, so the second one is interrupted as well.
    const bool seconds_cut = Tarsel02::WaitSeconds(600);
    const int sleep_cut = Tarsel02::SleepMilliseconds(600000);
    done = true;
    // The signaller is joined before the old action returns. The default action of SIGUSR1 ends
    // the process, so a signal sent after the restore could kill the test run.
    signaller.join();
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(seconds_cut);
    EXPECT_EQ(sleep_cut, 1);
}

}  // namespace

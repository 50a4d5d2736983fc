// Hexadecimal text: both letter cases out, either case in, the texts a reader
// must refuse (odd length, a character outside the digits), and the leading
// digits of a text read as one number.
#include "hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(HexText, BytesBecomeTwoDigitsEachInTheAskedCase) {
    const std::vector<uint8_t> bytes = {0x00, 0x09, 0x0A, 0x7F, 0x80, 0xAB, 0xFF};
    EXPECT_EQ(hextext::text(bytes), "00090A7F80ABFF");
    EXPECT_EQ(hextext::text(bytes, hextext::Case::Lower), "00090a7f80abff");
    EXPECT_EQ(hextext::text({}), "");
    std::string out = "RECDGRAM|";
    hextext::append(out, std::vector<uint8_t>{0x1F, 0xC0});
    EXPECT_EQ(out, "RECDGRAM|1FC0");
    // Joined: the separator between bytes only, none for one byte or none.
    EXPECT_EQ(hextext::joined(bytes, ','), "00,09,0A,7F,80,AB,FF");
    EXPECT_EQ(hextext::joined(bytes, ' ', hextext::Case::Lower), "00 09 0a 7f 80 ab ff");
    EXPECT_EQ(hextext::joined(std::vector<uint8_t>{0x05}, ','), "05");
    EXPECT_EQ(hextext::joined({}, ','), "");
}

TEST(HexText, EveryCharacterHasItsDigitValueOrNone) {
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        int expected = -1;
        if (ch >= '0' && ch <= '9') expected = ch - '0';
        if (ch >= 'a' && ch <= 'f') expected = ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') expected = ch - 'A' + 10;
        EXPECT_EQ(hextext::digit(ch), expected) << "character " << c;
    }
}

// The leading digits as a number: the count, the text's end and the first
// other character each end the reading; past eight digits the low 32 bits
// remain. A view's end is the text's end: what follows it is never read.
TEST(HexText, TheLeadingDigitsAsANumber) {
    struct Case {
        std::string_view text;
        size_t n;
        uint32_t value;
    };
    const Case cases[] = {
        {"1B", 2, 0x1B},
        {"aF", 2, 0xAF},                      // either case
        {"1234", 2, 0x12},                    // the count ends it
        {"f", 2, 0x0F},                       // the text's end ends it
        {std::string_view("1234", 2), 4, 0x12},
        {"1G", 2, 0x01},                      // so does the first other character
        {"G1", 2, 0x00},                      // none at the start: 0
        {" 1", 2, 0x00},
        {"", 2, 0x00},
        {"FF", 0, 0x00},
        {"12345678", 8, 0x12345678},
        {"123456789A", 10, 0x3456789A},       // the low 32 bits of a longer number
    };
    for (const Case& c : cases)
        EXPECT_EQ(hextext::leading_value(c.text, c.n), c.value) << c.text << " " << c.n;
}

// A whole text of digits as a number: one to eight of them in either case
// and nothing else; an empty text, a ninth digit, a sign, a "0x" or a blank
// anywhere refuse it. A view's end is the text's end.
TEST(HexText, AWholeTextOfDigitsAsANumber) {
    const struct {
        std::string_view text;
        std::optional<uint32_t> value;
    } cases[] = {
        {"0", 0x0},
        {"fF", 0xFF},
        {"12345678", 0x12345678},
        {"FFFFFFFF", 0xFFFFFFFF},
        {std::string_view("1234G", 4), 0x1234},
        {"", std::nullopt},
        {"123456789", std::nullopt},
        {"1G", std::nullopt},
        {"G1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"0x1", std::nullopt},
        {std::string_view("1\0", 2), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(hextext::whole_value(c.text), c.value) << '"' << c.text << '"';
}

// One byte by its index: the pair it names, none past the text's last whole
// pair (an odd text's lone digit included) or where a character of the pair
// is no digit. Each text is the first `length` characters of a longer one:
// what follows them is never read.
TEST(HexText, AByteByItsIndex) {
    struct Case {
        const char* text;
        size_t length;
        size_t index;
        std::optional<uint8_t> byte;
    };
    const Case cases[] = {
        {"0aFF7f", 6, 0, 0x0A}, {"0aFF7f", 6, 1, 0xFF}, {"0aFF7f", 6, 2, 0x7F},
        {"0aFF7f11", 6, 3, std::nullopt},  // past the end
        {"0aF1", 3, 1, std::nullopt},      // a lone digit is no pair
        {"11", 0, 0, std::nullopt},
        {"G0", 2, 0, std::nullopt},        // the high digit
        {"0G", 2, 0, std::nullopt},        // the low digit
        {"ZZ10", 4, 1, 0x10},              // a bad pair elsewhere does not matter
    };
    for (const Case& c : cases)
        EXPECT_EQ(hextext::byte_at(std::string_view(c.text, c.length), c.index), c.byte) << c.text << " " << c.index;
}

TEST(HexText, TextsOfDigitPairsReadBackAndOthersAreRefused) {
    struct Case {
        std::string_view text;
        std::optional<std::vector<uint8_t>> bytes;
    };
    const Case cases[] = {
        {"", std::vector<uint8_t>{}},
        {"00ff7F", std::vector<uint8_t>{0x00, 0xFF, 0x7F}},
        {"aB", std::vector<uint8_t>{0xAB}},
        {"0", std::nullopt},        // a lone digit
        {"ABC", std::nullopt},      // odd length
        // Odd length inside a longer text: the digit after the view is not
        // the view's (a field cut out of a frame).
        {std::string_view("ABCD", 3), std::nullopt},
        {"0G", std::nullopt},       // a letter past F
        {"1 ", std::nullopt},       // a blank
        {"-1", std::nullopt},       // a sign is no digit
        {"0x1F", std::nullopt},     // nor is a prefix
    };
    for (const Case& c : cases) EXPECT_EQ(hextext::bytes(c.text), c.bytes) << c.text;
}

}  // namespace

// The serial tools' bytes: the writer's frame from its text, the reader's
// text for received bytes, the mode words.
#include "tty_frame_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ttytool;

namespace {

// A HEX text that is not a run of "0x" groups of two digits is refused, not
// sent as whatever its digits gave: a mistyped frame would reach the device
// as other bytes. `at` is the first character that does not fit.
TEST(TtyFrame, MistypedHexTextsAreRefused) {
    const struct {
        std::string text;
        size_t at;
    } cases[] = {
        {"0xZZ0x1", 2},   // no digits, and a group cut short
        {"0x5z0x12", 3},  // one digit
        {"0x120x1", 7},   // cut by the text's end
        {"0x", 2},
        {"0x123", 4},     // a third digit
        {"0xff0XAb", 5},  // 'X' is no group mark
        {"x1x2", 0},      // no leading 0
        {"hello", 0},
        {"0x12;0x34", 4},
        {"   ", 3},       // separators only: no byte at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Frame frame = build_frame(c.text, TtyMode::Hex);
        EXPECT_EQ(frame.fault, FrameFault::NotHex);
        EXPECT_EQ(frame.at, c.at);
        EXPECT_TRUE(frame.bytes.empty());
        EXPECT_EQ(build_frame(c.text, TtyMode::Ascii).fault, FrameFault::None);
    }
}

TEST(TtyFrame, HexAndAsciiTexts) {
    const struct {
        std::string text;
        TtyMode mode;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0x120x230x340x450x560x0D0x090x0A", TtyMode::Hex, {0x12, 0x23, 0x34, 0x45, 0x56, 0x0D, 0x09, 0x0A}},
        {"0xff0xAb", TtyMode::Hex, {0xFF, 0xAB}},
        // Blanks and commas may stand between the groups.
        {"0x12 0x34 0x56", TtyMode::Hex, {0x12, 0x34, 0x56}},
        {"0x12, 0x34", TtyMode::Hex, {0x12, 0x34}},
        {" 0x12 ", TtyMode::Hex, {0x12}},
        {"hello", TtyMode::Ascii, {'h', 'e', 'l', 'l', 'o'}},
        {"hello\\n\\t\\r", TtyMode::Ascii, {'h', 'e', 'l', 'l', 'o', '\\', 'n', '\\', 't', '\\', 'r'}},
        {"0x41", TtyMode::Ascii, {'0', 'x', '4', '1'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Frame frame = build_frame(c.text, c.mode);
        EXPECT_EQ(frame.fault, FrameFault::None);
        EXPECT_EQ(frame.bytes, c.bytes);
    }
}

TEST(TtyFrame, LengthLimits) {
    std::string full;
    for (int i = 0; i < 256; ++i) full += "0xA5";
    const Frame longest = build_frame(full, TtyMode::Hex);
    EXPECT_EQ(longest.fault, FrameFault::None);
    EXPECT_EQ(longest.bytes, std::vector<uint8_t>(256, 0xA5));
    EXPECT_EQ(build_frame(full + "0", TtyMode::Hex).fault, FrameFault::TooLong);
    EXPECT_EQ(build_frame(std::string(1025, 'a'), TtyMode::Ascii).fault, FrameFault::TooLong);
    EXPECT_EQ(build_frame(std::string(1024, 'a'), TtyMode::Ascii).bytes.size(), 1024u);
    EXPECT_EQ(build_frame("", TtyMode::Hex).fault, FrameFault::Empty);
    EXPECT_EQ(build_frame("", TtyMode::Ascii).fault, FrameFault::Empty);
}

TEST(TtyFrame, ReceivedBytesInEachMode) {
    const std::vector<uint8_t> bytes = {0x0D, 0x0A, 0x00, 0xFF};
    EXPECT_EQ(format_received(bytes, TtyMode::Hex), "0x0D0x0A0x000xFF");
    EXPECT_EQ(format_received(bytes, TtyMode::Binary), "0b000011010b000010100b000000000b11111111");
    EXPECT_EQ(format_received(bytes, TtyMode::Ascii), std::string("\r\n\0\xFF", 4));
    EXPECT_EQ(format_received({}, TtyMode::Hex), "");
}

TEST(TtyFrame, ModeWords) {
    const struct {
        const char* word;
        bool binary_allowed;
        TtyMode mode;
    } cases[] = {
        {"HEX", true, TtyMode::Hex},       {"ascii", true, TtyMode::Ascii},   {"Binary", true, TtyMode::Binary},
        {"BINARY", false, TtyMode::Hex},   {"foo", true, TtyMode::Hex},       {"", false, TtyMode::Hex},
        {"ASCII ", false, TtyMode::Hex},
    };
    for (const auto& c : cases) EXPECT_EQ(read_mode(c.word, c.binary_allowed), c.mode) << c.word;
}

}  // namespace

// The notify-stream reader: frames cut out of the stream by their own length,
// however the receives split or join them, and text that cannot be a frame
// dropped without losing the frames around it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "eibd_notify_stream.h"

namespace {

using Frames = std::vector<std::string>;

// The frame's text with its check octet appended.
std::string framed(const std::vector<uint8_t>& bytes) {
    uint8_t x = 0;
    std::string text;
    char pair[3];
    for (uint8_t b : bytes) {
        x ^= b;
        snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    snprintf(pair, sizeof pair, "%02X", static_cast<uint8_t>(~x));
    return text + pair;
}

// A group write of 1 (value in the APCI byte) to 1/0/1 from 1.1.5: 9 bytes.
const std::string kShortWrite = framed({0xBC, 0x11, 0x05, 0x08, 0x01, 0xE1, 0x00, 0x81});
// A group write of two data bytes: 11 bytes.
const std::string kLongWrite = framed({0xBC, 0x11, 0x05, 0x08, 0x02, 0xE3, 0x00, 0x80, 0x0C, 0x1A});
// An extended frame with a two-byte TPDU length field: 11 bytes.
const std::string kExtended = framed({0x3C, 0xE0, 0x11, 0x05, 0x08, 0x03, 0x02, 0x00, 0x80, 0x2A});

Frames take_all(NotifyStreamReader& reader, const std::vector<std::string>& receives) {
    Frames out;
    for (const std::string& r : receives) {
        Frames got = reader.take(r);
        out.insert(out.end(), got.begin(), got.end());
    }
    return out;
}

struct NotifyCase {
    const char* name;
    std::vector<std::string> receives;
    Frames frames;
    size_t held_after = 0;
};

TEST(NotifyStreamReader, SplitsTheStreamByEachFramesLength) {
    const std::string two = kShortWrite + kLongWrite;
    const NotifyCase cases[] = {
        {"one frame in one receive", {kShortWrite}, {kShortWrite}},
        {"two frames in one receive", {two}, {kShortWrite, kLongWrite}},
        {"one frame over two receives", {kLongWrite.substr(0, 7), kLongWrite.substr(7)}, {kLongWrite}},
        {"one and a half frames, then the rest",
         {kShortWrite + kLongWrite.substr(0, 12), kLongWrite.substr(12)},
         {kShortWrite, kLongWrite}},
        {"cut inside a digit pair", {kShortWrite.substr(0, 1), kShortWrite.substr(1)}, {kShortWrite}},
        {"an extended frame sized by its own length byte", {kExtended + kShortWrite}, {kExtended, kShortWrite}},
        {"lower-case digits", {"bc110508" "01e10081" + kShortWrite.substr(16)}, {"bc11050801e10081" + kShortWrite.substr(16)}},
        {"half a frame waits", {kLongWrite.substr(0, 10)}, {}, 10},
    };
    for (const NotifyCase& c : cases) {
        NotifyStreamReader reader("test");
        EXPECT_EQ(take_all(reader, c.receives), c.frames) << c.name;
        EXPECT_EQ(reader.held(), c.held_after) << c.name;
    }
}

TEST(NotifyStreamReader, DropsTextThatCannotStartAFrameAndKeepsTheFramesAround) {
    std::string bad_check = kShortWrite;
    bad_check.back() = bad_check.back() == '0' ? '1' : '0';
    const NotifyCase cases[] = {
        {"a line feed between frames", {kShortWrite + "\n" + kLongWrite}, {kShortWrite, kLongWrite}},
        {"words before a frame", {"hello " + kShortWrite}, {kShortWrite}},
        {"a lone acknowledge and busy byte", {"CC" + kShortWrite + "C0"}, {kShortWrite}},
        {"a poll frame's control field", {"F0" + kShortWrite}, {kShortWrite}},
        {"a frame whose check octet fails", {bad_check + kLongWrite}, {kLongWrite}},
        {"half a frame cut by a stray character", {kLongWrite.substr(0, 9) + "|" + kShortWrite}, {kShortWrite}},
    };
    for (const NotifyCase& c : cases) {
        NotifyStreamReader reader("test");
        EXPECT_EQ(take_all(reader, c.receives), c.frames) << c.name;
        EXPECT_EQ(reader.held(), 0U) << c.name;
    }
}

TEST(NotifyStreamReader, StaysBoundedWhateverOneReceiveBrings) {
    NotifyStreamReader reader("test");
    std::string burst;
    for (int i = 0; i < 500; ++i) burst += (i % 2 == 0 ? kShortWrite : kLongWrite);
    const Frames frames = reader.take(burst);
    ASSERT_EQ(frames.size(), 500U);
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], i % 2 == 0 ? kShortWrite : kLongWrite);

    // Endless text that is no frame is never held.
    EXPECT_TRUE(reader.take(std::string(100000, 'x')).empty());
    EXPECT_EQ(reader.held(), 0U);
    // Nor is a digit run that keeps failing its check octet held beyond one frame.
    EXPECT_TRUE(reader.take(std::string(100000, '8')).empty());
    EXPECT_LE(reader.held(), 2 * kNotifyFrameMaxBytes);
    reader.clear();
    EXPECT_EQ(reader.take(kShortWrite), Frames{kShortWrite});
}

TEST(NotifyStreamReader, FrameBytes) {
    EXPECT_EQ(notify_frame_bytes("BC1105"), (std::vector<uint8_t>{0xBC, 0x11, 0x05}));
    EXPECT_TRUE(notify_frame_bytes("BC1").empty());
    EXPECT_TRUE(notify_frame_bytes("BG").empty());
}

}  // namespace

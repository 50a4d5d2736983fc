// Frames cut from the gateway's byte stream: the one-step rule on a buffer,
// and a reading thread's accumulation buffer fed in pieces, with the bytes
// that never make a frame thrown away instead of blocking it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "own_frame_codec.h"

namespace {

TEST(OwnFrameCodecTest, OneStepTakesTheFirstFrameThroughTheFirstPair) {
    struct Case {
        std::string buffer;
        size_t capacity;
        bool consumed;
        std::string frame;  // what `length` and the frame buffer say
        std::string rest;
    };
    const Case cases[] = {
        {"ab*#1*0##*#2*0", 255, true, "*#1*0##", "*#2*0"},
        {"ab##*#1*0##", 255, true, "", "*#1*0##"},  // bytes dropped, no frame
        {"*#1*0##", 255, true, "*#1*0##", ""},
        {"*1*1*21##*1*0*21##", 255, true, "*1*1*21##", "*1*0*21##"},
        {"#*##x", 255, true, "*##", "x"},
        {"*#1*0", 255, false, "", "*#1*0"},
        {"*1*1*21##", 8, false, "", "*1*1*21##"},  // too long: left in place
        {"*1*1*21##", 9, true, "*1*1*21##", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer);
        std::string buffer = c.buffer;
        std::string frame(c.capacity, 'z');
        size_t count = buffer.size();
        size_t length = c.capacity;
        EXPECT_EQ(own_frames::extract(count, buffer.data(), length, frame.data()), c.consumed);
        EXPECT_EQ(frame.substr(0, length), c.frame);
        EXPECT_EQ(buffer.substr(0, count), c.rest);
    }
    // Two bytes or fewer: nothing is looked at, not even the length.
    char two[] = "##";
    size_t count = 2, length = 77;
    char frame[8];
    EXPECT_FALSE(own_frames::extract(count, two, length, frame));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(length, 77u);
}

TEST(OwnFrameCodecTest, TheAccumulationBufferCutsFramesFromPieces) {
    const std::string huge_frame = "*" + std::string(300, '1') + "##";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> frames;
        std::string pending;
        size_t dropped;
    };
    const Case cases[] = {
        {"a frame over two reads", {"*1*1*2", "1##"}, {"*1*1*21##"}, "", 0},
        {"two frames in one read", {"*1*1*21##*1*0*22##"}, {"*1*1*21##", "*1*0*22##"}, "", 0},
        {"stray bytes, a frame, a frame begun", {"xy*#1*0##*#2*0"}, {"*#1*0##"}, "*#2*0", 0},
        {"a pair before the first star", {"ab##", "*#1*0##"}, {"*#1*0##"}, "", 0},
        {"byte by byte", {"*", "1", "*", "1", "#", "#"}, {"*1*1##"}, "", 0},
        {"a frame over 255 bytes goes whole", {huge_frame + "*1*1*21##"}, {"*1*1*21##"}, "", huge_frame.size()},
        {"a full buffer without a star", {std::string(1100, 'a'), "*1*1*21##"}, {"*1*1*21##"}, "", 1024},
        {"a full buffer keeps a frame's start",
         {std::string(900, 'a') + "*1*1", std::string(200, 'b') + "##"},
         {"*1*1" + std::string(200, 'b') + "##"},
         "",
         900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        own_frames::FrameCutter cutter;
        std::vector<std::string> frames;
        size_t dropped = 0;
        for (const auto& piece : c.pieces) {
            const auto cut = cutter.feed(piece);
            frames.insert(frames.end(), cut.frames.begin(), cut.frames.end());
            dropped += cut.dropped;
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(std::string(cutter.pending()), c.pending);
        EXPECT_EQ(dropped, c.dropped);
    }
}

}  // namespace

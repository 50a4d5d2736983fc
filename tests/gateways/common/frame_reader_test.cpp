// The shared start-byte frame reader under a small rule of its own: 0xAA
// opens a frame whose second byte is its length (0: no frame), and a frame
// whose last byte is 0xEE fails its check and gives up only its start byte.
#include "frame_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

gwframe::Cut cut(std::span<const uint8_t> from) {
    if (from[0] != 0xAA) return gwframe::Cut::none();
    if (from.size() < 2) return gwframe::Cut::undecided();
    return gwframe::Cut::frame(from[1]);
}

struct Reader {
    gwframe::StartFrameReader<16> reader;
    std::vector<Bytes> frames;
    gwframe::StartFrameReader<16>::Fed feed(const Bytes& bytes) {
        return reader.feed(bytes, cut, [&](std::span<const uint8_t> frame) {
            frames.emplace_back(frame.begin(), frame.end());
            return frame.back() == 0xEE ? size_t{1} : frame.size();
        });
    }
};

TEST(StartFrameReader, CutsHoldsAndLetsGo) {
    struct Case {
        const char* what;
        std::vector<Bytes> reads;
        std::vector<Bytes> frames;
        size_t held, dropped;
        bool undecided, waiting;
    };
    const Case cases[] = {
        {"bytes in front of a start are let go at once", {{1, 2, 0xAA, 3}, {7, 8}}, {{0xAA, 3, 7}}, 0, 3, false, false},
        {"a start that does not tell its length yet", {{5, 0xAA}}, {}, 1, 1, true, false},
        {"a frame still coming, split over reads", {{0xAA, 4, 1}}, {}, 3, 0, false, true},
        {"two frames in one read, a third begun", {{0xAA, 2, 0xAA, 3, 9, 0xAA}}, {{0xAA, 2}, {0xAA, 3, 9}}, 1, 0, true,
         false},
        {"a length of 0 starts nothing", {{0xAA, 0, 0xAA, 2}}, {{0xAA, 2}}, 0, 2, false, false},
        // The failed frame's bytes after its start are read again: its
        // second 0xAA opens the good frame inside it.
        {"a frame that fails its check gives up its start byte only",
         {{0xAA, 5, 0xAA, 2, 0xEE}},
         {{0xAA, 5, 0xAA, 2, 0xEE}, {0xAA, 2}},
         0,
         2,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r;
        gwframe::StartFrameReader<16>::Fed last;
        size_t dropped = 0;
        for (const Bytes& read : c.reads) {
            last = r.feed(read);
            EXPECT_FALSE(last.overflow);
            dropped += last.dropped;
        }
        EXPECT_EQ(r.frames, c.frames);
        EXPECT_EQ(r.reader.held(), c.held);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(last.undecided, c.undecided);
        EXPECT_EQ(last.waiting, c.waiting);
    }
}

TEST(StartFrameReader, AReadThatDoesNotFitIsRefusedWhole) {
    Reader r;
    ASSERT_FALSE(r.feed({0xAA, 15, 1, 2, 3, 4, 5, 6, 7, 8}).overflow);
    EXPECT_TRUE(r.feed(Bytes(7, 9)).overflow);
    EXPECT_EQ(r.reader.held(), 10u) << "nothing of the refused read was taken";
    EXPECT_FALSE(r.feed({9, 10, 11, 12, 13}).overflow);
    ASSERT_EQ(r.frames.size(), 1u) << "the read after the refused one completes the frame";
    EXPECT_EQ(r.frames[0].size(), 15u);
    EXPECT_EQ(r.reader.held(), 0u);
}

}  // namespace

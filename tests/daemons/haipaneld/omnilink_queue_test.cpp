// The link's receive queue: oldest first, the oldest lost when full, buffers
// bounded by the slot size and by the taker's room.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "OmniLinkDll.h"

namespace {

TEST(OmniLinkQueue, FullQueueLosesItsOldest) {
    cFifo fifo(cOmniLink::kQueueElements, cOmniLink::kQueueSize);
    for (int i = 1; i <= 101; ++i) {
        const uint8_t message[] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
        ASSERT_EQ(fifo.AddBuffer(message), 1);
    }
    EXPECT_EQ(fifo.CurElements(), 100);
    std::array<uint8_t, 256> out{};
    uint16_t length = 0;
    for (int i = 2; i <= 101; ++i) {
        ASSERT_EQ(fifo.GetBuffer(out, length), 1) << i;
        ASSERT_EQ(length, 2);
        EXPECT_EQ(out[0], static_cast<uint8_t>(i));
    }
    EXPECT_EQ(fifo.GetBuffer(out, length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(fifo.CurElements(), 0);
}

TEST(OmniLinkQueue, BuffersAreBoundedBySlotAndRoom) {
    cFifo fifo(3, 8);
    EXPECT_EQ(fifo.AddBuffer(std::vector<uint8_t>(9, 1)), 0);
    EXPECT_EQ(fifo.CurElements(), 0);
    ASSERT_EQ(fifo.AddBuffer(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}), 1);
    ASSERT_EQ(fifo.AddBuffer(std::vector<uint8_t>{}), 1);
    std::array<uint8_t, 3> small{};
    uint16_t length = 0;
    ASSERT_EQ(fifo.GetBuffer(small, length), 1);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(small, (std::array<uint8_t, 3>{1, 2, 3}));
    ASSERT_EQ(fifo.GetBuffer(small, length), 1);
    EXPECT_EQ(length, 0);
}

}  // namespace

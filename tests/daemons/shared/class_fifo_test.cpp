// The daemons' FIFO: capacity and element limits, both ends, the type
// guard, the error codes and texts, and two threads sharing one FIFO.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "ClassFiFo.h"

using LIB_FIFO::ClassFiFo;

namespace {

bool push(ClassFiFo& fifo, const std::string& element, bool front = false) {
    return fifo.Push(static_cast<uint32_t>(element.size()), element.data(), front);
}

// Pops from the front (or back); "<empty>" when nothing came.
std::string pop(ClassFiFo& fifo, bool back = false) {
    char slot[ClassFiFo::kMaxSlotSize];
    uint32_t length = 0;
    if (fifo.Pop(length, slot, back) != 1) return "<empty>";
    return std::string(slot, length);
}

TEST(ClassFiFoTest, FullEmptyAndOversizeAreRefusedWithTheirCodesAndTexts) {
    ClassFiFo fifo(256, 256);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(push(fifo, std::to_string(i))) << i;
    EXPECT_FALSE(push(fifo, "one more"));
    EXPECT_EQ(fifo.GetError(), -202);
    EXPECT_EQ(fifo.GetErrorString(), "ERROR: Can't add: Fifo is FULL.\n");
    EXPECT_EQ(fifo.GetCount(), 256u);

    fifo.Clear();
    EXPECT_EQ(fifo.GetError(), 0);
    EXPECT_EQ(fifo.GetErrorString(), "NO ERROR on Last Function Call");
    EXPECT_FALSE(push(fifo, std::string(257, 'x')));
    EXPECT_EQ(fifo.GetError(), -201);
    EXPECT_EQ(fifo.GetErrorString(), "ERROR: BufferSize is greater than MAXBuffersize.\n");
    EXPECT_TRUE(push(fifo, std::string(256, 'x')));
    EXPECT_EQ(pop(fifo), std::string(256, 'x'));

    EXPECT_EQ(pop(fifo), "<empty>");
    EXPECT_EQ(fifo.GetError(), 203);
    EXPECT_EQ(fifo.GetErrorString(), "WARN: Fifo is empty.\n");
    uint32_t length = 99;
    EXPECT_EQ(fifo.GetHeadLength(length, false), 0);
    char slot[256];
    EXPECT_EQ(fifo.Peek(length, slot, false), 0);
}

TEST(ClassFiFoTest, ElementsComeAndGoAtEitherEnd) {
    ClassFiFo fifo(4, 8);
    push(fifo, "E1");
    push(fifo, "E2");
    push(fifo, "E3", true);
    EXPECT_EQ(pop(fifo), "E3");
    EXPECT_EQ(pop(fifo), "E1");
    EXPECT_EQ(pop(fifo), "E2");

    push(fifo, "E1");
    push(fifo, "E2");
    char slot[8];
    uint32_t length = 0;
    ASSERT_EQ(fifo.Peek(length, slot, true), 1);
    EXPECT_EQ(std::string(slot, length), "E2");
    EXPECT_EQ(fifo.GetCount(), 2u);
    EXPECT_EQ(pop(fifo, true), "E2");
    ASSERT_EQ(fifo.GetHeadLength(length, false), 1);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(pop(fifo), "E1");

    // Bytes, not texts: a zero byte and an empty element travel as they are.
    push(fifo, std::string("a\0b", 3));
    push(fifo, "");
    EXPECT_EQ(pop(fifo), std::string("a\0b", 3));
    EXPECT_EQ(pop(fifo), "");
}

TEST(ClassFiFoTest, TheRingWrapsAroundItsSlots) {
    ClassFiFo fifo(3, 4);
    for (int round = 0; round < 3; ++round) {
        for (const char* e : {"a", "b", "c"}) ASSERT_TRUE(push(fifo, e));
        EXPECT_FALSE(push(fifo, "d"));
        EXPECT_EQ(pop(fifo), "a");
        EXPECT_TRUE(push(fifo, "d"));
        EXPECT_EQ(pop(fifo), "b");
        EXPECT_EQ(pop(fifo), "c");
        EXPECT_EQ(pop(fifo), "d");
    }
}

TEST(ClassFiFoTest, EachTypeRefusesTheOtherTypesOperations) {
    ClassFiFo type0(2, 4, 0);
    ClassFiFo typeMinus1(2, 4);  // the default type
    const char* kOtherType = "Requested Function is for other type of FIFO Buffer";
    char slot[4];
    uint32_t length = 0;

    EXPECT_FALSE(type0.Push(1, "x", false));
    EXPECT_EQ(type0.GetError(), -1);
    EXPECT_EQ(type0.GetErrorString(), kOtherType);
    EXPECT_TRUE(type0.PushType0(1, "x", false));
    EXPECT_EQ(type0.Pop(length, slot, false), 0);
    EXPECT_EQ(type0.Peek(length, slot, false), 0);
    ASSERT_EQ(type0.GetHeadLength(length, false), 1);  // either type
    EXPECT_EQ(type0.PopType0(length, slot, false), 1);

    EXPECT_FALSE(typeMinus1.PushType0(1, "x", false));
    EXPECT_EQ(typeMinus1.GetErrorString(), kOtherType);
    EXPECT_EQ(typeMinus1.PeekType0(length, slot, false), 0);
    EXPECT_EQ(ClassFiFo(2, 4, 7).PushType0(1, "x", false), true);  // any type but -1 is type 0
}

TEST(ClassFiFoTest, ConstructionFaultsLeaveAFifoWithNoSlots) {
    struct Case {
        uint32_t slots, size;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, 8, -101, "ERROR: Can't Make a Buffer of Zero or Minus Elements.\n"},
        {257, 8, -102, "ERROR: Can't Make a Buffer Elements greater than MAXMAXBufferElements.\n"},
        {8, 0, -103, "ERROR: Can't Make a Buffer of Zero or Minus Size.\n"},
        {8, 257, -104, "ERROR: Can't Make a Buffer Size greater than MAXMAXBuffersize.\n"},
    };
    for (const auto& c : cases) {
        ClassFiFo fifo(c.slots, c.size);
        EXPECT_EQ(fifo.GetError(), c.code);
        EXPECT_EQ(fifo.GetErrorString(), c.text);
        EXPECT_FALSE(push(fifo, "x"));
        EXPECT_EQ(fifo.GetError(), -202) << "fails as full";
        EXPECT_EQ(pop(fifo), "<empty>");
    }
}

TEST(ClassFiFoTest, AnUnchangedCodeKeepsTheTextACallerSet) {
    ClassFiFo fifo(1, 4);
    push(fifo, "a");
    push(fifo, "b");
    fifo.SetErrorString("the caller's own words");
    push(fifo, "c");
    EXPECT_EQ(fifo.GetError(), -202);
    EXPECT_EQ(fifo.GetErrorString(), "the caller's own words");
    fifo.SetError(77);
    EXPECT_EQ(fifo.GetErrorString(), "Unknowned Error Code <77>.\n");
    EXPECT_STREQ(ClassFiFo::Version(), "1.1.0");
}

TEST(ClassFiFoTest, TwoThreadsMoveEveryElementInOrder) {
    constexpr uint32_t kElements = 100000;
    ClassFiFo fifo(16, 4);
    std::thread producer([&] {
        for (uint32_t i = 0; i < kElements;) {
            if (fifo.Push(sizeof i, &i, false))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    uint32_t expected = 0;
    bool in_order = true;
    while (expected < kElements) {
        uint32_t value = 0;
        uint32_t length = 0;
        char slot[4];
        if (fifo.Pop(length, slot, false) != 1) {
            std::this_thread::yield();
            continue;
        }
        std::memcpy(&value, slot, sizeof value);
        if (length != sizeof value || value != expected) in_order = false;
        ++expected;
    }
    producer.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(fifo.GetCount(), 0u);
}

}  // namespace

// Line reassembly of a listener pipe: lines split over reads, several in one
// read, byte-at-a-time feeding, and the bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipe_lines.h"

using namespace pipelines;

namespace {

std::vector<std::string> drain(Reassembly& r) {
    std::vector<std::string> out;
    while (auto line = r.next_line()) out.push_back(*line);
    return out;
}

TEST(PipeLines, Reassembly) {
    Reassembly r(64);
    ASSERT_TRUE(r.append("RECDGRAM|a\nRECDGRAM|b\nRECD"));
    EXPECT_EQ(drain(r), (std::vector<std::string>{"RECDGRAM|a", "RECDGRAM|b"}));
    EXPECT_EQ(r.held(), 4u);
    ASSERT_TRUE(r.append("GRAM|c\n"));
    EXPECT_EQ(drain(r), (std::vector<std::string>{"RECDGRAM|c"}));
    EXPECT_EQ(r.held(), 0u);

    const std::string many = "x|1\ny|2\n\nz|3\n";
    for (const char c : many) ASSERT_TRUE(r.append(std::string(1, c)));
    EXPECT_EQ(drain(r), (std::vector<std::string>{"x|1", "y|2", "", "z|3"}));
}

TEST(PipeLines, BoundIsWhatIsHeldNotWhatWasRead) {
    Reassembly r(16);
    // Whole lines taken out make room again, however much went through.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(r.append("0123456789\n"));
        ASSERT_EQ(drain(r).size(), 1u);
    }
    ASSERT_TRUE(r.append("0123456789abcd"));
    EXPECT_FALSE(r.append("efg")) << "an unfinished line may not outgrow the bound";
    EXPECT_TRUE(r.append("ef"));
    EXPECT_FALSE(r.next_line());
}

TEST(PipeLines, Fields) {
    EXPECT_EQ(split_fields("RECDGRAM|x||y"), (std::vector<std::string_view>{"RECDGRAM", "x", "", "y"}));
    EXPECT_EQ(split_fields(""), (std::vector<std::string_view>{""}));
    EXPECT_EQ(join_line({"SETVALUE", "1/1/1", "1", "1"}), "SETVALUE|1/1/1|1|1\n");
}

}  // namespace

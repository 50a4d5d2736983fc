// The TECHNOLIFEdom channel kinds: only the low byte of a code counts.
#include <gtest/gtest.h>

#include <cstdint>

#include "technolifedom_channel_types.h"

namespace {

TEST(TechnolifeDomChannelTypes, BooleanByTheLowByte) {
    const struct {
        int64_t code;
        bool boolean;
    } cases[] = {{0, true},       {1, true},  {2, true},    {3, true},
                 {4, false},      {0x105, false},           {259, true},
                 {0x10403, true}, {-1, false}, {-256, true}, {INT64_MAX, false}};
    for (const auto& c : cases) EXPECT_EQ(check_technolifedomchanneltypeasboolean(c.code), c.boolean) << c.code;
}

}  // namespace

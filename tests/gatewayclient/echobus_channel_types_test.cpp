// The ECHOBUS channel kinds: only the type 1 is boolean, whatever else the
// stored number holds.
#include <gtest/gtest.h>

#include <cstdint>

#include "echobus_channel_types.h"

namespace {

TEST(EchobusChannelTypes, OnlyTypeOneIsBoolean) {
    const struct {
        int64_t type;
        bool boolean;
    } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}, {0x101, false}, {INT64_MIN + 1, false}};
    for (const auto& c : cases) EXPECT_EQ(check_channeltypeasboolean(c.type), c.boolean) << c.type;
}

}  // namespace

// The line a listener writes to its gateway.
#include <gtest/gtest.h>

#include "eib_ip_children.h"

namespace {

TEST(EibListenerLine, SixFieldsAndALineFeed) {
    EXPECT_EQ(eib_build_message_to_gateway("SOURCEPHYSICALADDRESS_UNKNOWN", nullptr, "1/2/3", "MULTICASTGROUP", "0", "01"),
              "RECDGRAM|SOURCEPHYSICALADDRESS_UNKNOWN|1/2/3|MULTICASTGROUP|0|01\n");
    // A telegram to one device names the device in place of the group.
    EXPECT_EQ(eib_build_message_to_gateway("1.1.5", "1.1.9", "", "UNICASTPROPERTY", "4", "01021001"),
              "RECDGRAM|1.1.5|1.1.9|UNICASTPROPERTY|4|01021001\n");
}

}  // namespace

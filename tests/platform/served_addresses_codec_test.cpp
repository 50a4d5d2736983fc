// The text of a server's first-served addresses: what reads back, and what
// is damaged.
#include "served_addresses_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ServedAddressesCodec, WritesBackWhatItReadsAndRefusesAnythingElse) {
    const std::vector<std::string> two{"10.0.0.7", "192.168.1.20"};
    const std::string text = encode_served_addresses(two);
    EXPECT_EQ(text, "hvra-first-served 1\n10.0.0.7\n192.168.1.20\n");
    EXPECT_EQ(decode_served_addresses(text, 64), two);
    EXPECT_EQ(decode_served_addresses("hvra-first-served 1\n", 64), std::vector<std::string>{});
    const struct {
        const char* what;
        std::string text;
    } damaged[] = {
        {"empty", ""},
        {"another header", "hvra-modbus-masters 1\n10.0.0.7\n"},
        {"cut in a line", "hvra-first-served 1\n10.0.0.7\n192.16"},
        {"not an address", "hvra-first-served 1\nhost\n"},
        {"a leading zero", "hvra-first-served 1\n10.0.0.07\n"},
        {"a space", "hvra-first-served 1\n10.0.0.7 \n"},
        {"an empty line", "hvra-first-served 1\n\n"},
        {"twice", "hvra-first-served 1\n10.0.0.7\n10.0.0.7\n"},
    };
    for (const auto& d : damaged) EXPECT_FALSE(decode_served_addresses(d.text, 64)) << d.what;
    EXPECT_TRUE(decode_served_addresses(text, 2)) << "as many as the bound";
    EXPECT_FALSE(decode_served_addresses(text, 1)) << "more than the bound";
}

}  // namespace

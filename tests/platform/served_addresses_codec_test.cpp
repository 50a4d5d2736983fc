// The text of a server's kept ranks: the form written (each address with
// when it was last served) reads back as itself; the earlier form (the
// addresses alone) still reads, without times; anything else is damaged.
// The list form the known masters' and the admin's files share.
#include "served_addresses_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The number in the header names the form, and each line after it holds an address, one space and
// a time.
TEST(ServedAddressesCodec, TheWrittenFormReadsBackAsItselfWithItsTimes) {
    const std::vector<KeptRank> two{{"10.0.0.7", 1767139200}, {"192.168.1.20", 0}};
    const std::string text = encode_served_addresses(two);
    EXPECT_EQ(text, "hvra-first-served 2\n10.0.0.7 1767139200\n192.168.1.20 0\n");
    EXPECT_EQ(decode_served_addresses(text, 1024), two);
    // The header alone is a valid, empty list. Comparing with an empty vector also demands that a
    // value came back, which sets it apart from damaged text.
    EXPECT_EQ(decode_served_addresses("hvra-first-served 2\n", 1024), std::vector<KeptRank>{});
    // A missing time does not survive a rewrite: it goes out as 0 and is then read as 0, no longer
    // as absent.
    EXPECT_EQ(encode_served_addresses({{"10.0.0.7", std::nullopt}}), "hvra-first-served 2\n10.0.0.7 0\n")
        << "a rank without a time is written as served at 0, which lapses at the next read";
    EXPECT_TRUE(decode_served_addresses(text, 2)) << "as many as the bound";
    // Too many ranks refuse the whole text; the list is not cut down to the bound.
    EXPECT_FALSE(decode_served_addresses(text, 1)) << "more than the bound";
}

// A time that was never written reads as nullopt, not as 0, so a caller can tell the two forms
// apart.
TEST(ServedAddressesCodec, TheEarlierFormReadsAsAddressesWithoutTimes) {
    const auto read = decode_served_addresses("hvra-first-served 1\n10.0.0.7\n192.168.1.20\n", 1024);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::vector<KeptRank>{{"10.0.0.7", std::nullopt}, {"192.168.1.20", std::nullopt}}));
    EXPECT_FALSE(decode_served_addresses("hvra-first-served 1\n10.0.0.7\n10.0.0.8\n", 1)) << "its bound too";
}

// One bad line refuses everything, even when the lines before it were good, as in the text cut
// within its second address. An address may not come twice, whether or not its times differ.
TEST(ServedAddressesCodec, AnythingElseIsDamaged) {
    const struct {
        const char* what;
        std::string text;
    } damaged[] = {
        {"empty", ""},
        {"another header", "hvra-modbus-masters 1\n10.0.0.7\n"},
        {"a form to come", "hvra-first-served 3\n10.0.0.7 5\n"},
        {"cut in a line", "hvra-first-served 2\n10.0.0.7 5\n192.16"},
        {"cut before the time", "hvra-first-served 2\n10.0.0.7\n"},
        {"cut after the space", "hvra-first-served 2\n10.0.0.7 \n"},
        {"a time in the earlier form", "hvra-first-served 1\n10.0.0.7 5\n"},
        {"not an address", "hvra-first-served 2\nhost 5\n"},
        {"a leading zero in the address", "hvra-first-served 2\n10.0.0.07 5\n"},
        {"a leading zero in the time", "hvra-first-served 2\n10.0.0.7 05\n"},
        {"a sign", "hvra-first-served 2\n10.0.0.7 -5\n"},
        {"a plus", "hvra-first-served 2\n10.0.0.7 +5\n"},
        {"two spaces", "hvra-first-served 2\n10.0.0.7  5\n"},
        {"a third field", "hvra-first-served 2\n10.0.0.7 5 6\n"},
        {"past int64", "hvra-first-served 2\n10.0.0.7 9223372036854775808\n"},
        {"an empty line", "hvra-first-served 2\n\n"},
        {"twice", "hvra-first-served 2\n10.0.0.7 5\n10.0.0.7 6\n"},
        {"twice in the earlier form", "hvra-first-served 1\n10.0.0.7\n10.0.0.7\n"},
    };
    // The bound is far above the ranks in each row, so a refusal comes from the text itself.
    for (const auto& d : damaged) EXPECT_FALSE(decode_served_addresses(d.text, 1024)) << d.what;
    // One less than the refused "past int64" row, which fixes the limit from both sides.
    EXPECT_TRUE(decode_served_addresses("hvra-first-served 2\n10.0.0.7 9223372036854775807\n", 1024))
        << "the largest int64";
}

// The header is the caller's, its line end included, and must match on reading: the same text
// under another header is refused. This form has addresses only, so a time after one is damage.
TEST(ServedAddressesCodec, TheListFormUnderItsOwnHeader) {
    const std::vector<std::string> two{"10.0.0.7", "192.168.1.20"};
    const std::string text = encode_address_list(kRankFirstHeader, two);
    EXPECT_EQ(text, "hvra-rank-first 1\n10.0.0.7\n192.168.1.20\n");
    EXPECT_EQ(decode_address_list(text, kRankFirstHeader, 64), two);
    EXPECT_FALSE(decode_address_list(text, "hvra-modbus-masters 1\n", 64));
    EXPECT_FALSE(decode_address_list("hvra-rank-first 1\n10.0.0.7 5\n", kRankFirstHeader, 64));
}

}  // namespace

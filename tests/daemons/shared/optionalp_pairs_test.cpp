// The OPTIONALP tag tables of the daemons' object rows.
#include <gtest/gtest.h>

#include "optionalp_pairs.h"

namespace {

using Tags = std::map<std::string, std::string>;

// A piece with two equals signs such as key=a=b is refused, while =v pairs the empty key with v.
// The empty text still counts as one refused piece.
TEST(OptionalPairsTest, QuotedPiecesUpperCasedKeysAndTheLaterPairWins) {
    struct Case {
        const char* optionalp;
        PairCase upper;
        Tags tags;
        size_t refused;
    };
    const Case cases[] = {
        {"WHERE_TYPE=2|LEVEL='3'|BAD", PairCase::KeysAndValues, {{"WHERE_TYPE", "2"}, {"LEVEL", "3"}}, 1},
        {"'where_n1=a|b'|x=y", PairCase::KeysAndValues, {{"WHERE_N1", "A|B"}, {"X", "Y"}}, 0},
        {"degreee_scale=f|DEGREEE_SCALE=c", PairCase::Keys, {{"DEGREEE_SCALE", "c"}}, 0},
        {"key=a=b|=v", PairCase::Keys, {{"", "v"}}, 1},
        {"EXTRA='IP_PORT=20001#COMMUNICATION=2'", PairCase::Keys, {{"EXTRA", "IP_PORT=20001#COMMUNICATION=2"}}, 0},
        {"", PairCase::Keys, {}, 1},
    };
    for (const auto& c : cases) {
        const OptionalPairs read = read_optional_pairs(c.optionalp, c.upper);
        EXPECT_EQ(read.tags, c.tags) << c.optionalp;
        size_t refused = 0;
        // The map holds no trace of a refused piece, so refusals are counted in the piece list.
        for (const auto& piece : read.pieces) refused += piece.paired ? 0 : 1;
        EXPECT_EQ(refused, c.refused) << c.optionalp;
    }
}

// The second B stays in the piece list at index 3 beside the first at index 0, while the map holds
// just the later value. The piece without an equals sign keeps its slot at index 1.
TEST(OptionalPairsTest, PiecesKeepTheOrderOfTheText) {
    const OptionalPairs read = read_optional_pairs("b=1|junk|a=2|b=3", PairCase::Keys);
    ASSERT_EQ(read.pieces.size(), 4u);
    EXPECT_EQ(read.pieces[0].key, "B");
    EXPECT_FALSE(read.pieces[1].paired);
    EXPECT_EQ(read.pieces[3].value, "3");
    EXPECT_EQ(read.tags.at("B"), "3");
}

}  // namespace

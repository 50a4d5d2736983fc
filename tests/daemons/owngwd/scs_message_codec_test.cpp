// Frame bodies cut from a received text, the gateway's replies, and bodies
// parsed into the record the WHO libraries read.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "scs_message_codec.h"

namespace {

using SCSClasses::SCSMessage;
using Bodies = std::vector<std::string>;

TEST(ScsMessageCodecTest, SplitsBodiesUntilAPairWithoutItsStar) {
    struct Case {
        std::string buffer;
        Bodies bodies;
    };
    const Case cases[] = {
        {"*1*1*21##", {"1*1*21"}},
        {"*1*1*21##*#*1##", {"1*1*21", "#*1"}},
        {"xx*1*1*21##", {"1*1*21"}},
        {"*1*1##xx##*2##", {"1*1"}},  // "##" before the next "*" ends it all
        {"*1*1*21#", {}},
        {"**##", {"*"}},
        {"*##", {}},
        {"##*1*1*21##", {}},
        {"", {}},
        {"*#4*1*0*0225##*#*0##*#*3##", {"#4*1*0*0225", "#*0", "#*3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer);
        EXPECT_EQ(SCSClasses::SplitSCSFrames(c.buffer), c.bodies);
    }
}

TEST(ScsMessageCodecTest, RecognisesOnlyTheExactReplies) {
    EXPECT_TRUE(SCSClasses::IsSCSAck("#*1"));
    EXPECT_TRUE(SCSClasses::IsSCSNack("#*0"));
    EXPECT_TRUE(SCSClasses::IsSCSReply3("#*3"));
    for (const std::string body : {"#*1 ", "*#*1", "#*10", "1*1*21", ""}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(SCSClasses::IsSCSAck(body));
        EXPECT_FALSE(SCSClasses::IsSCSNack(body));
        EXPECT_FALSE(SCSClasses::IsSCSReply3(body));
    }
    EXPECT_FALSE(SCSClasses::IsSCSAck("#*0"));
    EXPECT_FALSE(SCSClasses::IsSCSNack("#*1"));
}

TEST(ScsMessageCodecTest, ParsesCommandStatusAndDimensionFrames) {
    struct Case {
        std::string body;
        std::string who, what, where, level, dimension;
        Bodies values;
    };
    const Case cases[] = {
        {"1*1*21", "1", "1", "21", "", "", {}},
        {"1*0*21#4#01", "1", "0", "21", "1", "", {}},
        {"#4*1*0*0225", "4", "", "1", "", "0", {"0", "0225"}},
        {"#4*1*#14*0215*3", "4", "", "1", "", "14", {"#14", "0215", "3"}},
        {"#1*21", "1", "", "21", "", "", {}},
        {"4*1#20*21", "4", "1#20", "21", "", "", {}},  // a WHAT with parameters stays whole
        {"1*1*21#4#1", "1", "1", "21#4#1", "", "", {}},  // one digit after "#4#": not a level
        {"1*1*21#4#123", "1", "1", "21#4#123", "", "", {}},
        {"#1*21*#", "1", "", "21", "", "#", {"#"}},  // a lone "#" stays
        {"#13**", "13", "", "", "", "", {""}},
        {"1", "1", "", "", "", "", {}},
        {"", "", "", "", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        SCSMessage m;
        m.Parse(c.body);
        EXPECT_EQ(m.Who, c.who);
        EXPECT_EQ(m.What, c.what);
        EXPECT_EQ(m.Where, c.where);
        EXPECT_EQ(m.Level, c.level);
        EXPECT_EQ(m.Dimension, c.dimension);
        EXPECT_EQ(m.Values, c.values);
        EXPECT_EQ(m.ValueMark, c.values.empty() ? 0 : 2);
    }
}

TEST(ScsMessageCodecTest, ParseClearsWhatTheLastFrameLeft) {
    SCSMessage m;
    m.Parse("#4*1*#14*0215*3").Parse("1*0*21#4#01");
    EXPECT_EQ(m.Dimension, "");
    EXPECT_TRUE(m.Values.empty());
    EXPECT_EQ(m.ValueMark, 0);
    EXPECT_EQ(m.Level, "1");
}

TEST(ScsMessageCodecTest, SplitsAnInterfaceLevelOffTheWhere) {
    using Parts = std::map<std::string, std::string>;
    EXPECT_EQ(SCSClasses::SplitWhereLevel("21#4#01"), (Parts{{"WHERE", "21"}, {"LEVEL", "1"}}));
    EXPECT_EQ(SCSClasses::SplitWhereLevel("#4#12"), (Parts{{"WHERE", ""}, {"LEVEL", "12"}}));
    EXPECT_EQ(SCSClasses::SplitWhereLevel("0#4#01#4#02"), (Parts{}));  // the first "#4#" counts
    EXPECT_EQ(SCSClasses::SplitWhereLevel("21#4#1"), (Parts{}));
    EXPECT_EQ(SCSClasses::SplitWhereLevel("21"), (Parts{}));
}

TEST(ScsMessageCodecTest, ContainsOnlyCharsNeedsAText) {
    const std::string frame_chars = "0123456789#*";
    EXPECT_TRUE(SCSClasses::ContainsOnlyChars("1*1*21", frame_chars));
    EXPECT_FALSE(SCSClasses::ContainsOnlyChars("", frame_chars));
    EXPECT_FALSE(SCSClasses::ContainsOnlyChars("", ""));
    EXPECT_FALSE(SCSClasses::ContainsOnlyChars("*1*1*21##;", frame_chars));
}

}  // namespace

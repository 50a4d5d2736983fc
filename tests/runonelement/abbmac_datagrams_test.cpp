// The ABB programming datagrams, byte for byte.
#include "abbmac_datagrams.h"

#include <gtest/gtest.h>

namespace {

TEST(AbbMacDatagrams, TagLists) {
    EXPECT_EQ(abbmac_inserttag_datagram(AbbStrategy::WhiteList, 4779), "8812AB" + std::string(22, '0'));
    EXPECT_EQ(abbmac_inserttag_datagram(AbbStrategy::BlackList, 4779), "8B12AB" + std::string(22, '0'));
    EXPECT_EQ(abbmac_deletetag_datagram(AbbStrategy::WhiteList, 1), "890001" + std::string(22, '0'));
    // The low 16 bits of the number.
    EXPECT_EQ(abbmac_deletetag_datagram(AbbStrategy::BlackList, 65536), "8C0000" + std::string(22, '0'));
    EXPECT_EQ(abbmac_inserttag_datagram(AbbStrategy::WhiteList, 65537), "880001" + std::string(22, '0'));
}

TEST(AbbMacDatagrams, PlantCodeLeavesOutTheLastDigit) {
    const std::string text = abbmac_plantcode_datagram(0x123456);
    EXPECT_EQ(text, "8E123456" + std::string(19, '0'));
    EXPECT_EQ(text.size(), 27u);
    EXPECT_EQ(abbmac_plantcode_datagram(16777215), "8EFFFFFF" + std::string(19, '0'));
    EXPECT_EQ(abbmac_plantcode_datagram(1), "8E000001" + std::string(19, '0'));
}

TEST(AbbMacDatagrams, Blanks) {
    EXPECT_EQ(abbmac_blank_datagram(1), "A1" + std::string(26, '0'));
    EXPECT_EQ(abbmac_blank_datagram(2), "A2" + std::string(26, '0'));
}

TEST(AbbMacDatagrams, MasterAndBadge) {
    AbbTagProgram master;
    master.tag = 10;
    master.master = true;
    master.tag_group = 100;  // a master writes no group
    master.plant_code = 0xABCDEF;
    master.year = 2026;
    master.month = 3;
    master.day = 5;
    master.hour = 14;
    master.minute = 7;
    EXPECT_EQ(abbmac_tag1_datagram(master), "A1000A00CFABCDEF1A" + std::string(10, '0'));
    EXPECT_EQ(abbmac_tag2_datagram(master), "A203050E07" + std::string(18, '0'));

    AbbTagProgram badge = master;
    badge.master = false;
    badge.tag = 4779;
    badge.year = 2255;
    badge.month = 12;
    badge.day = 31;
    badge.hour = 23;
    badge.minute = 59;
    EXPECT_EQ(abbmac_tag1_datagram(badge), "A112AB64CEABCDEFFF" + std::string(10, '0'));
    EXPECT_EQ(abbmac_tag2_datagram(badge), "A20C1F173B" + std::string(18, '0'));
}

}  // namespace

// The TECHNOLIFEdom plant's classification and look-ups on tables built in
// the test: the command of each channel kind, the channel types of the
// listener's texts, the thermostat mode list, and the look-ups' edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "technolifedom_plant.h"

namespace {

TEST(TechnolifedomClassification, CommandOfEachChannelKind) {
    const struct {
        int channel_type, use_type;
        const char* command;  // "" for none
    } cases[] = {
        {0, 1, "TECHNOLIFEdom_CR_RESPONSE"}, {0, 2, "TECHNOLIFEdom_ALARM"}, {0, 3, ""},
        {1, 1, "TECHNOLIFEdom_FORCE"},       {1, 3, "TECHNOLIFEdom_FORCE"}, {1, 7, "TECHNOLIFEdom_FORCE"},
        {1, 8, "TECHNOLIFEdom_FORCE"},       {1, 4, "TECHNOLIFEdom_NCMD"},  {1, 5, "TECHNOLIFEdom_NCMD"},
        {1, 9, "TECHNOLIFEdom_NCMD"},        {1, 6, ""},                    {1, 0, ""},
        {2, 1, "TECHNOLIFEdom_NCMD"},        {2, 7, "TECHNOLIFEdom_NCMD"},  {2, 8, ""},
        {3, 1, "TECHNOLIFEdom_NCMD"},        {3, 3, "TECHNOLIFEdom_NCMD"},  {3, 4, "TECHNOLIFEdom_RGB_SETVALUE"},
        {3, 5, ""},                          {4, 1, ""},                    {-1, 1, ""},
    };
    for (const auto& c : cases) {
        const auto command = extract_technolifedomcommandtype(c.channel_type, c.use_type, nullptr);
        EXPECT_EQ(command.value_or(""), c.command) << c.channel_type << "/" << c.use_type;
    }
}

TEST(TechnolifedomClassification, ChannelTypeOfTheListenersTexts) {
    EXPECT_EQ(extract_technolifedomchannel_type("TECHNOLIFEdom_CHANNEL_IN", "DIGITAL"), 0);
    EXPECT_EQ(extract_technolifedomchannel_type("technolifedom_channel_out", "digital"), 1);
    EXPECT_EQ(extract_technolifedomchannel_type("TECHNOLIFEdom_CHANNEL_IN", "ANALOGIC"), 2);
    EXPECT_EQ(extract_technolifedomchannel_type("TECHNOLIFEdom_CHANNEL_OUT", "ANALOGIC"), 3);
    EXPECT_EQ(extract_technolifedomchannel_type("TECHNOLIFEdom_CHANNEL_BOTH", "DIGITAL"), -1);
    EXPECT_EQ(extract_technolifedomchannel_type("TECHNOLIFEdom_CHANNEL_IN", "RELAY"), -1);
    EXPECT_EQ(extract_technolifedomchannel_type(nullptr, "DIGITAL"), -1);
    EXPECT_TRUE(check_technolifedomchanneltypeasboolean(3));
    EXPECT_TRUE(check_technolifedomchanneltypeasboolean(259));
    EXPECT_FALSE(check_technolifedomchanneltypeasboolean(4));
}

TEST(TechnolifedomClassification, ThermostatModeFromTheDeviceValue) {
    EXPECT_EQ(extract_technolifedomthermomodefromvalue("1;2;3", 3, 0), 1);
    EXPECT_EQ(extract_technolifedomthermomodefromvalue("1;2;3", 3, 2), 3);
    EXPECT_EQ(extract_technolifedomthermomodefromvalue("1;2;3", 2, 2), -1) << "beyond the parts asked for";
    EXPECT_EQ(extract_technolifedomthermomodefromvalue("1;2", 4, 2), -1) << "fewer parts";
    EXPECT_EQ(extract_technolifedomthermomodefromvalue("1;7x", 2, 1), 7) << "what was read, after the error";
    EXPECT_EQ(extract_technolifedomthermomodefromvalue(nullptr, 2, 0), -1);
}

TEST(TechnolifedomLookups, EdgesOfEachLookup) {
    std::vector<t_technolifedomzone> zones(3);
    zones[0].ZoneId = 40, zones[0].ZoneNumber = 0;
    zones[1].ZoneId = 41, zones[1].ZoneNumber = 255;
    zones[2].ZoneId = 42, zones[2].ZoneNumber = 254;
    EXPECT_EQ(get_technolifedomzone_index_bynumber(zones, 3, 0), -1) << "found by no number outside 1 to 254";
    EXPECT_EQ(get_technolifedomzone_index_bynumber(zones, 3, 255), -1);
    EXPECT_EQ(get_technolifedomzone_index_bynumber(zones, 3, 254), 2);
    EXPECT_EQ(get_technolifedomzone_index_bynumber(zones, -1, 254), -1) << "a table not loaded";
    EXPECT_EQ(get_technolifedomzone_index_byid(zones, 3, "42"), 2);
    EXPECT_EQ(get_technolifedomzone_index_byid(zones, 3, "UNKNOWN"), -1);

    std::vector<t_technolifedomdevice> devices(2);
    devices[0].DeviceId = 0, devices[0].DeviceAddress = 3;
    devices[1].DeviceId = 9, devices[1].DeviceAddress = 3;
    EXPECT_EQ(get_technolifedomdevice_index_byaddress(devices, 2, 3), 0) << "the first of a card number";
    EXPECT_EQ(get_technolifedomdevice_index_byid(devices, 2, "9"), 1);
    EXPECT_EQ(get_technolifedomdevice_index_byid(devices, 2, "0"), -1) << "an id below 1 finds nothing";
    EXPECT_EQ(get_technolifedomdevice_index_byid(devices, 2, "unknown"), -1);
    EXPECT_EQ(get_technolifedomdevice_index_byid(devices, 2, ""), -1);

    std::vector<t_technolifedomchannel> channels(3);
    channels[0].ChannelId = 0, channels[0].ChannelIndex = 1, channels[0].ChannelType = 3, channels[0].UseType = 1;
    channels[1].ChannelId = 5, channels[1].ChannelIndex = 1, channels[1].ChannelType = 3, channels[1].UseType = 4;
    channels[2].ChannelId = 6, channels[2].ChannelIndex = 2, channels[2].ChannelType = 1;
    channels[1].Properties.resize(1);
    channels[1].Properties[0].MemoryAddress = 26;
    channels[1].PropertiesNumber = 1;
    channels[2].Properties.resize(2);
    channels[2].Properties[1].MemoryAddress = 26;
    channels[2].PropertiesNumber = 2;
    EXPECT_EQ(get_technolifedomchannel_index_byaddress(channels, 3, 1, "TECHNOLIFEdom_CHANNEL_OUT", "DIGITAL",
                                                       "cmdoutputreply"),
              1)
        << "an RGB channel answers the output reply of its index";
    EXPECT_EQ(get_technolifedomchannel_index_byaddress(channels, 3, 1, "TECHNOLIFEdom_CHANNEL_OUT", "DIGITAL",
                                                       "PRESENCEREPLY"),
              -1);
    EXPECT_EQ(get_technolifedomchannel_index_byaddress(channels, 3, 2, "TECHNOLIFEdom_CHANNEL_OUT", "DIGITAL",
                                                       "PRESENCEREPLY"),
              2);
    EXPECT_EQ(get_technolifedomchannel_index_byaddress(channels, 3, 2, nullptr, "DIGITAL", "PRESENCEREPLY"), -1);
    EXPECT_EQ(get_technolifedomchannel_index_byid(channels, 3, "unknown"), 0)
        << "lower case is read as an id: 0, which the first channel holds here";
    EXPECT_EQ(get_technolifedomchannel_index_byid(channels, 3, "UNKNOWN"), -1);
    int channel = 0, property = 0;
    get_technolifedomchannelandproperty_index_bypropertyaddress(channels, 3, 26, channel, property);
    EXPECT_EQ(channel, 2) << "the last channel wins";
    EXPECT_EQ(property, 1);
    get_technolifedomchannelandproperty_index_bypropertyaddress(channels, 3, 27, channel, property);
    EXPECT_EQ(channel, -1);
    EXPECT_EQ(property, -1);
}

}  // namespace

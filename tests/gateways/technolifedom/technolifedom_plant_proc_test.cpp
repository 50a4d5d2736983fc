// The TECHNOLIFEdom plant loaders on a real main manager over the four
// views of the schema: what each cell becomes, the rows refused, and the
// view names that never reach the manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_manager_fixture.h"
#include "technolifedom_plant.h"
#include "testsupport.h"

using namespace managertest;

namespace {

// The devices loader takes the channels and properties names as well as its own, because it fills
// each card's channels and each channel's properties in the same call. The zones loader needs just
// its own view.
const std::string kDevices = "HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomDEVICES";
const std::string kChannels = "HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomCHANNELS";
const std::string kProperties = "HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomPROPERTIES";
const std::string kZones = "HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomZONES";

// Two cards (a third with card number 256), the dimmer card with an RGB
// channel, a plain one and one whose VALUES_TYPE is not a number; the RGB
// channel's thermostat-mode property; three zones.
constexpr const char* kPlant =
    "INSERT INTO HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomMODULETYPES VALUES (1, 'TBDIG8', 8, 8, 0, 0), "
    "(2, 'TBAN', 0, 0, 4, 4);"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, VALUES_TYPE, MSP, CURRENT_VALUE, MIN_VALUE, MAX_VALUE, "
    "COMMUNICATIONSECTION_ID) VALUES "
    "(100, 'Card three', 'TECHNOLIFEdom_DEVICE', '1', '3', '0', NULL, NULL, 7), "
    "(101, 'Too far', 'TECHNOLIFEdom_DEVICE', '1', '256', '0', NULL, NULL, 7), "
    "(102, 'Dimmers', 'TECHNOLIFEdom_DEVICE', '2', '4', '1;2', NULL, NULL, 8), "
    "(200, 'RGB', 'TECHNOLIFEdom_CHANNEL', '10403', '1', 'FF00FF', '0;5', '255;100', -1), "
    "(201, '', 'TECHNOLIFEdom_CHANNEL', '203', '2', '12.5', '0', '255', -1), "
    "(202, 'Bad', 'TECHNOLIFEdom_CHANNEL', 'zz', '3', '0', '0;0', '1;1', -1), "
    "(300, 'Mode', 'TECHNOLIFEdom_PROPERTY', '1A0003', '1', '2', '0;0', '3;3', -1), "
    "(400, 'Ground floor', 'TECHNOLIFEdom_ZONE', '1', '12', NULL, NULL, NULL, 7), "
    "(401, 'Beyond', 'TECHNOLIFEdom_ZONE', '1', '255', NULL, NULL, NULL, 7), "
    "(402, 'Zero', 'TECHNOLIFEdom_ZONE', '4', '0', NULL, NULL, NULL, 8);"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, RELATION_WEB_TIPOLOGY) VALUES "
    "(102, 200, 1, 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'), (102, 201, 2, 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'), "
    "(102, 202, 3, 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'), "
    "(200, 300, 1, 'TECHNOLIFEdom_CHANNELPROPERTY_THERMOMODE_RELATION');";

using TechnolifedomPlant = MainManagerFixture;

// Follows one plant through a nested load, the lookups by id and the printed map. Two of the rows
// carry one bad cell each (card 101 and channel 202), so the counts also show that a refused row
// leaves its neighbours in place.
TEST_F(TechnolifedomPlant, DevicesWithTheirChannelsAndProperties) {
    // An empty answer means the statements ran. A failed insert therefore stops the test here, not
    // later as a puzzling count.
    ASSERT_EQ(sql(kPlant), "");
    // A fatal assertion inside a helper returns from that helper alone; the macro makes its
    // failure end the test too, before the loaders are called without a manager.
    ASSERT_NO_FATAL_FAILURE(start_manager());
    std::vector<t_technolifedomdevice> devices;
    // 99 is a count this plant cannot give, so a right number afterwards must have been written by
    // the loader.
    int count = 99;
    // The loaders report refused rows on standard output, so it is captured both to check those
    // lines and to explain a wrong count.
    const std::string lines = hvratest::capture_stdout(
        [&] { retrieve_technolifedom_devices(kDevices, devices, count, kChannels, kProperties); });
    // Three cards are in the view and 101 is dropped for its number 256. This has to be fatal,
    // since devices[0] and devices[1] are read below.
    ASSERT_EQ(count, 2) << lines;
    EXPECT_NE(lines.find("retrieve_technolifedom_devices error: invalid numeric argument for card number parameter "
                         "'256' for module id 101"),
              std::string::npos)
        << lines;

    // Ids are looked up as text, the form in which a request carries them, and the answer is an
    // index into the table.
    ASSERT_EQ(get_technolifedomdevice_index_byid(devices, count, "100"), 0) << "the view's order";
    const t_technolifedomdevice& card = devices[0];
    EXPECT_EQ(card.DeviceId, 100);
    // The address is the MSP cell '3', while the module name and the port numbers come from the
    // module type row that VALUES_TYPE '1' points to: 'TBDIG8' with 8 and 8.
    EXPECT_EQ(card.DeviceAddress, 3);
    EXPECT_EQ(card.DeviceModuleType, "TBDIG8");
    EXPECT_EQ(card.DigitalOutNumber, 8);
    EXPECT_EQ(card.CommunicationSection_Id, 7);
    // An empty list is counted as -1, not 0, so code that tests for zero would miss it. A loop
    // running while the index is below the count still does nothing.
    EXPECT_EQ(card.ChannelsNumber, -1) << "a card without channels";
    EXPECT_NE(lines.find("No Halvora - Object found in technolifedom channels view"), std::string::npos);

    const t_technolifedomdevice& dimmers = devices[1];
    // A card's current value stays text, so '1;2' comes through whole; those of channels and
    // properties become floats.
    EXPECT_EQ(dimmers.CurrentValue, "1;2");
    ASSERT_EQ(dimmers.ChannelsNumber, 2) << "the channel whose VALUES_TYPE is no number is skipped";
    const t_technolifedomchannel& rgb = dimmers.Channels[0];
    EXPECT_EQ(rgb.ChannelId, 200);
    // These three numbers share the VALUES_TYPE cell '10403', read from the right: 03 is the
    // channel type, 04 the use type and the remaining 1 the encode type.
    EXPECT_EQ(rgb.ChannelType, 3);
    EXPECT_EQ(rgb.UseType, 4);
    EXPECT_EQ(rgb.EncodeType, 1);
    EXPECT_EQ(rgb.IsDigital, 0);
    // 0xFF00FF is 16711935, below 2^24, so a float holds it exactly and the equality is sound. The
    // plain channel below has its '12.5' read as a decimal number.
    EXPECT_EQ(rgb.CurrentValue, static_cast<float>(0xFF00FF)) << "a hexadecimal current value";
    // Both values start equal, so a freshly loaded channel does not look as if it had just
    // changed.
    EXPECT_EQ(rgb.PreviousValue, rgb.CurrentValue);
    // Each limit cell holds two numbers, the value before the semicolon and the state after it:
    // '0;5' gives 0 and 5, '255;100' gives 255 and 100.
    EXPECT_EQ(rgb.MinValue, 0.0f);
    EXPECT_EQ(rgb.MinState, 5.0f);
    EXPECT_EQ(rgb.MaxValue, 255.0f);
    EXPECT_EQ(rgb.MaxState, 100.0f);
    // The property is found through the relation row whose parent is channel 200. Fatal, because
    // Properties[0] is read next.
    ASSERT_EQ(rgb.PropertiesNumber, 1);
    const t_technolifedomproperty& mode = rgb.Properties[0];
    EXPECT_EQ(mode.PropertyId, 300);
    // A property packs its VALUES_TYPE differently from a channel: in '1A0003' the last two digits
    // are the type (3), the two before them the encode type (0), and what is left is the memory
    // address in hexadecimal, 1A = 26.
    EXPECT_EQ(mode.PropertyType, 3);
    EXPECT_EQ(mode.EncodeType, 0);
    EXPECT_EQ(mode.MemoryAddress, 26);
    EXPECT_EQ(mode.CurrentValue, 2.0f);

    const t_technolifedomchannel& plain = dimmers.Channels[1];
    // An empty channel name is accepted and becomes a single space. Cards and zones differ: there
    // an empty name refuses the row, as the next test shows.
    EXPECT_EQ(plain.ChannelName, " ");
    EXPECT_EQ(plain.ChannelType, 3);
    EXPECT_EQ(plain.UseType, 2);
    EXPECT_EQ(plain.CurrentValue, 12.5f);
    EXPECT_EQ(plain.MinState, 0.0f) << "no state limit: the device limit";
    EXPECT_EQ(plain.MaxState, 255.0f);

    // A text that matches no id gives -1, which must be checked before it is used as an index.
    EXPECT_EQ(get_technolifedomdevice_index_byid(devices, count, "unknown"), -1);
    EXPECT_EQ(get_technolifedomdevice_index_byid(devices, count, "102"), 1);
    EXPECT_EQ(get_technolifedomchannel_index_byid(dimmers.Channels, dimmers.ChannelsNumber, "unknown"), -1);
    EXPECT_EQ(get_technolifedomchannel_index_byid(dimmers.Channels, dimmers.ChannelsNumber, "201"), 1);

    // The printing function takes no arguments and reads these globals. Table and count are
    // separate variables, so they have to be set together.
    technolifedomdevices = devices;
    technolifedomdevicesnumber = count;
    const std::string shown = hvratest::capture_stdout([] { EXPECT_EQ(out_map_technolifedom(), 0); });
    // The four port numbers are those of module type 2, in the order of its row: 0, 0, 4, 4.
    EXPECT_NE(shown.find("'Dimmers' Card Number 4, DeviceOBJ 102, Num in Digital 0, Num out Digital 0, Num in "
                         "Analogic 4, Num out Analogic 4 "),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("    CHANNEL - OUT ANALOGIC 'RGB' Channel 1, ChannelOBJ 200"), std::string::npos);
    // The number after "Property" is the memory address 26, not the object id. The limits shown
    // are the states, the second halves of '0;0' and '3;3'.
    EXPECT_NE(shown.find("        PROPERTY - THERMO MODE Property 26, PropertyOBJ 300 (min state 0.000000, max "
                         "state 3.000000)"),
              std::string::npos);
}

// One refused cell a row, of every record: each row is passed over with the
// line naming its cell, its text and its record; the good row of each view
// stays.
TEST_F(TechnolifedomPlant, EachCellThatDoesNotReadRefusesItsRow) {
    // Each bad row is wrong in a single cell, so its line can name no other. Cards 533 and 534
    // have good cells of their own and fail through their module type, which has an empty name or
    // a NULL input count. The channels and properties hang on parents 500 and 600, which are ids
    // in the relation table without an object row, so they are loaded directly and not through a
    // card.
    ASSERT_EQ(sql("INSERT INTO HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomMODULETYPES VALUES (1, 'TBDIG8', 8, 8, 0, 0), "
                  "(3, '', 1, 1, 0, 0), (4, 'TBX', NULL, 0, 0, 0);"
                  "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, VALUES_TYPE, MSP, CURRENT_VALUE, MIN_VALUE, MAX_VALUE, "
                  "COMMUNICATIONSECTION_ID) VALUES "
                  "(529, 'Good card', 'TECHNOLIFEdom_DEVICE', '1', '4', '0', NULL, NULL, 7), "
                  "(530, '', 'TECHNOLIFEdom_DEVICE', '1', '5', '0', NULL, NULL, 7), "
                  "(531, 'No value', 'TECHNOLIFEdom_DEVICE', '1', '6', NULL, NULL, NULL, 7), "
                  "(532, 'No section', 'TECHNOLIFEdom_DEVICE', '1', '7', '0', NULL, NULL, NULL), "
                  "(533, 'No type', 'TECHNOLIFEdom_DEVICE', '3', '8', '0', NULL, NULL, 7), "
                  "(534, 'No inputs', 'TECHNOLIFEdom_DEVICE', '4', '9', '0', NULL, NULL, 7), "
                  "(510, 'Good', 'TECHNOLIFEdom_CHANNEL', '1', '1', '0', '0', '1', -1), "
                  "(511, 'Value', 'TECHNOLIFEdom_CHANNEL', '1', '2', 'q', '0', '1', -1), "
                  "(512, 'Index', 'TECHNOLIFEdom_CHANNEL', '1', '256', '0', '0', '1', -1), "
                  "(513, 'Type', 'TECHNOLIFEdom_CHANNEL', 'zz', '3', '0', '0', '1', -1), "
                  "(514, 'Min', 'TECHNOLIFEdom_CHANNEL', '1', '4', '0', 'a;1', '1', -1), "
                  "(515, 'Max', 'TECHNOLIFEdom_CHANNEL', '1', '5', '0', '0', '1;b', -1), "
                  "(610, 'Good', 'TECHNOLIFEdom_PROPERTY', '3', '1', '2', '0', '1', -1), "
                  "(611, 'Index', 'TECHNOLIFEdom_PROPERTY', '3', 'i', '2', '0', '1', -1), "
                  "(612, 'Value', 'TECHNOLIFEdom_PROPERTY', '3', '2', 'c', '0', '1', -1), "
                  "(613, 'Type', 'TECHNOLIFEdom_PROPERTY', 'zz', '3', '2', '0', '1', -1), "
                  "(614, 'Min', 'TECHNOLIFEdom_PROPERTY', '3', '4', '2', 'x', '1', -1), "
                  "(615, 'Max', 'TECHNOLIFEdom_PROPERTY', '3', '5', '2', '0', 'y', -1), "
                  "(620, 'Good', 'TECHNOLIFEdom_ZONE', '1', '3', NULL, NULL, NULL, 7), "
                  "(621, '', 'TECHNOLIFEdom_ZONE', '1', '4', NULL, NULL, NULL, 7), "
                  "(622, 'Number', 'TECHNOLIFEdom_ZONE', '1', '255', NULL, NULL, NULL, 7), "
                  "(623, 'Section', 'TECHNOLIFEdom_ZONE', '1', '5', NULL, NULL, NULL, NULL), "
                  "(624, 'Type', 'TECHNOLIFEdom_ZONE', 'T', '6', NULL, NULL, NULL, 7);"
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, RELATION_WEB_TIPOLOGY) "
                  "SELECT 500, ID, ID, 'TECHNOLIFEdom_DEVICECHANNEL_RELATION' FROM HVRAD_OBJECT "
                  "WHERE TYPE = 'TECHNOLIFEdom_CHANNEL';"
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, RELATION_WEB_TIPOLOGY) "
                  "SELECT 600, ID, ID, 'TECHNOLIFEdom_CHANNELPROPERTY_THERMOMODE_RELATION' FROM HVRAD_OBJECT "
                  "WHERE TYPE = 'TECHNOLIFEdom_PROPERTY';"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    std::vector<t_technolifedomdevice> devices;
    std::vector<t_technolifedomchannel> channels;
    std::vector<t_technolifedomproperty> properties;
    std::vector<t_technolifedomzone> zones;
    int device_count = 0, channel_count = 0, property_count = 0, zone_count = 0;
    const std::string lines = hvratest::capture_stdout([&] {
        retrieve_technolifedom_devices(kDevices, devices, device_count, kChannels, kProperties);
        // 500 and 600 select the children by parent id; the good card 529 has no relation row and
        // loads without channels.
        retrieve_technolifedom_channels(kChannels, channels, channel_count, 500, kProperties);
        retrieve_technolifedom_properties(kProperties, properties, property_count, 600);
        retrieve_technolifedom_zones(kZones, zones, zone_count);
    });
    // One row stays of six cards, six channels, six properties and five zones, which leaves the
    // nineteen refusals listed below.
    EXPECT_EQ(device_count, 1) << lines;
    ASSERT_EQ(channel_count, 1) << lines;
    EXPECT_EQ(channels[0].ChannelId, 510);
    ASSERT_EQ(property_count, 1) << lines;
    EXPECT_EQ(properties[0].PropertyId, 610);
    ASSERT_EQ(zone_count, 1) << lines;
    EXPECT_EQ(zones[0].ZoneId, 620);
    // Each text begins with the record's name, which completes the loader's name in the prefix
    // added below. A NULL cell is reported as '', and a limit cell is quoted whole ('a;1') even
    // when one half of it is good.
    for (const char* refused : {
             "devices error: invalid numeric argument for module name parameter '' for module id 530",
             "devices error: invalid numeric argument for current value parameter '' for module id 531",
             "devices error: invalid numeric argument for communication section id parameter '' for module id 532",
             "devices error: invalid numeric argument for module type parameter '' for module id 533",
             "devices error: invalid numeric argument for digital in number parameter '' for module id 534",
             "channels error: invalid numeric argument for current value parameter 'q' for channel id 511",
             "channels error: invalid numeric argument for channel index parameter '256' for channel id 512",
             "channels error: invalid numeric argument for values type parameter 'zz' for channel id 513",
             "channels error: invalid numeric argument for min value parameter 'a;1' for channel id 514",
             "channels error: invalid numeric argument for max value parameter '1;b' for channel id 515",
             "properties error: invalid numeric argument for property index parameter 'i' for property id 611",
             "properties error: invalid numeric argument for current value parameter 'c' for property id 612",
             "properties error: invalid numeric argument for values type parameter 'zz' for property id 613",
             "properties error: invalid numeric argument for min value parameter 'x' for property id 614",
             "properties error: invalid numeric argument for max value parameter 'y' for property id 615",
             "zones error: invalid numeric argument for zone name parameter '' for zone id 621",
             "zones error: invalid numeric argument for zone number parameter '255' for zone id 622",
             "zones error: invalid numeric argument for communication section id parameter '' for zone id 623",
             "zones error: invalid numeric argument for zone type parameter 'T' for zone id 624",
         })
        EXPECT_NE(lines.find(std::string("TECHNOLIFEdomutil->retrieve_technolifedom_") + refused), std::string::npos)
            << refused << "\n" << lines;
}

// Zone number 0 loads like any other, but the two lookups treat it differently.
TEST_F(TechnolifedomPlant, ZonesFromZeroTo254) {
    ASSERT_EQ(sql(kPlant), "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    std::vector<t_technolifedomzone> zones;
    int count = 99;
    retrieve_technolifedom_zones(kZones, zones, count);
    ASSERT_EQ(count, 2) << "the zone numbered 255 is skipped";
    const int ground = get_technolifedomzone_index_byid(zones, count, "400");
    const int zero = get_technolifedomzone_index_byid(zones, count, "402");
    // Either index could be -1, so both are checked before they are used on the table.
    ASSERT_TRUE(ground >= 0 && zero >= 0);
    EXPECT_EQ(zones[ground].ZoneName, "Ground floor");
    EXPECT_EQ(zones[ground].ZoneNumber, 12);
    EXPECT_EQ(zones[ground].CommunicationSection_Id, 7);
    EXPECT_EQ(zones[zero].ZoneNumber, 0);
    EXPECT_EQ(zones[zero].ZoneType, 4);
    // The lookup by number answers -1 for 0 although zone 402 was loaded with that number; such a
    // zone is reached by its id.
    EXPECT_EQ(get_technolifedomzone_index_bynumber(zones, count, 0), -1) << "even with a zone of number 0";
    EXPECT_EQ(get_technolifedomzone_index_bynumber(zones, count, 12), ground);
}

// The manager answers a view without rows with no row at all, not with the
// column names alone: the loaders see an empty view, count -1 and no table.
TEST_F(TechnolifedomPlant, EmptyViews) {
    ASSERT_EQ(sql("CREATE VIEW EMPTY_DEVICES AS SELECT * FROM HVRA_TECHNOLIFEdomGATEWAY_TECHNOLIFEdomDEVICES "
                  "WHERE 0;"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    // The table starts with one element, so finding it empty proves that the loader cleared it.
    std::vector<t_technolifedomdevice> devices(1);
    int count = 99;
    const std::string lines = hvratest::capture_stdout(
        [&] { retrieve_technolifedom_devices("EMPTY_DEVICES", devices, count, kChannels, kProperties); });
    EXPECT_EQ(count, -1);
    EXPECT_TRUE(devices.empty());
    EXPECT_NE(lines.find("No Halvora - Object found in technolifedom modules view"), std::string::npos) << lines;
    std::vector<t_technolifedomzone> zones(1);
    // No plant was inserted in this test, so the zones view is empty under its own name.
    retrieve_technolifedom_zones(kZones, zones, count);
    EXPECT_EQ(count, -1);
    EXPECT_TRUE(zones.empty());
}

// A refused name must leave the devices untouched, whereas the zones loader also marks the refusal
// with a count of -1.
TEST_F(TechnolifedomPlant, ViewNamesThatAreNotPlainNamesAreRefused) {
    ASSERT_EQ(sql(kPlant), "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    const std::string overlong(256, 'V');
    // One name for each way to fail: a quote with further statements behind it, a space, a leading
    // digit, and too great a length.
    for (const std::string& name : {std::string("X' M ; DROP TABLE HVRAD_OBJECT; --"), std::string("two words"),
                                    std::string("9LIVES"), overlong}) {
        std::vector<t_technolifedomdevice> devices(1);
        int count = 99;
        const std::string lines = hvratest::capture_stdout(
            [&] { retrieve_technolifedom_devices(name, devices, count, kChannels, kProperties); });
        // Count and table both keep their old contents, so a caller cannot tell the refusal from
        // the count; the printed line is what reports it.
        EXPECT_EQ(count, 99) << name;
        EXPECT_EQ(devices.size(), 1u) << "the table stays as it was";
        EXPECT_NE(lines.find("retrieve_technolifedom_devices error: the view name"), std::string::npos);
        std::vector<t_technolifedomzone> zones;
        // The count still holds 99 on entry, so the -1 is this loader's own answer.
        retrieve_technolifedom_zones(name, zones, count);
        EXPECT_EQ(count, -1) << name;
    }
    // A zones view name of 128 characters is refused before the manager is asked.
    std::vector<t_technolifedomzone> zones(1);
    int count = 0;
    retrieve_technolifedom_zones(std::string(128, 'Z'), zones, count);
    EXPECT_EQ(count, -1);
    // A refused name keeps the old element, unlike an empty view, which clears the table. The
    // count is -1 in both cases.
    EXPECT_EQ(zones.size(), 1u);
    std::vector<t_technolifedomproperty> properties;
    // After the refusals the manager still answers a good name: channel 200 has its one property,
    // 300.
    retrieve_technolifedom_properties(kProperties, properties, count, 200);
    EXPECT_EQ(count, 1);
    // The table named in the DROP TABLE text still exists, since a query on it runs without an
    // error.
    EXPECT_EQ(sql("SELECT 1 FROM HVRAD_OBJECT LIMIT 1;"), "");
}

// The manager is never started here, so the request itself fails. The outcome matches that of a
// refused name: the devices loader keeps count and table, so a plant loaded earlier survives, and
// the zones loader sets -1.
TEST_F(TechnolifedomPlant, ManagerNotAskedLeavesTheDevices) {
    std::vector<t_technolifedomdevice> devices(1);
    int count = 99;
    retrieve_technolifedom_devices(kDevices, devices, count, kChannels, kProperties);
    EXPECT_EQ(count, 99);
    EXPECT_EQ(devices.size(), 1u);
    std::vector<t_technolifedomzone> zones;
    retrieve_technolifedom_zones(kZones, zones, count);
    EXPECT_EQ(count, -1);
}

}  // namespace

// The ECHOBUS set's module, channel and zone loaders against a real main
// manager: each row in its slot, the refused rows with their field lines
// (an analog channel above port 2 among them), the empty view, and the map
// the loaded modules print.
#include <gtest/gtest.h>

#include <string>

#include "ECHOBUSutil.h"
#include "main_manager_fixture.h"

namespace {

// Modules: 10 digital on card 3, 11 analog on card 5, 12 refused (IS_BOOLEAN
// 2) on card 9, 13 refused (card 256). Channels hang under their modules.
constexpr const char* kPlant =
    "INSERT INTO HVRAD_OBJECT (ID, TYPE, IS_BOOLEAN, MSP, COMMUNICATIONSECTION_ID, CURRENT_VALUE, OPTIONALP, "
    "MIN_VALUE, MAX_VALUE) VALUES "
    "(10, 'ECHOBUS_MODULE', 1, '3', 2, '', '', '', ''),"
    "(11, 'ECHOBUS_MODULE', 0, '5', 2, '', '', '', ''),"
    "(12, 'ECHOBUS_MODULE', 2, '9', 2, '', '', '', ''),"
    "(13, 'ECHOBUS_MODULE', 1, '256', 2, '', '', '', ''),"
    "(20, 'ECHOBUS_CHANNEL', 1, '4', 2, '1', 'ECHOBUS_CHANNEL_IN', '', ''),"
    "(21, 'ECHOBUS_CHANNEL', 1, '8', 2, '0', 'ECHOBUS_CHANNEL_IN|ECHOBUS_CHANNEL_OUT', '', ''),"
    "(22, 'ECHOBUS_CHANNEL', 0, '2', 2, '3.5', 'ECHOBUS_CHANNEL_OUT', '0', '10'),"
    "(23, 'ECHOBUS_CHANNEL', 0, '3', 2, '1', 'ECHOBUS_CHANNEL_IN', '0', '10'),"
    "(24, 'ECHOBUS_CHANNEL', 1, '9', 2, '1', 'ECHOBUS_CHANNEL_IN', '', ''),"
    "(25, 'ECHOBUS_CHANNEL', 1, '1', 2, '1', 'ECHOBUS_CHANNEL_IN', '', ''),"
    "(26, 'ECHOBUS_CHANNEL', 1, '1', 2, '1', 'ECHOBUS_CHANNEL_IN', '', ''),"
    "(27, 'ECHOBUS_CHANNEL', 1, '2', 2, '1', 'NEITHER', '', '');"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES "
    "(10, 20, 'ECHOBUSMODULE_RELATION'), (10, 21, 'ECHOBUSMODULE_RELATION'), (11, 22, 'ECHOBUSMODULE_RELATION'),"
    "(11, 23, 'ECHOBUSMODULE_RELATION'), (10, 24, 'ECHOBUSMODULE_RELATION'), (12, 25, 'ECHOBUSMODULE_RELATION'),"
    "(13, 26, 'ECHOBUSMODULE_RELATION'), (10, 27, 'ECHOBUSMODULE_RELATION');";

// Each test fills the database, starts a manager and calls the loaders directly in the test
// process, with no gateway running. The loaders fill tables whose index is the card or zone
// number, and report refused rows on standard output, which is captured and searched. Modules must
// be loaded before channels, since a channel's slot lies inside its module.
class EchobusLoaders : public managertest::MainManagerFixture {};

// Looks for each text anywhere in the output, in no particular order; a failure prints the missing
// line and the whole capture.
void expect_lines(const std::string& console, std::initializer_list<const char*> lines) {
    for (const char* line : lines) EXPECT_NE(console.find(line), std::string::npos) << line << "\n" << console;
}

TEST_F(EchobusLoaders, ModulesAndChannelsInTheirSlots) {
    ASSERT_EQ(managertest::sql(kPlant), "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    EchobusAnalogModules analog;
    EchobusDigitalModules digital;
    int analog_count = 0, digital_count = 0;
    const std::string modules = hvratest::capture_stdout([&] {
        // One call fills both tables, and IS_BOOLEAN decides which: 1 is digital, 0 analog, and 2
        // is refused.
        retrive_echobus_modules(HVRA_ECHOBUSGATEWAY_ECHOBUSMODULES, analog, analog_count, digital, digital_count);
    });
    EXPECT_EQ(analog_count, 1);
    EXPECT_EQ(digital_count, 1);
    // The index is the card number itself, not the order of loading.
    EXPECT_EQ(digital[3].Module_Id, 10);
    EXPECT_EQ(digital[3].DeviceType, 1);
    EXPECT_EQ(digital[3].CardNumber, 3);
    EXPECT_EQ(digital[3].CommunicationSection_Id, 2);
    // The tables are separate: card 3 is taken among the digital modules and still empty, marked
    // -1, among the analog ones.
    EXPECT_EQ(analog[3].Module_Id, -1);
    EXPECT_EQ(analog[5].Module_Id, 11);
    EXPECT_EQ(analog[5].DeviceType, 0);
    EXPECT_EQ(digital[9].Module_Id, -1);
    expect_lines(modules, {"ECHOBUSutil->retrive_echobus_modules error: invalid field 'IS_BOOLEAN' for module id 12",
                           "ECHOBUSutil->retrive_echobus_modules error: invalid field 'MSP' (CardNumber) for module "
                           "id 13"});

    const std::string channels = hvratest::capture_stdout([&] {
        // The same count variables go in holding module counts and come out holding channel
        // counts, so digital_count changes from 1 to 2.
        retrive_echobus_channels(HVRA_ECHOBUSGATEWAY_ECHOBUSCHANNELS, analog, analog_count, digital, digital_count);
    });
    // 20 and 21 read (27 names neither side and fills no slot); 22 the analog one.
    EXPECT_EQ(digital_count, 2);
    EXPECT_EQ(analog_count, 1);
    const t_echobusmoduleDigital& d = digital[3];
    // Channel 21 names both sides, so it counts as an input and as an output here but only once in
    // digital_count.
    EXPECT_EQ(d.numinputs, 2);
    EXPECT_EQ(d.numoutputs, 1);
    // Channel slots start at 0 while ports start at 1: port 4 is in slot 3, and PortNumber keeps
    // the 4.
    EXPECT_EQ(d.Inputs[3].Channel_Id, 20);
    EXPECT_EQ(d.Inputs[3].Current_Value, "1");
    EXPECT_EQ(d.Inputs[3].PortNumber, 4);
    EXPECT_EQ(d.Inputs[7].Channel_Id, 21);
    EXPECT_EQ(d.Outputs[7].Channel_Id, 21);
    EXPECT_EQ(d.Outputs[7].Current_Value, "0");
    // Slot 1 is port 2, where channel 27 would have gone had it named a side.
    EXPECT_EQ(d.Inputs[1].Channel_Id, -1);
    const t_echobusmoduleAnalogic& a = analog[5];
    EXPECT_EQ(a.numinputs, 0);
    EXPECT_EQ(a.numoutputs, 1);
    EXPECT_EQ(a.Outputs[1].Channel_Id, 22);
    EXPECT_EQ(a.Outputs[1].Current_Value, "3.5");
    EXPECT_EQ(a.Outputs[1].Min_Value, "0");
    EXPECT_EQ(a.Outputs[1].Max_Value, "10");
    // Channel 23 is on analog port 3 and channel 24 on digital port 9, each one above its limit.
    // Channel 25 has a valid card number, 9, but its module 12 was refused, so no slot exists for
    // it. Channel 26 hangs under card 256, which is out of range in itself.
    expect_lines(channels,
                 {"ECHOBUSutil->retrive_echobus_channels error: invalid field 'MSP' (PortNumber) for channel id 23",
                  "ECHOBUSutil->retrive_echobus_channels error: invalid field 'MSP' (PortNumber) for channel id 24",
                  "ECHOBUSutil->retrive_echobus_channels error: no module loaded at position 9 (CardNumber)",
                  "ECHOBUSutil->retrive_echobus_channels error: invalid field 'CARDNUM' for channel id 26"});

    // The map prints port numbers, not slot indexes, and lists channel 21 on both sides.
    const std::string map = hvratest::capture_stdout([&] { out_map_echobus(analog, digital); });
    expect_lines(map, {"Card 3, ModuleOBJ 10", "IN Port 4, ChannelOBJ 20", "IN Port 8, ChannelOBJ 21",
                       "OUT Port 8, ChannelOBJ 21", "Card 5, ModuleOBJ 11", "OUT Port 2, ChannelOBJ 22"});
}

TEST_F(EchobusLoaders, ZonesByNumberAndTheEmptyView) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    EchobusZones zones;
    int count = 0;
    const std::string empty =
        hvratest::capture_stdout([&] { retrive_echobus_zones(HVRA_ECHOBUSGATEWAY_ECHOBUSZONES, zones, count); });
    // An empty view gives -1 and not 0, so a caller testing the count must allow for a negative
    // value.
    EXPECT_EQ(count, -1);
    expect_lines(empty, {"No Halvora - Object found in echobus zones view"});

    // Added while the manager is running; the next call of the loader sees the rows without a
    // restart.
    ASSERT_EQ(managertest::sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
                               "(30, 'ECHOBUS_ZONE', '7', 4), (31, 'ECHOBUS_ZONE', '255', 4),"
                               "(32, 'ECHOBUS_ZONE', '0', 4), (33, 'ECHOBUS_ZONE', 'x', 4);"),
              "");
    zones[100].Zone_Id = 99;  // set up anew by the loader
    const std::string loaded =
        hvratest::capture_stdout([&] { retrive_echobus_zones(HVRA_ECHOBUSGATEWAY_ECHOBUSZONES, zones, count); });
    // Zones run from 0 to 254, the range the datagram builder accepts: 7 and 0 load, while 255 and
    // "x" are refused.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(zones[7].Zone_Id, 30);
    EXPECT_EQ(zones[7].ZoneNumber, 7);
    EXPECT_EQ(zones[7].CommunicationSection_Id, 4);
    // Zone 0 is a real zone with a slot of its own; an empty slot is known by Zone_Id -1, not by
    // its number.
    EXPECT_EQ(zones[0].Zone_Id, 32);
    EXPECT_EQ(zones[100].Zone_Id, -1);
    expect_lines(loaded, {"ECHOBUSutil->retrive_echobus_zones error: invalid field 'MSP' (ZoneNumber) for zone id 31",
                          "ECHOBUSutil->retrive_echobus_zones error: invalid field 'MSP' (ZoneNumber) for zone id 33"});
}

}  // namespace

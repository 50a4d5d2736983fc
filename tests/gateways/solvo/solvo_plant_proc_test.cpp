// The Solvo plant loaders against a real main manager: the edge cases of
// the web loader's rows, read back from a dump of the image.
#include <gtest/gtest.h>

#include <string>

#include "main_manager_fixture.h"
#include "solvo_plant_fixture.h"
#include "testsupport.h"

using managertest::sql;

namespace {

class SolvoPlant : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_manager());
    }
};

bool holds_line(const std::string& dump, const std::string& line) {
    return ("\n" + dump).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(SolvoPlant, ImageOfTheRows) {
    ASSERT_EQ(sql(solvotest::kPlant), "");
    std::string console;
    solvotest::PlantImage image;
    console = hvratest::capture_stdout([&] { image = solvotest::load_plant(); });
    const std::string dump = image.dump();
    const struct {
        const char* what;
        const char* line;
    } cases[] = {
        {"the space reaches the highest index", "space 10"},
        {"the first field of the dimmer", "slot 0 10 DPTDimmingValue87/Level/0+8 ga 0A01 index 1 =40"},
        {"two rows on one index: the later one holds the slot", "slot 1 12 DPTDimmingValue87/Speed/8+8 ga 0A01 index 1 =3"},
        {"the last slot", "slot 9 13 DPT_Switch/On/0+1 ga 0A03 index 1 =on"},
        {"two types on one address make two elements; the repeated object is there once",
         "go 0A01 DPTDimmingValue87 16 1.1.1 2 11:DPTDimmingValue87/Level/0+8=2,12:DPTDimmingValue87/Speed/8+8=3"},
        {"the second type", "go 0A01 DPT_Switch 1 1.1.1 1 13:DPT_Switch/On/0+1=on"},
        {"the dimming address lists its block's other addresses", "group 0A00 1/0/2"},
        {"a cross reference", "disr 0A00 0A01 DPTDimmingValue87"},
        {"another", "disr 0A00 0A03 DPT_Switch"},
        {"the scene lists the others but the dimming control", "group 0A02 1/0/2"},
        {"a switch lists nothing", "group 0A03 1/0/0"},
        {"a row that is group object and property: the address, nothing in it", "group 0B00 0/0/0"},
        {"a property on a group address", "prop 0C00 fb3 1.1.2 1/3/0/1 1 17:Setpoint/Value/0+8=0"},
        {"a device's properties: the one without group address", "prop 1102 1.1.2 1/2/0/1 1 16:Setpoint/Value/0+8=21"},
        {"and the one on 0C00, with both objects", "prop 1102 1.1.2 1/3/0/1 2 17:Setpoint/Value/0+8=0@3072,10:Setpoint/Value/8+8=0@3072"},
        {"a load manager's sensors in one element", "prop 1201 1.2.1 4/7/0/2 2 30:PDTSensoreCorrente/Current/0+8=0,31:PDTSensoreCorrente/Current/8+8=0"},
        {"two label rows make three entries", "labels 3"},
        {"the second label", "label 1 1 DPTFancoil/Speed 2 High H"},
        {"the third is not present", "label 2 0 /   "},
        {"the first valid load-control row", "track 1 1 57"},
    };
    for (const auto& c : cases) EXPECT_TRUE(holds_line(dump, c.line)) << c.what << ": " << c.line << "\n" << dump;
    const char* absent[] = {
        "slot 2 ",         // an audio type
        "slot 3 ",         // its INDEX_ID is no number
        "group 0D00 ",     // an audio address
        "disr 0A00 0A02",  // a scene is never listed
        "disr 0A02 0A00",  // nor a dimming control
    };
    for (const char* a : absent) EXPECT_EQ(dump.find(std::string("\n") + a), std::string::npos) << a;
    EXPECT_NE(console.find("Solvoutil->retrieve_solvo_plantconfiguration strtol failed with error 'Invalid argument' "
                           "for current_indexid 'x', this object will not work!"),
              std::string::npos);
    EXPECT_NE(console.find("Solvoutil->retrieve_solvo_plantconfiguration error: table HVRAD_SOLVO_GROUPADDRESSES "
                           "contains invalid row, not GroupObject nor Property."),
              std::string::npos);
    EXPECT_NE(console.find("table HVRAD_SOLVO_GROUPADDRESSES contains invalid row, not SolvoIndexID for "
                           "group/property id -1/82."),
              std::string::npos);
    EXPECT_NE(console.find("Solvoutil->retrieve_solvo_loadcontroltrackconfiguration error: table "
                           "HVRAD_SOLVO_LOAD_CONTROL_TRACK contains invalid row, not SolvoObjectID for LoadControl to "
                           "track."),
              std::string::npos);
}

// Tables the manager cannot read: the space and the labels say that the
// flow to the bus has no configuration, the arrays are still made, and the
// load-control count stays as it was.
TEST_F(SolvoPlant, TablesThatCannotBeRead) {
    solvotest::PlantImage image;
    image.tracked_count = 7;
    const std::string console = hvratest::capture_stdout([&] {
        retrieve_solvo_plantconfiguration("NO_SUCH_GROUPS", "NO_SUCH_OBJECTS", image.groups, image.space_size,
                                          image.space, image.devices);
        retrieve_solvo_valueconversionsconfiguration("NO_SUCH_LABELS", image.label_count, image.labels);
        retrieve_solvo_loadcontroltrackconfiguration("NO_SUCH_TRACK", image.tracked_count, image.tracked);
    });
    EXPECT_EQ(image.dump(), "space -1\nlabels -1\ntrack 7 0 -1\n");
    EXPECT_NE(console.find("no information about objects-space dimension, the flow system2knx will not work!"),
              std::string::npos);
    EXPECT_NE(console.find("No Halvora - Object found as SolvoLoadControl to track"), std::string::npos);
}

// Empty tables: the space keeps the size it had (no object row was read), no address
// is present, one label entry, nothing tracked.
TEST_F(SolvoPlant, EmptyTables) {
    solvotest::PlantImage image;
    hvratest::capture_stdout([&] { image = solvotest::load_plant(); });
    EXPECT_EQ(image.groups.size(), 65536u);
    EXPECT_EQ(image.devices.size(), 65536u);
    EXPECT_EQ(image.groups[0x0A01].Index, 0x0A01);
    EXPECT_EQ(image.dump(), "space 0\nlabels 1\nlabel 0 0 /   \ntrack 0 0 -1\n") << image.dump();
}

}  // namespace

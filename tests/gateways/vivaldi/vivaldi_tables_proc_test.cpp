// The Vivaldi zone loader on a real main manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VIVALDIutil.h"
#include "emulation.h"
#include "main_manager_fixture.h"

using namespace managertest;

namespace {

class VivaldiTables : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
    }
};

TEST_F(VivaldiTables, ZonesKeepTheRowsThatConvert) {
    // RC20s under central 1: numbers 3, x, (none) and 5; one of another section.
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
                  "(1, 'VIVALDI_CENTRAL', '1', 7), (7, 'VIVALDI_RC20', '3', 7), (8, 'VIVALDI_RC20', 'x', 7), "
                  "(9, 'VIVALDI_RC20', '', 7), (10, 'VIVALDI_RC20', '5', 7), (11, 'VIVALDI_RC20', '6', 8);"
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (1, 7), (1, 8), (1, 9), "
                  "(1, 10), (1, 11);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    std::vector<t_vivaldizone> zones;
    int count = 99;
    retrive_vivaldi_zones(7, zones, count);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].Zone_Id, 7);
    EXPECT_EQ(zones[0].Central_Id, 1);
    EXPECT_EQ(zones[0].Zone_Number, 3);
    EXPECT_EQ(zones[0].Volume, -1);
    EXPECT_EQ(zones[0].Tuner, 0);
    EXPECT_TRUE(zones[0].Zone_Queue.empty());
    EXPECT_EQ(zones[1].Zone_Id, 10);
    EXPECT_EQ(zones[1].Zone_Number, 5);

    retrive_vivaldi_zones(9, zones, count);
    EXPECT_EQ(count, -1) << "a section without zones";
    EXPECT_EQ(zones.size(), 2u) << "leaves the table as it was";
}

TEST_F(VivaldiTables, ManagerNotAskedLeavesTheCount) {
    std::vector<t_vivaldizone> zones;
    int count = 99;
    retrive_vivaldi_zones(7, zones, count);
    EXPECT_EQ(count, 99);
}

}  // namespace

// The Tutondo zone and source loaders on a real main manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TUTONDOutil.h"
#include "emulation.h"
#include "main_manager_fixture.h"

using namespace managertest;

namespace {

class TutondoTables : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
    }
};

TEST_F(TutondoTables, ZonesKeepTheRowsThatConvert) {
    // Five rows belong to section 7 and one to section 8. Of the five, only 11 and 13 have both a
    // usable id and a numeric zone number.
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, VALUES_TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
                  "(-3, 'TUTONDO_ZONE', '1', '2', 7), (10, 'TUTONDO_ZONE', '1', '', 7), "
                  "(11, 'TUTONDO_ZONE', '-3', '5', 7), (12, 'TUTONDO_ZONE', '1', 'x', 7), "
                  "(13, 'TUTONDO_ZONE', '2', '9', 7), (14, 'TUTONDO_ZONE', '1', '1', 8);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    std::vector<t_tutondozone> zones;
    // 99 is a value the loader would not return here, so an untouched count shows up.
    int count = 99;
    retrive_tutondo_zones(7, zones, kTutondoZones, count);
    ASSERT_EQ(count, 2) << "ID -3, an empty and a lettered zone number are refused";
    EXPECT_EQ(zones[0].Zone_Id, 11);
    EXPECT_EQ(zones[0].Central_Id, -3) << "a negative central is taken";
    EXPECT_EQ(zones[0].Zone_Number, 5);
    // A loaded zone starts without a known volume and with nothing queued.
    EXPECT_EQ(zones[0].Volume, -1);
    EXPECT_TRUE(zones[0].Zone_Queue.empty());
    EXPECT_EQ(zones[1].Zone_Number, 9);

    count = 99;
    // The second call replaces the two zones of the first, it does not add to them.
    retrive_tutondo_zones(7, zones, 1, count);
    EXPECT_EQ(count, 1) << "the table's capacity";
    retrive_tutondo_zones(9, zones, kTutondoZones, count);
    EXPECT_EQ(count, -1) << "a section without zones";
    // The one zone is left from the call with capacity 1.
    EXPECT_EQ(zones.size(), 1u) << "leaves the table as it was";
}

TEST_F(TutondoTables, SourcesWithAStatusAreZeroBased) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, VALUES_TYPE, MSP, IS_READABLE, COMMUNICATIONSECTION_ID) VALUES "
                  "(20, 'TUTONDO_SOURCE', '1', '1', 1, 7), (21, 'TUTONDO_SOURCE', '1', '2', 0, 7);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    std::vector<t_tutondosupersource> sources;
    int count = 99;
    retrive_tutondo_supersources(7, sources, 4, count);
    // Source 21 is not readable and is left out.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(sources[0].Source_Id, 20);
    // The row says 1 and the record 0, one less.
    EXPECT_EQ(sources[0].Source_Number, 0);
    EXPECT_FALSE(sources[0].Current_Value);
}

TEST_F(TutondoTables, ManagerNotAskedLeavesTheCount) {
    std::vector<t_tutondozone> zones;
    int count = 99;
    // start_manager() was not called. The count keeps its 99, which differs from the -1 given for
    // a section without zones.
    retrive_tutondo_zones(7, zones, kTutondoZones, count);
    EXPECT_EQ(count, 99);
}

}  // namespace

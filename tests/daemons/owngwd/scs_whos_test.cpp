// The WHO registry as the program finds it, and the shared routines up to
// the point where they would reach the core or the database manager: the
// stop flag holds them there, as it does while the daemon shuts down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scs_whos.h"

namespace {

using SCSClasses::SCSObjectNode;

class ScsWhosStoppedTest : public ::testing::Test {
protected:
    void SetUp() override { SCSClasses::ScsStopFlag() = 1; }
    void TearDown() override { SCSClasses::ScsStopFlag() = 0; }
};

TEST(ScsWhosTest, RegistryHoldsTheEightLibrariesInWhoOrder) {
    struct Row {
        int who;
        std::string name, version;
    };
    const std::vector<Row> expected = {
        {0, "Scenari", "0.5.0"},         {1, "Illuminazione", "0.14.5"}, {2, "Automazione", "0.14.2"},
        {4, "Termoregolazione", "14.3"}, {13, "Gateway Manger", "0.5.0"}, {14, "Illuminazione", "0.11.0"},
        {15, "CEN_15", "0.5.0"},         {25, "CEN_25", "0.10.0"},
    };
    std::vector<Row> found;
    for (const auto& [who, library] : SCSClasses::WhoRegistry()) {
        ASSERT_NE(library, nullptr) << who;
        EXPECT_EQ(library->GetWho(), who);
        EXPECT_EQ(library->VersionCopy, library->Version);
        EXPECT_EQ(library->StopFlag, nullptr);
        found.push_back({who, library->Name, library->Version});
    }
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found[i].who, expected[i].who);
        EXPECT_EQ(found[i].name, expected[i].name);
        EXPECT_EQ(found[i].version, expected[i].version);
    }
}

TEST(ScsWhosTest, NoReportForAnObjectIdBelowOne) {
    EXPECT_EQ(SCSClasses::SendRunOnElement(0, "1"), 0);
    EXPECT_EQ(SCSClasses::SendRunOnElement(-4, "1"), 0);
    EXPECT_EQ(SCSClasses::SetElementValue(nullptr, "1"), 0);
    EXPECT_EQ(SCSClasses::ResendElementValue(nullptr), 0);
}

TEST_F(ScsWhosStoppedTest, SetElementValueStoresANewValueBeforeSending) {
    SCSObjectNode element;
    element.Id = 7;
    element.Msp = "10";
    EXPECT_EQ(SCSClasses::SetElementValue(&element, "10"), 1);  // unchanged: nothing to send
    EXPECT_EQ(SCSClasses::SetElementValue(&element, "2"), 0);   // stored, the stop flag held the report
    EXPECT_EQ(element.Msp, "2");
    EXPECT_EQ(SCSClasses::ResendElementValue(&element), 0);
}

TEST_F(ScsWhosStoppedTest, TemplatesAreFilledInPlace) {
    struct Case {
        std::string sql, value, value2;
        std::string filled;
    };
    const Case cases[] = {
        {" select * from hvrad_object where id like XXX;", "12", "", " select * from hvrad_object where id like 12;"},
        {" UPDATE HVRAD_OBJECT SET CURRENT_VALUE = 'XXX' WHERE ID = 'YYY'; ", "o'k", "5",
         " UPDATE HVRAD_OBJECT SET CURRENT_VALUE = 'o''k' WHERE ID = '5'; "},
        // A "YYY" that the first value brings in is the one the second fills.
        {"select 'XXX', YYY;", "aYYYb", "9", "select 'a9b', YYY;"},
        {"select \"XXX\";", "a\"b'", "", "select \"a\"\"b'\";"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        std::string sql = c.sql;
        const bool two = c.sql.find("YYY") != std::string::npos;
        EXPECT_EQ(two ? SCSClasses::RunSQLTemplate2(sql, c.value, c.value2) : SCSClasses::RunSQLTemplate(sql, c.value),
                  nullptr);
        EXPECT_EQ(sql, c.filled);
    }
}

TEST_F(ScsWhosStoppedTest, TemplateWithoutItsPlaceholderRunsNothing) {
    std::string sql = "select 1;";
    EXPECT_EQ(SCSClasses::RunSQLTemplate(sql, "1"), nullptr);
    EXPECT_EQ(sql, "select 1;");
    sql = "select XXX;";
    EXPECT_EQ(SCSClasses::RunSQLTemplate2(sql, "1", "2"), nullptr);
    EXPECT_EQ(sql, "select 1;");
}

}  // namespace

// The ABB settings readers and the badge lookups against the real main manager.
#include <gtest/gtest.h>

#include <string>

#include "abbmacutil.h"
#include "model_fixture.h"

using namespace coretest;

namespace {

class AbbMacSettings : public ModelFixture {
protected:
    static constexpr const char* kTable = "HVRA_ABBMAC_CONFIGURATION";
    static void set(const char* name, const std::string& value) {
        ASSERT_EQ(sql(std::string("DELETE FROM HVRA_ABBMAC_CONFIGURATION WHERE NAME = '") + name +
                      "'; INSERT INTO HVRA_ABBMAC_CONFIGURATION (NAME, VALUE) VALUES ('" + name + "', '" + value +
                      "');"),
                  "");
    }
};

TEST_F(AbbMacSettings, PlantCodeAndTagGroup) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    int code = -7;
    std::string text = "untouched";
    EXPECT_EQ(retrive_abbmac_plantcode(kTable, code, text), 16);
    // The manager answers a missing table with a failure status: no setting.
    EXPECT_EQ(retrive_abbmac_plantcode("NO_SUCH_TABLE", code, text), 16);
    const struct {
        const char* value;
        int result;
    } plant[] = {{"16777215", 0}, {"1", 0}, {"16777216", 12}, {"0", 12}, {"-5", 12}, {"12a", 12}, {"", 12}};
    for (const auto& c : plant) {
        SCOPED_TRACE(c.value);
        ASSERT_NO_FATAL_FAILURE(set("HVRA_ABBMAC_PLANTCODE", c.value));
        code = -7;
        text = "untouched";
        EXPECT_EQ(retrive_abbmac_plantcode(kTable, code, text), c.result);
        if (c.result == 0) {
            EXPECT_EQ(text, c.value);
            EXPECT_EQ(code, std::stoi(c.value));
        } else {
            EXPECT_EQ(code, -7);
            EXPECT_EQ(text, "untouched");
        }
    }

    int group = -7;
    retrive_abbmac_defaulttaggroup(kTable, group, text);
    EXPECT_EQ(group, 100);
    EXPECT_EQ(text, "100");
    const struct {
        const char* value;
        int group;
        const char* text;
    } groups[] = {{"abc", 100, "100"}, {"300", 300, "300"}, {"", 0, ""}, {"7x", 100, "100"}, {"-3", -3, "-3"}};
    for (const auto& c : groups) {
        SCOPED_TRACE(c.value);
        ASSERT_NO_FATAL_FAILURE(set("HVRA_ABBMAC_TAGGROUP", c.value));
        retrive_abbmac_defaulttaggroup(kTable, group, text);
        EXPECT_EQ(group, c.group);
        EXPECT_EQ(text, c.text);
    }
    retrive_abbmac_defaulttaggroup("NO_SUCH_TABLE", group, text);
    EXPECT_EQ(group, 100);
}

TEST_F(AbbMacSettings, BadgeLookups) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, MSP, VALUES_TYPE) VALUES "
                  "(1, 'ABB_TAGDEVICE', '9999', 'BADGE'), (2, 'ABB_TAGDEVICE', '10000', 'BADGE'), "
                  "(3, 'ABB_TAGDEVICE', '5', 'MASTER'), (4, 'ABB_TAGDEVICE', '6', 'badge'), "
                  "(5, 'ABB_TAGDEVICE', '7', 'VISITOR'), (6, 'ABB_TAGDEVICE', '8', 'BADGE'), "
                  "(7, 'ABB_TAGDEVICE', '8', 'BADGE'), (8, 'EIBOBJECT', '9', 'BADGE');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    const struct {
        int tag;
        int result;
        int tipology;
    } tipologies[] = {{9999, 0, ABBMAC_BADGE}, {10000, 0, ABBMAC_MASTER}, {5, 0, ABBMAC_MASTER},
                      {6, 0, ABBMAC_BADGE},    {7, -1, -7},                {8, -1, -7},
                      {9, -1, -7},             {42, -1, -7}};
    for (const auto& c : tipologies) {
        SCOPED_TRACE(c.tag);
        int tipology = -7;
        EXPECT_EQ(abbmac_evaluate_badgetipology(c.tag, tipology), c.result);
        EXPECT_EQ(tipology, c.tipology);
    }

    const struct {
        int tag;
        int result;
        long id;
    } lookups[] = {{9999, 0, 1}, {5, 0, 3}, {8, 15, -7}, {9, 16, -7}, {42, 16, -7}};
    for (const auto& c : lookups) {
        SCOPED_TRACE(c.tag);
        long id = -7;
        EXPECT_EQ(retrieve_abbtagidfromtagnumber(c.tag, id), c.result);
        EXPECT_EQ(id, c.id);
    }
}

}  // namespace

// lightlinkd's settings, installation and relation queries against the main
// manager on the FreeNET rows of lightlinkd_db_fixture.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "lightlinkd_db_fixture.h"
#include "lightlinkd_relations.h"
#include "sql_quote.h"

using namespace hvratest;
using lightlinkd_test::LightlinkdDb;

namespace {

void set_optionalp(int id, const std::string& text) {
    ASSERT_EQ(managertest::sql("UPDATE HVRAD_OBJECT SET OPTIONALP = " + sql_text_literal(text) +
                               " WHERE ID = " + std::to_string(id) + ";"),
              "");
}

// The map as "key=value;" in key order, "key;" for a key without value.
template <class Map>
std::string shown(const Map& options) {
    std::string out;
    for (const auto& [key, value] : options) {
        if constexpr (std::is_same_v<typename Map::mapped_type, std::string>)
            out += key + "=" + value + ";";
        else
            out += value ? key + "=" + *value + ";" : key + ";";
    }
    return out;
}

TEST_F(LightlinkdDb, RunnerOptions) {
    const struct {
        const char* what;
        std::string optionalp;
        bool result;
        std::string options;   // ReadRunnerOptions
        std::string optional;  // ReadOptionalp
    } cases[] = {
        {"quotes keep '=' and blanks", "TIMER=500|EXTRA='RTSMODE=0 MASTERID=3'|loop", true,
         "EXTRA=RTSMODE=0 MASTERID=3;TIMER=500;loop=;", "EXTRA=RTSMODE=0 MASTERID=3;TIMER=500;loop;"},
        {"double quotes, a later key wins", "TTYPORT=\"/dev/ttyS0\"|TIMER=1|TIMER= '2' ", true,
         "TIMER=2;TTYPORT=/dev/ttyS0;", "TIMER=2;TTYPORT=/dev/ttyS0;"},
        {"two '=' outside quotes", "TIMER=500|A=1=2|B=3", false, "TIMER=500;", "TIMER=500;"},
        {"an empty text", "", true, "=;", ";"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_optionalp(500, c.optionalp);
        std::map<std::string, std::string> options = {{"stale", "x"}};
        EXPECT_EQ(ReadRunnerOptions("500", options), c.result);
        EXPECT_EQ(shown(options), c.options);
        std::map<std::string, OptionalText> optional = {{"stale", "x"}};
        EXPECT_EQ(ReadOptionalp("500", optional), c.result);
        EXPECT_EQ(shown(optional), c.optional);
    }
    std::map<std::string, std::string> untouched = {{"stale", "x"}};
    EXPECT_FALSE(ReadRunnerOptions("999", untouched)) << "no row";
    EXPECT_FALSE(ReadRunnerOptions("0", untouched));
    EXPECT_EQ(shown(untouched), "stale=x;");
}

TEST_F(LightlinkdDb, Installation) {
    const std::string path = "/opt/it's here/lightlinkd";
    const struct {
        const char* what;
        int id;
        std::string optionalp;
        bool result;
        std::string row;  // ID|MSP|OPTIONALP afterwards
    } cases[] = {
        {"an interpreter key and a bare item", 500, "interpreter=php|loop", true,
         "500|" + path + "|interpreter='c'|loop\n"},
        {"no interpreter key", 500, "TIMER=500|EXTRA='A=1'", true,
         "500|" + path + "|EXTRA='A=1'|TIMER=500|interpreter='c'\n"},
        {"not a CSCMD row", 510, "interpreter=php", false, "510|3|interpreter=php\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(managertest::sql("UPDATE HVRAD_OBJECT SET MSP = '3' WHERE ID = 510;"), "");
        set_optionalp(c.id, c.optionalp);
        EXPECT_EQ(InstallRunnerCommand(c.id, path), c.result);
        EXPECT_EQ(rows("SELECT ID, MSP, OPTIONALP FROM HVRAD_OBJECT WHERE ID = " + std::to_string(c.id) + ";"), c.row);
    }
    EXPECT_FALSE(InstallRunnerCommand(999, path)) << "no row";
    EXPECT_TRUE(syslog_caught_up());
    EXPECT_TRUE(syslog_contains("Destroying DB_QUERY: SELECT ID, MSP, OPTIONALP FROM HVRAD_OBJECT WHERE TYPE = "
                                "'CSCMD' AND ID = 510"));
    EXPECT_TRUE(syslog_contains("query: UPDATE HVRAD_OBJECT SET MSP = '/opt/it''s here/lightlinkd', OPTIONALP = "
                                "'interpreter=''c''|loop' WHERE ID = 500"));
    EXPECT_TRUE(syslog_contains("Succes on Updating DB with Query: UPDATE HVRAD_OBJECT SET MSP"));
}

// The rows as "ID:key=value,..." sorted by ID (the answer's order is the
// manager's), with the columns that tell them apart.
std::vector<std::string> related_rows(const std::list<RowMap>& rows, const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    for (const RowMap& row : rows) {
        std::string text = row.at("ID") + ":";
        for (const auto& key : keys) text += key + "=" + (row.contains(key) ? row.at(key) : "(none)") + ",";
        out.push_back(text);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(LightlinkdDb, RelatedObjects) {
    const std::vector<std::string> keys = {"NAME", "MSP", "TAG_COMPLEX_ELEMENT", "PARENTOBJ_ID"};
    std::list<RowMap> rows = {{{"stale", "row"}}};

    ASSERT_TRUE(GetRelatedChildren("500", rows, std::string(kRunnerDeviceRelation)));
    ASSERT_EQ(rows.size(), 1u);
    // Every column of the row map, a NAME with a comma in its field.
    const RowMap expected = {{"ID", "510"},           {"MSP", "3"},         {"NAME", "Zone, kitchen"},
                             {"DESCRIPTION", "zone"}, {"CURRENT_VALUE", ""}, {"IS_BOOLEAN", "0"},
                             {"IS_READABLE", "0"},    {"IS_WRITABLE", "0"},  {"OPTIONALP", ""},
                             {"STATUS_ID", "-1"},     {"TYPE", "VIRTUAL"},   {"VALUES_TYPE", ""}};
    EXPECT_EQ(rows.front(), expected);

    ASSERT_TRUE(GetRelatedChildren("510", rows, std::string(kDeviceChildRelation)));
    EXPECT_EQ(related_rows(rows, keys),
              (std::vector<std::string>{"520:NAME=volume,MSP=,TAG_COMPLEX_ELEMENT=volume,PARENTOBJ_ID=(none),",
                                        "521:NAME=channel,MSP=,TAG_COMPLEX_ELEMENT=CHANNEL,PARENTOBJ_ID=(none),"}));

    ASSERT_TRUE(GetRelatedChildren("500", rows, std::string(kRunnerChildRelation)));
    EXPECT_EQ(related_rows(rows, {"DESCRIPTION", "TAG_COMPLEX_ELEMENT"}),
              (std::vector<std::string>{"501:DESCRIPTION=GATEWAYOK,TAG_COMPLEX_ELEMENT=(none),",
                                        "502:DESCRIPTION=GATEWAYSTATUS,TAG_COMPLEX_ELEMENT=(none),"}));

    ASSERT_TRUE(GetRelatedParents("520", rows, std::string(kDeviceChildRelation)));
    EXPECT_EQ(related_rows(rows, keys),
              (std::vector<std::string>{
                  "510:NAME=Zone, kitchen,MSP=3,TAG_COMPLEX_ELEMENT=volume,PARENTOBJ_ID=(none),"}));

    // Without a kind every relation counts: the implicit one as well.
    ASSERT_TRUE(GetRelatedParents("520", rows, std::nullopt));
    EXPECT_EQ(rows.size(), 2u);

    // A kind holding a quote is a literal, not a clause.
    EXPECT_TRUE(GetRelatedChildren("510", rows, std::string("X' OR '1'='1")));
    EXPECT_TRUE(rows.empty());

    EXPECT_FALSE(GetRelatedChildren("zero", rows, std::nullopt));
    EXPECT_FALSE(GetRelatedParents("0", rows, std::nullopt));

    const std::vector<std::string> parent_keys = {"PARENTOBJ_ID", "TAG_COMPLEX_ELEMENT"};
    ASSERT_TRUE(GetChildrenOfParents({510, 500}, rows, std::string(kDeviceChildRelation)));
    EXPECT_EQ(related_rows(rows, parent_keys),
              (std::vector<std::string>{"520:PARENTOBJ_ID=510,TAG_COMPLEX_ELEMENT=volume,",
                                        "521:PARENTOBJ_ID=510,TAG_COMPLEX_ELEMENT=CHANNEL,"}));
    ASSERT_TRUE(GetChildrenOfParents({510, 500}, rows, std::nullopt));
    EXPECT_EQ(rows.size(), 5u);
    const auto of_runner = [](const RowMap& r) { return r.at("PARENTOBJ_ID") == "500"; };
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), of_runner), 3);
    EXPECT_FALSE(GetChildrenOfParents({}, rows, std::nullopt));
}

// An object without children: no rows, so no fields; logged and true.
TEST_F(LightlinkdDb, NoRelatedObjects) {
    std::list<RowMap> rows = {{{"stale", "row"}}};
    EXPECT_TRUE(GetRelatedChildren("520", rows, std::string(kDeviceChildRelation)));
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(wait_for_syslog("DBRequest return 0 fields: expected 13"));
    rows = {{{"stale", "row"}}};
    EXPECT_TRUE(GetChildrenOfParents({520}, rows, std::nullopt));
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(wait_for_syslog("DBRequest return 0 fields: expected 14"));
}

TEST_F(LightlinkdDb, ImplicitRelations) {
    using Values = std::map<ImplicitRelationKey, std::string>;
    Values values = {{{1, "kept"}, "old"}, {{9, ""}, "replaced"}};
    GetImplicitChildren("530", values, true);
    EXPECT_EQ(values, (Values{{{1, "kept"}, "old"}, {{9, ""}, "5"}, {{520, "vol"}, "40"}, {{521, ""}, ""}}));

    Values raw;
    GetImplicitChildren("530", raw, false);
    EXPECT_EQ(raw, (Values{{{9, ""}, "5"}, {{520, "vol"}, " $VAL "}, {{521, ""}, "NO-VALUE"}}));

    Values parents;
    GetImplicitParents("520", parents, true);
    EXPECT_EQ(parents, (Values{{{530, "vol"}, ""}})) << "$VAL: the parent's own empty value";
    GetImplicitParents("0", parents, true);
    GetImplicitChildren("520", parents, true);
    EXPECT_EQ(parents.size(), 1u);
}

}  // namespace

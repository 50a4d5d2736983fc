// Object, browser-object and relation loaders against the real main database
// manager on a fixture database, and the number checks of request fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model_fixture.h"
#include "object_loading.h"
#include "single_cell.h"

using namespace coretest;

namespace {

class ObjectLoading : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        ghvra_log_level = 3;  // "not found" is a warning
    }
};

TEST_F(ObjectLoading, ObjectRowFillsEveryField) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, DESCRIPTION, TYPE, MIN_VALUE, MAX_VALUE, CURRENT_VALUE, "
                  "VALUES_TYPE, STATUS_ID, IS_READABLE, IS_WRITABLE, IS_VISIBLE, IS_STOPPABLE, MSP, OPTIONALP, "
                  "COMMUNICATIONSECTION_ID, TRACK_FLAG, IS_BOOLEAN, HAS_GRANT, GRANT_HASHCODE, TRACK_FLAG_ONREAD) "
                  "VALUES (5, 'lamp', 'a, b', 'EIBGROUP', '0', '1', 'O''N', 'BOOL', 2, 1, 1, 0, 1, '1/2/3', "
                  "'startup=1', 4, NULL, 1, 1, 'hash', 1);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    std::unique_ptr<hvrad_object> o;
    ASSERT_EQ(find_hvradobject_by_id(5, o), FSMC_SUCCESS);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Id, 5);
    EXPECT_EQ(o->Name, "lamp");
    EXPECT_EQ(o->Description, "a, b");
    EXPECT_EQ(o->Type, "EIBGROUP");
    EXPECT_EQ(o->Min_Value, "0");
    EXPECT_EQ(o->Max_Value, "1");
    EXPECT_EQ(o->Current_Value, "O'N");
    EXPECT_EQ(o->Values_Type, "BOOL");
    EXPECT_EQ(o->Status_Id, 2);
    EXPECT_EQ(o->Is_Readable, 1);
    EXPECT_EQ(o->Is_Writable, 1);
    EXPECT_EQ(o->Is_Visible, 0);
    EXPECT_EQ(o->Is_Stoppable, 1);
    EXPECT_EQ(o->Msp, "1/2/3");
    EXPECT_EQ(o->Optionalp, "startup=1");
    EXPECT_EQ(o->CommunicationSection_Id, 4);
    EXPECT_EQ(o->Track_Flag, 0);  // an empty column reads as 0
    EXPECT_EQ(o->Is_Boolean, 1);
    EXPECT_EQ(o->Has_Grant, 1);
    EXPECT_EQ(o->Grant_HashCode, "hash");
    EXPECT_EQ(o->Track_Flag_OnRead, 1);
}

TEST_F(ObjectLoading, ObjectFailures) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, IS_READABLE) VALUES (1, '1a');"
                  "INSERT INTO HVRAD_OBJECT (ID, TRACK_FLAG_ONREAD) VALUES (2, 'x');"
                  "INSERT INTO HVRAD_OBJECT (ID, STATUS_ID) VALUES (3, '99999999999');"
                  "INSERT INTO HVRAD_OBJECT (ID, COMMUNICATIONSECTION_ID) VALUES (4, 7.5);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    const struct {
        long id;
        int code;
        const char* logged;
    } cases[] = {
        {1, FSMC_INCONSISTENT_DATA, "converting numeric field 'Is_Readable' from '1a'"},
        {2, FSMC_INCONSISTENT_DATA, "converting numeric field 'Track_Flag_OnRead' from 'x'"},
        {3, FSMC_INCONSISTENT_DATA, "converting numeric field 'Status_Id' from '99999999999'"},
        {4, FSMC_INCONSISTENT_DATA, "converting numeric field 'CommunicationSection_Id' from '7.5'"},
        {99, FSMC_NOT_FOUND, "No hvrad_object founded with id 99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::unique_ptr<hvrad_object> o;
        EXPECT_EQ(find_hvradobject_by_id(c.id, o), c.code);
        EXPECT_EQ(o, nullptr);
        EXPECT_TRUE(hvratest::wait_for_syslog(c.logged));
    }
    manager_.stop();
    std::unique_ptr<hvrad_object> o;
    EXPECT_EQ(find_hvradobject_by_id(1, o), FSMC_DATABASE_FAILED);
}

TEST_F(ObjectLoading, BrowserObjectByCallerId) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, STATUS_ID, IS_BOOLEAN, HAS_GRANT, GRANT_HASHCODE) "
                  "VALUES (8, 'tablet', 'CLIENTBROWSER', 'cid''1', 1, 1, 1, 'h'), "
                  "(9, 'a', 'CLIENTBROWSER', 'twice', 1, 0, 0, NULL), (10, 'b', 'CLIENTBROWSER', 'twice', 1, 0, 0, NULL), "
                  "(11, 'lamp', 'EIBGROUP', 'not-a-browser', 1, 0, 0, NULL);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    std::unique_ptr<hvrad_object> o;
    ASSERT_EQ(find_hvradbrowserobject_by_callerid("cid'1", o), FSMC_SUCCESS);
    EXPECT_EQ(o->Id, 8);
    EXPECT_EQ(o->Name, "tablet");
    EXPECT_EQ(o->Status_Id, 1);
    // The columns the browser query does not select keep a new record's values.
    EXPECT_EQ(o->Is_Boolean, 0);
    EXPECT_EQ(o->Has_Grant, 0);
    EXPECT_EQ(o->Grant_HashCode, "");

    EXPECT_EQ(find_hvradbrowserobject_by_callerid("twice", o), FSMC_INCONSISTENT_DATA);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(find_hvradbrowserobject_by_callerid("not-a-browser", o), FSMC_NOT_FOUND);
    EXPECT_EQ(find_hvradbrowserobject_by_callerid("x' OR '1'='1", o), FSMC_NOT_FOUND);
}

// A number that does not convert: the audio index loader logs each and still
// hands over the record; the browser loader stops at the first, names the id
// it read, and reads no number beyond the columns it selects.
TEST_F(ObjectLoading, NumbersThatDoNotConvert) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, VALUES_TYPE, IS_READABLE, HAS_GRANT, "
                  "TRACK_FLAG_ONREAD) VALUES (20, 'radio', 'SOLVOIDX', '7', 'CH_RadioFM', '1a', 'x', 1);"
                  "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, TRACK_FLAG) "
                  "VALUES (21, 'tablet', 'CLIENTBROWSER', 'bad-flag', 'f');"
                  "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, IS_BOOLEAN) "
                  "VALUES (22, 'phone', 'CLIENTBROWSER', 'bad-boolean', 'b');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    std::unique_ptr<hvrad_object> o;
    EXPECT_EQ(find_solvoaudioindex_by_audiochannel(7, o), FSMC_INCONSISTENT_DATA);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Id, 20);
    EXPECT_EQ(o->Name, "radio");
    EXPECT_EQ(o->Values_Type, "CH_RadioFM");
    EXPECT_EQ(o->Track_Flag_OnRead, 1) << "the numbers after a bad one are still read";
    EXPECT_TRUE(hvratest::wait_for_syslog("converting numeric field 'Is_Readable' from '1a'"));
    EXPECT_TRUE(hvratest::wait_for_syslog("converting numeric field 'Has_Grant' from 'x'"));

    EXPECT_EQ(find_hvradbrowserobject_by_callerid("bad-flag", o), FSMC_INCONSISTENT_DATA);
    EXPECT_EQ(o, nullptr);
    EXPECT_TRUE(hvratest::wait_for_syslog("find_hvradbrowserobject_by_callerid error processing object id 21: strtol "
                                          "with error"));
    EXPECT_TRUE(hvratest::wait_for_syslog("converting numeric field 'Track_Flag' from 'f'"));
    ASSERT_EQ(find_hvradbrowserobject_by_callerid("bad-boolean", o), FSMC_SUCCESS);
    EXPECT_EQ(o->Id, 22);
    EXPECT_EQ(o->Is_Boolean, 0);
}

TEST_F(ObjectLoading, RelationsInOrderWithPlaceholders) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                  "ACTION_VALUE, ORDER_NUM, ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
                  "(1, 30, 'ON', 'SETVALUE', '$VAL', 2, 'READ-WRITE', 'o', 'EIBGROUPOBJECT_RELATION'), "
                  "(1, 10, NULL, 'SETVALUE', '1', 0, 'READ', NULL, 'LOGIC_RELATION'), "
                  "(1, 20, '', NULL, '', 1, NULL, '', NULL), "
                  "(2, 40, NULL, NULL, NULL, -1, NULL, NULL, NULL), "
                  "(3, NULL, NULL, NULL, NULL, 0, NULL, NULL, NULL), "
                  "(4, 50, NULL, NULL, NULL, 0, NULL, NULL, NULL), (4, '5x', NULL, NULL, NULL, 1, NULL, NULL, NULL), "
                  "(5, 60, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    int count = 0;
    hvrad_recordarray<hvrad_object_relation> r;
    ASSERT_EQ(extract_hvradreletedobject(1, count, r), FSMC_SUCCESS);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(r.size(), 3u);
    const auto fields = [](const hvrad_object_relation& x) {
        return std::to_string(x.Obj_Id) + "|" + x.Relation_Condition + "|" + x.Action + "|" + x.Action_Value + "|" +
               std::to_string(x.ChildObj_Order) + "|" + x.Access_Mode + "|" + x.Optional + "|" + x.Web_Tipology;
    };
    EXPECT_EQ(fields(*r[0]), "10|NO-CONDITION|SETVALUE|1|0|READ|NO-VALUE|LOGIC_RELATION");
    EXPECT_EQ(fields(*r[1]), "20|NO-CONDITION|NO-VALUE|NO-VALUE|1|NO-VALUE|NO-VALUE|NO-VALUE");
    EXPECT_EQ(fields(*r[2]), "30|ON|SETVALUE|$VAL|2|READ-WRITE|o|EIBGROUPOBJECT_RELATION");

    const struct {
        long parent;
        int code;
    } failures[] = {
        {2, FSMC_INCONSISTENT_DATA},  // a negative order
        {3, FSMC_INCONSISTENT_DATA},  // no child
        {4, FSMC_INCONSISTENT_DATA},  // a child id that is not a number, after a good row
        {5, FSMC_INCONSISTENT_DATA},  // no order
        {6, FSMC_NOT_FOUND},          // no relation at all
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.parent);
        EXPECT_EQ(extract_hvradreletedobject(f.parent, count, r), f.code);
        EXPECT_EQ(count, -1);
        EXPECT_TRUE(r.empty());
    }
}

// The Bentel twins: only the other end at 1 counts, either way of the relation.
TEST_F(ObjectLoading, BentelAreaZoneRelations) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, CURRENT_VALUE) VALUES (1, 'BENTEL_AREA', '1'), "
                  "(2, 'BENTEL_AREA', '0'), (3, 'BENTEL_AREA', '1'), (11, 'BENTEL_ZONE', '1'), "
                  "(12, 'BENTEL_ZONE', '0'), (13, 'BENTEL_ZONE', '1');"
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, RELATION_WEB_TIPOLOGY) "
                  "VALUES (1, 11, 0, 'BENTEL_AREAZONE_RELATION'), (1, 12, 1, 'BENTEL_AREAZONE_RELATION'), "
                  "(1, 13, 2, 'OTHER_RELATION'), (2, 11, 0, 'BENTEL_AREAZONE_RELATION'), "
                  "(3, 11, 0, 'BENTEL_AREAZONE_RELATION'), (3, 12, 0, 'BENTEL_AREAZONE_RELATION');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    using Loader = int (*)(long, int&, hvrad_recordarray<hvrad_object_relation>&);
    const struct {
        Loader load;
        long id;
        int code;
        std::vector<int32_t> ids;  // Obj_Id of the records, in any order
    } cases[] = {
        {extract_hvradreletedobject_as_bentelalarmzones, 1, FSMC_SUCCESS, {11}},
        {extract_hvradreletedobject_as_bentelalarmzones, 2, FSMC_SUCCESS, {11}},
        {extract_hvradreletedobject_as_bentelalarmzones, 3, FSMC_SUCCESS, {11}},
        {extract_hvradreletedobject_as_bentelalarmpartitions, 11, FSMC_SUCCESS, {1, 3}},  // area 2 is at 0
        {extract_hvradreletedobject_as_bentelalarmpartitions, 13, FSMC_NOT_FOUND, {}},    // another typology
        {extract_hvradreletedobject_as_bentelalarmzones, 4, FSMC_NOT_FOUND, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        int count = 0;
        hvrad_recordarray<hvrad_object_relation> r;
        ASSERT_EQ(c.load(c.id, count, r), c.code);
        if (c.code != FSMC_SUCCESS) {
            EXPECT_EQ(count, -1);
            continue;
        }
        std::vector<int32_t> ids;
        for (const auto& x : r) ids.push_back(x->Obj_Id);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(count, static_cast<int>(c.ids.size()));
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(r[0]->Web_Tipology, "BENTEL_AREAZONE_RELATION");
    }
    // An area whose zones are all at 0.
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET CURRENT_VALUE = '0' WHERE ID = 11;"), "");
    int count = 0;
    hvrad_recordarray<hvrad_object_relation> r;
    EXPECT_EQ(extract_hvradreletedobject_as_bentelalarmzones(1, count, r), FSMC_NOT_FOUND);
    EXPECT_EQ(count, -1);
}

// One cell: the first word after the quoted header; 15 names the first row too.
TEST_F(ObjectLoading, SingleCellLookup) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, MSP) VALUES (1, 'P', 'code one'), (2, 'Q', 'a'), "
                  "(3, 'Q', 'b'), (4, 'R', '');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    const struct {
        const char* where;
        int code;
        const char* value;
    } cases[] = {
        {"TYPE = 'P'", FSMC_SUCCESS, "code"},
        {"TYPE = 'Q' ORDER BY ID", FSMC_INCONSISTENT_DATA, "a"},
        {"TYPE = 'R'", FSMC_SUCCESS, ""},
        {"TYPE = 'none'", FSMC_NOT_FOUND, "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        std::string value = "untouched";
        EXPECT_EQ(lookup_single_cell(std::string("SELECT MSP FROM HVRAD_OBJECT WHERE ") + c.where + ";", 5, value),
                  c.code);
        EXPECT_EQ(value, c.value);
    }
}

TEST(RequestFieldChecks, WholeNumbersOnly) {
    using Check = int64_t (*)(const std::string&);
    const struct {
        Check check;
        const char* text;
        int64_t expected;
    } cases[] = {
        {validate_hvradrequest_statusid, "100", 100},
        {validate_hvradrequest_statusid, "100 ", -1},
        {validate_hvradrequest_statusid, "-3", -3},  // valid; callers refuse negatives
        {validate_hvradobject_id, "", 0},
        {validate_hvradobject_id, "12ab", -1},
        {validate_hvradobject_id, "NO-VALUE", -1},
        {validate_hvradobject_id, "99999999999999999999", -1},
        {validate_hvradrequest_id, "7", 7},
        {validate_hvradrequest_expiredatetime, "1700000005", 1700000005},
        {validate_hvradrequest_servantpid, "4321", 4321},
        {validate_hvradresponse_id, "x", -1},
        {validate_hvradresponse_statusid, "104", 104},
        {validate_hvradresponse_ordernumber, "1.5", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.check(c.text), c.expected);
    }
    EXPECT_TRUE(hvratest::wait_for_syslog(
        "FSMCoreFunctions->validate_hvradrequest_statusid strtol failed with error 'Invalid argument' for Status_Id, "
        "cannot convert into numeric value '100 '"));
    EXPECT_TRUE(hvratest::wait_for_syslog("FSMCoreFunctions->validate_hvradresponse_ordernumber strtol failed with "
                                          "error 'Invalid argument' for Order_Number"));
}

}  // namespace

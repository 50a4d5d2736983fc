// Object-model records: the values a new record starts with (the loaders and
// writers rely on them), releasing records and arrays, and the JSON form of
// an object with its member order and value typing.
#include <gtest/gtest.h>

#include <string>

#include "object_records.h"
#include "utility.h"

namespace {

TEST(ObjectRecords, NewRecordsStartWithTheirInitialValues) {
    const auto object = hvrad_objectinit();
    EXPECT_EQ(object->Id, -1);
    EXPECT_EQ(object->Status_Id, -1);
    EXPECT_EQ(object->CommunicationSection_Id, -1);
    EXPECT_EQ(object->Is_Readable + object->Is_Writable + object->Is_Visible + object->Is_Stoppable +
                  object->Track_Flag + object->Is_Boolean + object->Has_Grant + object->Track_Flag_OnRead,
              0);
    EXPECT_TRUE(object->Name.empty() && object->Type.empty() && object->Msp.empty() && object->Grant_HashCode.empty());

    const auto relation = hvrad_eibobject_relationinit();
    EXPECT_EQ(relation->Obj_Id, -1);
    EXPECT_EQ(relation->ChildObj_Order, -1);
    EXPECT_EQ(relation->Parent_Track_Flag, 0);
    EXPECT_EQ(relation->Parent_Track_Flag_OnRead, 0);
    EXPECT_EQ(hvrad_clockobject_relationinit()->Obj_Id, -1);

    const auto request = hvrad_requestinit();
    for (int32_t value : {request->Id, request->Object_Id, request->Status_Id, request->ExpireDateTime,
                          request->Servant_Pid, request->Param_Num})
        EXPECT_EQ(value, -1);
    const auto response = hvrad_responseinit();
    for (int32_t value : {response->Id, response->Request_Id, response->Object_Id, response->Status_Id,
                          response->Order_Number, response->Param_Num})
        EXPECT_EQ(value, -1);
}

TEST(ObjectRecords, FreeingRecordsAndArrays) {
    auto object = hvrad_objectinit();
    EXPECT_EQ(hvrad_objectfree(object), 0);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(hvrad_objectfree(object), -1);

    // Empty references are allowed beside filled ones.
    auto relations = hvrad_object_relationarrayinit(3);
    ASSERT_EQ(relations.size(), 3u);
    EXPECT_EQ(relations[0], nullptr);
    relations[1] = hvrad_object_relationinit();
    EXPECT_EQ(hvrad_object_relationarrayfree(relations, 3), 0);
    EXPECT_TRUE(relations.empty());
    // No table of that size was made.
    EXPECT_EQ(hvrad_object_relationarrayfree(relations, 3), -1);
    auto none = hvrad_responsearrayinit(0);
    EXPECT_EQ(hvrad_responsearrayfree(none, 0), 0);
}

TEST(ObjectRecords, JsonMembersInOrder) {
    EXPECT_EQ(hvrad_object_to_json(nullptr), std::nullopt);
    auto object = hvrad_objectinit();
    object->Id = 7;
    object->Type = "EIBGROUP";
    object->Name = "Kitchen \"main\" light";
    object->Description = "ceiling";
    object->Current_Value = "21.5";
    object->Msp = "FF";
    EXPECT_EQ(hvrad_object_to_json(object.get())->dump(),
              R"({"id":7,"type":"EIBGROUP","name":"Kitchen \"main\" light","description":"ceiling",)"
              R"("current_value":21.5,"msp":255})");
}

TEST(ObjectRecords, JsonValueTyping) {
    const int saved_level = ghvra_log_level;
    ghvra_log_level = 0;  // the classifier warns about every text that is not a number
    const struct {
        const char* text;
        nlohmann::ordered_json expected;
    } cases[] = {
        {"42", 42},
        {"007", 7},
        {"21.5", 21.5},
        {".5", 0.5},
        {"1A", 26},  // hexadecimal letters read the whole text in base 16
        {"10e5", 4325},
        {"ff", 255},
        {"ON", "ON"},
        {"-5", "-5"},  // a sign makes a text
        {"", ""},
        {"1/2/3", "1/2/3"},
        {"1.2.3", "1.2.3"},
        {"1.A", "1.A"},  // a point and a letter: no number reads the whole of it
        {".", "."},
        {"FFFFFFFFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFFFFFFFF"},  // beyond the integer range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto object = hvrad_objectinit();
        object->Current_Value = c.text;
        object->Msp = c.text;
        const auto json = hvrad_object_to_json(object.get());
        ASSERT_TRUE(json.has_value());
        EXPECT_EQ((*json)["current_value"], c.expected);
        EXPECT_EQ((*json)["current_value"].type(), c.expected.type());
        EXPECT_EQ((*json)["msp"], c.expected);
    }
    ghvra_log_level = saved_level;
}

}  // namespace

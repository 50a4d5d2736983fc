// Object-model records: the values a new record starts with (the loaders and
// writers rely on them), releasing records and arrays, and the JSON form of
// an object with its member order and value typing.
#include <gtest/gtest.h>

#include <string>

#include "object_records.h"
#include "testsupport.h"
#include "logging.h"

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
    for (int32_t value : {request->Id, request->Object_Id, request->Status_Id, request->Servant_Pid, request->Param_Num})
        EXPECT_EQ(value, -1);
    EXPECT_EQ(request->ExpireDateTime, -1);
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
    EXPECT_EQ(hvrad_object_to_json(object.get())->text(),
              R"({"id":7, "type":"EIBGROUP", "name":"Kitchen \"main\" light", "description":"ceiling", )"
              R"("current_value":21.5, "msp":255})");
}

TEST(ObjectRecords, JsonValueTyping) {
    const int saved_level = ghvra_log_level;
    ghvra_log_level = 0;  // the classifier warns about every text that is not a number
    const struct {
        const char* text;
        const char* written;  // the member's value in the JSON text
    } cases[] = {
        {"42", "42"},
        {"007", "7"},
        {"21.5", "21.5"},
        {".5", "0.5"},
        {"1A", "26"},  // hexadecimal letters read the whole text in base 16
        {"10e5", "4325"},
        {"ff", "255"},
        {"ON", R"("ON")"},
        {"-5", R"("-5")"},  // a sign makes a text
        {"", R"("")"},
        {"1/2/3", R"("1/2/3")"},
        {"1.2.3", R"("1.2.3")"},
        {"1.A", R"("1.A")"},  // a point and a letter: no number reads the whole of it
        {".", R"(".")"},
        {"FFFFFFFFFFFFFFFFFFFFFF", R"("FFFFFFFFFFFFFFFFFFFFFF")"},  // beyond the integer range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto object = hvrad_objectinit();
        object->Current_Value = c.text;
        object->Msp = c.text;
        const auto json = hvrad_object_to_json(object.get());
        ASSERT_TRUE(json.has_value());
        EXPECT_EQ(json->member("current_value")->text(), c.written);
        EXPECT_EQ(json->member("msp")->text(), c.written);
    }
    ghvra_log_level = saved_level;
}

// The JSON leaves the process: a user's password (its MSP) is masked in any
// spelling of the type, the grant code never appears, and other objects keep
// their MSP. Nothing of the password reaches the log either.
TEST(ObjectRecords, JsonCarriesNoSecret) {
    const struct {
        const char* type;
        const char* msp;
        const char* written;
    } cases[] = {
        {"USER", "s3cr'et", R"("***")"},
        {"user", "1234", R"("***")"},  // a numeric password is not written as a number either
        {"User", "", R"("***")"},
        {"USERGROUP", "hall", R"("hall")"},
        {"PESS_PANEL", "42", "42"},
        // The centrals of the intrusion panels keep their supervisor code in MSP.
        {"TECNOALARM_TP256", "1234", R"("***")"},
        {"bentel_kyo320", "4321", R"("***")"},
        {"HESANX_CENTRAL", "1111", R"("***")"},
        {"HESAEVO_CENTRAL", "2222", R"("***")"},
        {"TECHNOLIFEsec_CENTRAL", "3333", R"("***")"},
        {"SECURFORCE_CENTRAL", "4444", R"("***")"},
        {"EDP_PANEL", "5555", R"("***")"},
        {"TECNOALARM_ZONE", "7", "7"},
    };
    const int saved_level = ghvra_log_level;
    ghvra_log_level = 3;  // the classifier's warning would show a text it was given
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.msp);
        auto object = hvrad_objectinit();
        object->Type = c.type;
        object->Msp = c.msp;
        object->Has_Grant = 1;
        object->Grant_HashCode = "G7R4NT";
        std::string text;
        const std::string log = hvratest::capture_stdout([&] { text = hvrad_object_to_json(object.get())->text(); });
        EXPECT_EQ(hvrad_object_to_json(object.get())->member("msp")->text(), c.written);
        EXPECT_EQ(text.find("G7R4NT"), std::string::npos) << text;
        std::string lower = text;
        for (auto& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(lower.find("grant"), std::string::npos) << text;
        if (std::string(c.written) == R"("***")" && *c.msp != '\0') {
            EXPECT_EQ(text.find(c.msp), std::string::npos) << text;
            EXPECT_EQ(log.find(c.msp), std::string::npos) << log;
        }
    }
    ghvra_log_level = saved_level;
}

}  // namespace

// The SAI gateway's reports through the real core and main manager, driven
// by hvracmd as the gateway's requests, with a recording proxy in front of
// the core: a partialization's new status, and an event into the event log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsmcore_requests.h"
#include "intake_fixture.h"

namespace sai_intake {

using hvratest::Sent;
using hvratest::Sents;

// Partialization 40 with its status object 41.
constexpr const char* kPlant =
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, VALUES_TYPE, STATUS_ID, TRACK_FLAG, IS_BOOLEAN) "
    "VALUES (40, 'Ground floor', 'SAIPARTIALIZATION', '', '0', '', 1, 0, 0),"
    "(41, 'Ground floor status', 'SAIPARTIALIZATIONSTATUS', '', 'Armed', '', 1, 0, 0);";

class SaiIntake : public hvratest::IntakeFixture {
protected:
    void SetUp() override {
        IntakeFixture::SetUp();
        ASSERT_EQ(sql(kPlant), "");
        ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    }
};

// The status object takes a value that differs; the same value in other
// letters is no change; an id that is no number is refused.
TEST_F(SaiIntake, PartializationChange) {
    const struct {
        const char* what;
        std::string items;
        int code;
        Sents sent;
        std::string value;  // of 41, afterwards
    } cases[] = {
        {"equal in other letters", "40|1|41|ARMED", 0, {}, "Armed"},
        {"different", "40|1|41|Disarmed", 0, {{"UPDATESAIPARTIALIZATIONSTATUSVALUE", {"41", "Disarmed"}}},
         "Disarmed"},
        {"a status id that is no number", "40|1|x41|Armed", 12, {}, "Disarmed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hvracmd(fsmreq::RECEIVESAIPARTIALIZATIONCHANGE, c.items), c.code);
        ASSERT_TRUE(idle());
        EXPECT_EQ(sent_by(fsmreq::RECEIVESAIPARTIALIZATIONCHANGE), c.sent);
        ASSERT_TRUE(drained());
        EXPECT_EQ(sql("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 41;"), c.value + "\n");
    }
    EXPECT_EQ(hvracmd(fsmreq::RECEIVESAIPARTIALIZATIONCHANGE, "40|1|41"), 11);
}

// The event's thirteen fields reach the event log as they came, a quote
// in a name included.
TEST_F(SaiIntake, EventIntoTheLog) {
    const std::vector<std::string> fields = {
        "1700000000", "31", "3", "Hall's door", "21", "1", "Ground floor", "77", "1105", "PIR hall",
        "_HVRA_DBCONSTANT_EVENT_SAI_CLASS_51", "51", "SAI"};
    std::string items;
    for (const auto& f : fields) items += (items.empty() ? "" : "|") + f;
    EXPECT_EQ(hvracmd(fsmreq::RECEIVESAIEVENTNOTIFICATION, items), 0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(sent_by(fsmreq::RECEIVESAIEVENTNOTIFICATION), (Sents{{"INSERTSAIEVENTNOTIFICATION", fields}}));
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT TIMESTAMP, ZONE_ID, ZONE_NUMBER, ZONE_NAME, PARTIALIZATION_ID, PARTIALIZATION_NUMBER, "
                  "PARTIALIZATION_NAME, DEVICE_ID, DEVICE_ADDRESS, DEVICE_NAME, MESSAGE, EVENT_TYPE, CATEGORY FROM "
                  "HVRAD_SOLVO_LOG;"),
              "1700000000|31|3|Hall's door|21|1|Ground floor|77|1105|PIR hall|_HVRA_DBCONSTANT_EVENT_SAI_CLASS_51|51|"
              "SAI\n");
    EXPECT_EQ(hvracmd(fsmreq::RECEIVESAIEVENTNOTIFICATION, "1700000000|31"), 11);
}

}  // namespace sai_intake

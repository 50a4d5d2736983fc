// The Technolife domotics intake through the real core and main manager on a
// seeded plant, driven by hvracmd as the gateway's loop would drive it, with
// a recording proxy in front of the core: datagrams written back by their
// ObjectType, the channel kinds judged as boolean, the season/mode table and
// the custom objects it drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsmcore_requests.h"
#include "intake_fixture.h"

namespace technolifedom_intake {

using hvratest::Sent;
using hvratest::Sents;
using hvratest::fired;

// Values as the gateway writes them: a device's and a property's with two
// decimals, a channel's as a whole number or a colour in hexadecimal.
// Device 100 with its channel 110, device 101 tracked, and a relation whose kind
// differs from the device-channel kind only in case. Channel 110 has type
// code 102 (an analogic input: boolean), channel 111 code 105 (no channel
// type of the plant); both fire 901 on the condition "1" and 902 with
// "$NVAL" unconditionally, and pass over their property and custom kinds.
// Property 120 is a season/mode property (code 1A0003) with the custom
// season 130 and thermostat mode 131; property 121 (code 1A0002) has the
// season kind too; property 122 has a code that does not read; property 124
// has two custom modes, 132 before 133. The custom objects' logic relations
// fire 902 and 903; 900 to 903 are acted on.
constexpr const char* kPlant =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (7, 'TLD1', 'BUS');"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, VALUES_TYPE, STATUS_ID, TRACK_FLAG, IS_BOOLEAN, "
    "COMMUNICATIONSECTION_ID) VALUES "
    "(100, 'd', 'TECHNOLIFEdom_DEVICE', '', '1.00', '', 1, 0, 0, 7),"
    "(101, 'tracked', 'TECHNOLIFEdom_DEVICE', '', '1.00', '', 1, 1, 0, 7),"
    "(110, 'c', 'TECHNOLIFEdom_CHANNEL', '', '0', '102', 1, 0, 0, 7),"
    "(111, 'c', 'TECHNOLIFEdom_CHANNEL', '', 'FF00AA', '105', 1, 0, 1, 7),"
    "(120, 'p', 'TECHNOLIFEdom_PROPERTY', '', '0', '1A0003', 1, 0, 0, 7),"
    "(121, 'p', 'TECHNOLIFEdom_PROPERTY', '', '0', '1A0002', 1, 0, 0, 7),"
    "(122, 'p', 'TECHNOLIFEdom_PROPERTY', '', '0', 'zz', 1, 0, 0, 7),"
    "(124, 'p', 'TECHNOLIFEdom_PROPERTY', '', '0', '3', 1, 0, 0, 7),"
    "(130, 's', 'TECHNOLIFEdom_CUSTOMOBJECT_SEASON', '', '0', '', 1, 0, 0, 7),"
    "(131, 'm', 'TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE', '', '1', '', 1, 0, 0, 7),"
    "(132, 'm', 'TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE', '', '0', '', 1, 0, 0, 7),"
    "(133, 'm', 'TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE', '', '0', '', 1, 0, 0, 7),"
    "(900, 't0', 'TESTTARGET', '', '', '', 1, 0, 0, NULL), (901, 't1', 'TESTTARGET', '', '', '', 1, 0, 0, NULL),"
    "(902, 't2', 'TESTTARGET', '', '', '', 1, 0, 0, NULL), (903, 't3', 'TESTTARGET', '', '', '', 1, 0, 0, NULL);"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, "
    "ORDER_NUM, ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
    "(100, 110, '', 'SETVALUE', '$VAL', 1, '', '', 'TECHNOLIFEdom_DEVICECHANNEL_RELATION'),"
    "(100, 900, '', 'SETVALUE', '$VAL', 2, '', '', 'TECHNOLIFEdom_DEVICEchannel_RELATION'),"
    "(110, 901, '1', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(110, 902, '', 'SETVALUE', '$NVAL', 2, '', '', 'LOGIC_RELATION'),"
    "(110, 120, '', 'SETVALUE', '$VAL', 3, '', '', 'TECHNOLIFEdom_CHANNELPROPERTY_LOADLIMIT_RELATION'),"
    "(110, 130, '', 'SETVALUE', '$VAL', 4, '', '', 'TECHNOLIFEdom_CUSTOMOBJECT_SEASON_RELATION'),"
    "(111, 901, '1', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(111, 902, '', 'SETVALUE', '$NVAL', 2, '', '', 'LOGIC_RELATION'),"
    "(111, 120, '', 'SETVALUE', '$VAL', 3, '', '', 'TECHNOLIFEdom_CHANNELPROPERTY_FADERGB_RELATION'),"
    "(120, 130, '', 'SETVALUE', '$VAL', 1, '', '', 'TECHNOLIFEdom_CUSTOMOBJECT_SEASON_RELATION'),"
    "(120, 131, '', 'SETVALUE', '$VAL', 2, '', '', 'TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE_RELATION'),"
    "(120, 110, '', 'SETVALUE', '$VAL', 3, '', '', 'TECHNOLIFEdom_CHANNELPROPERTY_THERMOMODE_RELATION'),"
    "(120, 900, '', 'SETVALUE', '$VAL', 4, '', '', 'LOGIC_RELATION'),"
    "(121, 130, '', 'SETVALUE', '$VAL', 1, '', '', 'TECHNOLIFEdom_CUSTOMOBJECT_SEASON_RELATION'),"
    "(121, 900, '', 'SETVALUE', '$VAL', 2, '', '', 'LOGIC_RELATION'),"
    "(122, 900, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(124, 132, '', 'SETVALUE', '$VAL', 1, '', '', 'TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE_RELATION'),"
    "(124, 133, '', 'SETVALUE', '$VAL', 2, '', '', 'TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE_RELATION'),"
    "(130, 903, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(130, 901, '', 'SETVALUE', '$VAL', 2, '', '', 'EIBGROUPOBJECT_RELATION'),"
    "(131, 902, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_CONDITION_RELATION'),"
    "(132, 903, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_IMPLICIT_RELATION'),"
    "(133, 902, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION');";

Sent req(std::string_view name, std::vector<std::string> params) { return {std::string(name), std::move(params)}; }

class TechnolifeDomIntake : public hvratest::IntakeFixture {
protected:
    void SetUp() override {
        IntakeFixture::SetUp();
        ASSERT_EQ(sql(kPlant), "");
        ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    }
};

// A device and a channel of each kind by their ObjectType; an unchanged
// value (the colour "ff00aa" for "FF00AA") sends nothing; an ObjectType of
// none of the three writes nothing.
TEST_F(TechnolifeDomIntake, DatagramsByObjectType) {
    run({
        {"the colour as stored, in other letters", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM,
         "111|ff00aa|TECHNOLIFEdom_CHANNEL", {}, "100|1.00\n110|0\n111|FF00AA\n"},
        {"a device: its channel passed over, a kind that differs in case fired", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM,
         "100|2.00|technolifedom_device",
         {req(fsmreq::UPDATETECHNOLIFEdomDEVICESTATUS, {"100", "2.00"}), fired("900", "2.00")},
         "100|2.00\n110|0\n111|FF00AA\n"},
        {"a boolean channel: the condition 1 holds", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM, "110|1|TECHNOLIFEdom_CHANNEL",
         {req(fsmreq::UPDATETECHNOLIFEdomCHANNELSTATUS, {"110", "1"}), fired("901", "1"), fired("902", "0")},
         "100|2.00\n110|1\n111|FF00AA\n"},
        {"a channel of no plant type is no boolean, whatever its IS_BOOLEAN", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM,
         "111|1|TECHNOLIFEdom_CHANNEL",
         {req(fsmreq::UPDATETECHNOLIFEdomCHANNELSTATUS, {"111", "1"}), fired("902", "0")},
         "100|2.00\n110|1\n111|1\n"},
        {"$NVAL of a value other than 0 or 1", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM, "110|7|TECHNOLIFEdom_CHANNEL",
         {req(fsmreq::UPDATETECHNOLIFEdomCHANNELSTATUS, {"110", "7"}), fired("902", "NO-VALUE")},
         "100|2.00\n110|7\n111|1\n"},
        {"a tracked change is recorded", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM, "101|0.00|TECHNOLIFEdom_DEVICE",
         {req(fsmreq::UPDATETECHNOLIFEdomDEVICESTATUS, {"101", "0.00"}), hvratest::tracked("101", "0.00")},
         "100|2.00\n110|7\n111|1\n"},
        {"a zone is none of the three", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM, "100|3.00|TECHNOLIFEdom_ZONE", {},
         "100|2.00\n110|7\n111|1\n"},
    },
        "100, 110, 111");
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivetechnolifedomdatagram error processing object id 110: "
                              "cannot validate '$NVAL' tag with no-boolean value '7'"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivetechnolifedomdatagram error processing object id 100: "
                              "ObjectType unknown 'TECHNOLIFEdom_ZONE'"));
}

// 5.00 is season 1 and mode 1; 3.00 is refused and ends the report before
// its logic relation; 6.90 is read as 6; a custom object that keeps its value is
// not written but still fires its logic relations, never its other kinds.
TEST_F(TechnolifeDomIntake, SeasonModeDrivesTheCustomObjects) {
    const auto property = [](const char* value) {
        return req(fsmreq::UPDATETECHNOLIFEdomPROPERTYSTATUS, {"120", value});
    };
    run({
        {"5.00", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM, "120|5.00|TECHNOLIFEdom_PROPERTY",
         {property("5.00"), req(fsmreq::RECEIVETECHNOLIFEdomCUSTOMSEASON, {"120", "1"}),
          req(fsmreq::RECEIVETECHNOLIFEdomCUSTOMMODE, {"120", "1"}),
          req(fsmreq::UPDATETECHNOLIFEdomCUSTOMSEASONSTATUS, {"130", "1"}), fired("900", "5.00"), fired("903", "1"),
          fired("902", "1")},
         "120|5.00\n130|1\n131|1\n"},
        {"3.00 is refused", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM, "120|3.00|TECHNOLIFEdom_PROPERTY", {property("3.00")},
         "120|3.00\n130|1\n131|1\n"},
        {"6.90 is 6", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM, "120|6.90|TECHNOLIFEdom_PROPERTY",
         {property("6.90"), req(fsmreq::RECEIVETECHNOLIFEdomCUSTOMSEASON, {"120", "1"}),
          req(fsmreq::RECEIVETECHNOLIFEdomCUSTOMMODE, {"120", "2"}),
          req(fsmreq::UPDATETECHNOLIFEdomCUSTOMMODESTATUS, {"131", "2"}), fired("900", "6.90"), fired("903", "1"),
          fired("902", "2")},
         "120|6.90\n130|1\n131|2\n"},
        {"6.90 again: unchanged", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM, "120|6.90|TECHNOLIFEdom_PROPERTY", {},
         "120|6.90\n130|1\n131|2\n"},
        {"a property whose code does not end in 03 raises no custom request", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM,
         "121|5.00|TECHNOLIFEdom_PROPERTY",
         {req(fsmreq::UPDATETECHNOLIFEdomPROPERTYSTATUS, {"121", "5.00"}), fired("900", "5.00")}, "120|6.90\n130|1\n131|2\n"},
        {"a code that does not read ends the report after its write-back", fsmreq::RECEIVETECHNOLIFEdomDATAGRAM,
         "122|5.00|TECHNOLIFEdom_PROPERTY", {req(fsmreq::UPDATETECHNOLIFEdomPROPERTYSTATUS, {"122", "5.00"})},
         "120|6.90\n130|1\n131|2\n"},
    },
        "120, 130, 131");
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivetechnolifedomdatagram error processing object id 120: "
                              "unsupported value <3> to parse as custom season/mode"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivetechnolifedomdatagram error converting obj->values_type "
                              "in numeric value 'zz'"));
}

// A custom request for a property without a custom object writes nothing;
// with two, only the first is written and fired.
TEST_F(TechnolifeDomIntake, CustomRequestsFindTheFirstCustomObject) {
    run({
        {"none", fsmreq::RECEIVETECHNOLIFEdomCUSTOMSEASON, "124|1", {}, "130|0\n132|0\n133|0\n"},
        {"two", fsmreq::RECEIVETECHNOLIFEdomCUSTOMMODE, "124|2",
         {req(fsmreq::UPDATETECHNOLIFEdomCUSTOMMODESTATUS, {"132", "2"}), fired("903", "2")},
         "130|0\n132|2\n133|0\n"},
    },
        "130, 132, 133");
    EXPECT_TRUE(core_.printed("No Halvora - Object found in technolifedom related for custom season"));
}

// Counts, ids that are no number, objects that do not exist: the datagram
// answers before the load, the custom requests after it.
TEST_F(TechnolifeDomIntake, CountsAndIds) {
    const struct {
        std::string_view request;
        std::vector<std::string> params;
        int code;
    } cases[] = {
        {fsmreq::RECEIVETECHNOLIFEdomDATAGRAM, {"100", "1"}, 11},
        {fsmreq::RECEIVETECHNOLIFEdomDATAGRAM, {"abc", "1", "TECHNOLIFEdom_DEVICE"}, 12},
        {fsmreq::RECEIVETECHNOLIFEdomDATAGRAM, {"999", "1", "TECHNOLIFEdom_DEVICE"}, 0},
        {fsmreq::RECEIVETECHNOLIFEdomCUSTOMSEASON, {"120", "1", "x"}, 11},
        {fsmreq::RECEIVETECHNOLIFEdomCUSTOMMODE, {"120"}, 11},
        {fsmreq::RECEIVETECHNOLIFEdomCUSTOMSEASON, {"x", "1"}, 12},
        {fsmreq::RECEIVETECHNOLIFEdomCUSTOMMODE, {"999", "1"}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request));
        EXPECT_EQ(ModelFixture::request(c.request, c.params), c.code);
    }
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivetechnolifedomdatagram error too few or too much "
                              "parameters, ObjectID, Payload, ObjectType are needed"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivetechnolifedomcustomseason error too few or too much "
                              "parameters, ObjectID, Payload are needed"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions2->fsm_receivetechnolifedomcustommode error too few or too much "
                              "parameters, ObjectID, Payload are needed"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(proxy_.taken().size(), std::size(cases));
}

}  // namespace technolifedom_intake

// The HESA NX, HESA EVO and Technolife security intake through the real core
// and main manager on seeded panels, driven by hvracmd as the gateways' loops
// would drive it, with a recording proxy in front of the core; each report's
// fan-out is read once the servants it started have ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsmcore_requests.h"
#include "intake_fixture.h"

namespace panel_intake {

using hvratest::Sent;
using hvratest::Sents;
using hvratest::fired;
using hvratest::tracked;

// HESA NX: zone 10 (stored 5) with faulted 11, bypassed 12, trouble 13, alarm
// memory 14, a second faulted child 15, a kind that differs only in case
// (fired as ordinary), itself and a KNX group; partition 20 with its eight
// bit children 21 to 28 and the two panic kinds. HESA EVO: zone 40 (stored
// 1) with its five field children 41 to 45, partition 50 (stored 0) with a
// child for each of its eight bits (alarm 51, armed 52, ready 53, regular arm
// 54, force arm 55, stay arm 56, instant arm 57, trouble 58) and its
// fire-panic kind, warning 60 whose name holds a quote. Technolife security: zone 70 with alarm 71 and status byte 72,
// partition 80 with its seven bit children 81 to 87 (P1 fires 903 on a
// change). 900 to 903 are acted on.
constexpr const char* kPlant =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (4, 'PANELS', 'BUS');"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, STATUS_ID, TRACK_FLAG, IS_BOOLEAN, "
    "COMMUNICATIONSECTION_ID) VALUES "
    "(10, 'z10', 'HESANX_ZONE', '', '5', 1, 0, 0, 4),"
    "(11, 'f', 'HESANX_ZONE_CHILD', '', '0', 1, 0, 1, 4), (12, 'b', 'HESANX_ZONE_CHILD', '', '0', 1, 0, 1, 4),"
    "(13, 't', 'HESANX_ZONE_CHILD', '', '0', 1, 0, 1, 4), (14, 'm', 'HESANX_ZONE_CHILD', '', '0', 1, 0, 1, 4),"
    "(15, 'f2', 'HESANX_ZONE_CHILD', '', '0', 1, 0, 1, 4),"
    "(20, 'p20', 'HESANX_AREA', '', '0', 1, 0, 0, 4),"
    "(21, 'a', 'HESANX_AREA_CHILD', '', '0', 1, 0, 1, 4), (22, 'r', 'HESANX_AREA_CHILD', '', '0', 1, 0, 1, 4),"
    "(23, 's', 'HESANX_AREA_CHILD', '', '0', 1, 0, 1, 4), (24, 'c', 'HESANX_AREA_CHILD', '', '0', 1, 0, 1, 4),"
    "(25, 'pa', 'HESANX_AREA_CHILD', '', '0', 1, 0, 1, 4), (26, 'aw', 'HESANX_AREA_CHILD', '', '0', 1, 0, 1, 4),"
    "(27, 'n', 'HESANX_AREA_CHILD', '', '0', 1, 0, 1, 4), (28, 'fp', 'HESANX_AREA_CHILD', '', '0', 1, 0, 1, 4),"
    "(29, 'mp', 'HESANX_AREA_CHILD', '', '0', 1, 0, 1, 4),"
    "(40, 'z40', 'HESAEVO_ZONE', '', '1', 1, 0, 0, 4),"
    "(41, 'st', 'HESAEVO_ZONE_CHILD', '', '1', 1, 0, 0, 4), (42, 'al', 'HESAEVO_ZONE_CHILD', '', '0', 1, 0, 0, 4),"
    "(43, 'fa', 'HESAEVO_ZONE_CHILD', '', '0', 1, 0, 0, 4), (44, 'lb', 'HESAEVO_ZONE_CHILD', '', '0', 1, 0, 0, 4),"
    "(45, 'sl', 'HESAEVO_ZONE_CHILD', '', '0', 1, 0, 0, 4),"
    "(50, 'p50', 'HESAEVO_AREA', '', '0', 1, 0, 0, 4), (51, 'al', 'HESAEVO_AREA_CHILD', '', '0', 1, 0, 0, 4),"
    "(52, 'ar', 'HESAEVO_AREA_CHILD', '', '0', 1, 0, 0, 4), (53, 're', 'HESAEVO_AREA_CHILD', '', '0', 1, 0, 0, 4),"
    "(54, 'rg', 'HESAEVO_AREA_CHILD', '', '0', 1, 0, 0, 4), (55, 'fo', 'HESAEVO_AREA_CHILD', '', '0', 1, 0, 0, 4),"
    "(56, 'sa', 'HESAEVO_AREA_CHILD', '', '0', 1, 0, 0, 4), (57, 'in', 'HESAEVO_AREA_CHILD', '', '0', 1, 0, 0, 4),"
    "(58, 'tr', 'HESAEVO_AREA_CHILD', '', '0', 1, 0, 0, 4),"
    "(60, 'Main''s door', 'HESAEVO_CENTRALWARNING', '', '1', 1, 0, 0, 4),"
    "(70, 'z70', 'TECHNOLIFEsec_ZONE', '', '20', 1, 0, 0, 4),"
    "(71, 'al', 'TECHNOLIFEsec_ZONE_CHILD', '', '3', 1, 0, 0, 4),"
    "(72, 'sb', 'TECHNOLIFEsec_ZONE_CHILD', '', '14', 1, 0, 0, 4),"
    "(80, 'p80', 'TECHNOLIFEsec_AREA', '', '0', 1, 0, 0, 4),"
    "(81, 'p1', 'TECHNOLIFEsec_AREA_CHILD', '', '0', 1, 0, 1, 4), (82, 'p2', 'TECHNOLIFEsec_AREA_CHILD', '', '0', 1, 0, 1, 4),"
    "(83, 'to', 'TECHNOLIFEsec_AREA_CHILD', '', '0', 1, 0, 1, 4), (84, 're', 'TECHNOLIFEsec_AREA_CHILD', '', '0', 1, 0, 1, 4),"
    "(85, 'an', 'TECHNOLIFEsec_AREA_CHILD', '', '0', 1, 0, 1, 4), (86, 'al', 'TECHNOLIFEsec_AREA_CHILD', '', '0', 1, 0, 1, 4),"
    "(87, 'ex', 'TECHNOLIFEsec_AREA_CHILD', '', '0', 1, 0, 1, 4),"
    "(900, 't0', 'TESTTARGET', '', '', 1, 0, 0, NULL), (901, 't1', 'TESTTARGET', '', '', 1, 0, 0, NULL),"
    "(902, 't2', 'TESTTARGET', '', '', 1, 0, 0, NULL), (903, 't3', 'TESTTARGET', '', '', 1, 0, 0, NULL);"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, "
    "ORDER_NUM, ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
    "(10, 11, '', 'SETVALUE', '$VAL', 1, '', '', 'HESANX_ZONEFAULTED_RELATION'),"
    "(10, 12, '', 'SETVALUE', '$VAL', 2, '', '', 'HESANX_ZONEBYPASSED_RELATION'),"
    "(10, 13, '', 'SETVALUE', '$VAL', 3, '', '', 'HESANX_ZONETROUBLE_RELATION'),"
    "(10, 14, '', 'SETVALUE', '$VAL', 4, '', '', 'HESANX_ZONEALARMMEMORY_RELATION'),"
    "(10, 15, '', 'SETVALUE', '$VAL', 5, '', '', 'HESANX_ZONEFAULTED_RELATION'),"
    "(10, 900, '', 'SETVALUE', '$VAL', 6, '', '', 'HESANX_ZONEfaulted_RELATION'),"
    "(10, 901, '', 'SETVALUE', '$NVAL', 7, '', '', 'LOGIC_RELATION'),"
    "(10, 10, '', 'SETVALUE', '$VAL', 8, '', '', 'LOGIC_RELATION'),"
    "(10, 902, '', 'SETVALUE', '$VAL', 9, '', '', 'EIBGROUPOBJECT_RELATION'),"
    "(11, 903, '', 'SETVALUE', '$NVAL', 1, '', '', 'LOGIC_RELATION'),"
    "(20, 21, '', '', '', 1, '', '', 'HESANX_AREAARMED_RELATION'),"
    "(20, 22, '', '', '', 2, '', '', 'HESANX_AREAREADY_RELATION'),"
    "(20, 23, '', '', '', 3, '', '', 'HESANX_AREASTAYMODE_RELATION'),"
    "(20, 24, '', '', '', 4, '', '', 'HESANX_AREACHIMEMODE_RELATION'),"
    "(20, 25, '', '', '', 5, '', '', 'HESANX_AREAPREVIOUSALARM_RELATION'),"
    "(20, 26, '', '', '', 6, '', '', 'HESANX_AREAAWAYMODE_RELATION'),"
    "(20, 27, '', '', '', 7, '', '', 'HESANX_AREANIGHTMODE_RELATION'),"
    "(20, 28, '', '', '', 8, '', '', 'HESANX_AREAFIREPANIC_RELATION'),"
    "(20, 29, '', 'SETVALUE', '$VAL', 9, '', '', 'HESANX_AREAMEDICALPANIC_RELATION'),"
    "(20, 900, '', 'SETVALUE', '$VAL', 10, '', '', 'HESANX_AREAPOLICEPANIC_RELATION'),"
    "(40, 41, '', '', '', 1, '', '', 'HESAEVO_ZONESTATUS_RELATION'),"
    "(40, 42, '', '', '', 2, '', '', 'HESAEVO_ZONEALARM_RELATION'),"
    "(40, 43, '', '', '', 3, '', '', 'HESAEVO_ZONEFIREALARM_RELATION'),"
    "(40, 44, '', '', '', 4, '', '', 'HESAEVO_ZONELOWBATTERY_RELATION'),"
    "(40, 45, '', '', '', 5, '', '', 'HESAEVO_ZONESUPERVISIONLOST_RELATION'),"
    "(40, 900, '', 'SETVALUE', '$VAL', 6, '', '', 'LOGIC_RELATION'),"
    "(50, 51, '', '', '', 1, '', '', 'HESAEVO_AREAALARM_RELATION'),"
    "(50, 52, '', '', '', 2, '', '', 'HESAEVO_AREAARMED_RELATION'),"
    "(50, 53, '', '', '', 4, '', '', 'HESAEVO_AREAREADY_RELATION'),"
    "(50, 54, '', '', '', 5, '', '', 'HESAEVO_AREAREGULARARM_RELATION'),"
    "(50, 55, '', '', '', 6, '', '', 'HESAEVO_AREAFORCEARM_RELATION'),"
    "(50, 56, '', '', '', 7, '', '', 'HESAEVO_AREASTAYARM_RELATION'),"
    "(50, 57, '', '', '', 8, '', '', 'HESAEVO_AREAINSTANTARM_RELATION'),"
    "(50, 58, '', '', '', 9, '', '', 'HESAEVO_AREATROUBLE_RELATION'),"
    "(50, 900, '', 'SETVALUE', '$VAL', 3, '', '', 'HESAEVO_AREAFIREPANIC_RELATION'),"
    "(60, 900, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(60, 901, '', 'SETVALUE', '$VAL', 2, '', '', 'HESAEVO_CENTRALWARNINGEVENT_RELATION'),"
    "(70, 71, '', '', '', 1, '', '', 'TECHNOLIFEsec_ZONEALARM_RELATION'),"
    "(70, 72, '', '', '', 2, '', '', 'TECHNOLIFEsec_ZONESTATUSBYTE_RELATION'),"
    "(70, 900, '', 'SETVALUE', '$VAL', 3, '', '', 'LOGIC_RELATION'),"
    "(80, 81, '', '', '', 1, '', '', 'TECHNOLIFEsec_PARTITIONP1_RELATION'),"
    "(80, 82, '', '', '', 2, '', '', 'TECHNOLIFEsec_PARTITIONP2_RELATION'),"
    "(80, 83, '', '', '', 3, '', '', 'TECHNOLIFEsec_PARTITIONTOT_RELATION'),"
    "(80, 84, '', '', '', 4, '', '', 'TECHNOLIFEsec_PARTITIONREADY_RELATION'),"
    "(80, 85, '', '', '', 5, '', '', 'TECHNOLIFEsec_PARTITIONANOMALY_RELATION'),"
    "(80, 86, '', '', '', 6, '', '', 'TECHNOLIFEsec_PARTITIONALARM_RELATION'),"
    "(80, 87, '', '', '', 7, '', '', 'TECHNOLIFEsec_PARTITIONEXCLUDEDZONES_RELATION'),"
    "(80, 900, '', 'SETVALUE', '$VAL', 8, '', '', 'LOGIC_RELATION'),"
    "(80, 902, '', 'SETVALUE', '$VAL', 9, '', '', 'EIBGROUPOBJECT_RELATION'),"
    "(81, 903, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION');";

Sent req(std::string_view name, std::vector<std::string> params) { return {std::string(name), std::move(params)}; }
// The panels' own firing sends the loader's "NO-VALUE" for an empty OPTIONAL.
Sent hesa_fired(const std::string& child, const std::string& value) { return fired(child, value, "NO-VALUE"); }

class PanelIntake : public hvratest::IntakeFixture {
protected:
    void SetUp() override {
        IntakeFixture::SetUp();
        ASSERT_EQ(sql(kPlant), "");
        ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    }
};

Sents nx_zone(const std::string& f, const std::string& b, const std::string& t, const std::string& m) {
    return {req(fsmreq::RECEIVEHESANXZONEFAULTED, {"11", "10", f}), req(fsmreq::RECEIVEHESANXZONEBYPASSED, {"12", "10", b}),
            req(fsmreq::RECEIVEHESANXZONETROUBLE, {"13", "10", t}),
            req(fsmreq::RECEIVEHESANXZONEALARMMEMORY, {"14", "10", m}),
            req(fsmreq::RECEIVEHESANXZONEFAULTED, {"15", "10", f})};
}
Sents with(Sents a, const Sents& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each bit of a zone byte reaches every child of its kind on every report;
// the byte is compared as the number it encodes ("a0" is the stored 160);
// a kind that differs only in case fires as an ordinary relation; the zone
// itself and its KNX group never fire; "$NVAL" of a byte other than 0 or 1
// sends "NO-VALUE", of a child's "1" sends "0".
TEST_F(PanelIntake, HesaNxZoneBitsReachTheirChildren) {
    run({
        {"5 as stored: no write, children and relations all the same", fsmreq::RECEIVEHESANXZONECHANGE, "1|10|5",
         with(nx_zone("1", "0", "1", "0"), {hesa_fired("900", "5"), hesa_fired("901", "NO-VALUE"),
                                            req(fsmreq::UPDATEHESANXZONEFAULTEDSTATUS, {"11", "1"}),
                                            hesa_fired("903", "0"), req(fsmreq::UPDATEHESANXZONEFAULTEDSTATUS, {"15", "1"}),
                                            req(fsmreq::UPDATEHESANXZONETROUBLESTATUS, {"13", "1"})}),
         "10|5\n11|1\n12|0\n13|1\n14|0\n15|1\n"},
        {"9: faulted and alarm memory", fsmreq::RECEIVEHESANXZONECHANGE, "1|10|9",
         with(nx_zone("1", "0", "0", "1"),
              {req(fsmreq::UPDATEHESANXZONESTATUS, {"10", "9"}), hesa_fired("900", "9"),
               hesa_fired("901", "NO-VALUE"), hesa_fired("903", "0"),
               req(fsmreq::UPDATEHESANXZONETROUBLESTATUS, {"13", "0"}),
               req(fsmreq::UPDATEHESANXZONEALARMMEMORYSTATUS, {"14", "1"})}),
         "10|9\n11|1\n12|0\n13|0\n14|1\n15|1\n"},
        {"a0: a change to 160", fsmreq::RECEIVEHESANXZONECHANGE, "1|10|a0",
         with(nx_zone("0", "0", "0", "0"),
              {req(fsmreq::UPDATEHESANXZONESTATUS, {"10", "a0"}), hesa_fired("900", "a0"),
               hesa_fired("901", "NO-VALUE"), req(fsmreq::UPDATEHESANXZONEFAULTEDSTATUS, {"11", "0"}),
               hesa_fired("903", "1"), req(fsmreq::UPDATEHESANXZONEFAULTEDSTATUS, {"15", "0"}),
               req(fsmreq::UPDATEHESANXZONEALARMMEMORYSTATUS, {"14", "0"})}),
         "10|160\n11|0\n12|0\n13|0\n14|0\n15|0\n"},
        {"a0 again: the same byte, nothing written", fsmreq::RECEIVEHESANXZONECHANGE, "1|10|a0",
         with(nx_zone("0", "0", "0", "0"),
              {hesa_fired("900", "a0"), hesa_fired("901", "NO-VALUE"), hesa_fired("903", "1")}),
         "10|160\n11|0\n12|0\n13|0\n14|0\n15|0\n"},
    },
        "10, 11, 12, 13, 14, 15");
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivehesanxzonechange error processing object id 10: cannot "
                              "validate '$NVAL' tag  with no-boolean value '9'"));
}

// "ff" sets all eight bits; "zz" reads as 0; the panic kinds raise nothing.
TEST_F(PanelIntake, HesaNxPartitionSplitsEightBitsAndPassesOverPanics) {
    const auto partition = [](const std::string& v) {
        Sents s;
        const char* names[] = {"RECEIVEHESANXPARTITIONARMED",    "RECEIVEHESANXPARTITIONREADY",
                               "RECEIVEHESANXPARTITIONSTAYMODE", "RECEIVEHESANXPARTITIONCHIMEMODE",
                               "RECEIVEHESANXPARTITIONPREVIOUSALARM", "RECEIVEHESANXPARTITIONAWAYMODE",
                               "RECEIVEHESANXPARTITIONNIGHTMODE", "RECEIVEHESANXPARTITIONFIREPANIC"};
        const char* updates[] = {"UPDATEHESANXPARTITIONARMEDSTATUS",    "UPDATEHESANXPARTITIONREADYSTATUS",
                                 "UPDATEHESANXPARTITIONSTAYMODESTATUS", "UPDATEHESANXPARTITIONCHIMEMODESTATUS",
                                 "UPDATEHESANXPARTITIONPREVIOUSALARMSTATUS", "UPDATEHESANXPARTITIONAWAYMODESTATUS",
                                 "UPDATEHESANXPARTITIONNIGHTMODESTATUS", "UPDATEHESANXPARTITIONFIREPANICSTATUS"};
        for (int i = 0; i < 8; ++i) {
            s.push_back(req(names[i], {std::to_string(21 + i), "20", v}));
            if (v == "1") s.push_back(req(updates[i], {std::to_string(21 + i), v}));
        }
        return s;
    };
    run({
        {"ff", fsmreq::RECEIVEHESANXPARTITIONCHANGE, "2|20|ff",
         with(partition("1"), {req(fsmreq::UPDATEHESANXPARTITIONSTATUS, {"20", "ff"})}),
         "20|255\n21|1\n22|1\n23|1\n24|1\n25|1\n26|1\n27|1\n28|1\n29|0\n"},
        {"no hexadecimal digits", fsmreq::RECEIVEHESANXPARTITIONCHANGE, "2|20|zz",
         with(partition("0"),
              {req(fsmreq::UPDATEHESANXPARTITIONSTATUS, {"20", "zz"}),
               req(fsmreq::UPDATEHESANXPARTITIONARMEDSTATUS, {"21", "0"}),
               req(fsmreq::UPDATEHESANXPARTITIONREADYSTATUS, {"22", "0"}),
               req(fsmreq::UPDATEHESANXPARTITIONSTAYMODESTATUS, {"23", "0"}),
               req(fsmreq::UPDATEHESANXPARTITIONCHIMEMODESTATUS, {"24", "0"}),
               req(fsmreq::UPDATEHESANXPARTITIONPREVIOUSALARMSTATUS, {"25", "0"}),
               req(fsmreq::UPDATEHESANXPARTITIONAWAYMODESTATUS, {"26", "0"}),
               req(fsmreq::UPDATEHESANXPARTITIONNIGHTMODESTATUS, {"27", "0"}),
               req(fsmreq::UPDATEHESANXPARTITIONFIREPANICSTATUS, {"28", "0"})}),
         "20|0\n21|0\n22|0\n23|0\n24|0\n25|0\n26|0\n27|0\n28|0\n29|0\n"},
        {"medical panic by hand", fsmreq::RECEIVEHESANXPARTITIONMEDICALPANIC, "29|20|1",
         {req(fsmreq::UPDATEHESANXPARTITIONMEDICALPANICSTATUS, {"29", "1"})},
         "20|0\n21|0\n22|0\n23|0\n24|0\n25|0\n26|0\n27|0\n28|0\n29|1\n"},
    },
        "20, 21, 22, 23, 24, 25, 26, 27, 28, 29");
}

// A zone byte from 1 to 5 reaches only the alarm child; bits 6 and 7 reach
// none; a partition byte of -128 is the alarm bit alone; an unchanged
// partition child says so and fires nothing; a warning adds its event row on
// every report, its name's quote kept, and never writes its value.
TEST_F(PanelIntake, HesaEvoFieldsThatChanged) {
    run({
        {"1 to 5", fsmreq::RECEIVEHESAEVOZONECHANGE, "3|40|5",
         {req(fsmreq::UPDATEHESAEVOZONESTATUS, {"40", "5"}), req(fsmreq::RECEIVEHESAEVOZONEALARM, {"42", "40", "1"}),
          req(fsmreq::UPDATEHESAEVOZONEALARMSTATUS, {"42", "1"}), hesa_fired("900", "5")},
         "40|5\n41|1\n42|1\n43|0\n44|0\n45|0\n"},
        {"5 to 197: bits 6 and 7 split nothing", fsmreq::RECEIVEHESAEVOZONECHANGE, "3|40|197",
         {req(fsmreq::UPDATEHESAEVOZONESTATUS, {"40", "197"}), hesa_fired("900", "197")},
         "40|197\n41|1\n42|1\n43|0\n44|0\n45|0\n"},
        {"3 to status 3 and no alarm", fsmreq::RECEIVEHESAEVOZONECHANGE, "3|40|3",
         {req(fsmreq::UPDATEHESAEVOZONESTATUS, {"40", "3"}), req(fsmreq::RECEIVEHESAEVOZONESTATUS, {"41", "40", "3"}),
          req(fsmreq::UPDATEHESAEVOZONESTATUSSTATUS, {"41", "3"}),
          req(fsmreq::RECEIVEHESAEVOZONEALARM, {"42", "40", "0"}), req(fsmreq::UPDATEHESAEVOZONEALARMSTATUS, {"42", "0"}),
          hesa_fired("900", "3")},
         "40|3\n41|3\n42|0\n43|0\n44|0\n45|0\n"},
        {"3 to 8: the fire alarm bit", fsmreq::RECEIVEHESAEVOZONECHANGE, "3|40|8",
         {req(fsmreq::UPDATEHESAEVOZONESTATUS, {"40", "8"}), req(fsmreq::RECEIVEHESAEVOZONESTATUS, {"41", "40", "0"}),
          req(fsmreq::UPDATEHESAEVOZONESTATUSSTATUS, {"41", "0"}),
          req(fsmreq::RECEIVEHESAEVOZONEFIREALARM, {"43", "40", "1"}),
          req(fsmreq::UPDATEHESAEVOZONEFIREALARMSTATUS, {"43", "1"}), hesa_fired("900", "8")},
         "40|8\n41|0\n42|0\n43|1\n44|0\n45|0\n"},
        {"8 to 48: low battery and supervision lost, the fire alarm gone", fsmreq::RECEIVEHESAEVOZONECHANGE, "3|40|48",
         {req(fsmreq::UPDATEHESAEVOZONESTATUS, {"40", "48"}),
          req(fsmreq::RECEIVEHESAEVOZONEFIREALARM, {"43", "40", "0"}),
          req(fsmreq::UPDATEHESAEVOZONEFIREALARMSTATUS, {"43", "0"}),
          req(fsmreq::RECEIVEHESAEVOZONELOWBATTERY, {"44", "40", "1"}),
          req(fsmreq::UPDATEHESAEVOZONELOWBATTERYSTATUS, {"44", "1"}),
          req(fsmreq::RECEIVEHESAEVOZONESUPERVISIONLOST, {"45", "40", "1"}),
          req(fsmreq::UPDATEHESAEVOZONESUPERVISIONLOSTSTATUS, {"45", "1"}), hesa_fired("900", "48")},
         "40|48\n41|0\n42|0\n43|0\n44|1\n45|1\n"},
    },
        "40, 41, 42, 43, 44, 45");
    run({
        {"-128: the alarm bit only", fsmreq::RECEIVEHESAEVOPARTITIONCHANGE, "1|50|-128",
         {req(fsmreq::UPDATEHESAEVOPARTITIONSTATUS, {"50", "-128"}),
          req(fsmreq::RECEIVEHESAEVOPARTITIONALARM, {"51", "50", "1"}),
          req(fsmreq::UPDATEHESAEVOPARTITIONALARMSTATUS, {"51", "1"})},
         "50|-128\n51|1\n52|0\n60|1\n"},
        {"an unchanged partition child fires nothing", fsmreq::RECEIVEHESAEVOPARTITIONARMED, "52|50|0", {},
         "50|-128\n51|1\n52|0\n60|1\n"},
        {"the warning's event", fsmreq::RECEIVEHESAEVOCENTRALWARNINGCHANGE, "7|60|1",
         {req("INSERTLOGMESSAGE", {"HESAEVO_SYSTEMEVENT_RECORD", "0", "Main''s door", "*", "SERVICE", "AUTOMATIC", "NO-VALUE"}),
          hesa_fired("900", "1")},
         "50|-128\n51|1\n52|0\n60|1\n"},
    },
        "50, 51, 52, 60");
    // Each bit to its own child: stay arm alone, then force and instant arm,
    // then ready, regular arm and trouble.
    run({
        {"16: stay arm only", fsmreq::RECEIVEHESAEVOPARTITIONCHANGE, "1|50|16",
         {req(fsmreq::UPDATEHESAEVOPARTITIONSTATUS, {"50", "16"}),
          req(fsmreq::RECEIVEHESAEVOPARTITIONALARM, {"51", "50", "0"}),
          req(fsmreq::UPDATEHESAEVOPARTITIONALARMSTATUS, {"51", "0"}),
          req(fsmreq::RECEIVEHESAEVOPARTITIONSTAYARM, {"56", "50", "1"}),
          req(fsmreq::UPDATEHESAEVOPARTITIONSTAYARMSTATUS, {"56", "1"})},
         "50|16\n51|0\n52|0\n53|0\n54|0\n55|0\n56|1\n57|0\n58|0\n"},
        {"40: force and instant arm", fsmreq::RECEIVEHESAEVOPARTITIONCHANGE, "1|50|40",
         {req(fsmreq::UPDATEHESAEVOPARTITIONSTATUS, {"50", "40"}),
          req(fsmreq::RECEIVEHESAEVOPARTITIONFORCEARM, {"55", "50", "1"}),
          req(fsmreq::UPDATEHESAEVOPARTITIONFORCEARMSTATUS, {"55", "1"}),
          req(fsmreq::RECEIVEHESAEVOPARTITIONSTAYARM, {"56", "50", "0"}),
          req(fsmreq::UPDATEHESAEVOPARTITIONSTAYARMSTATUS, {"56", "0"}),
          req(fsmreq::RECEIVEHESAEVOPARTITIONINSTANTARM, {"57", "50", "1"}),
          req(fsmreq::UPDATEHESAEVOPARTITIONINSTANTARMSTATUS, {"57", "1"})},
         "50|40\n51|0\n52|0\n53|0\n54|0\n55|1\n56|0\n57|1\n58|0\n"},
        {"70: ready, regular arm, trouble", fsmreq::RECEIVEHESAEVOPARTITIONCHANGE, "1|50|70",
         {req(fsmreq::UPDATEHESAEVOPARTITIONSTATUS, {"50", "70"}),
          req(fsmreq::RECEIVEHESAEVOPARTITIONREADY, {"53", "50", "1"}),
          req(fsmreq::UPDATEHESAEVOPARTITIONREADYSTATUS, {"53", "1"}),
          req(fsmreq::RECEIVEHESAEVOPARTITIONREGULARARM, {"54", "50", "1"}),
          req(fsmreq::UPDATEHESAEVOPARTITIONREGULARARMSTATUS, {"54", "1"}),
          req(fsmreq::RECEIVEHESAEVOPARTITIONFORCEARM, {"55", "50", "0"}),
          req(fsmreq::UPDATEHESAEVOPARTITIONFORCEARMSTATUS, {"55", "0"}),
          req(fsmreq::RECEIVEHESAEVOPARTITIONINSTANTARM, {"57", "50", "0"}),
          req(fsmreq::UPDATEHESAEVOPARTITIONINSTANTARMSTATUS, {"57", "0"}),
          req(fsmreq::RECEIVEHESAEVOPARTITIONTROUBLE, {"58", "50", "1"}),
          req(fsmreq::UPDATEHESAEVOPARTITIONTROUBLESTATUS, {"58", "1"})},
         "50|70\n51|0\n52|0\n53|1\n54|1\n55|0\n56|0\n57|0\n58|1\n"},
    },
        "50, 51, 52, 53, 54, 55, 56, 57, 58");
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivehesaevopartitionarmed skip processing partition id 52: "
                              "unchanged value"));
    EXPECT_EQ(sql("SELECT MESSAGE FROM HVRA_LOG WHERE TYPE = 'HESAEVO_SYSTEMEVENT_RECORD';"), "Main's door\n");
}

// The zone byte "14" is the stored 20: nothing written, the alarm child gets
// "3" and the status-byte child the byte, on every report; "10" is a change.
TEST_F(PanelIntake, TechnolifeSecZoneComparesTheByteAsANumber) {
    run({
        {"14 as stored", fsmreq::RECEIVETECHNOLIFEsecZONERCHANGE, "1|70|14",
         {req(fsmreq::RECEIVETECHNOLIFEsecZONEALARM, {"71", "70", "3"}),
          req(fsmreq::UPDATETECHNOLIFEsecZONESTATUSBYTESTATUS, {"72", "14"}), fired("900", "14")},
         "70|20\n71|3\n72|14\n"},
        {"10", fsmreq::RECEIVETECHNOLIFEsecZONEFCHANGE, "1|70|10",
         {req(fsmreq::UPDATETECHNOLIFEsecZONESTATUS, {"70", "10"}),
          req(fsmreq::RECEIVETECHNOLIFEsecZONEALARM, {"71", "70", "1"}),
          req(fsmreq::UPDATETECHNOLIFEsecZONEALARMSTATUS, {"71", "1"}),
          req(fsmreq::UPDATETECHNOLIFEsecZONESTATUSBYTESTATUS, {"72", "10"}), fired("900", "10")},
         "70|16\n71|1\n72|10\n"},
    },
        "70, 71, 72");
}

// Each of the seven bits of a partition byte reaches its child on every
// report, and only a child whose bit changed is written and fires; the byte
// "51" is the stored 81; the KNX group never fires.
TEST_F(PanelIntake, TechnolifeSecPartitionBitsReachTheirChildren) {
    const auto children = [](const char* p1, const char* p2, const char* tot, const char* ready, const char* anomaly,
                             const char* alarm, const char* excluded) {
        return Sents{req(fsmreq::RECEIVETECHNOLIFEsecPARTITIONP1, {"81", "80", p1}),
                     req(fsmreq::RECEIVETECHNOLIFEsecPARTITIONP2, {"82", "80", p2}),
                     req(fsmreq::RECEIVETECHNOLIFEsecPARTITIONTOT, {"83", "80", tot}),
                     req(fsmreq::RECEIVETECHNOLIFEsecPARTITIONREADY, {"84", "80", ready}),
                     req(fsmreq::RECEIVETECHNOLIFEsecPARTITIONANOMALY, {"85", "80", anomaly}),
                     req(fsmreq::RECEIVETECHNOLIFEsecPARTITIONALARM, {"86", "80", alarm}),
                     req(fsmreq::RECEIVETECHNOLIFEsecPARTITIONEXCLZONES, {"87", "80", excluded})};
    };
    run({
        {"51: partial 1, ready, alarm", fsmreq::RECEIVETECHNOLIFEsecPARTITIONCHANGE, "1|80|51",
         with(children("1", "0", "0", "1", "0", "1", "0"),
              {req(fsmreq::UPDATETECHNOLIFEsecPARTITIONSTATUS, {"80", "51"}),
               req(fsmreq::UPDATETECHNOLIFEsecPARTITIONP1STATUS, {"81", "1"}),
               req(fsmreq::UPDATETECHNOLIFEsecPARTITIONREADYSTATUS, {"84", "1"}),
               req(fsmreq::UPDATETECHNOLIFEsecPARTITIONALARMSTATUS, {"86", "1"}), fired("900", "51"),
               fired("903", "1")}),
         "80|81\n81|1\n82|0\n83|0\n84|1\n85|0\n86|1\n87|0\n"},
        {"51 again: the same byte, no child changes", fsmreq::RECEIVETECHNOLIFEsecPARTITIONCHANGE, "1|80|51",
         with(children("1", "0", "0", "1", "0", "1", "0"), {fired("900", "51")}),
         "80|81\n81|1\n82|0\n83|0\n84|1\n85|0\n86|1\n87|0\n"},
        {"a4: total, anomaly, excluded zones", fsmreq::RECEIVETECHNOLIFEsecPARTITIONCHANGE, "1|80|a4",
         with(children("0", "0", "1", "0", "1", "0", "1"),
              {req(fsmreq::UPDATETECHNOLIFEsecPARTITIONSTATUS, {"80", "a4"}),
               req(fsmreq::UPDATETECHNOLIFEsecPARTITIONP1STATUS, {"81", "0"}),
               req(fsmreq::UPDATETECHNOLIFEsecPARTITIONTOTSTATUS, {"83", "1"}),
               req(fsmreq::UPDATETECHNOLIFEsecPARTITIONREADYSTATUS, {"84", "0"}),
               req(fsmreq::UPDATETECHNOLIFEsecPARTITIONANOMALYSTATUS, {"85", "1"}),
               req(fsmreq::UPDATETECHNOLIFEsecPARTITIONALARMSTATUS, {"86", "0"}),
               req(fsmreq::UPDATETECHNOLIFEsecPARTITIONEXCLZONESSTATUS, {"87", "1"}), fired("900", "a4"),
               fired("903", "0")}),
         "80|164\n81|0\n82|0\n83|1\n84|0\n85|1\n86|0\n87|1\n"},
    },
        "80, 81, 82, 83, 84, 85, 86, 87");
}

// Counts, ids that are no number, objects that do not exist: the zone
// reports of Technolife security answer before the load.
TEST_F(PanelIntake, CountsAndIds) {
    const struct {
        std::string_view request;
        std::vector<std::string> params;
        int code;
    } cases[] = {
        {fsmreq::RECEIVEHESANXZONECHANGE, {"1", "10"}, 11},
        {fsmreq::RECEIVEHESANXZONECHANGE, {"1", "abc", "1"}, 12},
        {fsmreq::RECEIVEHESANXZONECHANGE, {"1", "999", "1"}, 16},
        {fsmreq::RECEIVEHESANXZONEFAULTED, {"11", "10", "1", "x"}, 11},
        {fsmreq::RECEIVEHESAEVOZONECHANGE, {"1", "40", "1", "x"}, 11},
        {fsmreq::RECEIVEHESAEVOPARTITIONCHANGE, {"1", "x5", "1"}, 12},
        {fsmreq::RECEIVEHESAEVOCENTRALWARNINGCHANGE, {"1", "999", "1"}, 16},
        {fsmreq::RECEIVETECHNOLIFEsecZONERCHANGE, {"1", "999", "1"}, 0},
        {fsmreq::RECEIVETECHNOLIFEsecZONEALARM, {"999", "70", "1"}, 0},
        {fsmreq::RECEIVETECHNOLIFEsecPARTITIONCHANGE, {"1", "999", "1"}, 16},
        {fsmreq::RECEIVETECHNOLIFEsecPARTITIONREADY, {"999", "80"}, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request));
        EXPECT_EQ(ModelFixture::request(c.request, c.params), c.code);
    }
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivehesanxzonefaulted error too few or too much parameters, "
                              "FaultedID, Value are needed"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(proxy_.taken().size(), std::size(cases));
}

}  // namespace panel_intake

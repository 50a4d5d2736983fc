// The Securforce intake through the real core and main manager on a seeded
// plant, driven by hvracmd as the gateway's loop would drive it and by a
// fake Securforce gateway that answers the run-on-element engine's command,
// with a recording proxy in front of the core; the rows are read back once
// the FIFO has drained.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "intake_fixture.h"


namespace {

using hvratest::Sent;
using hvratest::Sents;
using hvratest::fired;
using hvratest::tracked;

// Zone 10 with its alarm (11, tracked), open (12) and status-byte (13)
// children; partition 20 of central 19 with its seven children 21 to 27
// (ready tracked), and a ready child 28 of another kind of partition child;
// warning 30. 900 to 904 are acted on.
constexpr const char* kPlant =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (4, 'SFSEC', 'BUS');"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, STATUS_ID, TRACK_FLAG, IS_BOOLEAN, "
    "COMMUNICATIONSECTION_ID) VALUES "
    "(10, 'z10', 'SECURFORCE_ZONE', '', '0', 1, 1, 0, 4),"
    "(11, 'z10 alarm', 'SECURFORCE_ZONE_CHILD', '', '0', 1, 1, 0, 4),"
    "(12, 'z10 open', 'SECURFORCE_ZONE_CHILD', '', '0', 1, 0, 0, 4),"
    "(13, 'z10 byte', 'SECURFORCE_ZONE_CHILD', '', '0', 1, 0, 0, 4),"
    "(19, 'central', 'SECURFORCE_CENTRAL', 'SfCode66', '0', 1, 0, 0, 4),"
    "(20, 'p20', 'SECURFORCE_AREA', '', '0', 1, 1, 0, 4),"
    "(21, 'ready', 'SECURFORCE_PARTITION_CHILD', 'SECURFORCE_PARTITION_READY', '1', 1, 1, 0, 4),"
    "(22, 'anomaly', 'SECURFORCE_PARTITION_CHILD', 'SECURFORCE_PARTITION_ANOMALY', '1', 1, 0, 0, 4),"
    "(23, 'excluded', 'SECURFORCE_PARTITION_CHILD', 'SECURFORCE_PARTITION_EXCLUDEDZONES', '1', 1, 0, 0, 4),"
    "(24, 'p1', 'SECURFORCE_PARTITION_CHILD', 'SECURFORCE_PARTITION_P1', '1', 1, 0, 0, 4),"
    "(25, 'p2', 'SECURFORCE_PARTITION_CHILD', 'SECURFORCE_PARTITION_P2', '1', 1, 0, 0, 4),"
    "(26, 'tot', 'SECURFORCE_PARTITION_CHILD', 'SECURFORCE_PARTITION_TOT', '1', 1, 0, 0, 4),"
    "(27, 'alarm', 'SECURFORCE_PARTITION_CHILD', 'SECURFORCE_PARTITION_ALARM', '1', 1, 0, 0, 4),"
    "(28, 'other', 'SECURFORCE_PARTITION_CHILD', 'SECURFORCE_PARTITION_READY', '1', 1, 0, 0, 4),"
    "(30, 'w30', 'SECURFORCE_CENTRALWARNING', '', '0', 1, 1, 0, 4),"
    "(900, 't0', 'TESTTARGET', '', '', 1, 0, 0, NULL), (901, 't1', 'TESTTARGET', '', '', 1, 0, 0, NULL),"
    "(902, 't2', 'TESTTARGET', '', '', 1, 0, 0, NULL), (903, 't3', 'TESTTARGET', '', '', 1, 0, 0, NULL),"
    "(904, 't4', 'TESTTARGET', '', '', 1, 0, 0, NULL);"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, "
    "ORDER_NUM, ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
    "(10, 11, '', 'SETVALUE', '$VAL', 1, '', '', 'SECURFORCE_ZONEALARM_RELATION'),"
    "(10, 12, '', 'SETVALUE', '$VAL', 2, '', '', 'SECURFORCE_ZONEOPEN_RELATION'),"
    "(10, 13, '', 'SETVALUE', '$VAL', 3, '', '', 'SECURFORCE_ZONESTATUSBYTE_RELATION'),"
    "(10, 900, '', 'SETVALUE', '$VAL', 4, '', '', 'LOGIC_RELATION'),"
    "(10, 901, '', 'SETVALUE', '$VAL', 5, '', '', 'EIBGROUPOBJECT_RELATION'),"
    "(10, 10, '', 'SETVALUE', '$VAL', 6, '', '', 'LOGIC_RELATION'),"
    "(11, 902, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(11, 903, '', 'SETVALUE', '$VAL', 2, '', '', 'SECURFORCE_ZONEALARM_RELATION'),"
    "(19, 20, '', '', '', 1, '', '', 'SECURFORCE_AREACENTRAL_RELATION'),"
    "(20, 21, '', '', '', 1, '', '', 'SECURFORCE_PARTITIONREADY_RELATION'),"
    "(20, 22, '', '', '', 2, '', '', 'SECURFORCE_PARTITIONANOMALY_RELATION'),"
    "(20, 23, '', '', '', 3, '', '', 'SECURFORCE_PARTITIONEXCLUDEDZONES_RELATION'),"
    "(20, 24, '', '', '', 4, '', '', 'SECURFORCE_PARTITIONP1_RELATION'),"
    "(20, 25, '', '', '', 5, '', '', 'SECURFORCE_PARTITIONP2_RELATION'),"
    "(20, 26, '', '', '', 6, '', '', 'SECURFORCE_PARTITIONTOT_RELATION'),"
    "(20, 27, '', '', '', 7, '', '', 'SECURFORCE_PARTITIONALARM_RELATION'),"
    "(20, 904, '', 'SETVALUE', '$VAL', 8, '', '', 'LOGIC_RELATION'),"
    "(21, 903, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(30, 900, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION');";

// The user-log entry of a recorded change (its time and objects' JSON vary).
Sent logged(const std::string& kind, const std::string& poster) {
    return {"INSERTLOGMESSAGE",
            {"securforce_LOG_RECORD_CSID_4", "0", "_HVRA_DBCONSTANT_" + kind + "_LOG_MESSAGE", "*", poster, "AUTOMATIC",
             "*"}};
}
Sent req(std::string_view name, std::vector<std::string> params) { return {std::string(name), std::move(params)}; }

class SecurforceIntake : public hvratest::IntakeFixture {
protected:
    void SetUp() override {
        IntakeFixture::SetUp();
        ASSERT_EQ(sql(kPlant), "");
        ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    }

    // What a report sent once every servant it started has ended, without
    // the report itself, sorted: the children's servants run side by side.
    Sents sent_by(std::string_view request) {
        Sents sent = proxy_.taken(request);
        for (Sent& s : sent)
            if (s.name == "INSERTLOGMESSAGE" && s.params.size() == 7) s.params[3] = s.params[6] = "*";
        return hvratest::in_text_order(std::move(sent));
    }

    struct Report {
        const char* what;
        std::string_view request;
        std::string items;
        Sents sent;
        std::string rows;  // ID|CURRENT_VALUE of the objects `query` reads, afterwards
    };
    void run(const std::vector<Report>& reports, const std::string& ids) {
        for (const auto& c : reports) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(hvracmd(c.request, c.items), 0);
            ASSERT_TRUE(idle());
            EXPECT_EQ(sent_by(c.request), hvratest::in_text_order(c.sent));
            ASSERT_TRUE(drained());
            EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (" + ids + ") ORDER BY ID;"), c.rows);
        }
    }
    std::string status_ids() const {
        return sql("SELECT ID, STATUS_ID FROM HVRAD_OBJECT WHERE ID BETWEEN 19 AND 28 ORDER BY ID;");
    }

};

// Every request of the family: its count error line and answer, and the
// receivers' console lines for an object that does not exist.
TEST_F(SecurforceIntake, CountsAndLines) {
    const struct {
        std::string_view request;
        std::vector<std::string> wrong;
        const char* count_line;
    } counts[] = {
        {fsmreq::RECEIVESECURFORCEZONERCHANGE, {"1", "10"},
         "fsm_receivesecurforcezonerchange error too few or too much parameters, Zone number, ZoneID, StatusByte are "
         "needed"},
        {fsmreq::RECEIVESECURFORCEZONEFCHANGE, {"1"},
         "fsm_receivesecurforcezonefchange error too few or too much parameters, Zone number, ZoneID, StatusByte are "
         "needed"},
        {fsmreq::RECEIVESECURFORCEZONEALARM, {"11", "10", "3", "x"},
         "fsm_receivesecurforcezonealarm error too few or too much parameters, AlarmID, ZoneID, Value are needed"},
        {fsmreq::RECEIVESECURFORCEZONEOPEN, {},
         "fsm_receivesecurforcezoneopen error too few or too much parameters, OpenID, ZoneID, Value are needed"},
        {fsmreq::RECEIVESECURFORCEPARTITIONCHANGE, {"1", "20"},
         "fsm_receivesecurforcepartitionchange error too few or too much parameters, Partition number, PartitionID, "
         "StatusByte are needed"},
        {fsmreq::RECEIVESECURFORCEPARTITIONREADY, {"21", "20"},
         "fsm_receivesecurforcepartitionready error too few or too much parameters, Partition ready ID, Partition ID, "
         "Value are needed"},
        {fsmreq::RECEIVESECURFORCEPARTITIONANOMALY, {"22", "20"},
         "fsm_receivesecurforcepartitionanomaly error too few or too much parameters, Partition AnomalyID, Partition "
         "ID, Value are needed"},
        {fsmreq::RECEIVESECURFORCEPARTITIONEXCLZONES, {"23", "20"},
         "fsm_receivesecurforcepartitionexclzones error too few or too much parameters, Partition excluded zones ID, "
         "Partition ID, Value are needed"},
        {fsmreq::RECEIVESECURFORCEPARTITIONP1, {"24", "20"},
         "fsm_receivesecurforcepartitionp1 error too few or too much parameters, Partition partial1 ID, Partition ID, "
         "Value are needed"},
        {fsmreq::RECEIVESECURFORCEPARTITIONP2, {"25", "20"},
         "fsm_receivesecurforcepartitionp2 error too few or too much parameters, Partition partial2 ID, Partition ID, "
         "Value are needed"},
        {fsmreq::RECEIVESECURFORCEPARTITIONTOT, {"26", "20"},
         "fsm_receivesecurforcepartitiontot error too few or too much parameters, Partition total ID, Partition ID, "
         "Value are needed"},
        {fsmreq::RECEIVESECURFORCEPARTITIONALARM, {"27", "20"},
         "fsm_receivesecurforcepartitionalarm error too few or too much parameters, Partition alarm ID, Partition ID, "
         "Value are needed"},
        {fsmreq::RECEIVESECURFORCECENTRALWARNINGCHANGE, {"1", "30"},
         "fsm_receivesecurforcecentralwarningchange error too few or too much parameters, Central warning number, "
         "CentralWarningID, value are needed"},
        {fsmreq::UPDATESECURFORCEZONESTATUS, {"10"},
         "fsm_updatesecurforcezonestatus error too few or too much parameters: Id, Status is needed"},
        {fsmreq::UPDATESECURFORCEZONESTATUSBYTESTATUS, {"13"},
         "fsm_updatesecurforcezonestatusbytestatus error too few or too much parameters: Id, Status is needed"},
        {fsmreq::UPDATESECURFORCEZONEALARMSTATUS, {"11"},
         "fsm_updatesecurforcezonealarmstatus error too few or too much parameters: Id, Value is needed"},
        {fsmreq::UPDATESECURFORCEZONEOPENSTATUS, {"12"},
         "fsm_updatesecurforcezoneopenstatus error too few or too much parameters: Id, Value is needed"},
        {fsmreq::UPDATESECURFORCEPARTITIONSTATUS, {"20"},
         "fsm_updatesecurforcepartitionstatus error too few or too much parameters: Id, Value is needed"},
        {fsmreq::UPDATESECURFORCEPARTITIONREADYSTATUS, {"21"},
         "fsm_updatesecurforcepartitionreadystatus error too few or too much parameters: Id, Value is needed"},
        {fsmreq::UPDATESECURFORCEPARTITIONANOMALYSTATUS, {"22"},
         "fsm_updatesecurforcepartitionanomalystatus error too few or too much parameters: Id, Value is needed"},
        {fsmreq::UPDATESECURFORCEPARTITIONEXCLZONESSTATUS, {"23"},
         "fsm_updatesecurforcepartitionexclzonesstatus error too few or too much parameters: Id, Value is needed"},
        {fsmreq::UPDATESECURFORCEPARTITIONP1STATUS, {"24"},
         "fsm_updatesecurforcepartitionp1status error too few or too much parameters: Id, Value is needed"},
        {fsmreq::UPDATESECURFORCEPARTITIONP2STATUS, {"25"},
         "fsm_updatesecurforcepartitionp2status error too few or too much parameters: Id, Value is needed"},
        {fsmreq::UPDATESECURFORCEPARTITIONTOTSTATUS, {"26"},
         "fsm_updatesecurforcepartitiontotstatus error too few or too much parameters: Id, Value is needed"},
        {fsmreq::UPDATESECURFORCEPARTITIONALARMSTATUS, {"27"},
         "fsm_updatesecurforcepartitionalarmstatus error too few or too much parameters: Id, Value is needed"},
        {fsmreq::UPDATESECURFORCECENTRALWARNINGSTATUS, {"30"},
         "fsm_updatesecurforcecentralwarningstatus error too few or too much parameters: Id, Value is needed"},
        {fsmreq::UPDATESECURFORCEPARTITIONIDSTATUSID, {"20"},
         "fsm_updatesecurforcepartitionstatusid error too few or too much parameters: Id, Value is needed"},
        {fsmreq::RESETSECURFORCEPARTITIONIDSTATUSID, {},
         "fsm_resetsecurforcepartitiontotstatus error too few or too much parameters: Id is needed"},
        {fsmreq::RESETALLSECURFORCEPARTITIONIDSTATUSID, {"20"},
         "fsm_resetallsecurforcepartitionstatusid error too few or too much parameters: No parameter is needed"},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(ModelFixture::request(c.request, c.wrong), 11);
        EXPECT_TRUE(core_.printed(std::string("FSMCoreFunctions->") + c.count_line));
    }

    const struct {
        std::string_view request;
        std::vector<std::string> params;
        int code;
        const char* line;
    } lines[] = {
        {fsmreq::RECEIVESECURFORCEZONERCHANGE, {"1", "999", "14"}, 16,
         "[hvrad] Receiving datagram from SecurforceGateway: Zone number->'1', ZoneID->'999', Statusbyte->'14'"},
        {fsmreq::RECEIVESECURFORCEZONEFCHANGE, {"2", "9x", "14"}, 12,
         "[hvrad] Receiving datagram from SecurforceGateway: Zone number->'2', ZoneID->'9x', Statusbyte->'14'"},
        {fsmreq::RECEIVESECURFORCEZONEALARM, {"999", "10", "3"}, 16,
         "[hvrad] Receiving datagram from SecurforceGateway: AlarmID->'999',  ZoneID->'10', Value->3"},
        {fsmreq::RECEIVESECURFORCEZONEOPEN, {"999", "10", "1"}, 16,
         "[hvrad] Receiving datagram from SecurforceGateway: OpenID->'999',  ZoneID->'10', Value->1"},
        {fsmreq::RECEIVESECURFORCEPARTITIONCHANGE, {"3", "999", "8"}, 16,
         "[hvrad] Receiving datagram from SecurforceGateway: Partition number->'3', Partition ID->'999', "
         "Statusbyte->'8'"},
        {fsmreq::RECEIVESECURFORCEPARTITIONREADY, {"999", "20", "1"}, 16,
         "[hvrad] Receiving datagram from SecurforceGateway: Partition ready ID->'999',  Partition ID->'20', Value->1"},
        {fsmreq::RECEIVESECURFORCEPARTITIONANOMALY, {"999", "20", "1"}, 16,
         "[hvrad] Receiving datagram from SecurforceGateway: Partition anomaly ID->'999',  Partition ID->'20', "
         "Value->1"},
        {fsmreq::RECEIVESECURFORCEPARTITIONEXCLZONES, {"999", "20", "1"}, 16,
         "[hvrad] Receiving datagram from SecurforceGateway: Partition excluded zones ID->'999',  Partition ID->'20', "
         "Value->1"},
        {fsmreq::RECEIVESECURFORCEPARTITIONP1, {"999", "20", "1"}, 16,
         "[hvrad] Receiving datagram from SecurforceGateway: Partition partial1 ID->'999',  Partition ID->'20', "
         "Value->1"},
        {fsmreq::RECEIVESECURFORCEPARTITIONP2, {"999", "20", "1"}, 16,
         "[hvrad] Receiving datagram from SecurforceGateway: Partition partial2 ID->'999',  Partition ID->'20', "
         "Value->1"},
        {fsmreq::RECEIVESECURFORCEPARTITIONTOT, {"999", "20", "1"}, 16,
         "[hvrad] Receiving datagram from SecurforceGateway: Partition total ID->'999',  Partition ID->'20', Value->1"},
        {fsmreq::RECEIVESECURFORCEPARTITIONALARM, {"-27", "20", "1"}, 12,
         "[hvrad] Receiving datagram from SecurforceGateway: Partition alarm ID->'-27',  Partition ID->'20', Value->1"},
        {fsmreq::RECEIVESECURFORCECENTRALWARNINGCHANGE, {"5", "999", "1"}, 16,
         "[hvrad] Receiving datagram from SecurforceGateway: central warning number->'5', central warning "
         "ID->'999', value->'1'"},
    };
    for (const auto& c : lines) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(ModelFixture::request(c.request, c.params), c.code);
        EXPECT_TRUE(core_.printed(c.line));
    }
    // Nothing went on from a refused request.
    ASSERT_TRUE(idle());
    EXPECT_EQ(proxy_.taken().size(), std::size(counts) + std::size(lines));
}

// A zone's status byte reaches its alarm, open and status-byte children on
// every report; the zone keeps the byte's decimal value and is recorded on a
// change; the alarm child is recorded (with the zone) only when it goes to
// "3". The same byte again writes and records nothing new, yet its children
// hear it and the zone's other relations fire again.
TEST_F(SecurforceIntake, ZoneStatusBytesReachTheirChildren) {
    const Sent zone_log = logged("SECURFORCE_ZONE", "10");
    const Sent alarm_log = logged("SECURFORCE_ZONE_CHILD", "11");
    const auto children = [](const std::string& alarm, const std::string& open, const std::string& byte) {
        return Sents{req(fsmreq::RECEIVESECURFORCEZONEALARM, {"11", "10", alarm}),
                     req(fsmreq::RECEIVESECURFORCEZONEOPEN, {"12", "10", open}),
                     req(fsmreq::UPDATESECURFORCEZONESTATUSBYTESTATUS, {"13", byte})};
    };
    const auto with = [](Sents a, const Sents& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    run({
        {"4: alarm", fsmreq::RECEIVESECURFORCEZONERCHANGE, "1|10|4",
         with(children("3", "0", "4"),
              {req(fsmreq::UPDATESECURFORCEZONESTATUS, {"10", "4"}), tracked("10", "4"), zone_log, fired("900", "4"),
               req(fsmreq::UPDATESECURFORCEZONEALARMSTATUS, {"11", "3"}), tracked("11", "3"), alarm_log,
               fired("902", "3")}),
         "10|4\n11|3\n12|0\n13|4\n"},
        {"10: open, and the alarm child 1 without a record", fsmreq::RECEIVESECURFORCEZONERCHANGE, "1|10|10",
         with(children("1", "1", "10"),
              {req(fsmreq::UPDATESECURFORCEZONESTATUS, {"10", "10"}), tracked("10", "10"), zone_log,
               fired("900", "10"), req(fsmreq::UPDATESECURFORCEZONEALARMSTATUS, {"11", "1"}), fired("902", "1"),
               req(fsmreq::UPDATESECURFORCEZONEOPENSTATUS, {"12", "1"})}),
         "10|16\n11|1\n12|1\n13|10\n"},
        {"14: alarm and open, through the F family", fsmreq::RECEIVESECURFORCEZONEFCHANGE, "1|10|14",
         with(children("3", "1", "14"),
              {req(fsmreq::UPDATESECURFORCEZONESTATUS, {"10", "14"}), tracked("10", "14"), zone_log,
               fired("900", "14"), req(fsmreq::UPDATESECURFORCEZONEALARMSTATUS, {"11", "3"}), tracked("11", "3"),
               alarm_log, fired("902", "3")}),
         "10|20\n11|3\n12|1\n13|14\n"},
        {"14 again: stored as 20, no change", fsmreq::RECEIVESECURFORCEZONERCHANGE, "1|10|14",
         with(children("3", "1", "14"), {fired("900", "14")}), "10|20\n11|3\n12|1\n13|14\n"},
        {"0: all clear", fsmreq::RECEIVESECURFORCEZONERCHANGE, "1|10|0",
         with(children("0", "0", "0"),
              {req(fsmreq::UPDATESECURFORCEZONESTATUS, {"10", "0"}), tracked("10", "0"), zone_log, fired("900", "0"),
               req(fsmreq::UPDATESECURFORCEZONEALARMSTATUS, {"11", "0"}), fired("902", "0"),
               req(fsmreq::UPDATESECURFORCEZONEOPENSTATUS, {"12", "0"})}),
         "10|0\n11|0\n12|0\n13|0\n"},
    },
        "10, 11, 12, 13");
    // Four changes of the zone, two alarms; each alarm entry carries the zone.
    EXPECT_EQ(sql("SELECT POSTER, COUNT(*) FROM HVRA_LOG WHERE TYPE = 'securforce_LOG_RECORD_CSID_4' GROUP BY POSTER "
                  "ORDER BY POSTER;"),
              "10|4\n11|2\n");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRA_LOG WHERE POSTER = '11' AND ARGUMENTS LIKE '%\"parentobj\"%\"id\":10%';"),
              "2\n");
    EXPECT_TRUE(core_.printed("[hvrad] Updating Securforce Zone status (ObjId 10) value 20"));
    EXPECT_TRUE(core_.printed("[hvrad] Updating Securforce Zone status byte (ObjId 13) value 14"));
    EXPECT_TRUE(core_.printed("[hvrad] Id->'900', Condition->'NO-CONDITION', Action->'SETVALUE', Action_Value->'$VAL', "
                              "Order->'4', Optional->'NO-VALUE', Web tipology->'LOGIC_RELATION'"));
}

// Byte 8 sets none of the seven bits: every child goes to "0" (the tracked
// ready child recorded with its partition); a set bit reaches its child.
TEST_F(SecurforceIntake, PartitionByteReachesItsSevenChildren) {
    const auto children = [](const std::string& ready, const std::string& anomaly, const std::string& excluded,
                             const std::string& p1, const std::string& p2, const std::string& tot,
                             const std::string& alarm) {
        return Sents{req(fsmreq::RECEIVESECURFORCEPARTITIONREADY, {"21", "20", ready}),
                     req(fsmreq::RECEIVESECURFORCEPARTITIONANOMALY, {"22", "20", anomaly}),
                     req(fsmreq::RECEIVESECURFORCEPARTITIONEXCLZONES, {"23", "20", excluded}),
                     req(fsmreq::RECEIVESECURFORCEPARTITIONP1, {"24", "20", p1}),
                     req(fsmreq::RECEIVESECURFORCEPARTITIONP2, {"25", "20", p2}),
                     req(fsmreq::RECEIVESECURFORCEPARTITIONTOT, {"26", "20", tot}),
                     req(fsmreq::RECEIVESECURFORCEPARTITIONALARM, {"27", "20", alarm})};
    };
    Sents eight = children("0", "0", "0", "0", "0", "0", "0");
    for (const Sent& s : Sents{req(fsmreq::UPDATESECURFORCEPARTITIONSTATUS, {"20", "8"}), tracked("20", "8"),
                               logged("SECURFORCE_AREA", "20"), fired("904", "8"),
                               req(fsmreq::UPDATESECURFORCEPARTITIONREADYSTATUS, {"21", "0"}), tracked("21", "0"),
                               logged("SECURFORCE_PARTITION_CHILD", "21"), fired("903", "0"),
                               req(fsmreq::UPDATESECURFORCEPARTITIONANOMALYSTATUS, {"22", "0"}),
                               req(fsmreq::UPDATESECURFORCEPARTITIONEXCLZONESSTATUS, {"23", "0"}),
                               req(fsmreq::UPDATESECURFORCEPARTITIONP1STATUS, {"24", "0"}),
                               req(fsmreq::UPDATESECURFORCEPARTITIONP2STATUS, {"25", "0"}),
                               req(fsmreq::UPDATESECURFORCEPARTITIONTOTSTATUS, {"26", "0"}),
                               req(fsmreq::UPDATESECURFORCEPARTITIONALARMSTATUS, {"27", "0"})})
        eight.push_back(s);
    Sents d5 = children("1", "0", "1", "1", "0", "1", "1");
    for (const Sent& s : Sents{req(fsmreq::UPDATESECURFORCEPARTITIONSTATUS, {"20", "D5"}), tracked("20", "D5"),
                               logged("SECURFORCE_AREA", "20"), fired("904", "D5"),
                               req(fsmreq::UPDATESECURFORCEPARTITIONREADYSTATUS, {"21", "1"}), tracked("21", "1"),
                               logged("SECURFORCE_PARTITION_CHILD", "21"), fired("903", "1"),
                               req(fsmreq::UPDATESECURFORCEPARTITIONEXCLZONESSTATUS, {"23", "1"}),
                               req(fsmreq::UPDATESECURFORCEPARTITIONP1STATUS, {"24", "1"}),
                               req(fsmreq::UPDATESECURFORCEPARTITIONTOTSTATUS, {"26", "1"}),
                               req(fsmreq::UPDATESECURFORCEPARTITIONALARMSTATUS, {"27", "1"})})
        d5.push_back(s);
    run({
        {"8", fsmreq::RECEIVESECURFORCEPARTITIONCHANGE, "1|20|8", eight,
         "20|8\n21|0\n22|0\n23|0\n24|0\n25|0\n26|0\n27|0\n"},
        {"D5: ready, excluded zones, partial 1, total, alarm", fsmreq::RECEIVESECURFORCEPARTITIONCHANGE, "1|20|D5", d5,
         "20|213\n21|1\n22|0\n23|1\n24|1\n25|0\n26|1\n27|1\n"},
    },
        "20, 21, 22, 23, 24, 25, 26, 27");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRA_LOG WHERE POSTER = '21' AND ARGUMENTS LIKE '%\"parentobj\"%\"id\":20%';"),
              "2\n");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRA_LOG WHERE POSTER = '20' AND ARGUMENTS NOT LIKE '%parentobj%';"), "2\n");
}

// A warning fires on a change only, and is recorded with itself as parent.
TEST_F(SecurforceIntake, CentralWarningChangesOnly) {
    run({
        {"on", fsmreq::RECEIVESECURFORCECENTRALWARNINGCHANGE, "2|30|1",
         {req(fsmreq::UPDATESECURFORCECENTRALWARNINGSTATUS, {"30", "1"}), tracked("30", "1"),
          logged("SECURFORCE_CENTRALWARNING", "30"), fired("900", "1")},
         "30|1\n"},
        {"the same again", fsmreq::RECEIVESECURFORCECENTRALWARNINGCHANGE, "2|30|1", {}, "30|1\n"},
    },
        "30");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRA_LOG WHERE POSTER = '30' AND ARGUMENTS LIKE '%\"parentobj\"%\"id\":30%';"),
              "1\n");
}

// The gateway marks a partition busy once it passed the engine's command
// on (the partition and its partial 1, partial 2 and total children, no
// other child); its loop resets every partition and those three kinds of
// child, and RESETSECURFORCEPARTITIONIDSTATUSID one partition.
TEST_F(SecurforceIntake, PartitionStatusIdsReachPartialAndTotalChildren) {
    hvratest::FakeGateway securforce;
    ASSERT_NO_FATAL_FAILURE(securforce.start(
        ghvra_securforcecommand_socket_file, "Response Status: SFG-0000\n\n", [](const std::string& command) {
            const size_t at = command.find("PartitionID: ");
            const std::string partition = command.substr(at + 13, command.find('\n', at) - at - 13);
            fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::UPDATESECURFORCEPARTITIONIDSTATUSID,
                            {partition, "2"}, nullptr, FSMCORE_WAITTIME);
        }));
    EXPECT_EQ(ModelFixture::request(fsmreq::SERVICE_RUNONELEMENT,
                                    {"24", "SETVALUE", "1", "NO-OPTIONALS", "SfCode66", "WEB-HALVORA_SOAP"}),
              0);
    ASSERT_TRUE(securforce.received(1));
    EXPECT_EQ(securforce.requests()[0], "Request: SENDSECURFORCECOMMANDDATAGRAM\nSectionName: SFSEC\nCommand: 1\n"
                                        "PartitionID: 20\nPayload: 1\n\n");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(drained());
    EXPECT_EQ(status_ids(), "19|1\n20|2\n21|1\n22|1\n23|1\n24|2\n25|2\n26|2\n27|1\n28|1\n");

    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET STATUS_ID = 3 WHERE ID IN (21, 28);"), "");
    EXPECT_EQ(hvracmd(fsmreq::RESETALLSECURFORCEPARTITIONIDSTATUSID, ""), 0);
    ASSERT_TRUE(drained());
    EXPECT_EQ(status_ids(), "19|1\n20|1\n21|3\n22|1\n23|1\n24|1\n25|1\n26|1\n27|1\n28|3\n");

    EXPECT_EQ(hvracmd(fsmreq::UPDATESECURFORCEPARTITIONIDSTATUSID, "20|5"), 0);
    ASSERT_TRUE(drained());
    EXPECT_EQ(status_ids(), "19|1\n20|5\n21|3\n22|1\n23|1\n24|5\n25|5\n26|5\n27|1\n28|3\n");
    EXPECT_EQ(hvracmd(fsmreq::RESETSECURFORCEPARTITIONIDSTATUSID, "20"), 0);
    ASSERT_TRUE(drained());
    EXPECT_EQ(status_ids(), "19|1\n20|1\n21|3\n22|1\n23|1\n24|1\n25|1\n26|1\n27|1\n28|3\n");
    EXPECT_TRUE(core_.printed("[hvrad] Resetting all Securforce Partition status id value '1'"));
    EXPECT_TRUE(core_.printed("[hvrad] Resetting Securforce Partition status id (ObjId 20) value '1'"));
}

// A quote in a status byte or a status id is stored as it came; an Id that
// is not a number writes nothing.
TEST_F(SecurforceIntake, QuotesStoredUnchanged) {
    const std::string objects = sql("SELECT COUNT(*) FROM HVRAD_OBJECT;");
    EXPECT_EQ(hvracmd(fsmreq::UPDATESECURFORCEZONESTATUSBYTESTATUS, "13|it's"), 0);
    EXPECT_EQ(hvracmd(fsmreq::UPDATESECURFORCEPARTITIONIDSTATUSID, "20|2'; DELETE FROM HVRAD_OBJECT; --"), 0);
    EXPECT_EQ(ModelFixture::request(fsmreq::UPDATESECURFORCEZONESTATUS, {"10 OR 1=1", "14"}), 12);
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID IN (10, 13, 20, 24) ORDER BY ID;"),
              "10|0|1\n13|it's|1\n20|0|2'; DELETE FROM HVRAD_OBJECT; --\n24|1|2'; DELETE FROM HVRAD_OBJECT; --\n");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRAD_OBJECT;"), objects);
}

}  // namespace

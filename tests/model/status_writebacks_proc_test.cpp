// The status write-backs of the Solvo, Solvo audio, SAI, trigger, Technolife
// security, HESA NX, HESA EVO and Technolife domotics families through the
// real core and main manager, sent as a gateway's script sends them (hvracmd
// -t FSMCORE) and read back with SQLite once the FIFO has drained: every
// member's stored value in its form, the partition status-id pair and the
// reset-all on a plant with children of every kind, and what is refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "FSMCoreFunctions.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "request_codec.h"
#include "testsupport.h"

using namespace coretest;

namespace {

struct Member {
    std::string_view request;
    std::string items;     // hvracmd's list: "Id|Value"
    const char* column;    // of the object the Id names
    std::string expected;  // what the column holds afterwards
};

// One object per member, each read only by its own row: ids 1 to 66.
// The values are the senders' texts; the forms are the members'.
const std::vector<Member>& members() {
    static const std::vector<Member> all = {
        // Texts, stored as sent.
        {fsmreq::UPDATETESOLVOOBJECTSTATUS, "1|21.5", "CURRENT_VALUE", "21.5"},
        {fsmreq::UPDATESOLVOTEMPERATUREVALUESTATUS, "2|19.75", "CURRENT_VALUE", "19.75"},
        {fsmreq::UPDATESOLVOEVENTSTATESTATUS, "3|it's on", "CURRENT_VALUE", "it's on"},
        {fsmreq::UPDATESOLVOEVENTTIMINGTYPESTATUS, "4|0x02", "CURRENT_VALUE", "0x02"},
        {fsmreq::UPDATETESOLVOAUDIOOBJECTSTATUS, "5|VOL 'max'", "CURRENT_VALUE", "VOL 'max'"},
        {fsmreq::UPDATESAIPARTIALIZATIONSTATUSVALUE, "6|0101", "CURRENT_VALUE", "0101"},
        {fsmreq::UPDATESAIEMAILNOTIFICATIONBODY, "7|Alarm in 'Hall', zone 3", "CURRENT_VALUE",
         "Alarm in 'Hall', zone 3"},
        {fsmreq::UPDATETRIGGEROBJECTVALUE, "8|O'N", "CURRENT_VALUE", "O'N"},
        // Technolife security: hexadecimal, but for the zone's status byte.
        {fsmreq::UPDATETECHNOLIFEsecZONESTATUS, "9|1A", "CURRENT_VALUE", "26"},
        {fsmreq::UPDATETECHNOLIFEsecZONESTATUSBYTESTATUS, "10|1A", "CURRENT_VALUE", "1A"},
        {fsmreq::UPDATETECHNOLIFEsecZONEALARMSTATUS, "11|ff", "CURRENT_VALUE", "255"},
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONSTATUS, "12|zz", "CURRENT_VALUE", "0"},
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONREADYSTATUS, "13|0x1f", "CURRENT_VALUE", "31"},
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONANOMALYSTATUS, "14|-a", "CURRENT_VALUE", "-10"},
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONEXCLZONESSTATUS, "15|3g", "CURRENT_VALUE", "3"},
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONP1STATUS, "16|01", "CURRENT_VALUE", "1"},
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONP2STATUS, "17|10", "CURRENT_VALUE", "16"},
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONTOTSTATUS, "18|0", "CURRENT_VALUE", "0"},
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONALARMSTATUS, "19| 80", "CURRENT_VALUE", "128"},
        {fsmreq::UPDATETECHNOLIFEsecCENTRALWARNINGSTATUS, "20|7F", "CURRENT_VALUE", "127"},
        // HESA NX: hexadecimal.
        {fsmreq::UPDATEHESANXZONESTATUS, "21|1A", "CURRENT_VALUE", "26"},
        {fsmreq::UPDATEHESANXZONEFAULTEDSTATUS, "22|1", "CURRENT_VALUE", "1"},
        {fsmreq::UPDATEHESANXZONEBYPASSEDSTATUS, "23|b", "CURRENT_VALUE", "11"},
        {fsmreq::UPDATEHESANXZONETROUBLESTATUS, "24|x", "CURRENT_VALUE", "0"},
        {fsmreq::UPDATEHESANXZONEALARMMEMORYSTATUS, "25|C0", "CURRENT_VALUE", "192"},
        {fsmreq::UPDATEHESANXPARTITIONSTATUS, "26|0xFF", "CURRENT_VALUE", "255"},
        {fsmreq::UPDATEHESANXPARTITIONARMEDSTATUS, "27|2", "CURRENT_VALUE", "2"},
        {fsmreq::UPDATEHESANXPARTITIONREADYSTATUS, "28|e", "CURRENT_VALUE", "14"},
        {fsmreq::UPDATEHESANXPARTITIONSTAYMODESTATUS, "29|100", "CURRENT_VALUE", "256"},
        {fsmreq::UPDATEHESANXPARTITIONCHIMEMODESTATUS, "30|d", "CURRENT_VALUE", "13"},
        {fsmreq::UPDATEHESANXPARTITIONPREVIOUSALARMSTATUS, "31|+4", "CURRENT_VALUE", "4"},
        {fsmreq::UPDATEHESANXPARTITIONAWAYMODESTATUS, "32|a0", "CURRENT_VALUE", "160"},
        {fsmreq::UPDATEHESANXPARTITIONNIGHTMODESTATUS, "33|f1", "CURRENT_VALUE", "241"},
        {fsmreq::UPDATEHESANXPARTITIONFIREPANICSTATUS, "34|20", "CURRENT_VALUE", "32"},
        {fsmreq::UPDATEHESANXPARTITIONMEDICALPANICSTATUS, "35|c", "CURRENT_VALUE", "12"},
        {fsmreq::UPDATEHESANXPARTITIONPOLICEPANICSTATUS, "36|ab", "CURRENT_VALUE", "171"},
        {fsmreq::UPDATEHESANXCENTRALWARNINGSTATUS, "37|40", "CURRENT_VALUE", "64"},
        // HESA EVO: decimal, the leading digits.
        {fsmreq::UPDATEHESAEVOZONESTATUS, "38|1A", "CURRENT_VALUE", "1"},
        {fsmreq::UPDATEHESAEVOZONESTATUSSTATUS, "39|12", "CURRENT_VALUE", "12"},
        {fsmreq::UPDATEHESAEVOZONEALARMSTATUS, "40|A1", "CURRENT_VALUE", "0"},
        {fsmreq::UPDATEHESAEVOZONEFIREALARMSTATUS, "41|-3", "CURRENT_VALUE", "-3"},
        {fsmreq::UPDATEHESAEVOZONELOWBATTERYSTATUS, "42|0x10", "CURRENT_VALUE", "0"},
        {fsmreq::UPDATEHESAEVOZONESUPERVISIONLOSTSTATUS, "43|007", "CURRENT_VALUE", "7"},
        {fsmreq::UPDATEHESAEVOPARTITIONSTATUS, "44|255", "CURRENT_VALUE", "255"},
        {fsmreq::UPDATEHESAEVOPARTITIONARMEDSTATUS, "45|1.9", "CURRENT_VALUE", "1"},
        {fsmreq::UPDATEHESAEVOPARTITIONREADYSTATUS, "46|2", "CURRENT_VALUE", "2"},
        {fsmreq::UPDATEHESAEVOPARTITIONREGULARARMSTATUS, "47|3", "CURRENT_VALUE", "3"},
        {fsmreq::UPDATEHESAEVOPARTITIONFORCEARMSTATUS, "48|4", "CURRENT_VALUE", "4"},
        {fsmreq::UPDATEHESAEVOPARTITIONSTAYARMSTATUS, "49|5", "CURRENT_VALUE", "5"},
        {fsmreq::UPDATEHESAEVOPARTITIONINSTANTARMSTATUS, "50|6", "CURRENT_VALUE", "6"},
        {fsmreq::UPDATEHESAEVOPARTITIONTROUBLESTATUS, "51|7", "CURRENT_VALUE", "7"},
        {fsmreq::UPDATEHESAEVOPARTITIONALARMSTATUS, "52|8", "CURRENT_VALUE", "8"},
        {fsmreq::UPDATEHESAEVOCENTRALWARNINGSTATUS, "53|9", "CURRENT_VALUE", "9"},
        // Technolife domotics: reals kept with two decimals, the custom
        // values as whole numbers, the channel as a text.
        {fsmreq::UPDATETECHNOLIFEdomDEVICESTATUS, "54|-3.14159", "CURRENT_VALUE", "-3.14"},
        {fsmreq::UPDATETECHNOLIFEdomCHANNELSTATUS, "55|ON", "CURRENT_VALUE", "ON"},
        {fsmreq::UPDATETECHNOLIFEdomPROPERTYSTATUS, "56|21.5", "CURRENT_VALUE", "21.50"},
        {fsmreq::UPDATETECHNOLIFEdomCUSTOMSEASONSTATUS, "57|1.9", "CURRENT_VALUE", "1"},
        {fsmreq::UPDATETECHNOLIFEdomCUSTOMMODESTATUS, "58|2", "CURRENT_VALUE", "2"},
        // The backup keeps the value in the status; the restore clears the
        // status and leaves the value.
        {fsmreq::BACKUPTECHNOLIFEdomCHANNELSTATUS, "59", "CURRENT_VALUE, STATUS_ID", "7|7"},
        {fsmreq::RESTORETECHNOLIFEdomCHANNELSTATUS, "60", "CURRENT_VALUE, STATUS_ID", "7|0"},
        // The status-id members on objects of no partition: the object alone.
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID, "61|5", "STATUS_ID", "5"},
        {fsmreq::RESETTECHNOLIFEsecPARTITIONIDSTATUSID, "62", "STATUS_ID", "1"},
        // Leading blanks and a sign are part of a whole-number Id.
        {fsmreq::UPDATETECHNOLIFEdomPROPERTYSTATUS, " +63|abc", "CURRENT_VALUE", "0.00"},
        {fsmreq::UPDATEHESANXZONESTATUS, "64|1a2b3c4d5e", "CURRENT_VALUE", "112394521950"},
    };
    return all;
}

class StatusWriteBacks : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        ASSERT_EQ(sql("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 66) "
                      "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, STATUS_ID) "
                      "SELECT I, 'obj' || I, 'TESTOBJECT', '7', 3 FROM N;"),
                  "");
    }

    // hvracmd as a gateway's script runs it; its exit status is the core's number.
    static int hvracmd(std::string_view name, const std::string& items) {
        Process p = Process::start_program("hvracmd", {hvratest::built("clients/hvracmd/hvracmd"), "-t", "FSMCORE",
                                                       "-s", ghvra_fsmcommand_socket_file, "-f", std::string(name),
                                                       "-p", items});
        const int status = p.wait(std::chrono::seconds(10));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The FIFO has drained up to here: a mark posted behind every write before it.
    static ::testing::AssertionResult drained() {
        static int mark = 5000;
        ++mark;
        if (make_DBManager_local_nonquery("PRAGMA user_version = " + std::to_string(mark) + ";\n") < 0)
            return ::testing::AssertionFailure() << "mark not posted";
        return eventually("PRAGMA user_version;", std::to_string(mark) + "\n");
    }

    static std::vector<std::string> split(const std::string& items) {
        std::vector<std::string> out;
        size_t at = 0;
        for (size_t bar; (bar = items.find('|', at)) != std::string::npos; at = bar + 1) out.push_back(items.substr(at, bar - at));
        out.push_back(items.substr(at));
        return out;
    }

    std::string untouched() const {
        return sql("SELECT COUNT(*) FROM HVRAD_OBJECT WHERE TYPE = 'TESTOBJECT' AND (CURRENT_VALUE <> '7' OR "
                   "STATUS_ID <> 3);");
    }
};

TEST_F(StatusWriteBacks, EveryMemberStoresItsValueInItsForm) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    for (const Member& m : members()) {
        SCOPED_TRACE(std::string(m.request) + " " + m.items);
        EXPECT_EQ(hvracmd(m.request, m.items), 0);
        ASSERT_TRUE(drained());
        const std::string id = std::to_string(std::stol(split(m.items)[0]));
        EXPECT_EQ(sql(std::string("SELECT ") + m.column + " FROM HVRAD_OBJECT WHERE ID = " + id + ";"),
                  m.expected + "\n");
    }
    // Each member wrote its own object and no other.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRAD_OBJECT WHERE ID BETWEEN 65 AND 66 AND CURRENT_VALUE = '7' AND "
                  "STATUS_ID = 3;"),
              "2\n");
    // A lower-case name is the same request.
    EXPECT_EQ(hvracmd("updatehesanxzonestatus", "65|1b"), 0);
    EXPECT_EQ(hvracmd("UpdateTechnolifedomPropertyStatus", "66|0.005"), 0);
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (65, 66) ORDER BY ID;"), "27\n0.01\n");
}

// The console lines that differ between the members, as the core prints them.
TEST_F(StatusWriteBacks, ProgressLines) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const struct {
        std::string_view request;
        std::string items;
        const char* line;
    } cases[] = {
        {fsmreq::UPDATEHESANXCENTRALWARNINGSTATUS, "+37|1A", "[hvrad] Updating HesaNX Central Warning status (ObjId 37) value 26"},
        {fsmreq::UPDATEHESAEVOCENTRALWARNINGSTATUS, "53|1A",
         "[hvrad] Updating HesaEVO Partition CENTRALWARNING status (ObjId 53) value 1"},
        {fsmreq::UPDATETECHNOLIFEdomDEVICESTATUS, "54|21.456", "[hvrad] Updating Technolifedom Device (ObjId 54) value 21.46"},
        {fsmreq::UPDATETECHNOLIFEdomCUSTOMSEASONSTATUS, "57|1.9",
         "[hvrad] Updating Technolifedom CustomSeason (ObjId 57) value 1.00"},
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID, " 61|05",
         "[hvrad] Updating Technolifesec Partition status id (ObjId  61) value 05"},
        {fsmreq::RESETTECHNOLIFEsecPARTITIONIDSTATUSID, "62",
         "[hvrad] Resetting Technolifesec Partition status id (ObjId 62) value '1'"},
        {fsmreq::RESETALLTECHNOLIFEsecPARTITIONIDSTATUSID, "",
         "[hvrad] Resetting all Technolifesec Partition status id value '1'"},
        {fsmreq::UPDATESAIEMAILNOTIFICATIONBODY, "7|Alarm",
         "[hvrad] Updating SAI email notification body value : Id->'7', Value->'Alarm'"},
        {fsmreq::BACKUPTECHNOLIFEdomCHANNELSTATUS, "59", "[hvrad] Backup Technolifedom Channel (ObjId 59)"},
        {fsmreq::RESTORETECHNOLIFEdomCHANNELSTATUS, "60", "[hvrad] Restore Technolifedom Channel (ObjId 60)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(hvracmd(c.request, c.items), 0);
        EXPECT_TRUE(hvratest::wait_until([&] { return core_.printed(c.line); })) << core_.output();
    }
}

// A partition's status id reaches its partial 1, partial 2 and total
// children by their relation's kind, spelt exactly; the resets put 1 back.
// The reset-all goes by type and MSP instead: every partition, and every
// partition child whose MSP names one of the three kinds.
TEST_F(StatusWriteBacks, PartitionStatusIdsFollowRelationKindsAndMsp) {
    // Partition 100 with children 101 to 106; 106 has a P1 MSP but a kind
    // spelt in lower case. Partition 110 with its P1 child 111. 120 has the
    // MSP but not the type.
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, STATUS_ID) VALUES "
                  "(100, 'p', 'TECHNOLIFEsec_AREA', '', 3),"
                  "(101, 'p1', 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_P1', 3),"
                  "(102, 'p2', 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_P2', 3),"
                  "(103, 'tot', 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_TOT', 3),"
                  "(104, 'ready', 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_READY', 3),"
                  "(105, 'alarm', 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_ALARM', 3),"
                  "(106, 'odd', 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_P1', 3),"
                  "(110, 'q', 'TECHNOLIFEsec_AREA', '', 3),"
                  "(111, 'q1', 'TECHNOLIFEsec_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_P1', 3),"
                  "(120, 'sf', 'SECURFORCE_PARTITION_CHILD', 'TECHNOLIFEsec_PARTITION_P1', 3);"
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, RELATION_WEB_TIPOLOGY) "
                  "VALUES (100, 101, 1, 'TECHNOLIFEsec_PARTITIONP1_RELATION'),"
                  "(100, 102, 2, 'TECHNOLIFEsec_PARTITIONP2_RELATION'),"
                  "(100, 103, 3, 'TECHNOLIFEsec_PARTITIONTOT_RELATION'),"
                  "(100, 104, 4, 'TECHNOLIFEsec_PARTITIONREADY_RELATION'),"
                  "(100, 105, 5, 'TECHNOLIFEsec_PARTITIONALARM_RELATION'),"
                  "(100, 106, 6, 'technolifesec_partitionp1_relation'),"
                  "(110, 111, 1, 'TECHNOLIFEsec_PARTITIONP1_RELATION');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const std::string ids = "SELECT GROUP_CONCAT(ID || ':' || STATUS_ID, ' ') FROM (SELECT ID, STATUS_ID FROM "
                            "HVRAD_OBJECT WHERE ID >= 100 ORDER BY ID);";
    const struct {
        std::string_view request;
        std::string items;
        std::string after;
    } steps[] = {
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID, "100|5",
         "100:5 101:5 102:5 103:5 104:3 105:3 106:3 110:3 111:3 120:3\n"},
        {fsmreq::RESETTECHNOLIFEsecPARTITIONIDSTATUSID, "100",
         "100:1 101:1 102:1 103:1 104:3 105:3 106:3 110:3 111:3 120:3\n"},
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID, "110|2",
         "100:1 101:1 102:1 103:1 104:3 105:3 106:3 110:2 111:2 120:3\n"},
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID, "100|9",
         "100:9 101:9 102:9 103:9 104:3 105:3 106:3 110:2 111:2 120:3\n"},
        {fsmreq::RESETALLTECHNOLIFEsecPARTITIONIDSTATUSID, "",
         "100:1 101:1 102:1 103:1 104:3 105:3 106:1 110:1 111:1 120:3\n"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.request) + " " + s.items);
        EXPECT_EQ(hvracmd(s.request, s.items), 0);
        ASSERT_TRUE(drained());
        EXPECT_EQ(sql(ids), s.after);
    }
}

// Every refusal answers its code and posts nothing: the objects are as they
// were once the FIFO has drained.
TEST_F(StatusWriteBacks, RefusalsPostNothing) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    // One value fewer and one more for every member.
    for (const Member& m : members()) {
        std::vector<std::string> params = split(m.items);
        SCOPED_TRACE(std::string(m.request) + " " + m.items);
        params.push_back("1");
        EXPECT_EQ(request(m.request, params), FSMC_WRONG_PARAMETER_COUNT);
        params.resize(params.size() - 2);
        EXPECT_EQ(request(m.request, params), FSMC_WRONG_PARAMETER_COUNT);
    }
    EXPECT_EQ(request(fsmreq::RESETALLTECHNOLIFEsecPARTITIONIDSTATUSID, {"1"}), FSMC_WRONG_PARAMETER_COUNT);
    // An Id that is not a whole number names no row, not row 0.
    const struct {
        std::string_view request;
        std::vector<std::string> params;
    } bad_ids[] = {
        {fsmreq::UPDATESOLVOTEMPERATUREVALUESTATUS, {"abc", "21"}},
        {fsmreq::UPDATETECHNOLIFEsecZONESTATUS, {"1A", "1A"}},
        {fsmreq::UPDATEHESAEVOZONESTATUS, {"-", "1"}},
        {fsmreq::UPDATETECHNOLIFEdomPROPERTYSTATUS, {"2.5", "1"}},
        {fsmreq::BACKUPTECHNOLIFEdomCHANNELSTATUS, {"59x"}},
        {fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID, {"one", "5"}},
        {fsmreq::RESETTECHNOLIFEsecPARTITIONIDSTATUSID, {"NO-VALUE"}},
    };
    for (const auto& c : bad_ids) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(request(c.request, c.params), FSMC_INVALID_VALUE);
    }
    // The wrong-count lines of each wording.
    for (const char* line : {
             "FSMCoreFunctions->fsm_updatehesanxzonestatus error too few or too much parameters: Id, Status is needed",
             "FSMCoreFunctions->fsm_updatetechnolifesecpartitionalarmstatus error too few or too much parameters: Id, "
             "Value is needed",
             "FSMCoreFunctions->fsm_updatesaipartializationstatusvalue error too few or too much parameters, Object "
             "ID, NewValue are needed",
             "FSMCoreFunctions->fsm_updatesaiemailnotificationbody error too few or too much parameters, Object ID, "
             "New Body are needed",
             "FSMCoreFunctions2->fsm_updatetechnolifedomcustommodestatus error too few or too much parameters: Id, "
             "Value is needed",
             "FSMCoreFunctions->fsm_restoretechnolifedomchannelstatus error too few or too much parameters: Id is "
             "needed",
             "FSMCoreFunctions->fsm_resetalltechnolifesecpartitionstatusid error too few or too much parameters: No "
             "parameter is needed",
         }) {
        EXPECT_TRUE(hvratest::wait_for_syslog(line)) << line;
    }
    // A value beyond its parameter slot does not reach a handler: the core
    // drops the request (no answer) and serves the next one.
    const std::string long_value = fsmcodec::lengthmgm_request(fsmreq::UPDATETECHNOLIFEdomCHANNELSTATUS,
                                                               {"55", std::string(4000, 'v')}, "5");
    const Exchange dropped = raw_exchange({long_value});
    EXPECT_TRUE(dropped.closed);
    EXPECT_EQ(dropped.reply, "");
    ASSERT_TRUE(drained());
    EXPECT_EQ(untouched(), "0\n");
    EXPECT_EQ(request(fsmreq::UPDATETECHNOLIFEdomCHANNELSTATUS, {"55", std::string(511, '\'')}), FSMC_SUCCESS);
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 55;"), std::string(511, '\'') + "\n");
}

// Without the manager the FIFO has no reader: every member answers 13.
TEST_F(StatusWriteBacks, ClosedFifoAnswers13) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    manager_.stop();
    for (const Member& m : members()) {
        SCOPED_TRACE(std::string(m.request) + " " + m.items);
        EXPECT_EQ(request(m.request, split(m.items)), FSMC_DATABASE_FAILED);
    }
    EXPECT_EQ(request(fsmreq::RESETALLTECHNOLIFEsecPARTITIONIDSTATUSID), FSMC_DATABASE_FAILED);
    EXPECT_EQ(untouched(), "0\n");
}

}  // namespace

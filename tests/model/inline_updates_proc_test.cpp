// The core's inline object-model writes through the real core and main
// database manager: each family by a table of requests and the rows they
// leave, quotes and long values stored exactly, refusals that post nothing,
// a post that fails, and RESUMEPROCESS of a waiting servant and of others.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <string>
#include <vector>

#include "FSMCoreFunctions.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "request_codec.h"
#include "dbsettings_core.h"

using namespace coretest;
using hvratest::wait_until;

namespace {

struct Case {
    std::string_view request;
    std::vector<std::string> params;
    std::string query;     // read after the request
    std::string expected;  // what the query gives once the manager has run the post
};

class InlineUpdates : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        ASSERT_EQ(sql("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 20) "
                      "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, MIN_VALUE, VALUES_TYPE, STATUS_ID, "
                      "MSP, TRACK_FLAG) SELECT I, 'obj' || I, 'LOGIC', 'old', 'min', 'vt', 1, 'msp', 0 FROM N;"
                      "INSERT INTO HVRAD_PROCESS_CONFIGURATION (PROCESS_NAME, PROCESS_ORDER) VALUES ('FSMCore', 1);"
                      "INSERT INTO HVRA_SQLITESWAPPER_CONFIGURATION (NAME, VALUE) "
                      "VALUES ('HVRA_SQLITESWAPPER_PERIODICSWAP_FLAG', '0');"),
                  "");
    }

    void run_cases(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.request) + " " + (c.params.empty() ? "" : c.params[0]));
            EXPECT_EQ(request(c.request, c.params), FSMC_SUCCESS);
            EXPECT_TRUE(eventually(c.query, c.expected));
        }
    }

    static std::string object(int id, const char* columns) {
        return std::string("SELECT ") + columns + " FROM HVRAD_OBJECT WHERE ID = " + std::to_string(id) + ";";
    }
};

TEST_F(InlineUpdates, ObjectValuesAndStates) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const std::string quotes511(511, '\'');
    const std::string swapper_flag =
        "SELECT VALUE FROM HVRA_SQLITESWAPPER_CONFIGURATION WHERE NAME = 'HVRA_SQLITESWAPPER_PERIODICSWAP_FLAG';";
    run_cases({
        {fsmreq::UPDATEEIBGROUPOBJECTSTATUS, {"1", "21.5"}, object(1, "CURRENT_VALUE"), "21.5\n"},
        {fsmreq::UPDATELOGICCONDITIONOBJECTVALUE, {"2", "1"}, object(2, "CURRENT_VALUE"), "1\n"},
        {fsmreq::UPDATELOGICOBJECTVALUE, {"3", "it's 'on'"}, object(3, "CURRENT_VALUE"), "it's 'on'\n"},
        {fsmreq::UPDATECLOCKOBJECTSTATUS, {"4", "08:00"}, object(4, "CURRENT_VALUE"), "08:00\n"},
        {fsmreq::UPDATETIMESETOBJECTSTATUS, {"5", "ACTIVE"}, object(5, "CURRENT_VALUE"), "ACTIVE\n"},
        {fsmreq::UPDATETECNOALARMCENTRALSTATUS, {"6", "ARMED"}, object(6, "CURRENT_VALUE"), "ARMED\n"},
        {fsmreq::UPDABENTELCENTRALSTATUS, {"7", "DISARMED"}, object(7, "CURRENT_VALUE"), "DISARMED\n"},
        {fsmreq::UPDATEADDERSTATUS, {"8", "42"}, object(8, "CURRENT_VALUE"), "42\n"},
        {fsmreq::UPDATEEIBDEVICESURRENTSTATE, {"20", "3"}, object(20, "CURRENT_VALUE"), "3\n"},
        {fsmreq::UPDATEPBXELEMENTSURRENTSTATE, {"20", "RINGING"}, object(20, "CURRENT_VALUE"), "RINGING\n"},
        {fsmreq::UPDATECLIENTBROWSERSTATUS, {"19", "{\"url\":\"a,'b'\"[COMMA] \"timestamp\":1}"},
         object(19, "CURRENT_VALUE"), "{\"url\":\"a,'b'\"[COMMA] \"timestamp\":1}\n"},
        {fsmreq::UPDATECOMBINATORIALMATHOBJECTVALUE, {"9", "7.25"}, object(9, "CURRENT_VALUE"), "7.25\n"},
        // A value written to break out of its literal stays a value.
        {fsmreq::UPDATECUSTOMSCRIPTOBJECTVALUE, {"10", "x'); DELETE FROM HVRAD_OBJECT; --"},
         object(10, "CURRENT_VALUE") + "SELECT COUNT(*) FROM HVRAD_OBJECT;", "x'); DELETE FROM HVRAD_OBJECT; --\n20\n"},
        {fsmreq::UPDATESCENARIOOBJECTSTATUS, {"11", "2"}, object(11, "STATUS_ID"), "2\n"},
        {fsmreq::UPDATEABBMACREADERSTATUS, {"12", "TAG-7", "3"}, object(12, "CURRENT_VALUE, STATUS_ID"), "TAG-7|3\n"},
        {fsmreq::UPDATEABBMACENVIRONMENTOBJECTSTATUS, {"12", "3", "5"}, object(12, "CURRENT_VALUE, STATUS_ID"),
         "5|3\n"},
        {fsmreq::UPDATEABBMACENVIRONMENTOBJECTSTATUS, {"12", "3", "6"}, object(12, "CURRENT_VALUE, STATUS_ID"),
         "3|3\n"},
        // f(t) "NO-CHANGE" keeps MSP; the word in another case is a value.
        {fsmreq::UPDATEINTEGRATORSTATUS, {"13", "5.5", "4.5", "NO-CHANGE"}, object(13, "CURRENT_VALUE, MIN_VALUE, MSP"),
         "5.5|4.5|msp\n"},
        {fsmreq::UPDATEINTEGRATORSTATUS, {"14", "1", "0", "no-change"}, object(14, "CURRENT_VALUE, MIN_VALUE, MSP"),
         "1|0|no-change\n"},
        {fsmreq::UPDATETRACKFLAGONREAD, {"15", "1"}, object(15, "TRACK_FLAG"), "1\n"},
        // The reset writes the flag it is given, not 0.
        {fsmreq::RESETTRACKFLAGONREAD, {"16", "1"}, object(16, "TRACK_FLAG"), "1\n"},
        {fsmreq::RESETCOMBINATORIALMATHOBJECTVALUE, {"17"}, object(17, "CURRENT_VALUE"), "0\n"},
        {fsmreq::UPDATECUSTOMSCRIPTOBJECTSTATUSID, {"18", "3"}, object(18, "STATUS_ID"), "3\n"},
        {fsmreq::UPDATECUSTOMSCRIPTOBJECTPROCESSID, {"18", "4242"}, object(18, "VALUES_TYPE"), "4242\n"},
        {fsmreq::UPDATECUSTOMSCRIPTOBJECTPORT, {"18", "50123"}, object(18, "MIN_VALUE"), "50123\n"},
        {fsmreq::UPDATEVIRTUALOBJECTSTATUS, {"17", "it's -1.5"}, object(17, "CURRENT_VALUE"), "it's -1.5\n"},
        {fsmreq::UPDATEREMOTABLEINTERFACE_VALUE, {"16", "ON"}, object(16, "CURRENT_VALUE"), "ON\n"},
        // The longest value a slot holds, every character a quote: stored whole.
        {fsmreq::UPDATELOGICOBJECTVALUE, {"19", quotes511}, object(19, "CURRENT_VALUE"), quotes511 + "\n"},
        {fsmreq::UPDATEPROCESSSTATUS, {"FSMCore", "1700000000"},
         "SELECT PROCESS_LASTKEEPALIVETIMESTAMP FROM HVRAD_PROCESS_CONFIGURATION WHERE PROCESS_NAME = 'FSMCore';",
         "1700000000\n"},
        {fsmreq::UPDATESQLITESWAPPERPERIODICFLAG, {}, swapper_flag, "1\n"},
        {fsmreq::RESETSQLITESWAPPERPERIODICFLAG, {}, swapper_flag, "0\n"},
    });
}

// The SAI gateway's settings and event rows: every value written as sent,
// quotes and all; the source address's three keys each take their own value.
TEST_F(InlineUpdates, SaiSettingsAndEventLog) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, MSP) VALUES "
                  "(30, 'CUSTOM_WEBSERVER', 'SOLVODEV', '0', '1101'), (31, 'CUSTOM_WEBSERVER', 'SOLVOFBGA', "
                  "'DPTSAIEnable', ' 1/2/  3'), (32, 'CUSTOM_WEBSERVER', 'SOLVOFBGA', 'DPTSAIState', ' 1/2/  4');"
                  "INSERT INTO HVRA_SAI_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_SAI_FSMSTATE', '1');"
                  "INSERT INTO HVRA_EIBD_CONFIGURATION (NAME, VALUE) VALUES "
                  "('HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_ZONE', '0'), ('HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_LINE', '0'), "
                  "('HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_DEVICE', '0');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const std::string eibd = "SELECT NAME, VALUE FROM HVRA_EIBD_CONFIGURATION ORDER BY NAME;";
    const std::string log =
        "SELECT TIMESTAMP, ZONE_ID, ZONE_NUMBER, ZONE_NAME, PARTIALIZATION_ID, PARTIALIZATION_NUMBER, "
        "PARTIALIZATION_NAME, DEVICE_ID, DEVICE_ADDRESS, DEVICE_NAME, MESSAGE, EVENT_TYPE, CATEGORY FROM "
        "HVRAD_SOLVO_LOG;";
    run_cases({
        {fsmreq::UPDATESAIWEBSERVERADDRESSVALUE, {"11FA"}, object(30, "MSP"), "11FA\n"},
        // Only the group of that type moves.
        {fsmreq::UPDATESAIGROUPADDRESSVALUE, {"DPTSAIEnable", " 2/0/  1"},
         "SELECT MSP FROM HVRAD_OBJECT WHERE ID IN (31, 32) ORDER BY ID;", " 2/0/  1\n 1/2/  4\n"},
        {fsmreq::UPDATESAIFSMSTATUSVALUE, {"4"}, "SELECT VALUE FROM HVRA_SAI_CONFIGURATION;", "4\n"},
        {fsmreq::UPDATEEIBDSOURCEADDRESSVALUE, {"1", "250", "2"}, eibd,
         "HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_DEVICE|250\nHVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_LINE|2\n"
         "HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_ZONE|1\n"},
        {fsmreq::INSERTSAIEVENTNOTIFICATION,
         {"1700000000", "31", "3", "Hall's door", "21", "1", "Ground", "-1", "11FA",
          "_HVRA_DBCONSTANT_SAI_WEBSERVER_NAME", "_HVRA_DBCONSTANT_EVENT_SAI_CLASS_07", "7", "SAI"},
         log,
         "1700000000|31|3|Hall's door|21|1|Ground|-1|11FA|_HVRA_DBCONSTANT_SAI_WEBSERVER_NAME|"
         "_HVRA_DBCONSTANT_EVENT_SAI_CLASS_07|7|SAI\n"},
    });
    // A wrong count changes nothing: the mark posted last shows the FIFO ran past it.
    for (const auto& [name, params] : std::vector<std::pair<std::string_view, std::vector<std::string>>>{
             {fsmreq::UPDATEEIBDSOURCEADDRESSVALUE, {"9", "9"}},
             {fsmreq::UPDATESAIWEBSERVERADDRESSVALUE, {}},
             {fsmreq::UPDATESAIFSMSTATUSVALUE, {"1", "2"}},
             {fsmreq::INSERTSAIEVENTNOTIFICATION, std::vector<std::string>(12, "x")}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(request(name, params), FSMC_WRONG_PARAMETER_COUNT);
    }
    EXPECT_TRUE(hvratest::wait_for_syslog("FSMCoreFunctions->fsm_updateeibdsourceaddressvalue error too few or too "
                                          "much parameters, Zone, Device, Line are needed"));
    EXPECT_TRUE(hvratest::wait_for_syslog("FSMCoreFunctions->fsm_receivesaieventnotification error too few or too "
                                          "much parameters, TimeStamp, ZoneID"));
    ASSERT_EQ(request(fsmreq::UPDATELOGICOBJECTVALUE, {"20", "marker"}), FSMC_SUCCESS);
    ASSERT_TRUE(eventually(object(20, "CURRENT_VALUE"), "marker\n"));
    EXPECT_EQ(sql(eibd + "SELECT COUNT(*) FROM HVRAD_SOLVO_LOG;" + object(30, "MSP") +
                  "SELECT VALUE FROM HVRA_SAI_CONFIGURATION;"),
              "HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_DEVICE|250\nHVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_LINE|2\n"
              "HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_ZONE|1\n1\n11FA\n4\n");
    // With the FIFO's reader gone the first post fails: 13, and nothing after it is tried.
    manager_.stop();
    EXPECT_EQ(request(fsmreq::UPDATEEIBDSOURCEADDRESSVALUE, {"2", "3", "4"}), FSMC_DATABASE_FAILED);
    EXPECT_EQ(request(fsmreq::UPDATESAIFSMSTATUSVALUE, {"3"}), FSMC_DATABASE_FAILED);
    EXPECT_EQ(sql(eibd),
              "HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_DEVICE|250\nHVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_LINE|2\n"
              "HVRA_EIB_EIBDTPUART_SOURCE_ADDRESS_ZONE|1\n");
}

// The object takes the value, and so does every EIB group it reaches by a
// READ-WRITE relation, except the group whose telegram caused the update.
TEST_F(InlineUpdates, EibObjectValueReachesItsReadWriteGroups) {
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET TYPE = 'EIBGROUP' WHERE ID IN (2, 3, 4, 5);"
                  "UPDATE HVRAD_OBJECT SET TYPE = 'EIBOBJECT' WHERE ID = 1;"
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, ACCESS_MODE) VALUES "
                  "(1, 2, 0, 'READ-WRITE'), (1, 3, 1, 'READ-WRITE'), (1, 4, 2, 'READ'), (1, 6, 3, 'READ-WRITE'), "
                  "(7, 5, 0, 'READ-WRITE');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    EXPECT_EQ(request(fsmreq::UPDATEEIBOBJECTSTATUS, {"1", "O'N", "3"}), FSMC_SUCCESS);
    EXPECT_TRUE(eventually("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID <= 7;",
                           "1|O'N\n2|O'N\n3|old\n4|old\n5|old\n6|old\n7|old\n"));
}

TEST_F(InlineUpdates, PendingRequestsAndResponses) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const std::string requests =
        "SELECT ID, OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, PARAM_NUM, PARAMETERS, OPTIONAL, "
        "CALLER_ID FROM HVRAD_REQUEST ORDER BY ID;";
    const std::string responses =
        "SELECT ID, REQUEST_ID, OBJECT_ID, TYPE, STATUS_ID, ORDER_NUMBER, PARAM_NUM, PARAMETERS, OPTIONAL, CALLER_ID "
        "FROM HVRAD_RESPONSE ORDER BY ID;";
    run_cases({
        {fsmreq::INSERTREQUEST, {"5", "SOLVOSETTEMPERATURE", "100", "1700000005", "4321", "CALLER-A"}, requests,
         "1|5|SOLVOSETTEMPERATURE|100|1700000005|4321|0|NULL|NULL|CALLER-A\n"},
        // "No object" arrives as a word and is stored as object 0.
        {fsmreq::INSERTREQUEST, {"NO-VALUE", "SAIPIN", "100", "1700000005", "4322", "NO-VALUE"}, requests,
         "1|5|SOLVOSETTEMPERATURE|100|1700000005|4321|0|NULL|NULL|CALLER-A\n"
         "2|0|SAIPIN|100|1700000005|4322|0|NULL|NULL|NO-VALUE\n"},
        // An expiry after January 2038 (2100-01-01) is kept whole on the
        // 32-bit box too, not cut to 2147483647.
        {fsmreq::INSERTREQUEST, {"6", "EIBSYNCREAD", "100", "4102444800", "4323", "CALLER-A"}, requests,
         "1|5|SOLVOSETTEMPERATURE|100|1700000005|4321|0|NULL|NULL|CALLER-A\n"
         "2|0|SAIPIN|100|1700000005|4322|0|NULL|NULL|NO-VALUE\n"
         "3|6|EIBSYNCREAD|100|4102444800|4323|0|NULL|NULL|CALLER-A\n"},
        {fsmreq::UPDATEREQUESTSTATUS, {"3", "101"}, "SELECT ID, STATUS_ID FROM HVRAD_REQUEST ORDER BY ID;",
         "1|100\n2|100\n3|101\n"},
        {fsmreq::INSERTRESPONSE, {"1", "5", "SOLVOSETTEMPERATURERESPONSE", "104"}, responses,
         "1|1|5|SOLVOSETTEMPERATURERESPONSE|104|1|0|NULL|NULL|NULL\n"},
        {fsmreq::INSERTRESPONSEHAVINGPARAMETERS, {"1", "5", "SOLVOSETTEMPERATURERESPONSE", "104", "3", "a'b,c"},
         responses,
         "1|1|5|SOLVOSETTEMPERATURERESPONSE|104|1|0|NULL|NULL|NULL\n"
         "2|1|5|SOLVOSETTEMPERATURERESPONSE|104|1|3|a'b,c|NULL|NULL\n"},
        {fsmreq::INSERTBROWSERRESPONSE, {"2", "0", "BROWSERREDIRECT", "104", "http://box/?p='1'", "CALLER-B"},
         "SELECT ID, REQUEST_ID, TYPE, PARAM_NUM, PARAMETERS, CALLER_ID FROM HVRAD_RESPONSE WHERE ID = 3;",
         "3|2|BROWSERREDIRECT|1|http://box/?p='1'|CALLER-B\n"},
        // Only the caller's expired rows go; its pending row stays.
        {fsmreq::DELETEEXPIREDREQUESTS, {"CALLER-A"}, "SELECT ID FROM HVRAD_REQUEST ORDER BY ID;", "1\n2\n"},
        {fsmreq::DELETEREQUESTRESPONSE, {"1", "2"},
         "SELECT 'req', ID FROM HVRAD_REQUEST UNION ALL SELECT 'resp', ID FROM HVRAD_RESPONSE ORDER BY 1, 2;",
         "req|2\nresp|1\nresp|3\n"},
        {fsmreq::DELETEPENDINGRESPONSES, {"CALLER-B"}, "SELECT ID FROM HVRAD_RESPONSE;", "1\n"},
        {fsmreq::DELETERUNNINGPENDINGREQUESTS, {"NO-VALUE", "7"}, "SELECT ID FROM HVRAD_REQUEST;", "2\n"},
        // A scenario's clean-up takes only its registrations: the SAIPIN wait stays.
        {fsmreq::DELETERUNNINGPENDINGREQUESTS, {"NO-VALUE", "0"}, "SELECT ID FROM HVRAD_REQUEST;", "2\n"},
        {fsmreq::INSERTREQUEST, {"0", "SCENARIOEXECUTION", "100", "2147483647", "1", "NO-VALUE"},
         "SELECT COUNT(*) FROM HVRAD_REQUEST;", "2\n"},
        {fsmreq::DELETERUNNINGPENDINGREQUESTS, {"NO-VALUE", "0"}, "SELECT ID FROM HVRAD_REQUEST;", "2\n"},
    });
    ASSERT_EQ(request(fsmreq::INSERTREQUEST, {"8", "T", "100", "1", "1", "O'Hara"}), FSMC_SUCCESS);
    ASSERT_EQ(request(fsmreq::INSERTREQUEST, {"8", "SCENARIOEXECUTION", "100", "1", "1", "O'Hara"}), FSMC_SUCCESS);
    ASSERT_TRUE(eventually("SELECT TYPE FROM HVRAD_REQUEST WHERE CALLER_ID = 'O''Hara' ORDER BY ID;",
                           "T\nSCENARIOEXECUTION\n"));
    EXPECT_EQ(request(fsmreq::DELETEPENDINGREQUESTS, {"O'Hara"}), FSMC_SUCCESS);
    EXPECT_TRUE(eventually("SELECT TYPE FROM HVRAD_REQUEST WHERE CALLER_ID = 'O''Hara';", "T\n"));
}

TEST_F(InlineUpdates, LogEntries) {
    ASSERT_EQ(sql("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 5003) "
                  "INSERT INTO HVRA_LOG (ID, TYPE, MESSAGE) SELECT I, 'OLD', 'old ' || I FROM N;"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const std::string log_rows =
        "SELECT TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE, ARGUMENTS FROM HVRA_LOG WHERE TYPE <> 'OLD' "
        "ORDER BY ID;";
    run_cases({
        // The oldest 5000 rows go, in the table's order.
        {fsmreq::DELETELOGFORCED, {"NO-VALUE"}, "SELECT ID FROM HVRA_LOG ORDER BY ID;", "5001\n5002\n5003\n"},
        // A message that arrives escaped and one that does not are both
        // stored as meant; the other values are escaped by the core.
        {fsmreq::INSERTLOGMESSAGE, {"ALARM", "1", "it''s armed", "1700000000", "12", "O'Type", "{\"a\":\"b'c\"}"},
         log_rows, "ALARM|1|it's armed|1700000000|12|O'Type|{\"a\":\"b'c\"}\n"},
        {fsmreq::INSERTLOGMESSAGE, {"IN'FO", "2", "it's 'x'", "1700000001", "P'", "PT", "NO-VALUE"}, log_rows,
         "ALARM|1|it's armed|1700000000|12|O'Type|{\"a\":\"b'c\"}\n"
         "IN'FO|2|it's 'x'|1700000001|P'|PT|NO-VALUE\n"},
        {fsmreq::INSERTTECNOALARMLOGRECORD, {"TECNO", "3", "zone 'a' open", "1700000002", "4", "TECNOUT"},
         log_rows + "SELECT typeof(POST_TIMESTAMP) FROM HVRA_LOG WHERE TYPE = 'TECNO';",
         "ALARM|1|it's armed|1700000000|12|O'Type|{\"a\":\"b'c\"}\n"
         "IN'FO|2|it's 'x'|1700000001|P'|PT|NO-VALUE\n"
         "TECNO|3|zone 'a' open|1700000002|4|TECNOUT|NULL\ninteger\n"},
    });
}

// Every refusal answers its code and posts nothing; the marker posted last
// proves it, since the FIFO runs statements in the order they were posted.
TEST_F(InlineUpdates, RefusalsPostNothing) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const std::string long_quotes(511, '\'');
    const struct {
        const char* what;
        std::string_view request;
        std::vector<std::string> params;
        int code;
    } cases[] = {
        {"too few", fsmreq::UPDATELOGICOBJECTVALUE, {"1"}, FSMC_WRONG_PARAMETER_COUNT},
        {"too many", fsmreq::UPDATELOGICOBJECTVALUE, {"1", "x", "y"}, FSMC_WRONG_PARAMETER_COUNT},
        {"none allowed", fsmreq::UPDATESQLITESWAPPERPERIODICFLAG, {"1"}, FSMC_WRONG_PARAMETER_COUNT},
        {"one needed though unused", fsmreq::DELETELOGFORCED, {}, FSMC_WRONG_PARAMETER_COUNT},
        {"too few for a request row", fsmreq::INSERTREQUEST, {"1", "T", "100", "1", "1"}, FSMC_WRONG_PARAMETER_COUNT},
        {"a browser's redirect without its record", fsmreq::UPDATECLIENTBROWSERSTATUS, {"1"},
         FSMC_WRONG_PARAMETER_COUNT},
        {"Id not a number", fsmreq::UPDATELOGICOBJECTVALUE, {"abc", "x"}, FSMC_INVALID_VALUE},
        {"Id with letters after it", fsmreq::UPDATELOGICOBJECTVALUE, {"1abc", "x"}, FSMC_INVALID_VALUE},
        // Neither delete is posted when the second Id is refused.
        {"second Id", fsmreq::DELETEREQUESTRESPONSE, {"1", "one"}, FSMC_INVALID_VALUE},
    };
    ASSERT_EQ(request(fsmreq::INSERTREQUEST, {"1", "T", "100", "1", "1", "C"}), FSMC_SUCCESS);
    ASSERT_EQ(request(fsmreq::INSERTRESPONSE, {"1", "1", "TRESPONSE", "104"}), FSMC_SUCCESS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(request(c.request, c.params), c.code);
    }
    EXPECT_TRUE(hvratest::wait_for_syslog("FSMCoreFunctions->fsm_updateclientbrowservalue error too few or too much "
                                          "parameters, Id, UrlToRedirectTo are needed"));
    // Seven values of 511 quotes fit the slots but not, doubled, one FIFO
    // write; only the length-managed form carries them to the core.
    const std::string long_log = fsmcodec::lengthmgm_request(
        fsmreq::INSERTLOGMESSAGE, {long_quotes, long_quotes, "m", long_quotes, long_quotes, long_quotes, long_quotes},
        "5");
    EXPECT_EQ(raw_exchange({long_log}).reply, "Response Status: FSMC-012\nParameter Count: 0\n\n");

    ASSERT_EQ(request(fsmreq::UPDATELOGICOBJECTVALUE, {"20", "marker"}), FSMC_SUCCESS);
    ASSERT_TRUE(eventually(object(20, "CURRENT_VALUE"), "marker\n"));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRAD_OBJECT WHERE CURRENT_VALUE <> 'old';"
                  "SELECT COUNT(*) FROM HVRAD_REQUEST; SELECT COUNT(*) FROM HVRAD_RESPONSE;"
                  "SELECT COUNT(*) FROM HVRA_LOG;"
                  "SELECT VALUE FROM HVRA_SQLITESWAPPER_CONFIGURATION;"),
              "1\n1\n1\n0\n0\n");
}

// Without the manager the FIFO has no reader: the write fails and the
// request is answered with the failure, not with success.
TEST_F(InlineUpdates, FailedPostAnswers13) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    ASSERT_EQ(request(fsmreq::UPDATELOGICOBJECTVALUE, {"1", "before"}), FSMC_SUCCESS);
    ASSERT_TRUE(eventually(object(1, "CURRENT_VALUE"), "before\n"));
    manager_.stop();
    EXPECT_EQ(request(fsmreq::UPDATELOGICOBJECTVALUE, {"1", "after"}), FSMC_DATABASE_FAILED);
    EXPECT_EQ(request(fsmreq::DELETEREQUESTRESPONSE, {"1", "1"}), FSMC_DATABASE_FAILED);
    EXPECT_EQ(sql(object(1, "CURRENT_VALUE")), "before\n");
}

// The database's disk full (the RAM disk on the box; here a small one under
// the main database): the core answers each log message with success once it
// is in the FIFO, so the manager must store it once there is space again,
// all of them and in their order.
class InlineUpdatesOnAFullDisk : public InlineUpdates {
protected:
    static constexpr const char* kFiller = "/etc/hvrad/filler";
    void SetUp() override {
        ASSERT_EQ(mount("tmpfs", "/etc/hvrad", "tmpfs", 0, "size=4m"), 0) << strerror(errno);
        InlineUpdates::SetUp();
    }
    static void fill() {
        const int fd = open(kFiller, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(65536, 'x');
        for (size_t size = block.size(); size > 0; size /= 2)
            while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        close(fd);
    }
};

TEST_F(InlineUpdatesOnAFullDisk, LogMessagesAnsweredWithSuccessAreStoredOnceThereIsSpace) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    ASSERT_NO_FATAL_FAILURE(fill());
    std::string expected;
    for (int i = 1; i <= 50; ++i) {
        const std::string message = "message " + std::to_string(i);
        EXPECT_EQ(request(fsmreq::INSERTLOGMESSAGE, {"EVENT", "1", message, "1700000000", "12", "SERVICE", "NO-VALUE"}),
                  FSMC_SUCCESS);
        expected += message + "\n";
    }
    ASSERT_TRUE(wait_until([&] { return manager_.printed("database or disk is full"); })) << manager_.output();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRA_LOG;"), "0\n");
    ASSERT_EQ(unlink(kFiller), 0);
    EXPECT_TRUE(eventually("SELECT MESSAGE FROM HVRA_LOG ORDER BY ID;", expected));
}

// The two callers of the synchronous insert while a log message waits for
// space: neither may find its row stored later after it was told that the
// insert failed. The interface's caller tries again (a second interface
// would follow); the panel's user stops before its neighbour row and group
// relation are written (a USER nobody reaches would follow). Refused and
// stored nothing, each stores one whole set at its try once space is back.
TEST_F(InlineUpdatesOnAFullDisk, InsertsAnsweringTheirIdAreRefusedWhileStatementsWaitForSpace) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE) VALUES (900, '_HVRA_DBCONSTANT_USERGROUP_USER', "
                  "'USERGROUP'); INSERT INTO HVRAD_NEIGHBOUR (HOST_UID, HOST_IP_ADDRESS) VALUES ('panel-1', "
                  "'10.45.0.1');"),
              "");
    const struct {
        const char* what;
        std::string_view request;
        std::vector<std::string> params;
        int refused;       // the answer while the log message waits
        std::string rows;  // what the tries left: nothing of the refused one
        std::string once_stored;
    } cases[] = {
        {"a remotable interface", fsmreq::INSERTREMOTABLEINTERFACE, {"Porch", "REMOTABLEINTERFACE", "BOOLEAN", "0"},
         dbmg::insert_failed, "SELECT NAME FROM HVRAD_OBJECT WHERE NAME = 'Porch';", "Porch\n"},
        // Every PNL10 user with its relation to the group and the neighbour row naming it.
        {"a panel's user", fsmreq::INSERTPNL10USERANDGROUP4NEIGHBOURELEMENT, {"10.45.0.1", "panel-1", "Lobby"},
         FSMC_DATABASE_FAILED,
         "SELECT O.NAME, R.PARENTOBJ_ID, N.HOST_USERGROUPID FROM HVRAD_OBJECT O "
         "LEFT JOIN HVRAD_OBJECT_RELATION R ON R.CHILDOBJ_ID = O.ID "
         "LEFT JOIN HVRAD_NEIGHBOUR N ON N.HOST_USERID = O.ID WHERE O.TYPE = 'USER';",
         "PNL10-Lobby|900|900\n"},
    };
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    ASSERT_NO_FATAL_FAILURE(fill());
    ASSERT_EQ(request(fsmreq::INSERTLOGMESSAGE, {"EVENT", "1", "held", "1700000000", "12", "SERVICE", "NO-VALUE"}),
              FSMC_SUCCESS);
    ASSERT_TRUE(wait_until([&] { return manager_.printed("database or disk is full"); })) << manager_.output();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(request(c.request, c.params), c.refused);
    }

    ASSERT_EQ(unlink(kFiller), 0);
    ASSERT_TRUE(wait_until([&] { return manager_.printed("space again: "); })) << manager_.output();
    EXPECT_EQ(sql("SELECT MESSAGE FROM HVRA_LOG;"), "held\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sql(c.rows), "");
        EXPECT_EQ(request(c.request, c.params), FSMC_SUCCESS);
        EXPECT_TRUE(eventually(c.rows, c.once_stored));
    }
}

// A remotable interface and its relations are inserted through the manager's
// TCP port while the core waits: the reply names the new interface, and the
// rows are there when it arrives. The channel's update writes the status
// always and the peer's columns unless they say "NO-CHANGE".
TEST_F(InlineUpdates, RemotableInterfaces) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const std::string relations =
        "SELECT PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, ORDER_NUM, OPTIONAL, "
        "RELATION_WEB_TIPOLOGY FROM HVRAD_OBJECT_RELATION ORDER BY ID;";
    const struct {
        const char* what;
        std::string_view request;
        std::vector<std::string> params;
        int code;
        std::vector<std::string> reply;  // the reply's parameters
        std::string query;               // read once the reply is in
        std::string expected;
    } cases[] = {
        {"a new interface", fsmreq::INSERTREMOTABLEINTERFACE, {"Hall's lamp", "REMOTABLEINTERFACE", "BOOLEAN", "0"},
         FSMC_SUCCESS, {"21"}, object(21, "NAME, TYPE, VALUES_TYPE, STATUS_ID"),
         "Hall's lamp|REMOTABLEINTERFACE|BOOLEAN|0\n"},
        {"three values", fsmreq::INSERTREMOTABLEINTERFACE, {"n", "REMOTABLEINTERFACE", "BOOLEAN"},
         FSMC_WRONG_PARAMETER_COUNT, {"Unknown-ID"}, "SELECT MAX(ID) FROM HVRAD_OBJECT;", "21\n"},
        {"a name the insert cannot hold", fsmreq::INSERTREMOTABLEINTERFACE,
         {std::string(450, 'n'), "REMOTABLEINTERFACE", "STRING", "0"}, FSMC_INVALID_VALUE, {"Unknown-ID"},
         "SELECT MAX(ID) FROM HVRAD_OBJECT;", "21\n"},
        {"the pair of relations", fsmreq::INSERTREMOTABLEINTERFACERELATIONS,
         {"21", "3", "NO-CONDITION", "SETVALUE", "CHANGEVALUE", "$VAL", "REMOTABLEINTERFACE_RELATION"}, FSMC_SUCCESS,
         {}, relations,
         "21|3|NO-CONDITION|SETVALUE|$VAL|1|NULL|NULL\n"
         "3|21|NO-CONDITION|CHANGEVALUE|$VAL|2|CLIENTSIDE|REMOTABLEINTERFACE_RELATION\n"},
        {"an object id not a number", fsmreq::INSERTREMOTABLEINTERFACERELATIONS,
         {"21", "three", "C", "A", "B", "V", "W"}, FSMC_INVALID_VALUE, {}, "SELECT COUNT(*) FROM HVRAD_OBJECT_RELATION;",
         "2\n"},
        {"six values", fsmreq::INSERTREMOTABLEINTERFACERELATIONS, {"21", "3", "C", "A", "B", "V"},
         FSMC_WRONG_PARAMETER_COUNT, {}, "SELECT COUNT(*) FROM HVRAD_OBJECT_RELATION;", "2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> reply;
        EXPECT_EQ(fsmcore_request(ghvra_fsmcommand_socket_file, c.request, c.params, &reply, FSMCORE_WAITTIME), c.code);
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(sql(c.query), c.expected);
    }

    run_cases({
        {fsmreq::UPDATEREMOTABLEINTERFACE, {"21", "1", "77", "4"}, object(21, "STATUS_ID, MSP, OPTIONALP"),
         "1|77|4\n"},
        // Both peer slots "NO-CHANGE": only the status.
        {fsmreq::UPDATEREMOTABLEINTERFACE, {"21", "0", "NO-CHANGE", "NO-CHANGE"}, object(21, "STATUS_ID, MSP, OPTIONALP"),
         "0|77|4\n"},
        {fsmreq::UPDATEREMOTABLEINTERFACE, {"21", "1", "NO-CHANGE", "9"}, object(21, "STATUS_ID, MSP, OPTIONALP"),
         "1|77|9\n"},
    });
    EXPECT_EQ(request(fsmreq::UPDATEREMOTABLEINTERFACE, {"21", "1", "2"}), FSMC_WRONG_PARAMETER_COUNT);

    // The manager gone, the insert client's failure is the answer.
    manager_.stop();
    std::vector<std::string> reply;
    EXPECT_NE(fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::INSERTREMOTABLEINTERFACE,
                              {"x", "REMOTABLEINTERFACE", "NUMERIC", "0"}, &reply, FSMCORE_WAITTIME),
              FSMC_SUCCESS);
    EXPECT_EQ(reply, std::vector<std::string>{"Unknown-ID"});
}

class ResumeProcess : public InlineUpdates {
protected:
    char state_of(pid_t pid) const {
        for (const auto& p : hvratest::process_table())
            if (p.pid == pid) return p.state;
        return '?';
    }
    bool stopped(pid_t pid) const { return state_of(pid) == 'T'; }

    // A servant of the core: it answers an unknown name and parks itself.
    pid_t servant() {
        const size_t before = servants().size();
        EXPECT_EQ(request("NO_SUCH_REQUEST"), FSMC_UNKNOWN_REQUEST);
        EXPECT_TRUE(wait_until([&] { return servants().size() == before + 1; }));
        pid_t newest = 0;
        for (const auto& p : servants()) newest = std::max(newest, p.pid);
        return newest;
    }
    // A pending request row naming `pid` as its waiting servant.
    void register_waiting(pid_t pid) {
        const std::string text = std::to_string(pid);
        ASSERT_EQ(request(fsmreq::INSERTREQUEST, {"1", "EIBSYNCREAD", "100", "1", text, "C"}), FSMC_SUCCESS);
        ASSERT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST WHERE SERVANT_PID = " + text + ";", "1\n"));
    }
};

TEST_F(ResumeProcess, ContinuesTheServantARequestNames) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const pid_t waiting = servant();
    ASSERT_GT(waiting, 0);
    ASSERT_EQ(kill(waiting, SIGSTOP), 0);
    ASSERT_TRUE(wait_until([&] { return stopped(waiting); }));
    ASSERT_NO_FATAL_FAILURE(register_waiting(waiting));

    EXPECT_EQ(request(fsmreq::RESUMEPROCESS, {std::to_string(waiting)}), FSMC_SUCCESS);
    EXPECT_TRUE(wait_until([&] { return !stopped(waiting); }));
}

TEST_F(ResumeProcess, RefusesWhatNoRequestWaitsOn) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    // A servant of the core that no request names.
    const pid_t unnamed = servant();
    ASSERT_EQ(kill(unnamed, SIGSTOP), 0);
    // A process of another parent, named by a request row all the same.
    Process foreign = Process::fork_function([] {
        for (;;) pause();
        return 0;
    });
    ASSERT_EQ(kill(foreign.pid(), SIGSTOP), 0);
    ASSERT_TRUE(wait_until([&] { return stopped(unnamed) && stopped(foreign.pid()); }));
    ASSERT_NO_FATAL_FAILURE(register_waiting(foreign.pid()));

    const struct {
        const char* what;
        std::vector<std::string> params;
        int code;
    } cases[] = {
        {"servant without a request", {std::to_string(unnamed)}, FSMC_RESUME_FAILED},
        {"not a servant of the core", {std::to_string(foreign.pid())}, FSMC_RESUME_FAILED},
        {"no such process", {"999999"}, FSMC_RESUME_FAILED},
        {"not a number", {"abc"}, FSMC_INVALID_VALUE},
        {"a number and more", {std::to_string(foreign.pid()) + "x"}, FSMC_INVALID_VALUE},
        // Would be the caller's process group, or every process.
        {"zero", {"0"}, FSMC_INVALID_VALUE},
        {"minus one", {"-1"}, FSMC_INVALID_VALUE},
        {"no pid", {}, FSMC_WRONG_PARAMETER_COUNT},
        {"two pids", {"1", "2"}, FSMC_WRONG_PARAMETER_COUNT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(request(fsmreq::RESUMEPROCESS, c.params), c.code);
    }
    EXPECT_TRUE(stopped(unnamed));
    EXPECT_TRUE(stopped(foreign.pid()));
    kill(unnamed, SIGCONT);
    kill(foreign.pid(), SIGCONT);
}

}  // namespace

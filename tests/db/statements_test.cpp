// The statements the suite sends to its databases, with their printf
// placeholders filled in by representative values, and the check that each
// one prepares against a fresh database built from db/. Grouped by the
// component that composes them; views and table names that a setting can
// change appear under their built-in names.
#include <gtest/gtest.h>

#include "schema_db.h"

namespace {

// One row of the table below ties a statement to the database whose schema it needs and to its
// sender. The fields point at string literals, so a row owns nothing, and == on two of them would
// compare addresses, not text.
struct Statement {
    // Has to spell one of the names in hvratest::kDatabaseKinds exactly, since the test matches it
    // as text. A row that matches none of them is passed over without a failure, so check this
    // column first when adding one.
    const char* database;  // main, track, general, energyguard
    // Goes into the failure message, where it leads from a broken statement to the code that
    // composes it.
    const char* who;       // the component that sends it
    // May end with or without a semicolon or newline, as the sender has it, because that very text
    // is what has to prepare.
    const char* sql;
};

// A new row needs values that fit their place: a quote inside a literal stays doubled, as in
// 'it''s on', and LIMIT 0,5000 skips none and takes up to 5000 rows. The values need not exist in
// the database, because preparing resolves tables and columns and does not look for rows.
// HVRAD_TRACK is used under both main and track, so the first column decides which schema a
// statement is held against.
const Statement kStatements[] = {
    // Settings readers and communication sections.
    {"main", "settings reader", "SELECT D.VALUE FROM HVRA_FSM_CONFIGURATION D WHERE D.NAME = 'HVRA_FSMCORE_SERVICE_TIMEOUT';"},
    {"main", "settings reader", "SELECT D.VALUE FROM HVRA_FSMCORETICKER_CONFIGURATION D WHERE D.NAME = 'HVRA_FSMCORETICKER_TIMER';"},
    {"main", "settings reader", "SELECT D.VALUE FROM HVRA_FSMCOREKEEPALIVE_CONFIGURATION D WHERE D.NAME = 'HVRA_FSMCOREKEEPALIVE_TIMER';"},
    {"main", "settings reader", "SELECT D.VALUE FROM HVRA_FSMCOREECHOBUSPOLLER_CONFIGURATION D WHERE D.NAME = 'HVRA_FSMCOREECHOBUSPOLLER_TIMER';"},
    {"main", "settings reader", "SELECT D.VALUE FROM HVRA_SQLITESWAPPER_CONFIGURATION D WHERE D.NAME = 'HVRA_SQLITESWAPPER_TIMER';"},
    {"main", "settings reader", "SELECT D.VALUE FROM HVRA_ABBMAC_CONFIGURATION D WHERE D.NAME = 'HVRA_ABBMAC_PLANTCODE';"},
    {"main", "settings reader", "SELECT VALUE FROM HVRA_WEB_CONFIGURATION WHERE NAME = 'vivaldi_central_firmware_version';"},
    {"main", "communication sections", "SELECT CS.ID, CS.NAME, CS.DESCRIPTION FROM HVRAD_COMMUNICATION_SECTION CS WHERE CS.TYPE = 'EIB' AND CS.ENABLE_FLAG=1;"},
    {"main", "communication sections", "SELECT CS.ID, CS.NAME, CS.DESCRIPTION FROM HVRAD_COMMUNICATION_SECTION CS WHERE CS.TYPE = 'HESANX' AND CS.ENABLE_FLAG=1 AND CS.PROCESS_ID='7';"},
    {"main", "communication sections", "SELECT D.NAME, D.VALUE FROM HVRA_EIB_CONFIGURATION D WHERE D.SECTION_ID = 1;"},
    {"main", "communication sections", "SELECT CS.NAME FROM HVRAD_COMMUNICATION_SECTION CS WHERE CS.ID = 1;"},

    // Watchdog and core bookkeeping.
    {"main", "watchdog", "SELECT PR.PROCESS_NAME, PR.PROCESS_DESCRIPTION, PR.PROCESS_ORDER, PR.PROCESS_DELAYONSTARTUP, PR.ID FROM HVRAD_PROCESS_CONFIGURATION PR WHERE PR.PROCESS_ORDER > 0 ORDER BY PR.PROCESS_ORDER;"},
    {"main", "core start-up", "DELETE FROM HVRAD_REQUEST"},
    {"main", "core start-up", "DELETE FROM HVRAD_RESPONSE"},
    {"main", "core start-up", "UPDATE HVRAD_OBJECT SET STATUS_ID='0' WHERE TYPE='CSCMD'"},
    {"main", "core start-up", "UPDATE HVRAD_PROCESS_CONFIGURATION SET PROCESS_LASTKEEPALIVETIMESTAMP='0' WHERE PROCESS_NAME='FSMCore'"},
    {"main", "core start-up", "DELETE FROM HVRAD_NEIGHBOUR WHERE HOST_UID='NO-VALUE'"},
    {"main", "core start-up", "UPDATE HVRAD_NEIGHBOUR SET HOST_STATUS='OFFLINE'"},
    {"main", "core start-up", "SELECT O.ID, O.MSP FROM HVRAD_OBJECT O WHERE O.TYPE='INTEGRATOR'"},
    {"main", "core autorun", "SELECT O.ID, O.CURRENT_VALUE, O.OPTIONALP, T.ALLOWED_ACTIONS FROM HVRAD_OBJECT O, HVRAD_OBJECT_TYPES T WHERE O.TYPE=T.TYPE AND O.OPTIONALP LIKE '%startup=1%'"},
    {"main", "ticker", "SELECT RQ.ID, RQ.OBJECT_ID, RQ.TYPE, RQ.STATUS_ID, RQ.EXPIREDATETIME, RQ.SERVANT_PID, RQ.PARAM_NUM, RQ.PARAMETERS, RQ.OPTIONAL, RQ.CALLER_ID FROM HVRAD_REQUEST RQ WHERE RQ.EXPIREDATETIME < 1700000000 AND RQ.STATUS_ID = 100;"},
    {"main", "log clean-up", "SELECT COUNT(*) AS RECCOUNT, AVG(DL.ID) AS RECAVGID FROM HVRA_LOG DL;"},
    {"main", "log clean-up", "DELETE FROM HVRA_LOG WHERE ID IN (SELECT ID FROM HVRA_LOG WHERE 1 LIMIT 0,5000)"},
    {"main", "track clean-up", "SELECT COUNT(*) AS RECCOUNT, AVG(TR.ID) AS RECAVGID FROM HVRAD_TRACK TR;"},
    {"main", "inline log", "INSERT INTO HVRA_LOG (TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE, ARGUMENTS) VALUES ('ALARM', 'ERROR', 'it''s on', '1700000000', 'SERVICE', 'SYSTEM', '{}')\n"},
    {"main", "inline log", "INSERT INTO HVRA_LOG (ID, TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE) VALUES (NULL, 'PESS_LOG_RECORD', 'INFO', 'm', 1700000000, '12', 'PESS')"},
    {"main", "device monitor", "SELECT D.DEVICE_ID, D.ADDRESS, D.CURRENT_STATE FROM 'HVRA_EIBDMONITOR_DEVICES' D;"},
    {"main", "product tag", "select PRODUCT_ID from hvra_web_product where IS_ACTIVE=1 order by id desc;"},

    // Track database.
    {"track", "track insert", "INSERT INTO HVRAD_TRACK (TRACKED_OBJID, TRACKED_OBJVALUE, TRACK_TIME, TRACK_DATE, TRACK_DAYOFWEEK, TRACK_OPTIONALS) VALUES ('12', '21.5', '10:00:00', '2024-01-01', '1', 'NO-OPTIONALS')"},
    {"track", "track clean-up", "SELECT COUNT(*) AS RECCOUNT FROM HVRAD_TRACK TR;"},
    {"track", "track clean-up", "DELETE FROM HVRAD_TRACK WHERE ID IN (SELECT ID FROM HVRAD_TRACK WHERE 1 LIMIT 0,50000)"},
    {"track", "bus data log", "INSERT INTO HVRAD_BUSDATALOG (ID, TIMESTAMP, SOURCEADDRESS, DESTADDRESS, FRAMETYPE, DATALENGTH, PAYLOADRAW, COMPLETEDATAGRAM, EISTYPERAW, PAYLOADENCODED) VALUES (NULL, '1700000000', '1.1.20', '1/0/1', 'WRITE', '1', '01', 'BC11140801E10081', '1', '1')\n"},
    {"track", "bus data log", "SELECT COUNT(*) AS RECCOUNT FROM HVRAD_BUSDATALOG DL;"},
    {"track", "bus data log", "DELETE FROM HVRAD_BUSDATALOG WHERE ID IN (SELECT ID FROM HVRAD_BUSDATALOG WHERE 1 LIMIT 0,25000)"},

    // Energy-guard database.
    {"energyguard", "energy-guard track", "INSERT INTO HVRAD_QEG_TRACK (ID, TNAME, TDESCRIPTION, TVALUE, THOUR, TMINUTE, TSECOND, TYEAR, TMONTH, TDAY, TDAYOFWEEK, TWEEKNUMBER, TTIMESTAMP) VALUES (NULL, 'meter', 'main meter', '3.2', 10, 0, 0, 2024, 1, 1, 1, 1, 1704103200)\n"},
};

// Walks the database kinds, builds one database for each and prepares the rows of that kind on it.
// A column renamed in the schema but not in a statement shows up here as a failed prepare.
TEST(SuiteStatements, EachPreparesAgainstAFreshDatabase) {
    for (const char* kind : hvratest::kDatabaseKinds) {
        // A new object for each kind keeps the schemas apart. With one shared database, a track
        // statement could prepare against a table that belongs to main, and the mix-up would go
        // unseen.
        hvratest::Database db;
        hvratest::load(db, kind);
        for (const auto& s : kStatements) {
            // One side becomes a std::string so that != compares characters. For the kind
            // energyguard, the single energy-guard insert gets past this line and the other rows
            // are skipped.
            if (std::string(s.database) != kind) continue;
            // An empty text from prepare_error stands for success. EXPECT rather than ASSERT lets
            // the loop go on, so one run lists the broken statements together.
            EXPECT_EQ(db.prepare_error(s.sql), "") << s.who << ": " << s.sql;
        }
    }
}

}  // namespace

// Guards the schema in db/: every file loads, every view resolves, the object
// table keeps the record's column order, and the statements the suite composes
// prepare against a fresh database. A renamed or dropped column otherwise
// shows up only as a failed query at run time, deep inside a gateway.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "schema_db.h"

namespace {

using hvratest::Database;
using hvratest::db_file;
using hvratest::load;

// Each database is built afresh for its kind, once with the schema alone and once with the demo
// rows on top.
TEST(SchemaFiles, EachSchemaAndDemoSetLoadsAndEveryViewResolves) {
    for (const char* kind : hvratest::kDatabaseKinds) {
        for (const bool demo : {false, true}) {
            // A demo set is optional, so a kind without one is skipped. The plain schema file has
            // no such exception and must load.
            if (demo && !hvratest::path_exists(db_file(std::string("demo-") + kind + ".sql"))) continue;
            SCOPED_TRACE(std::string(kind) + (demo ? " with demo" : ""));
            Database db;
            load(db, kind, demo);
            // SQLite checks a view's body only when it is used.
            for (const auto& view : db.column("SELECT name FROM sqlite_master WHERE type = 'view'"))
                EXPECT_EQ(db.prepare_error("SELECT * FROM \"" + view + "\""), "") << view;
        }
    }
}

TEST(SchemaFiles, ObjectTableStartsWithTheRecordColumnsInRecordOrder) {
    // The object loader reads these positionally (SELECT O.ID, O.NAME, ...).
    const std::vector<std::string> record = {
        "ID",         "NAME",          "DESCRIPTION",  "TYPE",         "MIN_VALUE",
        "MAX_VALUE",  "CURRENT_VALUE", "VALUES_TYPE",  "STATUS_ID",    "IS_READABLE",
        "IS_WRITABLE", "IS_VISIBLE",   "IS_STOPPABLE", "MSP",          "OPTIONALP",
        "COMMUNICATIONSECTION_ID", "TRACK_FLAG", "IS_BOOLEAN", "HAS_GRANT", "GRANT_HASHCODE",
        "TRACK_FLAG_ONREAD"};
    Database db;
    load(db, "main");
    auto columns = db.column("SELECT name FROM pragma_table_info('HVRAD_OBJECT') ORDER BY cid");
    // The size is checked before the resize below, which would otherwise pad a short list with
    // empty names. Columns after the record's last one are allowed, since the list is cut to the
    // record's length before the comparison.
    ASSERT_GE(columns.size(), record.size());
    columns.resize(record.size());
    EXPECT_EQ(columns, record);
}

TEST(SchemaFiles, DemoRowsReferToRowsThatExist) {
    Database db;
    load(db, "main", true);
    // Each query selects the rows whose reference leads nowhere, so an empty result means that the
    // references hold. An id of -1 stands for no section or no process and is left out of the
    // check.
    const struct {
        const char* what;
        const char* orphans;
    } checks[] = {
        {"relation ends",
         "SELECT ID FROM HVRAD_OBJECT_RELATION WHERE PARENTOBJ_ID NOT IN (SELECT ID FROM HVRAD_OBJECT)"
         " OR CHILDOBJ_ID NOT IN (SELECT ID FROM HVRAD_OBJECT)"},
        {"object sections",
         "SELECT ID FROM HVRAD_OBJECT WHERE COMMUNICATIONSECTION_ID <> -1"
         " AND COMMUNICATIONSECTION_ID NOT IN (SELECT ID FROM HVRAD_COMMUNICATION_SECTION)"},
        {"section processes",
         "SELECT ID FROM HVRAD_COMMUNICATION_SECTION WHERE PROCESS_ID <> -1"
         " AND PROCESS_ID NOT IN (SELECT ID FROM HVRAD_PROCESS_CONFIGURATION)"},
        {"KNX properties", "SELECT NAME FROM HVRA_EIB_CONFIGURATION WHERE SECTION_ID NOT IN"
                           " (SELECT ID FROM HVRAD_COMMUNICATION_SECTION WHERE TYPE = 'EIB')"},
    };
    // A query that can't be prepared would also give an empty list, but column() records a failure
    // of its own in that case.
    for (const auto& c : checks) EXPECT_TRUE(db.column(c.orphans).empty()) << c.what;

    // Names the watchdog accepts (it skips any other name with an error).
    const std::set<std::string> accepted = {
        "FSMCore", "EIBGateway", "MARTINGateway", "ECHOBUSGateway", "SMSTOOLGateway",
        "LINTRONICGateway", "ELKRONGateway", "TECNOUTGateway", "VIVALDIGateway", "BENTELGateway",
        "IBSGateway", "TUTONDOGateway", "TUTONDOMondoTGateway", "VANTAGEGateway",
        "TECHNOLIFEsecGateway", "HESANXGateway", "EIBDGateway", "SolvoGateway",
        "TECHNOLIFEdomGateway", "HESAEVOGateway", "SAIGateway", "SOLVOAUDIOGateway", "BRIDGEGateway",
        "ScheduleManager", "EDPGateway", "SECURFORCEGateway", "EIBDBusMonitorGateway", "PESSGateway",
        "BRIDGEPESSGateway", "FSMCoreKeepAlive", "FSMCoreTicker", "FSMCoreEchobusPoller"};
    // Only processes with an order above 0 are checked against the names.
    const auto names = db.column("SELECT PROCESS_NAME FROM HVRAD_PROCESS_CONFIGURATION WHERE PROCESS_ORDER > 0");
    // Without this check a demo set with no such process would pass the loop below without testing
    // a name.
    EXPECT_FALSE(names.empty());
    for (const auto& name : names) EXPECT_TRUE(accepted.count(name)) << name;
}

// The inserted rows are the smallest set that gives each view something to compute and, for the
// schedules, something to leave out.
TEST(SchemaFiles, ViewsDeriveWhatTheGatewaysAndTheScheduleManagerRead) {
    // The views that compute a column (split an MSP, follow a relation, pick
    // today's schedules) are the part of the schema that can be wrong while
    // still preparing.
    Database db;
    load(db, "main");
    // Zones R5 and F7 must land in separate views as 5 and 7, and 3.12 must split into 3 and 12.
    // Channel 5 takes its card number 9 from its parent module 4. Schedule 11 carries today's
    // weekday and 12 tomorrow's, where the remainder by 7 turns Saturday's 6 + 1 into Sunday's 0.
    // Schedule 13 lists month-day dates separated by semicolons, today's among them.
    ASSERT_EQ(db.exec(R"sql(
        INSERT INTO HVRAD_OBJECT (ID, TYPE, MSP, CURRENT_VALUE) VALUES
            (1, 'SECURFORCE_ZONE', 'R5', ''), (2, 'SECURFORCE_ZONE', 'F7', ''),
            (3, 'TECNOALARM_OUTPUT', '3.12', ''),
            (4, 'ECHOBUS_MODULE', '9', ''), (5, 'ECHOBUS_CHANNEL', '2', ''),
            (6, 'VIVALDI_CENTRAL', '1', ''), (7, 'VIVALDI_RC20', '4', ''), (8, 'VIVALDI_VOLUME', '', ''),
            (10, 'LOGIC', '', ''),
            (11, 'DAILYSCHEDULE', strftime('%w', 'now', 'localtime'), '[{"h":7[COMMA]"m":0}]'),
            (12, 'DAILYSCHEDULE', (strftime('%w', 'now', 'localtime') + 1) % 7, '[]'),
            (13, 'DAILYSCHEDULE', '01-01;' || strftime('%m-%d', 'now', 'localtime'), '[]');
        INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, RELATION_WEB_TIPOLOGY) VALUES
            (4, 5, 1, 'ECHOBUS_MODULECHANNEL_RELATION'), (6, 7, 1, 'VIVALDI_CENTRAL_RELATION'),
            (7, 8, 1, 'VIVALDI_RC20_RELATION'),
            (10, 11, 1, 'DAILYSCHEDULE_WEEKLY_RELATION'), (10, 12, 2, 'DAILYSCHEDULE_WEEKLY_RELATION'),
            (10, 13, 3, 'DAILYSCHEDULE_YEARLY_RELATION');
    )sql"),
              "");
    // Schedule 12 must be missing from the last result, as its weekday is tomorrow's.
    const struct {
        // The columns are joined into one text because column() returns only the first column of a
        // row.
        const char* query;
        std::vector<std::string> rows;
    } cases[] = {
        {"SELECT ID || ':' || ZONENUM FROM HVRA_SECURFORCEGATEWAY_SECURFORCEZONESR", {"1:5"}},
        {"SELECT ID || ':' || ZONENUM FROM HVRA_SECURFORCEGATEWAY_SECURFORCEZONESF", {"2:7"}},
        {"SELECT EXPOUTNUM || '/' || OUTPUTNUM FROM HVRA_TECNOUTGATEWAY_TECNOUTOUTPUTS", {"3/12"}},
        {"SELECT ID || ':' || CARDNUM FROM HVRA_ECHOBUSGATEWAY_ECHOBUSCHANNELS", {"5:9"}},
        {"SELECT ID || ':' || CENTRALID || ':' || RCID FROM HVRA_VIVALDIGATEWAY_VIVALDIZONES", {"7:1:4"}},
        {"SELECT ID || ':' || RCID || ':' || TIPOLOGY FROM HVRA_VIVALDIGATEWAY_VIVALDICONTROLS", {"8:7:VIVALDI_VOLUME"}},
        {"SELECT OBJECT_ID || ':' || SCHEDULE_ID || ':' || TIPOLOGY FROM HVRA_SCHEDULEMANAGER_TODAYSCHEDULES",
         {"10:11:DAILYSCHEDULE_WEEKLY_RELATION", "10:13:DAILYSCHEDULE_YEARLY_RELATION"}},
    };
    // The lists are compared in order, so the rows must also come in the sequence given above.
    for (const auto& c : cases) EXPECT_EQ(db.column(c.query), c.rows) << c.query;
}

// Each built file is compared with a database loaded from the same sources during the test, so a
// file left over from an older schema shows up as a difference.
TEST(FixtureDatabases, BuiltFilesHoldTheSchemaOfTheirSources) {
    // The build makes these with scripts/mkdb; other tests copy them.
    const struct {
        const char* file;
        const char* kind;
        // Says whether the demo rows are loaded into the fresh database too, to match how the file
        // was built.
        bool demo;
    } fixtures[] = {
        {"main.db", "main", false},        {"main-demo.db", "main", true},
        {"track.db", "track", false},      {"general.db", "general", false},
        {"energyguard.db", "energyguard", false},
    };
    // Sorting by the joined type and name makes the comparison independent of the order in which
    // the objects were created.
    const char* const objects = "SELECT type || ' ' || name FROM sqlite_master ORDER BY 1";
    // The object names say nothing about rows, so this count is what checks that the demo data
    // went into the file.
    const char* const rows = "SELECT COUNT(*) FROM HVRAD_PROCESS_CONFIGURATION";
    for (const auto& f : fixtures) {
        const std::string path = hvratest::binary_dir() + "/db/" + f.file;
        // A missing file ends the test here with its path, before an open that would fail on it.
        ASSERT_TRUE(hvratest::path_exists(path)) << path;
        // Opened from a path, the database is read-only, so the file that other tests copy stays
        // as it was built.
        Database built(path);
        Database fresh;
        load(fresh, f.kind, f.demo);
        EXPECT_EQ(built.column(objects), fresh.column(objects)) << f.file;
        // Both main files pass through here, one without and one with the demo rows; for the other
        // kinds the object list is the whole comparison.
        if (std::string(f.kind) == "main") {
            EXPECT_EQ(built.column(rows), fresh.column(rows)) << f.file;
        }
    }
}

}  // namespace

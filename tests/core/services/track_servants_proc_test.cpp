// The core's track-database servants with the real core and track database
// manager: a tracked value reaches the table at the privilege flush, the size
// checks trigger the forced deletion exactly at their limits, and the
// answers when the manager is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DBManagerTrack.h"
#include "FSMCoreFunctions.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"

using namespace coretest;
using hvratest::wait_until;

namespace {

class TrackServants : public TrackedModelFixture {
protected:

    static std::string sqlf(const char* file, const std::string& statement) { return sql(statement, file); }

    size_t core_lines(const std::string& text) const {
        const std::string out = core_.output();
        size_t n = 0;
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    }

};

TEST_F(TrackServants, TrackedValueArrivesAtThePrivilegeFlush) {
    ASSERT_NO_FATAL_FAILURE(start_track_manager());
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    EXPECT_EQ(request(fsmreq::INSERTTRACKMESSAGE, {"12", "O'N", "08:00:00", "2026-12-16", "3", "NO-OPTIONALS"}),
              FSMC_SUCCESS);
    EXPECT_EQ(request(fsmreq::INSERTTRACKMESSAGE, {"12", "OFF", "08:00:00", "2026-12-16", "3"}),
              FSMC_WRONG_PARAMETER_COUNT);
    // Held in the privilege process's log until its flush.
    const std::string rows = "SELECT TRACKED_OBJID, TRACKED_OBJVALUE, TRACK_TIME, TRACK_DATE, TRACK_DAYOFWEEK, "
                             "TRACK_OPTIONALS FROM HVRAD_TRACK;";
    EXPECT_EQ(sqlf(kWorkingTrackDb, rows), "");
    ASSERT_EQ(dbmanager_track_flush_request(ghvra_database_trk_internet_port, "DB-FLUSH", "0", 2), 0);
    EXPECT_EQ(sqlf(kWorkingTrackDb, rows), "12|O'N|08:00:00|2026-12-16|3|NO-OPTIONALS\n");
}

// The limit itself triggers the deletion, one row less does not: the bus
// monitor's fixed 25000 rows, and the track table's setting (3 here).
TEST_F(TrackServants, SizeChecksDeleteFromTheLimitOn) {
    ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_FSMCORE_TRACKTABLE_RECORD_LIMIT', '3');"),
              "");
    sqlf(kTrackDb, "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 24999) "
              "INSERT INTO HVRAD_BUSDATALOG (ID, TIMESTAMP) SELECT I, 't' || I FROM N;"
              "INSERT INTO HVRAD_TRACK (ID, TRACKED_OBJID) VALUES (1, '1'), (2, '2');");
    ASSERT_NO_FATAL_FAILURE(start_track_manager());
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());

    const struct {
        std::string_view check;
        const char* add_one_row;
        const char* below;
        const char* reached;
        const char* deleted;
        const char* count;
    } tables[] = {
        {fsmreq::CLEARKNXMONITORTABLE, "INSERT INTO HVRAD_BUSDATALOG (ID) VALUES (25000);",
         "[hvrad] Safer KNX log record limit not reached", "[hvrad] Safer KNX log record limit reached",
         "Old KNXLOG records from HalvoraTrack.db deleted successfully", "SELECT COUNT(*) FROM HVRAD_BUSDATALOG;"},
        {fsmreq::CLEARTRACKTRKTABLE, "INSERT INTO HVRAD_TRACK (ID) VALUES (3);",
         "[hvrad] Safer track record limit not reached", "[hvrad] Safer track record limit reached",
         "Old TRACK records from HalvoraTrack.db deleted successfully", "SELECT COUNT(*) FROM HVRAD_TRACK;"},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(std::string(t.check));
        EXPECT_EQ(request(t.check), FSMC_SUCCESS);
        ASSERT_TRUE(wait_until([&] { return core_lines(t.below) == 1; })) << core_.output();
        EXPECT_EQ(core_lines(t.reached), 0u);

        // The track process counts on the file it opened; one row more reaches the limit.
        sqlf(kTrackDb, t.add_one_row);
        EXPECT_EQ(request(t.check), FSMC_SUCCESS);
        // The compaction comes last, after the deletion's answer.
        const size_t compacted = t.check == fsmreq::CLEARKNXMONITORTABLE ? 1 : 2;
        ASSERT_TRUE(wait_until([&] { return core_lines("HalvoraTrack.db vacuumized successfully") == compacted; }))
            << core_.output();
        EXPECT_EQ(core_lines(t.reached), 1u);
        EXPECT_EQ(core_lines(t.deleted), 1u);
    }
    // The deletions reach the working copy at the track process's flush; it
    // held the rows of the fixture, not the ones added after the start.
    EXPECT_EQ(sqlf(kWorkingTrackDb, "SELECT COUNT(*) FROM HVRAD_BUSDATALOG; SELECT COUNT(*) FROM HVRAD_TRACK;"),
              "24999\n2\n");
    ASSERT_EQ(dbmanager_track_flush_request(ghvra_database_trk_internet_port, "DB-FLUSH", "0", 1), 0);
    EXPECT_EQ(sqlf(kWorkingTrackDb, "SELECT COUNT(*) FROM HVRAD_BUSDATALOG; SELECT COUNT(*) FROM HVRAD_TRACK;"),
              "0\n0\n");
}

// Without a track manager: the insert and the deletion fail, the size check
// has answered before it asks, and wrong counts are refused first.
TEST_F(TrackServants, AnswersWithoutTheTrackManager) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    const struct {
        std::string_view request;
        std::vector<std::string> params;
        int code;
    } cases[] = {
        {fsmreq::INSERTTRACKMESSAGE, {"1", "v", "00:00:00", "2026-01-01", "4", "NO-OPTIONALS"}, FSMC_DATABASE_FAILED},
        {fsmreq::CLEARTRACKTRKTABLE, {}, FSMC_SUCCESS},
        {fsmreq::CLEARKNXMONITORTABLE, {}, FSMC_SUCCESS},
        {fsmreq::CLEARTRACKTRKTABLE, {"NO-VALUE"}, FSMC_WRONG_PARAMETER_COUNT},
        {fsmreq::DELETETRACKTRKFORCED, {"NO-VALUE"}, FSMC_DATABASE_FAILED},
        {fsmreq::DELETETRACKTRKFORCED, {}, FSMC_WRONG_PARAMETER_COUNT},
        {fsmreq::DELETEKNXLOGTRKFORCED, {}, FSMC_WRONG_PARAMETER_COUNT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request));
        EXPECT_EQ(request(c.request, c.params), c.code);
    }
    EXPECT_TRUE(wait_until([&] {
        return core_lines("fsm_cleartracktableTRK error: dbmanager_track_socket_request failed evaluating track size "
                          "limit") == 1 &&
               core_lines("fsm_clearKNXlogtableTRK error: dbmanager_track_socket_request failed evaluating track size "
                          "limit") == 1;
    })) << core_.output();
}

}  // namespace

// The core's track-database servants with the real core and track database
// manager: a tracked value reaches the table at the privilege flush, the size
// checks trigger the forced deletion exactly at their limits, and the
// answers when the manager is missing. The energy-guard samples with the
// real energy-guard manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DBManagerTrack.h"
#include "FSMCoreFunctions.h"
#include "fsmcore_requests.h"
#include "dbmanager_processes.h"
#include "envutil.h"
#include "model_fixture.h"
#include "request_codec.h"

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

// ---- Energy-guard samples ------------------------------------------------------------------

class EnergyGuardSamples : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        hvratest::make_dirs("/tmp/hvra_variables/sockets");
        hvratest::write_file(ghvra_database_qeg_file, hvratest::read_file(hvratest::built("db/energyguard.db")), 0600);
    }
    void TearDown() override {
        ModelFixture::TearDown();
        energy_guard_.stop();
    }
    void start_energy_guard_manager() {
        energy_guard_ = hvratest::start_energy_guard_manager();
        ASSERT_TRUE(energy_guard_.ready(hvratest::energy_guard_manager_serves()));
    }
    // The manager runs each statement before it answers: no wait is needed.
    static std::string samples() {
        return sql("SELECT ID, TNAME, TDESCRIPTION, TVALUE, THOUR, TMINUTE, TSECOND, TYEAR, TMONTH, TDAY, TDAYOFWEEK, "
                   "TWEEKNUMBER, TTIMESTAMP FROM HVRAD_QEG_TRACK ORDER BY ID;",
                   ghvra_database_qeg_file.c_str());
    }
    static std::vector<std::string> sample(std::string name, std::string hour = "14") {
        return {std::move(name), "kitchen meter", "3.25", std::move(hour), "30", "05", "2026", "12", "16", "3", "51",
                "1797427805"};
    }
    // A sample as the gateway daemons send it, length-managed: the plain form's
    // one 1024-byte block cannot carry the longest texts.
    int insert(const std::vector<std::string>& params) const {
        const std::vector<std::string_view> values(params.begin(), params.end());
        const Exchange e = raw_exchange({fsmcodec::lengthmgm_request(fsmreq::INSERTTRACKQEGMESSAGE, values, "5")});
        const fsmcodec::ReplyParse reply = fsmcodec::parse_reply(e.reply);
        return reply.ok() ? reply.status : -1;
    }
    Process energy_guard_;
};

TEST_F(EnergyGuardSamples, StoredWithTheirTextsAndNumbers) {
    ASSERT_NO_FATAL_FAILURE(start_energy_guard_manager());
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    std::vector<std::string> eleven = sample("short");
    eleven.pop_back();
    // Texts of 808 characters make a statement of 1023 with its line feed.
    std::vector<std::string> longest = sample(std::string(400, 'n'));
    longest[1] = std::string(398, 'd');
    longest[2] = std::string(10, 'v');
    std::vector<std::string> one_more = longest;
    one_more[0] += 'n';
    const struct {
        const char* what;
        std::vector<std::string> params;
        int code;
        std::string stored;  // every row afterwards
    } cases[] = {
        {"twelve values", sample("meter"), FSMC_SUCCESS,
         "1|meter|kitchen meter|3.25|14|30|5|2026|12|16|3|51|1797427805\n"},
        {"a quote in a text", sample("O'Brien's"), FSMC_SUCCESS,
         "1|meter|kitchen meter|3.25|14|30|5|2026|12|16|3|51|1797427805\n"
         "2|O'Brien's|kitchen meter|3.25|14|30|5|2026|12|16|3|51|1797427805\n"},
        {"an hour that is no number", sample("x-hour", "x"), FSMC_SUCCESS,
         "1|meter|kitchen meter|3.25|14|30|5|2026|12|16|3|51|1797427805\n"
         "2|O'Brien's|kitchen meter|3.25|14|30|5|2026|12|16|3|51|1797427805\n"
         "3|x-hour|kitchen meter|3.25|0|30|5|2026|12|16|3|51|1797427805\n"},
        {"eleven values", eleven, FSMC_WRONG_PARAMETER_COUNT,
         "1|meter|kitchen meter|3.25|14|30|5|2026|12|16|3|51|1797427805\n"
         "2|O'Brien's|kitchen meter|3.25|14|30|5|2026|12|16|3|51|1797427805\n"
         "3|x-hour|kitchen meter|3.25|0|30|5|2026|12|16|3|51|1797427805\n"},
        // A statement beyond 1023 characters is refused whole, not cut.
        {"one character too long", one_more, FSMC_INVALID_VALUE,
         "1|meter|kitchen meter|3.25|14|30|5|2026|12|16|3|51|1797427805\n"
         "2|O'Brien's|kitchen meter|3.25|14|30|5|2026|12|16|3|51|1797427805\n"
         "3|x-hour|kitchen meter|3.25|0|30|5|2026|12|16|3|51|1797427805\n"},
        {"the longest sample", longest, FSMC_SUCCESS,
         "1|meter|kitchen meter|3.25|14|30|5|2026|12|16|3|51|1797427805\n"
         "2|O'Brien's|kitchen meter|3.25|14|30|5|2026|12|16|3|51|1797427805\n"
         "3|x-hour|kitchen meter|3.25|0|30|5|2026|12|16|3|51|1797427805\n"
         "4|" + longest[0] + "|" + longest[1] + "|" + longest[2] + "|14|30|5|2026|12|16|3|51|1797427805\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(insert(c.params), c.code);
        EXPECT_EQ(samples(), c.stored);
    }
    EXPECT_TRUE(hvratest::wait_for_syslog(
        "FSMCoreFunctions->fsm_inserttrackmessageQEG error too few or too much parameters: ID, Value, Hrs, Min, Sec, "
        "Year, Month, Day, DayOfWeek, WeekOfYear are needed"));
}

TEST_F(EnergyGuardSamples, ManagerDownAnswers13) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    EXPECT_EQ(insert(sample("meter")), FSMC_DATABASE_FAILED);
    EXPECT_EQ(samples(), "");
}

}  // namespace

// The core's track-database servants with the real core and track database
// manager: a tracked value reaches the table at the privilege flush, the size
// checks trigger the forced deletion exactly at their limits, and the
// answers when the manager is missing. The energy-guard samples with the
// real energy-guard manager.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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
using namespace std::chrono_literals;
using hvratest::wait_until;

namespace {

off_t file_size(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_size : -1;
}

// Rows as the bus monitor and the tracked objects write them, ids 1 to N:
// the texts end with N and the rest of the statement.
constexpr const char* kBusFrames = "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < ";
constexpr const char* kBusFrameRows =
    "INSERT INTO HVRAD_BUSDATALOG (ID, TIMESTAMP, SOURCEADDRESS, DESTADDRESS, FRAMETYPE, DATALENGTH, PAYLOADRAW, "
    "COMPLETEDATAGRAM, EISTYPERAW, PAYLOADENCODED) SELECT I, '2026-12-30 00:48:19.' || (I % 1000), '1.1.' || (I % 250), "
    "'1/0/' || (I % 100), 'GroupValue_Write', '1', '80', 'bc11' || printf('%04x', I % 65536) || '0ae10080', '1', '1' "
    "FROM N;";
constexpr const char* kTrackValues = kBusFrames;
constexpr const char* kTrackValueRows =
    "INSERT INTO HVRAD_TRACK (ID, TRACKED_OBJID, TRACKED_OBJVALUE, TRACK_TIME, TRACK_DATE, TRACK_DAYOFWEEK, "
    "TRACK_OPTIONALS) SELECT I, '' || (100 + I % 40), '' || (I % 256), '00:48:19', '2026-12-30', '3', 'NO-OPTIONALS' "
    "FROM N;";

// The flush script of CompactionWaitsForTheLockWithinItsBound: what
// /tmp/flush-then says, around the stand-in's flush. "hold N" starts a reader
// that keeps its read lock for N seconds and returns once it holds it (the
// reader tells so through a FIFO), once; "skip" and "fail" apply nothing and
// end as done or as failed; "fail once" fails the next flush only.
constexpr const char* kFlushThen = R"(#!/bin/sh
then=$(cat /tmp/flush-then 2>/dev/null)
case "$then" in
  skip) exit 0 ;;
  fail) exit 1 ;;
  "fail once") rm -f /tmp/flush-then; exit 1 ;;
esac
/usr/local/bin/hvraflushdatabase-standin.sh "$@" || exit $?
case "$then" in
  "hold "*)
    rm -f /tmp/flush-then /tmp/flush-held
    mkfifo /tmp/flush-held
    ( printf 'BEGIN;
SELECT COUNT(*) FROM sqlite_master;
.once /tmp/flush-held
SELECT 1;
'
      sleep "${then#hold }"
      printf 'COMMIT;
' ) </dev/null 2>/dev/null | sqlite3 "$1" >/dev/null 2>&1 &
    read -r held < /tmp/flush-held ;;
esac
exit 0
)";

class TrackServants : public TrackedModelFixture {
protected:

    static std::string sqlf(const char* file, const std::string& statement) { return sql(statement, file); }

    // As on the box once the swapper's start-up swap is done: the manager
    // works on the RAM-disk copy that its flushes write.
    void start_track_manager_on_working_copy() {
        hvratest::write_file(kWorkingTrackDb, hvratest::read_file(kTrackDb), 0600);
        track_ = hvratest::start_track_manager([] {
            gverbose = 1;
            ghvra_log_level = 3;
            ghvra_database_trk_file = kWorkingTrackDb;
        });
        ASSERT_TRUE(track_.ready(hvratest::track_manager_serves()));
    }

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
// monitor's fixed 25000 rows, and the track table's setting (3 here). Once
// the forced deletion says the rows are deleted, they are gone from the
// working copy, without waiting for the ticker's flush.
TEST_F(TrackServants, SizeChecksDeleteFromTheLimitOn) {
    ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_FSMCORE_TRACKTABLE_RECORD_LIMIT', '3');"),
              "");
    sqlf(kTrackDb, "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 24999) "
              "INSERT INTO HVRAD_BUSDATALOG (ID, TIMESTAMP) SELECT I, 't' || I FROM N;"
              "INSERT INTO HVRAD_TRACK (ID, TRACKED_OBJID) VALUES (1, '1'), (2, '2');");
    ASSERT_NO_FATAL_FAILURE(start_track_manager_on_working_copy());
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());

    const struct {
        std::string_view check;
        const char* add_one_row;
        const char* below;
        const char* reached;
        const char* deleted;
    } tables[] = {
        {fsmreq::CLEARKNXMONITORTABLE, "INSERT INTO HVRAD_BUSDATALOG (ID) VALUES (25000);",
         "[hvrad] Safer KNX log record limit not reached", "[hvrad] Safer KNX log record limit reached",
         "Old KNXLOG records from HalvoraTrack.db deleted successfully"},
        {fsmreq::CLEARTRACKTRKTABLE, "INSERT INTO HVRAD_TRACK (ID) VALUES (3);",
         "[hvrad] Safer track record limit not reached", "[hvrad] Safer track record limit reached",
         "Old TRACK records from HalvoraTrack.db deleted successfully"},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(std::string(t.check));
        EXPECT_EQ(request(t.check), FSMC_SUCCESS);
        ASSERT_TRUE(wait_until([&] { return core_lines(t.below) == 1; })) << core_.output();
        EXPECT_EQ(core_lines(t.reached), 0u);

        sqlf(kWorkingTrackDb, t.add_one_row);
        EXPECT_EQ(request(t.check), FSMC_SUCCESS);
        // The compaction comes last, after the deletion was flushed.
        const size_t compacted = t.check == fsmreq::CLEARKNXMONITORTABLE ? 1 : 2;
        ASSERT_TRUE(wait_until([&] { return core_lines("HalvoraTrack.db vacuumized successfully") == compacted; }))
            << core_.output();
        EXPECT_EQ(core_lines(t.reached), 1u);
        EXPECT_EQ(core_lines(t.deleted), 1u);
    }
    EXPECT_EQ(sqlf(kWorkingTrackDb, "SELECT COUNT(*) FROM HVRAD_BUSDATALOG; SELECT COUNT(*) FROM HVRAD_TRACK;"),
              "0\n0\n");
}

// One clean-up of a table far over its limit (an hour of a busy bus): the
// chunk goes again and again until the table is below its limit, the newest
// rows kept, and the compaction then makes the working copy smaller. The
// track table's limit is 100000 here, its chunk 50000.
TEST_F(TrackServants, OneCleanUpBringsTheTableBelowItsLimit) {
    ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_FSMCORE_TRACKTABLE_RECORD_LIMIT', "
                  "'100000');"),
              "");
    sqlf(kTrackDb, std::string(kBusFrames) + "130000) " + kBusFrameRows + std::string(kTrackValues) + "230000) " +
                       kTrackValueRows);
    ASSERT_NO_FATAL_FAILURE(start_track_manager_on_working_copy());
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());

    const struct {
        std::string_view check;
        const char* rows;
        const char* left;  // the count and the oldest id kept
    } tables[] = {
        {fsmreq::CLEARKNXMONITORTABLE, "SELECT COUNT(*), MIN(ID) FROM HVRAD_BUSDATALOG;", "5000|125001\n"},
        {fsmreq::CLEARTRACKTRKTABLE, "SELECT COUNT(*), MIN(ID) FROM HVRAD_TRACK;", "80000|150001\n"},
    };
    size_t compacted = 0;
    for (const auto& t : tables) {
        SCOPED_TRACE(std::string(t.check));
        const std::string rows_before = sqlf(kWorkingTrackDb, t.rows);
        const off_t size_before = file_size(kWorkingTrackDb);
        EXPECT_EQ(request(t.check), FSMC_SUCCESS);
        ++compacted;
        ASSERT_TRUE(wait_until([&] { return core_lines("HalvoraTrack.db vacuumized successfully") == compacted; },
                               60s))
            << core_.output();
        // The ticker's flush, which had found the deletions still waiting.
        ASSERT_EQ(dbmanager_track_flush_request(ghvra_database_trk_internet_port, "DB-FLUSH", "0", 0), 0);
        EXPECT_EQ(sqlf(kWorkingTrackDb, t.rows), t.left);
        const off_t size_after = file_size(kWorkingTrackDb);
        EXPECT_LT(size_after, size_before);
        RecordProperty(std::string(t.check) + " rows before", rows_before);
        RecordProperty(std::string(t.check) + " bytes before", std::to_string(size_before));
        RecordProperty(std::string(t.check) + " bytes after", std::to_string(size_after));
    }
    EXPECT_FALSE(core_.printed("not vacuumized")) << core_.output();
}

// What the compaction and the deletions meet after the flush, through a flush
// script that runs the stand-in and then does what the case asks: a reader
// that holds the database for a while (the compaction waits for it, within
// its bound of 10 s), a flush that applies nothing, one that fails.
TEST_F(TrackServants, CompactionWaitsForTheLockWithinItsBound) {
    hvratest::install_standin("hvraflushdatabase.sh", "/usr/local/bin/hvraflushdatabase-standin.sh");
    hvratest::write_file("/usr/local/bin/hvraflushdatabase.sh", kFlushThen, 0755);
    ASSERT_NO_FATAL_FAILURE(start_track_manager_on_working_copy());
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());

    const struct {
        const char* what;
        const char* then;
        const char* outcome;                     // the line the case waits for
        std::vector<const char*> also, never;   // lines the case adds, and lines it must not add
    } cases[] = {
        {"a reader for 2 s", "hold 2", "HalvoraTrack.db vacuumized successfully",
         {"Old KNXLOG records from HalvoraTrack.db deleted successfully"}, {"not vacuumized,"}},
        {"a flush that applies nothing", "skip",
         "fsm_deleteKNXlogforcedTRK error: 25000 KNXLOG records left after the deletion, as many as before it: no "
         "more are deleted",
         {"HalvoraTrack.db vacuumized successfully"}, {"not vacuumized,"}},
        // Another flush or a compaction had the lock: the next try goes through.
        {"a flush that fails once", "fail once", "HalvoraTrack.db vacuumized successfully",
         {"Old KNXLOG records from HalvoraTrack.db deleted successfully"}, {"not vacuumized,", "was not flushed"}},
        {"a flush that fails", "fail",
         "fsm_deleteKNXlogforcedTRK error: the deletion of old KNXLOG records was not flushed",
         {}, {"Old KNXLOG records from HalvoraTrack.db deleted successfully", "vacuumized successfully", "not vacuumized,"}},
        {"a reader for 14 s", "hold 14",
         "fsm_deleteKNXlogforcedTRK error: HalvoraTrack.db not vacuumized, the vacuum ended with status",
         {"Old KNXLOG records from HalvoraTrack.db deleted successfully"}, {"vacuumized successfully"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table at its limit, on the working copy the manager counts on.
        ASSERT_EQ(sqlf(kWorkingTrackDb, "DELETE FROM HVRAD_BUSDATALOG; " + std::string(kBusFrames) + "25000) " +
                                            kBusFrameRows),
                  "");
        hvratest::write_file("/tmp/flush-then", c.then, 0644);
        std::vector<size_t> also_before, never_before;
        for (const char* line : c.also) also_before.push_back(core_lines(line));
        for (const char* line : c.never) never_before.push_back(core_lines(line));
        const size_t outcome_before = core_lines(c.outcome);
        const off_t size_before = file_size(kWorkingTrackDb);

        EXPECT_EQ(request(fsmreq::CLEARKNXMONITORTABLE), FSMC_SUCCESS);
        // The servant's last line comes last: the case's lines are all there then.
        ASSERT_TRUE(wait_until(
            [&] {
                for (size_t i = 0; i < c.also.size(); ++i)
                    if (core_lines(c.also[i]) != also_before[i] + 1) return false;
                return core_lines(c.outcome) == outcome_before + 1;
            },
            30s))
            << core_.output();
        for (size_t i = 0; i < c.never.size(); ++i) EXPECT_EQ(core_lines(c.never[i]), never_before[i]) << c.never[i];
        unlink("/tmp/flush-then");
        RecordProperty(std::string(c.what) + ": rows and bytes after",
                       sqlf(kWorkingTrackDb, "SELECT COUNT(*) FROM HVRAD_BUSDATALOG;") + " " +
                           std::to_string(size_before) + " -> " + std::to_string(file_size(kWorkingTrackDb)));
    }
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

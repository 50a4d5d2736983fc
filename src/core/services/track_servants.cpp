// Track-database servants. The two tables of the track database are trimmed
// by the same pair of handlers; what differs (table, limit, how many rows go,
// the texts) is one record per table.
#include "track_servants.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "box_places.h"
#include "dbmanager_clients.h"
#include "fsmcore_client.h"
#include "child_process.h"
#include "envutil.h"
#include "dbsettings_core.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "sql_quote.h"
#include "textconv.h"
#include "whole_number.h"
#include "logging.h"

namespace {

constexpr const char* kWorkingTrackDb = HVRA_RAMDISK_TRACK_DB;
constexpr const char* kSqliteShell = "/usr/bin/sqlite3";
// The flush of the track process's log alone: the deletions are its statements.
constexpr int kTrackProcessOnly = 1;
constexpr int kFlushAttempts = 5;
constexpr auto kFlushRetryGap = std::chrono::seconds(1);
// How long the vacuum waits for the database's lock (a flush, a swap to
// flash), and how long it may run in all.
constexpr std::chrono::milliseconds kVacuumLockWait{10000};
constexpr std::chrono::milliseconds kVacuumRunLimit{120000};

struct TrackTable {
    const char* check_handler;
    const char* delete_handler;
    const char* checking_line;
    const char* count_query;
    const char* none_line;
    const char* below_line;
    const char* reached_line;
    std::string_view forced_request;
    const char* table;
    const char* word;  // in the deletion lines
    int delete_rows;
    int (*limit)();
};

const TrackTable kTrack = {
    "fsm_cleartracktableTRK",
    "fsm_deletetrackforcedTRK",
    "[hvrad] Checking for track table size limits",
    "SELECT COUNT(*) AS RECCOUNT FROM HVRAD_TRACK TR;",
    "[hvrad] No track record founded",
    "[hvrad] Safer track record limit not reached, starting needed operations...",
    "[hvrad] Safer track record limit reached, starting needed operations...",
    fsmreq::DELETETRACKTRKFORCED,
    "HVRAD_TRACK",
    "TRACK",
    50000,
    [] { return ghvra_fsmcore_tracktable_record_limit; },
};

const TrackTable kKnxLog = {
    "fsm_clearKNXlogtableTRK",
    "fsm_deleteKNXlogforcedTRK",
    "[hvrad] Checking for KNX busmonitor table size limits",
    "SELECT COUNT(*) AS RECCOUNT FROM HVRAD_BUSDATALOG DL;",
    "[hvrad] No KNX log record founded",
    "[hvrad] Safer KNX log record limit not reached, starting needed operations...",
    "[hvrad] Safer KNX log record limit reached, starting needed operations...",
    fsmreq::DELETEKNXLOGTRKFORCED,
    "HVRAD_BUSDATALOG",
    "KNXLOG",
    25000,
    [] { return 25000; },
};

struct TrackReply {
    int code = 0;  // the client's result
    std::string payload;
};

TrackReply track_request(const char* type, const std::string& statement) {
    TrackReply reply;
    std::string length_line, status, payload_length;
    reply.code = dbmanager_track_socket_request(ghvra_database_trk_internet_port, "DML-SQL", type,
                                                std::to_string(statement.size()), statement, length_line, status,
                                                payload_length, reply.payload);
    return reply;
}

// The reply code of a changing statement: the client's 328 passes on; any
// other failure, and a manager that answered with a failure status, is 13.
int statement_result(const TrackReply& reply) {
    if (reply.code == dbmg::track_timeout) return dbmg::track_timeout;
    if (reply.code != 0) return FSMC_DATABASE_FAILED;
    return dbmcodec::starts_with_nocase(reply.payload, "Response: DBMG-000") ? FSMC_SUCCESS : FSMC_DATABASE_FAILED;
}

// The table's row count through the track manager, which counts on the
// database as the last flush left it; nothing when it cannot be read (the
// line names `handler`).
std::optional<int64_t> count_rows(const TrackTable& t, const char* handler) {
    const TrackReply reply = track_request("SELECT", t.count_query);
    if (reply.code != 0) {
        error("FSMCoreFunctions->%s error: dbmanager_track_socket_request failed evaluating track size limit", handler);
        return std::nullopt;
    }
    std::unique_ptr<queryresults> results;
    if (dbmanager_parse_query_results(reply.payload, results) != 0 || !results) {
        error("FSMCoreFunctions->%s error: dbmanager_parse_query_results failed", handler);
        return std::nullopt;
    }
    if (results->TotalRows < 2 || results->ResponseStatus != dbmcodec::kSuccessStatus) {
        verbose_info("%s", t.none_line);
        return std::nullopt;
    }
    queryrows cells;
    if (dbmanager_parse_query_rows(results->Rows, results->TotalRows, 1, cells) != 0) {
        error("FSMCoreFunctions->%s error: dbmanager_parse_query_rows failed", handler);
        return std::nullopt;
    }
    const std::string count_text = cells.value(1, 0);
    int64_t count = 0;
    if (count_text.empty() || strtol_whole(count_text.c_str(), 10, count) != 0) {
        error("FSMCoreFunctions->%s error: invalid numeric argument for COUNT(*)='%s' from track table", handler,
              count_text.c_str());
        return std::nullopt;
    }
    return count;
}

// The size check, after the reply: nothing here reaches the caller but the log.
void check_size(const TrackTable& t) {
    verbose_info("%s", t.checking_line);
    const std::optional<int64_t> count = count_rows(t, t.check_handler);
    if (!count) return;
    if (*count < t.limit()) {
        verbose_info("%s", t.below_line);
        return;
    }
    verbose_info("%s", t.reached_line);
    std::array<hvrad_fsmparam, 1> unused;
    unused[0].assign("NO-VALUE");
    // A new request to the core: the deletion runs in a servant of its own.
    fsmcore_logged(fsmcore_requeststatic(ghvra_fsmcommand_socket_file, t.forced_request, unused, nullptr, FSMCORE_WAITTIME),
                   "FSMCoreFunctions->%s error: cannot send request '%s' onto fsmcommand socket. The return value is %d",
                   t.check_handler, t.forced_request.data());
}

int clear_table(const TrackTable& t, int connection) {
    // The ticker that asks does not wait for the count.
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);
    check_size(t);
    return sent;
}

// The track manager only logs a DELETE until its next flush: the rows are
// gone once this flush of the track process's log has run. A flush that
// meets another on the database file (the privilege process's, the ticker's)
// fails and keeps the log; it is tried again a little later.
bool flush_deletion(const TrackTable& t) {
    int rc = 0;
    for (int attempt = 0; attempt < kFlushAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kFlushRetryGap);
        rc = dbmanager_track_flush_request(ghvra_database_trk_internet_port, "DB-FLUSH", "0", kTrackProcessOnly);
        if (rc == 0) return true;
    }
    error("FSMCoreFunctions->%s error: the deletion of old %s records was not flushed (%d), it waits for the next "
          "flush and " HVRA_TRACK_DB_NAME " is not vacuumized",
          t.delete_handler, t.word, rc);
    return false;
}

// Compacts the working copy once the deleted rows are gone from it. A flush
// or a swap may hold the database's lock: the shell waits for it within a
// bound instead of failing at once, and the log says how the compaction
// ended.
void vacuum_track_database(const TrackTable& t) {
    ChildProcess::Options options;
    options.on_exec_failure = [&t](int exec_errno) {
        error("FSMCoreFunctions->%s error: cannot run %s: %s", t.delete_handler, kSqliteShell, strerror(exec_errno));
    };
    ChildProcess vacuum = ChildProcess::spawn(
        kSqliteShell, {"sqlite3", "-cmd", ".timeout " + std::to_string(kVacuumLockWait.count()), kWorkingTrackDb, "vacuum;"},
        options);
    if (!vacuum.started()) {
        error("FSMCoreFunctions->%s error: " HVRA_TRACK_DB_NAME " not vacuumized, fork failed with error '%s'",
              t.delete_handler, strerror(errno));
        return;
    }
    bool timed_out = false;
    const ChildStatus status = vacuum.wait_for(kVacuumRunLimit, timed_out);
    if (status.succeeded()) {
        logged_info(HVRA_TRACK_DB_NAME " vacuumized successfully");
        verbose_info("[hvrad] " HVRA_TRACK_DB_NAME " vacuumized successfully");
    } else if (timed_out) {
        error("FSMCoreFunctions->%s error: " HVRA_TRACK_DB_NAME " not vacuumized, the vacuum did not end within %lld s",
              t.delete_handler, static_cast<long long>(kVacuumRunLimit.count() / 1000));
    } else if (status.kind == ChildStatus::Kind::Exited) {
        error("FSMCoreFunctions->%s error: " HVRA_TRACK_DB_NAME " not vacuumized, the vacuum ended with status %d",
              t.delete_handler, status.value);
    } else {
        error("FSMCoreFunctions->%s error: " HVRA_TRACK_DB_NAME " not vacuumized, the vacuum ended by signal %d",
              t.delete_handler, status.value);
    }
}

// Takes the table's chunk of oldest rows, and again after each flush for as
// long as the table is still at its limit: whatever came in since the last
// check goes, one bounded deletion per flush, so that the track manager
// serves its other clients between two of them. The answer follows the
// first deletion's acceptance; the rest reports in the log.
int delete_forced(const TrackTable& t, int connection) {
    const std::string statement = std::string("DELETE FROM ") + t.table + " WHERE ID IN (SELECT ID FROM " + t.table +
                                  " WHERE 1 LIMIT 0," + std::to_string(t.delete_rows) + ")";
    int sent = 0;
    // Each chunk must lower the count: one that does not (a manager that
    // counts on another file than the flush writes, as it does until the
    // start-up swap is done) ends the deletions rather than emptying the table.
    std::optional<int64_t> before = count_rows(t, t.delete_handler);
    for (int round = 0;; ++round) {
        logged_info("Deleting old %d %s records from " HVRA_TRACK_DB_NAME, t.delete_rows, t.word);
        verbose_info("[hvrad] Deleting old %d %s records from " HVRA_TRACK_DB_NAME, t.delete_rows, t.word);
        // The table's row order is the order of insertion: the first rows are the oldest.
        const TrackReply reply = track_request("DELETE", statement);
        if (const int code = statement_result(reply); code != FSMC_SUCCESS) {
            error("FSMCoreFunctions->%s error: dbmanager_track_socket_request failed deleting old %s records",
                  t.delete_handler, t.word);
            return round == 0 ? fsmcore_response(connection, code) : sent;
        }
        if (round == 0) sent = fsmcore_response(connection, FSMC_SUCCESS);
        if (!flush_deletion(t)) return sent;
        logged_info("Old %s records from " HVRA_TRACK_DB_NAME " deleted successfully", t.word);
        verbose_info("[hvrad] Old %s records from " HVRA_TRACK_DB_NAME " deleted successfully", t.word);
        const std::optional<int64_t> count = count_rows(t, t.delete_handler);
        if (!count || *count < t.limit()) break;
        if (before && *count >= *before) {
            error("FSMCoreFunctions->%s error: %lld %s records left after the deletion, as many as before it: no "
                  "more are deleted",
                  t.delete_handler, static_cast<long long>(*count), t.word);
            break;
        }
        before = count;
    }
    vacuum_track_database(t);
    return sent;
}

}  // namespace

int track_statement(const char* type, const std::string& statement) {
    return statement_result(track_request(type, statement));
}

int fsm_inserttrackmessageTRK(int connection, int /*count*/, const fsmcodec::Slots& params) {
    verbose_info("[hvrad] Inserting track message: Id->'%s', Value->'%s', Time->'%s', Date->'%s', DayOfWeek->'%s'",
                 params[0].c_str(), params[1].c_str(), params[2].c_str(), params[3].c_str(), params[4].c_str());
    std::string statement =
        "INSERT INTO HVRAD_TRACK (TRACKED_OBJID, TRACKED_OBJVALUE, TRACK_TIME, TRACK_DATE, TRACK_DAYOFWEEK, "
        "TRACK_OPTIONALS) VALUES (";
    for (size_t i = 0; i < 6; ++i) statement += (i ? ", " : "") + sql_text_literal(params[i].view());
    statement += ")";
    const int code = track_statement("INSERT", statement);
    if (code != FSMC_SUCCESS)
        error("FSMCoreFunctions->fsm_inserttrackmessageTRK error processing object id %s: track insert failed with "
              "code %d",
              params[0].c_str(), code);
    return fsmcore_response(connection, code);
}

namespace {
// The sample's statement is composed whole, within the 1024 characters it
// always had (its line feed included, its end byte not): a longer one is
// refused rather than cut, and the manager never sees half a sample.
constexpr size_t kQegStatementMax = 1023;
}  // namespace

int fsm_inserttrackmessageQEG(int connection, int /*count*/, const fsmcodec::Slots& params) {
    std::string statement =
        "INSERT INTO HVRAD_QEG_TRACK (ID, TNAME, TDESCRIPTION, TVALUE, THOUR, TMINUTE, TSECOND, TYEAR, TMONTH, TDAY, "
        "TDAYOFWEEK, TWEEKNUMBER, TTIMESTAMP) VALUES (NULL";
    for (size_t i = 0; i < 3; ++i) statement += ", " + sql_text_literal(params[i].view());
    // The gateways send the time fields unchecked: what is not a number is 0.
    for (size_t i = 3; i < 12; ++i)
        statement += ", " + std::to_string(whole_number(params[i].view(), NumberRule::LeadingLong).value);
    statement += ")\n";
    if (statement.size() > kQegStatementMax) {
        error("FSMCoreFunctions->fsm_inserttrackmessageQEG error: statement of %zu characters is longer than %zu, "
              "sample refused",
              statement.size(), kQegStatementMax);
        return fsmcore_response(connection, FSMC_INVALID_VALUE);
    }
    std::string length_line, status, payload_length, payload;
    const int rc = dbmanager_quessaenergyguard_socket_request(ghvra_database_qeg_internet_port, "DML-SQL", "INSERT",
                                                              std::to_string(statement.size()), statement, length_line,
                                                              status, payload_length, payload);
    if (rc != 0) {
        error("FSMCoreFunctions->fsm_inserttrackmessageQEG error: dbmanager_quessaenergyguard_socket_request failed "
              "with %d",
              rc);
        return fsmcore_response(connection, FSMC_DATABASE_FAILED);
    }
    // A statement the manager could not run is no stored sample.
    if (!dbmcodec::starts_with_nocase(payload, "Response: DBMG-000")) {
        error("FSMCoreFunctions->fsm_inserttrackmessageQEG error: the energy-guard manager refused the sample");
        return fsmcore_response(connection, FSMC_DATABASE_FAILED);
    }
    return fsmcore_response(connection, FSMC_SUCCESS);
}

int fsm_cleartracktableTRK(int connection, int /*count*/, const fsmcodec::Slots&) {
    return clear_table(kTrack, connection);
}
int fsm_clearKNXlogtableTRK(int connection, int /*count*/, const fsmcodec::Slots&) {
    return clear_table(kKnxLog, connection);
}
int fsm_deletetrackforcedTRK(int connection, int /*count*/, const fsmcodec::Slots&) {
    return delete_forced(kTrack, connection);
}
int fsm_deleteKNXlogforcedTRK(int connection, int /*count*/, const fsmcodec::Slots&) {
    return delete_forced(kKnxLog, connection);
}

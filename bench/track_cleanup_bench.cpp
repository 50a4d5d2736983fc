// The track database on the RAM disk under a busy bus: 40 frames a second
// into the bus data log and 40 tracked values a second into the track table,
// flushed every 30 seconds as the ticker flushes, and after each hour of them
// the ticker's two hourly clean-ups of the track database sent to the core
// (CLEARKNXMONITORTABLE, CLEARTRACKTRKTABLE). The hours are compressed: an
// hour's rows go in as fast as the track manager takes them, one statement of
// 40 rows per second of bus time. After each hour's clean-ups the program
// prints the rows of both tables and the size of the working copy; the file
// must reach a plateau, the clean-ups taking what came in since the last one
// and the compaction giving back what they deleted.
//
// The core, the main database manager and the track database manager run as
// children on fresh databases (db/main.sql, db/track.sql), the track manager
// on the RAM-disk copy as after the swapper's start-up swap, with the flush
// script's stand-in (scripts/standins) in a private /usr/local/bin; the core
// logs to a file that the program reads for the clean-ups' last lines.
//
// Usage: track_cleanup_bench [hours]   (8 when not given; benchmark options are ignored)
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DBManagerTrack.h"
#include "bench_support.h"
#include "dbmanager_clients.h"
#include "dbsettings_core.h"
#include "envutil.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "logging.h"
#include "suite_processes.h"
#include "process_kit.h"

namespace {

using namespace benchsupport;

constexpr const char* kWorkingTrackDb = "/tmp/hvra_variables/db/HalvoraTrack.db";
constexpr const char* kCoreLog = "/tmp/track-cleanup-core.log";
constexpr int kFramesPerSecond = 40;
constexpr int kFlushSeconds = 30;
constexpr int kHourSeconds = 3600;

Child manager;
Child core;
Child track;

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool write_file(const std::string& path, const std::string& text, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) return false;
    }
    return chmod(path.c_str(), mode) == 0;
}

// The flush script's stand-in and its preamble at the path the managers run.
bool install_flush_script() {
    const std::string standins = std::string(HVRA_SOURCE_DIR) + "/scripts/standins/";
    mkdir("/usr/local/bin", 0755);
    if (mount("tmpfs", "/usr/local/bin", "tmpfs", MS_NOSUID, "mode=0755") != 0) return false;
    return write_file("/usr/local/bin/standin-preamble.sh", read_text(standins + "standin-preamble.sh"), 0644) &&
           write_file("/usr/local/bin/hvraflushdatabase.sh", read_text(standins + "hvraflushdatabase.sh"), 0755);
}

bool make_track_database() {
    sqlite3* db = nullptr;
    if (sqlite3_open(kWorkingTrackDb, &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    const std::string schema = read_text(std::string(HVRA_SOURCE_DIR) + "/db/track.sql");
    const bool ok = sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

std::string track_reply(const char* type, const std::string& statement) {
    std::string length_line, status, payload_length, payload;
    if (dbmanager_track_socket_request(ghvra_database_trk_internet_port, "DML-SQL", type,
                                       std::to_string(statement.size()), statement, length_line, status,
                                       payload_length, payload) != 0)
        return {};
    return payload;
}

bool start_track_manager() {
    ghvra_database_trk_file = kWorkingTrackDb;
    if (!make_track_database()) return false;
    const pid_t self = getpid();
    fflush(nullptr);
    track.pid = fork();
    if (track.pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        perform_DBManagerTrack(self);
        _exit(0);
    }
    return wait_for([] { return track_reply("SELECT", "SELECT 1;").find("DBMG-000") != std::string::npos; });
}


std::string bus_second(long second) {
    std::string s = "INSERT INTO HVRAD_BUSDATALOG (TIMESTAMP, SOURCEADDRESS, DESTADDRESS, FRAMETYPE, DATALENGTH, "
                    "PAYLOADRAW, COMPLETEDATAGRAM, EISTYPERAW, PAYLOADENCODED) VALUES ";
    char row[256];
    for (int i = 0; i < kFramesPerSecond; ++i) {
        snprintf(row, sizeof row, "%s('2026-12-30 %02ld:%02ld:%02ld.%03d', '1.1.%d', '1/0/%d', 'GroupValue_Write', "
                                  "'1', '80', 'bc1101%04x0ae10080', '1', '1')",
                 i ? ", " : "", (second / 3600) % 24, (second / 60) % 60, second % 60, i * 25, i % 250, i % 100,
                 static_cast<unsigned>(second * kFramesPerSecond + i) % 65536);
        s += row;
    }
    return s;
}

std::string track_second(long second) {
    std::string s = "INSERT INTO HVRAD_TRACK (TRACKED_OBJID, TRACKED_OBJVALUE, TRACK_TIME, TRACK_DATE, "
                    "TRACK_DAYOFWEEK, TRACK_OPTIONALS) VALUES ";
    char row[160];
    for (int i = 0; i < kFramesPerSecond; ++i) {
        snprintf(row, sizeof row, "%s('%d', '%ld', '%02ld:%02ld:%02ld', '2026-12-30', '3', 'NO-OPTIONALS')",
                 i ? ", " : "", 100 + i, (second + i) % 256, (second / 3600) % 24, (second / 60) % 60, second % 60);
        s += row;
    }
    return s;
}

size_t lines_with(const std::string& text, const char* line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// Each clean-up ends in one of these lines: nothing to do, or its compaction's outcome.
size_t cleanups_ended() {
    const std::string log = read_text(kCoreLog);
    return lines_with(log, "Safer KNX log record limit not reached") +
           lines_with(log, "Safer track record limit not reached") +
           lines_with(log, "HalvoraTrack.db vacuumized successfully") + lines_with(log, "not vacuumized,");
}

long long count_of(const char* table) {
    sqlite3* db = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(kWorkingTrackDb, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt* stmt = nullptr;
        const std::string query = std::string("SELECT COUNT(*) FROM ") + table + ";";
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return n;
}

long long file_kb(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) / 1024 : -1;
}

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    int hours = 8;
    if (argc > 1 && argv[1][0] != '-') hours = std::atoi(argv[1]);
    if (hours < 2) hours = 2;
    ghvra_log_level = 1;
    gverbose = 1;
    if (!private_tmp_and_var_run() || !install_flush_script()) {
        fprintf(stderr, "track_cleanup_bench: cannot make private mounts: %s\n", strerror(errno));
        return 1;
    }
    // The core verbose, its console (and its servants') in kCoreLog: the
    // clean-ups' outcomes are verbose lines.
    const bool started = start_manager_and_core(manager, core, [] { return make_main_database(); }, kCoreLog);
    // The core keeps the level it was forked with; this program's own
    // clients (the track manager's first tries before it listens) stay quiet.
    ghvra_log_level = 0;
    if (!started || !start_track_manager()) {
        fprintf(stderr, "track_cleanup_bench: the core and the managers did not start\n");
        return 1;
    }

    printf("track database under %d bus frames and %d tracked values a second, hourly clean-ups (compressed hours)\n",
           kFramesPerSecond, kFramesPerSecond);
    printf("%5s %12s %12s %12s %10s\n", "hour", "bus rows", "track rows", "file kB", "seconds");
    std::vector<long long> sizes;
    long second = 0;
    for (int hour = 1; hour <= hours; ++hour) {
        const auto t0 = Clock::now();
        for (int s = 0; s < kHourSeconds; ++s, ++second) {
            if (track_reply("INSERT", bus_second(second)).find("DBMG-000") == std::string::npos ||
                track_reply("INSERT", track_second(second)).find("DBMG-000") == std::string::npos) {
                fprintf(stderr, "track_cleanup_bench: an insert was refused at second %ld\n", second);
                return 1;
            }
            if ((second + 1) % kFlushSeconds == 0)
                dbmanager_track_flush_request(ghvra_database_trk_internet_port, "DB-FLUSH", "0", 0);
        }
        // The ticker's hourly requests of the track database, as it sends them.
        const size_t ended = cleanups_ended();
        for (const auto request : {fsmreq::CLEARTRACKTRKTABLE, fsmreq::CLEARKNXMONITORTABLE})
            fsmcore_request(ghvra_fsmcommand_socket_file, request, {}, nullptr, FSMCORE_WAITTIME);
        if (!wait_for([&] { return cleanups_ended() >= ended + 2; }, std::chrono::minutes(5))) {
            fprintf(stderr, "track_cleanup_bench: the clean-ups of hour %d did not end\n", hour);
            return 1;
        }
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        sizes.push_back(file_kb(kWorkingTrackDb));
        printf("%5d %12lld %12lld %12lld %10.1f\n", hour, count_of("HVRAD_BUSDATALOG"), count_of("HVRAD_TRACK"),
               sizes.back(), took);
        fflush(stdout);
    }
    const std::string log_text = read_text(kCoreLog);
    printf("compactions: %zu done, %zu failed\n", lines_with(log_text, "HalvoraTrack.db vacuumized successfully"),
           lines_with(log_text, "not vacuumized,"));
    // Both tables are past their limits from the third hour on: from then the
    // file must stay where it is.
    long long plateau = 0;
    for (size_t i = 2; i < sizes.size(); ++i) plateau = std::max(plateau, sizes[i]);
    printf("plateau: %lld kB (the largest file after an hourly clean-up from hour 3 on)\n", plateau);
    print_summary("track file after the last hourly clean-up / after the third (40 frames a second)",
                  sizes.size() >= 3 && sizes[2] > 0 ? static_cast<double>(sizes.back()) / sizes[2] : 0);
    core.stop();
    track.stop();
    manager.stop();
    return 0;
}

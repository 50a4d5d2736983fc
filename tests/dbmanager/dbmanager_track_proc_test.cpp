// The track database manager as two processes, in the sandbox, on fixture
// copies of the track database: where the clients send track inserts, what
// each flush hands to the script, the flushes applied by the real script,
// refused requests on both endpoints, failing flushes, a privilege process
// that dies, and the way both processes end.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dbmanager_clients.h"
#include "dbmanager_processes.h"
#include "DBManagerTrack.h"
#include "emulation.h"
#include "envutil.h"
#include "manager_test_support.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

using dbmtest::coded;
using dbmtest::dml;
using dbmtest::sql;
using dbmtest::signs_of_life;
using dbmtest::kFlushScript;
using dbmtest::kCalls;
using dbmtest::kFiles;
using dbmtest::kExitFile;
using hvratest::Process;
using hvratest::wait_until;
using namespace std::chrono_literals;


constexpr const char* kRamdisk = "/tmp/hvra_variables/db/HalvoraTrack.db";
constexpr const char* kPrivilegeLine = "[hvrad] DBManager (TRK-privilege) service loop started pid=";
constexpr const char* kTrackPending = "/tmp/hvra_variables/db/HalvoraTrack.pending";
constexpr const char* kPrivilegePending = "/tmp/hvra_variables/db/HalvoraTrackPrivilege.pending";
const std::string kLogged = "Response: DBMG-000\nNextRows: 0\n\n";

// The files a process holds open that belong to a database (the database,
// its journal, WAL or shared memory), as /proc names them.
std::vector<std::string> database_files_of(pid_t pid) {
    std::vector<std::string> files;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return {"cannot list " + folder};
    while (const dirent* entry = readdir(dir)) {
        char link[4096];
        const ssize_t n = readlink((folder + "/" + entry->d_name).c_str(), link, sizeof link);
        if (n <= 0) continue;
        const std::string target(link, static_cast<size_t>(n));
        if (target.find(".db") != std::string::npos) files.push_back(target);
    }
    closedir(dir);
    return files;
}

std::string track_insert(int object, const std::string& value, const char* verb = "INSERT INTO HVRAD_TRACK (") {
    return std::string(verb) +
           "TRACKED_OBJID, TRACKED_OBJVALUE, TRACK_TIME, TRACK_DATE, TRACK_DAYOFWEEK, TRACK_OPTIONALS) VALUES ('" +
           std::to_string(object) + "', '" + value + "', '10:00:00', '2024-05-01', '3', 'NO-OPTIONALS');";
}

std::string bus_insert(const std::string& payload) {
    return "INSERT INTO HVRAD_BUSDATALOG (TIMESTAMP, SOURCEADDRESS, DESTADDRESS, PAYLOADRAW) VALUES "
           "('2024-05-01 10:00:00', '1.1.1', '0/0/1', '" + payload + "');";
}

// A statement through the track client; the reply text, or the client's code.
std::string send_statement(const std::string& type, const std::string& statement) {
    std::string length, status, payload_length, payload;
    const int rc = dbmanager_track_socket_request(ghvra_database_trk_internet_port, "DML-SQL", type,
                                                  std::to_string(statement.size()), statement, length, status,
                                                  payload_length, payload);
    return rc == 0 ? payload : "client code " + std::to_string(rc);
}

int flush(int mode) {
    return dbmanager_track_flush_request(ghvra_database_trk_internet_port, "DB-FLUSH", "0", mode);
}

class TrackManager : public testing::Test {
protected:
    Process manager;
    pid_t privilege = -1;

    void SetUp() override {
        hvratest::make_dirs("/tmp/hvra_variables/sockets");
        hvratest::make_dirs("/tmp/hvra_variables/fifos");
        hvratest::make_dirs("/tmp/hvra_variables/db");
        const std::string fixture = hvratest::read_file(hvratest::built("db/track.db"));
        hvratest::write_file(ghvra_database_trk_file, fixture, 0600);
        hvratest::write_file(kRamdisk, fixture, 0600);
        dbmtest::count_signs_of_life();
    }

    void start() {
        manager = hvratest::start_track_manager([] {
            gverbose = 1;
            ghvra_log_level = 3;
        });
        ASSERT_TRUE(manager.ready(hvratest::track_manager_serves()));
        privilege = last_privilege_pid();
        ASSERT_GT(privilege, 0);
    }

    bool output_has(const std::string& text) const { return manager.output().find(text) != std::string::npos; }

    // The track process killed outright, its privilege process gone with it.
    void kill_manager() {
        ASSERT_EQ(kill(manager.pid(), SIGKILL), 0);
        ASSERT_TRUE(wait_until([&] { return !hvratest::process_alive(privilege); }));
        manager.wait();
    }

    pid_t last_privilege_pid() const {
        const std::string out = manager.output();
        const size_t at = out.rfind(kPrivilegeLine);
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + strlen(kPrivilegeLine)));
    }

    // The statement files the recording script received, in call order.
    static std::string flushed() { return hvratest::read_file(kFiles); }
    static int script_calls() {
        const std::string calls = hvratest::read_file(kCalls);
        return static_cast<int>(std::count(calls.begin(), calls.end(), '\n'));
    }
};

TEST_F(TrackManager, TrackInsertsGoToThePrivilegeProcessEverythingElseToThePort) {
    hvratest::install_standin("hvraflushdatabase-recorder.sh", kFlushScript);
    start();
    const std::string logged = "Response: DBMG-000\nNextRows: 0\n\n";
    EXPECT_EQ(send_statement("INSERT", track_insert(7, "21.5")), logged);
    EXPECT_EQ(send_statement("INSERT", track_insert(8, "on", "insert into hvrad_track (")), logged);
    EXPECT_EQ(send_statement("INSERT", bus_insert("0x81")), logged);
    EXPECT_EQ(send_statement("DELETE", "DELETE FROM HVRAD_TRACK WHERE ID < 10;"), logged);

    EXPECT_EQ(flush(2), 0) << "the privilege process's log";
    EXPECT_EQ(flushed(), "BEGIN TRANSACTION;\n" + track_insert(7, "21.5") + ";\n" +
                             track_insert(8, "on", "insert into hvrad_track (") + ";\nCOMMIT;\n");
    EXPECT_EQ(flush(1), 0) << "the track process's log";
    EXPECT_EQ(flushed().substr(flushed().find("COMMIT;\n") + 8),
              "BEGIN TRANSACTION;\n" + bus_insert("0x81") + ";\nDELETE FROM HVRAD_TRACK WHERE ID < 10;;\nCOMMIT;\n");

    // Both flushes hand the RAM-disk copy and a private file to the script.
    const std::regex call("</tmp/hvra_variables/db/HalvoraTrack\\.db></tmp/flush[A-Za-z0-9]{6}><0> 600");
    const std::string calls = hvratest::read_file(kCalls);
    EXPECT_EQ(std::distance(std::sregex_iterator(calls.begin(), calls.end(), call), std::sregex_iterator()), 2) << calls;

    // Empty logs answer at once and run no script.
    EXPECT_EQ(flush(0), 0);
    EXPECT_EQ(script_calls(), 2);
    EXPECT_TRUE(output_has("[hvrad] DBM Database flush forced (TRK-privilege): no elements to store, skip"));
    EXPECT_TRUE(output_has("[hvrad] DBM Database flush forced (TRK): no elements to store, skip"));
    EXPECT_EQ(flush(3), 309) << "no such mode";

    // The track process signals at each wake-up (its port served several
    // requests above); the privilege process never does.
    EXPECT_GT(signs_of_life.load(), 1);
}

TEST_F(TrackManager, FlushesApplyTheLogsAndTheTrackProcessMovesToTheRamDiskCopy) {
    hvratest::install_standin("hvraflushdatabase.sh", kFlushScript);
    for (const auto& file : {ghvra_database_trk_file, std::string(kRamdisk)})
        sql(file, bus_insert("a") + bus_insert("b"));
    start();
    const auto count = [](const char* table) {
        return send_statement("SELECT", std::string("SELECT COUNT(*) FROM ") + table + ";");
    };
    const auto rows = [](int n) {
        return "Response: DBMG-000\nNextRows: 2\nRow000001: 'COUNT(*)'\nRow000002: '" + std::to_string(n) + "'\n\n";
    };

    EXPECT_EQ(send_statement("DELETE", "DELETE FROM HVRAD_BUSDATALOG WHERE PAYLOADRAW = 'a';"),
              "Response: DBMG-000\nNextRows: 0\n\n");
    EXPECT_EQ(send_statement("INSERT", track_insert(7, "21.5")), "Response: DBMG-000\nNextRows: 0\n\n");
    EXPECT_EQ(count("HVRAD_BUSDATALOG"), rows(2)) << "the deleted row is still counted before the flush";
    EXPECT_EQ(count("HVRAD_TRACK"), rows(0));

    EXPECT_EQ(flush(0), 0);
    EXPECT_EQ(count("HVRAD_BUSDATALOG"), rows(1));
    EXPECT_EQ(count("HVRAD_TRACK"), rows(1));
    EXPECT_EQ(sql(kRamdisk, "SELECT TRACKED_OBJID, TRACKED_OBJVALUE FROM HVRAD_TRACK;"), "7|21.5\n");
    EXPECT_EQ(sql(ghvra_database_trk_file, "SELECT COUNT(*) FROM HVRAD_BUSDATALOG;"), "2\n") << "flash copy untouched";
    EXPECT_TRUE(output_has("[hvrad] Database (TRK-privilege) flushed successfully"));
    EXPECT_TRUE(output_has("[hvrad] Database (TRK) flushed successfully"));
    EXPECT_TRUE(output_has("[hvrad] DBM Database (privilege) flush: elements to store <1>"));
}

// A statement goes into a log only when it is one statement of its type
// that the guard lets through: the flush runs the log between its own BEGIN
// and COMMIT, so anything behind a statement would run there.
TEST_F(TrackManager, CallerTextsAreOneStatementOnBothEndpoints) {
    hvratest::install_standin("hvraflushdatabase.sh", kFlushScript);
    start();
    for (const auto& attack : dbmtest::statement_attacks("HVRAD_BUSDATALOG")) {
        SCOPED_TRACE(attack.name);
        EXPECT_EQ(dbmtest::exchange(dml(attack.type, attack.statement), ghvra_database_trk_internet_port),
                  dbmtest::refused_statement());
    }
    EXPECT_EQ(dbmtest::exchange_local(dml("INSERT", track_insert(7, "1") + " DELETE FROM HVRAD_TRACK;"),
                                      ghvra_database_trk_socket_file),
              dbmtest::refused_statement());
    EXPECT_EQ(dbmtest::exchange_local(dml("INSERT", track_insert(8, "2") + " -- the eighth\n"),
                                      ghvra_database_trk_socket_file),
              coded("Response: DBMG-000\nNextRows: 0\n\n"));
    EXPECT_EQ(send_statement("INSERT", bus_insert("ok")), "Response: DBMG-000\nNextRows: 0\n\n");
    EXPECT_EQ(flush(0), 0);
    EXPECT_EQ(sql(kRamdisk, "SELECT TRACKED_OBJID FROM HVRAD_TRACK;"), "8\n");
    EXPECT_EQ(sql(kRamdisk, "SELECT PAYLOADRAW FROM HVRAD_BUSDATALOG;"), "ok\n");
    for (const char* file : {dbmtest::kCopyFile, dbmtest::kPlantedFile})
        EXPECT_FALSE(hvratest::path_exists(file)) << file << " was written";
}

TEST_F(TrackManager, RefusedRequestsOnBothEndpoints) {
    start();
    const std::string& local = ghvra_database_trk_socket_file;
    const int port = ghvra_database_trk_internet_port;
    const std::string refused = coded("Response: DBMG-307\nNextRows: 0\n\n");
    struct Case {
        const char* name;
        bool privilege_socket;
        std::string request;
        std::string reply;  // empty: no answer
        const char* logged = nullptr;
    };
    const std::vector<Case> cases = {
        {"DDL on the privilege socket", true,
         dml("CREATE-TRIGGER", "CREATE TRIGGER TR AFTER DELETE ON HVRAD_TRACK BEGIN SELECT 1; END;", "DDL-SQL"), refused},
        {"UPDATE on the privilege socket", true, dml("UPDATE", "UPDATE HVRAD_TRACK SET TRACKED_OBJVALUE = '1';"), refused},
        {"SELECT on the privilege socket", true, dml("SELECT", "SELECT 1;"), refused},
        {"swap on the privilege socket", true, "Request: DB-SWAP\nPreviousFile: a\nNextFile: b\nAttachToFile: b\nFSRemountNeeded: 0\n\n", "",
         "(privilege): not a local well formed request, request tag: 'DB-SWAP' not parsed as 'Request: '"},
        {"malformed flush on the privilege socket", true, "Request: DB-FLUSH\n\n", "",
         "(privilege): not a local well formed request, request tag: '' notparsed as 'FSRemountNeeded'"},
        {"type the port does not serve", false, dml("VACUUM", "VACUUM;"), refused},
        {"upload on the port", false, "Request: UPLOAD-HVRAL-FILE\nHvraLFile: /tmp/x.sql\n\n", "",
         "perform_DBManagerTrack: not a internet well formed request, request tag: 'UPLOAD-HVRAL-FILE' not parsed as 'Request: '"},
    };
    for (const auto& c : cases) {
        const std::string reply =
            c.privilege_socket ? dbmtest::exchange_local(c.request, local) : dbmtest::exchange(c.request, port);
        EXPECT_EQ(reply, c.reply) << c.name;
        if (c.logged) {
            EXPECT_TRUE(wait_until([&] { return output_has(c.logged); }, 2s)) << c.name << "\n" << manager.output();
        }
    }

    UniqueFd fifo(open(ghvra_database_trk_fifo.c_str(), O_WRONLY | O_NONBLOCK));
    ASSERT_TRUE(fifo);
    const std::string statement = track_insert(1, "fifo") + "\n";
    ASSERT_EQ(write(fifo.get(), statement.data(), statement.size()), static_cast<ssize_t>(statement.size()));
    EXPECT_TRUE(wait_until([&] { return output_has("nonquery endpoint unsupported this version for statement:"); }));

    // Nothing of it was logged: both logs are empty.
    hvratest::install_standin("hvraflushdatabase-recorder.sh", kFlushScript);
    EXPECT_EQ(flush(0), 0);
    EXPECT_FALSE(hvratest::path_exists(kCalls));
}

TEST_F(TrackManager, FailedFlushesKeepEachLogAndTheProcessesServeOn) {
    hvratest::install_standin("hvraflushdatabase-recorder.sh", kFlushScript);
    hvratest::write_file(kExitFile, "3\n");
    start();
    ASSERT_EQ(send_statement("INSERT", track_insert(7, "1")), "Response: DBMG-000\nNextRows: 0\n\n");

    // The privilege flush fails; the track process, with nothing to store,
    // answers the port's flush, and that is the answer of mode 0.
    EXPECT_EQ(flush(0), 0);
    EXPECT_EQ(flush(2), 325);
    ASSERT_EQ(send_statement("INSERT", bus_insert("x")), "Response: DBMG-000\nNextRows: 0\n\n");
    EXPECT_EQ(flush(1), 325);
    EXPECT_TRUE(output_has("(privilege) database flush failed due to script command exit with status=3"));
    EXPECT_TRUE(output_has("perform_DBManagerTrack database flush failed due to script command exit with status=3"));
    EXPECT_TRUE(hvratest::process_alive(privilege));
    EXPECT_EQ(send_statement("SELECT", "SELECT 'served';"),
              "Response: DBMG-000\nNextRows: 2\nRow000001: ''served''\nRow000002: 'served'\n\n")
        << "the track process reopened its database";

    // Once the script works, each log goes out whole, once.
    unlink(kExitFile);
    unlink(kFiles);
    ASSERT_EQ(send_statement("INSERT", track_insert(8, "2")), "Response: DBMG-000\nNextRows: 0\n\n");
    EXPECT_EQ(flush(0), 0);
    EXPECT_EQ(flushed(), "BEGIN TRANSACTION;\n" + track_insert(7, "1") + ";\n" + track_insert(8, "2") +
                             ";\nCOMMIT;\n"
                             "BEGIN TRANSACTION;\n" + bus_insert("x") + ";\nCOMMIT;\n");
    EXPECT_EQ(flush(0), 0);
    EXPECT_EQ(script_calls(), 5) << "nothing left after the good flushes";
}

// One bad statement does not hold the track database back: a statement that
// cannot run on the database is refused when it arrives, with its type's
// code; one that runs alone but fails inside the flush (a duplicate key) is
// dropped at the flush with a line naming its position, and the good rows
// around it land. The unflushed log is bounded.
TEST_F(TrackManager, BadStatementsAreRefusedOrDroppedAndTheGoodRowsLand) {
    hvratest::install_standin("hvraflushdatabase.sh", kFlushScript);
    start();
    const std::string logged = "Response: DBMG-000\nNextRows: 0\n\n";
    struct Refused {
        const char* type;
        std::string statement;
        const char* code;
    };
    const Refused refused[] = {
        {"INSERT", "INSERT INTO NO_SUCH_TABLE (A) VALUES ('secret-4711');", "DBMG-303"},
        {"UPDATE", "UPDATE HVRAD_TRACK SET NO_SUCH_COLUMN = 1;", "DBMG-304"},
        {"DELETE", "DELETE FROM HVRAD_TRACK WHERE;", "DBMG-305"},
        // More than one statement is refused whole, as a text this request does not serve.
        {"INSERT", bus_insert("ok") + " INSERT INTO NOWHERE VALUES (1);", "DBMG-307"},
        // A line for the shell that runs the flush file: refused before it is logged.
        {"INSERT", bus_insert(std::string(1100, 'p')) + "\n.shell touch /tmp/shelled", "DBMG-303"},
        {"DELETE", ".system touch /tmp/shelled", "DBMG-305"},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(send_statement(r.type, r.statement), std::string("Response: ") + r.code + "\nNextRows: 0\n\n")
            << r.statement;
    EXPECT_FALSE(output_has("secret-4711"));
    EXPECT_TRUE(output_has("statement refused, a line of it starts with '.'"));

    const std::string poisoned = "INSERT INTO HVRAD_BUSDATALOG (ID, PAYLOADRAW) VALUES (424242, 'twice');";
    for (const std::string& statement : {bus_insert("good-1"), poisoned, poisoned, bus_insert("good-2")})
        ASSERT_EQ(send_statement("INSERT", statement), logged);
    EXPECT_EQ(flush(1), 0);
    EXPECT_EQ(sql(kRamdisk, "SELECT PAYLOADRAW FROM HVRAD_BUSDATALOG ORDER BY ID;"), "good-1\ntwice\ngood-2\n");
    EXPECT_TRUE(output_has("flush dropped the statement at position 3 of 4, it cannot run on the database"));
    EXPECT_FALSE(output_has("position 2 of 4"));
    // Nothing of the bad one is left to block the next flush.
    ASSERT_EQ(send_statement("INSERT", bus_insert("good-3")), logged);
    EXPECT_EQ(flush(1), 0);
    EXPECT_EQ(sql(kRamdisk, "SELECT COUNT(*) FROM HVRAD_BUSDATALOG WHERE PAYLOADRAW = 'good-3';"), "1\n");
    EXPECT_FALSE(hvratest::path_exists("/tmp/shelled"));

    // A full log refuses with the type's code until a flush empties it.
    const std::string big = bus_insert(std::string(60000, 'b'));
    int accepted = 0;
    std::string reply;
    while ((reply = send_statement("INSERT", big)) == logged) ++accepted;
    EXPECT_EQ(reply, "Response: DBMG-303\nNextRows: 0\n\n");
    EXPECT_GT(accepted, 100);
    EXPECT_LT(accepted, 150);
    EXPECT_TRUE(output_has("transaction log full"));
    EXPECT_EQ(flush(1), 0);
    EXPECT_EQ(send_statement("INSERT", big), logged);
}

// The resident memory of a process, in kB (VmRSS).
long resident_kb(pid_t pid) {
    const std::string status = hvratest::read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// A failed flush looks for the statement that made it fail. On a track
// database grown to 15 MB that search costs no memory the process keeps;
// and while another writer holds the file (the other track manager's script,
// the clean-up) nothing is tried: the log waits whole for the next flush.
TEST_F(TrackManager, FailedFlushesOnALargeDatabaseKeepNoMemoryAndLoseNothing) {
    sql(kRamdisk,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 15000) "
        "INSERT INTO HVRAD_BUSDATALOG (TIMESTAMP, SOURCEADDRESS, DESTADDRESS, PAYLOADRAW) "
        "SELECT '2024-05-01 10:00:00', '1.1.1', '0/0/1', hex(randomblob(500)) FROM n;");
    struct stat st {};
    ASSERT_EQ(stat(kRamdisk, &st), 0);
    ASSERT_GT(st.st_size, 15 * 1024 * 1024);

    hvratest::install_standin("hvraflushdatabase-recorder.sh", kFlushScript);
    hvratest::write_file(kExitFile, "3\n");
    start();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(send_statement("INSERT", bus_insert("kept-" + std::to_string(i))), kLogged);
    const long before = resident_kb(manager.pid());
    ASSERT_GT(before, 0);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(flush(1), 325) << manager.output();
    EXPECT_LE(resident_kb(manager.pid()), before + 1024) << "kB after ten failed flushes, " << before << " before";
    EXPECT_FALSE(output_has("flush dropped the statement"));

    // The real script, and a writer in the middle of its transaction.
    hvratest::install_standin("hvraflushdatabase.sh", kFlushScript);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(kRamdisk, &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; DELETE FROM HVRAD_TRACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string poisoned = "INSERT INTO HVRAD_BUSDATALOG (ID, PAYLOADRAW) VALUES (1, 'taken id');";
    ASSERT_EQ(send_statement("INSERT", poisoned), kLogged);
    EXPECT_EQ(flush(1), 325);
    EXPECT_TRUE(output_has("database flush failed, 4 statements kept for the next flush")) << manager.output();
    EXPECT_FALSE(output_has("flush dropped the statement"));
    sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(writer);

    // Free again: the statement that cannot run goes, the others land.
    EXPECT_EQ(flush(1), 0);
    EXPECT_TRUE(output_has("flush dropped the statement at position 4 of 4, it cannot run on the database"));
    EXPECT_EQ(sql(kRamdisk, "SELECT PAYLOADRAW FROM HVRAD_BUSDATALOG WHERE PAYLOADRAW LIKE 'kept-%' ORDER BY ID;"),
              "kept-0\nkept-1\nkept-2\n");
}

// The track process and its privilege process flush into the same file: one
// flush waits for the other's turn instead of meeting its lock. The turn is
// a lock on the database's folder, held here by the test.
TEST_F(TrackManager, AFlushWaitsForTheOtherFlushsTurn) {
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoSyscallOfChildren;
    hvratest::install_standin("hvraflushdatabase-recorder.sh", kFlushScript);
    start();
    ASSERT_EQ(send_statement("INSERT", bus_insert("waits")), kLogged);
    UniqueFd folder(open("/tmp/hvra_variables/db", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    ASSERT_EQ(flock(folder.get(), LOCK_EX), 0);
    std::atomic<int> answer{-1};
    std::thread flusher([&] { answer = flush(1); });
    // Waiting for its turn the process sleeps with no script started; it
    // sleeps too while a script runs, but with the script as a second child
    // beside the privilege process.
    const std::string task = "/proc/" + std::to_string(manager.pid()) + "/task/" + std::to_string(manager.pid());
    const auto waits_for_turn = [&] {
        const std::string call = hvratest::read_file(task + "/syscall");
        const long number = call.empty() ? -1 : std::atol(call.c_str());
        return (number == SYS_clock_nanosleep || number == SYS_nanosleep) &&
               hvratest::read_file(task + "/children") == std::to_string(privilege) + " ";
    };
    EXPECT_TRUE(wait_until(waits_for_turn)) << manager.output();
    EXPECT_FALSE(hvratest::path_exists(kCalls)) << "the script ran during the other's turn";
    flock(folder.get(), LOCK_UN);
    flusher.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_EQ(script_calls(), 1);
}

TEST_F(TrackManager, PrivilegeProcessThatDiesIsStartedAgain) {
    start();
    ASSERT_EQ(kill(privilege, SIGKILL), 0);
    ASSERT_TRUE(wait_until([&] { return last_privilege_pid() != privilege; })) << manager.output();
    EXPECT_TRUE(output_has("privilege process " + std::to_string(privilege) + " ended, starting a new one"));
    const pid_t second = last_privilege_pid();
    EXPECT_TRUE(hvratest::process_alive(second));
    EXPECT_EQ(send_statement("INSERT", track_insert(7, "again")), "Response: DBMG-000\nNextRows: 0\n\n");

    // The new one is stopped with the track process like the first.
    EXPECT_TRUE(hvratest::exited_with(manager.stop(), 0)) << manager.output();
    EXPECT_TRUE(wait_until([&] { return !hvratest::process_alive(second); }));
}

// An acknowledged statement outlives the process that acknowledged it: each
// process keeps its log in a file beside the RAM-disk database, and the next
// process of its kind takes it back; a flush empties the file.
TEST_F(TrackManager, AcknowledgedStatementsSurviveKilledProcesses) {
    hvratest::install_standin("hvraflushdatabase.sh", kFlushScript);
    start();
    ASSERT_EQ(send_statement("INSERT", track_insert(7, "before")), kLogged);
    ASSERT_EQ(send_statement("INSERT", bus_insert("before")), kLogged);
    for (const char* file : {kTrackPending, kPrivilegePending}) {
        struct stat st {};
        ASSERT_EQ(stat(file, &st), 0) << file;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
    }

    // The privilege process alone: the one started in its place has its log.
    ASSERT_EQ(kill(privilege, SIGKILL), 0);
    ASSERT_TRUE(wait_until([&] { return last_privilege_pid() != privilege; })) << manager.output();
    privilege = last_privilege_pid();
    ASSERT_EQ(send_statement("INSERT", track_insert(8, "between")), kLogged);

    // The whole manager, and a new one.
    ASSERT_NO_FATAL_FAILURE(kill_manager());
    start();
    EXPECT_TRUE(output_has("(TRK): 1 statements of the pending log '" + std::string(kTrackPending) + "' taken back"));
    EXPECT_TRUE(output_has("(TRK-privilege): 2 statements of the pending log '" + std::string(kPrivilegePending) +
                           "' taken back"));
    ASSERT_EQ(send_statement("INSERT", track_insert(9, "after")), kLogged);
    EXPECT_EQ(flush(0), 0);
    EXPECT_EQ(sql(kRamdisk, "SELECT TRACKED_OBJID || '=' || TRACKED_OBJVALUE FROM HVRAD_TRACK ORDER BY ID;"),
              "7=before\n8=between\n9=after\n");
    EXPECT_EQ(sql(kRamdisk, "SELECT PAYLOADRAW FROM HVRAD_BUSDATALOG;"), "before\n");

    // Flushed means gone from the files: the next start brings nothing back.
    EXPECT_EQ(hvratest::read_file(kTrackPending), "");
    EXPECT_EQ(hvratest::read_file(kPrivilegePending), "");
    ASSERT_NO_FATAL_FAILURE(kill_manager());
    start();
    EXPECT_FALSE(output_has("taken back"));
    EXPECT_EQ(flush(0), 0);
    EXPECT_EQ(sql(kRamdisk, "SELECT COUNT(*) FROM HVRAD_TRACK;"), "3\n");
}

// What a start finds in the pending files: a last entry torn by a kill in the
// middle of its write (never acknowledged) is cut off; a file that is not the
// manager's own, or a link in its place, is never read, and the manager makes
// its own file there.
TEST_F(TrackManager, PendingFilesThatAreTornOrNotTheManagersOwn) {
    hvratest::install_standin("hvraflushdatabase.sh", kFlushScript);
    const std::string whole = track_insert(1, "whole");
    const std::string record = std::to_string(whole.size()) + "\n" + whole + "\n";
    const std::string planted = bus_insert("planted");
    const std::string planted_record = std::to_string(planted.size()) + "\n" + planted + "\n";
    const std::string victim = "/etc/hvrad/victim";
    struct Case {
        const char* name;
        const char* file;
        std::string content;
        mode_t mode;
        uid_t owner;
        bool as_link;
        std::string track_rows;  // HVRAD_TRACK values after the flush
        std::string bus_rows;    // HVRAD_BUSDATALOG payloads after the flush
    };
    const std::vector<Case> cases = {
        {"torn last entry", kPrivilegePending, record + "250\nINSERT INTO HVRAD_TRACK (TRA", 0600, 0, false, "whole\n", ""},
        {"readable by others", kTrackPending, planted_record, 0644, 0, false, "", ""},
        {"another owner", kTrackPending, planted_record, 0600, 65534, false, "", ""},
        {"a link to another file", kTrackPending, planted_record, 0600, 0, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(kTrackPending);
        unlink(kPrivilegePending);
        const std::string fixture = hvratest::read_file(hvratest::built("db/track.db"));
        hvratest::write_file(kRamdisk, fixture, 0600);
        if (c.as_link) {
            hvratest::write_file(victim, c.content, 0600);
            ASSERT_EQ(symlink(victim.c_str(), c.file), 0);
        } else {
            hvratest::write_file(c.file, c.content, c.mode);
            ASSERT_EQ(chmod(c.file, c.mode), 0);
            ASSERT_EQ(chown(c.file, c.owner, static_cast<gid_t>(-1)), 0);
        }
        start();
        EXPECT_EQ(flush(0), 0);
        EXPECT_EQ(sql(kRamdisk, "SELECT TRACKED_OBJVALUE FROM HVRAD_TRACK;"), c.track_rows);
        EXPECT_EQ(sql(kRamdisk, "SELECT PAYLOADRAW FROM HVRAD_BUSDATALOG;"), c.bus_rows);
        struct stat st {};
        ASSERT_EQ(lstat(c.file, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(hvratest::read_file(c.file), "");
        if (c.as_link) {
            EXPECT_EQ(hvratest::read_file(victim), c.content) << "the link's target is untouched";
        }
        if (c.track_rows.empty() && c.bus_rows.empty()) {
            EXPECT_TRUE(output_has("' was not this process's own file, removed unread"));
        }
        EXPECT_TRUE(hvratest::exited_with(manager.stop(), 0)) << manager.output();
    }
}

// The privilege process holds none of the track process's database files,
// neither the first one nor one started later, only the RAM-disk copy that
// its own check of an insert opens: a swap that replaces the flash file
// leaves no deleted database open in it.
TEST_F(TrackManager, PrivilegeProcessHoldsNoDatabaseFileOfTheTrackProcess) {
    hvratest::install_standin("hvraswapdatabase.sh", ghvra_swap_database_script);
    start();
    // Each process checks a logged statement on the RAM-disk copy with a connection of its own.
    ASSERT_EQ(send_statement("INSERT", track_insert(7, "1")), kLogged);
    ASSERT_EQ(send_statement("INSERT", bus_insert("x")), kLogged);
    const std::vector<std::string> own_check = {kRamdisk};
    EXPECT_EQ(database_files_of(privilege), own_check);

    // The scheduled swap's direction: the RAM-disk copy goes over the flash file.
    const std::string swap = "Request: DB-SWAP\nPreviousFile: " + std::string(kRamdisk) +
                             "\nNextFile: " + ghvra_database_trk_file + "\nAttachToFile: " + kRamdisk +
                             "\nFSRemountNeeded: 0\n\n";
    ASSERT_EQ(dbmtest::exchange(swap, ghvra_database_trk_internet_port), "Response: DBMG-000\n");
    EXPECT_EQ(database_files_of(privilege), own_check);

    // One forked while the track process has its database and its check open.
    ASSERT_EQ(kill(privilege, SIGKILL), 0);
    ASSERT_TRUE(wait_until([&] { return last_privilege_pid() != privilege; })) << manager.output();
    privilege = last_privilege_pid();
    ASSERT_EQ(send_statement("INSERT", track_insert(8, "2")), kLogged);
    EXPECT_EQ(database_files_of(privilege), own_check);
    for (const std::string& file : database_files_of(manager.pid()))
        EXPECT_EQ(file.find("(deleted)"), std::string::npos) << file;
}

TEST_F(TrackManager, SigtermEndsBothProcesses) {
    start();
    EXPECT_EQ(send_statement("INSERT", track_insert(7, "1")), "Response: DBMG-000\nNextRows: 0\n\n");
    EXPECT_TRUE(hvratest::exited_with(manager.stop(), 0)) << manager.output();
    EXPECT_TRUE(wait_until([&] { return !hvratest::process_alive(privilege); }));
    EXPECT_TRUE(wait_until([&] { return output_has("[hvrad] Total DBMTRK-privilege request served: "); }))
        << manager.output();
    EXPECT_TRUE(output_has("[hvrad] Total DBMTRK request served: "));

    // A track process killed outright takes its privilege process along too.
    start();
    ASSERT_EQ(kill(manager.pid(), SIGKILL), 0);
    EXPECT_TRUE(wait_until([&] { return !hvratest::process_alive(privilege); }));
}

}  // namespace

// The main database manager as a process, in the sandbox, on a fixture copy
// of the main database: reads, FIFO writes, every TCP request with good and
// bad input, silent clients, the swap script's argv, uploads, the signs of
// life the test counts as the watchdog, and the way it ends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "DBManagerutil.h"
#include "databaseinterfaceutil.h"
#include "envutil.h"
#include "dbmanager_processes.h"
#include "emulation.h"
#include "manager_test_support.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

using hvratest::Process;
using hvratest::wait_until;
using namespace std::chrono_literals;


using dbmtest::coded;
using dbmtest::dml;
using dbmtest::sql;
using dbmtest::signs_of_life;

std::string exchange(const std::string& text) { return dbmtest::exchange(text, ghvra_database_internet_port); }

class MainManager : public testing::Test {
protected:
    static constexpr const char* kFile = "/etc/hvrad/Halvora.db";
    Process manager;

    void SetUp() override {
        hvratest::make_dirs("/tmp/hvra_variables/sockets");
        hvratest::make_dirs("/tmp/hvra_variables/fifos");
        hvratest::make_dirs("/tmp/hvra_variables/db");
        hvratest::write_file(kFile, hvratest::read_file(hvratest::built("db/main.db")), 0600);
        sql(kFile, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, V);");
        dbmtest::count_signs_of_life();
    }

    // Starts the manager with the test process as its watchdog and waits until it serves.
    void start(int service_timeout = 5, const std::string& database = kFile) {
        manager = hvratest::start_main_manager([=] {
            ghvra_database_service_timeout = service_timeout;
            ghvra_database_file = database;
            gverbose = 1;
            ghvra_log_level = 3;
        });
        ASSERT_TRUE(manager.ready(hvratest::main_manager_serves()));
    }

    bool output_has(const std::string& text) const { return manager.output().find(text) != std::string::npos; }

    std::unique_ptr<queryresults> query(const std::string& text) {
        std::unique_ptr<queryresults> results;
        EXPECT_EQ(make_DBManager_local_query(text, results), 0) << text;
        return results;
    }

    // The cells of a query, each row's cells joined by "|", rows by "\n".
    std::string cells(const std::string& text, int columns) {
        auto results = query(text);
        if (!results || results->TotalRows < 1) return "";
        queryrows m;
        EXPECT_EQ(dbmanager_parse_query_rows(results->Rows, results->TotalRows, columns, m), 0);
        std::string out;
        for (int r = 1; r < results->TotalRows; ++r)
            for (int c = 0; c < columns; ++c) out += m.value(r, c) + (c + 1 < columns ? "|" : "\n");
        return out;
    }
};

TEST_F(MainManager, ReadsThroughTheQuerySocket) {
    sql(kFile, "INSERT INTO T VALUES (1, 'lamp', NULL); INSERT INTO T VALUES (2, 'a,b', 'two\nlines');"
               "INSERT INTO T VALUES (3, char(30) || 'rs' || char(16), 'O''Brien');");
    start();

    auto one = query("SELECT NAME, V FROM T WHERE ID = 1;");
    EXPECT_EQ(one->ResponseStatus, "DBMG-000");
    EXPECT_EQ(one->TotalRows, 2);
    EXPECT_EQ(one->Rows, "'NAME','V'\x1e'lamp',''");

    // Values holding the framing bytes keep their cells in place.
    EXPECT_EQ(cells("SELECT ID, NAME, V, 'end' FROM T ORDER BY ID;", 4),
              "1|lamp||end\n2|a,b|two\nlines|end\n3|\x1ers\x10|O'Brien|end\n");

    auto none = query("SELECT NAME FROM T WHERE ID = 99;");
    EXPECT_EQ(none->ResponseStatus, "DBMG-000");
    EXPECT_EQ(none->TotalRows, 0);
    EXPECT_EQ(none->Rows, "");

    // An SQL error is a failure, not an empty table.
    auto bad = query("SELECT NOPE FROM T;");
    EXPECT_EQ(bad->ResponseStatus, "DBMG-306");
    EXPECT_EQ(bad->TotalRows, 0);

    // One statement that only reads: nothing behind a SELECT, no write of any kind.
    for (const char* writes : {"SELECT 1; DELETE FROM T;", "DELETE FROM T;", "UPDATE T SET NAME = 'x';",
                               "DROP TABLE T;", "SELECT 1; SELECT 2;"}) {
        EXPECT_EQ(query(writes)->ResponseStatus, "DBMG-306") << writes;
    }
    EXPECT_EQ(sql(kFile, "SELECT COUNT(*) FROM T WHERE NAME <> 'x';"), "3\n");
    EXPECT_EQ(cells("SELECT 'one';  ;\n", 1), "one\n");

    std::string padded = "SELECT NAME FROM T WHERE ID = 1";
    padded += std::string(1023 - padded.size(), ' ') + ";";
    ASSERT_EQ(padded.size(), 1024u);
    EXPECT_EQ(cells(padded, 1), "lamp\n");
}

// What a burst of reads left in the manager's cache goes back once a trickle
// follows (an idle box's sweep of expired requests asks once a second, so
// the manager is never quiet for its service timeout), and the reads answer
// as before. The cache of a 3 MB table is SQLite's 2 MB at most.
TEST_F(MainManager, CacheOfABurstGoesBackWhenATrickleFollows) {
    sql(kFile, "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 3000)"
               " INSERT INTO T SELECT I, printf('%0900d', I), NULL FROM N;");
    start(600);
    const auto private_kb = [this] {
        long kb = 0;
        std::istringstream rollup(hvratest::read_file("/proc/" + std::to_string(manager.pid()) + "/smaps_rollup"));
        for (std::string line; std::getline(rollup, line);) {
            if (line.rfind("Private_Dirty:", 0) == 0) kb = std::stol(line.substr(14));
        }
        return kb;
    };
    const std::string scan = "SELECT COUNT(*), MAX(NAME) FROM T;";
    const std::string answer = cells(scan, 2);
    ASSERT_EQ(answer, "3000|" + std::string(896, '0') + "3000\n");
    for (int i = 0; i < 4; ++i) ASSERT_EQ(cells(scan, 2), answer);
    // Reads of one row close the burst: on a loaded machine the scans alone
    // may come at a trickle's pace.
    const std::string row = std::string(899, '0') + "7\n";
    for (int i = 0; i < 30; ++i) ASSERT_EQ(cells("SELECT NAME FROM T WHERE ID = 7;", 1), row);
    const long after_burst = private_kb();
    // Two seconds of one read each: the first ends the burst's second, the
    // second ends a second of a trickle.
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(1100ms);
        EXPECT_EQ(cells("SELECT NAME FROM T WHERE ID = 7;", 1), row);
    }
    EXPECT_LT(private_kb(), after_burst - 1000) << "from " << after_burst << " kB";
    EXPECT_EQ(cells(scan, 2), answer);
}

TEST_F(MainManager, LargeSelectArrivesComplete) {
    sql(kFile, "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 2000) "
               "INSERT INTO T (ID, NAME) SELECT I, 'name-' || I FROM N;");
    start();
    auto results = query("SELECT ID, NAME FROM T ORDER BY ID;");
    ASSERT_EQ(results->TotalRows, 2001);
    queryrows m;
    ASSERT_EQ(dbmanager_parse_query_rows(results->Rows, results->TotalRows, 2, m), 0);
    for (int r = 1; r <= 2000; ++r) {
        ASSERT_EQ(m.value(r, 0), std::to_string(r));
        ASSERT_EQ(m.value(r, 1), "name-" + std::to_string(r));
    }

    std::string length, status, payload_length, payload;
    const std::string select = "SELECT ID, NAME FROM T ORDER BY ID;";
    ASSERT_EQ(dbmanager_socket_request(ghvra_database_internet_port, "DML-SQL", "SELECT",
                                       std::to_string(select.size()), select, length, status, payload_length, payload),
              0);
    std::unique_ptr<queryresults> over_tcp;
    ASSERT_EQ(dbmanager_parse_query_results(payload, over_tcp), 0);
    EXPECT_EQ(over_tcp->Rows, results->Rows);
}

// The query socket's replies byte for byte, header line included: every
// kind of value, several rows, no row, an SQL error (before a row and after
// one), a write refused; and a row of several megabytes, after which the
// replies are as small and as exact as before.
TEST_F(MainManager, QuerySocketRepliesAreTheProtocolsBytes) {
    sql(kFile, "INSERT INTO T VALUES (1, 'lamp', NULL); INSERT INTO T VALUES (2, '', 42);"
               "INSERT INTO T VALUES (3, 'a,b' || char(10) || char(30) || char(16), -9223372036854775808);"
               "INSERT INTO T VALUES (4, 'four', 1.5); INSERT INTO T VALUES (5, 'five', 2.0);"
               "INSERT INTO T VALUES (6, 'six', 9223372036854775807); INSERT INTO T VALUES (7, 'seven', x'41004243');"
               "INSERT INTO T VALUES (8, 'eight', 1e300); INSERT INTO T VALUES (9, 'nine', -0.25);"
               "INSERT INTO T VALUES (10, 'ten', 'a' || char(0) || 'b');");
    start();
    const auto ask = [](const std::string& text) { return dbmtest::exchange_local(text, ghvra_database_socket_file); };
    EXPECT_EQ(ask("SELECT NAME, V FROM T WHERE ID = 1;"),
              coded("Response: DBMG-000\nNextRows: 2\nRow000001: 'NAME','V'\nRow000002: 'lamp',''\n\n"));
    EXPECT_EQ(ask("SELECT ID, NAME, V FROM T ORDER BY ID;"),
              coded("Response: DBMG-000\nNextRows: 11\nRow000001: 'ID','NAME','V'\n"
                    "Row000002: '1','lamp',''\nRow000003: '2','','42'\n"
                    "Row000004: '3','a\x10" "c""b\x10n\x10r\x10" "e','-9223372036854775808'\n"
                    "Row000005: '4','four','1.5'\nRow000006: '5','five','2.0'\n"
                    "Row000007: '6','six','9223372036854775807'\nRow000008: '7','seven','A'\n"
                    "Row000009: '8','eight','1.0e+300'\nRow000010: '9','nine','-0.25'\n"
                    "Row000011: '10','ten','a'\n\n"));
    EXPECT_EQ(ask("SELECT NAME FROM T WHERE ID = 99;"), coded("Response: DBMG-000\nNextRows: 0\n\n"));
    const std::string failed = coded("Response: DBMG-306\nNextRows: 0\n\n");
    EXPECT_EQ(ask("SELECT NOPE FROM T;"), failed);
    // abs() of the smallest integer fails while stepping, after the first rows.
    EXPECT_EQ(ask("SELECT abs(V) FROM T WHERE ID IN (2, 3) ORDER BY ID;"), failed);
    EXPECT_EQ(ask("DELETE FROM T;"), failed);
    EXPECT_EQ(ask("SELECT 1; SELECT 2;"), failed);
    // The text ends at its first byte 0.
    EXPECT_EQ(ask(std::string("SELECT 'one'\0DELETE FROM T;", 27)),
              coded("Response: DBMG-000\nNextRows: 2\nRow000001: ''one''\nRow000002: 'one'\n\n"));

    const std::string megabytes(3 * 1024 * 1024, 'x');
    sql(kFile, "INSERT INTO T VALUES (11, 'long', '" + megabytes + "');");
    EXPECT_EQ(ask("SELECT NAME, V FROM T WHERE ID = 11;"),
              coded("Response: DBMG-000\nNextRows: 2\nRow000001: 'NAME','V'\nRow000002: 'long','" + megabytes + "'\n\n"));
    EXPECT_EQ(ask("SELECT NAME, V FROM T WHERE ID = 2;"),
              coded("Response: DBMG-000\nNextRows: 2\nRow000001: 'NAME','V'\nRow000002: '','42'\n\n"));
    EXPECT_EQ(ask("SELECT NAME FROM T WHERE ID = 99;"), coded("Response: DBMG-000\nNextRows: 0\n\n"));
    EXPECT_TRUE(output_has("error during query execution"));
    ASSERT_TRUE(manager.running());
}

// A kept statement follows the table it reads: a column added or the table
// made anew by another connection shows in the next reply, a table dropped
// fails the query, and it is served again once the table is back.
TEST_F(MainManager, KeptQueryFollowsASchemaChange) {
    sql(kFile, "INSERT INTO T VALUES (1, 'lamp', 7);");
    start();
    const auto ask = [](const std::string& text) { return dbmtest::exchange_local(text, ghvra_database_socket_file); };
    // Two texts of one shape: the second runs the statement the first had kept.
    for (const auto& [id, name, value] : {std::tuple{"1", "lamp", "7"}, std::tuple{"2", "door", "8"}}) {
        const std::string text = std::string("SELECT * FROM T WHERE ID = ") + id + ";";
        SCOPED_TRACE(text);
        sql(kFile, "DROP TABLE IF EXISTS T; CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, V);"
                   "INSERT INTO T VALUES (1, 'lamp', 7), (2, 'door', 8);");
        const std::string row = std::string("'") + id + "','" + name + "','" + value + "'";
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(ask(text), coded("Response: DBMG-000\nNextRows: 2\nRow000001: 'ID','NAME','V'\nRow000002: " +
                                       row + "\n\n"));
        sql(kFile, "ALTER TABLE T ADD COLUMN W DEFAULT 'new';");
        EXPECT_EQ(ask(text), coded("Response: DBMG-000\nNextRows: 2\nRow000001: 'ID','NAME','V','W'\nRow000002: " +
                                   row + ",'new'\n\n"));
        sql(kFile, "DROP TABLE T;");
        EXPECT_EQ(ask(text), coded("Response: DBMG-306\nNextRows: 0\n\n"));
        sql(kFile, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT); INSERT INTO T VALUES (1, 'lamp'), (2, 'door');");
        EXPECT_EQ(ask(text), coded(std::string("Response: DBMG-000\nNextRows: 2\nRow000001: 'ID','NAME'\nRow000002: '") +
                                   id + "','" + name + "'\n\n"));
    }
    ASSERT_TRUE(manager.running());
}

TEST_F(MainManager, FifoStatementsRunInArrivalOrderWhenComplete) {
    start();
    // Three statements in one write: the UPDATE sees only the first row.
    ASSERT_GT(make_DBManager_local_nonquery("INSERT INTO T VALUES (1, 'a', 1);\nUPDATE T SET V = V * 10;\n"
                                            "INSERT INTO T VALUES (2, 'b', 2);\n"),
              0);
    ASSERT_TRUE(wait_until([&] { return cells("SELECT ID, V FROM T ORDER BY ID;", 2) == "1|10\n2|2\n"; }))
        << cells("SELECT ID, V FROM T ORDER BY ID;", 2);

    // A statement split over two writes, with every writer gone in between:
    // the manager reopens the FIFO, keeps the first half and runs the whole.
    const auto reopenings = [&] {
        const std::string out = manager.output();
        int n = 0;
        for (size_t at = 0; (at = out.find("reopen the fifo", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    const int before = reopenings();
    ASSERT_GT(make_DBManager_local_nonquery("INSERT INTO T VALUES (3, 'spl"), 0);
    // The end of this writer comes after its bytes: once it was seen, the half is held.
    ASSERT_TRUE(wait_until([&] { return reopenings() > before; }));
    EXPECT_EQ(cells("SELECT ID FROM T WHERE ID = 3;", 1), "");
    ASSERT_GT(make_DBManager_local_nonquery("it', 3);\n"), 0);
    ASSERT_TRUE(wait_until([&] { return cells("SELECT NAME FROM T WHERE ID = 3;", 1) == "split\n"; }));

    // A failing statement is logged and the ones after it still run; a value
    // with a newline stays inside its statement.
    ASSERT_GT(make_DBManager_local_nonquery("INSERT INTO NOPE VALUES (1);\n"
                                            "INSERT INTO T VALUES (4, 'x\nDELETE FROM T;', 4);\n"),
              0);
    ASSERT_TRUE(wait_until([&] { return cells("SELECT COUNT(*) FROM T;", 1) == "4\n"; }));
    EXPECT_EQ(cells("SELECT NAME FROM T WHERE ID = 4;", 1), "x\nDELETE FROM T;\n");
    EXPECT_TRUE(output_has("error executing nonquery for FSMCore, return code from database '1'"));
}

// The RAM disk full: a statement from the FIFO that the database cannot take
// for lack of space waits in the manager, and so does every one after it, in
// their order; once there is space they are all stored. Beyond the manager's
// bound the rest are lost, and said to be. (Each used to be dropped with a
// failure line, while its writer had long been told FSMC-000.)
class MainManagerOnASmallDisk : public MainManager {
protected:
    static constexpr const char* kDisk = "/tmp/small-disk";
    static constexpr const char* kFiller = "/tmp/small-disk/filler";

    void SetUp() override {
        MainManager::SetUp();
        hvratest::make_dirs(kDisk);
        ASSERT_EQ(mount("tmpfs", kDisk, "tmpfs", 0, "size=4m"), 0) << strerror(errno);
        hvratest::write_file(database(), hvratest::read_file(kFile), 0600);
    }
    void TearDown() override {
        manager.stop();
        umount2(kDisk, MNT_DETACH);
    }
    static std::string database() { return std::string(kDisk) + "/Halvora.db"; }

    // Fills the disk to its last byte, or to `left` bytes below it.
    static void fill(size_t left = 0) {
        const std::string spare = std::string(kDisk) + "/spare";
        if (left > 0) hvratest::write_file(spare, std::string(left, 's'), 0600);
        UniqueFd fd(open(kFiller, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        const std::string block(65536, 'x');
        for (size_t size = block.size(); size > 0; size /= 2)
            while (write(fd.get(), block.data(), size) == static_cast<ssize_t>(size)) {
            }
        if (left > 0) {
            ASSERT_EQ(unlink(spare.c_str()), 0);
        }
    }
    int lines(const std::string& text) const {
        const std::string out = manager.output();
        int n = 0;
        for (size_t at = 0; (at = out.find(text, at)) != std::string::npos; ++at) ++n;
        return n;
    }
    // The statement the core posts for INSERTLOGMESSAGE, its message `text`.
    static std::string log_message(const std::string& text) {
        return "INSERT INTO HVRA_LOG (TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE, ARGUMENTS) VALUES "
               "('EVENT', 'INFO', '" + text + "', '2026-12-19 12:00:00', 'test', 'SERVICE', '')\n";
    }
    // Into the FIFO, again while the manager has not yet read enough to make room.
    static void post(const std::string& statement) {
        ASSERT_TRUE(wait_until([&] { return make_DBManager_local_nonquery(statement) > 0; }));
    }
    std::string stored() { return cells("SELECT MESSAGE FROM HVRA_LOG ORDER BY ROWID;", 1); }

    // How long the manager takes, from now, to begin `tries` writes of the
    // database: each makes the database's journal anew.
    static std::chrono::steady_clock::duration time_for_tries(int tries) {
        const auto from = std::chrono::steady_clock::now();
        UniqueFd watch(inotify_init1(IN_CLOEXEC));
        EXPECT_TRUE(watch);
        EXPECT_GE(inotify_add_watch(watch.get(), kDisk, IN_CREATE), 0) << strerror(errno);
        int seen = 0;
        alignas(inotify_event) char events[4096];
        pollfd ready{watch.get(), POLLIN, 0};
        while (seen < tries && poll(&ready, 1, 20000) == 1) {
            const ssize_t n = read(watch.get(), events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0 && std::string(event->name) == "Halvora.db-journal") ++seen;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        EXPECT_EQ(seen, tries);
        return std::chrono::steady_clock::now() - from;
    }
};

TEST_F(MainManagerOnASmallDisk, FifoStatementsWaitForSpaceAndAreStoredInTheirOrder) {
    start(5, database());
    const std::string before = stored();
    ASSERT_NO_FATAL_FAILURE(fill());
    std::string expected = before;
    for (int i = 1; i <= 50; ++i) {
        ASSERT_NO_FATAL_FAILURE(post(log_message("message " + std::to_string(i))));
        expected += "message " + std::to_string(i) + "\n";
    }
    ASSERT_TRUE(wait_until([&] { return output_has("database or disk is full"); })) << manager.output();
    EXPECT_TRUE(wait_until([&] { return output_has("database full: "); })) << manager.output();
    // Reading still works; nothing of the fifty is stored, nothing is lost.
    EXPECT_EQ(stored(), before);
    EXPECT_FALSE(output_has("lost"));
    // Tried again a second apart, not at every turn of the loop.
    EXPECT_GE(time_for_tries(3), 2s);

    ASSERT_EQ(unlink(kFiller), 0);
    EXPECT_TRUE(wait_until([&] { return stored() == expected; }, 10s)) << stored();
    EXPECT_TRUE(output_has("space again: 50 nonquery statements that waited for it stored")) << manager.output();

    // Later statements run at once, as before the disk filled.
    ASSERT_NO_FATAL_FAILURE(post(log_message("after")));
    EXPECT_TRUE(wait_until([&] { return stored() == expected + "after\n"; })) << stored();
}

// A statement that needs more room than is left waits, and a later write to
// the same row that would fit waits behind it: from the same read of the FIFO, a later one,
// or on the request port, whose writes are answered as queued ones are. An
// INSERT there is refused meanwhile: its caller needs the new row's id, which
// a queued one does not have, and takes the answer for a failure. So is a
// caller's several statements: run again after a part of them stored, they
// would store that part twice.
class MainManagerHoldingAStatement : public MainManagerOnASmallDisk {
protected:
    // Needs a megabyte; runs alone, outside any transaction the FIFO's
    // statements share, as a core's statement of another form would.
    static constexpr const char* kHeld =
        "WITH B(V) AS (SELECT randomblob(1000000)) UPDATE T SET V = (SELECT V FROM B), NAME = 'held' WHERE ID = 1;\n";
    static constexpr const char* kLater = "UPDATE T SET NAME = 'later' WHERE ID = 1;";

    void SetUp() override {
        MainManagerOnASmallDisk::SetUp();
        sql(database(), "INSERT INTO T VALUES (1, 'start', NULL);");
        start(5, database());
        ASSERT_NO_FATAL_FAILURE(fill(256 * 1024));
    }
    std::string name() { return cells("SELECT NAME FROM T WHERE ID = 1;", 1); }
    // Space back: everything held is stored, in its order.
    void free_the_disk() {
        ASSERT_EQ(unlink(kFiller), 0);
        ASSERT_TRUE(wait_until([&] { return output_has("space again: "); })) << manager.output();
        EXPECT_EQ(name(), "later\n");
        EXPECT_EQ(cells("SELECT length(V) FROM T WHERE ID = 1;", 1), "1000000\n");
    }
};

TEST_F(MainManagerHoldingAStatement, ALaterStatementOfTheSameReadWaitsBehindIt) {
    ASSERT_NO_FATAL_FAILURE(post(std::string(kHeld) + kLater + "\n"));
    ASSERT_TRUE(wait_until([&] { return output_has("database full: "); })) << manager.output();
    EXPECT_EQ(name(), "start\n");
    free_the_disk();
}

TEST_F(MainManagerHoldingAStatement, ALaterReadOfTheFifoWaitsBehindIt) {
    ASSERT_NO_FATAL_FAILURE(post(kHeld));
    ASSERT_TRUE(wait_until([&] { return output_has("database full: "); })) << manager.output();
    // Each writer's end comes after its bytes: once the manager saw it, it read them.
    ASSERT_TRUE(wait_until([&] { return lines("reopen the fifo") == 1; })) << manager.output();
    ASSERT_NO_FATAL_FAILURE(post(std::string(kLater) + "\n"));
    ASSERT_TRUE(wait_until([&] { return lines("reopen the fifo") == 2; })) << manager.output();
    EXPECT_EQ(name(), "start\n");
    free_the_disk();
}

TEST_F(MainManagerHoldingAStatement, AWriteOnTheRequestPortWaitsBehindIt) {
    ASSERT_NO_FATAL_FAILURE(post(kHeld));
    ASSERT_TRUE(wait_until([&] { return output_has("database full: "); })) << manager.output();
    const std::string queued = coded("Response: DBMG-000\nNextRows: 0\n\n");
    EXPECT_EQ(exchange(dml("UPDATE", kLater)), queued);
    EXPECT_EQ(exchange(dml("INSERT", "INSERT INTO T VALUES (30, 'refused', NULL);")),
              coded("Response: DBMG-303\nNextRows: 1\nLastInsertedID: 0\n\n"));
    EXPECT_EQ(exchange(dml("TRANSACTION", "UPDATE T SET NAME = 'several' WHERE ID = 1;")),
              coded("Response: DBMG-304\nNextRows: 0\n\n"));
    EXPECT_EQ(name(), "start\n");
    free_the_disk();
    EXPECT_EQ(cells("SELECT COUNT(*) FROM T WHERE ID = 30;", 1), "0\n");
    // Once nothing waits, an INSERT runs at once and answers its row's id.
    EXPECT_EQ(exchange(dml("INSERT", "INSERT INTO T VALUES (31, 'at once', NULL);")),
              coded("Response: DBMG-000\nNextRows: 1\nLastInsertedID: 31\n\n"));
}

TEST_F(MainManagerOnASmallDisk, BeyondTheBoundStatementsAreLostWithALine) {
    start(5, database());
    ASSERT_NO_FATAL_FAILURE(fill());
    // Statements of 4000 bytes each until the manager holds no more.
    const std::string padding(3800, 'p');
    int sent = 0;
    while (!output_has("are lost until there is space") && sent < 4000) {
        ASSERT_NO_FATAL_FAILURE(post(log_message(std::to_string(++sent) + " " + padding)));
    }
    ASSERT_TRUE(output_has("are lost until there is space")) << sent << " sent";
    // A write on the request port that does not fit either is refused, since
    // its caller can be told.
    const std::string big(8000, 'b');
    EXPECT_EQ(exchange(dml("UPDATE", "UPDATE T SET NAME = '" + big + "';")),
              coded("Response: DBMG-304\nNextRows: 0\n\n"));
    EXPECT_EQ(exchange(dml("INSERT", "INSERT INTO T VALUES (1, '" + big + "', 1);")),
              coded("Response: DBMG-303\nNextRows: 1\nLastInsertedID: 0\n\n"));
    ASSERT_EQ(unlink(kFiller), 0);
    ASSERT_TRUE(wait_until([&] { return output_has("lost while the database was full"); }, 20s)) << manager.output();
    // What was kept is the first part, in order, with no gap.
    const std::string rows = cells("SELECT COUNT(*), MIN(CAST(MESSAGE AS INTEGER)), MAX(CAST(MESSAGE AS INTEGER)) "
                                   "FROM HVRA_LOG WHERE MESSAGE LIKE '% p%';", 3);
    const int kept = std::stoi(rows.substr(0, rows.find('|')));
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, sent);
    EXPECT_EQ(rows, std::to_string(kept) + "|1|" + std::to_string(kept) + "\n");
    EXPECT_TRUE(output_has(std::to_string(sent - kept) + " nonquery statements from FSMCore lost while the database "
                                                         "was full"))
        << manager.output();
}

// The hold's bound is its last byte: statements that add up to exactly 1 MiB
// are all kept and stored once there is space; one byte more, and the last
// of them is lost. A short statement posted after them shows which: it finds
// a hold that is full to the byte, or one with room left by the statement
// that did not fit.
class MainManagerAtTheBound : public MainManagerOnASmallDisk, public testing::WithParamInterface<size_t> {};

TEST_P(MainManagerAtTheBound, TheHoldKeepsStatementsUpToItsLastByte) {
    constexpr size_t kBound = 1024 * 1024;
    const size_t beyond = GetParam();
    start(5, database());
    const std::string before = stored();
    ASSERT_NO_FATAL_FAILURE(fill());
    // Statements of 4000 bytes (the manager holds each without its newline),
    // the last one sized to end at the bound, or `beyond` bytes past it.
    const auto sized = [](int n, size_t size) {
        const std::string text = std::to_string(n) + " ";
        return log_message(text + std::string(size - (log_message(text).size() - 1), 'p'));
    };
    std::vector<std::string> statements;
    size_t total = 0;
    while (kBound - total > 4000) {
        statements.push_back(sized(static_cast<int>(statements.size()) + 1, 4000));
        total += 4000;
    }
    statements.push_back(sized(static_cast<int>(statements.size()) + 1, kBound - total + beyond));
    statements.push_back(log_message("short"));
    for (const auto& statement : statements) ASSERT_NO_FATAL_FAILURE(post(statement));
    ASSERT_TRUE(wait_until([&] { return output_has("are lost until there is space"); })) << manager.output();
    EXPECT_EQ(stored(), before);

    ASSERT_EQ(unlink(kFiller), 0);
    ASSERT_TRUE(wait_until([&] { return output_has("lost while the database was full"); }, 20s)) << manager.output();
    EXPECT_TRUE(output_has("1 nonquery statements from FSMCore lost while the database was full")) << manager.output();
    const int kept = static_cast<int>(statements.size()) - (beyond > 0 ? 2 : 1);
    EXPECT_EQ(cells("SELECT COUNT(*), MIN(CAST(MESSAGE AS INTEGER)), MAX(CAST(MESSAGE AS INTEGER)) FROM HVRA_LOG "
                    "WHERE MESSAGE LIKE '% p%';",
                    3),
              std::to_string(kept) + "|1|" + std::to_string(kept) + "\n");
    // Not held, the short one may come after the rest were stored; it is stored then.
    const auto short_rows = [&] { return cells("SELECT COUNT(*) FROM HVRA_LOG WHERE MESSAGE = 'short';", 1); };
    if (beyond > 0) {
        EXPECT_TRUE(wait_until([&] { return short_rows() == "1\n"; })) << manager.output();
    } else {
        EXPECT_EQ(short_rows(), "0\n");
    }
}

INSTANTIATE_TEST_SUITE_P(ExactlyAndOneByteMore, MainManagerAtTheBound, testing::Values(size_t{0}, size_t{1}),
                         [](const testing::TestParamInfo<size_t>& p) {
                             return p.param == 0 ? std::string("Exactly") : std::string("OneByteMore");
                         });

// Whether a process sleeps in a timed sleep: SQLite's busy handler, waiting
// for a lock, does nothing else; the manager's loop waits in its poll.
bool sleeping_in_busy_wait(pid_t pid) {
    const std::string call = hvratest::read_file("/proc/" + std::to_string(pid) + "/syscall");
    const long number = call.empty() || call[0] < '0' || call[0] > '9' ? -1 : std::stol(call);
#ifdef SYS_nanosleep
    if (number == SYS_nanosleep) return true;
#endif
    return number == SYS_clock_nanosleep;
}

// What a kill of the manager takes from the FIFO's writers is what still
// waits in the FIFO and at most the one read it has in hand: what it read is
// committed before it reads more. The test holds the database's write lock,
// so the manager stays in the commit of its first read; three writes of
// 4096 bytes wait in the FIFO when it wakes.
TEST_F(MainManager, FifoReadIsCommittedBeforeTheNextRead) {
    if (hvratest::under_emulation()) GTEST_SKIP() << "reads the manager's system call from /proc";
    start();
    constexpr size_t kBlock = 4096;
    const auto insert = [](const std::string& name) { return "INSERT INTO T (NAME) VALUES ('" + name + "');\n"; };
    std::string blocks;
    for (int b = 0; b < 3; ++b) {
        std::string block;
        int n = 0;
        const auto name = [&] { return std::to_string(b) + "-" + std::to_string(n++); };
        for (std::string next = insert(name()); block.size() + 2 * next.size() < kBlock; next = insert(name()))
            block += next;
        // The last statement fills the block to its last byte.
        const std::string last = name() + "-";
        block += insert(last + std::string(kBlock - block.size() - insert(last).size(), 'p'));
        ASSERT_EQ(block.size(), kBlock);
        blocks += block;
    }
    UniqueFd writer(open(ghvra_database_fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(writer);

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(kFile, &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(kill(manager.pid(), SIGSTOP), 0);
    for (size_t at = 0; at < blocks.size(); at += kBlock)
        ASSERT_EQ(write(writer.get(), blocks.data() + at, kBlock), static_cast<ssize_t>(kBlock));
    ASSERT_EQ(kill(manager.pid(), SIGCONT), 0);

    ASSERT_TRUE(wait_until([&] { return sleeping_in_busy_wait(manager.pid()); })) << manager.output();
    int waiting = -1;
    ASSERT_EQ(ioctl(writer.get(), FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, static_cast<int>(2 * kBlock)) << "read and not committed: " << 3 * kBlock - waiting;

    ASSERT_EQ(kill(manager.pid(), SIGKILL), 0);
    manager.wait();
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    EXPECT_EQ(sql(kFile, "SELECT COUNT(*) FROM T;"), "0\n");
}

// A FIFO that cannot be reopened after its last writer left (here a directory
// stands in its place) leaves the manager serving; writers fail meanwhile, and
// once the FIFO is back a wake-up reopens it.
TEST_F(MainManager, FifoThatCannotBeReopenedIsRetriedWhileTheManagerServesOn) {
    start(1);
    const std::string fifo = ghvra_database_fifo;
    const std::string aside = fifo + ".aside";
    const auto count = [&](const std::string& text) {
        const std::string out = manager.output();
        int n = 0;
        for (size_t at = 0; (at = out.find(text, at)) != std::string::npos; ++at) ++n;
        return n;
    };
    UniqueFd writer(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(writer);
    ASSERT_EQ(rename(fifo.c_str(), aside.c_str()), 0);
    ASSERT_EQ(mkdir(fifo.c_str(), 0700), 0);
    writer.reset();  // the last writer leaves: the manager reopens, and fails
    ASSERT_TRUE(wait_until([&] { return output_has("cannot initialize local nonquery endpoint"); }))
        << manager.output();
    EXPECT_TRUE(wait_until([&] {
        return output_has("reopening the nonquery endpoint '" + fifo + "' failed with error '" + strerror(EISDIR) +
                          "', retrying at every wake-up");
    })) << manager.output();

    // Several wake-ups later: still serving, the failure written once.
    const int idle_lines = count("Nothing to process in the last 001 seconds");
    ASSERT_TRUE(wait_until([&] { return count("Nothing to process in the last 001 seconds") >= idle_lines + 2; }));
    EXPECT_EQ(cells("SELECT 'serving';", 1), "serving\n");
    EXPECT_EQ(count("cannot initialize local nonquery endpoint"), 1);
    EXPECT_EQ(count("reopen the fifo"), 1);
    // The old FIFO has no reader any more; the path is no FIFO at all.
    EXPECT_FALSE(UniqueFd(open(aside.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)));
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(make_DBManager_local_nonquery("INSERT INTO T VALUES (1, 'lost', 1);\n"), -1);

    ASSERT_EQ(rmdir(fifo.c_str()), 0);
    ASSERT_EQ(rename(aside.c_str(), fifo.c_str()), 0);
    ASSERT_TRUE(wait_until([&] { return output_has("[hvrad] DBManager nonquery endpoint reopened as <"); }))
        << manager.output();
    ASSERT_GT(make_DBManager_local_nonquery("INSERT INTO T VALUES (2, 'kept', 2);\n"), 0);
    ASSERT_TRUE(wait_until([&] { return cells("SELECT ID, NAME FROM T;", 2) == "2|kept\n"; }))
        << cells("SELECT ID, NAME FROM T;", 2);
    EXPECT_EQ(count("cannot initialize local nonquery endpoint"), 1);
    ASSERT_TRUE(manager.running());
}

TEST_F(MainManager, TcpStatementRequests) {
    start();
    struct Case {
        const char* name;
        std::string request;
        std::string reply;  // empty: no answer, the connection is closed
        const char* logged = nullptr;
    };
    const std::string long_insert = "INSERT INTO T VALUES (20, '" + std::string(3000, 'L') + "', 20);";
    const std::string huge_insert = "INSERT INTO T VALUES (21, '" + std::string(70000, 'H') + "', 21);";
    const std::vector<Case> cases = {
        {"trigger made", dml("CREATE-TRIGGER", "CREATE TRIGGER TR AFTER DELETE ON T BEGIN SELECT 1; END;", "DDL-SQL"),
         coded("Response: DBMG-000\nNextRows: 0\n\n")},
        {"trigger failed", dml("CREATE-TRIGGER", "CREATE TRIGGER TR AFTER DELETE ON NOPE BEGIN SELECT 1; END;", "DDL-SQL"),
         coded("Response: DBMG-316\nNextRows: 0\n\n")},
        {"drop failed", dml("DROP-TRIGGER", "DROP TRIGGER NOPE;", "DDL-SQL"), coded("Response: DBMG-317\nNextRows: 0\n\n")},
        {"DDL does not serve INSERT", dml("INSERT", "INSERT INTO T VALUES (9, 'ddl', 9);", "DDL-SQL"),
         coded("Response: DBMG-307\nNextRows: 0\n\n")},
        {"insert", dml("INSERT", "INSERT INTO T VALUES (10, 'ten', 10);"),
         coded("Response: DBMG-000\nNextRows: 1\nLastInsertedID: 10\n\n")},
        {"failed insert has no id", dml("INSERT", "INSERT INTO T VALUES (10, 'again', 10);"),
         coded("Response: DBMG-303\nNextRows: 1\nLastInsertedID: 0\n\n")},
        {"update failed", dml("UPDATE", "UPDATE NOPE SET V = 1;"), coded("Response: DBMG-304\nNextRows: 0\n\n")},
        {"delete failed", dml("DELETE", "DELETE FROM NOPE;"), coded("Response: DBMG-305\nNextRows: 0\n\n")},
        {"transaction", dml("TRANSACTION", "BEGIN; UPDATE T SET V = 11 WHERE ID = 10; COMMIT;"),
         coded("Response: DBMG-000\nNextRows: 0\n\n")},
        {"select", dml("SELECT", "SELECT NAME, V FROM T WHERE ID = 10;"),
         coded("Response: DBMG-000\nNextRows: 2\nRow000001: 'NAME','V'\nRow000002: 'ten','11'\n\n")},
        {"select failed", dml("SELECT", "SELECT NOPE;"), coded("Response: DBMG-306\nNextRows: 0\n\n")},
        {"type not served", dml("VACUUM", "VACUUM;"), coded("Response: DBMG-307\nNextRows: 0\n\n")},
        {"lower case", "request: dml-sql\ntype: insert\nstatement payload length: 36\nstatement: INSERT INTO T VALUES (12, 'lc', 12);\n\n",
         coded("Response: DBMG-000\nNextRows: 1\nLastInsertedID: 12\n\n")},
        {"long form", dml("INSERT", long_insert), coded("Response: DBMG-000\nNextRows: 1\nLastInsertedID: 20\n\n")},
        {"over the statement buffer", dml("INSERT", huge_insert), coded("Response: DBMG-303\nNextRows: 0\n\n")},
        {"no Type line", "Request: DML-SQL\nStatement: SELECT 1;\n\n", "",
         "request tag: 'Statement: SELECT 1;' not parsed as 'Type: '"},
        {"length not a number", "Request: DML-SQL\nType: SELECT\nStatement payload length: 9x\nStatement: SELECT 1;\n\n", "",
         "request tag: 'Statement payload length: 9x' is not a valid number"},
        {"statement line missing", "Request: DDL-SQL\nType: DROP-TRIGGER\nStatement payload length: 9\n\n", "",
         "not parsed as 'Statement: '"},
        {"more after the request", dml("DROP-TRIGGER", "DROP TRIGGER TR;", "DDL-SQL") + "junk\n", "",
         "request tag: 'junk' notparsed as '\\n'"},
        {"unknown request", "Request: DB-FLUSH\nFSRemountNeeded: 0\n\n", "",
         "request tag: 'DB-FLUSH' not parsed as 'Request: '"},
        {"no request line", "Hello\n\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchange(c.request), c.reply) << c.name;
        if (c.logged) {
            EXPECT_TRUE(wait_until([&] { return output_has(c.logged); }, 2s)) << c.name << "\n" << manager.output();
        }
    }
    EXPECT_EQ(sql(kFile, "SELECT ID FROM T ORDER BY ID;"), "10\n12\n20\n") << "nothing else was run";
    EXPECT_EQ(sql(kFile, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger';"), "1\n");

    // The clients see the same through their codes.
    int id = -1;
    EXPECT_EQ(dbmanager_insert_request(ghvra_database_internet_port, "INSERT INTO T VALUES (30, 'c', 30);", id), 0);
    EXPECT_EQ(id, 30);
    EXPECT_EQ(dbmanager_insert_request(ghvra_database_internet_port, "INSERT INTO T VALUES (30, 'c', 30);", id), 303);
    EXPECT_EQ(id, 0);
    ASSERT_TRUE(manager.running());
}

// A caller's text is one statement of its type or nothing (a TRANSACTION:
// its statements in turn, each under the same guard), on the request
// port and on the query socket: nothing behind a SELECT, no file reached, no
// database left attached; legitimate statements are served as before.
TEST_F(MainManager, CallerTextsRunAsOneStatementAndReachNoOtherFile) {
    sql(kFile, "INSERT INTO T VALUES (1, 'lamp', 1); INSERT INTO T VALUES (2, 'door', 2);");
    start();
    for (const auto& attack : dbmtest::statement_attacks("T")) {
        SCOPED_TRACE(attack.name);
        EXPECT_EQ(exchange(dml(attack.type, attack.statement)), dbmtest::refused_statement());
        EXPECT_EQ(query(attack.statement)->ResponseStatus, "DBMG-306");
    }
    EXPECT_TRUE(wait_until([&] { return output_has("statement of type TRANSACTION refused"); }, 2s));
    for (const char* file : {dbmtest::kCopyFile, dbmtest::kPlantedFile})
        EXPECT_NE(access(file, F_OK), 0) << file << " was written";
    EXPECT_EQ(sql(kFile, "SELECT ID FROM T ORDER BY ID;"), "1\n2\n");

    const std::vector<std::pair<std::string, std::string>> served = {
        {dml("SELECT", "SELECT name FROM pragma_database_list;  ;"),
         "Response: DBMG-000\nNextRows: 2\nRow000001: 'name'\nRow000002: 'main'\n\n"},
        {dml("SELECT", "SELECT NAME FROM T WHERE ID = 1; -- the lamp"),
         "Response: DBMG-000\nNextRows: 2\nRow000001: 'NAME'\nRow000002: 'lamp'\n\n"},
        {dml("SELECT", "SELECT COUNT(*) FROM T;"),
         "Response: DBMG-000\nNextRows: 2\nRow000001: 'COUNT(*)'\nRow000002: '2'\n\n"},
        {dml("DELETE", "DELETE FROM T WHERE ID = 2;"), "Response: DBMG-000\nNextRows: 0\n\n"},
        {dml("CREATE-TRIGGER", "CREATE TRIGGER TR AFTER DELETE ON T BEGIN SELECT 1; END;", "DDL-SQL"),
         "Response: DBMG-000\nNextRows: 0\n\n"},
        // A TRANSACTION is the caller's own sequence, each statement held
        // against the same guard; one it leaves open is rolled back.
        {dml("TRANSACTION", "BEGIN; INSERT INTO T VALUES (3, 'fan', 3); UPDATE T SET V = 4 WHERE ID = 3; COMMIT;"),
         "Response: DBMG-000\nNextRows: 0\n\n"},
        {dml("TRANSACTION", "BEGIN; DELETE FROM T;"), "Response: DBMG-304\nNextRows: 0\n\n"},
        {dml("TRANSACTION", "UPDATE T SET V = 5 WHERE ID = 3; " + std::string("ATTACH DATABASE '") +
                                dbmtest::kPlantedFile + "' AS P;"),
         "Response: DBMG-304\nNextRows: 0\n\n"},
        {dml("TRANSACTION", " ; -- nothing"), "Response: DBMG-304\nNextRows: 0\n\n"},
    };
    for (const auto& [request, reply] : served) EXPECT_EQ(exchange(request), coded(reply)) << request;
    EXPECT_EQ(cells("SELECT NAME FROM T ORDER BY ID; ", 1), "lamp\nfan\n");
    ASSERT_TRUE(manager.running());
}

TEST_F(MainManager, SilentClientIsDroppedAfterTheServiceTimeoutAndOthersAreServed) {
    start(1);
    for (const bool tcp : {false, true}) {
        UniqueFd silent;
        if (tcp) {
            silent.reset(socket(AF_INET, SOCK_STREAM, 0));
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(static_cast<uint16_t>(ghvra_database_internet_port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(connect(silent.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        } else {
            silent.reset(make_DBManager_local_query_client());
            ASSERT_TRUE(silent);
        }
        // The next client waits behind the silent one and is served after it was dropped.
        EXPECT_EQ(cells("SELECT 'served';", 1), "served\n") << (tcp ? "tcp" : "query socket");
        char byte;
        ssize_t n;
        // Signs of life sent to the test process interrupt the wait.
        while ((n = recv(silent.get(), &byte, 1, 0)) < 0 && errno == EINTR) {
        }
        EXPECT_EQ(n, 0) << "the silent client was closed without an answer";
    }
    // A statement dribbled without its end holds the manager no longer either.
    const std::string partial = "Request: DML-SQL\nType: INSERT\nStatement payload length: 2000\nStatement: INSERT";
    EXPECT_EQ(exchange(partial), "");
    EXPECT_EQ(cells("SELECT 'still';", 1), "still\n");
    ASSERT_TRUE(manager.running());
}

TEST_F(MainManager, SwapRunsTheScriptWithItsArgvAndKeepsTheAttachedFile) {
    hvratest::install_standin("hvraswapdatabase.sh", ghvra_swap_database_script);
    const std::string ram = "/tmp/hvra_variables/db/Halvora.db";
    sql(kFile, "CREATE TABLE MARK (W TEXT); INSERT INTO MARK VALUES ('flash');");
    start();

    EXPECT_EQ(dbmanager_swap_request(ghvra_database_internet_port, "DB-SWAP", kFile, ram, ram, "0"), 0);
    EXPECT_EQ(hvratest::read_file("/var/run/hvraswapdatabase.calls"), "</etc/hvrad/Halvora.db><" + ram + "><0>\n");
    // The working database is now the attached copy.
    sql(ram, "UPDATE MARK SET W = 'ram';");
    EXPECT_EQ(cells("SELECT W FROM MARK;", 1), "ram\n");

    // A failing script is logged and answered; the manager keeps the database it had.
    hvratest::write_file("/var/run/hvraswapdatabase.exit", "3\n");
    const std::string missing = "/tmp/hvra_variables/db/Missing.db";
    EXPECT_EQ(dbmanager_swap_request(ghvra_database_internet_port, "db-swap", ram, missing, missing, "0"), 320);
    EXPECT_TRUE(wait_until([&] { return output_has("database swap failed due to swap script command exit with status=3"); }));
    EXPECT_EQ(cells("SELECT W FROM MARK;", 1), "ram\n");
    EXPECT_FALSE(hvratest::path_exists(missing));
    unlink("/var/run/hvraswapdatabase.exit");

    // A malformed swap gets no answer and changes nothing.
    EXPECT_EQ(exchange("Request: DB-SWAP\nPreviousFile: a\nAttachToFile: c\n\n"), "");
    EXPECT_TRUE(wait_until([&] { return output_has("request tag: 'AttachToFile: c' notparsed as 'NextFile'"); }));

    // An attached file that cannot be opened ends the manager after its answer.
    EXPECT_EQ(dbmanager_swap_request(ghvra_database_internet_port, "DB-SWAP", ram, ram, "/no/such/dir/x.db", "0"), 318);
    EXPECT_TRUE(hvratest::exited_with(manager.wait(), 1)) << manager.output();
}

TEST_F(MainManager, UploadReadsAStatementFileIntoTheRamDiskCopy) {
    const std::string ram = "/tmp/hvra_variables/db/Halvora.db";
    hvratest::write_file(ram, hvratest::read_file(hvratest::built("db/main.db")), 0600);
    sql(ram, "CREATE TABLE U (A);");
    start();
    const int port = ghvra_database_internet_port;

    hvratest::write_file("/tmp/good file.sql", "INSERT INTO U VALUES (1);\nINSERT INTO U VALUES (2);\n");
    EXPECT_EQ(dbmanager_uploadhvral_request(port, "UPLOAD-HVRAL-FILE", "/tmp/good file.sql"), 0);
    EXPECT_EQ(sql(ram, "SELECT COUNT(*) FROM U;"), "2\n");

    // A bad statement is answered with its failure code; the manager goes on.
    hvratest::write_file("/tmp/bad.sql", "INSERT INTO NOPE VALUES (1);\n");
    EXPECT_EQ(dbmanager_uploadhvral_request(port, "UPLOAD-HVRAL-FILE", "/tmp/bad.sql"), 304);
    EXPECT_TRUE(output_has("database update failed due to .read (sqlite) command exit with status=1"));

    // No line of a file runs a command or reaches another file: the shell is
    // in its safe mode, and the file is refused with its failure code.
    const std::string dot_lines[] = {".shell touch /tmp/shelled", ".system touch /tmp/shelled",
                                     ".output /tmp/shelled", ".once /tmp/shelled", ".read /tmp/good file.sql",
                                     ".open /tmp/shelled"};
    for (const std::string& line : dot_lines) {
        hvratest::write_file("/tmp/dot.sql", "INSERT INTO U VALUES (3);\n" + line + "\nSELECT 1;\n");
        EXPECT_EQ(dbmanager_uploadhvral_request(port, "UPLOAD-HVRAL-FILE", "/tmp/dot.sql"), 304) << line;
        EXPECT_FALSE(hvratest::path_exists("/tmp/shelled")) << line;
    }

    // Only a regular file reaches the shell: never a "|command", a folder or nothing.
    for (const char* path : {"|touch /tmp/piped", "/tmp", "/tmp/missing.sql"})
        EXPECT_EQ(dbmanager_uploadhvral_request(port, "UPLOAD-HVRAL-FILE", path), 307) << path;
    EXPECT_FALSE(hvratest::path_exists("/tmp/piped"));

    EXPECT_EQ(exchange("Request: UPLOAD-HVRAL-FILE\nHvraL: /tmp/bad.sql\n\n"), "");
    EXPECT_EQ(cells("SELECT 'alive';", 1), "alive\n");
    ASSERT_TRUE(manager.running());
}

// A database file that a manager makes, or that scripts/mkdb builds, is for
// the owner and the daemon's group only.
TEST(DatabaseFiles, MadeForOwnerAndGroupOnly) {
    const mode_t old = umask(022);
    ghvra_database_file = "/tmp/made-by-manager.db";
    ASSERT_EQ(hvra_database_connect(ghvra_database_file), 0);
    hvra_database_disconnect();
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat("/tmp/made-by-manager.db", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat(hvratest::built("db/main.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A failed statement is logged with its data masked: no PIN, user code or
// password reaches the console or syslog, whatever form the statement has.
TEST_F(MainManager, FailedStatementLinesHoldNoSecret) {
    start();
    const std::string statements[] = {
        "INSERT INTO NO_USERS (USERPIN, USER_CODE) VALUES ('pin-4711', 815815)",
        "INSERT INTO NO_USERS VALUES (\"pw-secret\", X'C0FFEE', lower('fn-secret'))",
        "INSERT INTO NO_USERS (MSP) SELECT 'sel-secret'",
        "UPDATE NO_USERS SET PASSWORD = 'upd-secret' WHERE ID = 42",
    };
    for (const std::string& statement : statements)
        EXPECT_NE(dbmanager_insert_request(ghvra_database_internet_port, statement, *std::make_unique<int>()), 0);
    ASSERT_TRUE(wait_until([&] { return output_has("NO_USERS (MSP) SELECT '?'"); })) << manager.output();
    ASSERT_TRUE(hvratest::syslog_caught_up());
    std::string logged = manager.output();
    for (const std::string& line : hvratest::syslog_lines()) logged += line + "\n";
    for (const char* secret : {"4711", "815815", "pw-secret", "C0FFEE", "fn-secret", "sel-secret", "upd-secret"})
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
    EXPECT_TRUE(output_has("INSERT INTO NO_USERS (USERPIN, USER_CODE) VALUES ('?', ?)"));
}

TEST_F(MainManager, SignsOfLifeIdleLineAndSigterm) {
    start(1);
    // One before the first wait, one after every later return of the wait.
    ASSERT_TRUE(wait_until([] { return signs_of_life.load() >= 3; }, 15s)) << signs_of_life.load();
    EXPECT_TRUE(output_has("[hvrad] DBMG: Nothing to process in the last 001 seconds"));

    const int before = signs_of_life.load();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cells("SELECT 1;", 1), "1\n");
    EXPECT_TRUE(wait_until([&] { return signs_of_life.load() >= before + 3; })) << "a busy manager signals at each wake-up";

    const int status = manager.stop();
    EXPECT_TRUE(hvratest::exited_with(status, 0)) << manager.output();
    EXPECT_TRUE(output_has("[hvrad] Total DBM request served: 0000000000"));
}

TEST_F(MainManager, StartFailureEndsWithStatusOneBeforeAnySignOfLife) {
    manager = hvratest::start_main_manager([] { ghvra_database_file = "/no/such/folder/Halvora.db"; });
    EXPECT_TRUE(hvratest::exited_with(manager.wait(), 1)) << manager.output();
    EXPECT_EQ(signs_of_life.load(), 0);
    EXPECT_TRUE(output_has("unable to connect to SQLite database on '/no/such/folder/Halvora.db'"));
}

}  // namespace

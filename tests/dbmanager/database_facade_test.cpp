// The database facade over real SQLite files: the open/closed life of the
// process record, statement errors passed through, row ids, a second
// connection holding a lock, the type check and the storage checks.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "databaseinterfaceutil.h"
#include "envutil.h"
#include "sqliteutil.h"
#include "testsupport.h"

namespace {

// A get-table result's rows (names first, only with a first row), a null
// cell as "(null)".
std::vector<std::vector<std::string>> table_rows(const char* const* table, int nr, int nc) {
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < (nr > 0 ? nr + 1 : 0); ++r) {
        rows.emplace_back();
        for (int c = 0; c < nc; ++c) rows.back().push_back(table[r * nc + c] ? table[r * nc + c] : "(null)");
    }
    return rows;
}

// What SQLite's own get-table gives for `text` on a connection of the test's.
std::vector<std::vector<std::string>> own_rows(sqlite3* own, const char* text) {
    char** table = nullptr;
    int nr = 0, nc = 0;
    EXPECT_EQ(sqlite3_get_table(own, text, &table, &nr, &nc, nullptr), SQLITE_OK);
    auto rows = table_rows(table, nr, nc);
    sqlite3_free_table(table);
    return rows;
}

class DatabaseFacade : public testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        char tmpl[] = "/tmp/hvra-facade-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ghvra_database_type = "standard";
    }
    void TearDown() override {
        hvra_database_disconnect();
        db.reset();
        ghvra_database_type = "standard";
        std::filesystem::remove_all(dir);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

TEST_F(DatabaseFacade, ClosedDatabaseRefusesEveryStatement) {
    int code = 0;
    EXPECT_EQ(hvra_database_execute_nonquery("CREATE TABLE T(A)", code), -1);
    EXPECT_EQ(code, 14);
    sqlite_table table;
    int nr = 0, nc = 0;
    code = 0;
    EXPECT_EQ(hvra_database_execute_query("SELECT 1", table, nr, nc, code), -1);
    EXPECT_EQ(code, 14);
    EXPECT_EQ(hvra_database_free_query(table), -1);
    EXPECT_EQ(hvra_database_get_last_rowid(), -1);
    EXPECT_EQ(hvra_database_disconnect(), 0);
    EXPECT_EQ(hvra_database_setbusytimeout(10), 0);
}

TEST_F(DatabaseFacade, StatementsRowsAndErrors) {
    ASSERT_EQ(hvra_database_connect(path("a.db")), 0);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->Status, 1);
    // Right after opening there is no insert yet.
    EXPECT_EQ(hvra_database_get_last_rowid(), 0);

    int code = -1;
    ASSERT_EQ(hvra_database_execute_nonquery("CREATE TABLE T(ID INTEGER PRIMARY KEY, NAME TEXT, V);"
                                             "INSERT INTO T(NAME, V) VALUES('a', 1);",
                                             code),
              0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(hvra_database_get_last_rowid(), 1);
    ASSERT_EQ(hvra_database_execute_nonquery("INSERT INTO T(ID, NAME) VALUES(4294967298, NULL)", code), 0);
    EXPECT_EQ(hvra_database_get_last_rowid(), 2) << "the low 32 bits of the row id";

    // A syntax error and a constraint error come back as SQLite's own codes.
    EXPECT_EQ(hvra_database_execute_nonquery("INSERT INTO", code), SQLITE_ERROR);
    EXPECT_EQ(code, SQLITE_ERROR);
    EXPECT_EQ(hvra_database_execute_nonquery("INSERT INTO T(ID) VALUES(1)", code), SQLITE_CONSTRAINT);
    EXPECT_EQ(code, SQLITE_CONSTRAINT);

    sqlite_table table;
    int nr = -1, nc = -1;
    ASSERT_EQ(hvra_database_execute_query("SELECT NAME, V FROM T ORDER BY ID", table, nr, nc, code), 0);
    ASSERT_EQ(nr, 2);
    ASSERT_EQ(nc, 2);
    EXPECT_STREQ(table.cell(0, 0, nc), "NAME");
    EXPECT_STREQ(table.cell(1, 0, nc), "a");
    EXPECT_STREQ(table.cell(1, 1, nc), "1");
    EXPECT_EQ(table.cell(2, 0, nc), nullptr);
    EXPECT_EQ(hvra_database_free_query(table), 0);
    EXPECT_TRUE(table.empty());

    EXPECT_EQ(hvra_database_execute_query("SELECT NOPE FROM T", table, nr, nc, code), SQLITE_ERROR);
    EXPECT_EQ(code, SQLITE_ERROR);

    EXPECT_EQ(hvra_database_disconnect(), 0);
    EXPECT_EQ(db->Status, 0);
    EXPECT_EQ(db->Resource, nullptr);
}

TEST_F(DatabaseFacade, ConnectWhileOpenKeepsTheFirstConnection) {
    ASSERT_EQ(hvra_database_connect(path("first.db")), 0);
    int code = 0;
    ASSERT_EQ(hvra_database_execute_nonquery("CREATE TABLE FIRST(A)", code), 0);
    ASSERT_EQ(hvra_database_connect(path("second.db")), 0);
    EXPECT_EQ(db->CurrentPath, path("second.db"));
    EXPECT_EQ(hvra_database_execute_nonquery("INSERT INTO FIRST VALUES(1)", code), 0) << "still on first.db";
    EXPECT_FALSE(hvratest::path_exists(path("second.db")));

    // After a disconnect the recorded path is what the next connect opens.
    ASSERT_EQ(hvra_database_disconnect(), 0);
    ASSERT_EQ(hvra_database_connect(db->CurrentPath), 0);
    EXPECT_NE(hvra_database_execute_nonquery("INSERT INTO FIRST VALUES(1)", code), 0);
}

TEST_F(DatabaseFacade, OpenFailureLeavesTheRecordClosedAndRetriesLater) {
    EXPECT_EQ(hvra_database_connect(path("missing/x.db")), -1);
    EXPECT_EQ(db->Status, 0);
    EXPECT_EQ(hvra_database_pathcheck(path("missing/x.db")), 0);
    EXPECT_EQ(hvra_database_connect(path("missing/x.db")), 0);
    EXPECT_EQ(db->Status, 1);
    // Only one level is made.
    EXPECT_EQ(hvra_database_pathcheck(path("a/b/c.db")), -1);
    EXPECT_EQ(hvra_database_pathcheck(path("x.db")), 0);
}

TEST_F(DatabaseFacade, SecondConnectionsLockIsWaitedForUpToTheBusyTimeout) {
    ASSERT_EQ(hvra_database_connect(path("shared.db")), 0);
    int code = 0;
    ASSERT_EQ(hvra_database_execute_nonquery("CREATE TABLE T(A)", code), 0);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path("shared.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; INSERT INTO T VALUES(7);", nullptr, nullptr, nullptr), SQLITE_OK);

    // With a short busy timeout the lock is reported as SQLite's BUSY code.
    hvra_database_setbusytimeout(1);
    EXPECT_EQ(hvra_database_execute_nonquery("INSERT INTO T VALUES(8)", code), SQLITE_BUSY);

    // With a long one the statement waits, trying again, until the other
    // connection commits; then both rows are there.
    hvra_database_setbusytimeout(30000);
    std::thread holder([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(hvra_database_execute_nonquery("INSERT INTO T VALUES(8)", code), 0);
    holder.join();
    sqlite3_close(other);
    sqlite_table table;
    int nr = 0, nc = 0;
    ASSERT_EQ(hvra_database_execute_query("SELECT COUNT(*) FROM T", table, nr, nc, code), 0);
    EXPECT_STREQ(table.cell(1, 0, nc), "2");
}

TEST_F(DatabaseFacade, EveryFunctionRefusesAnotherDatabaseType) {
    ASSERT_EQ(hvra_database_connect(path("t.db")), 0);
    for (const char* type : {"Standard", "enterprise", "mysql"}) {
        ghvra_database_type = type;
        int code = 0;
        sqlite_table table;
        int nr = 0, nc = 0;
        const std::string out = hvratest::capture_stdout([&] {
            EXPECT_EQ(hvra_database_connect(path("t.db")), -1);
            EXPECT_EQ(hvra_database_execute_nonquery("SELECT 1", code), -1);
            EXPECT_EQ(hvra_database_execute_query("SELECT 1", table, nr, nc, code), -1);
            EXPECT_EQ(hvra_database_free_query(table), -1);
            EXPECT_EQ(hvra_database_get_last_rowid(), -1);
            EXPECT_EQ(hvra_database_disconnect(), -1);
            EXPECT_EQ(hvra_database_setbusytimeout(5), -1);
            EXPECT_EQ(hvra_database_pathcheck(path("t.db")), -1);
            EXPECT_EQ(hvra_database_externalresourcecheck("/"), -1);
            // A batch: each statement refused and told, up to the one whose
            // failure ends it.
            std::vector<size_t> told;
            hvra_database_execute_nonquery_batch({"SELECT 1", "SELECT 2", "SELECT 3"}, [&](size_t index, int rc) {
                told.push_back(index);
                EXPECT_EQ(rc, -1);
                return index == 0;
            });
            EXPECT_EQ(told, (std::vector<size_t>{0, 1}));
        });
        if (std::string(type) == "enterprise") {
            EXPECT_NE(out.find("hvra_database_connect error: database type 'enterprise' is not managed in this compiled version"), std::string::npos);
            EXPECT_NE(out.find("hvra_database_disconnect error: database type 'enterprise' is not supported in this compiled version"), std::string::npos);
        } else {
            EXPECT_NE(out.find(std::string("hvra_database_pathcheck error: database type '") + type + "' is not supported (not 'standard', nor 'enterprise')"), std::string::npos);
            EXPECT_NE(out.find(std::string("hvra_database_get_last_rowid error: database type '") + type + "' is not managed (not 'standard', nor 'enterprise')"), std::string::npos);
        }
    }
    ghvra_database_type = "standard";
    EXPECT_EQ(db->Status, 1) << "the refused disconnect left the database open";
}

TEST_F(DatabaseFacade, ExternalResourceIsLookedUpAsPlainText) {
    // "/" is in every mount table; texts with shell or regex characters are
    // only searched for.
    EXPECT_EQ(hvra_database_externalresourcecheck("/"), 0);
    EXPECT_EQ(hvra_database_externalresourcecheck("/no/such'mount;touch /tmp/x"), -2);
    EXPECT_EQ(hvra_database_externalresourcecheck("^.*$"), -2);
    EXPECT_FALSE(hvratest::path_exists("/tmp/mntchk"));
}

// The statements of one FIFO drain share a transaction; the tables and the
// failure lines must still be those of one statement at a time. Lines that
// fail alone, fail and keep part of their work (OR FAIL), take the whole
// transaction with them (OR ROLLBACK, a trigger's RAISE(ROLLBACK)), do not
// prepare, hold two statements or change the schema, run against the same
// start twice: unbatched and batched, the batch cut into drains of several
// sizes.
TEST_F(DatabaseFacade, BatchLeavesWhatOneStatementAtATimeLeaves) {
    const std::string schema =
        "CREATE TABLE T(ID INTEGER PRIMARY KEY, NAME TEXT UNIQUE, V);"
        "CREATE TABLE S(A); INSERT INTO S VALUES(10),(11),(12);"
        "CREATE TABLE U(X);"
        "CREATE TRIGGER VETO BEFORE INSERT ON T WHEN NEW.NAME = 'veto' BEGIN SELECT RAISE(ROLLBACK, 'vetoed'); END;";
    const std::vector<std::string> lines = {
        "INSERT INTO T(NAME, V) VALUES('a', 1);",
        "INSERT INTO T(NAME, V) VALUES('a', 2);",  // unique: undone alone
        "UPDATE T SET V = V + 10 WHERE NAME = 'a';",
        "INSERT OR FAIL INTO T(NAME, V) SELECT 'f' || A, A FROM S UNION ALL SELECT 'a', 0;",
        "INSERT INTO T(NAME, V) VALUES('b', 3);",
        "INSERT OR ROLLBACK INTO T(NAME, V) VALUES('b', 4);",  // the whole transaction goes
        "REPLACE INTO T(ID, NAME, V) VALUES(1, 'a', 99);",
        "INSERT INTO NOWHERE VALUES(1);",  // does not prepare
        "DELETE FROM T WHERE NAME = 'f11';",
        "CREATE TABLE W(X);",
        "INSERT INTO W VALUES(1); INSERT INTO W VALUES(2);",
        "INSERT INTO U VALUES(1);",
        "INSERT INTO T(NAME, V) VALUES('veto', 0);",  // RAISE(ROLLBACK)
        "insert into T(NAME, V) values('c', 5)",
        "INSERT INTO U VALUES(2) RETURNING X;",
        "BEGIN;",
        "INSERT INTO U VALUES(3);",
        "INSERT INTO T(NAME, V) VALUES('c', 6);",
        "COMMIT;",
        "INSERT OR ROLLBACK INTO T(NAME, V) VALUES('c', 7);",  // first of its run
        "UPDATE T SET V = -V;",
        "DELETE FROM U WHERE X = 1;",
    };
    using Failures = std::vector<std::pair<size_t, int>>;
    const auto dump = [] {
        std::string text;
        for (const char* table : {"T", "U", "W"}) {
            sqlite_table rows;
            int nr = 0, nc = 0, code = 0;
            hvra_database_execute_query(std::string("SELECT * FROM ") + table + " ORDER BY rowid", rows, nr, nc,
                                        code);
            text += std::string(table) + ":";
            for (int r = 1; r <= nr; ++r)
                for (int c = 0; c < nc; ++c) text += std::string(" ") + (rows.cell(r, c, nc) ? rows.cell(r, c, nc) : "NULL");
            text += "\n";
        }
        return text;
    };
    // Only the failure lines' texts: the rest of a log line is the clock's.
    const auto failure_lines = [](const std::string& out) {
        std::string kept;
        size_t at = 0;
        while ((at = out.find("error during query execution.", at)) != std::string::npos) {
            const size_t end = out.find("'\n", out.find("Error: '", at));
            kept += out.substr(at, end - at) + "\n";
            at = end;
        }
        return kept;
    };
    const auto prepare = [&](const std::string& name) {
        hvra_database_disconnect();
        ASSERT_EQ(hvra_database_connect(path(name)), 0);
        int code = 0;
        ASSERT_EQ(hvra_database_execute_nonquery(schema, code), 0);
    };

    prepare("alone.db");
    Failures alone;
    const std::string alone_out = hvratest::capture_stdout([&] {
        for (size_t i = 0; i < lines.size(); ++i) {
            int code = 0;
            const int rc = hvra_database_execute_nonquery(lines[i], code);
            if (rc != 0) alone.emplace_back(i, rc);
        }
    });
    const std::string expected = dump();
    ASSERT_GE(alone.size(), 5u);

    for (const size_t drain : {lines.size(), size_t{4}, size_t{1}}) {
        SCOPED_TRACE("drains of " + std::to_string(drain) + " lines");
        prepare("batch" + std::to_string(drain) + ".db");
        Failures batched;
        const std::string batch_out = hvratest::capture_stdout([&] {
            for (size_t from = 0; from < lines.size(); from += drain) {
                std::vector<std::string_view> statements;
                for (size_t i = from; i < std::min(lines.size(), from + drain); ++i) statements.push_back(lines[i]);
                hvra_database_execute_nonquery_batch(
                    statements, [&](size_t index, int code) {
                        batched.emplace_back(from + index, code);
                        return true;
                    });
            }
        });
        EXPECT_EQ(dump(), expected);
        EXPECT_EQ(batched, alone);
        EXPECT_EQ(failure_lines(batch_out), failure_lines(alone_out));
        EXPECT_NE(db->Resource, nullptr);
        EXPECT_TRUE(sqlite3_get_autocommit(db->Resource)) << "no transaction left open";
    }

    // A batch that its caller ends at a failing statement leaves what the
    // statements up to that one leave, run alone, and runs nothing after it.
    for (const auto& [end, end_code] : alone) {
        SCOPED_TRACE("ended at line " + std::to_string(end));
        prepare("prefix" + std::to_string(end) + ".db");
        for (size_t i = 0; i <= end; ++i) {
            int code = 0;
            hvratest::capture_stdout([&] { hvra_database_execute_nonquery(lines[i], code); });
        }
        const std::string prefix = dump();
        const bool prefix_left_open = !sqlite3_get_autocommit(db->Resource);  // the lines' own BEGIN
        prepare("ended" + std::to_string(end) + ".db");
        std::vector<std::string_view> statements(lines.begin(), lines.end());
        Failures told;
        hvratest::capture_stdout([&] {
            hvra_database_execute_nonquery_batch(statements, [&, end = end](size_t index, int code) {
                told.emplace_back(index, code);
                return index != end;
            });
        });
        EXPECT_EQ(dump(), prefix);
        ASSERT_FALSE(told.empty());
        EXPECT_LE(std::max_element(told.begin(), told.end())->first, end);
        EXPECT_EQ(!sqlite3_get_autocommit(db->Resource), prefix_left_open) << "no transaction of the batch left open";
    }
}

// The query socket's SELECTs stay prepared between queries: the results are
// get-table's (names only with a first row, NULL cells null, nothing after an
// error), a disconnect still closes, and the next database is the one read.
TEST_F(DatabaseFacade, KeptQueriesGiveGetTablesResultsAndFollowTheDatabase) {
    int code = 0;
    for (const char* name : {"one.db", "two.db"}) {
        ASSERT_EQ(hvra_database_connect(path(name)), 0);
        ASSERT_EQ(hvra_database_execute_nonquery(std::string("CREATE TABLE T(NAME TEXT, V);"
                                                             "INSERT INTO T VALUES('") +
                                                     name + "', NULL);",
                                                 code),
                  0);
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(hvra_database_check_caller_text("SELECT NAME, V FROM T;", true), SingleStatement::One);
            sqlite_table table;
            int nr = -1, nc = -1;
            ASSERT_EQ(hvra_database_execute_query("SELECT NAME, V FROM T;", table, nr, nc, code), 0);
            ASSERT_EQ(nr, 1);
            ASSERT_EQ(nc, 2);
            EXPECT_STREQ(table.cell(0, 1, nc), "V");
            EXPECT_STREQ(table.cell(1, 0, nc), name);
            EXPECT_EQ(table.cell(1, 1, nc), nullptr);

            ASSERT_EQ(hvra_database_execute_query("SELECT NAME FROM T WHERE V = 1", table, nr, nc, code), 0);
            EXPECT_EQ(nr, 0);
            EXPECT_EQ(nc, 0);
            // abs() of the smallest integer fails while stepping, after a first row.
            ASSERT_EQ(hvra_database_execute_nonquery("INSERT INTO T VALUES('min', -9223372036854775808)", code), 0);
            EXPECT_EQ(hvra_database_execute_query("SELECT 1 UNION ALL SELECT abs(V) FROM T WHERE V IS NOT NULL",
                                                  table, nr, nc, code),
                      SQLITE_ERROR);
            EXPECT_EQ(nr, 0);
            EXPECT_TRUE(table.empty());
            ASSERT_EQ(hvra_database_execute_nonquery("DELETE FROM T WHERE NAME = 'min'", code), 0);
        }
        EXPECT_EQ(hvra_database_check_caller_text("DELETE FROM T;", true), SingleStatement::Refused);
        EXPECT_EQ(hvra_database_check_caller_text("SELECT 1; SELECT 2;", true), SingleStatement::Several);
        ASSERT_EQ(hvra_database_disconnect(), 0) << "a kept statement would hold the connection open";
    }
}

// Texts that differ only in their integers share one kept statement, bound to
// each text's own numbers. Each text must still give what SQLite gives for it
// alone (a connection of the test's own, get-table): other rows for other
// numbers, a column named by an expression with its number, ORDER BY 2 as a
// column, text affinity applied to a number. Each text runs twice, in turns.
TEST_F(DatabaseFacade, TextsDifferingOnlyInTheirIntegersEachReadAsThemselves) {
    ASSERT_EQ(hvra_database_connect(path("a.db")), 0);
    int code = 0;
    ASSERT_EQ(hvra_database_execute_nonquery("CREATE TABLE T(ID INTEGER PRIMARY KEY, NAME TEXT, V);"
                                             "INSERT INTO T VALUES(1, 'one', 10), (2, 'two', 5), (3, 'three', 20);"
                                             "CREATE TABLE S(C TEXT); INSERT INTO S VALUES('5');",
                                             code),
              0);
    sqlite3* own = nullptr;
    ASSERT_EQ(sqlite3_open(path("a.db").c_str(), &own), SQLITE_OK);
    const char* const texts[] = {
        "SELECT NAME FROM T WHERE ID = 1",
        "SELECT NAME FROM T WHERE ID = 2",
        "SELECT NAME FROM T WHERE ID = 4",
        "SELECT NAME FROM T WHERE ID = 3",
        "SELECT NAME, V FROM T WHERE ID > 0 ORDER BY 2",
        "SELECT NAME, V FROM T WHERE ID > 0 ORDER BY 1 DESC",
        "SELECT V + 1 FROM T WHERE ID = 1",
        "SELECT V + 2 FROM T WHERE ID = 2",
        "SELECT 7",
        "SELECT 8",
        "SELECT COUNT(*) FROM T WHERE V > 6 AND NAME <> 'a 1'",
        "SELECT COUNT(*) FROM T WHERE V > 15 AND NAME <> 'a 1'",
        "SELECT COUNT(*) FROM S WHERE C = 5",
        "SELECT COUNT(*) FROM S WHERE C = 6",
        "SELECT ID FROM T WHERE ID IN (1, 3) LIMIT 1 OFFSET 1",
        "SELECT ID FROM T WHERE ID IN (2, 3) LIMIT 1 OFFSET 0",
    };
    for (int round = 0; round < 2; ++round)
        for (const char* text : texts) {
            SCOPED_TRACE(text);
            const auto want = own_rows(own, text);

            ASSERT_EQ(hvra_database_check_caller_text(text, true), SingleStatement::One);
            sqlite_table table;
            int nr = -1, nc = -1;
            ASSERT_EQ(hvra_database_execute_query(text, table, nr, nc, code), 0);
            EXPECT_EQ(nr, want.empty() ? 0 : static_cast<int>(want.size()) - 1);
            EXPECT_EQ(table_rows(table.data(), nr, nc), want);
        }
    sqlite3_close(own);

    // Twenty reads of twenty objects: one statement prepared, not one each.
    for (int id = 1; id <= 20; ++id) {
        sqlite_table table;
        int nr = 0, nc = 0;
        ASSERT_EQ(hvra_database_execute_query("SELECT NAME FROM T WHERE ID = " + std::to_string(id), table, nr, nc, code),
                  0);
    }
    int kept = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db->Resource, nullptr); s; s = sqlite3_next_stmt(db->Resource, s))
        kept += std::string_view(sqlite3_sql(s)).starts_with("SELECT NAME FROM T WHERE ID") ? 1 : 0;
    EXPECT_EQ(kept, 1);
}

// The check of a reading text and its run in one: each text's rows as SQLite
// gives them alone (get-table on a connection of the test's own), column
// names first, every kind of value; the check's answer for what does not run;
// nothing of a read that fails on the way; and a statement kept across a
// change of its table's columns gives the new columns.
TEST_F(DatabaseFacade, ReadOfACallerTextGivesGetTablesRowsWithOneLookup) {
    ASSERT_EQ(hvra_database_connect(path("a.db")), 0);
    int code = 0;
    ASSERT_EQ(hvra_database_execute_nonquery(
                  "CREATE TABLE T(ID INTEGER PRIMARY KEY, NAME TEXT, V);"
                  "INSERT INTO T VALUES(1, 'one', NULL), (2, '', 0), (3, 'a,b', -9223372036854775808),"
                  "(4, 'four', 9223372036854775807), (5, 'five', 2.5), (6, 'six', 1e300), (7, 'seven', x'41004243'),"
                  "(8, 'eight', 'x' || char(0) || 'y'), (9, 'nine', -0.0), (10, 'ten', 100);",
                  code),
              0);
    struct Rows final : RowSink {
        std::vector<std::vector<std::string>> rows;
        void begin_row() override { rows.emplace_back(); }
        void cell(const char* text, size_t size) override {
            rows.back().push_back(text != nullptr ? std::string(text, size) : "(null)");
        }
        void end_row() override {}
        void drop_rows() override { rows.clear(); }
    };
    sqlite3* own = nullptr;
    ASSERT_EQ(sqlite3_open(path("a.db").c_str(), &own), SQLITE_OK);
    const char* const texts[] = {
        "SELECT * FROM T ORDER BY ID", "SELECT NAME, V FROM T WHERE ID = 1", "SELECT NAME, V FROM T WHERE ID = 7",
        "SELECT V FROM T WHERE ID = 99", "SELECT COUNT(*), SUM(ID) FROM T", "SELECT 1.0, -3, 'x'",
    };
    for (int round = 0; round < 2; ++round)
        for (const char* text : texts) {
            SCOPED_TRACE(text);
            const auto want = own_rows(own, text);
            Rows rows;
            code = -1;
            ASSERT_EQ(hvra_database_read_caller_text(text, rows, code), SingleStatement::One);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(rows.rows, want);
        }
    sqlite3_close(own);

    Rows none;
    EXPECT_EQ(hvra_database_read_caller_text("DELETE FROM T", none, code), SingleStatement::Refused);
    EXPECT_EQ(hvra_database_read_caller_text("SELECT 1; SELECT 2;", none, code), SingleStatement::Several);
    EXPECT_EQ(hvra_database_read_caller_text("SELECT NOPE FROM T", none, code), SingleStatement::Fails);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(sqlite3_total_changes(db->Resource), 10);

    // abs() of the smallest integer fails while stepping, after a first row.
    Rows failed;
    code = 0;
    EXPECT_EQ(hvra_database_read_caller_text("SELECT abs(V) FROM T WHERE ID IN (2, 3) ORDER BY ID", failed, code),
              SingleStatement::One);
    EXPECT_EQ(code, SQLITE_ERROR);
    EXPECT_TRUE(failed.rows.empty());

    const std::string text = "SELECT * FROM T WHERE ID = 2";
    Rows before;
    ASSERT_EQ(hvra_database_read_caller_text(text, before, code), SingleStatement::One);
    ASSERT_EQ(before.rows.size(), 2u);
    EXPECT_EQ(before.rows[0], (std::vector<std::string>{"ID", "NAME", "V"}));
    ASSERT_EQ(hvra_database_execute_nonquery("ALTER TABLE T ADD COLUMN W DEFAULT 'w';", code), 0);
    for (const char* same_shape : {"SELECT * FROM T WHERE ID = 2", "SELECT * FROM T WHERE ID = 3"}) {
        SCOPED_TRACE(same_shape);
        Rows after;
        ASSERT_EQ(hvra_database_read_caller_text(same_shape, after, code), SingleStatement::One);
        ASSERT_EQ(after.rows.size(), 2u);
        EXPECT_EQ(after.rows[0], (std::vector<std::string>{"ID", "NAME", "V", "W"}));
        EXPECT_EQ(after.rows[1].back(), "w");
    }

    // Another database type: nothing runs, and nothing is logged here (the
    // caller's run of the text logs the refusal).
    ghvra_database_type = "enterprise";
    Rows refused;
    EXPECT_EQ(hvra_database_read_caller_text("SELECT 1", refused, code), SingleStatement::Fails);
    EXPECT_TRUE(refused.rows.empty());
}

// A caller's text is one statement or nothing: what follows the first
// statement may only be blanks, semicolons and comments; a SELECT-typed text
// must give rows and write nothing; the guard refuses what reaches a file or
// changes the connection while the text is prepared. Nothing here runs.
TEST_F(DatabaseFacade, CallerTextIsOneStatementThatTheGuardLetsThrough) {
    ASSERT_EQ(hvra_database_connect(path("a.db")), 0);
    int code = 0;
    ASSERT_EQ(hvra_database_execute_nonquery("CREATE TABLE T(ID INTEGER PRIMARY KEY, NAME TEXT);"
                                             "INSERT INTO T VALUES(1, 'one');",
                                             code),
              0);
    using enum SingleStatement;
    const struct {
        std::string text;
        SingleStatement as_query;  // reading
        SingleStatement as_change;
    } cases[] = {
        {"SELECT NAME FROM T", One, One},
        {"SELECT NAME FROM T;  ;\n", One, One},
        {"SELECT NAME FROM T; -- the names\n/* and */ ;", One, One},
        {"WITH N AS (SELECT 1) SELECT * FROM N;", One, One},
        {"PRAGMA table_info(T);", One, One},
        {"PRAGMA user_version;", One, One},
        {"PRAGMA user_version = 7;", Refused, One},
        {"DELETE FROM T;", Refused, One},
        {"BEGIN;", Refused, One},
        {"SELECT 1; DELETE FROM T;", Several, Several},
        {"SELECT 1; SELECT 2;", Several, Several},
        {"SELECT 1; NOT SQL AT ALL", Several, Several},
        {"SELECT 1; VACUUM INTO 'copy.db';", Several, Several},
        {std::string("SELECT 1;\0DELETE FROM T;", 24), Several, Several},
        {"ATTACH DATABASE 'x.db' AS X;", Refused, Refused},
        {"DETACH DATABASE temp;", Refused, Refused},
        {"PRAGMA writable_schema = 1;", Refused, Refused},
        {"PRAGMA journal_mode = OFF;", Refused, Refused},
        {"SELECT load_extension('x.so');", Refused, Refused},
        {"SELECT NOPE FROM T;", Fails, Fails},
        {"  ; -- nothing\n", Fails, Fails},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hvra_database_check_caller_text(c.text, true), c.as_query);
        EXPECT_EQ(hvra_database_check_caller_text(c.text, false), c.as_change);
    }
    EXPECT_EQ(hvra_database_execute_nonquery("SELECT COUNT(*) FROM T;", code), 0);
    sqlite_table table;
    int nr = 0, nc = 0;
    ASSERT_EQ(hvra_database_execute_query("SELECT COUNT(*) FROM T;", table, nr, nc, code), 0);
    EXPECT_STREQ(table.cell(1, 0, nc), "1") << "nothing of the texts ran";
}

// Only the one statement runs, and the guard holds while it runs and on the
// suite's own path too (the FIFO's plain execute): VACUUM INTO would copy the
// whole database to a file of the caller's choice, ATTACH would write one.
TEST_F(DatabaseFacade, GuardKeepsEveryStatementOffOtherFiles) {
    ASSERT_EQ(hvra_database_connect(path("a.db")), 0);
    int code = 0;
    ASSERT_EQ(hvra_database_execute_nonquery("CREATE TABLE T(ID INTEGER PRIMARY KEY, NAME TEXT);", code), 0);
    const std::string copy = path("copy.db");
    const std::string attach = "ATTACH DATABASE '" + path("planted.db") + "' AS P";
    for (const std::string& text : {"VACUUM INTO '" + copy + "'", std::string("VACUUM"), attach,
                                    attach + "; CREATE TABLE P.X(A); INSERT INTO P.X VALUES(1);"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(hvra_database_execute_single(text, code), SQLITE_AUTH);
        EXPECT_NE(hvra_database_execute_nonquery(text, code), 0);
    }
    EXPECT_NE(hvra_database_execute_nonquery("PRAGMA writable_schema = 1; SELECT load_extension('x.so');", code), 0);
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(std::filesystem::exists(path("planted.db")));

    EXPECT_EQ(hvra_database_execute_single("INSERT INTO T VALUES(1, 'one'); ", code), 0);
    EXPECT_EQ(hvra_database_execute_single("INSERT INTO T VALUES(2, 'two'); DELETE FROM T;", code), SQLITE_ERROR);
    sqlite_table table;
    int nr = 0, nc = 0;
    ASSERT_EQ(hvra_database_execute_query("SELECT ID FROM T", table, nr, nc, code), 0);
    ASSERT_EQ(nr, 1);
    EXPECT_STREQ(table.cell(1, 0, nc), "1");
    // A query text is one statement too.
    EXPECT_EQ(hvra_database_execute_query("SELECT ID FROM T; DELETE FROM T;", table, nr, nc, code), SQLITE_ERROR);
    EXPECT_EQ(nr, 0);
    ASSERT_EQ(hvra_database_execute_query("SELECT COUNT(*) FROM T", table, nr, nc, code), 0);
    EXPECT_STREQ(table.cell(1, 0, nc), "1");
}

// The search for the statements of a failed flush that fail runs on the
// database file itself and leaves it as it was, whatever the statements do
// to the transaction it runs them in; a file that another writer holds is
// not searched.
TEST_F(DatabaseFacade, FailingStatementsAreFoundOnTheFileWhichKeepsWhatItHeld) {
    const std::string file = path("track.db");
    hvratest::sqlite_exec(file, "CREATE TABLE T(ID INTEGER PRIMARY KEY, V TEXT); INSERT INTO T VALUES(1, 'held');");
    const std::vector<std::string> statements = {
        "INSERT INTO T VALUES(2, 'new');",
        "INSERT INTO T VALUES(2, 'twice');",  // the one before it took the id
        "COMMIT;",                            // would store the ones before it
        "INSERT INTO T VALUES(3, 'new');",
        "ROLLBACK;",
        "BEGIN;",
        "RELEASE hvra_entry;",
        "SAVEPOINT own; UPDATE T SET V = 'own'; RELEASE own;",
        "INSERT INTO NOWHERE VALUES(1);",
        "ATTACH DATABASE '" + path("planted.db") + "' AS P;",
    };
    std::vector<size_t> failing;
    ASSERT_EQ(hvra_sqlite_failing_statements(file, statements, failing), StatementSearch::Done);
    EXPECT_EQ(failing, (std::vector<size_t>{2, 3, 5, 6, 7, 9, 10}));
    EXPECT_EQ(hvratest::sqlite_exec(file, "SELECT ID || V FROM T;"), "1held\n");
    EXPECT_FALSE(std::filesystem::exists(path("planted.db")));

    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; UPDATE T SET V = 'writer';", nullptr, nullptr, nullptr),
              SQLITE_OK);
    failing = {99};
    EXPECT_EQ(hvra_sqlite_failing_statements(file, statements, failing), StatementSearch::Locked);
    EXPECT_TRUE(failing.empty());
    sqlite3_exec(writer, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(hvra_sqlite_failing_statements(path("missing.db"), statements, failing), StatementSearch::Unopened);
}

// An idle manager's release gives back its page cache, and the kept
// statements answer as before after it. The trickle that follows (a query of
// one row) takes back only the pages it reads: by default SQLite would take
// the first 20 pages of the emptied cache again in one block (some 90 kB),
// which the manager would then hold for good.
TEST_F(DatabaseFacade, IdleReleaseEmptiesTheCacheAndQueriesStillAnswer) {
    int code = 0;
    ASSERT_EQ(hvra_database_connect(path("cache.db")), 0);
    ASSERT_EQ(hvra_database_execute_nonquery("CREATE TABLE T(ID INTEGER PRIMARY KEY, V TEXT);"
                                             "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 400)"
                                             " INSERT INTO T SELECT I, printf('%0300d', I) FROM N;",
                                             code),
              0);
    const auto cache_bytes = [] {
        int current = 0, highest = 0;
        sqlite3_db_status(db->Resource, SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
        return current;
    };
    const auto answer = [&code] {
        sqlite_table table;
        int nr = -1, nc = -1;
        EXPECT_EQ(hvra_database_execute_query("SELECT COUNT(*), MAX(V) FROM T;", table, nr, nc, code), 0);
        EXPECT_EQ(nr, 1);
        return nr == 1 ? std::string(table.cell(1, 0, nc)) + "|" + table.cell(1, 1, nc) : std::string();
    };
    const std::string before = answer();
    EXPECT_EQ(before, "400|" + std::string(297, '0') + "400");
    ASSERT_GT(cache_bytes(), 100 * 1024) << "the table's pages are in the cache";
    hvra_sqlite_release_idle_memory();
    EXPECT_LT(cache_bytes(), 8 * 1024);
    const sqlite3_int64 released = sqlite3_memory_used();
    {
        sqlite_table table;
        int nr = -1, nc = -1;
        ASSERT_EQ(hvra_database_execute_query("SELECT V FROM T WHERE ID = 3;", table, nr, nc, code), 0);
        EXPECT_EQ(nr, 1);
    }
    EXPECT_LT(sqlite3_memory_used() - released, 40 * 1024) << "one row's pages, not a block of 20";
    EXPECT_EQ(answer(), before);
    EXPECT_EQ(hvra_database_execute_nonquery("UPDATE T SET V = '0' WHERE ID = 400;", code), 0);
    hvra_sqlite_release_idle_memory();
    EXPECT_EQ(answer(), "400|" + std::string(297, '0') + "399");
}

}  // namespace

// The general database manager as a process, in the sandbox, on a fixture
// copy of the general database: statements in "RAM" and "DISK", the flush
// with a recording stand-in and with the real flush script, failing flushes,
// the refused endpoints and requests, and its start-up failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "dbmanager_clients.h"
#include "DBManagerGeneric.h"
#include "envutil.h"
#include "manager_test_support.h"
#include "sockets.h"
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



// Builds the whole expected reply to a statement that returns neither rows nor a row id.
// std::to_string(0) would give "0", so success is spelled "000"; other codes go in unpadded and
// must already have three digits: nonquery(305) expects "Response: DBMG-305", then "NextRows: 0".
std::string nonquery(int code) { return coded("Response: DBMG-" + std::string(code ? std::to_string(code) : "000") + "\nNextRows: 0\n\n"); }

// Each test drives one real manager process over its socket, FIFO or TCP port and judges it by
// three things: the replies, the text it prints, and the database file read directly with sql().
class GeneralManager : public testing::Test {
protected:
    const std::string kFile = kGenericDatabaseFile;
    Process manager;

    // Runs before each test, so T is empty and the first row inserted gets ID 1. The file must be
    // in place before the table is created in it, and the count of signs of life is set up before
    // any manager can send one.
    void SetUp() override {
        hvratest::make_dirs("/tmp/hvra_variables/sockets");
        hvratest::make_dirs("/tmp/hvra_variables/fifos");
        hvratest::write_file(kFile, hvratest::read_file(hvratest::built("db/general.db")), 0600);
        sql(kFile, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT);");
        dbmtest::count_signs_of_life();
    }

    // Starts the manager with the test process as its watchdog; /etc/hvrad
    // is a mount of its own in the sandbox and stands for the storage card.
    void start(const std::string& type, const std::string& port = "45501", const std::string& resource = "/etc/hvrad",
               int service_timeout = 5) {
        // Read here, in the test process: inside the body getpid() would give the manager's own
        // id.
        const pid_t watchdog = getpid();
        // A local copy lets the [=] capture hold the string itself instead of reaching it through
        // this.
        const std::string file = kFile;
        manager = Process::start_body("general database manager", [=] {
            // These globals are set inside the body so that they take effect in the manager
            // process.
            ghvra_database_service_timeout = service_timeout;
            gverbose = 1;
            ghvra_log_level = 3;
            perform_DBManagerGeneric(watchdog, port, type, file, kGenericFifo, kGenericSocketFile, resource);
            // Reached only when perform_DBManagerGeneric returns. Tests that stop a manager expect
            // status 0, so an orderly stop must not come back through here.
            return 1;
        });
    }
    // Waits for the service loop message, so a test's first request finds the port open. Tests of
    // a manager that is not meant to serve call start() instead.
    void start_serving(const std::string& type, int service_timeout = 5) {
        start(type, "45501", "/etc/hvrad", service_timeout);
        ASSERT_TRUE(manager.ready(hvratest::prints("DBManager (GEN) service loop started pid=")));
    }

    bool output_has(const std::string& text) const { return manager.output().find(text) != std::string::npos; }
    // Counts occurrences that do not overlap, as the search resumes after each match: "aa" in
    // "aaaa" gives 2. The text must not be empty, or the position would never advance.
    int count(const std::string& text) const {
        const std::string out = manager.output();
        int n = 0;
        for (size_t at = 0; (at = out.find(text, at)) != std::string::npos; at += text.size()) ++n;
        return n;
    }

    static std::string request(const std::string& text) { return dbmtest::exchange(text, kGenericPort); }
    // Gives 0 on success, otherwise the number of the refusal or failure, such as 327 or 325. The
    // "0" is handed on to the flush script, where the recorder shows it as the last argument.
    static int flush() { return dbmanager_generic_flush_request(kGenericPort, "DB-FLUSH", "0"); }
    static int swap(const std::string& to) {
        return dbmanager_generic_swap_request(kGenericPort, "DB-SWAP", kGenericDatabaseFile, to, to, "0");
    }

    // The names in T through the manager's own SELECT, joined by ",".
    static std::string names() {
        std::string length, status, payload_length, payload;
        const std::string select = "SELECT NAME FROM T ORDER BY ID;";
        // A failed request is recorded here as a test failure, so the empty string it leads to
        // cannot quietly pass for an empty table.
        EXPECT_EQ(dbmanager_generic_socket_request(kGenericPort, "DML-SQL", "SELECT", std::to_string(select.size()),
                                                   select, length, status, payload_length, payload),
                  0);
        std::string out;
        // Matches rows numbered 2 to 9, with or without leading zeros, and so skips row 1, which
        // holds no name: "Row002: 'lamp'" yields lamp. That is room for eight names, and a name
        // must not contain a single quote.
        const std::regex cell("Row0*[2-9][0-9]*: '([^']*)'");
        for (std::sregex_iterator it(payload.begin(), payload.end(), cell), end; it != end; ++it)
            out += (out.empty() ? "" : ",") + (*it)[1].str();
        return out;
    }
};

TEST_F(GeneralManager, RamRunsStatementsAtOnceServesTheSwapAndRefusesTheFlush) {
    // The recorder is installed although no flush should run: a call to it would leave the calls
    // file that is checked for below.
    hvratest::install_standin("hvraflushdatabase-recorder.sh", kFlushScript);
    hvratest::install_standin("hvraswapdatabase.sh", ghvra_swap_database_script);
    start_serving("ram", 1);

    // The statement has already run when the reply is sent, so the reply can carry the new row's
    // ID.
    EXPECT_EQ(request(dml("INSERT", "INSERT INTO T (NAME) VALUES ('lamp');")),
              coded("Response: DBMG-000\nNextRows: 1\nLastInsertedID: 1\n\n"));
    EXPECT_EQ(request(dml("DELETE", "DELETE FROM NOPE;")), nonquery(305));
    EXPECT_EQ(names(), "lamp");
    // Reads the file without the manager, which shows that the insert is in the file and not only
    // in the manager's view of it.
    EXPECT_EQ(sql(kFile, "SELECT NAME FROM T;"), "lamp\n");

    EXPECT_EQ(flush(), 327);
    EXPECT_TRUE(output_has("unsupported operation <DB-FLUSH> on service type database <ram>"));
    EXPECT_FALSE(hvratest::path_exists(kCalls)) << "no flush script for a RAM manager";

    const std::string copy = "/etc/hvrad/HalvoraGEN-copy.db";
    EXPECT_EQ(swap(copy), 0);
    EXPECT_EQ(hvratest::read_file("/var/run/hvraswapdatabase.calls"),
              "<" + kFile + "><" + copy + "><0>\n");
    EXPECT_TRUE(output_has("[hvrad] Database (GEN) swapped successfully"));
    // Changes the copy behind the manager's back. Only a manager that now reads the copy can
    // answer "copy"; one still on the old file would answer "lamp".
    sql(copy, "UPDATE T SET NAME = 'copy';");
    EXPECT_EQ(names(), "copy") << "the attached file is the working database";

    // One sign of life, before the first wait, however long it idles.
    ASSERT_TRUE(wait_until([&] { return count("[hvrad] DBMG (GEN): Nothing to process in the last 001 seconds") >= 2; },
                           15s));
    // Two idle messages mean that at least two waits have ended, so a count of 1 rules out a
    // signal for each wait.
    EXPECT_EQ(signs_of_life.load(), 1);
}

TEST_F(GeneralManager, DiskCollectsChangesUntilTheFlushWritesThemWithTheScript) {
    hvratest::install_standin("hvraflushdatabase.sh", kFlushScript);
    start_serving("DISK");

    EXPECT_EQ(request(dml("INSERT", "INSERT INTO T (NAME) VALUES ('lamp');")), nonquery(0)) << "logged, so no row id";
    EXPECT_EQ(request(dml("INSERT", "INSERT INTO T (NAME) VALUES ('fan');")), nonquery(0));
    // The row this changes exists only in the log so far. "big fan" after the flush therefore
    // shows that the logged statements are applied in the order they came.
    EXPECT_EQ(request(dml("UPDATE", "UPDATE T SET NAME = 'big ' || NAME WHERE NAME = 'fan';")), nonquery(0));
    // The semicolons inside BEGIN and END belong to the trigger, so this has to be accepted and
    // logged as a single statement.
    EXPECT_EQ(request(dml("CREATE-TRIGGER", "CREATE TRIGGER TR AFTER DELETE ON T BEGIN SELECT 1; END;", "DDL-SQL")),
              nonquery(0));
    // Refused when it arrives: the flush wraps the log in a transaction, and SQLite cannot run
    // VACUUM inside one.
    EXPECT_EQ(request(dml("VACUUM", "VACUUM;")), nonquery(307));
    EXPECT_EQ(names(), "") << "a SELECT reads the file as it was at the last flush";
    EXPECT_EQ(dbmanager_generic_swap_request(kGenericPort, "DB-SWAP", kFile, kFile, kFile, "0"), 326);
    EXPECT_TRUE(output_has("unsupported operation <DB-SWAP> on service type database <DISK>"));

    EXPECT_EQ(flush(), 0);
    EXPECT_EQ(names(), "lamp,big fan");
    EXPECT_EQ(sql(kFile, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger';"), "1\n");
    EXPECT_TRUE(output_has("[hvrad] Database (GEN) flushed successfully"));

    // The log starts empty again: a second flush adds nothing twice.
    EXPECT_EQ(flush(), 0);
    EXPECT_EQ(names(), "lamp,big fan");
    ASSERT_TRUE(manager.running());
}

// Both service types run or log a caller's text as one statement of its
// type, or refuse it whole; each type in a manager of its own (the port
// stays taken for a while after a manager ends).
void expect_caller_texts_refused() {
    // Needs a manager already listening on the generic port. Each text must get the same refusal,
    // and the trace names the one that did not.
    for (const auto& attack : dbmtest::statement_attacks("T")) {
        SCOPED_TRACE(attack.name);
        EXPECT_EQ(dbmtest::exchange(dml(attack.type, attack.statement), kGenericPort), dbmtest::refused_statement());
    }
    // A refusal in the reply does not prove that nothing ran, so the files these texts could
    // create are looked for as well.
    for (const char* file : {dbmtest::kCopyFile, dbmtest::kPlantedFile})
        EXPECT_FALSE(hvratest::path_exists(file)) << file << " was written";
}

TEST_F(GeneralManager, RamRunsCallerTextsAsOneStatement) {
    sql(kFile, "INSERT INTO T (NAME) VALUES ('lamp');");
    start_serving("RAM");
    expect_caller_texts_refused();
    EXPECT_EQ(names(), "lamp");
}

TEST_F(GeneralManager, DiskLogsCallerTextsAsOneStatement) {
    hvratest::install_standin("hvraflushdatabase.sh", kFlushScript);
    sql(kFile, "INSERT INTO T (NAME) VALUES ('lamp');");
    start_serving("DISK");
    expect_caller_texts_refused();
    // A comment after the closing semicolon does not make a second statement, so this text is
    // accepted.
    EXPECT_EQ(request(dml("INSERT", "INSERT INTO T (NAME) VALUES ('fan'); -- logged\n")), nonquery(0));
    // The flush would apply anything the refused texts had left in the log. Only "fan" may be
    // added to the row that was there before the start.
    EXPECT_EQ(flush(), 0);
    EXPECT_EQ(names(), "lamp,fan");
}

TEST_F(GeneralManager, FlushFileHoldsTheLogInOrderAndTheScriptItsArguments) {
    hvratest::install_standin("hvraflushdatabase-recorder.sh", kFlushScript);
    start_serving("DISK");
    for (const char* name : {"one", "two", "three"})
        ASSERT_EQ(request(dml("INSERT", std::string("INSERT INTO T (NAME) VALUES ('") + name + "');")), nonquery(0));
    EXPECT_EQ(flush(), 0);
    // An empty log still writes the transaction and runs the script.
    EXPECT_EQ(flush(), 0);

    const std::string calls = hvratest::read_file(kCalls);
    // The recorder notes the database, the flush file, the remount flag and the file's mode. The
    // flush file must have a name ending in six varying characters and be readable and writable by
    // its owner alone.
    const std::regex call("<" + kFile + "><(/tmp/flush[A-Za-z0-9]{6})><0> 600\n");
    std::vector<std::string> files;
    for (std::sregex_iterator it(calls.begin(), calls.end(), call), end; it != end; ++it) files.push_back((*it)[1]);
    // Has to hold before files[0] and files[1] are read.
    ASSERT_EQ(files.size(), 2u) << calls;
    EXPECT_NE(files[0], files[1]);
    // Both flush files one after the other. The second has no statements between BEGIN and COMMIT,
    // so a successful flush empties the log.
    EXPECT_EQ(hvratest::read_file(kFiles),
              "BEGIN TRANSACTION;\n"
              "INSERT INTO T (NAME) VALUES ('one');\n"
              "INSERT INTO T (NAME) VALUES ('two');\n"
              "INSERT INTO T (NAME) VALUES ('three');\n"
              "COMMIT;\n"
              "BEGIN TRANSACTION;\n"
              "COMMIT;\n");
}

TEST_F(GeneralManager, FailedFlushKeepsTheLogAndAnswersTheFailure) {
    hvratest::install_standin("hvraflushdatabase-recorder.sh", kFlushScript);
    start_serving("DISK");
    // One way for the flush to fail: arrange brings it about, and logged is the text that tells it
    // from the others, since all of them answer 325.
    struct Failure {
        const char* name;
        std::function<void()> arrange;
        const char* logged;
    };
    // The order matters, as each case changes the script left by the one before: the recorder is
    // told to exit with 3, then overwritten by a script that kills itself, then removed.
    const std::vector<Failure> failures = {
        {"script fails", [] { hvratest::write_file(kExitFile, "3\n"); }, "database flush failed due to script command exit with status=3"},
        {"script killed", [] { hvratest::write_file(kFlushScript, "#!/bin/sh\nkill -9 $$\n", 0755); },
         "database flush failed due to script command exit for signal=9"},
        {"no script", [] { unlink(kFlushScript); }, "execl failed for /usr/local/bin/hvraflushdatabase.sh"},
    };
    // Also the number of statements that must be waiting: each round logs one more and none is
    // dropped, so the second failure expects "2 statements kept".
    int n = 0;
    for (const auto& f : failures) {
        const std::string name = "failure-" + std::to_string(++n);
        ASSERT_EQ(request(dml("INSERT", "INSERT INTO T (NAME) VALUES ('" + name + "');")), nonquery(0)) << f.name;
        f.arrange();
        EXPECT_EQ(flush(), 325) << f.name;
        // The message may appear in the output after the reply has arrived, hence the wait.
        EXPECT_TRUE(wait_until([&] { return output_has(f.logged); }, 2s)) << f.name << "\n" << manager.output();
        EXPECT_TRUE(output_has(std::to_string(n) + " statements kept for the next flush")) << f.name;
        EXPECT_EQ(names(), "") << f.name << ": the database is open again and unchanged";
    }
    // Every statement answered "DBMG-000" reaches the database once, in order.
    hvratest::install_standin("hvraflushdatabase.sh", kFlushScript);
    EXPECT_EQ(flush(), 0);
    EXPECT_EQ(names(), "failure-1,failure-2,failure-3");
    ASSERT_TRUE(manager.running());
}

TEST_F(GeneralManager, QuerySocketFifoAndOtherRequestsAreRefused) {
    start_serving("DISK");

    UniqueFd query(make_localtcpclient_socket(kGenericSocketFile));
    ASSERT_TRUE(query);
    send(query.get(), "SELECT 1;", 9, MSG_NOSIGNAL);
    char byte;
    // Zero is an orderly close and -1 an error such as a reset; either way no byte was sent back.
    EXPECT_LE(recv(query.get(), &byte, 1, 0), 0) << "closed without an answer";
    EXPECT_TRUE(wait_until([&] { return output_has("local query endpoint unsupported this version for statement:"); }));

    // Opening a FIFO for writing with O_NONBLOCK fails when nobody has it open for reading, so
    // success shows that the manager is holding its end.
    UniqueFd fifo(open(kGenericFifo, O_WRONLY | O_NONBLOCK));
    ASSERT_TRUE(fifo);
    const std::string statement = "INSERT INTO T (NAME) VALUES ('fifo');\n";
    ASSERT_EQ(write(fifo.get(), statement.data(), statement.size()), static_cast<ssize_t>(statement.size()));
    // Its data masked: a refused statement may carry a secret as well.
    EXPECT_TRUE(wait_until([&] { return output_has("-> 'INSERT INTO T (NAME) VALUES ('?');"); }));
    EXPECT_TRUE(output_has("nonquery endpoint unsupported this version for statement:"));

    // An empty result means that the connection ended without a reply; the reason is found only in
    // the manager's output.
    EXPECT_EQ(request("Request: UPLOAD-HVRAL-FILE\nHvraLFile: /tmp/x.sql\n\n"), "");
    EXPECT_TRUE(wait_until([&] { return output_has("request tag: 'UPLOAD-HVRAL-FILE' not parsed as 'Request: '"); }));
    EXPECT_EQ(request("Request: DB-FLUSH\nFSRemount: 0\n\n"), "");
    EXPECT_TRUE(wait_until([&] { return output_has("request tag: 'FSRemount: 0' notparsed as 'FSRemountNeeded'"); }));

    // Also shows that the manager still answers well-formed requests after the malformed ones.
    EXPECT_EQ(flush(), 325) << "no flush script installed";
    EXPECT_EQ(sql(kFile, "SELECT COUNT(*) FROM T;"), "0\n") << "the FIFO's statement was not logged";
    EXPECT_TRUE(hvratest::exited_with(manager.stop(), 0));
    EXPECT_TRUE(output_has("[hvrad] Total DBMGEN request served: "));
}

TEST_F(GeneralManager, StartFailures) {
    // Holds the port from before the manager starts until the test ends, so the second case finds
    // it in use.
    UniqueFd taken(make_internet_socket(45502, 64, "127.0.0.1"));
    ASSERT_TRUE(taken);
    struct Case {
        const char* port;
        const char* logged;
    };
    // The first port begins with valid digits, so it checks that the whole text must be a number
    // and not just its start.
    for (const Case& c : {Case{"45501x", "cannot convert serviceport <45501x> into numeric value to start as tcp service"},
                          Case{"45502", "cannot initialize internet query/nonquery endpoint, port 45502 already in use"}}) {
        start("DISK", c.port);
        // The manager must end by itself here, so the test waits for it and does not stop it.
        EXPECT_TRUE(hvratest::exited_with(manager.wait(), 1)) << c.port;
        EXPECT_TRUE(output_has(c.logged)) << manager.output();
    }

    // Without its storage it waits, serves nothing and gives no sign of life,
    // until it is told to stop.
    start("DISK", "45501", "/no/such/card");
    EXPECT_TRUE(wait_until([&] { return output_has("cannot start DBManager generic! SD card not mounted!"); }));
    // Asked only after the message has appeared, so the refused connection is not just a manager
    // that is still starting.
    EXPECT_EQ(dbmtest::exchange(dml("SELECT", "SELECT 1;"), kGenericPort), "connect failed");
    EXPECT_TRUE(hvratest::exited_with(manager.stop(), 0)) << manager.output();
    // Covers all three starts, since the count is set up once, in SetUp.
    EXPECT_EQ(signs_of_life.load(), 0);
}

}  // namespace

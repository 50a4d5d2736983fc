// The clients of the main manager against fake managers that answer in
// pieces, answer wrongly or close without a word; the FIFO client at its
// limit and without a reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DBManagerutil.h"
#include "db_select.h"
#include "envutil.h"
#include "fake_db_manager.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

using hvratest::FakeManager;
using Script = FakeManager::Script;

// The length counts the bytes behind the header line, not the line itself. For kOneRow that is 68,
// so the header "Response payload length: 68\n" takes 28 bytes and the whole reply 96.
std::string with_header(const std::string& text) {
    return "Response payload length: " + std::to_string(text.size()) + "\n" + text;
}

// The directory comes first because a local socket cannot be bound to a path whose parent is
// missing. The check is an EXPECT since gtest's ASSERT macros need a function that returns void.
// Ownership of the descriptor passes to the caller, who mostly hands it on to a FakeManager.
UniqueFd query_listener() {
    hvratest::make_dirs("/tmp/hvra_variables/sockets");
    UniqueFd fd(make_local_socket(ghvra_database_socket_file, 64));
    EXPECT_TRUE(fd);
    return fd;
}

// The TCP counterpart of query_listener, bound to the loopback address so that the fake is
// reachable from this machine alone.
UniqueFd tcp_listener() {
    UniqueFd fd(make_internet_socket(ghvra_database_internet_port, 64, "127.0.0.1"));
    EXPECT_TRUE(fd);
    return fd;
}

// NextRows counts the row of column names too, so one record makes 2. The 68 bytes of this text
// are the base for the cut positions in the tests below.
const std::string kOneRow = "Response: DBMG-000\nNextRows: 2\nRow000001: 'NAME'\nRow000002: 'lamp'\n\n";

// The cuts fall where a careless reader would stumble: 7 bytes end inside the header's tag, the
// next 25 finish the 28-byte header and bring "Resp" of the text, and the next 10 stop after
// "DBMG", before the code's digits.
TEST(QueryClient, ReplyInPiecesIsJoinedInOrder) {
    const std::string reply = with_header(kOneRow);
    // The outer braces hold one script for each connection the fake serves, the inner ones the
    // pieces it sends on that connection. An empty script closes the connection without sending
    // anything.
    FakeManager fake(query_listener(), {{reply.substr(0, 7), reply.substr(7, 25), reply.substr(32, 10), reply.substr(42)}});
    std::unique_ptr<queryresults> results;
    ASSERT_EQ(make_DBManager_local_query("SELECT NAME FROM HVRAD_OBJECT;", results), 0);
    EXPECT_EQ(results->ResponseStatus, "DBMG-000");
    EXPECT_EQ(results->TotalRows, 2);
    // The RowNNNNNN tags are gone, the quotes around the cells are still there, and byte 0x1e
    // stands between rows. Splitting into cells is a later step, done by
    // dbmanager_parse_query_rows.
    EXPECT_EQ(results->Rows, "'NAME'\x1e'lamp'");
    EXPECT_EQ(fake.requests(), std::vector<std::string>{"SELECT NAME FROM HVRAD_OBJECT;"}) << "bare text, no newline";
}

// A silent close is worth a new connection, up to four in total, while a reply that is wrong is
// refused at once. The number of scripts in a case is therefore also the number of connections the
// client is expected to make.
TEST(QueryClient, BrokenRepliesAndSilentManagers) {
    // A 32-byte reply without rows, padded with 3000 spaces, makes a payload of 3032 bytes. The
    // padding after the closing empty line must be read without being taken for rows.
    const std::string big_text = "Response: DBMG-000\nNextRows: 0\n\n" + std::string(3000, ' ');
    struct Case {
        const char* name;
        std::vector<Script> scripts;
        int rc;
        // Compared when the query succeeds; in a failing case it is a filler.
        int total_rows;
        // A part of the line the client must log, or nullptr where the log is not looked at.
        const char* logged;
    };
    // In "bad length" the last character of 3O is the letter O, not a zero. In "cut short" 500
    // bytes are announced and 32 arrive, yet the query succeeds with no rows, because the local
    // client parses what came before the close. The TCP request client treats the same situation
    // as failure 311.
    const std::vector<Case> cases = {
        {"no header", {{"Response: DBMG-000\nNextRows: 0\n\n"}}, -1, 0,
         "invalid 'Response payload length: ' response tag from DBManager"},
        {"bad length", {{"Response payload length: 3O\nResponse: DBMG-000\n"}}, -1, 0,
         "invalid response payload length value '3O' from DBManager"},
        {"closes four times", {{}, {}, {}, {}}, -1, 0, "no rawresult to parse"},
        {"closes twice then answers", {{}, {}, {with_header(kOneRow)}}, 0, 2, nullptr},
        {"cut short", {{"Response payload length: 500\nResponse: DBMG-000\nNextRows: 0\n\n"}}, 0, 0, nullptr},
        {"long reply", {{with_header(big_text)}}, 0, 0, nullptr},
        {"no NextRows line", {{with_header("Response: DBMG-000")}}, -1, 0, "no NextRows tag returned from server"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<queryresults> results;
        // No case expects 99, so a result that was never assigned cannot pass for a real one.
        int rc = 99;
        const std::string log = hvratest::capture_stdout([&] {
            FakeManager fake(query_listener(), c.scripts);
            rc = make_DBManager_local_query("SELECT 1", results);
            // An extra or a missing attempt fails here even when the result code happens to be
            // right.
            EXPECT_EQ(fake.requests().size(), c.scripts.size()) << c.name;
        });
        EXPECT_EQ(rc, c.rc) << c.name;
        // Tests the actual rc, not the expected one, so that results is not dereferenced after an
        // unexpected failure.
        if (rc == 0) {
            EXPECT_EQ(results->TotalRows, c.total_rows) << c.name;
        } else {
            EXPECT_EQ(results, nullptr) << c.name;
        }
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
        }
    }
}

// The query in steps, as the core's loop drives it: the caller waits for the
// connection itself, a silent close is asked again on a new connection, and
// a manager that never answers is given up at the deadline with the line of a
// receive that timed out.
TEST(QueryClient, InStepsAnsweredAskedAgainOrGivenUp) {
    // Waits at most 10 seconds for one descriptor. The end of the stream also makes a socket
    // readable, so a silent close wakes the caller just as a reply does.
    const auto readable = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 10000) == 1;
    };
    {
        FakeManager fake(query_listener(), {{}, {with_header(kOneRow)}});
        LocalQuery query("SELECT NAME FROM HVRAD_OBJECT;");
        ASSERT_EQ(query.start(), 0);
        int rc = 99;
        std::unique_ptr<queryresults> results;
        ASSERT_TRUE(readable(query.fd()));
        ASSERT_EQ(query.receive(rc, results), LocalQuery::Step::Again);
        // Asks for fd() again, because after Step::Again the query sits on a new connection. A
        // descriptor remembered from before would belong to the closed one.
        ASSERT_TRUE(readable(query.fd()));
        ASSERT_EQ(query.receive(rc, results), LocalQuery::Step::Done);
        EXPECT_EQ(rc, 0);
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->TotalRows, 2);
        // The same text arrives twice, once on the connection that was closed and once on the one
        // that answered.
        EXPECT_EQ(fake.requests(), (std::vector<std::string>(2, "SELECT NAME FROM HVRAD_OBJECT;")));
    }
    // The kernel completes a connection to a listening socket before anyone accepts it, so start()
    // succeeds here. The listener has to stay open until the end, or the query would see a close
    // instead of silence.
    const UniqueFd silent = query_listener();  // listens, never accepts
    LocalQuery query("SELECT 1");
    int rc = 99;
    std::unique_ptr<queryresults> results;
    const std::string log = hvratest::capture_stdout([&] {
        ASSERT_EQ(query.start(), 0);
        // Proves that the deadline lies more than a minute ahead without waiting for it.
        EXPECT_GT(query.deadline(), std::chrono::steady_clock::now() + std::chrono::seconds(60));
        // Stands in for the caller's loop reaching the deadline. The receive that follows then
        // ends with Done and rc -1 instead of asking again.
        query.stop_waiting();
        EXPECT_EQ(query.receive(rc, results), LocalQuery::Step::Done);
    });
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(results, nullptr);
    // The error text comes from strerror at run time, since its wording belongs to the C library.
    EXPECT_NE(log.find("dbmanager_post_query error: recv from socket queryendpoint failed with error '" +
                       std::string(strerror(EAGAIN)) + "' 1"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("makeDBManager_local_query error: broken pipe on server side"), std::string::npos) << log;
}

// 1024 bytes go out whole and 1025 are refused. The second block still needs a fake, because the
// connection is made before the length is checked: the fake records one request, and it is empty.
TEST(QueryClient, QueryLimitIsCheckedBeforeSending) {
    {
        FakeManager fake(query_listener(), {{with_header(kOneRow)}});
        std::unique_ptr<queryresults> results;
        EXPECT_EQ(make_DBManager_local_query(std::string(1024, 'Q'), results), 0);
        EXPECT_EQ(fake.requests().at(0).size(), 1024u);
    }
    {
        FakeManager fake(query_listener(), {{}});
        std::unique_ptr<queryresults> results;
        EXPECT_EQ(make_DBManager_local_query(std::string(1025, 'Q'), results), -1);
        EXPECT_EQ(fake.requests().at(0), "") << "nothing was sent";
    }
    std::string reply;
    EXPECT_EQ(dbmanager_post_query(-1, "SELECT 1", reply), -1);
    // Descriptor 0 is a valid number, so the empty statement is what gets this call refused; the
    // call before has a good statement and a bad descriptor.
    EXPECT_EQ(dbmanager_post_query(0, "", reply), -1);
}

TEST(QueryClient, NoManagerIsAFailure) {
    // An earlier test may have left the socket's path behind. The result is ignored because the
    // path may just as well be absent.
    unlink(ghvra_database_socket_file.c_str());
    std::unique_ptr<queryresults> results;
    const std::string log = hvratest::capture_stdout([&] { EXPECT_EQ(make_DBManager_local_query("SELECT 1", results), -1); });
    EXPECT_NE(log.find("makeDBManager_local_query error: cannot create DBManager query client"), std::string::npos);
}

// The four outputs differ in kind: length is the whole header line without its newline,
// payload_length just the number as text, payload the reply behind the header, and status the
// client's own FSMC code rather than the manager's DBMG code.
TEST(RequestClients, SocketRequestHandsBackTheReplyText) {
    const std::string text = kOneRow;
    const std::string header = "Response payload length: " + std::to_string(text.size());
    FakeManager fake(tcp_listener(), {{header.substr(0, 9), header.substr(9) + "\n" + text.substr(0, 5), text.substr(5)}});
    std::string length, status, payload_length, payload;
    // Names match without regard to case but are sent as the caller spelled them, and the
    // statement length is the caller's text too: "SELECT 1;" has 9 bytes.
    EXPECT_EQ(dbmanager_socket_request(ghvra_database_internet_port, "dml-sql", "select", "9", "SELECT 1;", length,
                                       status, payload_length, payload),
              0);
    EXPECT_EQ(length, header);
    EXPECT_EQ(status, "FSMC-000");
    EXPECT_EQ(payload, text);
    EXPECT_EQ(payload_length, std::to_string(text.size()));
    EXPECT_EQ(fake.requests().at(0), "Request: dml-sql\nType: select\nStatement payload length: 9\nStatement: SELECT 1;\n\n");
}

// Three kinds of failure are kept apart: 309 for a request the client will not send, 311 for a
// reply it cannot use and 308 for a manager it cannot reach.
TEST(RequestClients, SocketRequestFailures) {
    struct Case {
        const char* name;
        std::string request, type;
        Script script;
        int rc;
    };
    // DB-SWAP is a request the swap function serves, but this function answers it with 309. In
    // "cut short" 90 bytes are announced and 19 arrive, which is 311 here.
    const std::vector<Case> cases = {
        {"type not served", "DML-SQL", "VACUUM", {}, 309},
        {"name not served", "DB-SWAP", "SELECT", {}, 309},
        {"no header", "DML-SQL", "DELETE", {"Response: DBMG-000\nNextRows: 0\n\n"}, 311},
        {"closed without a word", "DDL-SQL", "CREATE-TRIGGER", {}, 311},
        {"cut short", "DML-SQL", "UPDATE", {"Response payload length: 90\nResponse: DBMG-000\n"}, 311},
    };
    for (const auto& c : cases) {
        FakeManager fake(tcp_listener(), {c.script});
        std::string length, status, payload_length, payload;
        EXPECT_EQ(dbmanager_socket_request(ghvra_database_internet_port, c.request, c.type, "8", "DELETE 1", length,
                                           status, payload_length, payload),
                  c.rc)
            << c.name;
        // The fake records an empty request for a refused call, so at(0) exists and shows that no
        // byte went out.
        if (c.rc == 309) {
            EXPECT_EQ(fake.requests().at(0), "") << c.name << ": nothing may be sent";
        }
    }
    std::string a, b, c, d;
    // The last fake ended with the loop, so nothing listens on the port now. The four strings are
    // mere places for outputs nobody reads.
    EXPECT_EQ(dbmanager_socket_request(ghvra_database_internet_port, "DML-SQL", "SELECT", "8", "SELECT 1", a, b, c, d),
              308)
        << "no manager";
}

TEST(RequestClients, InsertReplyInOneOrTwoReads) {
    const std::string text = "Response: DBMG-000\nNextRows: 1\nLastInsertedID: 77\n\n";
    const std::string whole = with_header(text);
    // The header takes 28 bytes, so the cut at 29 lets the first read end one byte into the text.
    // A client that assumes the header arrives alone, or with the whole text, would lose or
    // misplace that byte.
    for (const Script& script : {Script{whole}, Script{whole.substr(0, 29), whole.substr(29)}}) {
        FakeManager fake(tcp_listener(), {script});
        // Starts at -1, which no reply here carries, so the 77 must come from the reply.
        int id = -1;
        EXPECT_EQ(dbmanager_insert_request(ghvra_database_internet_port, "INSERT INTO T VALUES(1)", id), 0);
        EXPECT_EQ(id, 77);
        EXPECT_EQ(fake.requests().at(0),
                  "Request: DML-SQL\nType: INSERT\nStatement payload length: 23\nStatement: INSERT INTO T VALUES(1)\n\n");
    }
}

// A failed insert must not leave a usable id behind. The manager's code 303 is passed on as it is,
// but the 12 in that reply is dropped and id becomes 0; starting from -1 shows that the client
// really writes it.
TEST(RequestClients, InsertFailures) {
    struct Case {
        const char* name;
        Script script;
        int rc;
    };
    const std::vector<Case> cases = {
        {"failed insert hands out no id", {with_header("Response: DBMG-303\nNextRows: 1\nLastInsertedID: 12\n\n")}, 303},
        {"id not a number", {with_header("Response: DBMG-000\nNextRows: 1\nLastInsertedID: twelve\n\n")}, 302},
        {"lower-case code", {with_header("Response: dbmg-000\nNextRows: 1\nLastInsertedID: 1\n\n")}, 311},
        {"no LastInsertedID", {with_header("Response: DBMG-000\nNextRows: 0\n\n")}, 311},
        {"closed without a word", {}, 311},
    };
    for (const auto& c : cases) {
        FakeManager fake(tcp_listener(), {c.script});
        int id = -1;
        EXPECT_EQ(dbmanager_insert_request(ghvra_database_internet_port, "INSERT INTO T VALUES(1)", id), c.rc) << c.name;
        EXPECT_EQ(id, 0) << c.name;
    }
    int id = -1;
    EXPECT_EQ(dbmanager_insert_request(ghvra_database_internet_port, "INSERT INTO T VALUES(1)", id), 308);
    {
        // A request over one 1023-byte block is refused whole, never cut.
        FakeManager fake(tcp_listener(), {{}});
        // The statement alone has 22 + 1000 + 2 = 1024 bytes, so the request is over the block
        // even before its framing lines.
        EXPECT_EQ(dbmanager_insert_request(ghvra_database_internet_port, "INSERT INTO T VALUES('" + std::string(1000, 'x') + "')", id), 309);
        EXPECT_EQ(fake.requests().at(0), "");
    }
}

// These replies are one bare status line without a payload header. The code behind DBMG- becomes
// the return value, so 318 comes back as 318, while a second line or a lower-case prefix makes the
// reply unusable and gives 311.
TEST(RequestClients, StatusOnlyReplies) {
    struct Case {
        const char* name;
        std::string request;
        Script script;
        int rc;
    };
    const std::vector<Case> cases = {
        {"success", "DB-SWAP", {"Response: DBMG-000\n"}, 0},
        {"reopen failed", "db-swap", {"Response: DBMG-318\n"}, 318},
        {"lower-case code", "DB-SWAP", {"Response: dbmg-318\n"}, 311},
        {"further line", "DB-SWAP", {"Response: DBMG-000\nNextRows: 0\n"}, 311},
        {"closed without a word", "DB-SWAP", {}, 311},
        {"name not served", "DB-FLUSH", {}, 309},
    };
    for (const auto& c : cases) {
        FakeManager fake(tcp_listener(), {c.script});
        EXPECT_EQ(dbmanager_swap_request(ghvra_database_internet_port, c.request, "/a.db", "/b.db", "/c.db", "0"), c.rc)
            << c.name;
        // The refused name leaves no request text to compare. In the other cases the name goes out
        // as spelled, so "db-swap" stays in lower case on the wire.
        if (c.rc != 309) {
            EXPECT_EQ(fake.requests().at(0), "Request: " + c.request +
                                                 "\nPreviousFile: /a.db\nNextFile: /b.db\nAttachToFile: /c.db\nFSRemountNeeded: 0\n\n")
                << c.name;
        }
    }
    {
        FakeManager fake(tcp_listener(), {{"Response: DBMG-304\n"}});
        EXPECT_EQ(dbmanager_uploadhvral_request(ghvra_database_internet_port, "UPLOAD-HVRAL-FILE", "/tmp/f.sql"), 304);
        EXPECT_EQ(fake.requests().at(0), "Request: UPLOAD-HVRAL-FILE\nHvraLFile: /tmp/f.sql\n\n");
    }
    {
        // The upload function has its own list of names: DB-SWAP, good for the swap function, is
        // refused here, and the log line names it.
        FakeManager fake(tcp_listener(), {{}});
        const std::string log = hvratest::capture_stdout([] {
            EXPECT_EQ(dbmanager_uploadhvral_request(ghvra_database_internet_port, "DB-SWAP", "/tmp/f.sql"), 309);
        });
        EXPECT_NE(log.find("dbmanager_uploadhvral_request error function DB-SWAP not supported"), std::string::npos) << log;
    }
}

// Gives each test a new FIFO with no reader. A test chooses when to open the reader, because a
// writer's fate depends on whether someone has the other end open.
class FifoClient : public testing::Test {
protected:
    UniqueFd reader;
    void SetUp() override {
        hvratest::make_dirs("/tmp/hvra_variables/fifos");
        // mkfifo fails when the path exists, and the test before leaves its FIFO there.
        unlink(ghvra_database_fifo.c_str());
        ASSERT_EQ(mkfifo(ghvra_database_fifo.c_str(), 0660), 0);
    }
    // With O_NONBLOCK the open returns at once. Without it, it would wait for a writer, which is
    // this same thread and would never come.
    void open_reader() { reader.reset(open(ghvra_database_fifo.c_str(), O_RDONLY | O_NONBLOCK)); }
    // Reads what is in the pipe and stops at 0, when no writer is left, or at -1, when a writer is
    // still open but has nothing more. Both count as empty, so a read error looks like an empty
    // pipe too.
    std::string drain() {
        std::string out;
        char buffer[8192];
        ssize_t n;
        while ((n = read(reader.get(), buffer, sizeof buffer)) > 0) out.append(buffer, n);
        return out;
    }
};

TEST_F(FifoClient, StatementsUpToTheLimitArriveWhole) {
    open_reader();
    // The text around the value takes 16 + 3 = 19 bytes, so 4077 letters fill the statement to
    // exactly 4096. The ASSERT below guards this sum against a change of the wording.
    const std::string at_limit = "UPDATE T SET V='" + std::string(4096 - 19, 'v') + "';\n";
    ASSERT_EQ(at_limit.size(), 4096u);
    // The result is the number of bytes written. 4096 is also the size up to which Linux writes to
    // a pipe in one piece, so statements of several writers do not mix.
    EXPECT_EQ(make_DBManager_local_nonquery(at_limit), 4096);
    EXPECT_EQ(drain(), at_limit);
    const std::string log = hvratest::capture_stdout([&] { EXPECT_EQ(make_DBManager_local_nonquery(at_limit + "x"), -1); });
    EXPECT_NE(log.find("nonquery statement is longer than buffer size 4096"), std::string::npos);
    EXPECT_EQ(drain(), "") << "nothing of the refused statement was written";
    EXPECT_EQ(make_DBManager_local_nonquery(""), -1);
}

// A plain open for writing would block until a reader appears. The client has to fail instead, and
// two lines are logged: one by the function that opens the FIFO and one by its caller.
TEST_F(FifoClient, NoReaderMeansNoClient) {
    const std::string log = hvratest::capture_stdout([] { EXPECT_EQ(make_DBManager_local_nonquery("DELETE FROM T;\n"), -1); });
    EXPECT_NE(log.find("make_DBManager_local_nonquery_client error: cannot create DBManager nonquery client"), std::string::npos);
    EXPECT_NE(log.find("make_DBManager_local_nonquery error: cannot create DBManager nonquery client"), std::string::npos);
}

TEST_F(FifoClient, ReaderGoneIsAFailedPostNotADeadWriter) {
    open_reader();
    // Has to be opened while the reader exists, since without one there is no client at all.
    // Closing the reader afterwards is what turns the write into EPIPE.
    UniqueFd writer(make_DBManager_local_nonquery_client());
    ASSERT_TRUE(writer);
    reader.reset();  // the manager closes to reopen, or has ended
    EXPECT_EQ(dbmanager_post_nonquery(writer.get(), "DELETE FROM T;\n"), -1);
    // errno must still hold the write's error after the function has dealt with the signal.
    EXPECT_EQ(errno, EPIPE);
    sigset_t pending;
    sigpending(&pending);
    // An undelivered SIGPIPE would end the process as soon as it was unblocked, so the post has to
    // block it, write, and take the new one off again.
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "the SIGPIPE of the write was taken back";
}

// A SIGPIPE the writer already held before the post is its own business:
// the failed post leaves it pending.
TEST_F(FifoClient, ReaderGoneLeavesAHeldSigpipePending) {
    open_reader();
    UniqueFd writer(make_DBManager_local_nonquery_client());
    ASSERT_TRUE(writer);
    reader.reset();
    sigset_t pipe_only, previous;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    // Blocking comes before raise: an unblocked SIGPIPE would end the test program on the spot,
    // while a blocked one stays pending for this thread.
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    raise(SIGPIPE);
    EXPECT_EQ(dbmanager_post_nonquery(writer.get(), "DELETE FROM T;\n"), -1);
    EXPECT_EQ(errno, EPIPE);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_TRUE(sigismember(&pending, SIGPIPE)) << "the held SIGPIPE was taken";
    const timespec zero{0, 0};
    // Takes the pending SIGPIPE off with a zero timeout. Restoring the old mask first would
    // deliver it and kill the test program.
    sigtimedwait(&pipe_only, nullptr, &zero);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// A reader's SELECT writes the one line of its outcome at that line's level,
// and a reply of the column names alone is no rows only for a reader that
// needs a data row.
TEST(SelectRowsLogged, EachOutcomeWritesItsOwnLine) {
    // NextRows 1 means the row of column names and no record, which separates DataRow::Needed from
    // DataRow::Optional.
    const std::string header_only = "Response: DBMG-000\nNextRows: 1\nRow000001: 'NAME'\n\n";
    const struct {
        const char* name;
        std::vector<Script> scripts;
        DataRow data_row;
        // A reply with a failure code, such as DBMG-002, counts as NoRows, since the manager did
        // answer. QueryFailed is for a query that got no usable reply, here after four silent
        // closes.
        SelectOutcome outcome;
        const char* line;  // none: no line of the reader's
    } cases[] = {
        {"rows", {{with_header(kOneRow)}}, DataRow::Needed, SelectOutcome::Rows, nullptr},
        {"no manager", {{}, {}, {}, {}}, DataRow::Optional, SelectOutcome::QueryFailed, "query failed for 7"},
        {"refused", {{with_header("Response: DBMG-002\nNextRows: 0\n\n")}}, DataRow::Optional, SelectOutcome::NoRows,
         "nothing for 7"},
        {"header alone, row needed", {{with_header(header_only)}}, DataRow::Needed, SelectOutcome::NoRows,
         "nothing for 7"},
        {"header alone", {{with_header(header_only)}}, DataRow::Optional, SelectOutcome::Rows, nullptr},
    };
    // The level is a global shared with the other tests in the program, so it is put back at the
    // end. Level 3 lets both error and warning lines through.
    const int saved_level = ghvra_log_level;
    ghvra_log_level = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        queryrows rows;
        SelectOutcome outcome = SelectOutcome::Rows;
        const std::string log = hvratest::capture_stdout([&] {
            FakeManager fake(query_listener(), c.scripts);
            outcome = select_rows_logged("SELECT NAME FROM HVRAD_OBJECT;", 1, rows,
                                         {error_line("R error: query failed for %d", 7),
                                          warning_line("R nothing for %d", 7), error_line("R split failed")},
                                         c.data_row);
            fake.requests();
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(log.find("R split failed"), std::string::npos) << log;
        // Both lines are looked for in each case, so the test also fails when the wrong line is
        // written next to the right one.
        for (const char* line : {"query failed for 7", "nothing for 7"}) {
            const bool wanted = c.line != nullptr && std::string(c.line) == line;
            EXPECT_EQ(log.find(line) != std::string::npos, wanted) << line << "\n" << log;
        }
    }
    // The level stays the line's own: a warning is not written below level 2.
    ghvra_log_level = 1;
    const std::string quiet = hvratest::capture_stdout([] {
        FakeManager fake(query_listener(), {{with_header("Response: DBMG-002\nNextRows: 0\n\n")}});
        queryrows rows;
        // The empty places in the list belong to outcomes that do not occur here. The outcome
        // stays NoRows though its line is held back: the level affects the log, not the result.
        EXPECT_EQ(select_rows_logged("SELECT 1;", 1, rows, {{}, warning_line("R nothing"), {}}), SelectOutcome::NoRows);
        fake.requests();
    });
    EXPECT_EQ(quiet.find("R nothing"), std::string::npos) << quiet;
    ghvra_log_level = saved_level;
}


}  // namespace

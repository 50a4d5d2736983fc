// The newer edition's database request (0.0.9, on strings and maps): against
// the real main and energy-guard managers, and against a scripted manager on
// the main manager's port for the replies a manager could send but ours does
// not (a count of 1, a short line, numbers that are no numbers).
//
// Kept out of the unity batch: the older edition's db_request (in the other
// test sources) has the same name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_request_strings.h"
#include "dbmanager_codec.h"
#include "dbmanager_processes.h"
#include "envutil.h"
#include "main_manager_fixture.h"
#include "recording_tcp_peer.h"
#include "testsupport.h"

using namespace hvratest;
using libenvdb::db_request;

namespace {

// Every data row as "NAME=value;..." in column order.
std::vector<std::string> rows(const db_request& request) {
    // Each row comes out as one line, such as "0:ID=1;NAME=one;", so a failed comparison shows the
    // whole row at once.
    std::vector<std::string> out;
    for (const auto& [index, row] : request.mapselectresults) {
        std::string text = std::to_string(index) + ":";
        // Cells are looked up by header, not walked in the row's own order, so the text follows
        // the column positions. A name that stands twice among the headers prints the same cell
        // twice.
        for (const auto& [position, name] : request.selectresultheaders) {
            const auto cell = row.find(name);
            // A column the row lacks prints as "(none)", which keeps it apart from a cell holding
            // an empty text.
            text += name + "=" + (cell == row.end() ? "(none)" : cell->second) + ";";
        }
        out.push_back(text);
    }
    return out;
}

// Reads selectresults, the request's separate copy of the first data row, so the tests check it
// independently of mapselectresults.
std::string first_row(const db_request& request) {
    std::string text;
    for (const auto& [name, value] : request.selectresults) text += name + "=" + value + ";";
    return text;
}

// Adds two known rows to the main manager's database before the manager starts. Object 901 has a
// comma in its name, the character that also separates the fields of a reply line.
class StringsDbClient : public managertest::MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        ASSERT_EQ(managertest::sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE) VALUES "
                                   "(901, 'VIRTUAL', 'a,b', '1'), (902, 'VIRTUAL', 'plain', '2');"),
                  "");
        // An ASSERT inside a called function only leaves that function; this wrapper makes a
        // failed start end SetUp too.
        ASSERT_NO_FATAL_FAILURE(start_manager());
    }
};

TEST_F(StringsDbClient, AgainstTheMainManager) {
    // The constructor does the whole exchange: it validates, sends and reads the reply. What
    // follows only looks at the state it left.
    db_request two(45168, "select ID, NAME from HVRAD_OBJECT where ID in (901, 902) order by ID");
    EXPECT_EQ(two.get_last_error(), "");
    EXPECT_EQ(two.get_rows_num(), 2);
    EXPECT_EQ(two.get_fields_num(), 2);
    // 4 is the kind for SELECT, recognised here from a lower-case word.
    EXPECT_EQ(two.typeofquery, 4);
    // The comma inside "a,b" stays in its field.
    EXPECT_EQ(rows(two), (std::vector<std::string>{"0:ID=901;NAME=a,b;", "1:ID=902;NAME=plain;"}));
    EXPECT_EQ(first_row(two), "ID=901;NAME=a,b;");
    EXPECT_EQ(two.get_version(), "0.0.9");

    db_request none(45168, "SELECT ID FROM HVRAD_OBJECT WHERE ID = 999");
    EXPECT_EQ(none.get_last_error(), "");
    // A SELECT that ran but found nothing gives 0 for rows and fields; -1 is kept for statements
    // that are no SELECT and for failures.
    EXPECT_EQ(none.get_rows_num(), 0);
    EXPECT_EQ(none.get_fields_num(), 0);

    db_request insert(45168, "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME) VALUES (950, 'VIRTUAL', 'new')");
    EXPECT_EQ(insert.get_last_error(), "");
    // The id is the one given in the statement, handed back through the manager's reply.
    EXPECT_EQ(insert.get_last_insert_id(), 950);
    EXPECT_EQ(insert.get_rows_num(), -1);
    EXPECT_EQ(insert.get_fields_num(), -1);

    db_request update(45168, "Update HVRAD_OBJECT SET CURRENT_VALUE = 'x' WHERE ID = 950");
    EXPECT_EQ(update.get_last_error(), "");
    // Only an INSERT carries an id, so an UPDATE leaves -1 although it succeeded.
    EXPECT_EQ(update.get_last_insert_id(), -1);
    EXPECT_EQ(update.get_rows_num(), -1);
    // Reads the database directly, not through a db_request, so it proves that the update was
    // really stored.
    EXPECT_EQ(sqlite_exec(managertest::kDatabase, "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 950;"), "x\n");

    // Refused by the database: an error, not a SELECT without rows.
    db_request refused(45168, "SELECT NOSUCH FROM HVRAD_OBJECT");
    EXPECT_EQ(refused.get_last_error(), "db_request::db_request error dbmanager answered <Response: DBMG-306>\n");
    EXPECT_EQ(refused.get_rows_num(), -1);
    EXPECT_TRUE(refused.mapselectresults.empty());

    // The stop must come before the next request, which needs port 45168 without a listener to get
    // the calling error.
    manager.stop();
    db_request down(45168, "SELECT 1");
    EXPECT_EQ(down.get_last_error(), "db_request::db_request error calling dbmanager_socket_request <308> \n");
    EXPECT_EQ(down.get_rows_num(), -1);
}

TEST(StringsDbClientPorts, EnergyGuardManagerAndRefusedPorts) {
    // The default action of a real-time signal ends the process, so one arriving unhandled would
    // kill the test run.
    signal(SIGRTMAX - 2, SIG_IGN);
    for (const char* dir : {"/tmp/hvra_variables/sockets", "/tmp/hvra_variables/fifos", "/tmp/hvra_variables/db"})
        make_dirs(dir);
    // The database has to be in place before the manager is started. It is a copy, so the built
    // file is only read.
    write_file(ghvra_database_qeg_file, read_file(built("db/energyguard.db")), 0600);
    Process energy_guard = start_energy_guard_manager();
    // Requests wait until the manager serves; an earlier one could find nothing listening on its
    // port.
    ASSERT_TRUE(energy_guard.ready(energy_guard_manager_serves()));
    db_request count(45169, "SELECT COUNT(*) AS N FROM HVRAD_QEG_TRACK");
    EXPECT_EQ(count.get_last_error(), "");
    // COUNT over an empty table still returns one row, so the result is a cell "0" under the alias
    // N and not an empty result.
    EXPECT_EQ(first_row(count), "N=0;");

    // Nothing is sent for a refused request: a peer on 45170 sees no connection.
    RecordingTcpPeer elsewhere = RecordingTcpPeer::start(45170, "/tmp/peer-45170", {{"unused"}});
    const struct {
        const char* what;
        int port;
        std::string statement;
        // The full last error. A statement of no known kind nests validate_query's own message,
        // which ends in a line break, hence the "\n>\n" at the end.
        std::string error;
        // Stays 0 in each case. "SELECT 1" for port 45170 shows that an unsupported port is
        // refused before the statement's kind is recorded.
        int32_t type;
    } refused[] = {
        {"another port", 45170, "SELECT 1", "db_request::db_request error database service port <45170> unsupported\n",
         0},
        {"no statement", 45168, "", "db_request::db_request error query is NULL", 0},
        {"a blank before SELECT", 45168, " SELECT 1",
         "db_request::db_request error cannot validate < SELECT 1> as SQL query, nested error is "
         "<db_request::validate_query error query < SELECT 1> is not in recognizable format\n>\n",
         0},
        {"another kind", 45168, "PRAGMA user_version",
         "db_request::db_request error cannot validate <PRAGMA user_version> as SQL query, nested error is "
         "<db_request::validate_query error query <PRAGMA user_version> is not in recognizable format\n>\n",
         0},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        db_request request(c.port, c.statement);
        EXPECT_EQ(request.get_last_error(), c.error);
        EXPECT_EQ(request.typeofquery, c.type);
        EXPECT_EQ(request.get_rows_num(), -1);
    }
    EXPECT_TRUE(elsewhere.received().empty());
}

// Replies of a scripted manager on 45168, each read by a request of its kind.
TEST(StringsDbClientReplies, WhatEachReplyLeaves) {
    const struct {
        const char* what;
        std::string statement;
        // The reply's text without its length header, which is put in front when the peer is
        // started.
        std::string reply;
        std::string error;
        // NextRows counts the line of column names too: NextRows 3 means 2 data rows, and NextRows
        // 1 means 0. The field count follows the last data row, not the headers, so a last row of
        // '3' under 'A','B' gives 1. The ids are 64 bits wide, since 8589934592 is 2 to the power
        // of 33.
        int64_t rows, fields, insert_id;
        // Kept by position, so 'X','X' stays two entries. A reply that fails halfway leaves none:
        // with "Row0002" as the second line, the name 'A' already read is not kept either.
        std::vector<std::string> headers;
        // Under a repeated name the first value wins: 'a,b' and 'c' under 'X','X' show "a,b"
        // twice. In that reply the bytes \x10 and c stand for the comma; the literal is split
        // after \x10 because c and b would be read as further hex digits.
        std::vector<std::string> seen;
        std::string first;
    } cases[] = {
        {"column names only", "SELECT ID, NAME FROM T", "Response: DBMG-000\nNextRows: 1\nRow000001: 'ID','NAME'\n\n",
         "", 0, 0, -1, {"ID", "NAME"}, {}, ""},
        {"two data rows", "SELECT ID, NAME FROM T",
         "Response: DBMG-000\nNextRows: 3\nRow000001: 'ID','NAME'\nRow000002: '1','one'\nRow000003: '2','two'\n\n", "",
         2, 2, -1, {"ID", "NAME"}, {"0:ID=1;NAME=one;", "1:ID=2;NAME=two;"}, "ID=1;NAME=one;"},
        {"an escaped comma and a name twice", "SELECT A, B FROM T",
         "Response: DBMG-000\nNextRows: 2\nRow000001: 'X','X'\nRow000002: 'a\x10" "cb','c'\n\n", "", 1, 2, -1,
         {"X", "X"}, {"0:X=a,b;X=a,b;"}, "X=a,b;"},
        {"a short last row", "SELECT A, B FROM T",
         "Response: DBMG-000\nNextRows: 3\nRow000001: 'A','B'\nRow000002: '1','2'\nRow000003: '3'\n\n", "", 2, 1, -1,
         {"A", "B"}, {"0:A=1;B=2;", "1:A=3;B=(none);"}, "A=1;B=2;"},
        {"no count tag", "SELECT A FROM T", "Response: DBMG-000\n\n", "", 0, 0, -1, {}, {}, ""},
        {"a count that is no number", "SELECT A FROM T", "Response: DBMG-000\nNextRows: 2x\nRow000001: 'A'\n\n",
         "db_request::db_request error numrows-tag <2x> from db-manager is not a valid number\n", -1, -1, -1, {}, {},
         ""},
        {"a row line shorter than its tag", "SELECT A FROM T",
         "Response: DBMG-000\nNextRows: 2\nRow000001: 'A'\nRow0002\n\n",
         "db_request::db_request error row 2 of 2 from db-manager is <Row0002>, shorter than its tag\n", -1, -1, -1,
         {}, {}, ""},
        {"fewer rows than counted", "SELECT A FROM T", "Response: DBMG-000\nNextRows: 3\nRow000001: 'A'\n",
         "db_request::db_request error row 2 of 3 from db-manager is <>, shorter than its tag\n", -1, -1, -1, {}, {},
         ""},
        {"a refused SELECT", "SELECT A FROM T", "Response: DBMG-306\nNextRows: 0\n\n",
         "db_request::db_request error dbmanager answered <Response: DBMG-306>\n", -1, -1, -1, {}, {}, ""},
        {"no status line", "SELECT A FROM T", "NextRows: 1\nRow000001: 'A'\n\n",
         "db_request::db_request error dbmanager answered <NextRows: 1>\n", -1, -1, -1, {}, {}, ""},
        {"an insert's id", "INSERT INTO T VALUES (1)", "Response: DBMG-000\nNextRows: 1\nLastInsertedID: 42\n\n", "",
         -1, -1, 42, {}, {}, ""},
        {"an insert's id past 32 bits", "insert INTO T VALUES (1)",
         "Response: DBMG-000\nNextRows: 1\nLastInsertedID: 8589934592\n\n", "", -1, -1, 8589934592LL, {}, {}, ""},
        {"an insert's id that is no number", "INSERT INTO T VALUES (1)",
         "Response: DBMG-000\nNextRows: 1\nLastInsertedID: 4two\n\n",
         "db_request::db_request error last inserted id <4two> from db-manager is not a valid number\n", -1, -1, -1, {},
         {}, ""},
        {"an insert without its id", "INSERT INTO T VALUES (1)", "Response: DBMG-000\nNextRows: 0\n\n", "", -1, -1, -1,
         {}, {}, ""},
        {"a failed insert", "INSERT INTO T VALUES (1)", "Response: DBMG-303\nNextRows: 1\nLastInsertedID: 0\n\n",
         "db_request::db_request error dbmanager answered <Response: DBMG-303>\n", -1, -1, -1, {}, {}, ""},
        {"a delete reads nothing more", "DELETE FROM T", "Response: DBMG-000\nNextRows: 0\n\n", "", -1, -1, -1, {}, {},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The peer must listen before the request is built, because the constructor connects at
        // once.
        RecordingTcpPeer manager = RecordingTcpPeer::start(
            45168, "/tmp/fake-manager", {{dbmcodec::payload_header(c.reply.size()) + c.reply}});
        db_request request(45168, c.statement);
        EXPECT_EQ(request.get_last_error(), c.error);
        EXPECT_EQ(request.get_rows_num(), c.rows);
        EXPECT_EQ(request.get_fields_num(), c.fields);
        EXPECT_EQ(request.get_last_insert_id(), c.insert_id);
        std::vector<std::string> headers;
        // Walks the positions in order, so a missing or swapped column name shows up in the
        // comparison.
        for (const auto& [position, name] : request.selectresultheaders) headers.push_back(name);
        EXPECT_EQ(headers, c.headers);
        EXPECT_EQ(rows(request), c.seen);
        EXPECT_EQ(first_row(request), c.first);
        // An ASSERT, since the lines below index the first message and must not run without one.
        ASSERT_EQ(manager.received().size(), 1u);
        // Indexed by typeofquery. The word sent is in capitals even for "insert INTO T", while the
        // statement itself goes out as written, with its length in bytes.
        constexpr const char* kWords[] = {"", "INSERT", "DELETE", "UPDATE", "SELECT"};
        EXPECT_EQ(manager.received()[0], dbmcodec::statement_request("DML-SQL", kWords[request.typeofquery],
                                                                     std::to_string(c.statement.size()), c.statement));
        // Frees port 45168 for the next case's peer.
        manager.stop();
    }
}

TEST(StringsDbClientParts, ValidateAndSplit) {
    // The empty statement is refused in the constructor; the object only serves to call
    // validate_query on.
    db_request request(0, "");
    const struct {
        std::string statement;
        int result;
        int32_t type;
    } kinds[] = {
        {"INSERT INTO T", 0, 1}, {"delete from T", 0, 2}, {"UpDaTe T", 0, 3}, {"SELECT", 0, 4}, {"SELECTED", 0, 4},
        {"SELEC", -1, 0},        {" SELECT 1", -1, 0},   {"WITH x AS (SELECT 1) SELECT 2", -1, 0},
    };
    // Only the first six letters count, in either case, and no word end is required: "SELECTED"
    // passes as kind 4, while "SELEC" is too short. A leading blank or WITH is refused even if a
    // SELECT follows.
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.statement);
        // 9 is no kind, so a 0 afterwards shows that validate_query wrote it.
        int32_t type = 9;
        EXPECT_EQ(request.validate_query(k.statement, type), k.result);
        EXPECT_EQ(type, k.type);
    }
    int32_t type = 9;
    EXPECT_EQ(request.validate_query("", type), -1);
    EXPECT_EQ(request.get_last_error(), "db_request::validate_query error query is NULL");
    // An empty statement returns before the kind is touched, unlike an unrecognised one, which
    // sets it to 0.
    EXPECT_EQ(type, 9);

    // Empty pieces are dropped wherever they stand, so a piece's index in the result does not tell
    // its position in the text.
    EXPECT_EQ(db_request::split(",a,,b,", ','), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(db_request::split("a", ','), (std::vector<std::string>{"a"}));
    EXPECT_EQ(db_request::split("", ','), (std::vector<std::string>{}));
    EXPECT_EQ(db_request::split(",,", ','), (std::vector<std::string>{}));
}

}  // namespace

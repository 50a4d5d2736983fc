// Golden texts of the managers' protocols and the parsers of their replies,
// fed whole, in pieces and broken.
#include "dbmanager_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DBManagerutil.h"

namespace {

using namespace dbmcodec;

// Each request ends with an empty line, and the numbers are the caller's texts, not computed here:
// the statement has 28 bytes because the caller counted them. The comma in it stays as it is,
// since cell encoding applies to replies.
TEST(DbmanagerCodec, RequestTextsAreTheProtocolsBytes) {
    EXPECT_EQ(statement_request("DML-SQL", "INSERT", "28", "INSERT INTO T VALUES('a,b');"),
              "Request: DML-SQL\nType: INSERT\nStatement payload length: 28\nStatement: INSERT INTO T VALUES('a,b');\n\n");
    EXPECT_EQ(swap_request("DB-SWAP", "/a.db", "/b.db", "/c.db", "0"),
              "Request: DB-SWAP\nPreviousFile: /a.db\nNextFile: /b.db\nAttachToFile: /c.db\nFSRemountNeeded: 0\n\n");
    EXPECT_EQ(flush_request("DB-FLUSH", "0"), "Request: DB-FLUSH\nFSRemountNeeded: 0\n\n");
    EXPECT_EQ(upload_request("UPLOAD-HVRAL-FILE", "/tmp/x.sql"), "Request: UPLOAD-HVRAL-FILE\nHvraLFile: /tmp/x.sql\n\n");
}

TEST(DbmanagerCodec, ReplyTextsAreTheProtocolsBytes) {
    EXPECT_EQ(payload_header(31), "Response payload length: 31\n");
    EXPECT_EQ(nonquery_reply(304), "Response: DBMG-304\nNextRows: 0\n\n");
    EXPECT_EQ(insert_reply(0, 42), "Response: DBMG-000\nNextRows: 1\nLastInsertedID: 42\n\n");
    // Cells run row by row with the column names first, so 2 data rows of 2 columns need 6 entries
    // and announce NextRows 3. A null pointer is written as an empty cell.
    const char* cells[] = {"ID", "NAME", "1", "lamp", "2", nullptr};
    EXPECT_EQ(rows_reply(0, 2, 2, cells),
              "Response: DBMG-000\nNextRows: 3\nRow000001: 'ID','NAME'\nRow000002: '1','lamp'\nRow000003: '2',''\n\n");
    // Without columns there is no row of names either, and the null array must not be touched.
    EXPECT_EQ(rows_reply(0, 0, 0, nullptr), "Response: DBMG-000\nNextRows: 0\n\n");
    EXPECT_EQ(status_line(318), "Response: DBMG-318\n");
}

// The writer a manager keeps for its replies gives rows_reply's text behind
// the payload header, in one piece, reply after reply: rows, none, rows
// dropped after a failure, a reply of megabytes and then small ones again.
TEST(DbmanagerCodec, RowsReplyWriterGivesTheWireTextReplyAfterReply) {
    // Builds the expected bytes from payload_header, which has its own golden text above, so that
    // the writer is measured against the plain functions.
    const auto wire = [](const std::string& text) { return payload_header(text.size()) + text; };
    // One object serves the whole test on purpose, since leftovers from an earlier reply could not
    // show on a new writer.
    RowsReplyWriter reply;
    // The second round begins right after the reply of 3 MiB, so a buffer or header that kept its
    // old size would spoil the small reply that follows.
    for (int round = 0; round < 2; ++round) {
        reply.start();
        reply.begin_row();
        reply.cell("ID");
        reply.cell("NAME");
        reply.end_row();
        reply.begin_row();
        reply.cell("1");
        reply.null_cell();
        reply.end_row();
        reply.begin_row();
        // The length 7 covers a comma, a newline, 0x1e, 0x10 and a quote between and after the
        // letters. They become 0x10 followed by c, n, r and e in turn, while the quote stays as it
        // is.
        reply.cell(std::string("a,b\n\x1e\x10'", 7));
        reply.cell("");
        reply.end_row();
        // The literals are split after \x10 where c or e follows, because those letters are hex
        // digits and would be read into the escape.
        const std::string text = "Response: DBMG-000\nNextRows: 3\nRow000001: 'ID','NAME'\nRow000002: '1',''\n"
                                 "Row000003: 'a\x10" "cb\x10n\x10r\x10" "e'',''\n\n";
        EXPECT_EQ(reply.finish(0), wire(text));
        // text() gives the reply without the payload header, while finish() returns it with the
        // header in front.
        EXPECT_EQ(reply.text(), text);

        reply.start();
        EXPECT_EQ(reply.finish(0), wire("Response: DBMG-000\nNextRows: 0\n\n"));
        reply.start();
        reply.begin_row();
        reply.cell("lost");
        reply.end_row();
        // Takes back rows already written, so that a failure halfway through a result announces
        // NextRows 0 and none of its cells.
        reply.drop_rows();
        EXPECT_EQ(reply.finish(306), wire("Response: DBMG-306\nNextRows: 0\n\n"));

        // A row without cells, as rows_reply writes one.
        reply.start();
        reply.begin_row();
        reply.end_row();
        EXPECT_EQ(reply.finish(0), wire("Response: DBMG-000\nNextRows: 1\nRow000001: \n\n"));

        // The text comes to 3145774 bytes, so the length in the header grows from two digits to
        // seven, and the space in front of the text has to allow for that.
        const std::string megabytes(3 * 1024 * 1024, 'x');
        reply.start();
        reply.begin_row();
        reply.cell(megabytes);
        reply.end_row();
        EXPECT_EQ(reply.finish(0), wire("Response: DBMG-000\nNextRows: 1\nRow000001: '" + megabytes + "'\n\n"));
    }
    // Codes outside three digits, negative ones among them, must come out as status_line writes
    // them. INT32_MIN is there because its positive counterpart does not fit in 32 bits.
    for (const int code : {0, 7, 306, 1000, 123456, -5, INT32_MIN}) {
        reply.start();
        EXPECT_EQ(reply.finish(code), wire(status_line(code) + "NextRows: 0\n\n")) << code;
    }
    // Row numbers past six digits simply grow.
    reply.start();
    // Empty rows keep the text small while the count passes 999999, where the row number needs a
    // seventh digit.
    for (int r = 0; r < 1000001; ++r) {
        reply.begin_row();
        reply.end_row();
    }
    // The view does not own its bytes, so the writer must not start another reply until the checks
    // below are through.
    const std::string_view text = reply.finish(0);
    EXPECT_TRUE(text.starts_with(payload_header(reply.text().size()) + "Response: DBMG-000\nNextRows: 1000001\n"
                                                                         "Row000001: \nRow000002: \n"));
    EXPECT_TRUE(text.ends_with("Row999999: \nRow1000000: \nRow1000001: \n\n"));

    const char* cells[] = {"A", nullptr, "x,y", ""};
    EXPECT_EQ(rows_reply(0, 1, 2, cells), "Response: DBMG-000\nNextRows: 2\nRow000001: 'A',''\nRow000002: 'x\x10" "cy',''\n\n");
    // With a failure code and no data rows, even the column names in the array are left out.
    EXPECT_EQ(rows_reply(306, 0, 2, cells), "Response: DBMG-306\nNextRows: 0\n\n");
}

// Type and request match without regard to case, and both have to fit: INSERT is known under
// DML-SQL but not under DDL-SQL. The form with one argument looks for the type alone. The failure
// code is what a manager puts behind DBMG- when such a statement fails.
TEST(DbmanagerCodec, StatementTypesKnowTheirRequestAndFailureCode) {
    EXPECT_EQ(find_statement_type("insert", "dml-sql")->failure_code, 303);
    EXPECT_EQ(find_statement_type("TRANSACTION", "DML-SQL")->failure_code, 304);
    EXPECT_EQ(find_statement_type("Create-Trigger", "DDL-SQL")->failure_code, 316);
    EXPECT_EQ(find_statement_type("INSERT", "DDL-SQL"), nullptr);
    EXPECT_EQ(find_statement_type("VACUUM"), nullptr);
    EXPECT_NE(find_statement_type("select"), nullptr);
}

// Sends values through the whole chain: rows_reply writes them, dbmanager_parse_query_results
// takes the rows out and dbmanager_parse_query_rows splits them. If the comma of "a,b" were left
// bare, the row would split into three cells and the marker would no longer sit in column 1.
TEST(DbmanagerCodec, CellsThatHoldFramingBytesSurviveTheRoundTrip) {
    const std::vector<std::string> values = {"a,b", "line1\nline2", std::string("x\x1ey"), std::string("esc\x10" "c"),
                                             "'quoted'", "", ",,\n\n", "plain text, 100%\\"};
    // Two columns per row: the value and a marker that must stay in column 1.
    std::vector<const char*> cells = {"V", "M"};
    for (const auto& v : values) {
        // Stores a pointer into values, which is const and outlives cells, so it stays valid until
        // the reply is built.
        cells.push_back(v.c_str());
        cells.push_back("m");
    }
    // Counts the records without the row of names, as rows_reply expects. Eight values therefore
    // give a TotalRows of 9, and record r is found at matrix row r + 1.
    const int rows = static_cast<int>(values.size());
    const std::string reply = rows_reply(0, rows, 2, cells.data());

    std::unique_ptr<queryresults> results;
    ASSERT_EQ(dbmanager_parse_query_results(reply, results), 0);
    ASSERT_EQ(results->TotalRows, rows + 1);
    queryrows matrix;
    ASSERT_EQ(dbmanager_parse_query_rows(results->Rows, results->TotalRows, 2, matrix), 0);
    EXPECT_EQ(matrix.value(0, 0), "V");
    for (int r = 0; r < rows; ++r) {
        EXPECT_EQ(matrix.value(r + 1, 0), values[r]) << "row " << r;
        EXPECT_EQ(matrix.value(r + 1, 1), "m") << "row " << r;
    }
    // Values without framing bytes are written as they are.
    EXPECT_EQ(encode_cell("a,b\n"), "a\x10" "cb\x10" "n");
    // Backslash, percent sign and quote are no framing bytes and pass unchanged.
    EXPECT_EQ(encode_cell("O'Brien \\ 50%"), "O'Brien \\ 50%");
}

// The announced number of rows rules the result. When 3 are announced and one arrives, the missing
// two become empty rows, which leaves two separators behind 'A'. A count larger than the reply
// could hold is refused instead, so a broken number cannot make the parser build rows without end.
TEST(DbmanagerCodec, QueryReplyRecords) {
    struct Case {
        const char* name;
        std::string reply;
        int rc;
        int total;
        std::string rows;
        std::string status;
    };
    const std::string sep(1, '\x1e');
    const std::vector<Case> cases = {
        {"no rows", "Response: DBMG-000\nNextRows: 0\n\n", 0, 0, "", "DBMG-000"},
        {"one row", "Response: DBMG-000\nNextRows: 2\nRow000001: 'A'\nRow000002: '7'\n\n", 0, 2, "'A'" + sep + "'7'",
         "DBMG-000"},
        {"refused", "Response: DBMG-306\nNextRows: 0\n\n", 0, 0, "", "DBMG-306"},
        {"fewer rows than announced", "Response: DBMG-000\nNextRows: 3\nRow000001: 'A'\n", 0, 3, "'A'" + sep + sep,
         "DBMG-000"},
        {"no second line", "Response: DBMG-000", -1, 0, "", ""},
        {"letters in NextRows", "Response: DBMG-000\nNextRows: 2x\n\n", -1, 0, "", ""},
        {"more rows than bytes (found by fuzzing)", "ns:s\xf4\xf4MG-000\nNe8888800001419991159", -1, 0, "", ""},
        {"empty", "", -1, 0, "", ""},
    };
    for (const auto& c : cases) {
        std::unique_ptr<queryresults> results;
        EXPECT_EQ(dbmanager_parse_query_results(c.reply, results), c.rc) << c.name;
        // A failed parse must leave no half-filled result behind, which is why null is checked
        // before moving on.
        if (c.rc != 0) {
            EXPECT_EQ(results, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(results, nullptr) << c.name;
        EXPECT_EQ(results->TotalRows, c.total) << c.name;
        EXPECT_EQ(results->Rows, c.rows) << c.name;
        EXPECT_EQ(results->ResponseStatus, c.status) << c.name;
        // The first call resets the pointer it is given, so the second finds nothing and says so
        // with -1.
        EXPECT_EQ(queryresultsfree(results), 0);
        EXPECT_EQ(queryresultsfree(results), -1) << "freeing nothing";
    }
    auto fresh = queryresultsinit();
    // -1 marks a result not filled yet, as distinct from 0, an answer without rows.
    EXPECT_EQ(fresh->TotalRows, -1);
}

TEST(DbmanagerCodec, RowsSplitIntoCellsWithMissingOnesLeftNone) {
    const std::string sep(1, '\x1e');
    queryrows m;
    // Four rows of two columns are asked for and three arrive: a full one, one with a single cell
    // and one with three. The third cell of the last has no column and does not make the parse
    // fail.
    ASSERT_EQ(dbmanager_parse_query_rows("'A','B'" + sep + "'1'" + sep + "'x','',''", 4, 2, m), 0);
    EXPECT_EQ(m.value(0, 1), "B");
    // at() tells a missing cell, nullopt, from one that is there but empty, as at (2, 1).
    EXPECT_EQ(m.at(1, 0), std::optional<std::string>("1"));
    EXPECT_EQ(m.at(1, 1), std::nullopt) << "the row had one cell";
    EXPECT_EQ(m.at(2, 1), std::optional<std::string>(""));
    EXPECT_EQ(m.at(3, 0), std::nullopt) << "no fourth row";
    // Empty text cannot hold the one row announced, so this is a failure and not a row of missing
    // cells.
    EXPECT_EQ(dbmanager_parse_query_rows("", 1, 1, m), -1);
    EXPECT_EQ(dbmanager_free_query_rows(m, 4, 2), 0);
    EXPECT_TRUE(m.cells.empty());
}

TEST(DbmanagerCodec, PayloadHeaderWholeInPiecesAndBroken) {
    PayloadHeader h;
    // line_bytes includes the newline: 25 bytes of tag and space, 2 digits and the newline make
    // 28, which is where the text begins. Bytes after the line are no error, since a read may
    // bring the start of the text along.
    EXPECT_EQ(parse_payload_header("Response payload length: 40\nResponse: ", h), HeaderError::None);
    EXPECT_EQ(h.length, 40u);
    EXPECT_EQ(h.line_bytes, 28u);
    EXPECT_EQ(parse_payload_header("RESPONSE PAYLOAD LENGTH: 0\n", h), HeaderError::None);
    // Every prefix of a good header asks for more; a wrong byte is refused at once.
    const std::string good = "Response payload length: 123\n";
    // The longest prefix ends in 123 without the newline and is still incomplete, because another
    // digit could follow.
    for (size_t i = 0; i < good.size(); ++i)
        EXPECT_EQ(parse_payload_header(good.substr(0, i), h), HeaderError::Incomplete) << i;
    // The colon stands where the tag has a space, so the mismatch shows long before the line ends.
    EXPECT_EQ(parse_payload_header("Response: DBMG-000\n", h), HeaderError::Tag);
    EXPECT_EQ(parse_payload_header("Response payload length: 12x\n", h), HeaderError::Number);
    EXPECT_EQ(parse_payload_header("Response payload length: -1\n", h), HeaderError::Number);
    // Twenty nines do not fit in 64 bits. The number has to be refused rather than wrapped round
    // to a small length.
    EXPECT_EQ(parse_payload_header("Response payload length: 99999999999999999999\n", h), HeaderError::Number);
}

// The tag matches without regard to case, but the prefix DBMG- must be in capitals. The newline
// may be missing, while a second line is an error of its own kind.
TEST(DbmanagerCodec, StatusRepliesOfSwapFlushAndUpload) {
    struct Case {
        const char* reply;
        StatusError error;
        int code;
    };
    const Case cases[] = {
        {"Response: DBMG-000\n", StatusError::None, 0},
        {"response: DBMG-318\n", StatusError::None, 318},
        {"Response: DBMG-319", StatusError::None, 319},
        {"Response: dbmg-318\n", StatusError::Prefix, 0},
        {"Response: DBMG-31x\n", StatusError::Number, 0},
        {"Response: DBMG-000\nNextRows: 0\n", StatusError::ExtraLine, 0},
        {"", StatusError::Tag, 0},
        {"Response payload length: 3\n", StatusError::Tag, 0},
    };
    for (const auto& c : cases) {
        // No reply here carries -7, so a code that was left unset on success would be noticed.
        int code = -7;
        EXPECT_EQ(parse_status_reply(c.reply, code), c.error) << c.reply;
        if (c.error == StatusError::None) {
            EXPECT_EQ(code, c.code) << c.reply;
        }
    }
}

// Parsing judges the form alone: DBMG-303 with id 0 is a good reply that reports a failed insert,
// and handling the failure is left to the caller. In the error cases just the kind of error is
// compared; their code and id are fillers.
TEST(DbmanagerCodec, InsertReplies) {
    struct Case {
        const char* reply;
        InsertError error;
        int code;
        // Needs 64 bits for the second case: 4294967298 is 2^32 + 2 and would turn into 2 in a
        // 32-bit field.
        int64_t id;
    };
    const Case cases[] = {
        {"Response: DBMG-000\nNextRows: 1\nLastInsertedID: 17\n\n", InsertError::None, 0, 17},
        // SQLite's row ids have 64 bits; the box reads them whole too.
        {"Response: DBMG-000\nNextRows: 1\nLastInsertedID: 4294967298\n\n", InsertError::None, 0, 4294967298},
        {"Response: DBMG-303\nNextRows: 1\nLastInsertedID: 0\n\n", InsertError::None, 303, 0},
        {"Reply: DBMG-000\n", InsertError::ResponseTag, -1, 0},
        {"Response: XXXX-000\n", InsertError::Prefix, -1, 0},
        {"Response: DBMG-0a0\n", InsertError::Number, -1, 0},
        {"Response: DBMG-000\nRows: 1\n", InsertError::NextRowsTag, 0, 0},
        {"Response: DBMG-000\nNextRows: 1\n\n", InsertError::LastIdTag, 0, 0},
        {"Response: DBMG-000\nNextRows: 1\nLastInsertedID: 1e3\n\n", InsertError::LastIdNumber, 0, 0},
    };
    for (const auto& c : cases) {
        InsertReply r;
        EXPECT_EQ(parse_insert_reply(c.reply, r), c.error) << c.reply;
        if (c.error == InsertError::None) {
            EXPECT_EQ(r.code, c.code) << c.reply;
            EXPECT_EQ(r.last_inserted_id, c.id) << c.reply;
        }
    }
}

TEST(DbmanagerCodec, ManagerSideRequestParsing) {
    {
        // RequestLines is a cursor the parsers share, so their order matters: the header first,
        // then the statement, then the closing line. The announced 12 does not fit the 9 bytes of
        // the statement on purpose: at this stage the number is read, not compared.
        RequestLines lines("Type: insert\nstatement PAYLOAD length: 12\nStatement: SELECT 1;\n\n");
        RequestError e;
        const auto h = statement_header(lines, e);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->type, "insert");
        EXPECT_EQ(h->length, 12);
        // The two header lines take 13 + 29 = 42 bytes, so the cursor stands at the start of the
        // statement line.
        EXPECT_EQ(lines.consumed(), 42u);
        const TagValue s = tagged_value(lines, kTagStatement, kExpectStatement);
        EXPECT_EQ(s.value, std::optional<std::string>("SELECT 1;"));
        EXPECT_TRUE(request_closed(lines, e));
    }
    struct Bad {
        const char* text;
        std::string_view expectation;
        // A wrong tag is not logged as an error, but a length that is no number or is negative is.
        bool as_error;
    };
    const Bad bad[] = {
        {"Kind: INSERT\n", kExpectType, false},
        {"Type: INSERT\nLength: 3\n", kExpectLength, false},
        {"Type: INSERT\nStatement payload length: 3a\n", kExpectNumber, true},
        {"Type: INSERT\nStatement payload length: -3\n", kExpectNumber, true},
    };
    for (const auto& b : bad) {
        RequestLines lines(b.text);
        RequestError e;
        EXPECT_FALSE(statement_header(lines, e)) << b.text;
        EXPECT_EQ(e.expectation, b.expectation) << b.text;
        EXPECT_EQ(e.logged_as_error, b.as_error) << b.text;
    }
    // Swap lines, and what may follow the last one.
    struct Swap {
        const char* text;
        std::string_view expectation;  // empty: accepted
    };
    // One newline after the last line is enough, as the second case shows, but without a newline,
    // or with more text behind the empty line, the closing is missing. The lines have a fixed
    // order, so leaving out NextFile is reported as that line, even though AttachToFile is there.
    const Swap swaps[] = {
        {"PreviousFile: a\nNextFile: b\nAttachToFile: c\nFSRemountNeeded: 0\n\n", {}},
        {"previousfile: a\nnextfile: b\nattachtofile: c\nfsremountneeded: 0\n", {}},
        {"PreviousFile: a\nNextFile: b\nAttachToFile: c\nFSRemountNeeded: 0", kExpectClosing},
        {"PreviousFile: a\nNextFile: b\nAttachToFile: c\nFSRemountNeeded: 0\n\nmore\n", kExpectClosing},
        {"PreviousFile: a\nAttachToFile: c\n", kExpectNextFile},
        {"PreviousFile: a\nNextFile: b\nAttachToFile: c\n", kExpectRemount},
        {"", kExpectPreviousFile},
    };
    for (const auto& s : swaps) {
        RequestLines lines(s.text);
        RequestError e;
        const auto parsed = swap_lines(lines, e);
        // An empty expectation stands for a request that must be accepted, so one comparison
        // covers both kinds of case.
        EXPECT_EQ(parsed.has_value(), s.expectation.empty()) << s.text;
        if (parsed) {
            EXPECT_EQ(parsed->attach_to_file, "c");
            EXPECT_EQ(parsed->remount, "0");
        } else {
            EXPECT_EQ(e.expectation, s.expectation) << s.text;
        }
    }
}

// Statements in the FIFO end at a newline, so one inside a literal would cut the statement in two,
// and the second case would run its DELETE. The newline is replaced by closing the literal,
// joining char(10) and opening it again. A doubled quote, as in it''s, does not end the literal,
// and newlines between statements stay.
TEST(DbmanagerCodec, FifoStatementsKeepValueNewlinesInsideTheirLiteral) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"UPDATE T SET V='a\nb' WHERE ID=1;\n", "UPDATE T SET V='a'||char(10)||'b' WHERE ID=1;\n"},
        {"UPDATE T SET V='x\nDELETE FROM T;--' WHERE ID=1;\n",
         "UPDATE T SET V='x'||char(10)||'DELETE FROM T;--' WHERE ID=1;\n"},
        {"INSERT INTO T VALUES('it''s\n');\nDELETE FROM U;\n", "INSERT INTO T VALUES('it''s'||char(10)||'');\nDELETE FROM U;\n"},
        // An unclosed quote keeps its newline, so the bad statement ends there.
        {"UPDATE T SET V='open\nDELETE FROM U;\n", "UPDATE T SET V='open\nDELETE FROM U;\n"},
        {"DELETE FROM T;\n", "DELETE FROM T;\n"},
    };
    // One newline inside a literal becomes the 14 bytes of '||char(10)||', so the text grows by 13
    // for each and can pass the limit though the original did not.
    for (const auto& c : cases) {
        EXPECT_EQ(fifo_safe_statement(c.in), c.out) << c.in;
        // The limit's check counts what the write would send.
        EXPECT_EQ(fifo_safe_size(c.in), std::string_view(c.out).size()) << c.in;
    }
}

}  // namespace

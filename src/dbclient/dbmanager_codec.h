// Texts of the database managers' protocols, declared once for the clients
// and the managers: the DBMG result codes, request names and tag lines, the
// statement types with their failure codes, the reply texts (status line,
// "NextRows", "LastInsertedID", "Row%06d" lines) and the records a query
// reply is parsed into. Pure: no I/O and no logging; callers log their own
// texts from the error kinds returned here.
//
// Cells in row lines: a value is written between single quotes and cells are
// joined by commas, rows by newlines (on the wire) or 0x1E (in a parsed
// record). A value holding one of those bytes would move every later cell, so
// the manager writes such a byte as the escape byte 0x10 followed by a letter
// ("\x10c" comma, "\x10n" newline, "\x10r" 0x1E, "\x10e" the escape byte
// itself) and dbmanager_parse_query_rows turns them back. A value without
// these bytes is written exactly as before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line_protocol.h"

// ---- Result codes of the DBMG block ------------------------------------------------
namespace dbmg {
inline constexpr int success = 0;
inline constexpr int bad_last_inserted_id = 302;  // client: LastInsertedID not a number
inline constexpr int insert_failed = 303;
inline constexpr int update_failed = 304;  // UPDATE, TRANSACTION, uploaded statement file
inline constexpr int delete_failed = 305;
inline constexpr int select_failed = 306;
inline constexpr int type_not_served = 307;  // nothing was run
inline constexpr int connect_failed = 308;  // client
inline constexpr int not_served_by_client = 309;  // client: nothing was sent
inline constexpr int send_failed = 310;  // client
inline constexpr int reply_failed = 311;  // client
inline constexpr int create_trigger_failed = 316;
inline constexpr int drop_trigger_failed = 317;
inline constexpr int reopen_failed = 318;
inline constexpr int close_failed = 319;
// The swap script failed: the manager stays on the database it had, since
// attaching the copy the script did not make would open an empty file.
inline constexpr int swap_script_failed = 320;
inline constexpr int flush_write_failed = 325;
inline constexpr int swap_not_ram = 326;
inline constexpr int flush_not_disk = 327;
inline constexpr int track_timeout = 328;
}  // namespace dbmg

namespace dbmcodec {

// ---- Request names and tags -----------------------------------------------------------
inline constexpr std::string_view kDdlSql = "DDL-SQL";
inline constexpr std::string_view kDmlSql = "DML-SQL";
inline constexpr std::string_view kDbSwap = "DB-SWAP";
inline constexpr std::string_view kDbFlush = "DB-FLUSH";
inline constexpr std::string_view kUploadHvralFile = "UPLOAD-HVRAL-FILE";

inline constexpr std::string_view kTagRequest = lineproto::kTagRequest;
inline constexpr std::string_view kTagType = "Type: ";
inline constexpr std::string_view kTagStatementLength = "Statement payload length: ";
inline constexpr std::string_view kTagStatement = "Statement: ";
inline constexpr std::string_view kTagPreviousFile = "PreviousFile: ";
inline constexpr std::string_view kTagNextFile = "NextFile: ";
inline constexpr std::string_view kTagAttachToFile = "AttachToFile: ";
inline constexpr std::string_view kTagRemount = "FSRemountNeeded: ";
inline constexpr std::string_view kTagHvralFile = "HvraLFile: ";

inline constexpr std::string_view kTagPayloadLength = "Response payload length: ";
inline constexpr std::string_view kTagResponse = "Response: ";
inline constexpr std::string_view kTagNextRows = "NextRows: ";
inline constexpr std::string_view kTagLastInsertedId = "LastInsertedID: ";
inline constexpr size_t kRowTagLength = 11;  // "Row%06d: "
inline constexpr std::string_view kStatusPrefix = "DBMG-";
inline constexpr std::string_view kSuccessStatus = "DBMG-000";

// Limits that are behaviour.
inline constexpr size_t kQueryLimit = 1024;        // one SELECT on the query socket
inline constexpr size_t kNonQueryLimit = 4096;     // one FIFO write (atomic on a pipe)
inline constexpr size_t kReadPiece = 1024;         // replies are read in pieces of this size
inline constexpr size_t kRequestFirstRead = 1023;  // first read of a TCP request
inline constexpr size_t kStatementBuffer = 65536;  // a long TCP statement, "Statement: " and "\n\n" included

inline constexpr char kRecordSeparator = '\x1e';  // joins the rows of a parsed reply
inline constexpr char kCellEscape = '\x10';

// ---- Statement types ----------------------------------------------------------------
enum class Run { NonQuery, Query };
struct StatementType {
    std::string_view name;
    std::string_view request;  // the request that serves it
    Run run;
    int failure_code;
    bool answers_row_id;  // INSERT: "NextRows: 1" and "LastInsertedID: "
    // A text of several statements, run in turn (the caller's own BEGIN and
    // COMMIT among them); every other type is exactly one statement.
    bool several = false;
};
inline constexpr StatementType kStatementTypes[] = {
    {"CREATE-TRIGGER", kDdlSql, Run::NonQuery, dbmg::create_trigger_failed, false},
    {"DROP-TRIGGER", kDdlSql, Run::NonQuery, dbmg::drop_trigger_failed, false},
    {"INSERT", kDmlSql, Run::NonQuery, dbmg::insert_failed, true},
    {"UPDATE", kDmlSql, Run::NonQuery, dbmg::update_failed, false},
    {"DELETE", kDmlSql, Run::NonQuery, dbmg::delete_failed, false},
    {"TRANSACTION", kDmlSql, Run::NonQuery, dbmg::update_failed, false, true},
    {"SELECT", kDmlSql, Run::Query, dbmg::select_failed, false},
};
// The type named `type` (without regard to case); with `request`, only when
// that request serves it.
const StatementType* find_statement_type(std::string_view type, std::string_view request = {});

// ---- Small text helpers ---------------------------------------------------------------
using lineproto::equals_nocase;
using lineproto::starts_with_nocase;
// Numbers of the managers' texts are an optional minus sign and digits,
// nothing else (NumberRule::DigitsLong, or Digits32 where the number is an
// int); the status code is a result code (NumberRule::ResultCode).

// ---- Endpoints -----------------------------------------------------------------------------
// The unix socket beside a manager's query socket `query_socket` that serves
// the request protocol of its TCP port: ".socket" becomes "_requests.socket"
// (hvra_dbmanager.socket, hvra_dbmanager_requests.socket); a path with
// another ending gets ".requests" added.
std::string request_socket_path(std::string_view query_socket);

// ---- Requests (clients write them, managers read them) ----------------------------------
std::string statement_request(std::string_view name, std::string_view type, std::string_view length_text,
                              std::string_view statement);
std::string swap_request(std::string_view name, std::string_view previous_file, std::string_view next_file,
                         std::string_view attach_to_file, std::string_view remount);
std::string flush_request(std::string_view name, std::string_view remount);
std::string upload_request(std::string_view name, std::string_view path);

// Lines of a request as a manager reads it, with the running byte count of
// the lines taken (each line's length and its newline). Empty lines count and
// a zero byte is data.
using RequestLines = lineproto::LineCursor;

// Why a manager drops a request: the offending line and the end of the
// manager's log line ("... request tag: '%s' " + expectation).
struct RequestError {
    std::string line;
    std::string_view expectation;
    bool logged_as_error = false;  // the not-a-number case is an error line, the others warnings
};
inline constexpr std::string_view kExpectRequest = "not parsed as 'Request: '";
inline constexpr std::string_view kExpectType = "not parsed as 'Type: '";
inline constexpr std::string_view kExpectLength = "not parsed as 'StatementLength: '";
inline constexpr std::string_view kExpectNumber = "is not a valid number";
inline constexpr std::string_view kExpectStatement = "not parsed as 'Statement: '";
inline constexpr std::string_view kExpectClosing = "notparsed as '\\n'";
inline constexpr std::string_view kExpectPreviousFile = "not parsed as 'PreviousFile: '";
inline constexpr std::string_view kExpectNextFile = "notparsed as 'NextFile'";
inline constexpr std::string_view kExpectAttachToFile = "notparsed as 'AttachToFile'";
inline constexpr std::string_view kExpectRemount = "notparsed as 'FSRemountNeeded'";
inline constexpr std::string_view kExpectHvralFile = "not parsed as 'HvraL: '";

// A tagged line "<tag><value>" (tag without regard to case) or the error.
struct TagValue {
    std::optional<std::string> value;
    RequestError error;
};
TagValue tagged_value(RequestLines& lines, std::string_view tag, std::string_view expectation);
// The request ends here: nothing but an empty line (or nothing) follows, and
// the last line had its newline. Fills `error` otherwise.
bool request_closed(const RequestLines& lines, RequestError& error);

// The three header lines of DDL-SQL and DML-SQL after the request line.
struct StatementHeader {
    std::string type;
    int64_t length = 0;
};
std::optional<StatementHeader> statement_header(RequestLines& lines, RequestError& error);

// The swap request's lines after the request line.
struct SwapRequest {
    std::string previous_file, next_file, attach_to_file, remount;
};
std::optional<SwapRequest> swap_lines(RequestLines& lines, RequestError& error);

// ---- Replies (managers write them, clients read them) -----------------------------------
std::string status_text(int code);  // "DBMG-%03d"
std::string status_line(int code);  // "Response: DBMG-%03d\n"
std::string payload_header(size_t reply_length);  // "Response payload length: %d\n"
std::string nonquery_reply(int code);  // status, "NextRows: 0", empty line
std::string insert_reply(int code, int64_t last_inserted_id);
// Rows of a get-table result: `cells` holds (rows + 1) x columns texts in row
// order, row 0 the column names, null for NULL.
std::string rows_reply(int code, int rows, int columns, const char* const* cells);

// A rows reply written as its rows come (a manager steps them out of SQLite),
// into one buffer that its owner keeps from one reply to the next: the text
// of rows_reply and, in front of it in the same buffer, the payload header,
// for one send. Each cell is written once, where it goes on the wire.
class RowsReplyWriter {
public:
    // A reply without rows yet. The buffer keeps its room from the reply
    // before, unless that one left more than kKeptRoom: a reply of megabytes
    // once does not hold them for the rest of the process.
    void start();
    // A row: its line tag ("Row%06d: ", counting from 1), then its cells in
    // order (a null value written as an empty one), then its end.
    void begin_row();
    void cell(std::string_view value);
    void null_cell();
    void end_row();
    // Forgets every row written since start: a failure on the way leaves a
    // reply without rows.
    void drop_rows();
    // Ends the reply with its status: the wire text, payload header first.
    // Valid until the next start.
    std::string_view finish(int code);
    // After finish: the reply text behind the header, as rows_reply gives it.
    std::string_view text() const { return std::string_view(buffer_).substr(text_at_, end_ - text_at_); }
    // After finish: what finish gave.
    std::string_view wire() const { return std::string_view(buffer_).substr(wire_at_, end_ - wire_at_); }

    static constexpr size_t kKeptRoom = 64 * 1024;

private:
    // Room before the rows for the header, status and NextRows lines, which
    // are known only at the end (a code and a count of at most 11 characters
    // each, a length of at most 20).
    static constexpr size_t kFront = 128;
    // Room for `bytes` more at end_, kept from reply to reply.
    char* room(size_t bytes) {
        if (buffer_.size() - end_ < bytes) grow(bytes);
        return buffer_.data() + end_;
    }
    void grow(size_t bytes);
    std::string buffer_ = std::string(kFront, '\0');
    size_t end_ = kFront;
    size_t text_at_ = kFront;
    size_t wire_at_ = kFront;
    int lines_ = 0;
    bool row_has_cells_ = false;
};

std::string encode_cell(std::string_view value);
std::string decode_cell(std::string_view cell);

// The header line of a reply: the announced length and the bytes the line
// took with its newline; none when the tag or the number is wrong.
struct PayloadHeader {
    size_t length = 0;  // a length beyond the process's address space is a bad number
    size_t line_bytes = 0;
};
enum class HeaderError { None, Tag, Number, Incomplete };
HeaderError parse_payload_header(std::string_view received, PayloadHeader& header);

// The status-only reply of DB-SWAP, DB-FLUSH and UPLOAD-HVRAL-FILE: the status
// line and nothing after its line feed.
using StatusError = lineproto::StatusFault;
StatusError parse_status_reply(std::string_view reply, int& code);

// The reply text of an INSERT.
enum class InsertError { None, ResponseTag, Prefix, Number, NextRowsTag, LastIdTag, LastIdNumber };
struct InsertReply {
    int code = -1;
    int64_t last_inserted_id = 0;  // SQLite's rowid: 64 bits on every target
    std::string status_text;  // for the Number message
    std::string id_text;      // for the LastIdNumber message
};
InsertError parse_insert_reply(std::string_view reply, InsertReply& out);

// ---- Query replies as records ----------------------------------------------------------
}  // namespace dbmcodec

// One parsed query reply (a SELECT on the query socket or over TCP).
struct queryresults {
    std::string ResponseStatus;  // such as "DBMG-000"; empty until filled
    int TotalRows = -1;          // 0 without data rows, else data rows + 1; -1 until filled
    std::string Rows;            // row texts without their tags, joined by 0x1E
};

// The cells of a reply: nrows x ncols in row order, row 0 the column names;
// a cell the rows text did not provide is none.
struct queryrows {
    int nrows = 0;
    int ncols = 0;
    std::vector<std::optional<std::string>> cells;

    const std::optional<std::string>& at(int row, int column) const { return cells[row * ncols + column]; }
    // The cell's text, empty for a cell that is none.
    std::string value(int row, int column) const { return at(row, column).value_or(std::string()); }
};

namespace dbmcodec {
enum class QueryReplyError { None, Empty, NoNextRows, BadNextRows };
QueryReplyError parse_query_reply(std::string_view reply, queryresults& out);
// Splits `rows` into nrows x ncols cells (escapes turned back).
void split_query_rows(std::string_view rows, int nrows, int ncols, queryrows& out);

// A FIFO statement in which every newline inside a closed string literal is
// written as "'||char(10)||'": on the FIFO a newline ends a statement, so a
// newline inside a value would cut the statement and run its tail as SQL.
std::string fifo_safe_statement(std::string_view statement);
// Its size, counted without making it (a writer that only checks the limit).
size_t fifo_safe_size(std::string_view statement);
}  // namespace dbmcodec

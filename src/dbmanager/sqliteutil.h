// The SQLite side of the database facade. Only database-manager processes
// link it: each holds one open database at a time in the process-wide record
// `db` and runs every statement of its clients through the functions below
// (called through databaseinterfaceutil's hvra_database_* facade).
// Nothing here is fatal: SQLite's result codes go back to the caller, which
// answers its client with them; 14 with the result -1 means "no database open".
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One open database of a manager process.
struct sqlite_db {
    int Status = 0;               // 1 while a database is open
    sqlite3* Resource = nullptr;  // the connection, null when closed
    std::string CurrentPath;      // the path given to the last connect
};

// The process's record: null until the first connect, then kept for the life
// of the process.
extern std::unique_ptr<sqlite_db> db;

std::unique_ptr<sqlite_db> sqlite_dbinit();

// A query's result: (rows + 1) x columns texts, row 0 the column names, null
// cells for NULL values. Either SQLite's get-table result, which it owns and
// frees when it goes away (also when the free-query call was refused because
// the database had closed), or texts stepped out of a kept statement.
class sqlite_table {
public:
    sqlite_table() = default;
    sqlite_table(const sqlite_table&) = delete;
    sqlite_table& operator=(const sqlite_table&) = delete;
    ~sqlite_table() { reset(); }

    // Cell (row, column) of a result with `columns` columns; row 0 is the header.
    const char* cell(int row, int column, int columns) const { return data()[row * columns + column]; }
    bool empty() const { return cells_ == nullptr && stepped_.empty(); }
    const char* const* data() const { return cells_ != nullptr ? cells_ : stepped_.data(); }
    char*** out() {
        reset();
        return &cells_;
    }
    void reset() {
        if (cells_ != nullptr) sqlite3_free_table(cells_);
        cells_ = nullptr;
        texts_.clear();
        starts_.clear();
        stepped_.clear();
    }
    // Filled cell by cell, in row order; null for NULL. The texts lie one
    // after the other in one buffer, each ended by a NUL byte: a query's
    // cells cost a few allocations, not one each.
    void add_cell(const char* text) { add_cell(text, text != nullptr ? strlen(text) : 0); }
    // A text of `size` bytes (no byte 0 among them).
    void add_cell(const char* text, size_t size) {
        if (text == nullptr) {
            starts_.push_back(kNull);
            return;
        }
        starts_.push_back(texts_.size());
        texts_.append(text, size);
        texts_.push_back('\0');
    }
    // Ends the cell-by-cell filling: the pointers are taken once the texts stop moving.
    void seal() {
        stepped_.clear();
        stepped_.reserve(starts_.size());
        for (const size_t start : starts_) stepped_.push_back(start == kNull ? nullptr : texts_.data() + start);
        starts_.clear();
    }

private:
    static constexpr size_t kNull = static_cast<size_t>(-1);
    char** cells_ = nullptr;
    std::string texts_;
    std::vector<size_t> starts_;
    std::vector<const char*> stepped_;
};

int hvra_sqlite_connect(const std::string& database);
int hvra_sqlite_execute_nonquery(const std::string& query, int& retcodefromdatabase);
// The same, without the failure line when the statement failed for lack of
// space: its caller keeps the statement and logs that state once.
int hvra_sqlite_execute_nonquery_unless_full(const std::string& query, int& retcodefromdatabase);
// Whether `code` (a statement's return code) says the disk had no room left.
bool hvra_sqlite_is_full(int code);
int hvra_sqlite_execute_query(const std::string& query, sqlite_table& presults, int& nr, int& nc,
                              int& retcodefromdatabase);
// Runs `statements` in their order and leaves the tables exactly as
// hvra_sqlite_execute_nonquery would, one statement after the other, with the
// same failure lines; `failed` hears of each failing statement (its index and
// SQLite's code) as it fails. Runs of single INSERT, UPDATE, DELETE or REPLACE
// statements share one transaction; every other statement runs alone. When
// `failed` answers false the batch ends there: nothing after that statement
// runs, and of those before it that a shared transaction lost with it (a
// full disk takes the whole transaction) each runs again, up to the first
// whose failure `failed` also answers false.
void hvra_sqlite_execute_nonquery_batch(const std::vector<std::string_view>& statements,
                                        const std::function<bool(size_t index, int code)>& failed);
int hvra_sqlite_free_query(sqlite_table& presults);
// Gives back what an idle manager holds for nothing: the connection's page
// cache (read again from the file at the next query) and the free memory
// at the top of the heap and between its chunks (malloc_trim).
void hvra_sqlite_release_idle_memory();
int32_t hvra_sqlite_get_last_rowid();
int hvra_sqlite_disconnect();
int hvra_sqlite_setbusytimeout(int milliseconds);
// A busy wait of `milliseconds` in all, as sqlite3_busy_timeout, but in short
// steps: SQLite's own sleeps 1, 2, 5, 10 ms and more between its tries, while
// a reader beside the manager (the web front end, the sqlite3 shell) holds its
// lock for a few dozen microseconds, and the manager, which serves every
// client alone, would sleep a millisecond or more each time it met one. Here
// the steps are 50 microseconds, doubling up to one millisecond.
void wait_when_busy(sqlite3* handle, int milliseconds);

// true when `path` is a database file that opens without being created,
// holds at least one table and passes SQLite's integrity check. Uses a
// connection of its own, closed before it returns; the process's `db` is
// not touched.
bool hvra_sqlite_file_intact(const std::string& path);

// Whether a caller's statement text can run on the database file `path`: it
// must be exactly one statement that the guard lets through and that prepares
// there (syntax, tables, columns). Uses a guarded read-only connection of its
// own, kept for the next check while the file stays the same. Unchecked when
// the file cannot be opened (no database yet): the caller decides.
enum class StatementCheck { Runs, Fails, Refused, Unchecked };
StatementCheck hvra_sqlite_check_statement(const std::string& path, const std::string& statement,
                                           std::string& reason);

// Runs `statements` one after the other on the database file `path`, in one
// transaction that is rolled back whatever happens (the file keeps what it
// held), and gives in `failing` the positions, counted from 1, of those that
// fail there. Locked when another writer holds the file, at the start or
// while they run: then nothing is told of the statements. Unopened when the
// file cannot be opened for writing. The memory used is given back.
enum class StatementSearch { Done, Locked, Unopened };
StatementSearch hvra_sqlite_failing_statements(const std::string& path, const std::vector<std::string>& statements,
                                               std::vector<size_t>& failing);

// ---- Statements that a caller sends --------------------------------------------------------
//
// A caller's text (the query socket, the request ports' DDL-SQL and DML-SQL)
// is run as exactly one statement, prepared once and stepped: SQLite's plain
// execute would run every statement of the text, whatever the first one was.
// On every connection of a manager the guard refuses, when a statement is
// prepared or run, whatever reaches another file or changes the connection
// itself: ATTACH and DETACH (VACUUM, also VACUUM INTO, attaches its target
// and is refused with it), a PRAGMA that sets a value, load_extension; and
// extension loading is off. The suite's own statements (the core's FIFO
// lines) need none of these, so the guard holds for them too.

// Puts the guard on a connection.
void hvra_sqlite_guard_connection(sqlite3* handle);

enum class SingleStatement {
    One,      // `stmt` holds it; nothing but blanks, semicolons and comments follows
    Several,  // more text after the first statement; nothing prepared
    Refused,  // the guard refused it (SQLite's SQLITE_AUTH); nothing prepared
    Fails,    // it does not prepare (syntax, tables, an empty text); nothing prepared
};
// Prepares the first statement of `sql` on `handle` (a byte 0 ends the text
// for SQLite, so a 0 before the end counts as more text). Only prepares:
// nothing of the text runs. `stmt` is the caller's to finalize after One.
SingleStatement hvra_sqlite_prepare_single(sqlite3* handle, std::string_view sql, sqlite3_stmt*& stmt);

// The check of a caller's text on the open database, before anything runs:
// exactly one statement that the guard lets through and, when `reading`,
// that only reads (a SELECT-typed request, the query socket). Fails also
// when no database is open: the run that follows reports it.
SingleStatement hvra_sqlite_check_caller_text(const std::string& sql, bool reading);

// Where the rows of a read go as SQLite steps them: the column names as a
// first row, when a row of values came, then each row of values. A cell's
// text is null for NULL, else `size` bytes (as a C string reads the value:
// up to its first byte 0); it lives only during the call.
class RowSink {
public:
    virtual void begin_row() = 0;
    virtual void cell(const char* text, size_t size) = 0;
    virtual void end_row() = 0;
    // The read failed on the way: the rows given so far count for nothing.
    virtual void drop_rows() = 0;

protected:
    ~RowSink() = default;
};

// The check of a reading caller's text (hvra_sqlite_check_caller_text with
// `reading`) and its run in one, the kept statement looked up once: the
// check's result, and only after One has the statement run, its rows given
// to `rows` and its result in `retcodefromdatabase` (0, or SQLite's code,
// logged and traced as hvra_sqlite_execute_query does, the rows dropped).
SingleStatement hvra_sqlite_read_caller_text(std::string_view sql, RowSink& rows, int& retcodefromdatabase);

// Runs the one statement of a caller's text that hvra_sqlite_check_caller_text
// let through, nothing after it; results as hvra_sqlite_execute_nonquery.
int hvra_sqlite_execute_single(const std::string& sql, int& retcodefromdatabase);

// Runs the statements of a caller's TRANSACTION text one after the other,
// each prepared (and so held against the guard) only once the one before it
// has run, as the later ones may use what the earlier ones made. Stops at
// the first that fails or that the guard refuses (SQLITE_AUTH). A
// transaction that the text leaves open is rolled back and the text fails:
// the connection is every client's, and an open transaction would hold its
// write lock. An empty text fails. SQLITE_AUTH only when nothing of the
// text ran. Results as hvra_sqlite_execute_nonquery.
int hvra_sqlite_execute_statements(const std::string& sql, int& retcodefromdatabase);

// The statements kept prepared for the query texts that come again and again
// (the readers of the query socket ask the same few SELECTs): emptied before
// every disconnect, since a connection with a statement open cannot close.
void hvra_sqlite_forget_statements();

// In a child forked from a process that holds connections (the process's
// `db` and the checking connection): closes the child's copies of their
// files (database, journal, WAL, shared memory) and forgets the connections
// without closing them through SQLite. The parent's connections are
// untouched.
void hvra_sqlite_leave_inherited_connections();

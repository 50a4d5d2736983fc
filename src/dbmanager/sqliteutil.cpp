#include "sqliteutil.h"

#include <dirent.h>
#include <malloc.h>
#include <strings.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <algorithm>
#include <charconv>
#include <chrono>

#include "box_places.h"
#include "sql_redact.h"
#include "statement_shape_codec.h"
#include "logging.h"

std::unique_ptr<sqlite_db> db;

namespace {

constexpr int kBusyTimeoutMs = 30000;

// One step of the busy wait of wait_when_busy: true to try again.
int busy_step(void* limit_ms, int tries) {
    constexpr int64_t kFirst = 50, kLast = 1000;
    constexpr int kDoublings = 5;  // 50, 100, 200, 400, 800, then 1000 each
    const int64_t limit_us = static_cast<int64_t>(reinterpret_cast<intptr_t>(limit_ms)) * 1000;
    const int64_t waited_us = tries <= kDoublings
                                  ? kFirst * ((int64_t{1} << tries) - 1)
                                  : kFirst * ((int64_t{1} << kDoublings) - 1) + (tries - kDoublings) * kLast;
    if (waited_us >= limit_us) return 0;
    const int64_t step_us = tries < kDoublings ? kFirst << tries : kLast;
    usleep(static_cast<useconds_t>(std::min(step_us, limit_us - waited_us)));
    return 1;
}

// Every connection of the process opens here, so that SQLite is set up
// before its first use (it takes settings only before it initializes).
// Without a page-cache buffer of ours and with no lines to start with, each
// connection's cache takes its pages from malloc one by one; by default it
// takes its first 20 pages in one block (some 90 kB) at the first read into
// an empty cache, so an idle manager's first query after its release would
// take the whole block back for a page or two, and hold it.
int open_connection(const std::string& path, int flags, sqlite3** handle) {
    static const bool set_up = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;
    (void)set_up;
    return sqlite3_open_v2(path.c_str(), handle, flags, nullptr);
}

}  // namespace

void wait_when_busy(sqlite3* handle, int milliseconds) {
    sqlite3_busy_handler(handle, busy_step, reinterpret_cast<void*>(static_cast<intptr_t>(milliseconds)));
}

namespace {

constexpr int kClosedCode = SQLITE_CANTOPEN;  // 14: what a caller sees when nothing is open
constexpr size_t kTracedQueryChars = 511;

bool open() { return db && db->Status == 1; }

// True, after a line under `function_head`, when no database is open.
bool sqlite_closed(const char* function_head) {
    if (open()) return false;
    error("%s error: SQLite database closed", function_head);
    return true;
}
// The same for a statement, whose caller reads the database's code too.
bool sqlite_closed(const char* function_head, int& retcodefromdatabase) {
    if (!sqlite_closed(function_head)) return false;
    retcodefromdatabase = kClosedCode;
    return true;
}

// The console trace of queries is tied to this one relative path (the RAM
// disk's track database without its leading slash): only a track database
// opened under it is traced.
// Asked at every query: the answer is kept for the path it was given for.
bool traced() {
    static std::string path;
    static bool answer = false;
    if (path != db->CurrentPath) {
        path = db->CurrentPath;
        answer = strcasecmp(path.c_str(), &HVRA_RAMDISK_TRACK_DB[1]) == 0;
    }
    return answer;
}

void log_nonquery_failure(std::string_view query, const char* message) {
    error("sqliteutil->hvra_sqlite_execute_nonquery: error during query execution.\nQuery: '%s'\nError: '%s'",
          mask_sql_literals(query).c_str(), mask_sql_literals(message).c_str());
}

}  // namespace

std::unique_ptr<sqlite_db> sqlite_dbinit() { return std::make_unique<sqlite_db>(); }

int hvra_sqlite_connect(const std::string& database) {
    if (!db) {
        db = sqlite_dbinit();
        verbose_info("[hvrad] Database structure allocated @%p@ ", static_cast<void*>(db.get()));
    }
    db->CurrentPath = database;
    verbose_info("[hvrad] Current database path setted to '%s'", db->CurrentPath.c_str());
    if (db->Status == 1) return 0;

    sqlite3* handle = nullptr;
    struct stat before {};
    const bool exists = stat(database.c_str(), &before) == 0;
    // Only the process's one thread uses the connection: SQLite need not
    // take the connection's mutex around every call (each column of each
    // row of a query is a call).
    if (open_connection(database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, &handle) !=
        SQLITE_OK) {
        // A failed open may still hand back a handle that must be released.
        sqlite3_close(handle);
        error("sqliteutil->hvra_sqlite_connect error: unable to connect to SQLite database on '%s'",
              database.c_str());
        db->Resource = nullptr;
        db->Status = 0;
        return -1;
    }
    // A database made here holds user codes and passwords like any other:
    // owner and the daemon's group only, whatever the umask left.
    if (!exists) chmod(database.c_str(), 0640);
    hvra_sqlite_guard_connection(handle);
    db->Resource = handle;
    verbose_info("[hvrad] Connected to SQLite database on '%s' with instance @%p@", database.c_str(),
                 static_cast<void*>(handle));
    db->Status = 1;
    wait_when_busy(handle, kBusyTimeoutMs);
    verbose_info("[hvrad] Set busy-timeout option to SQLite database on '%s' with value %d", database.c_str(),
                 kBusyTimeoutMs);
    return 0;
}

namespace {

int execute_nonquery(const std::string& query, int& retcodefromdatabase, bool log_full) {
    if (sqlite_closed("sqliteutil->hvra_sqlite_execute_nonquery", retcodefromdatabase)) return -1;
    char* message = nullptr;
    const int rc = sqlite3_exec(db->Resource, query.c_str(), nullptr, nullptr, &message);
    retcodefromdatabase = rc;
    if (rc != SQLITE_OK && (log_full || !hvra_sqlite_is_full(rc)))
        log_nonquery_failure(query, message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return rc;
}

}  // namespace

int hvra_sqlite_execute_nonquery(const std::string& query, int& retcodefromdatabase) {
    return execute_nonquery(query, retcodefromdatabase, true);
}

int hvra_sqlite_execute_nonquery_unless_full(const std::string& query, int& retcodefromdatabase) {
    return execute_nonquery(query, retcodefromdatabase, false);
}

bool hvra_sqlite_is_full(int code) { return code > 0 && (code & 0xFF) == SQLITE_FULL; }

namespace {

// Pragmas that may take a value: those whose value only names what they
// read ("PRAGMA table_info(T)"), and user_version, a number in the
// database's own header that only its users read (the test kit posts it into
// the FIFO as a mark that everything before it has run).
constexpr const char* kPragmasWithValue[] = {"table_info", "table_xinfo",     "index_info",
                                             "index_xinfo", "index_list",     "foreign_key_list",
                                             "integrity_check", "quick_check", "user_version"};

// The authorizer of every manager connection. SQLite asks it while it
// prepares a statement and again for the statements a statement runs inside
// (VACUUM attaches its target, VACUUM INTO a file of the caller's choice):
// so neither can reach a file, whatever words the text used to get there.
bool guard_allows(int action, const char* first, const char* second) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
            return false;
        case SQLITE_PRAGMA:
            // Without a value a pragma reports its setting.
            if (second == nullptr) return true;
            for (const char* allowed : kPragmasWithValue)
                if (first != nullptr && strcasecmp(first, allowed) == 0) return true;
            return false;
        case SQLITE_FUNCTION:
            return second == nullptr || strcasecmp(second, "load_extension") != 0;
        default:
            return true;
    }
}

// Every refusal of the guard counts here: SQLite reports some of them as
// SQLITE_AUTH and others (a function) as a plain error.
unsigned long guard_refusals = 0;

int guard(void*, int action, const char* first, const char* second, const char*, const char*) {
    if (guard_allows(action, first, second)) return SQLITE_OK;
    ++guard_refusals;
    return SQLITE_DENY;
}

}  // namespace

void hvra_sqlite_guard_connection(sqlite3* handle) {
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_set_authorizer(handle, guard, nullptr);
}

SingleStatement hvra_sqlite_prepare_single(sqlite3* handle, std::string_view sql, sqlite3_stmt*& stmt) {
    stmt = nullptr;
    if (sql.size() > static_cast<size_t>(INT32_MAX)) return SingleStatement::Fails;
    const char* const end = sql.data() + sql.size();
    const char* tail = nullptr;
    const unsigned long refusals = guard_refusals;
    const int rc = sqlite3_prepare_v2(handle, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK || stmt == nullptr) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
        return guard_refusals != refusals ? SingleStatement::Refused : SingleStatement::Fails;
    }
    // SQLite's own reading of the rest, not ours: it prepares nothing from
    // blanks, semicolons and comments, and stops without moving at a byte 0.
    // A second statement is refused whether it prepares or not.
    while (tail != nullptr && tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* after = nullptr;
        const int more = sqlite3_prepare_v2(handle, tail, static_cast<int>(end - tail), &next, &after);
        sqlite3_finalize(next);
        if (more != SQLITE_OK || next != nullptr || after == nullptr || after <= tail) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
            return SingleStatement::Several;
        }
        tail = after;
    }
    return SingleStatement::One;
}

namespace {

bool only_blanks_and_semicolons(const char* p, const char* end) {
    for (; p < end && *p != '\0'; ++p)
        if (*p != ';' && std::isspace(static_cast<unsigned char>(*p)) == 0) return false;
    return true;
}

bool starts_with_writing_keyword(std::string_view sql) {
    size_t at = 0;
    while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at])) != 0) ++at;
    size_t end = at;
    while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end])) != 0) ++end;
    const std::string_view word = sql.substr(at, end - at);
    for (const char* keyword : {"INSERT", "UPDATE", "DELETE", "REPLACE"})
        if (word.size() == strlen(keyword) && strncasecmp(word.data(), keyword, word.size()) == 0) return true;
    return false;
}

struct PreparedStatement {
    sqlite3_stmt* handle = nullptr;
    PreparedStatement() = default;
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;
    ~PreparedStatement() { sqlite3_finalize(handle); }
};

// Prepared when `sql` is one INSERT, UPDATE, DELETE or REPLACE and nothing
// after it; anything else (several statements, a transaction of its own, a
// statement that does not prepare) is left to run alone.
bool prepare_batchable(std::string_view sql, PreparedStatement& out) {
    sqlite3_finalize(out.handle);
    out.handle = nullptr;
    if (!starts_with_writing_keyword(sql)) return false;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db->Resource, sql.data(), static_cast<int>(sql.size()), &out.handle, &tail) != SQLITE_OK ||
        out.handle == nullptr || !only_blanks_and_semicolons(tail, sql.data() + sql.size())) {
        sqlite3_finalize(out.handle);
        out.handle = nullptr;
        return false;
    }
    return true;
}

int step_to_end(sqlite3_stmt* stmt) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    return rc;
}

}  // namespace

void hvra_sqlite_execute_nonquery_batch(const std::vector<std::string_view>& statements,
                                        const std::function<bool(size_t index, int code)>& failed) {
    // false: the batch ends with this statement.
    const auto alone = [&](size_t i) {
        int code = 0;
        const int rc = hvra_sqlite_execute_nonquery(std::string(statements[i]), code);
        return rc == 0 || failed(i, rc);
    };
    size_t i = 0;
    while (i < statements.size()) {
        // The last line alone needs no transaction of ours: it has one of its own.
        if (i + 1 == statements.size()) {
            alone(i);
            return;
        }
        PreparedStatement stmt;
        // A transaction costs a journal write and a sync at its commit; one
        // for a whole run of statements instead of one each is the speed of
        // the FIFO. Outside a transaction of our own (none is open) only.
        if (!open() || !sqlite3_get_autocommit(db->Resource) || !prepare_batchable(statements[i], stmt) ||
            sqlite3_exec(db->Resource, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
            if (!alone(i++)) return;
            continue;
        }
        std::vector<size_t> ran;          // every statement of the run before the current one
        std::vector<bool> reported;       // per entry of `ran`: failed and reported already
        bool lost = false;
        bool ended = false;  // `failed` ended the batch
        size_t j = i;
        for (;;) {
            const int rc = step_to_end(stmt.handle);
            if (rc == SQLITE_DONE) {
                ran.push_back(j);
                reported.push_back(false);
            } else {
                // Undone alone by SQLite, as it would be outside a transaction,
                // and told at once, so the lines keep their order.
                log_nonquery_failure(statements[j], sqlite3_errmsg(db->Resource));
                ended = !failed(j, rc);
                if (sqlite3_get_autocommit(db->Resource)) {
                    // The failure took the whole transaction with it (OR
                    // ROLLBACK, a full disk): the statements before it are gone.
                    lost = true;
                    ++j;
                    break;
                }
                // Not among those to run again: its caller keeps it.
                if (ended) break;
                ran.push_back(j);
                reported.push_back(true);
            }
            ++j;
            if (j == statements.size() || !prepare_batchable(statements[j], stmt)) break;
        }
        sqlite3_finalize(stmt.handle);
        stmt.handle = nullptr;
        if (!lost && sqlite3_exec(db->Resource, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            if (!sqlite3_get_autocommit(db->Resource)) sqlite3_exec(db->Resource, "ROLLBACK", nullptr, nullptr, nullptr);
            lost = true;
        }
        if (lost) {
            // Run again one by one, on what they found the first time: the
            // tables end as if they had never shared a transaction. A
            // statement that failed in the run failed on the same tables and
            // was told then; it runs again without a second line, since it may
            // have left part of its work (OR FAIL keeps the rows before the
            // failing one).
            for (size_t k = 0; k < ran.size(); ++k) {
                if (reported[k])
                    sqlite3_exec(db->Resource, std::string(statements[ran[k]]).c_str(), nullptr, nullptr, nullptr);
                else if (!alone(ran[k]))
                    return;
            }
        }
        if (ended) return;
        i = j;
    }
}

namespace {

// Enough for the SELECTs that the suite's readers repeat; a text beyond them
// costs one prepare, as without the cache.
constexpr size_t kKeptStatements = 16;

bool bind_numbers(sqlite3_stmt* stmt, const std::vector<int64_t>& numbers) {
    for (size_t i = 0; i < numbers.size(); ++i)
        if (sqlite3_bind_int64(stmt, static_cast<int>(i + 1), numbers[i]) != SQLITE_OK) return false;
    return true;
}

struct KeptStatement {
    std::string sql;  // the caller's text, or a shape (see statement_shape_codec.h)
    sqlite3_stmt* stmt = nullptr;
    bool shape = false;
    uint64_t last_use = 0;
    // A shape's last text and its numbers: a reader that repeats one text
    // finds it without the text being taken apart again.
    std::string last_text;
    std::vector<int64_t> numbers;
};

struct StatementCache {
    std::vector<KeptStatement> entries;
    // Shapes whose statement read otherwise than their texts: texts of these
    // are kept as they are.
    std::vector<std::string> unshaped;
    uint64_t uses = 0;

    // The shape of the text in hand: its room serves every text.
    StatementShape scratch;

    // The statement kept for the caller's text itself. A shape's statement
    // is still bound to the numbers of its last text (a run resets a
    // statement but leaves its bindings, and SQLite carries them over when
    // it prepares the statement again).
    sqlite3_stmt* find_text(std::string_view sql) {
        for (KeptStatement& k : entries)
            if (k.shape ? k.last_text == sql : k.sql == sql) {
                k.last_use = ++uses;
                return k.stmt;
            }
        return nullptr;
    }
    // The statement kept for `shape`, bound to its numbers, which were
    // counted against its parameters when it was kept.
    // The numbers change places, so that both keep their room.
    sqlite3_stmt* find_shape(std::string_view sql, StatementShape& shape) {
        for (KeptStatement& k : entries)
            if (k.shape && k.sql == shape.text) {
                k.last_use = ++uses;
                k.last_text.assign(sql);
                k.numbers.swap(shape.numbers);
                bind_numbers(k.stmt, k.numbers);
                return k.stmt;
            }
        return nullptr;
    }
    void keep(KeptStatement kept) {
        if (entries.size() >= kKeptStatements) {
            const auto oldest = std::min_element(entries.begin(), entries.end(),
                                                 [](const auto& a, const auto& b) { return a.last_use < b.last_use; });
            sqlite3_finalize(oldest->stmt);
            entries.erase(oldest);
        }
        kept.last_use = ++uses;
        entries.push_back(std::move(kept));
    }
    bool shapeable(std::string_view shape) const {
        return std::find(unshaped.begin(), unshaped.end(), shape) == unshaped.end();
    }
    void refuse_shape(std::string shape) {
        if (unshaped.size() >= kKeptStatements) unshaped.erase(unshaped.begin());
        unshaped.push_back(std::move(shape));
    }
};

StatementCache& cache() {
    static StatementCache c;
    return c;
}

// Whether the shape's statement reads as its text's: the same number of
// parameters as numbers taken out, the same columns by name, and both
// read-only or both not.
bool reads_alike(sqlite3_stmt* text, sqlite3_stmt* shape, size_t numbers) {
    if (sqlite3_bind_parameter_count(shape) != static_cast<int>(numbers) ||
        sqlite3_stmt_readonly(text) != sqlite3_stmt_readonly(shape) ||
        sqlite3_column_count(text) != sqlite3_column_count(shape))
        return false;
    for (int c = 0; c < sqlite3_column_count(text); ++c) {
        const char* a = sqlite3_column_name(text, c);
        const char* b = sqlite3_column_name(shape, c);
        if (a == nullptr || b == nullptr || strcmp(a, b) != 0) return false;
    }
    return true;
}

// The kept statement of `sql` in `stmt`, prepared now when it is new; kept
// only when `sql` is exactly one statement. A text whose shape is kept runs
// that shape's statement, bound to its own numbers: the text itself has then
// not been prepared, but it differs from the text the shape was first
// checked with only in the value of its integers.
SingleStatement kept_statement(std::string_view sql, sqlite3_stmt*& stmt) {
    StatementCache& c = cache();
    if ((stmt = c.find_text(sql)) != nullptr) return SingleStatement::One;
    StatementShape& shape = c.scratch;
    const bool shaped = statement_shape(sql, shape) && c.shapeable(shape.text);
    if (shaped && (stmt = c.find_shape(sql, shape)) != nullptr) return SingleStatement::One;
    const SingleStatement single = hvra_sqlite_prepare_single(db->Resource, sql, stmt);
    if (single != SingleStatement::One) return single;
    if (shaped) {
        sqlite3_stmt* shape_stmt = nullptr;
        if (hvra_sqlite_prepare_single(db->Resource, shape.text, shape_stmt) == SingleStatement::One &&
            reads_alike(stmt, shape_stmt, shape.numbers.size()) && bind_numbers(shape_stmt, shape.numbers)) {
            sqlite3_finalize(stmt);
            stmt = shape_stmt;
            c.keep({std::move(shape.text), shape_stmt, true, 0, std::string(sql), std::move(shape.numbers)});
            return single;
        }
        sqlite3_finalize(shape_stmt);
        c.refuse_shape(std::move(shape.text));
    }
    c.keep({std::string(sql), stmt, false, 0, {}, {}});
    return single;
}

// SQLite's code and message for a text that did not give one statement.
int not_single(SingleStatement single, std::string& message) {
    switch (single) {
        case SingleStatement::Several:
            message = "more than one statement";
            return SQLITE_ERROR;
        case SingleStatement::Refused:
            message = sqlite3_errmsg(db->Resource);
            return SQLITE_AUTH;
        default: {
            const int rc = sqlite3_errcode(db->Resource);
            message = rc != SQLITE_OK ? sqlite3_errmsg(db->Resource) : "no statement";
            return rc != SQLITE_OK ? rc : SQLITE_ERROR;
        }
    }
}

// A cell's text as SQLite gives it, up to its first byte 0 as a C string
// reads it; null for NULL. An integer's text is its decimal digits, which
// SQLite would make (and allocate) on the statement: written into `digits`.
struct CellText {
    const char* text;
    size_t size;
};
CellText cell_text(sqlite3_stmt* stmt, int column, char (&digits)[24]) {
    if (sqlite3_column_type(stmt, column) == SQLITE_INTEGER) {
        const auto end = std::to_chars(digits, digits + sizeof digits - 1, sqlite3_column_int64(stmt, column)).ptr;
        *end = '\0';
        return {digits, static_cast<size_t>(end - digits)};
    }
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return {text, text != nullptr ? strlen(text) : 0};
}

// Steps a kept statement to its end, each row to `row(columns)` (the column
// names first, once a first row came, then each row of values), and makes it
// ready for its next run. The columns are counted after the first step: a
// statement that SQLite prepared again there (the schema changed) may have
// other columns than before. SQLite's code; after an error, its message.
template <typename Names, typename Row>
int step_rows(sqlite3_stmt* stmt, int& nr, int& nc, std::string& message, Names names, Row row) {
    nr = 0;
    nc = 0;
    int columns = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (nr == 0) {
            columns = sqlite3_column_count(stmt);
            names(columns);
        }
        row(columns);
        ++nr;
    }
    if (rc != SQLITE_DONE) message = sqlite3_errmsg(db->Resource);
    // Its bindings stay: they are its text's numbers (see find_text).
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) {
        nr = 0;
        return rc;
    }
    nc = nr > 0 ? columns : 0;
    return SQLITE_OK;
}

// What sqlite3_get_table gives for one statement: the column names once a
// first row came, the rows' texts, nothing at all after an error.
int step_into_table(sqlite3_stmt* stmt, sqlite_table& table, int& nr, int& nc, std::string& message) {
    table.reset();
    char digits[24];
    const int rc = step_rows(
        stmt, nr, nc, message,
        [&](int columns) {
            for (int c = 0; c < columns; ++c) table.add_cell(sqlite3_column_name(stmt, c));
        },
        [&](int columns) {
            for (int c = 0; c < columns; ++c) {
                const CellText cell = cell_text(stmt, c, digits);
                table.add_cell(cell.text, cell.size);
            }
        });
    if (rc != SQLITE_OK) {
        table.reset();
        return rc;
    }
    table.seal();
    return SQLITE_OK;
}

// The same, each row handed to `sink` as it comes.
int step_into_sink(sqlite3_stmt* stmt, RowSink& sink, int& nr, int& nc, std::string& message) {
    char digits[24];
    const int rc = step_rows(
        stmt, nr, nc, message,
        [&](int columns) {
            sink.begin_row();
            for (int c = 0; c < columns; ++c) {
                const char* name = sqlite3_column_name(stmt, c);
                sink.cell(name, name != nullptr ? strlen(name) : 0);
            }
            sink.end_row();
        },
        [&](int columns) {
            sink.begin_row();
            for (int c = 0; c < columns; ++c) {
                const CellText cell = cell_text(stmt, c, digits);
                sink.cell(cell.text, cell.size);
            }
            sink.end_row();
        });
    if (rc != SQLITE_OK) sink.drop_rows();
    return rc;
}

// The run of a query with the lines of hvra_sqlite_execute_query around it:
// `run` gives SQLite's code and fills the counts and the message.
template <typename Run>
int logged_query(std::string_view query, int& nr, int& nc, Run run) {
    const bool trace = traced();
    const auto started = trace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    // The redacted copy is made only for a line that is written: nothing
    // logs a served query in a quiet manager.
    const bool shown_anywhere = trace || verbose_debug_enabled();
    const std::string shown = shown_anywhere ? redact_sql_secrets(query.substr(0, kTracedQueryChars)) : std::string();
    if (trace) info("sqliteutils->hvra_sqlite_execute_query query <%s>", shown.c_str());

    nr = 0;
    nc = 0;
    std::string message;
    const int rc = run(message);

    if (trace) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        info("sqliteutils->hvra_sqlite_execute_query execution time (%f seconds), ret rows %d, ret cols %d",
             elapsed.count(), nr, nc);
    }
    if (rc != SQLITE_OK) {
        error("sqliteutil->hvra_sqlite_execute_query: error during query execution.\nQuery: '%s'\nError: '%s'",
              mask_sql_literals(query).c_str(), mask_sql_literals(message.empty() ? sqlite3_errstr(rc) : message).c_str());
    } else {
        if (shown_anywhere) verbose_debug("[hvrad] Executed query '%s'", shown.c_str());
        if (trace) info("[hvrad] Executed query '%s'", shown.c_str());
    }
    return rc;
}

}  // namespace

void hvra_sqlite_forget_statements() {
    for (KeptStatement& k : cache().entries) sqlite3_finalize(k.stmt);
    cache().entries.clear();
    cache().unshaped.clear();
}

int hvra_sqlite_execute_query(const std::string& query, sqlite_table& presults, int& nr, int& nc,
                              int& retcodefromdatabase) {
    if (sqlite_closed("sqliteutils->hvra_sqlite_execute_query", retcodefromdatabase)) return -1;
    const int rc = logged_query(query, nr, nc, [&](std::string& message) {
        // Only the first statement of a text ever runs, and only when nothing
        // but blanks, semicolons and comments follows it.
        sqlite3_stmt* stmt = nullptr;
        const SingleStatement single = kept_statement(query, stmt);
        if (single == SingleStatement::One) return step_into_table(stmt, presults, nr, nc, message);
        presults.reset();
        return not_single(single, message);
    });
    retcodefromdatabase = rc;
    return rc;
}

int hvra_sqlite_free_query(sqlite_table& presults) {
    if (sqlite_closed("sqliteutils->hvra_sqlite_free_query")) return -1;
    presults.reset();
    verbose_debug("[hvrad] Memory of tables free correct");
    // SQLite gives memory back on request only when it was built to (else
    // the request does nothing and gives 0): after every query, that is
    // asked for once.
    static const bool releases = sqlite3_compileoption_used("ENABLE_MEMORY_MANAGEMENT") != 0;
    if (!releases && !verbose_debug_enabled()) return 0;
    const sqlite3_int64 in_use = sqlite3_memory_used();
    const int released =
        releases ? sqlite3_release_memory(static_cast<int>(in_use > INT32_MAX ? INT32_MAX : in_use)) : 0;
    verbose_debug("[hvrad] Memory of internal sqlite connection free correct %d, it was %lld", released,
                  static_cast<long long>(in_use));
    return 0;
}

void hvra_sqlite_release_idle_memory() {
    if (open()) sqlite3_db_release_memory(db->Resource);
    malloc_trim(0);
}

int32_t hvra_sqlite_get_last_rowid() {
    if (sqlite_closed("sqliteutils->hvra_sqlite_get_last_rowid")) return -1;
    const sqlite3_int64 rowid = sqlite3_last_insert_rowid(db->Resource);
    if (rowid == 0) error("sqliteutil->hvra_sqlite_get_last_rowid error: no inserts have ever occurred on this database connection");
    return static_cast<int32_t>(static_cast<uint32_t>(rowid & 0xffffffff));
}

int hvra_sqlite_disconnect() {
    if (!open()) return 0;
    hvra_sqlite_forget_statements();
    if (sqlite3_close(db->Resource) != SQLITE_OK) {
        error("sqliteutil->hvra_sqlite_disconnect error: unable to disconnect to SQLite database on '%s'",
              db->CurrentPath.c_str());
        return -1;
    }
    verbose_info("[hvrad] Disconnected from SQLite database on '%s'", db->CurrentPath.c_str());
    db->Resource = nullptr;
    db->Status = 0;
    return 0;
}

int hvra_sqlite_setbusytimeout(int milliseconds) {
    if (sqlite_closed("sqliteutils->hvra_sqlite_setbusytimeout")) return 0;
    wait_when_busy(db->Resource, milliseconds);
    verbose_info("[hvrad] Set busy-timeout option to SQLite database on '%s' with value %d", db->CurrentPath.c_str(),
                 milliseconds);
    return 0;
}

bool hvra_sqlite_file_intact(const std::string& path) {
    sqlite3* handle = nullptr;
    // Read-write without create: a hot journal that a killed manager left is
    // rolled back first, as the next manager to open the file would do.
    if (open_connection(path, SQLITE_OPEN_READWRITE, &handle) != SQLITE_OK) {
        sqlite3_close(handle);
        return false;
    }
    wait_when_busy(handle, kBusyTimeoutMs);
    const auto single_text = [handle](const char* sql) {
        std::string text;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* cell = sqlite3_column_text(stmt, 0);
            if (cell != nullptr) text = reinterpret_cast<const char*>(cell);
        }
        sqlite3_finalize(stmt);
        return text;
    };
    // An empty file opens as an empty database: it is no copy of anything.
    const bool intact = single_text("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table';") != "0" &&
                        single_text("PRAGMA integrity_check;") == "ok";
    sqlite3_close(handle);
    return intact;
}

namespace {

// The checking connection: its file, the file's identity when it was opened
// (a swap or flush script renames a new file into place) and the process
// that opened it (a forked child must not use its parent's connection).
struct Checker {
    sqlite3* handle = nullptr;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    pid_t owner = 0;
};

Checker& checker() {
    static Checker c;
    return c;
}

sqlite3* checking_connection(const std::string& path) {
    Checker& c = checker();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return nullptr;
    if (c.handle != nullptr && c.owner == getpid() && c.path == path && c.device == st.st_dev && c.inode == st.st_ino)
        return c.handle;
    if (c.handle != nullptr && c.owner == getpid()) sqlite3_close(c.handle);
    c.handle = nullptr;
    sqlite3* handle = nullptr;
    if (open_connection(path, SQLITE_OPEN_READONLY, &handle) != SQLITE_OK) {
        sqlite3_close(handle);
        return nullptr;
    }
    wait_when_busy(handle, kBusyTimeoutMs);
    hvra_sqlite_guard_connection(handle);
    c = {handle, path, st.st_dev, st.st_ino, getpid()};
    return handle;
}

// VACUUM asks the guard only when it runs (it attaches its target then),
// and a logged statement runs later, in the flush script's own shell: its
// compiled program tells it apart, whatever its text looks like.
bool vacuums(sqlite3* handle, const std::string& statement) {
    const std::string explained = "EXPLAIN " + statement;
    sqlite3_stmt* program = nullptr;
    if (sqlite3_prepare_v2(handle, explained.c_str(), static_cast<int>(explained.size()), &program, nullptr) !=
        SQLITE_OK)
        return false;
    bool found = false;
    while (!found && sqlite3_step(program) == SQLITE_ROW) {
        const unsigned char* opcode = sqlite3_column_text(program, 1);
        found = opcode != nullptr && strcmp(reinterpret_cast<const char*>(opcode), "Vacuum") == 0;
    }
    sqlite3_finalize(program);
    return found;
}

}  // namespace

StatementCheck hvra_sqlite_check_statement(const std::string& path, const std::string& statement,
                                           std::string& reason) {
    sqlite3* handle = checking_connection(path);
    if (handle == nullptr) return StatementCheck::Unchecked;
    sqlite3_stmt* stmt = nullptr;
    const SingleStatement single = hvra_sqlite_prepare_single(handle, statement, stmt);
    sqlite3_finalize(stmt);
    switch (single) {
        case SingleStatement::One:
            if (!vacuums(handle, statement)) return StatementCheck::Runs;
            reason = sqlite3_errstr(SQLITE_AUTH);
            return StatementCheck::Refused;
        case SingleStatement::Several:
            reason = "more than one statement";
            return StatementCheck::Refused;
        case SingleStatement::Refused:
            reason = sqlite3_errstr(SQLITE_AUTH);
            return StatementCheck::Refused;
        case SingleStatement::Fails:
            break;
    }
    // SQLite's own message may quote a piece of the statement (a literal
    // near a syntax error): only the kind of failure is told.
    const int rc = sqlite3_extended_errcode(handle);
    reason = rc != SQLITE_OK ? sqlite3_errstr(rc) : "no statement";
    return StatementCheck::Fails;
}

namespace {

// While a kept statement runs in the search below, it must not end or
// replace the search's own transaction: on the database file itself a COMMIT
// would store what the search only tries. Such a statement fails here, as it
// would break the flush file's single transaction just as well.
struct SearchGuard {
    bool entry_running = false;
};

constexpr const char* kSearchSavepoint = "hvra_entry";

int search_guard(void* state, int action, const char* first, const char* second, const char* third,
                 const char* fourth) {
    const int outer = guard(nullptr, action, first, second, third, fourth);
    if (outer != SQLITE_OK || !static_cast<SearchGuard*>(state)->entry_running) return outer;
    if (action == SQLITE_TRANSACTION) return SQLITE_DENY;
    // Savepoints of its own nest inside the transaction; ours is not its to touch.
    if (action == SQLITE_SAVEPOINT && second != nullptr && strcasecmp(second, kSearchSavepoint) == 0)
        return SQLITE_DENY;
    return SQLITE_OK;
}

bool lock_refused(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace

StatementSearch hvra_sqlite_failing_statements(const std::string& path, const std::vector<std::string>& statements,
                                               std::vector<size_t>& failing) {
    failing.clear();
    // On the file itself, in a transaction that is always rolled back: a copy
    // in memory (the tempting way, as the file is never written) holds the
    // whole database in the heap, and the heap keeps it after the copy goes.
    // Here at most the page cache is held, and given back below.
    sqlite3* file = nullptr;
    if (open_connection(path, SQLITE_OPEN_READWRITE, &file) != SQLITE_OK) {
        sqlite3_close(file);
        return StatementSearch::Unopened;
    }
    SearchGuard state;
    sqlite3_db_config(file, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_set_authorizer(file, search_guard, &state);
    // No wait for a writer: a file that another writer holds is the likely
    // reason of the failed flush, and the flush's statements are not to blame.
    StatementSearch outcome = StatementSearch::Done;
    int rc = sqlite3_exec(file, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) outcome = lock_refused(rc) ? StatementSearch::Locked : StatementSearch::Unopened;
    // A reader beside us (the web front end) holds the file for microseconds
    // when the cache must spill into it: that short wait is worth taking.
    if (outcome == StatementSearch::Done) wait_when_busy(file, 1000);
    const std::string savepoint = std::string("SAVEPOINT ") + kSearchSavepoint + ";";
    const std::string rollback = std::string("ROLLBACK TO ") + kSearchSavepoint + ";";
    const std::string release = std::string("RELEASE ") + kSearchSavepoint + ";";
    // As the flush file runs them: one transaction, each statement on what
    // the ones before it left, a failing one leaving nothing behind.
    for (size_t i = 0; outcome == StatementSearch::Done && i < statements.size(); ++i) {
        sqlite3_exec(file, savepoint.c_str(), nullptr, nullptr, nullptr);
        state.entry_running = true;
        rc = sqlite3_exec(file, statements[i].c_str(), nullptr, nullptr, nullptr);
        state.entry_running = false;
        if (lock_refused(rc)) outcome = StatementSearch::Locked;
        if (rc != SQLITE_OK) {
            if (outcome == StatementSearch::Done) failing.push_back(i + 1);
            sqlite3_exec(file, rollback.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(file, release.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(file, "ROLLBACK;", nullptr, nullptr, nullptr);
    if (outcome != StatementSearch::Done) failing.clear();
    sqlite3_db_release_memory(file);
    sqlite3_close(file);
    // The cache's pages went back to malloc in the middle of the heap, where
    // the allocator keeps them unless told.
    malloc_trim(0);
    return outcome;
}

namespace {

// A query must give rows and write nothing: BEGIN writes nothing either, but
// would leave a transaction open on the connection that every other client
// shares.
SingleStatement reading_statement(std::string_view sql, sqlite3_stmt*& stmt) {
    const SingleStatement single = kept_statement(sql, stmt);
    if (single != SingleStatement::One) return single;
    return sqlite3_stmt_readonly(stmt) != 0 && sqlite3_column_count(stmt) > 0 ? single : SingleStatement::Refused;
}

}  // namespace

SingleStatement hvra_sqlite_check_caller_text(const std::string& sql, bool reading) {
    if (!open()) return SingleStatement::Fails;
    sqlite3_stmt* stmt = nullptr;
    if (!reading) {
        const SingleStatement single = hvra_sqlite_prepare_single(db->Resource, sql, stmt);
        sqlite3_finalize(stmt);
        return single;
    }
    // A query is kept for the run that follows the check.
    return reading_statement(sql, stmt);
}

SingleStatement hvra_sqlite_read_caller_text(std::string_view sql, RowSink& rows, int& retcodefromdatabase) {
    if (!open()) return SingleStatement::Fails;
    sqlite3_stmt* stmt = nullptr;
    const SingleStatement single = reading_statement(sql, stmt);
    if (single != SingleStatement::One) return single;
    int nr = 0, nc = 0;
    retcodefromdatabase =
        logged_query(sql, nr, nc, [&](std::string& message) { return step_into_sink(stmt, rows, nr, nc, message); });
    return single;
}

int hvra_sqlite_execute_single(const std::string& sql, int& retcodefromdatabase) {
    if (sqlite_closed("sqliteutil->hvra_sqlite_execute_nonquery", retcodefromdatabase)) return -1;
    sqlite3_stmt* stmt = nullptr;
    const SingleStatement single = hvra_sqlite_prepare_single(db->Resource, sql, stmt);
    std::string message;
    int rc;
    if (single == SingleStatement::One) {
        const unsigned long refusals = guard_refusals;
        rc = step_to_end(stmt);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
        else message = sqlite3_errmsg(db->Resource);
        // Refused while it ran: VACUUM attaches its target only then.
        if (rc != SQLITE_OK && guard_refusals != refusals) rc = SQLITE_AUTH;
        sqlite3_finalize(stmt);
    } else {
        rc = not_single(single, message);
    }
    retcodefromdatabase = rc;
    if (rc != SQLITE_OK) log_nonquery_failure(sql, message.c_str());
    return rc;
}

int hvra_sqlite_execute_statements(const std::string& sql, int& retcodefromdatabase) {
    if (sqlite_closed("sqliteutil->hvra_sqlite_execute_nonquery", retcodefromdatabase)) return -1;
    if (sql.size() > static_cast<size_t>(INT32_MAX)) {
        retcodefromdatabase = SQLITE_TOOBIG;
        log_nonquery_failure(sql, sqlite3_errstr(SQLITE_TOOBIG));
        return SQLITE_TOOBIG;
    }
    const bool was_open = !sqlite3_get_autocommit(db->Resource);
    const char* at = sql.data();
    const char* const end = sql.data() + sql.size();
    std::string message;
    int rc = SQLITE_OK;
    int ran = 0;
    while (at < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        const unsigned long refusals = guard_refusals;
        rc = sqlite3_prepare_v2(db->Resource, at, static_cast<int>(end - at), &stmt, &tail);
        if (rc != SQLITE_OK) {
            message = sqlite3_errmsg(db->Resource);
            if (guard_refusals != refusals) rc = SQLITE_AUTH;
            sqlite3_finalize(stmt);
            break;
        }
        // A byte 0 ends the text for SQLite: what follows it is not run, so
        // the text is refused rather than cut.
        if (tail == nullptr || tail <= at) {
            sqlite3_finalize(stmt);
            rc = SQLITE_ERROR;
            message = "text after a byte 0";
            break;
        }
        at = tail;
        if (stmt == nullptr) continue;  // blanks, semicolons, a comment
        rc = step_to_end(stmt);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) {
            message = sqlite3_errmsg(db->Resource);
            if (guard_refusals != refusals) rc = SQLITE_AUTH;
            break;
        }
        rc = SQLITE_OK;
        ++ran;
    }
    if (rc == SQLITE_OK && ran == 0) {
        rc = SQLITE_ERROR;
        message = "no statement";
    }
    // A refusal after statements that ran is a failure of the text, not a
    // text of which nothing ran.
    if (rc == SQLITE_AUTH && ran > 0) rc = SQLITE_ERROR;
    if (!was_open && !sqlite3_get_autocommit(db->Resource)) {
        sqlite3_exec(db->Resource, "ROLLBACK", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            rc = SQLITE_ERROR;
            message = "the text left its transaction open; rolled back";
        }
    }
    retcodefromdatabase = rc;
    if (rc != SQLITE_OK) log_nonquery_failure(sql, message.c_str());
    return rc;
}

namespace {

// The name under which /proc shows the file SQLite opened as `filename` (an
// absolute path): the same with its folder's links resolved.
std::string shown_name(const std::string& filename) {
    const size_t slash = filename.rfind('/');
    if (slash == std::string::npos) return filename;
    std::unique_ptr<char, decltype(&free)> folder(realpath(slash == 0 ? "/" : filename.substr(0, slash).c_str(), nullptr),
                                                  &free);
    if (!folder) return filename;
    const std::string resolved = folder.get();
    return (resolved == "/" ? "" : resolved) + filename.substr(slash);
}

}  // namespace

// SQLite's own advice is that a connection must never cross a fork, and
// sqlite3_close in the child is such a use: its close path releases locks,
// rolls back or deletes a journal and may checkpoint and remove a WAL, all
// on files that the parent still has open and in use, and it would do so
// believing itself alone (record locks are per process, so the child sees
// none of the parent's). What is safe is what touches the child alone: its
// copies of the descriptors, which hold no lock (record locks are not
// inherited), closed behind SQLite's back; the handles are then forgotten,
// their memory left to the child's end. (Opening only after the fork would
// do for the first privilege process but not for the ones the track process
// forks later, while its own connection is open.)
void hvra_sqlite_leave_inherited_connections() {
    std::vector<std::string> files;
    const auto add = [&files](sqlite3* handle) {
        if (handle == nullptr) return;
        const char* name = sqlite3_db_filename(handle, "main");
        if (name == nullptr || *name == '\0') return;
        const std::string shown = shown_name(name);
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) files.push_back(shown + suffix);
    };
    if (db) add(db->Resource);
    add(checker().handle);
    // The kept statements belong to the inherited connection: dropped, not finalized.
    cache().entries.clear();
    cache().unshaped.clear();
    if (db) {
        db->Resource = nullptr;
        db->Status = 0;
    }
    checker() = Checker{};
    if (files.empty()) return;

    std::vector<int> inherited;
    {
        struct Closer {
            void operator()(DIR* d) const { closedir(d); }
        };
        std::unique_ptr<DIR, Closer> fds(opendir("/proc/self/fd"));
        if (!fds) {
            error("sqliteutil->hvra_sqlite_leave_inherited_connections error: cannot list the open files: %s",
                  strerror(errno));
            return;
        }
        const int own = dirfd(fds.get());
        constexpr std::string_view kDeleted = " (deleted)";
        while (const dirent* entry = readdir(fds.get())) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            const int fd = atoi(entry->d_name);
            if (fd == own) continue;
            char link[4096];
            const ssize_t n = readlinkat(own, entry->d_name, link, sizeof link);
            if (n <= 0) continue;
            std::string_view target(link, static_cast<size_t>(n));
            if (target.ends_with(kDeleted)) target.remove_suffix(kDeleted.size());
            if (std::find(files.begin(), files.end(), target) != files.end()) inherited.push_back(fd);
        }
    }
    for (const int fd : inherited) close(fd);
}

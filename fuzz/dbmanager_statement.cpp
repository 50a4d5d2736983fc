// A caller's statement text as the database managers take it: one statement
// or a refusal, never two run. The text is checked on a guarded in-memory
// database with a small table, as a manager checks it on its own. When the
// check lets it through, SQLite's plain execute, which runs every statement
// of a text, is the judge: run over the whole text on a second such database
// it may start no more than one statement of the text, and leave nothing
// attached to the connection.
#include <sqlite3.h>

#include <string_view>

#include "fuzz_support.h"
#include "sqliteutil.h"

namespace {

sqlite3* guarded_database() {
    sqlite3* connection = nullptr;
    FUZZ_CHECK(sqlite3_open(":memory:", &connection) == SQLITE_OK);
    sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, 100000);
    sqlite3_exec(connection, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, V); INSERT INTO T VALUES (1, 'a', 2);",
                 nullptr, nullptr, nullptr);
    hvra_sqlite_guard_connection(connection);
    return connection;
}

struct Started {
    std::string_view input;
    int statements = 0;  // statements of the input that started
};

// A statement SQLite starts on its own (a virtual table's shadow tables) has
// a text of its making, and a trigger's reads "-- TRIGGER ...": a statement
// whose text is a piece of the input came from it.
int traced(unsigned, void* context, void*, void* text) {
    Started& started = *static_cast<Started*>(context);
    const char* sql = static_cast<const char*>(text);
    if (sql != nullptr && *sql != '\0' && !(sql[0] == '-' && sql[1] == '-') &&
        started.input.find(sql) != std::string_view::npos)
        ++started.statements;
    return 0;
}

// A recursive query or a huge blob would only cost time.
int enough(void* calls) { return ++*static_cast<int*>(calls) > 200; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sqlite3* checking = guarded_database();
    sqlite3_stmt* stmt = nullptr;
    const SingleStatement single = hvra_sqlite_prepare_single(checking, text, stmt);
    FUZZ_CHECK((single == SingleStatement::One) == (stmt != nullptr));
    sqlite3_finalize(stmt);
    sqlite3_close(checking);
    if (single != SingleStatement::One) return 0;

    sqlite3* plain = guarded_database();
    Started started{text};
    int calls = 0;
    sqlite3_trace_v2(plain, SQLITE_TRACE_STMT, traced, &started);
    sqlite3_progress_handler(plain, 1000, enough, &calls);
    const std::string whole(text);
    sqlite3_exec(plain, whole.c_str(), nullptr, nullptr, nullptr);
    sqlite3_trace_v2(plain, 0, nullptr, nullptr);
    FUZZ_CHECK(started.statements <= 1);
    // Only "main" and "temp": no database of the text's choice came to stay.
    FUZZ_CHECK(sqlite3_db_name(plain, 2) == nullptr);
    sqlite3_close_v2(plain);
    return 0;
}

// Query texts as clients send them: a shape is taken without a fault, each
// number taken out leaves one parameter in its place, and a shape, which
// holds parameters, has no shape of its own. Where the shape's statement
// prepares with the text's columns, as the manager's cache asks before it
// keeps a shape, it must read what the text reads: each runs on a fresh
// in-memory database with a small table and the rows must match.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sqliteutil.h"
#include "statement_shape_codec.h"

namespace {

sqlite3* small_database() {
    sqlite3* connection = nullptr;
    FUZZ_CHECK(sqlite3_open(":memory:", &connection) == SQLITE_OK);
    sqlite3_limit(connection, SQLITE_LIMIT_LENGTH, 100000);
    sqlite3_exec(connection,
                 "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, V);"
                 "INSERT INTO T VALUES (1, 'a', 2), (2, 'b', '7'), (3, '5', NULL);",
                 nullptr, nullptr, nullptr);
    // As the manager's own connections: no statement reaches a file.
    hvra_sqlite_guard_connection(connection);
    return connection;
}

// A recursive query or a huge blob would only cost time.
int enough(void* calls) { return ++*static_cast<int*>(calls) > 200; }

// What a statement reads, row by row, and how it ends; `stopped` when it ran
// out of time, which the other may not have.
std::vector<std::string> reading(sqlite3* connection, sqlite3_stmt* stmt, bool& stopped) {
    int calls = 0;
    sqlite3_progress_handler(connection, 100, enough, &calls);
    std::vector<std::string> cells;
    int rc = SQLITE_ROW;
    for (int rows = 0; rows < 50 && (rc = sqlite3_step(stmt)) == SQLITE_ROW; ++rows)
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const unsigned char* text = sqlite3_column_text(stmt, c);
            cells.emplace_back(text ? reinterpret_cast<const char*>(text) : "(null)");
        }
    stopped = stopped || calls > 200;
    cells.push_back("rc " + std::to_string(rc));
    return cells;
}

bool same_columns(sqlite3_stmt* a, sqlite3_stmt* b) {
    if (sqlite3_column_count(a) != sqlite3_column_count(b)) return false;
    for (int c = 0; c < sqlite3_column_count(a); ++c)
        if (strcmp(sqlite3_column_name(a, c), sqlite3_column_name(b, c)) != 0) return false;
    return true;
}

// Functions whose answer changes from one call to the next.
bool changing(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"random", "now", "current_", "changes", "last_insert", "sqlite_", "julianday", "date",
                             "time", "unixepoch"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto shape = statement_shape(text);
    if (!shape) return 0;
    FUZZ_CHECK(!shape->numbers.empty());
    FUZZ_CHECK(shape->text.size() <= text.size());
    const auto marks = [](const std::string& s) { return std::count(s.begin(), s.end(), '?'); };
    FUZZ_CHECK(static_cast<size_t>(marks(shape->text) - marks(text)) == shape->numbers.size());
    FUZZ_CHECK(!statement_shape(shape->text));
    if (changing(text)) return 0;

    sqlite3* for_text = small_database();
    sqlite3* for_shape = small_database();
    sqlite3_stmt* a = nullptr;
    sqlite3_stmt* b = nullptr;
    if (sqlite3_prepare_v2(for_text, text.c_str(), static_cast<int>(text.size()), &a, nullptr) == SQLITE_OK && a &&
        sqlite3_prepare_v2(for_shape, shape->text.c_str(), static_cast<int>(shape->text.size()), &b, nullptr) ==
            SQLITE_OK &&
        b && sqlite3_bind_parameter_count(b) == static_cast<int>(shape->numbers.size()) && same_columns(a, b)) {
        for (size_t i = 0; i < shape->numbers.size(); ++i) sqlite3_bind_int64(b, static_cast<int>(i + 1), shape->numbers[i]);
        bool stopped = false;
        const std::vector<std::string> read_by_text = reading(for_text, a, stopped);
        const std::vector<std::string> read_by_shape = reading(for_shape, b, stopped);
        FUZZ_CHECK(stopped || read_by_text == read_by_shape);
    }
    sqlite3_finalize(a);
    sqlite3_finalize(b);
    sqlite3_close(for_text);
    sqlite3_close(for_shape);
    return 0;
}

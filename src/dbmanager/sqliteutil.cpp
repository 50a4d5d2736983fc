#include "sqliteutil.h"

#include <strings.h>

#include <chrono>

#include "sql_redact.h"
#include "utility.h"

std::unique_ptr<sqlite_db> db;

namespace {

constexpr int kBusyTimeoutMs = 30000;
constexpr int kClosedCode = SQLITE_CANTOPEN;  // 14: what a caller sees when nothing is open
constexpr size_t kTracedQueryChars = 511;

bool open() { return db && db->Status == 1; }

// The console trace of queries is tied to this one relative path: only a track
// database opened under it is traced.
bool traced() { return strcasecmp(db->CurrentPath.c_str(), "tmp/hvra_variables/db/HalvoraTrack.db") == 0; }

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
    if (sqlite3_open_v2(database.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // A failed open may still hand back a handle that must be released.
        sqlite3_close(handle);
        error("sqliteutil->hvra_sqlite_connect error: unable to connect to SQLite database on '%s'",
              database.c_str());
        db->Resource = nullptr;
        db->Status = 0;
        return -1;
    }
    db->Resource = handle;
    verbose_info("[hvrad] Connected to SQLite database on '%s' with instance @%p@", database.c_str(),
                 static_cast<void*>(handle));
    db->Status = 1;
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    verbose_info("[hvrad] Set busy-timeout option to SQLite database on '%s' with value %d", database.c_str(),
                 kBusyTimeoutMs);
    return 0;
}

int hvra_sqlite_execute_nonquery(const std::string& query, int& retcodefromdatabase) {
    if (!open()) {
        error("sqliteutil->hvra_sqlite_execute_nonquery error: SQLite database closed");
        retcodefromdatabase = kClosedCode;
        return -1;
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(db->Resource, query.c_str(), nullptr, nullptr, &message);
    retcodefromdatabase = rc;
    if (rc != SQLITE_OK) {
        error("sqliteutil->hvra_sqlite_execute_nonquery: error during query execution.\nQuery: '%s'\nError: '%s'",
              redact_sql_secrets(query).c_str(), message ? message : sqlite3_errstr(rc));
    }
    sqlite3_free(message);
    return rc;
}

int hvra_sqlite_execute_query(const std::string& query, sqlite_table& presults, int& nr, int& nc,
                              int& retcodefromdatabase) {
    if (!open()) {
        error("sqliteutils->hvra_sqlite_execute_query error: SQLite database closed");
        retcodefromdatabase = kClosedCode;
        return -1;
    }
    const auto started = std::chrono::steady_clock::now();
    const std::string shown = redact_sql_secrets(query.substr(0, kTracedQueryChars));
    const bool trace = traced();
    if (trace) info("sqliteutils->hvra_sqlite_execute_query query <%s>", shown.c_str());

    char* message = nullptr;
    nr = 0;
    nc = 0;
    const int rc = sqlite3_get_table(db->Resource, query.c_str(), presults.out(), &nr, &nc, &message);
    retcodefromdatabase = rc;

    if (trace) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        info("sqliteutils->hvra_sqlite_execute_query execution time (%f seconds), ret rows %d, ret cols %d",
             elapsed.count(), nr, nc);
    }
    if (rc != SQLITE_OK) {
        error("sqliteutil->hvra_sqlite_execute_query: error during query execution.\nQuery: '%s'\nError: '%s'",
              redact_sql_secrets(query).c_str(), message ? message : sqlite3_errstr(rc));
    } else {
        verbose_debug("[hvrad] Executed query '%s'", shown.c_str());
        if (trace) info("[hvrad] Executed query '%s'", shown.c_str());
    }
    sqlite3_free(message);
    return rc;
}

int hvra_sqlite_free_query(sqlite_table& presults) {
    if (!open()) {
        error("sqliteutils->hvra_sqlite_free_query error: SQLite database closed");
        return -1;
    }
    presults.reset();
    verbose_debug("[hvrad] Memory of tables free correct");
    const sqlite3_int64 in_use = sqlite3_memory_used();
    const int released = sqlite3_release_memory(static_cast<int>(in_use > INT32_MAX ? INT32_MAX : in_use));
    verbose_debug("[hvrad] Memory of internal sqlite connection free correct %d, it was %lld", released,
                  static_cast<long long>(in_use));
    return 0;
}

int32_t hvra_sqlite_get_last_rowid() {
    if (!open()) {
        error("sqliteutils->hvra_sqlite_get_last_rowid error: SQLite database closed");
        return -1;
    }
    const sqlite3_int64 rowid = sqlite3_last_insert_rowid(db->Resource);
    if (rowid == 0) error("sqliteutil->hvra_sqlite_get_last_rowid error: no inserts have ever occurred on this database connection");
    return static_cast<int32_t>(static_cast<uint32_t>(rowid & 0xffffffff));
}

int hvra_sqlite_disconnect() {
    if (!open()) return 0;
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
    if (open()) {
        sqlite3_busy_timeout(db->Resource, milliseconds);
        verbose_info("[hvrad] Set busy-timeout option to SQLite database on '%s' with value %d",
                     db->CurrentPath.c_str(), milliseconds);
    } else {
        error("sqliteutils->hvra_sqlite_setbusytimeout error: SQLite database closed");
    }
    return 0;
}

bool hvra_sqlite_file_intact(const std::string& path) {
    sqlite3* handle = nullptr;
    // Read-write without create: a hot journal that a killed manager left is
    // rolled back first, as the next manager to open the file would do.
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return false;
    }
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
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

// In-memory databases built from the schema files in db/, for the schema
// tests.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "testsupport.h"

namespace hvratest {

class Database {
public:
    Database() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
    explicit Database(const std::string& file) {
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << file;
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs a whole SQL file; returns the error text, empty on success.
    std::string exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return "";
        std::string text = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        return text;
    }

    std::string prepare_error(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
        sqlite3_finalize(stmt);
        return rc == SQLITE_OK ? "" : sqlite3_errmsg(db_);
    }

    // First column of every row of `sql`, as text.
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(stmt, 0);
            out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

inline std::string db_file(const std::string& name) { return source_dir() + "/db/" + name; }

// Loads db/<kind>.sql (and the demo set) into a fresh in-memory database.
inline void load(Database& db, const std::string& kind, bool demo = false) {
    ASSERT_EQ(db.exec(read_file(db_file(kind + ".sql"))), "") << kind << ".sql";
    if (demo) {
        ASSERT_EQ(db.exec(read_file(db_file("demo-" + kind + ".sql"))), "") << "demo-" << kind;
    }
}

inline const char* const kDatabaseKinds[] = {"main", "track", "general", "energyguard"};

}  // namespace hvratest

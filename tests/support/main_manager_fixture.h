// A real main database manager on a copy of the fixture main database, for
// the tests of the readers that ask it through the query path. Rows are put
// in beside it with SQLite directly; the readers only ever see them through
// the manager.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <string>

#include "envutil.h"
#include "dbmanager_processes.h"
#include "testsupport.h"
#include "logging.h"

namespace managertest {

inline constexpr const char* kDatabase = "/etc/hvrad/Halvora.db";

// Runs statements on the database file; the error text, or "" on success.
inline std::string sql(const std::string& statements) {
    sqlite3* handle = nullptr;
    sqlite3_open(kDatabase, &handle);
    sqlite3_busy_timeout(handle, 5000);
    char* message = nullptr;
    std::string out;
    if (sqlite3_exec(handle, statements.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        out = message ? message : "failed";
    sqlite3_free(message);
    sqlite3_close(handle);
    return out;
}

// Console line of each logging member, as the readers' callers see it.
inline std::string error_line(const std::string& text) { return "\33[0;31m[hvrad] " + text + "\33[0;39m\n"; }
inline std::string warning_line(const std::string& text) { return "\33[0;33m[hvrad] " + text + "\33[0;39m\n"; }
inline std::string verbose_line(const std::string& text) { return "\33[0;32m" + text + "\33[0;39m\n"; }

// The fixture main database in place, and this process ready to stand in for
// the watchdog: what a main manager needs before it starts.
inline void prepare_main_database() {
    hvratest::make_dirs("/tmp/hvra_variables/sockets");
    hvratest::make_dirs("/tmp/hvra_variables/fifos");
    hvratest::make_dirs("/tmp/hvra_variables/db");
    hvratest::write_file(kDatabase, hvratest::read_file(hvratest::built("db/main.db")), 0600);
    // The manager signals the watchdog after every wake-up; the default
    // action would end the test.
    signal(SIGRTMAX - 2, SIG_IGN);
}

// A main manager on that database, once it serves.
inline ::testing::AssertionResult start_fixture_manager(hvratest::Process& manager) {
    manager = hvratest::start_main_manager([] {
        ghvra_database_file = kDatabase;
        ghvra_log_level = 1;  // its debug lines would bury the reader's
    });
    return manager.ready(hvratest::main_manager_serves());
}

class MainManagerFixture : public testing::Test {
protected:
    hvratest::Process manager;

    void SetUp() override {
        prepare_main_database();
        gverbose = 1;
        ghvra_log_level = 3;
    }

    void TearDown() override { manager.stop(); }

    void start_manager() { ASSERT_TRUE(start_fixture_manager(manager)); }
};

}  // namespace managertest

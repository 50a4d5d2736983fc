// The core and the main database manager in the sandbox on a fixture copy of
// the main database, and a direct SQLite reader beside them to see what the
// manager wrote.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "dbmanager_clients.h"
#include "core_fixture.h"
#include "envutil.h"
#include "fsmcore_requests.h"
#include "dbmanager_processes.h"
#include "dbsettings_core.h"

namespace coretest {

class ModelFixture : public CoreFixture {
protected:
    static constexpr const char* kMainDb = "/etc/hvrad/Halvora.db";

    void SetUp() override {
        CoreFixture::SetUp();
        hvratest::make_dirs("/tmp/hvra_variables/fifos");
        hvratest::make_dirs("/tmp/hvra_variables/db");
        hvratest::write_file(kMainDb, hvratest::read_file(hvratest::built("db/main.db")), 0600);
        // The manager signs its life to the watchdog it is given: this process.
        signal(SIGRTMAX - 2, SIG_IGN);
    }
    void TearDown() override {
        CoreFixture::TearDown();
        manager_.stop();
    }

    void start_manager() {
        manager_ = hvratest::start_main_manager([] {
            gverbose = 1;
            ghvra_log_level = 3;
        });
        ASSERT_TRUE(manager_.ready(hvratest::main_manager_serves()));
    }
    // The core opens the manager's FIFO at its start, so the manager comes first.
    // The core posts its start-up clean-up into the FIFO before it serves, and
    // the manager may not have run it yet: a mark posted behind it shows when
    // it has, so that no clean-up statement can undo rows a test writes next.
    void start_manager_and_core() {
        ASSERT_NO_FATAL_FAILURE(start_manager());
        ASSERT_NO_FATAL_FAILURE(start_core());
        // The core serves before its clean-up has been posted; a manager
        // stopped before then would end the core, whose posts then fail.
        ASSERT_TRUE(hvratest::wait_until([this] { return core_.printed("[hvrad] FSMCore service loop started"); }));
        ASSERT_GE(make_DBManager_local_nonquery("PRAGMA user_version = 4242;\n"), 0);
        ASSERT_TRUE(eventually("PRAGMA user_version;", "4242\n"));
    }

    // Runs `statement` on a database file (the main one unless told); the
    // cells of each row joined by "|", rows ended by "\n", NULL as "NULL"; an
    // error as "error: ...".
    static std::string sql(const std::string& statement, const char* file = kMainDb) {
        return hvratest::sqlite_exec(file, statement);
    }

    // Waits until `query` gives `expected`; the last answer for the message.
    static ::testing::AssertionResult eventually(const std::string& query, const std::string& expected) {
        std::string last;
        if (hvratest::wait_until([&] { return (last = sql(query)) == expected; })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << query << "\n  gave: " << last << "\n  want: " << expected;
    }

    static int request(std::string_view name, const std::vector<std::string>& params = {}) {
        return fsmcore_request(ghvra_fsmcommand_socket_file, name, params, nullptr, FSMCORE_WAITTIME);
    }

    // The run-on-element request a web client sends, in the background; the engine's answer.
    static std::future<int> act(const std::string& id, const std::string& operation,
                                const std::string& payload = "1") {
        return std::async(std::launch::async, [id, operation, payload] {
            return request(fsmreq::SERVICE_RUNONELEMENT,
                           {id, operation, payload, "NO-OPTIONALS", "NO-HASHCODE", "WEB-HALVORA_SOAP"});
        });
    }
    static ::testing::AssertionResult answered(std::future<int>& reply, int code) {
        if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return ::testing::AssertionFailure() << "no answer";
        const int got = reply.get();
        if (got == code) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "answered " << got;
    }

    Process manager_;
};

// The same with the track manager beside them, on a fixture copy of the
// track database, and the flush script's stand-in in place.
class TrackedModelFixture : public ModelFixture {
protected:
    static constexpr const char* kTrackDb = "/etc/hvrad/HalvoraTrack.db";
    static constexpr const char* kWorkingTrackDb = "/tmp/hvra_variables/db/HalvoraTrack.db";

    void SetUp() override {
        ModelFixture::SetUp();
        hvratest::install_standin("hvraflushdatabase.sh", "/usr/local/bin/hvraflushdatabase.sh");
        hvratest::write_file(kTrackDb, hvratest::read_file(hvratest::built("db/track.db")), 0600);
    }
    void TearDown() override {
        ModelFixture::TearDown();
        track_.stop();
    }

    // The flushes write the working copy; it starts as the file the manager opens.
    void start_track_manager() {
        hvratest::write_file(kWorkingTrackDb, hvratest::read_file(kTrackDb), 0600);
        track_ = hvratest::start_track_manager([] {
            gverbose = 1;
            ghvra_log_level = 3;
        });
        ASSERT_TRUE(track_.ready(hvratest::track_manager_serves()));
    }

    Process track_;
};

}  // namespace coretest

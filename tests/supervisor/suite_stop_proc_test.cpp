// A box's stop: hvraswap asks the running suite's swapper to bring the
// RAM-disk databases to flash, then hvrad gets its SIGTERM, which stops the
// family without a swap. A value the core set just before the stop, and a
// track row the track manager only holds in its log, are in /etc/hvrad after
// it; a swap that fails, a swapper that does not answer or is not there, and a
// bad command line each end hvraswap with its status and a line that says so.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "dbmanager_clients.h"
#include "dbsettings_core.h"
#include "dbsettings_swapper.h"
#include "envutil.h"
#include "fake_gateway.h"
#include "sockets.h"
#include "suite_fixture.h"
#include "unique_fd.h"

using namespace hvratest;

namespace {

constexpr const char* kFlashDb = "/etc/hvrad/Halvora.db";
constexpr const char* kRamDiskDb = "/tmp/hvra_variables/db/Halvora.db";
constexpr const char* kFlashTrackDb = "/etc/hvrad/HalvoraTrack.db";
constexpr const char* kClockValue = "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 40;";
constexpr const char* kSwapperLoop = "[hvrad] SQLiteSwapper service loop started pid=";
constexpr const char* kObjectSeven = "SELECT NAME FROM HVRAD_OBJECT WHERE ID = 7;";
constexpr const char* kSwapScriptExit = "/var/run/hvraswapdatabase.exit";

Process run_hvraswap(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {built("clients/hvraswap/hvraswap")};
    argv.insert(argv.end(), args.begin(), args.end());
    return Process::start_program("hvraswap", argv);
}

bool has(const Process& p, const std::string& text) { return p.output().find(text) != std::string::npos; }

class SuiteStop : public SuiteFixture {
protected:
    // The suite with its core, on a main database with the clock object 40.
    void SetUp() override {
        SuiteFixture::SetUp();
        install_standin("hvraflushdatabase.sh", "/usr/local/bin/hvraflushdatabase.sh");
        ASSERT_EQ(sqlite_exec(kFlashDb,
                              "INSERT INTO HVRAD_OBJECT_TYPES (TYPE, ALLOWED_ACTIONS) VALUES ('CLOCK', 'SETVALUE');"
                              "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE) VALUES (40, 'clock', 'CLOCK', "
                              "'07:00');"),
                  "");
        table({{1, "FSMCore"}});
        ASSERT_NO_FATAL_FAILURE(start());
        // The core listens: its socket's path is there before it does.
        const ReadySign core = accepts(ghvra_fsmcommand_socket_file);
        ASSERT_TRUE(wait_until([&] { return core.shown(starter_); }, 30s)) << out();
        // Its start-up swaps to the RAM disk are over: a swap script told to
        // fail before then would end the swapper's start instead.
        ASSERT_TRUE(wait_for_syslog(kSwapperLoop, 30s)) << out();
    }

    // A track row that the track manager acknowledges into its log; its
    // database gets it only at the next flush.
    static int track_row(const std::string& value) {
        const std::string statement =
            "INSERT INTO HVRAD_TRACK (TRACKED_OBJID, TRACKED_OBJVALUE, TRACK_TIME, TRACK_DATE, TRACK_DAYOFWEEK, "
            "TRACK_OPTIONALS) VALUES ('40', '" + value + "', '21:15:00', '2026-12-30', '3', 'NO-OPTIONALS');";
        std::string length, status, payload_length, payload;
        return dbmanager_track_socket_request(ghvra_database_trk_internet_port, "DML-SQL", "INSERT",
                                              std::to_string(statement.size()), statement, length, status,
                                              payload_length, payload);
    }

    static std::string tracked(const std::string& file) {
        return sqlite_exec(file, "SELECT TRACKED_OBJVALUE FROM HVRAD_TRACK WHERE TRACKED_OBJID = '40';");
    }

    // Waits until syslog holds `fragment` more often than `before` times: the
    // lines of an earlier start of the same test are still there.
    static bool syslog_grows(const std::string& fragment, size_t before) {
        return wait_until([&] { return syslog_count(fragment) > before; }, 30s);
    }

    // Starts the suite again and waits until its swapper's start-up swaps are over.
    void start_again() {
        const size_t loops = syslog_count(kSwapperLoop);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(syslog_grows(kSwapperLoop, loops)) << out();
    }

    void stop_with_sigterm() {
        ASSERT_EQ(kill(watchdog_, SIGTERM), 0);
        EXPECT_TRUE(exited_with(wait_for_exit(watchdog_, 30s), 0)) << out();
    }
};

// The value is on the RAM disk and not yet on flash, as the suite leaves it
// between swaps; the stop command brings it there, and the SIGTERM after it
// takes nothing away. The track row goes the same way, through the flush of
// the manager's log before the track database's swap.
TEST_F(SuiteStop, TheStopCommandBringsWhatWasWrittenJustBeforeItToFlash) {
    ASSERT_EQ(set_value("21:15"), 0);
    ASSERT_TRUE(wait_until([] { return sqlite_exec(kRamDiskDb, kClockValue) == "21:15\n"; })) << out();
    ASSERT_EQ(track_row("21:15"), 0);
    EXPECT_EQ(sqlite_exec(kFlashDb, kClockValue), "07:00\n");
    EXPECT_EQ(tracked(kFlashTrackDb), "");

    Process swap = run_hvraswap();
    EXPECT_TRUE(exited_with(swap.wait(60s), 0)) << swap.output() << out();
    EXPECT_TRUE(has(swap, "[hvraswap] the RAM-disk databases are on flash")) << swap.output();
    ASSERT_NO_FATAL_FAILURE(stop_with_sigterm());
    EXPECT_EQ(sqlite_exec(kFlashDb, kClockValue), "21:15\n");
    EXPECT_EQ(tracked(kFlashTrackDb), "21:15\n");
    EXPECT_TRUE(wait_for_syslog("the RAM-disk databases are on flash"));
}

// A swap script that fails: each swap is refused (the flush runs no swap
// script), hvraswap says so and ends with 1, flash keeps the old value; once
// the script works again the next run brings the value there.
TEST_F(SuiteStop, ARefusedSwapIsToldAndTheNextStopCommandBringsTheValue) {
    ASSERT_EQ(set_value("21:15"), 0);
    ASSERT_TRUE(wait_until([] { return sqlite_exec(kRamDiskDb, kClockValue) == "21:15\n"; })) << out();
    write_file(kSwapScriptExit, "1\n");
    Process refused = run_hvraswap();
    EXPECT_TRUE(exited_with(refused.wait(60s), 1)) << refused.output();
    for (const char* swap : {"main", "track"})
        EXPECT_TRUE(has(refused, std::string("[hvraswap] the swap of the ") + swap +
                                     " database to flash failed at '" + ghvra_sqliteswapper_socket_file +
                                     "': the swapper answered SQLS-703"))
            << refused.output();
    EXPECT_TRUE(has(refused, "[hvraswap] 2 of 3 requests failed")) << refused.output();
    EXPECT_TRUE(wait_for_syslog("the swap of the main database to flash failed"));
    EXPECT_EQ(sqlite_exec(kFlashDb, kClockValue), "07:00\n");

    unlink(kSwapScriptExit);
    Process swap = run_hvraswap();
    EXPECT_TRUE(exited_with(swap.wait(60s), 0)) << swap.output();
    ASSERT_NO_FATAL_FAILURE(stop_with_sigterm());
    EXPECT_EQ(sqlite_exec(kFlashDb, kClockValue), "21:15\n");
}

// What the admin puts into /etc/hvrad with the suite stopped is what the next
// start runs on, whether a new file (install) or a backup written over the
// old one with its own, older times (cp -a): the RAM-disk copy that the clean
// stop left is no newer than flash and gives way. Both copies hold the new
// database once the start-up swaps are over, and again after the next stop.
TEST_F(SuiteStop, ADatabasePutIntoFlashWhileStoppedIsWhatTheNextStartRunsOn) {
    const struct {
        const char* label;
        const char* name;
        bool in_place_with_old_times;
    } cases[] = {
        {"a new plant database installed", "Evening clock v2", false},
        {"a backup put back with its times", "Evening clock v3", true},
    };
    ASSERT_EQ(sqlite_exec(kRamDiskDb, "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE) VALUES (7, "
                                      "'Evening clock', 'CLOCK', '19:00');"),
              "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Process swap = run_hvraswap();
        ASSERT_TRUE(exited_with(swap.wait(60s), 0)) << swap.output() << out();
        ASSERT_NO_FATAL_FAILURE(stop_with_sigterm());

        const std::string made = "/etc/hvrad/plant.db";
        write_file(made, read_file(kFlashDb));
        ASSERT_EQ(sqlite_exec(made, std::string("UPDATE HVRAD_OBJECT SET NAME = '") + c.name + "' WHERE ID = 7;"), "");
        if (c.in_place_with_old_times) {
            write_file(kFlashDb, read_file(made));
            const timespec long_ago[2] = {{1600000000, 0}, {1600000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, kFlashDb, long_ago, 0), 0);
        } else {
            ASSERT_EQ(rename(made.c_str(), kFlashDb), 0);
        }
        const std::string taken = std::string("[hvrad] SQLS: start-up swap takes the flash copy '") + kFlashDb +
                                  "' to '" + kRamDiskDb + "': the flash copy was replaced since the suite's last swap";
        const size_t before = syslog_count(taken);
        ASSERT_NO_FATAL_FAILURE(start_again());
        EXPECT_TRUE(syslog_grows(taken, before)) << out();
        const std::string name = std::string(c.name) + "\n";
        EXPECT_EQ(sqlite_exec(kRamDiskDb, kObjectSeven), name);
        EXPECT_EQ(sqlite_exec(kFlashDb, kObjectSeven), name);
    }
    Process swap = run_hvraswap();
    ASSERT_TRUE(exited_with(swap.wait(60s), 0)) << swap.output() << out();
    ASSERT_NO_FATAL_FAILURE(stop_with_sigterm());
    EXPECT_EQ(sqlite_exec(kRamDiskDb, kObjectSeven), "Evening clock v3\n");
    EXPECT_EQ(sqlite_exec(kFlashDb, kObjectSeven), "Evening clock v3\n");
}

// A suite that ended without a swap (every process killed) leaves a value on
// the RAM disk that flash lacks: the next start keeps that copy, writes it back
// to flash first and says so. After the clean stop that follows, the start
// takes flash again, the copies being alike.
TEST_F(SuiteStop, ACrashKeepsTheRamDiskCopyThatHoldsWhatNeverReachedFlash) {
    ASSERT_EQ(set_value("21:15"), 0);
    ASSERT_TRUE(wait_until([] { return sqlite_exec(kRamDiskDb, kClockValue) == "21:15\n"; })) << out();
    EXPECT_EQ(sqlite_exec(kFlashDb, kClockValue), "07:00\n");
    for (const pid_t pid : session_members()) kill(pid, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return session_members().empty(); }));

    ASSERT_NO_FATAL_FAILURE(start_again());
    EXPECT_TRUE(wait_for_syslog(std::string("[hvrad] SQLS: start-up swap keeps the RAM-disk copy '") + kRamDiskDb +
                                "' and writes it back to '" + kFlashDb +
                                "' first: the RAM-disk copy holds writes that never reached flash"))
        << out();
    EXPECT_EQ(sqlite_exec(kRamDiskDb, kClockValue), "21:15\n");
    EXPECT_EQ(sqlite_exec(kFlashDb, kClockValue), "21:15\n");

    Process swap = run_hvraswap();
    ASSERT_TRUE(exited_with(swap.wait(60s), 0)) << swap.output() << out();
    ASSERT_NO_FATAL_FAILURE(stop_with_sigterm());
    ASSERT_NO_FATAL_FAILURE(start_again());
    EXPECT_TRUE(wait_for_syslog(std::string("[hvrad] SQLS: start-up swap takes the flash copy '") + kFlashDb +
                                "' to '" + kRamDiskDb + "': the last swap left both copies alike"))
        << out();
    EXPECT_EQ(sqlite_exec(kRamDiskDb, kClockValue), "21:15\n");
}

// Without a suite that answers, hvraswap ends within its bound and says why.
TEST(HvraswapAlone, NoSwapperASilentOneAndABadCommandLineEndItWithTheirStatus) {
    const std::string silent_path = "/tmp/silent-swapper.socket";
    // Connections are queued at it and never accepted, let alone answered.
    const UniqueFd silent(make_local_socket(silent_path, 8));
    ASSERT_TRUE(silent);
    const struct {
        const char* label;
        std::vector<std::string> args;
        int status;
        std::string line;
    } cases[] = {
        {"no swapper", {"-s", "/tmp/no-such.socket"}, 1,
         "[hvraswap] the swap of the main database to flash failed at '/tmp/no-such.socket': no swapper listens "
         "there (is the suite running?)"},
        {"a silent swapper", {"-w", "1", "-s", silent_path}, 1,
         "[hvraswap] the flush of the track manager's log failed at '" + silent_path +
             "': no answer from the swapper in time"},
        {"a bound of none", {"-w", "0"}, 2, "usage: hvraswap [-w SECONDS] [-s SOCKET]"},
        {"a bound not a number", {"-w", "1s"}, 2, "usage: hvraswap"},
        {"an argument too many", {"now"}, 2, "usage: hvraswap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto began = std::chrono::steady_clock::now();
        Process p = run_hvraswap(c.args);
        EXPECT_TRUE(exited_with(p.wait(30s), c.status)) << p.output();
        EXPECT_TRUE(has(p, c.line)) << p.output();
        // Within its bound, the three requests together.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
    }
}

// One request of the three refused, the two others done: hvraswap tells that
// one, counts it, and ends with 1, whichever it is; none is left out.
TEST(HvraswapAlone, OneRefusedRequestOfThreeEndsItWithOne) {
    const std::string path = "/tmp/one-refusal.socket";
    const struct {
        const char* refused;  // the request text the fake refuses
        const char* line;
    } cases[] = {
        {"Request: FLUSHONDEMAND\nPayload: 0\n\n", "the flush of the track manager's log failed"},
        {"Request: SWAPONDEMAND\nPayload: database-now-internal\n\n", "the swap of the main database to flash failed"},
        {"Request: SWAPONDEMAND\nPayload: database-TRK-now-internal\n\n",
         "the swap of the track database to flash failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        FakeGateway swapper;
        const std::string refused = c.refused;
        ASSERT_NO_FATAL_FAILURE(swapper.start_answering(path, [refused](const std::string& request) {
            return std::string(request == refused ? "Response Status: SQLS-703\n\n" : "Response Status: SQLS-000\n\n");
        }));
        Process p = run_hvraswap({"-s", path});
        EXPECT_TRUE(exited_with(p.wait(30s), 1)) << p.output();
        EXPECT_TRUE(has(p, std::string("[hvraswap] ") + c.line + " at '" + path +
                               "': the swapper answered SQLS-703: a database manager did not do it"))
            << p.output();
        EXPECT_TRUE(has(p, "[hvraswap] 1 of 3 requests failed")) << p.output();
        EXPECT_FALSE(has(p, "the RAM-disk databases are on flash")) << p.output();
        EXPECT_EQ(swapper.requests().size(), 3u);
        swapper.stop();
        unlink(path.c_str());
    }
}

}  // namespace

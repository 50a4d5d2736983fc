// A running hvrad in the sandbox for the supervisor's process tests and the
// soak run: the fixture copies of the databases, a process table of the
// test's own, the resource-monitor and swap-script stand-ins, the daemon
// started with -v at log level 3, and readers of what it printed and of the
// process table of the system (/proc).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dbsettings_core.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "testsupport.h"

namespace hvratest {

inline const char* kConf = "/etc/hvrad/hvrad.conf";

// The process's line of the process table, or none when it is gone.
using prockit::proc_stat;

inline size_t count_of(const std::string& text, const std::string& fragment) {
    size_t n = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
    return n;
}

// Whether the fragments occur in `text` in this order.
inline bool in_order(const std::string& text, const std::vector<std::string>& fragments) {
    size_t at = 0;
    for (const auto& f : fragments) {
        at = text.find(f, at);
        if (at == std::string::npos) return false;
        at += f.size();
    }
    return true;
}

struct Row {
    int id;
    std::string name;
    std::string delay = "0";
    std::string description = "test row";
};

class SuiteFixture : public testing::Test {
protected:
    void SetUp() override {
        // The daemon detaches from the process we start; as the reaper of
        // orphans we collect its exit status and whatever it leaves behind.
        adopt_orphans();
        // The suite's run-time folder as a fresh box has it: a RAM-disk copy
        // of the databases and its swap record, left by an earlier test of
        // this program, would be weighed against the fixture's copies below.
        std::filesystem::remove_all("/tmp/hvra_variables");
        for (const char* dir : {"/tmp/hvra_variables/sockets", "/tmp/hvra_variables/fifos", "/tmp/hvra_variables/db"})
            make_dirs(dir);
        write_file("/etc/hvrad/Halvora.db", read_file(binary_dir() + "/db/main.db"));
        write_file("/etc/hvrad/HalvoraTrack.db", read_file(binary_dir() + "/db/track.db"));
        install_standin("hvraswapdatabase.sh", "/usr/local/bin/hvraswapdatabase.sh");
        monitor_ = start_resource_monitor();
        ASSERT_TRUE(monitor_.ready(resource_monitor_ready()));
    }

    // A daemon the test left running would hold the suite's ports, sockets
    // and RAM-disk copies into the next test of the same program: it is
    // stopped as a box stops it, and whatever of its session outlives it is
    // killed.
    void TearDown() override {
        if (watchdog_ <= 0) return;
        if (process_alive(watchdog_)) {
            kill(watchdog_, SIGTERM);
            wait_for_exit(watchdog_, 30s);
        }
        if (!wait_until([&] { return session_members().empty(); }))
            for (pid_t pid : session_members()) kill(pid, SIGKILL);
        EXPECT_TRUE(wait_until([&] { return session_members().empty(); })) << "processes of the suite outlive it";
    }

    // The process table: the rows in this order (PROCESS_ORDER 1, 2, ...).
    static void table(const std::vector<Row>& rows) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open("/etc/hvrad/Halvora.db", &db), SQLITE_OK);
        sqlite3_exec(db, "DELETE FROM HVRAD_PROCESS_CONFIGURATION;", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO HVRAD_PROCESS_CONFIGURATION (ID, PROCESS_NAME, PROCESS_DESCRIPTION, "
                           "PROCESS_ORDER, PROCESS_DELAYONSTARTUP) VALUES (?1, ?2, ?3, ?4, ?5);",
                           -1, &insert, nullptr);
        int order = 0;
        for (const auto& row : rows) {
            sqlite3_bind_int(insert, 1, row.id);
            sqlite3_bind_text(insert, 2, row.name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, row.description.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 4, ++order);
            sqlite3_bind_text(insert, 5, row.delay.c_str(), -1, SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }

    // A SETVALUE of the clock object 40 that a test put in the main database,
    // in a child of its own so that a core that never answers cannot hold the
    // test: its answer, or -1 when none came in time.
    static int set_value(const std::string& value) {
        Process call = Process::fork_function([value] {
            return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_RUNONELEMENT,
                                   {"40", "SETVALUE", value, "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, nullptr,
                                   FSMCORE_WAITTIME);
        });
        const int status = call.wait(30s);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static void write_conf(const std::string& extra = "") {
        write_file(kConf,
                   "HVRA_OWNER root\nHVRA_GROUP root\nHVRA_LOG_LEVEL 3\nHVRA_MACHINE_ETHERNET_INTERFACE lo\n" + extra);
    }

    // Starts hvrad -v and waits for the end of the first run of its first pass.
    void start(const std::string& extra_conf = "") {
        write_conf(extra_conf);
        // The daemon keeps the starter's output, so on failure its dump is
        // what the suite printed.
        starter_ = Process::start_program("hvrad", {built("src/supervisor/hvrad"), "-v", "-f", kConf});
        ASSERT_TRUE(exited_with(starter_.wait(), 0)) << starter_.output();
        watchdog_ = static_cast<pid_t>(std::stol(read_file("/var/run/hvrad.pid")));
        ASSERT_TRUE(wait_for_first_runs(1));
    }

    bool wait_for_first_runs(size_t n) {
        return wait_until([&] { return count_of(out(), "exiting Halvora Suite first-run now") >= n; }, 30s);
    }

    std::string out() const {
        return std::regex_replace(starter_.output(), std::regex("\33\\[[0-9;]*m"), "");
    }

    // A line the watchdog itself wrote (its pid in front, as -v prints it).
    std::string own(const std::string& line) const { return "<" + std::to_string(watchdog_) + "> " + line; }

    // The launcher's entering line for `launcher` with `delay`.
    std::string entering(const std::string& launcher, long delay) const {
        return own("[hvrad] entering process->" + launcher + " (int delay = " + std::to_string(delay) + ")");
    }

    // Pids the watchdog started with `label`, in the order of their starts,
    // in what it has printed so far or in `text`.
    std::vector<pid_t> started(const std::string& label) const { return started(label, out()); }
    std::vector<pid_t> started(const std::string& label, const std::string& text) const {
        std::vector<pid_t> pids;
        const std::regex line(std::to_string(watchdog_) + "> \\[hvrad\\] " +
                              std::regex_replace(label, std::regex(R"([()])"), R"(\$&)") + " started with pid (\\d+)");
        for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
            pids.push_back(std::stoi((*it)[1]));
        return pids;
    }

    // What the suite printed up to the end of the n-th first run (all of it
    // when there are fewer): the starts of the passes, without those of the
    // full checks that follow.
    std::string up_to_first_run(size_t n) const {
        const std::string text = out();
        const std::string end = "exiting Halvora Suite first-run now";
        size_t at = 0;
        for (size_t i = 0; i < n; ++i) {
            at = text.find(end, i == 0 ? 0 : at + end.size());
            if (at == std::string::npos) return text;
        }
        return text.substr(0, at + end.size());
    }

    pid_t last_started(const std::string& label) const {
        const auto pids = started(label);
        return pids.empty() ? 0 : pids.back();
    }

    static size_t syslog_count(const std::string& fragment) {
        size_t n = 0;
        for (const auto& e : syslog_entries())
            if (e.message.find(fragment) != std::string::npos) ++n;
        return n;
    }

    // The live processes of the daemon's session (every process of the suite
    // is in it), after reaping the orphans of it that ended in our care.
    std::vector<pid_t> session_members() const {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::vector<pid_t> members;
        for (const auto& p : process_table())
            if (p.session == watchdog_ && p.state != 'Z') members.push_back(p.pid);
        return members;
    }

    // The signals the resource-monitor stand-in recorded, once it has
    // recorded any: its trap runs on the shell's own time, while the watchdog
    // has gone on to its next pass.
    static std::string monitor_signals() {
        const std::string record = "/var/run/resourcemonitor.signals";
        wait_until([&] { return !read_file(record).empty(); });
        return read_file(record);
    }

    Process monitor_;
    Process starter_;
    pid_t watchdog_ = 0;
};

}  // namespace hvratest

// Soak run of the supervisor (scripts/soak, `make soak`; not part of ctest):
// for HVRA_SOAK_MINUTES minutes (default 2) a random process of the suite is
// killed with SIGKILL every HVRA_SOAK_INTERVAL seconds (default 3), and after
// every kill the suite must come back complete with no zombie left among the
// watchdog's children and no orphan of the suite running on. At the end a
// SIGTERM must stop everything. HVRA_SOAK_SEED repeats a run.
//
// Between the kills rows are inserted through the main manager's request
// port; every insert it acknowledged must be stored at the end, in the
// working copy and, after a last swap, in flash: a crash and a restart may
// lose a write that was not answered, never one that was.
//
// The table names only processes that are restarted without limit, so the
// suite is complete again after any number of kills; the limits themselves
// are covered by the process tests.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dbmanager_clients.h"
#include "dbsettings_swapper.h"
#include "envutil.h"
#include "sqliteswapper_client.h"
#include "suite_fixture.h"

using namespace hvratest;

namespace {

long setting(const char* name, long fallback) {
    const char* text = getenv(name);
    return text != nullptr && *text != '\0' ? strtol(text, nullptr, 10) : fallback;
}

class Soak : public SuiteFixture {
protected:
    // The suite's processes by label, as the watchdog should keep them.
    const std::vector<std::string> labels_ = {"DBManager",        "DBManager (TRK)", "SQLiteSwapper",
                                              "FSMCore",          "FSMCoreKeepAlive", "FSMCoreTicker",
                                              "FSMCoreEchobusPoller", "VANTAGEGateway", "EIBGateway"};

    // Every label has a live process that the watchdog started last.
    bool complete() const {
        for (const auto& label : labels_) {
            const auto s = proc_stat(last_started(label));
            if (!s || s->state == 'Z' || s->ppid != watchdog_) return false;
        }
        return true;
    }

    // Children of the watchdog that ended and were not reaped.
    std::vector<pid_t> zombies() const {
        std::vector<pid_t> found;
        for (const auto& p : process_table())
            if (p.ppid == watchdog_ && p.state == 'Z') found.push_back(p.pid);
        return found;
    }

    // Pids with the name of their start line.
    std::string described(const std::vector<pid_t>& pids) const {
        std::string text;
        const std::string printed = out();
        for (pid_t pid : pids) {
            std::smatch m;
            const std::regex start("\\[hvrad\\] ([^\\n]*?) started with pid " + std::to_string(pid) + "\\n");
            text += " " + std::to_string(pid) + " (" +
                    (std::regex_search(printed, m, start) ? m[1].str() : std::string("?")) + ")";
        }
        return text;
    }

    // Processes of the suite whose parent is gone: adopted by us or by init.
    std::vector<pid_t> orphans() const {
        std::vector<pid_t> found;
        for (pid_t pid : session_members())
            if (const auto s = proc_stat(pid); s && pid != watchdog_ && (s->ppid == getpid() || s->ppid == 1))
                found.push_back(pid);
        return found;
    }
};

TEST_F(Soak, SuiteComesBackCompleteAfterEveryKill) {
    const long minutes = setting("HVRA_SOAK_MINUTES", 2);
    const long interval = setting("HVRA_SOAK_INTERVAL", 3);
    const auto seed = static_cast<unsigned>(setting("HVRA_SOAK_SEED", static_cast<long>(time(nullptr))));
    std::cout << "soak: " << minutes << " minute(s), a kill every " << interval << " s, seed " << seed << std::endl;
    std::mt19937 random(seed);

    table({{1, "FSMCore", "0"},
           {2, "FSMCoreKeepAlive", "200000"},
           {3, "FSMCoreTicker", "200000"},
           {4, "FSMCoreEchobusPoller", "0"},
           {5, "VANTAGEGateway", "0"},
           {6, "EIBGateway", "0"}});
    // The EIB gateway serves one section (its children are stand-ins).
    ASSERT_EQ(sqlite_exec("/etc/hvrad/Halvora.db",
                          "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) "
                          "VALUES (1, 'EIBEIBD', 'knxd', 'EIB', 1);"
                          "INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) "
                          "VALUES ('HVRA_EIB_EIBDTPUART_LOCATIONURL', 'local:/tmp/eib', 1);"),
              "");
    ASSERT_EQ(sqlite_exec("/etc/hvrad/Halvora.db", "CREATE TABLE SOAK_ROWS (V INTEGER PRIMARY KEY);"), "");
    start();

    std::vector<long> acknowledged;
    long next_row = 0;
    const auto insert_rows = [&] {
        for (int i = 0; i < 50; ++i, ++next_row) {
            int id = 0;
            if (dbmanager_insert_request(ghvra_database_internet_port,
                                         "INSERT INTO SOAK_ROWS (V) VALUES (" + std::to_string(next_row) + ")",
                                         id) == 0)
                acknowledged.push_back(next_row);
        }
    };
    const auto missing_in = [&](const std::string& file) {
        std::set<long> stored;
        std::istringstream rows(sqlite_exec(file, "SELECT V FROM SOAK_ROWS;"));
        for (std::string line; std::getline(rows, line);)
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) stored.insert(std::stol(line));
        long missing = 0;
        for (const long v : acknowledged) missing += stored.count(v) == 0 ? 1 : 0;
        return missing;
    };

    std::map<std::string, int> kills;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);
    while (std::chrono::steady_clock::now() < end) {
        // A restart waits for the next full check (every 5 s at most, driven
        // by the main manager's signs of life) plus the process's restart
        // delay: ten seconds more for the EIB gateway.
        ASSERT_TRUE(wait_until([&] { return complete(); }, 60s)) << "incomplete after " << kills.size() << " kinds";
        ASSERT_TRUE(wait_until([&] { return zombies().empty() && orphans().empty(); }, 15s))
            << "zombies:" << described(zombies()) << "; orphans:" << described(orphans());

        insert_rows();
        const std::string& victim = labels_[random() % labels_.size()];
        ASSERT_EQ(kill(last_started(victim), SIGKILL), 0) << victim;
        ++kills[victim];
        std::this_thread::sleep_for(std::chrono::seconds(interval));  // pacing, not a wait for anything
    }
    ASSERT_TRUE(wait_until([&] { return complete(); }, 60s));
    insert_rows();

    // Every acknowledged row is stored: in the working copy, and in flash
    // once the swapper has written it back.
    std::cout << "soak: rows acknowledged " << acknowledged.size() << " of " << next_row << std::endl;
    EXPECT_EQ(missing_in("/tmp/hvra_variables/db/Halvora.db"), 0) << "acknowledged rows lost";
    ASSERT_TRUE(wait_until([] {
        return sqliteswapper_local_request_withpayload(ghvra_sqliteswapper_socket_file, "SWAPONDEMAND",
                                                       "database-now-internal") == 0;
    }, 60s));
    EXPECT_EQ(missing_in("/etc/hvrad/Halvora.db"), 0) << "acknowledged rows lost in flash";

    std::cout << "soak: kills";
    for (const auto& [label, n] : kills) std::cout << " " << label << "=" << n;
    std::cout << "; passes " << count_of(out(), "exiting Halvora Suite first-run now") << std::endl;

    ASSERT_EQ(kill(watchdog_, SIGTERM), 0);
    EXPECT_TRUE(exited_with(wait_for_exit(watchdog_), 0));
    EXPECT_TRUE(wait_until([&] { return session_members().empty(); }));
}

}  // namespace

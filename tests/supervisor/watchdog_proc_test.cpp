// The watchdog inside hvrad, as a process in the sandbox, on a fixture copy of
// the main database with a process table of the test's own: start order and
// delays, process groups, restart limits and their message, unknown names and
// bad values in the table, a database manager that dies, SIGHUP and SIGTERM.
//
// Table rows name gateways, whose bodies do not matter here: the tests watch
// the watchdog's own lines (forks with their delays, checks, stops) and the
// process table of the system, not what a body does.
#include <gtest/gtest.h>
#include <signal.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dbmanager_clients.h"
#include "dbsettings_core.h"
#include "dbsettings_eib.h"
#include "envutil.h"
#include "knxd_bus.h"
#include "suite_fixture.h"
#include "unique_fd.h"

using namespace hvratest;

namespace {

using Watchdog = SuiteFixture;

TEST_F(Watchdog, StartsTheBaseProcessesThenTheTableInOrderEachInAGroupOfItsOwn) {
    table({{1, "VANTAGEGateway", "1000000"}, {2, "ELKRONGateway", "0"}, {7, "EIBDGateway"}, {9, "eibdgateway"}});
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string text = out();
    // Forked in table order, each with its own delay; the EIBD rows with their ids.
    EXPECT_TRUE(in_order(text, {entering("start_DBManager", 100), entering("start_DBManagerTrack", 150),
                                entering("start_SQLiteSwapper", 500),
                                "[hvrad] DBManager is running: read from database other suite processes",
                                "[hvrad] Other <4> suite processes loaded",
                                entering("start_VANTAGEGateway", 1000000), entering("start_ELKRONGateway", 0),
                                own("[hvrad] entering process->start_EIBDGateway (int delay = 0, int custom_pid = 7)"),
                                own("[hvrad] entering process->start_EIBDGateway (int delay = 0, int custom_pid = 9)"),
                                own("[hvrad] startutil->perform_watchdog going to sleep 1000000 microseconds after first run")}));

    std::vector<pid_t> suite;
    for (const char* label : {"DBManager", "DBManager (TRK)", "SQLiteSwapper", "VANTAGEGateway", "ELKRONGateway"})
        suite.push_back(last_started(label));
    for (pid_t pid : started("EIBDGateway")) suite.push_back(pid);
    ASSERT_EQ(suite.size(), 7u);
    for (pid_t pid : suite) {
        const auto s = proc_stat(pid);
        ASSERT_TRUE(s) << pid;
        EXPECT_EQ(s->ppid, watchdog_) << pid;
        EXPECT_EQ(s->pgrp, pid) << pid;
        EXPECT_EQ(s->session, watchdog_) << pid;
    }
    // A signal to the watchdog's own group reaches none of them.
    for (const auto& p : process_table()) {
        if (p.pgrp == watchdog_) {
            EXPECT_EQ(p.pid, watchdog_);
        }
    }
}

TEST_F(Watchdog, LimitsStartsPerNameAndRestartsWithTheLongerDelay) {
    std::vector<Row> rows;
    for (int i = 0; i < 6; ++i) rows.push_back({11 + i, "TUTONDOMondoTGateway", "1000"});
    for (int i = 0; i < 6; ++i) rows.push_back({21 + i, "SOLVOAUDIOGateway", "2000"});
    rows.push_back({30, "FSMCoreEchobusPoller", "3000"});
    table(rows);
    ASSERT_NO_FATAL_FAILURE(start());
    // First run: five of each name, the sixth refused with one message.
    EXPECT_EQ(count_of(out(), entering("start_TUTONDOMondoTGateway", 1000)), 5u);
    EXPECT_EQ(count_of(out(), entering("start_SOLVOAUDIOGateway", 2000)), 5u);
    ASSERT_TRUE(syslog_caught_up());
    const std::string mondot_limit =
        "perform_watchdog->error: cannot perform TUTONDOMondoTGateway for 5 times, starts go on after a wait of 1 s";
    EXPECT_EQ(syslog_count(mondot_limit), 1u);
    EXPECT_EQ(syslog_count("perform_watchdog->error: cannot perform SOLVOAUDIOGateway for 5 times"), 1u);

    for (const char* label : {"TUTONDOMondoTGateway", "SOLVOAUDIOGateway", "FSMCoreEchobusPoller"}) {
        const pid_t victim = last_started(label);
        ASSERT_GT(victim, 0) << label;
        kill(victim, SIGKILL);
    }
    // The next full check: TUTONDOMondoTGateway has had its five starts in this
    // pass, so its sixth row and the killed one start after waits, with no
    // second limit line; SOLVOAUDIOGateway counts only at the first run, so the killed one, the
    // sixth row and any instance that ended by itself (a real gateway without
    // its settings) start now, ten seconds later than their rows say, with no second
    // refusal; the ECHOBUS poller is never limited. The table's last row
    // starting marks the check's end.
    ASSERT_TRUE(wait_until([&] { return count_of(out(), entering("start_FSMCoreEchobusPoller", 3000)) == 2; }, 30s));
    const std::string text = out();
    ASSERT_TRUE(syslog_caught_up());
    EXPECT_TRUE(
        syslog_contains("startutil->perform_watchdog: The 'TUTONDOMondoTGateway' has exited, trying to reactivate it"));
    EXPECT_GE(count_of(text, "[hvrad] entering process->start_TUTONDOMondoTGateway"), 6u);
    EXPECT_EQ(syslog_count(mondot_limit), 1u);
    const size_t restarts = count_of(text, entering("start_SOLVOAUDIOGateway", 10002000));
    EXPECT_GE(restarts, 2u);
    EXPECT_EQ(count_of(text, "[hvrad] entering process->start_SOLVOAUDIOGateway"), 5u + restarts);
    EXPECT_EQ(syslog_count("perform_watchdog->error: cannot perform SOLVOAUDIOGateway for 5 times"), 1u);
}

// Whether a process listens at the path or the loopback port: a plain
// connect, which the suite's client helpers would log when refused.
bool local_socket_accepts(const std::string& path) {
    const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return fd && connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool loopback_port_accepts(int port) {
    const UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd && connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The suite on the demo plant's KNX line (knxd on a dummy bus), with a
// process table of the test's own.
class WatchdogOnTheDemoPlant : public SuiteFixture {
protected:
    void start_plant(const std::vector<Row>& rows) {
        write_file("/etc/hvrad/Halvora.db", read_file(binary_dir() + "/db/main-demo.db"));
        for (const char* script : {"hvraflushdatabase.sh", "hvrasetsourceaddress.sh"})
            install_standin(script, std::string("/usr/local/bin/") + script);
        make_dirs("/tmp/RWmvxs/hvrad");
        ASSERT_NO_FATAL_FAILURE(bus_.start());
        table(rows);
        ASSERT_NO_FATAL_FAILURE(start());
    }
    KnxdBus bus_;
};

// Whatever ends a process, the watchdog starts it again for as long as the
// pass lasts. One process of each limit kind (the core: none; the EIBD
// gateway: five starts in the pass; the EIB gateway: five at the first run),
// killed seven times, each time once it serves again: each is back after its
// seventh death, and the EIBD gateway's limit line, for the waits that began
// at its sixth start, is logged once.
TEST_F(WatchdogOnTheDemoPlant, AProcessOfEveryLimitKindIsBackAfterItsSeventhDeath) {
    ASSERT_NO_FATAL_FAILURE(start_plant({{1, "FSMCore"}, {4, "EIBDGateway"}, {5, "EIBGateway"}}));

    struct Subject {
        const char* label;  // of its start lines
        std::function<bool()> serves;
        pid_t victim = 0;
    };
    Subject subjects[] = {
        {"FSMCore", [] { return local_socket_accepts(ghvra_fsmcommand_socket_file); }},
        {"EIBDGateway", [] { return loopback_port_accepts(ghvra_eibdnotify_internet_port); }},
        {"EIBGateway", [] { return local_socket_accepts(ghvra_eibcommand_socket_file); }},
    };
    // Its newest process, started after the last kill, is up and serves.
    const auto serving = [&](const Subject& s) {
        const pid_t newest = last_started(s.label);
        return newest > 0 && newest != s.victim && process_alive(newest) && s.serves();
    };
    // A restart of the gateways waits ten seconds more than their rows say,
    // and past the limit up to eight seconds before it.
    constexpr auto kBack = 60s;
    for (int kill_number = 1; kill_number <= 7; ++kill_number) {
        for (Subject& s : subjects) {
            ASSERT_TRUE(wait_until([&] { return serving(s); }, kBack))
                << s.label << " does not serve before kill " << kill_number << "\n" << out();
            s.victim = last_started(s.label);
            ASSERT_EQ(kill(s.victim, SIGKILL), 0) << s.label;
        }
    }
    for (const Subject& s : subjects) {
        EXPECT_TRUE(wait_until([&] { return serving(s); }, kBack)) << s.label << " after its seventh death\n" << out();
        EXPECT_EQ(started(s.label).size(), 8u) << s.label;
    }
    ASSERT_TRUE(syslog_caught_up());
    EXPECT_EQ(syslog_count("perform_watchdog->error: cannot perform EIBDGateway for 5 times, starts go on after a "
                           "wait of 1 s"),
              1u);
    EXPECT_EQ(syslog_count("perform_watchdog->error: cannot perform"), 1u);
}

// Only deaths in a row lengthen the waits: a process that ran for a minute
// before it ended starts its name's count over, so five more starts follow at
// once and the limit line is written again when the waits begin anew.
TEST_F(WatchdogOnTheDemoPlant, AMinutesRunStartsTheCountOver) {
    ASSERT_NO_FATAL_FAILURE(start_plant({{6, "EIBDBusMonitorGateway"}}));
    const std::string label = "EIBDBUSMONITORGateway";
    const std::string limit_line = "perform_watchdog->error: cannot perform EIBDBUSMONITORGateway for 5 times";
    pid_t victim = 0;
    const auto back = [&] {
        const pid_t newest = last_started(label);
        return newest > 0 && newest != victim && process_alive(newest);
    };
    // Five deaths in a row: the sixth start is the first past the limit.
    const auto kill_in_a_row = [&](int kills) {
        for (int i = 0; i < kills; ++i) {
            ASSERT_TRUE(wait_until(back, 30s)) << "before kill " << i + 1 << "\n" << out();
            victim = last_started(label);
            ASSERT_EQ(kill(victim, SIGKILL), 0);
        }
    };
    ASSERT_NO_FATAL_FAILURE(kill_in_a_row(5));
    ASSERT_TRUE(wait_until(back, 30s)) << out();
    ASSERT_TRUE(syslog_caught_up());
    EXPECT_EQ(syslog_count(limit_line), 1u);
    // A minute's steady run; then its death and five more in a row reach the
    // limit anew.
    const pid_t steady = last_started(label);
    ASSERT_FALSE(wait_until([&] { return !process_alive(steady); }, 61s)) << "it ended by itself\n" << out();
    ASSERT_NO_FATAL_FAILURE(kill_in_a_row(6));
    ASSERT_TRUE(wait_until(back, 30s)) << out();
    ASSERT_TRUE(syslog_caught_up());
    EXPECT_EQ(syslog_count(limit_line), 2u);
    EXPECT_EQ(started(label).size(), 12u);
}

TEST_F(Watchdog, UnknownNameStopsTheFirstRunAndIsToldAtEveryFullCheck) {
    table({{1, "VANTAGEGateway"},
           {2, "ELKRONGateway"},
           {3, "NoSuchGateway"},
           {4, "ibsgateway", "4000"},  // names are compared without regard to case
           {5, "VIVALDIGateway"}});
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string unsupported = "perform_watchdog->error: unsupported process name 'NoSuchGateway'";
    EXPECT_TRUE(in_order(out(), {entering("start_VANTAGEGateway", 0), entering("start_ELKRONGateway", 0), unsupported,
                                 "exiting Halvora Suite first-run now"}));
    EXPECT_TRUE(started("IBSGateway").empty());
    EXPECT_TRUE(started("VIVALDIGateway").empty());
    // The rows after it start at the first full check, as ended ones.
    ASSERT_TRUE(wait_until([&] { return !started("VIVALDIGateway").empty(); }, 30s));
    EXPECT_TRUE(in_order(out(), {"exiting Halvora Suite first-run now", unsupported, entering("start_IBSGateway", 4000),
                                 entering("start_VIVALDIGateway", 0)}));
    EXPECT_EQ(started("VANTAGEGateway").size(), 1u);
}

struct BadRow {
    const char* label;
    Row row;
    const char* message;
};

void PrintTo(const BadRow& row, std::ostream* os) { *os << row.label; }

class BadTableRow : public Watchdog, public testing::WithParamInterface<BadRow> {};

TEST_P(BadTableRow, EndsTheLoadingAtThatRow) {
    table({{1, "VANTAGEGateway"}, GetParam().row, {3, "IBSGateway"}});
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(in_order(out(), {GetParam().message, "[hvrad] Other <1> suite processes loaded"}));
    // Not loaded means not started, also by the full checks that follow.
    ASSERT_TRUE(wait_for_syslog("startutil->perform_watchdog: The 'VANTAGEGateway' still running", 30s));
    EXPECT_TRUE(started("ELKRONGateway").empty());
    EXPECT_TRUE(started("IBSGateway").empty());
    EXPECT_EQ(started("VANTAGEGateway").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadTableRow,
    testing::Values(
        BadRow{"LettersInTheDelay",
               {2, "ELKRONGateway", "12abc"},
               "processes->validate_hvradprocess_delayonstartup strtol failed with error 'Success' for DelayOnStartup, "
               "cannot convert into numeric value '12abc'"},
        // Beyond int the delay would turn negative in the record.
        BadRow{"DelayBeyondInt",
               {2, "ELKRONGateway", "3000000000"},
               "processes->validate_hvradprocess_delayonstartup strtol failed with error 'Numerical result out of "
               "range' for DelayOnStartup, cannot convert into numeric value '3000000000'"},
        BadRow{"NoDescription",
               {2, "ELKRONGateway", "0", ""},
               "perform_watchdog->error: Invalid request field 'Description' value 'null'"}),
    [](const testing::TestParamInfo<BadRow>& p) { return p.param.label; });

struct ManagerEnd {
    const char* name;
    const char* label;  // as the launcher names it
    const char* code;
    const char* message;
};

void PrintTo(const ManagerEnd& end, std::ostream* os) { *os << end.name; }

class DatabaseManagerEnds : public Watchdog, public testing::WithParamInterface<ManagerEnd> {};

TEST_P(DatabaseManagerEnds, StopsThePassTellsTheResourceMonitorAndStartsAgain) {
    table({{1, "VANTAGEGateway"}, {2, "ELKRONGateway"}});
    ASSERT_NO_FATAL_FAILURE(start());
    const std::vector<pid_t> first_pass = {last_started("DBManager"), last_started("DBManager (TRK)"),
                                           last_started("SQLiteSwapper"), last_started("VANTAGEGateway"),
                                           last_started("ELKRONGateway")};
    kill(last_started(GetParam().label), SIGKILL);

    ASSERT_TRUE(wait_for_first_runs(2));
    EXPECT_TRUE(in_order(out(), {std::string("perform_watchdog exists with retun code ") + GetParam().code,
                                 GetParam().message, "[hvrad] Sending SIGTERM to process group 'ELKRONGateway'",
                                 "[hvrad] Sending SIGKILL to process group 'SQLiteSwapper'",
                                 entering("start_DBManager", 100), entering("start_VANTAGEGateway", 0)}));
    EXPECT_EQ(monitor_signals(), "25\n");
    // No process of the first pass is left beside the second.
    for (pid_t pid : first_pass) EXPECT_FALSE(proc_stat(pid)) << pid;
    // The starts of the two passes: a full check after them restarts a
    // swapper that ended on its own (below).
    const std::string passes = up_to_first_run(2);
    for (const char* label : {"DBManager", "DBManager (TRK)", "SQLiteSwapper", "VANTAGEGateway", "ELKRONGateway"}) {
        const std::vector<pid_t> pids = started(label, passes);
        ASSERT_EQ(pids.size(), 2u) << label;
        // The new swapper begins 500 microseconds after its fork, the managers
        // 100 and 150: on a busy machine its start-up swap can reach the track
        // manager before that listens, and then it ends at once, as it must,
        // to be started again by the next full check. Anything else that ended
        // it (a stop of the first pass reaching the second, say) fails here.
        // (Read after the process was found gone: its line comes before its end.)
        const auto swapper_refused = [&] {
            return std::string(label) == "SQLiteSwapper" &&
                   out().find("<" + std::to_string(pids[1]) +
                              "> [hvrad] SQLiteSwapperutil->perform_SQLiteSwapper error: cannot send request onto "
                              "dbmanager_trk internet port. The return value is") != std::string::npos;
        };
        EXPECT_TRUE(process_alive(pids[1]) || swapper_refused()) << label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Managers, DatabaseManagerEnds,
    testing::Values(
        ManagerEnd{"Main", "DBManager", "320", "startutil->start_watchdog error: DBManager has stopped, performing a total cleanup"},
        ManagerEnd{"Track", "DBManager (TRK)", "324",
                   "startutil->start_watchdog error: DBManagerTRK has stopped, performing a total cleanup"}),
    [](const testing::TestParamInfo<ManagerEnd>& p) { return std::string(p.param.name); });

TEST_F(Watchdog, AlarmWithTheMainManagerAliveOnlyTellsAndTheSuiteRunsOn) {
    // An alarm period shorter than the full checks' five seconds: the alarm
    // fires between them, finds the main manager running and is cleared.
    table({{1, "VANTAGEGateway"}});
    ASSERT_NO_FATAL_FAILURE(start("HVRA_WATCHDOG_TIMER 1\n"));
    ASSERT_TRUE(wait_for_syslog("startutil->perform_watchdog: The DBManager 'DBManager' still running, probably clock "
                                "shift",
                                20s));
    EXPECT_TRUE(syslog_contains("startutil->watchdog_signals_handler: watchdog receive a SIGALARM"));
    EXPECT_TRUE(syslog_contains("startutil->perform_watchdog with error: no process signaling since 1 seconds, check..."));
    EXPECT_FALSE(syslog_contains("perform_watchdog exists with retun code"));
    EXPECT_TRUE(process_alive(last_started("VANTAGEGateway")));
}

// A database manager that is stopped gives no sign of life and answers no
// query (the track process on its own port: its privilege process runs on):
// it is ended and the suite starts a new pass, instead of an endless
// "probably clock shift".
struct StoppedManager {
    const char* name;
    const char* label;   // of its start line
    const char* record;  // in the watchdog's lines
    const char* cleanup;
    const char* code;
};

class StoppedManagers : public SuiteFixture, public testing::WithParamInterface<StoppedManager> {};

TEST_P(StoppedManagers, StoppedManagerIsEndedAndTheSuiteStartsAgain) {
    constexpr int kPeriod = 2;
    table({{1, "VANTAGEGateway"}});
    ASSERT_NO_FATAL_FAILURE(start("HVRA_WATCHDOG_TIMER " + std::to_string(kPeriod) + "\n"));
    const pid_t stopped = last_started(GetParam().label);
    ASSERT_EQ(kill(stopped, SIGSTOP), 0);
    // Three silent periods, then an alarm (one period apart at most) and the
    // probe's own period.
    const auto bound = 5 * std::chrono::seconds(kPeriod) + 4s;
    ASSERT_TRUE(wait_until([&] { return last_started(GetParam().label) != stopped; }, bound));
    EXPECT_TRUE(wait_until([&] { return process_alive(last_started(GetParam().label)); }));
    EXPECT_TRUE(wait_until([&] { return !process_alive(stopped); }));
    ASSERT_TRUE(wait_for_syslog(std::string("startutil->start_watchdog error: ") + GetParam().cleanup, 10s));
    EXPECT_TRUE(syslog_contains(std::string("The DBManager '") + GetParam().record +
                                "' gives no sign of life and does not answer, ending it"));
    EXPECT_TRUE(syslog_contains(std::string("perform_watchdog exists with retun code ") + GetParam().code));
}

INSTANTIATE_TEST_SUITE_P(
    Managers, StoppedManagers,
    testing::Values(StoppedManager{"Main", "DBManager", "DBManager",
                                   "DBManager does not respond, performing a total cleanup delaying Swapper step 1",
                                   "301"},
                    StoppedManager{"Track", "DBManager (TRK)", "DBManagerTrk",
                                   "DBManagerTRK does not respond, performing a total cleanup delaying Swapper step 1",
                                   "323"}),
    [](const testing::TestParamInfo<StoppedManager>& p) { return std::string(p.param.name); });

// The same in the demo's running suite (core, keep-alive, ticker, the KNX
// gateways on knxd), whose managers wake every second: the other manager's
// signs wake the watchdog far more often than its alarm period, and its full
// checks re-arm the alarm every five seconds, so the alarm never fires. The
// stopped manager must be found by its own silence all the same, and a new
// one must serve its endpoint.
struct StoppedInARunningSuite {
    const char* name;
    const char* label;
    const char* record;
    const char* code;
    bool (*serves)();
};

void PrintTo(const StoppedInARunningSuite& c, std::ostream* os) { *os << c.name; }

bool main_manager_serves() {
    std::unique_ptr<queryresults> results;
    return make_DBManager_local_query("SELECT 1;", results) == 0 && results->ResponseStatus.rfind("DBMG-000", 0) == 0;
}

bool track_manager_serves() {
    std::string length, status, payload_length, payload;
    return dbmanager_track_socket_request(ghvra_database_trk_internet_port, std::string(dbmcodec::kDmlSql), "SELECT",
                                          "9", "SELECT 1;", length, status, payload_length, payload) == 0 &&
           (status + payload).find("DBMG-000") != std::string::npos;
}

class StoppedInTheDemoSuite : public SuiteFixture, public testing::WithParamInterface<StoppedInARunningSuite> {};

TEST_P(StoppedInTheDemoSuite, IsReplacedAlthoughTheOtherProcessesKeepSignalling) {
    // Longer than the full checks' five seconds, so that only a check that
    // runs at every wake-up can find the hang.
    constexpr int kPeriod = 8;
    write_file("/etc/hvrad/Halvora.db", read_file(binary_dir() + "/db/main-demo.db"));
    for (const char* script : {"hvraflushdatabase.sh", "hvrasetsourceaddress.sh"})
        install_standin(script, std::string("/usr/local/bin/") + script);
    make_dirs("/tmp/RWmvxs/hvrad");
    KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    ASSERT_NO_FATAL_FAILURE(
        start("HVRA_WATCHDOG_TIMER " + std::to_string(kPeriod) + "\nHVRA_DATABASE_SERVICE_TIMEOUT 1\n"));
    const std::string keepalive = "FSMCoreKeepAliveutil->perform_FSMCoreKeepAlive request sended onto fsmcommand socket";
    ASSERT_TRUE(wait_until([&] { return count_of(out(), keepalive) >= 2; }, 20s)) << out();
    const std::string sign = own("[hvrad] Receive a SIGALIVE from DBManager processes");

    const pid_t stopped = last_started(GetParam().label);
    ASSERT_GT(stopped, 0);
    ASSERT_EQ(kill(stopped, SIGSTOP), 0);
    const size_t signs_at_stop = count_of(out(), sign);
    // Three silent periods, the probe's own period, and the stop of the pass.
    const auto bound = 4 * std::chrono::seconds(kPeriod) + 20s;
    ASSERT_TRUE(wait_until([&] { return last_started(GetParam().label) != stopped; }, bound)) << out();
    // The other manager went on signalling meanwhile: the watchdog was woken
    // throughout.
    EXPECT_GT(count_of(out(), sign), signs_at_stop + 10);
    ASSERT_TRUE(wait_for_syslog(std::string("The DBManager '") + GetParam().record +
                                    "' gives no sign of life and does not answer, ending it",
                                10s));
    EXPECT_TRUE(syslog_contains(std::string("perform_watchdog exists with retun code ") + GetParam().code));
    EXPECT_TRUE(wait_until([&] { return !process_alive(stopped); }));
    EXPECT_TRUE(wait_until(GetParam().serves, 20s)) << out();
    EXPECT_TRUE(process_alive(last_started(GetParam().label)));
    EXPECT_EQ(monitor_signals(), "25\n");
}

INSTANTIATE_TEST_SUITE_P(
    Managers, StoppedInTheDemoSuite,
    testing::Values(StoppedInARunningSuite{"Main", "DBManager", "DBManager", "301", main_manager_serves},
                    StoppedInARunningSuite{"Track", "DBManager (TRK)", "DBManagerTrk", "323", track_manager_serves}),
    [](const testing::TestParamInfo<StoppedInARunningSuite>& p) { return std::string(p.param.name); });

// A box's /tmp is emptied at every boot. Until the boot has made the suite's
// folders again no database manager can open its endpoint, and each pass ends
// at once: the passes then begin after waits of 1 s, doubling, so that ten
// seconds hold a few of them, not a storm; the failed bind names its path; and
// the suite comes up once the folders are there.
TEST_F(Watchdog, WithoutItsBootFoldersThePassesBeginAfterLengtheningWaitsUntilTheFoldersAppear) {
    table({{1, "VANTAGEGateway"}});
    std::filesystem::remove_all("/tmp/hvra_variables");
    write_conf();
    starter_ = Process::start_program("hvrad", {built("src/supervisor/hvrad"), "-v", "-f", kConf});
    ASSERT_TRUE(exited_with(starter_.wait(), 0)) << starter_.output();
    watchdog_ = static_cast<pid_t>(std::stol(read_file("/var/run/hvrad.pid")));
    const std::string bind_line = "utility->make_local_socket bind failed with error 'No such file or directory' for '" +
                                  ghvra_database_socket_file + "'";
    const std::string pass_end = "startutil->start_watchdog error: perform_watchdog exists with retun code";
    ASSERT_TRUE(wait_for_syslog(pass_end, 30s)) << out();

    // Ten seconds from the end of the first pass: the watchdog lives through
    // them, and each pass is a few lines of syslog and console.
    const size_t syslog_before = syslog_lines().size();
    const size_t console_before = count_of(out(), "\n");
    // Ten seconds of the clock: wait_until stretches its own bound under the
    // emulator, and the count is of the passes that ten seconds hold.
    const auto window_end = std::chrono::steady_clock::now() + 10s;
    wait_until([&] { return !process_alive(watchdog_) || std::chrono::steady_clock::now() >= window_end; }, 20s);
    ASSERT_TRUE(process_alive(watchdog_)) << out();
    ASSERT_TRUE(syslog_caught_up());
    const std::vector<std::string> lines = syslog_lines();
    size_t passes = 0;
    for (size_t i = syslog_before; i < lines.size(); ++i)
        if (lines[i].find(pass_end) != std::string::npos) ++passes;
    std::cout << "in 10 s: " << lines.size() - syslog_before << " syslog lines, "
              << count_of(out(), "\n") - console_before << " console lines, " << passes << " passes ended\n";
    // Waits of 1, 2 and 4 s end within the ten seconds, the next of 8 s not.
    EXPECT_LE(passes, 3u) << out();
    EXPECT_TRUE(syslog_contains(bind_line)) << out();
    // The third wait is told as the third pass ends, which on a slow
    // machine may be after the ten seconds.
    EXPECT_TRUE(wait_until([&] {
        return in_order(out(), {"the suite starts again after a wait of 1 s", "after a wait of 2 s",
                                "after a wait of 4 s"});
    })) << out();

    for (const char* dir : {"/tmp/hvra_variables/sockets", "/tmp/hvra_variables/fifos", "/tmp/hvra_variables/db"})
        make_dirs(dir);
    ASSERT_TRUE(wait_for_first_runs(1)) << out();
    EXPECT_TRUE(wait_until([&] { return process_alive(last_started("VANTAGEGateway")); })) << out();
}

// A stop does not wait for the next pass: SIGTERM ends the wait between two
// passes at once, as it ends every wait of the watchdog.
TEST_F(Watchdog, SigtermEndsTheWaitBeforeTheNextPass) {
    std::filesystem::remove_all("/tmp/hvra_variables");
    write_conf();
    starter_ = Process::start_program("hvrad", {built("src/supervisor/hvrad"), "-v", "-f", kConf});
    ASSERT_TRUE(exited_with(starter_.wait(), 0)) << starter_.output();
    watchdog_ = static_cast<pid_t>(std::stol(read_file("/var/run/hvrad.pid")));
    ASSERT_TRUE(wait_until([&] { return out().find("the suite starts again after a wait of 8 s") != std::string::npos; },
                           30s))
        << out();
    ASSERT_EQ(kill(watchdog_, SIGTERM), 0);
    EXPECT_TRUE(exited_with(wait_for_exit(watchdog_, 30s), 0)) << out();
    // Stopped in the wait: no pass began after it.
    const std::string text = out();
    const std::string after_wait = text.substr(text.rfind("after a wait of 8 s"));
    EXPECT_NE(after_wait.find("[hvrad] Exiting program (uptime: "), std::string::npos) << text;
    EXPECT_EQ(after_wait.find("entering process->start_DBManager"), std::string::npos) << text;
}

TEST_F(Watchdog, SighupStopsEveryGroupRereadsTheConfigurationAndStartsANewPass) {
    table({{1, "VANTAGEGateway"}, {2, "ELKRONGateway"}});
    ASSERT_NO_FATAL_FAILURE(start());
    write_conf("HVRA_WATCHDOG_TIMER 77\n");
    ASSERT_EQ(kill(watchdog_, SIGHUP), 0);
    ASSERT_TRUE(wait_for_first_runs(2));
    std::vector<std::string> sequence = {"[hvrad] Receive a SIGHUP, reload service configuration"};
    for (const char* signal : {"SIGTERM", "SIGKILL"})
        for (const char* name : {"ELKRONGateway", "VANTAGEGateway", "SQLiteSwapper", "DBManagerTrk", "DBManager"})
            sequence.push_back(std::string("[hvrad] Sending ") + signal + " to process group '" + name + "'");
    for (const char* line : {"[hvrad] Parsing configuration file '/etc/hvrad/hvrad.conf'...",
                             "[hvrad] HVRA_WATCHDOG_TIMER = '77'", "[hvrad] Setting system logger mask...",
                             "[hvrad] Getting IP address from selected interface...",
                             "[hvrad] Getting MAC address from selected interface...",
                             // Whichever manager the next wake-up finds ended first.
                             "has stopped, performing a total cleanup"})
        sequence.push_back(line);
    sequence.push_back(entering("start_VANTAGEGateway", 0));
    EXPECT_TRUE(in_order(out(), sequence));
    EXPECT_EQ(monitor_signals(), "25\n");
    // A reload is no failure: the new pass follows at once.
    EXPECT_EQ(count_of(out(), "the suite starts again after a wait"), 0u) << out();
    EXPECT_EQ(started("ELKRONGateway").size(), 2u);
    EXPECT_TRUE(process_alive(last_started("ELKRONGateway")));
    // That pass ending early is one, whatever ended the pass before it.
    ASSERT_EQ(kill(last_started("DBManager"), SIGKILL), 0);
    ASSERT_TRUE(wait_for_first_runs(3)) << out();
    EXPECT_EQ(count_of(out(), "the suite starts again after a wait of 1 s"), 1u) << out();
}

// Reloads that come faster than a pass wait join into one: a SIGHUP every
// 0.1 s for 10 s restarts the family a few times, not at each one, and the
// family runs again once they stop.
TEST_F(Watchdog, SighupsFasterThanAPassWaitJoinIntoFewReloads) {
    table({{1, "VANTAGEGateway"}});
    ASSERT_NO_FATAL_FAILURE(start());
    constexpr int kSighups = 100;
    for (int i = 0; i < kSighups; ++i) {
        ASSERT_EQ(kill(watchdog_, SIGHUP), 0);
        std::this_thread::sleep_for(100ms);  // the sender's pace
    }
    const std::string reload = "[hvrad] Receive a SIGHUP, reload service configuration";
    // A SIGHUP still pending is taken at the new pass's first wait, before
    // its first run: a first run after the last reload leaves none to come.
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string text = out();
            const size_t last = text.rfind(reload);
            return last != std::string::npos && text.find("exiting Halvora Suite first-run now", last) != std::string::npos;
        },
        60s))
        << out();
    const size_t reloads = count_of(out(), reload);
    EXPECT_GE(reloads, 2u);
    EXPECT_LE(reloads, 6u) << "reloads for " << kSighups << " SIGHUPs";
    EXPECT_TRUE(wait_until([&] { return process_alive(last_started("VANTAGEGateway")); })) << out();
}

TEST_F(Watchdog, SigtermStopsEveryGroupInReverseOrderAndLeavesNoProcessBehind) {
    table({{1, "FSMCore"}, {2, "VANTAGEGateway"}, {3, "ELKRONGateway"}});
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(kill(watchdog_, SIGTERM), 0);
    EXPECT_TRUE(exited_with(wait_for_exit(watchdog_), 0));
    std::vector<std::string> sequence;
    for (const char* signal : {"SIGTERM", "SIGKILL"})
        for (const char* name : {"ELKRONGateway", "VANTAGEGateway", "FSMCore", "SQLiteSwapper", "DBManagerTrk",
                                 "DBManager"})
            sequence.push_back(std::string("[hvrad] Sending ") + signal + " to process group '" + name + "'");
    EXPECT_TRUE(in_order(out(), sequence));
    // Whatever the suite started is gone, children of its processes included.
    EXPECT_TRUE(wait_until([&] { return session_members().empty(); }));
}

}  // namespace

// What the EIB receiver costs: the median reply latency of
// RECEIVEEIBUSDATAGRAM, for which the EIB gateway waits, and the telegrams
// per second until every listener of the group is updated, with 1 and 20
// listeners, beside the floor of any servant request (SERVICE_TEST) and of
// one listener's update (UPDATEEIBOBJECTSTATUS, answered inline).
// The telegrams to one listener and to twenty take turns on one suite.
//
// The core and the main database manager run as children with logging off,
// on a database built from db/main.sql; the benchmark first gives itself a
// private mount namespace with its own /tmp and /var/run, so the built-in
// paths are free (a user namespace as well when it does not run as root).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DBManagerutil.h"
#include "bench_support.h"
#include "suite_processes.h"
#include "db_select.h"
#include "FSMCoreutil.h"
#include "fsmcore_client.h"
#include "dbsettings_core.h"
#include "envutil.h"
#include "fsmcore_requests.h"
#include "host_identity.h"
#include "proc_stat.h"
#include "sockets.h"
#include "unique_fd.h"
#include "logging.h"
#include "process_kit.h"

namespace {

using namespace benchsupport;

// Group 10 has one listener (101), group 11 twenty (201 to 220); EIS 5,
// untracked, without relations of their own: the cost measured is the
// receiver's, not that of what it fires.
constexpr int kGroupOne = 10;
constexpr int kGroupTwenty = 11;

Child manager;
Child core;


bool make_database() {
    std::stringstream text;
    text << "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, VALUES_TYPE, STATUS_ID, MSP) VALUES "
            "(10, 'one', 'EIBGROUP', '0', '5', 1, '1/1/1'), (11, 'twenty', 'EIBGROUP', '0', '5', 1, '1/1/2');"
            "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, VALUES_TYPE, STATUS_ID) VALUES (101, 'l', "
            "'EIBOBJECT', '0', '5', 1);"
            "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, ACCESS_MODE) VALUES "
            "(101, 10, 1, 'READ-WRITE');";
    for (int i = 201; i <= 220; ++i)
        text << "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, VALUES_TYPE, STATUS_ID) VALUES (" << i
             << ", 'l', 'EIBOBJECT', '0', '5', 1); INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, "
                "ORDER_NUM, ACCESS_MODE) VALUES (" << i << ", 11, 1, 'READ-ONLY');";
    return make_main_database(text.str());
}

bool start_suite() { return start_manager_and_core(manager, core, make_database); }


void checkpoint(int& count) {
    if (++count % 100 == 0)
        fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
}

bool telegram(int group, const std::string& value) {
    return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::RECEIVEEIBUSDATAGRAM,
                           {group == kGroupOne ? "1/1/1" : "1/1/2", std::to_string(group), value}, nullptr,
                           FSMCORE_WAITTIME) == 0;
}

// Everything posted into the manager's FIFO so far is stored: a mark
// behind it, read back through the query socket.
bool stored_behind(int mark) {
    const std::string value = std::to_string(mark);
    return make_DBManager_local_nonquery("PRAGMA user_version = " + value + ";\n") >= 0 && wait_for([&value] {
        queryrows rows;
        return select_rows("PRAGMA user_version;", 1, rows) == SelectOutcome::Rows && rows.value(1, 0) == value;
    });
}

// The core's children: its servants at work or parked, and its spare.
size_t children_of(pid_t parent) {
    const std::vector<prockit::ProcStat> table = prockit::processes();
    return static_cast<size_t>(
        std::count_if(table.begin(), table.end(), [parent](const prockit::ProcStat& p) { return p.ppid == parent; }));
}

// The gateway's wait: from its request to the receiver's early reply, the
// receiver's work of the telegrams before running behind it.
void BM_ReceiverReply(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
    const size_t before = children_of(core.pid);
    int count = 0;
    round_trips(state, "receiver reply", [&] {
        checkpoint(count);
        return telegram(kGroupOne, std::to_string(count));
    });
    // Each receiver works on after its early reply, and the telegrams here
    // came faster than they end: a late one would set the listener back to
    // its older value while a benchmark after this one waits for its own.
    // So the receivers end here, the parked ones ended by the checkpoint.
    const bool ended = wait_for(
        [before] {
            fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
            return children_of(core.pid) <= before;
        },
        std::chrono::seconds(60));
    // And what they posted is stored.
    if (!ended || !stored_behind(134)) state.SkipWithError("the receivers did not end");
}

// A telegram until every listener of its group holds its value in the
// database, seen through the manager's query socket: to the group of one
// listener and to the group of twenty, taking turns on one suite.
void BM_TelegramUntilListenersUpdated(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    int count = 0;
    const auto to_listeners = [&count](int listeners) {
        const int group = listeners == 1 ? kGroupOne : kGroupTwenty;
        const std::string ids =
            listeners == 1 ? "101" : "SELECT PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION WHERE CHILDOBJ_ID = 11";
        checkpoint(count);
        std::string value = "v";
        value += std::to_string(count);
        if (!telegram(group, value)) return false;
        const std::string query = "SELECT COUNT(*) FROM HVRAD_OBJECT WHERE ID IN (" + ids + ") AND CURRENT_VALUE = '" +
                                  value + "';";
        // Asked every 200 us, not back to back: each question is a connection
        // the manager serves between the FIFO reads that write these rows.
        return wait_for(
            [&] {
                queryrows rows;
                return select_rows(query, 1, rows) == SelectOutcome::Rows &&
                       rows.value(1, 0) == std::to_string(listeners);
            },
            std::chrono::seconds(20));
    };
    // The floor of the twenty in the same turns: what they add to one by
    // the protocol, nineteen listener updates until they are stored.
    int updates = 0;
    const auto nineteen_updates = [&] {
        for (int i = 0; i < 19; ++i) {
            std::string value = "w";
            value += std::to_string(++updates);
            if (fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::UPDATEEIBOBJECTSTATUS, {"101", value, "10"},
                                nullptr, FSMCORE_WAITTIME) != 0)
                return false;
        }
        return stored_behind(1000000 + updates);
    };
    taking_turns(state,
                 {{"telegram to 1 listeners", [&] { return to_listeners(1); }},
                  {"telegram to 20 listeners", [&] { return to_listeners(20); }},
                  {"19 listener updates stored", nineteen_updates}},
                 10);
    fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
}

// The floor of any servant request: SERVICE_TEST forks, answers and parks.
void BM_CoreServantFloor(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    int count = 0;
    round_trips(state, "core servant floor", [&] {
        checkpoint(count);
        return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_TEST, {}, nullptr, FSMCORE_WAITTIME) == 0;
    });
    fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
}

// One listener's update as the receiver sends it: a connection to the core
// per request, answered inline. Nineteen of them are what twenty listeners
// add to one by the protocol. The core answers each once its statement is in
// the manager's FIFO, faster than a busy machine's manager stores them: the
// updates wait for the manager every 100 (about 15 KiB of the FIFO's 64),
// or the full FIFO refuses one (FSMC-013), as it would the receiver's.
void BM_ListenerUpdate(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    int count = 0;
    round_trips(state, "listener update", [&] {
        if (count % 100 == 99 && !stored_behind(count)) return false;
        // Appended, not "u" + ...: GCC 12 warns falsely (-Wrestrict) on that form.
        std::string value = "u";
        value += std::to_string(++count);
        return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::UPDATEEIBOBJECTSTATUS, {"101", value, "10"},
                               nullptr, FSMCORE_WAITTIME) == 0;
    });
}

BENCHMARK(BM_CoreServantFloor)->UseRealTime();
BENCHMARK(BM_ReceiverReply)->UseRealTime();
BENCHMARK(BM_TelegramUntilListenersUpdated)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ListenerUpdate)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run()) {
        fprintf(stderr, "eib_intake_bench: cannot make private mounts: %s\n", strerror(errno));
        return 1;
    }
    if (!run_benchmarks(argc, argv)) return 1;

    print_figures();
    print_ratio("receiver reply / servant floor", "receiver reply", "core servant floor");
    print_ratio("1 listener / servant floor", "telegram to 1 listeners", "core servant floor");
    print_ratio("20 listeners / servant floor", "telegram to 20 listeners", "core servant floor");
    print_ratio("20 listeners / 1 listener", "telegram to 20 listeners", "telegram to 1 listeners");
    print_turns_ratio("20 listeners / 1 listener", "telegram to 20 listeners", "telegram to 1 listeners");
    // Against its floor line in each turn: (1 listener + 19 updates) / 1.
    const TurnsRatio beyond = over_turns(
        {"telegram to 20 listeners", "telegram to 1 listeners", "19 listener updates stored"},
        [](const std::vector<double>& m) { return m[0] / m[1] - (m[1] + m[2]) / m[1]; });
    const TurnsRatio floor_line = over_turns({"telegram to 1 listeners", "19 listener updates stored"},
                                             [](const std::vector<double>& m) { return (m[0] + m[1]) / m[0]; });
    if (floor_line.turns > 0)
        printf("%-36s %8.2f x median latency in %zu turns (10%%..90%% %.2f..%.2f)\n",
               "floor in turns: (1 + 19 updates) / 1", floor_line.median, floor_line.turns, floor_line.low,
               floor_line.high);
    print_summary("a telegram to 20 listeners / to 1 listener, beyond its floor (1 listener + 19 updates stored) / 1",
                  beyond);
    // The floor of that ratio: one listener's telegram and nineteen updates more.
    const Figures& one = figures["telegram to 1 listeners"];
    const Figures& update = figures["listener update"];
    if (one.median_us > 0 && update.median_us > 0)
        printf("%-36s %8.2f x median latency\n", "floor: (1 listener + 19 updates) / 1",
               (one.median_us + 19 * update.median_us) / one.median_us);
    for (const auto& [label, key] : {std::pair{"p99 / median, 1 listener", "telegram to 1 listeners"},
                                     std::pair{"p99 / median, 20 listeners", "telegram to 20 listeners"}})
        if (figures[key].median_us > 0)
            printf("%-36s %8.2f x\n", label, figures[key].p99_us / figures[key].median_us);
    core.stop();
    manager.stop();
    return 0;
}

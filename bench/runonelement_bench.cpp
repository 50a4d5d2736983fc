// What a fan-out costs: one CLOCK SETVALUE whose clock has 50 CLOCK children
// (relations NO-CONDITION, SETVALUE, "$VAL"), timed from the request until
// all 50 children hold the new value, beside 50 SERVICE_TEST round trips one
// after the other (a servant each, no database): the floor of 50 servants.
// The two take turns on one suite.
//
// Beside them: one LOGIC EVALUATE over eight operands (each bound by a
// LOGIC_RELATION row with "$VAL"), timed from the request until the LOGIC
// object holds its new value, and the same number of SERVICE_RUNONELEMENT
// requests on a CLOCK set to the value it holds (the frame alone: object
// load, mapping, reply). Both first flip operand 201 through the core and
// wait until the database holds it, so that each evaluation stores a new
// value and the two sides do the same extra work.
//
// Each iteration starts with a checkpoint (FSMCKEEPALIVE) that ends the
// servants parked by the iteration before, in both benchmarks alike. The core
// and the main database manager run as children with logging off, on a
// database built from db/main.sql; the benchmark first gives itself a private
// mount namespace with its own /tmp and /var/run, so the built-in paths are
// free (a user namespace as well when it does not run as root).
//
// HVRA_BENCH_SIDE=<side> runs one side of the fan-out's turns alone (its
// figures, no ratio), and HVRA_BENCH_HOLD waits for a line on standard input
// after printing the core's and the manager's pids, so that a tracer counts
// one side's system calls, faults or CPU per round (bench/README.md).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DBManagerutil.h"
#include "FSMCoreutil.h"
#include "fsmcore_client.h"
#include "bench_support.h"
#include "object_loading.h"
#include "sqliteutil.h"
#include "suite_processes.h"
#include "dbmanager_clients.h"
#include "dbsettings_core.h"
#include "envutil.h"
#include "fsmcore_requests.h"
#include "host_identity.h"
#include "sockets.h"
#include "unique_fd.h"
#include "logging.h"
#include "process_kit.h"

namespace {

using namespace benchsupport;

constexpr int kChildren = 50;
constexpr int kOperands = 8;

Child manager;
Child core;

bool make_database() {
    std::stringstream text;
    text << "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE) VALUES (1, 'parent', 'CLOCK', '-');";
    for (int i = 1; i <= kChildren; ++i) {
        text << "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE) VALUES (" << 100 + i << ", 'c" << i
             << "', 'CLOCK', '-');";
        text << "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                "ACTION_VALUE, ORDER_NUM) VALUES (1, "
             << 100 + i << ", 'NO-CONDITION', 'SETVALUE', '$VAL', " << i << ");";
    }
    text << "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, MSP) VALUES (2, 'logic', 'LOGIC', '-', '";
    for (int i = 1; i <= kOperands; ++i) text << (i > 1 ? " AND " : "") << 200 + i;
    text << "');";
    text << "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE) VALUES (3, 'same', 'CLOCK', 'same');";
    for (int i = 1; i <= kOperands; ++i) {
        text << "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE) VALUES (" << 200 + i << ", 'o" << i
             << "', 'CLOCK', '1');";
        text << "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                "ACTION_VALUE, ORDER_NUM, RELATION_WEB_TIPOLOGY) VALUES ("
             << 200 + i << ", 2, 'NO-CONDITION', 'EVALUATE', '$VAL', 0, 'LOGIC_RELATION');";
    }
    return make_main_database(text.str());
}

bool start_suite() { return start_manager_and_core(manager, core, make_database); }

void checkpoint() {
    fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
}

// How many children hold `value`, read beside the manager as the tests do.
int children_holding(sqlite3* db, const std::string& value) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM HVRAD_OBJECT WHERE ID > 100 AND CURRENT_VALUE = ?;", -1, &stmt,
                           nullptr) != SQLITE_OK)
        return -1;
    sqlite3_bind_text(stmt, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    const int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return n;
}

// The fan-out and its floor in turns, on one suite: one fan-out, then 50
// SERVICE_TEST round trips, and again.
void BM_ClockFanOutBesideServiceTest(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    sqlite3* db = nullptr;
    sqlite3_open_v2(ghvra_database_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    wait_when_busy(db, 1000);
    int round = 0;
    const auto fan_out = [&] {
        checkpoint();
        // Appended, not "v" + ...: GCC 12 warns falsely (-Wrestrict) on that form.
        std::string value = "v";
        value += std::to_string(++round);
        if (fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_RUNONELEMENT,
                            {"1", "SETVALUE", value, "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, nullptr,
                            FSMCORE_WAITTIME) != 0)
            return false;
        return wait_for([&] { return children_holding(db, value) == kChildren; });
    };
    const auto service_tests = [] {
        checkpoint();
        for (int i = 0; i < kChildren; ++i)
            if (fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_TEST, {}, nullptr, FSMCORE_WAITTIME) != 0)
                return false;
        return true;
    };
    // The fair floor: each child's servant loads its object on the serial
    // path, so 50 SERVICE_TESTs each with the same object load beside it.
    const auto service_tests_and_loads = [] {
        checkpoint();
        for (int i = 0; i < kChildren; ++i) {
            if (fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_TEST, {}, nullptr, FSMCORE_WAITTIME) != 0)
                return false;
            std::unique_ptr<hvrad_object> object;
            if (find_hvradobject_by_id(101 + i, object) != 0 || !object) return false;
        }
        return true;
    };
    std::vector<Side> sides{{"clock fan-out 50", fan_out},
                            {"service test x50", service_tests},
                            {"service test + object load x50", service_tests_and_loads}};
    // One side alone, for a tracer that counts what one side costs.
    if (const char* only = std::getenv("HVRA_BENCH_SIDE"))
        std::erase_if(sides, [&](const Side& s) { return s.key != only; });
    if (sides.empty()) return state.SkipWithError("HVRA_BENCH_SIDE names no side");
    // A tracer of the core and the manager (strace -c -f -p, perf) attaches
    // here when HVRA_BENCH_HOLD is set; the benchmark library runs this
    // function more than once, and only the first run waits.
    static bool held = false;
    if (std::getenv("HVRA_BENCH_HOLD") != nullptr && !std::exchange(held, true)) {
        std::fprintf(stderr, "runonelement_bench: core pid %d, manager pid %d; a line on stdin starts the turns\n",
                     static_cast<int>(core.pid), static_cast<int>(manager.pid));
        char line[8];
        if (std::fgets(line, sizeof line, stdin) == nullptr) return;
    }
    taking_turns(state, sides, 1);
    sqlite3_close(db);
    checkpoint();
}

std::string value_of(sqlite3* db, int id) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = ?;", -1, &stmt, nullptr) != SQLITE_OK)
        return {};
    sqlite3_bind_int(stmt, 1, id);
    std::string v;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        v = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return v;
}

// Flips operand 201 to `bit` and waits until the database holds it.
bool flip_operand(sqlite3* db, const std::string& bit) {
    if (fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::UPDATECLOCKOBJECTSTATUS, {"201", bit}, nullptr,
                        FSMCORE_WAITTIME) != 0)
        return false;
    return wait_for([&] { return value_of(db, 201) == bit; });
}

// Runs `body` with the database open for reading and operand 201 flipped each round.
void logic_rounds(benchmark::State& state, const char* label,
                  const std::function<bool(sqlite3*, const std::string&)>& body) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    sqlite3* db = nullptr;
    sqlite3_open_v2(ghvra_database_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    wait_when_busy(db, 1000);
    int round = 0;
    round_trips(state, label, [&] {
        checkpoint();
        const std::string bit = ++round % 2 ? "0" : "1";
        return flip_operand(db, bit) && body(db, bit);
    });
    sqlite3_close(db);
    checkpoint();
}

void BM_LogicEvaluate8(benchmark::State& state) {
    logic_rounds(state, "logic evaluate 8", [](sqlite3* db, const std::string& bit) {
        if (fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_RUNONELEMENT,
                            {"2", "EVALUATE", "NO-PAYLOAD", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, nullptr,
                            FSMCORE_WAITTIME) != 0)
            return false;
        return wait_for([&] { return value_of(db, 2) == bit; });
    });
}

void BM_ClockUnchanged(benchmark::State& state) {
    logic_rounds(state, "clock unchanged", [](sqlite3*, const std::string&) {
        return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_RUNONELEMENT,
                               {"3", "SETVALUE", "same", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, nullptr,
                               FSMCORE_WAITTIME) == 0;
    });
}

// Each turn is some 0.1 s: enough of them for a median.
BENCHMARK(BM_ClockFanOutBesideServiceTest)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ClockUnchanged)->UseRealTime();
BENCHMARK(BM_LogicEvaluate8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run()) {
        fprintf(stderr, "runonelement_bench: cannot make private mounts: %s\n", strerror(errno));
        return 1;
    }
    if (!run_benchmarks(argc, argv)) return 1;

    print_figures();
    if (std::getenv("HVRA_BENCH_SIDE") != nullptr) {
        core.stop();
        manager.stop();
        return 0;
    }
    print_ratio("clock fan-out 50 / service test x50", "clock fan-out 50", "service test x50");
    print_ratio("clock fan-out 50 / (service test + object load) x50", "clock fan-out 50",
                "service test + object load x50");
    print_turns_ratio("clock fan-out 50 / service test x50", "clock fan-out 50", "service test x50");
    print_summary("CLOCK SETVALUE fanning out to 50 children / 50 x (SERVICE_TEST + its object's load) (median of turns)",
                  turns_ratio("clock fan-out 50", "service test + object load x50"));
    print_ratio("logic evaluate 8 / clock unchanged", "logic evaluate 8", "clock unchanged");
    core.stop();
    manager.stop();
    return 0;
}

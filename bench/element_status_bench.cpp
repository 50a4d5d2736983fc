// What the web front end's poll costs: SERVICE_GETELEMENTSTATUSARRAY with 1
// and with 50 ids through the core (a servant per request, one query through
// the main database manager), beside the same SELECT sent straight to the
// manager's query socket and run by SQLite in this process.
//
// Each benchmark reports round trips per second and the median latency; the
// table at the end gives the ratios. The core and the manager run as children
// with logging off, on a database built from db/main.sql with 50 objects; the
// benchmark first gives itself a private mount namespace with its own /tmp
// and /var/run, so the built-in paths are free (a user namespace as well when
// it does not run as root).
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
#include "sqliteutil.h"
#include "suite_processes.h"
#include "FSMCoreutil.h"
#include "fsmcore_client.h"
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

std::string id_list(int n) {
    std::string ids;
    for (int i = 1; i <= n; ++i) {
        if (i > 1) ids += ',';
        ids += std::to_string(100 + i);
    }
    return ids;
}
std::string array_select(int n) {
    return "SELECT O.ID, O.STATUS_ID, O.CURRENT_VALUE FROM HVRAD_OBJECT O WHERE O.ID IN (" + id_list(n) + ");";
}

Child manager;
Child core;


bool make_database() {
    std::stringstream text;
    for (int i = 1; i <= 50; ++i)
        text << "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, STATUS_ID) VALUES (" << 100 + i << ", 'o" << i
             << "', 'EIBOBJECT', '" << i * 3 << ".5', 1);";
    return make_main_database(text.str());
}

bool start_suite() { return start_manager_and_core(manager, core, make_database); }

// Through the core. A checkpoint every hundred requests ends the parked
// servants, as the keep-alive process would; its cost is counted.
void BM_CoreArray(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> params = {id_list(n)};
    int count = 0;
    round_trips(state, "core array " + std::to_string(n), [&] {
        if (++count % 100 == 0)
            fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
        std::vector<std::string> reply;
        return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_GETELEMENTSTATUSARRAY, params, &reply,
                               FSMCORE_WAITTIME) == 0 &&
               reply.size() == 2;
    });
    fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
}

// The floor of any servant request: SERVICE_TEST forks, answers and parks
// without touching the database.
void BM_CoreServantFloor(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    int count = 0;
    round_trips(state, "core servant floor", [&] {
        if (++count % 100 == 0)
            fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
        return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_TEST, {}, nullptr, FSMCORE_WAITTIME) == 0;
    });
    fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
}

// The same SELECT on the manager's query socket.
void BM_QueryPath(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    const int n = static_cast<int>(state.range(0));
    const std::string query = array_select(n);
    round_trips(state, "query path " + std::to_string(n), [&] {
        std::unique_ptr<queryresults> r;
        return make_DBManager_local_query(query, r) == 0 && r && r->TotalRows == n + 1;
    });
}

// The same SELECT by SQLite in this process, the statement prepared each time
// as the manager does.
void BM_SqliteDirect(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    const int n = static_cast<int>(state.range(0));
    const std::string query = array_select(n);
    sqlite3* db = nullptr;
    sqlite3_open(ghvra_database_file.c_str(), &db);
    // As the manager's: the core's start-up writes may still be committing.
    wait_when_busy(db, 30000);
    round_trips(state, "sqlite direct " + std::to_string(n), [&] {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 2));
            ++rows;
        }
        sqlite3_finalize(stmt);
        return rows == n;
    });
    sqlite3_close(db);
}

BENCHMARK(BM_SqliteDirect)->Arg(1)->Arg(50)->UseRealTime();
BENCHMARK(BM_QueryPath)->Arg(1)->Arg(50)->UseRealTime();
BENCHMARK(BM_CoreServantFloor)->UseRealTime();
BENCHMARK(BM_CoreArray)->Arg(1)->Arg(50)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run()) {
        fprintf(stderr, "element_status_bench: cannot make private mounts: %s\n", strerror(errno));
        return 1;
    }
    if (!run_benchmarks(argc, argv)) return 1;

    print_figures();
    for (const std::string n : {"1", "50"}) {
        for (const auto& [a, b] : {std::pair{"core array ", "query path "}, std::pair{"core array ", "sqlite direct "},
                                   std::pair{"query path ", "sqlite direct "}})
            print_ratio(a + n + "/ " + b + n, a + n, b + n);
        print_ratio("core array " + n + "/ servant floor", "core array " + n, "core servant floor");
    }
    core.stop();
    manager.stop();
    return 0;
}

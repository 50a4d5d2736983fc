// What a panel's partition report costs until its sub-status objects show
// it: a HESA NX partition byte that flips all eight bits, from the gateway's
// request until the eight child rows hold their new value, beside nine
// SERVICE_TEST round trips one after another, the floor of nine servants
// (the partition's own and one per child) if they ran in sequence.
//
// The core and the main database manager run as children with logging off,
// on a database built from db/main.sql; the benchmark first gives itself a
// private mount namespace with its own /tmp and /var/run, so the built-in
// paths are free (a user namespace as well when it does not run as root).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "db_select.h"
#include "dbsettings_core.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "logging.h"
#include "suite_processes.h"
#include "process_kit.h"

namespace {

using namespace benchsupport;

// Partition 20 with its eight bit children 21 to 28, without relations of
// their own: the cost measured is the fan-out, not what the children fire.
constexpr const char* kKinds[] = {"ARMED", "READY", "STAYMODE", "CHIMEMODE", "PREVIOUSALARM", "AWAYMODE", "NIGHTMODE",
                                  "FIREPANIC"};

Child manager;
Child core;

bool make_database() {
    std::stringstream text;
    text << "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, STATUS_ID, IS_BOOLEAN) VALUES "
            "(20, 'p', 'HESANX_AREA', '0', 1, 0);";
    for (int i = 0; i < 8; ++i)
        text << "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, STATUS_ID, IS_BOOLEAN) VALUES (" << 21 + i
             << ", 'c', 'HESANX_AREA_CHILD', '0', 1, 1); INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, "
                "ORDER_NUM, RELATION_WEB_TIPOLOGY) VALUES (20, "
             << 21 + i << ", " << i + 1 << ", 'HESANX_AREA" << kKinds[i] << "_RELATION');";
    return make_main_database(text.str());
}

bool start_suite() { return start_manager_and_core(manager, core, make_database); }

void checkpoint(int& count) {
    if (++count % 100 == 0)
        fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
}

// "ff" and "00" in turn: every report flips all eight bits.
void BM_PartitionUntilEightChildrenWritten(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    int count = 0;
    round_trips(state, "partition to 8 children", [&] {
        checkpoint(count);
        const bool on = count % 2 == 1;
        if (fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::RECEIVEHESANXPARTITIONCHANGE,
                            {"1", "20", on ? "ff" : "00"}, nullptr, FSMCORE_WAITTIME) != 0)
            return false;
        const std::string query = std::string("SELECT COUNT(*) FROM HVRAD_OBJECT WHERE ID BETWEEN 21 AND 28 AND "
                                              "CURRENT_VALUE = '") +
                                  (on ? "1" : "0") + "';";
        // Asked every 200 us, not back to back: each question is a connection
        // the manager serves between the FIFO reads that write these rows.
        return wait_for(
            [&] {
                queryrows rows;
                return select_rows(query, 1, rows) == SelectOutcome::Rows && rows.value(1, 0) == "8";
            },
            std::chrono::seconds(20));
    });
    fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
}

// Nine servants one after another: each SERVICE_TEST forks, answers and parks.
void BM_NineSequentialServants(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    int count = 0;
    round_trips(state, "9 sequential SERVICE_TEST", [&] {
        for (int i = 0; i < 9; ++i) {
            checkpoint(count);
            if (fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_TEST, {}, nullptr, FSMCORE_WAITTIME) != 0)
                return false;
        }
        return true;
    });
    fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
}

BENCHMARK(BM_NineSequentialServants)->UseRealTime();
BENCHMARK(BM_PartitionUntilEightChildrenWritten)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run()) {
        fprintf(stderr, "panel_intake_bench: cannot make private mounts: %s\n", strerror(errno));
        return 1;
    }
    if (!run_benchmarks(argc, argv)) return 1;

    print_figures();
    print_ratio("partition / 9 sequential servants", "partition to 8 children", "9 sequential SERVICE_TEST");
    const Figures& partition = figures["partition to 8 children"];
    if (partition.median_us > 0) printf("%-36s %8.2f x\n", "p99 / median, partition", partition.p99_us / partition.median_us);
    core.stop();
    manager.stop();
    return 0;
}

// What the Solvo gateway's plant image costs before its loop starts: loading
// plants of 200 and 4,000 group addresses through the main manager's query
// path, beside as many one-row SELECTs on the same path as the load made (five:
// the cross references of every address come in one query), then the
// proportional set size of a process holding each image, expanded into the
// whole 65,536-entry arrays, beside one holding the image of an empty plant
// (the gateway's own loop keeps the compact images: solvo_gateway_bench).
//
// Each plant is a pair of tables of its own (the loader takes table names as
// settings), in one database built from db/main.sql. Runs against the real
// main manager and core, in a private /tmp and /var/run.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db_select.h"
#include "solvo_plant.h"
#include "suite_processes.h"
#include "unique_fd.h"
#include "process_kit.h"

namespace {

using namespace benchsupport;

constexpr int kLargest = 4000;
constexpr int kObjectBase = 1000;

Child manager;
Child core;

std::string hex4(int value) {
    char text[8];
    snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

struct Tables {
    std::string groups;
    std::string objects;
};

// The full tables hold the largest plant; the others are their first rows.
Tables tables_of(int addresses) {
    if (addresses == kLargest) return {"HVRAD_SOLVO_GROUPADDRESSES", "HVRAD_SOLVO_OBJECTS"};
    return {"BENCH_GA_" + std::to_string(addresses), "BENCH_OBJ_" + std::to_string(addresses)};
}

// Group address i+1 in functional block i/2+1: a dimming control on the even
// ones (the switch beside it one of its cross references), a switch on the
// odd ones; one object each, and one objects-space slot per object.
bool make_database() {
    std::ostringstream text;
    for (int i = 0; i < kLargest; ++i) {
        const int id = kObjectBase + i;
        const bool dimming = i % 2 == 0;
        text << "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE) VALUES (" << id << ", 'o" << i
             << "', 'SOLVOOBJ', '0');"
             << "INSERT INTO HVRAD_SOLVO_OBJECTS (ARRAY_INDEX, INDEX_ID, OBJECT_ID, DPT, DPT_FIELD, SHIFT_IN_PAYLOAD, "
                "BITS_IN_PAYLOAD, GROUPADDRESS) VALUES ("
             << i << ", 1, " << id << ", 'DPT_Switch', 'On', 0, 1, '" << hex4(i + 1) << "');"
             << "INSERT INTO HVRAD_SOLVO_GROUPADDRESSES (FUNCTIONALBLOCK_ID, GROUPOBJECT_ID, PROPERTY_ID, OBJECT_ID, "
                "GROUPADDRESS, DEVICEADDRESS, OI, PID, STARTINDEX, NOE, DPT, DPT_LEN, CURRENT_VALUE, DPT_FIELD, "
                "SHIFT_IN_PAYLOAD, BITS_IN_PAYLOAD, ACCESS_MODE, INDEX_ID) VALUES ("
             << i / 2 + 1 << ", " << i + 1 << ", -1, " << id << ", '" << hex4(i + 1) << "', '1101', '', '', '', '', '"
             << (dimming ? "DPTControlDimming', '4'" : "DPT_Switch', '1'") << ", '0', '"
             << (dimming ? "Step', 0, 4" : "On', 0, 1") << ", 'RW', 1);";
    }
    for (const int n : {0, 200}) {
        const Tables t = tables_of(n);
        text << "CREATE TABLE " << t.groups << " AS SELECT * FROM HVRAD_SOLVO_GROUPADDRESSES WHERE GROUPOBJECT_ID <= "
             << n << ";"
             << "CREATE TABLE " << t.objects << " AS SELECT * FROM HVRAD_SOLVO_OBJECTS WHERE ARRAY_INDEX < " << n
             << ";";
    }
    return make_main_database(text.str());
}

bool start_suite() { return start_manager_and_core(manager, core, make_database); }

struct Image {
    std::vector<mcastgroupknx2system> groups;
    int32_t space_size = 0;
    std::vector<system2knx> space;
    std::vector<ucastpropertyknx2system> devices;
};

// The load as the gateway makes it, counting its queries.
int load(int addresses, Image& image) {
    int queries = 0;
    const SolvoPlantSource counting = [&](const std::string& query, int columns, queryrows& rows) {
        ++queries;
        return select_rows(query, columns, rows);
    };
    const Tables t = tables_of(addresses);
    solvo_load_plant(counting, t.groups, t.objects, image.groups, image.space_size, image.space, image.devices);
    return queries;
}

std::map<int, int> queries_of;  // addresses -> queries one load made

void BM_PlantLoad(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    const int n = static_cast<int>(state.range(0));
    round_trips(state, "plant load " + std::to_string(n), [&] {
        Image image;
        queries_of[n] = load(n, image);
        return image.space_size == n && image.groups.size() == kSolvoAddressCount &&
               image.groups[1].IsPresent == 1;
    });
    state.counters["queries"] = queries_of[n];
}

// As many one-row SELECTs as the load of `n` addresses made.
void BM_OneRowSelects(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    const int n = static_cast<int>(state.range(0));
    if (queries_of.count(n) == 0) return state.SkipWithError("no load measured");
    const int queries = queries_of[n];
    round_trips(state, "one-row selects " + std::to_string(n), [&] {
        for (int q = 0; q < queries; ++q) {
            queryrows rows;
            const std::string query =
                "SELECT O.CURRENT_VALUE FROM HVRAD_OBJECT O WHERE O.ID=" + std::to_string(kObjectBase + q % n) + ";";
            if (select_rows(query, 1, rows) != SelectOutcome::Rows) return false;
        }
        return true;
    });
    state.counters["queries"] = queries;
}

BENCHMARK(BM_PlantLoad)->Arg(200)->Arg(kLargest)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneRowSelects)->Arg(200)->Arg(kLargest)->UseRealTime()->Unit(benchmark::kMillisecond);

// A child loads the plant and reports its own PSS while it holds the image.
long holding_pss_kb(int addresses) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    fflush(nullptr);
    Child child;
    child.pid = fork();
    if (child.pid < 0) return -1;
    if (child.pid == 0) {
        Image image;
        load(addresses, image);
        const long pss = pss_kb(getpid());
        const ssize_t written = write(writer.get(), &pss, sizeof pss);
        _exit(written == static_cast<ssize_t>(sizeof pss) ? 0 : 1);
    }
    writer = UniqueFd();
    long pss = -1;
    if (read(reader.get(), &pss, sizeof pss) != static_cast<ssize_t>(sizeof pss)) pss = -1;
    waitpid(child.pid, nullptr, 0);
    child.pid = 0;
    return pss;
}

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run()) {
        fprintf(stderr, "solvo_plant_bench: cannot make private mounts: %s\n", strerror(errno));
        return 1;
    }
    if (!run_benchmarks(argc, argv)) return 1;

    print_figures();
    for (const std::string n : {"200", "4000"})
        print_ratio("plant load " + n + " / one-row selects " + n, "plant load " + n, "one-row selects " + n);
    if (start_suite()) {
        printf("\n%-34s %10s %12s\n", "image held", "queries", "PSS kB");
        for (const int n : {0, 200, kLargest}) {
            Image image;
            const int queries = load(n, image);
            printf("%-34s %10d %12ld\n", (std::to_string(n) + " group addresses").c_str(), queries,
                   holding_pss_kb(n));
        }
    }
    core.stop();
    manager.stop();
    return 0;
}

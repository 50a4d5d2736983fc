// A general OFF on the SCS bus reaching 200 lights: owngwd's lighting
// library reports every one of them to the core, one blocking core request
// each, so the time from the frame on the event session until the 200th
// value is stored is set by the core's request cost. Beside it, in the same
// run, 200 run-on-element requests on the same objects from a bare client,
// one after the other, until the 200th value is stored. Their ratio is what
// the daemon adds: reading the frame, walking the objects, its client.
//
// Runs against the real main manager and core on a fresh database, and the
// OpenWebNet gateway simulator of the tests, in a private /tmp and /var/run
// (and a loopback of its own when run as root: the managers' ports).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "child_process.h"
#include "deadline_io.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "own_gateway_sim.h"
#include "suite_processes.h"
#include "unique_fd.h"
#include "process_kit.h"

using namespace benchsupport;
using namespace std::chrono_literals;

namespace {

constexpr int kRunner = 900;
constexpr int kFirst = 1000;
constexpr int kLights = 200;
constexpr int kRounds = 5;

// Switches on every point of areas 0 to 10, then again: a general command
// reaches all of them whatever their address.
std::string rows() {
    std::string sql = "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, PHPCLASS) VALUES (" + std::to_string(kRunner) +
                      ", 'SCRIPT', 'scs', 'hvraScsGateway');";
    for (int n = 0; n < kLights; ++n) {
        const std::string id = std::to_string(kFirst + n);
        const std::string area = std::to_string(n / 15 % 11);
        const std::string point = std::to_string(n % 15 + 1);
        sql +=
            "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION, CURRENT_VALUE, VALUES_TYPE, MSP, OPTIONALP, "
            "PHPCLASS) VALUES (" +
            id + ", 'VIRTUALOBJECT', 'light" + id + "', 'bench', '1', '1', '1;" + area + "/" + point +
            "', 'WHERE_TYPE=2|WHERE_N1=" + area + "|WHERE_N2=" + point +
            "|WHERE_N3=0', 'hvraScsObject');"
            "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (" +
            id + ", " + std::to_string(kRunner) + ");";
    }
    return sql;
}

// The daemon with its standard output on a pipe (its announcement is the
// sign it is ready), kept open for the run.
struct Program {
    ChildProcess process;
    UniqueFd output;
};

Program start_program(const std::vector<std::string>& argv) {
    Program program;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return program;
    program.output = UniqueFd(ends[0]);
    const UniqueFd write_end(ends[1]);
    fflush(nullptr);
    program.process = ChildProcess::fork_function(
        [&] {
            dup2(write_end.get(), STDOUT_FILENO);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDERR_FILENO);
            exec_in_place(argv[0], argv);
            return 127;
        },
        true);
    return program;
}

bool announced(const Program& program) {
    std::string out;
    const IoDeadline deadline = Clock::now() + 10s;
    char buffer[256];
    while (out.find('\n') == std::string::npos) {
        const ssize_t n = read_before(program.output.get(), buffer, sizeof buffer, deadline);
        if (n <= 0) return false;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out.rfind("0, ", 0) == 0;
}

// Every light holds `value` in the database.
bool all_stored(const char* value) {
    std::unique_ptr<queryresults> r;
    const std::string sql = "SELECT ID FROM HVRAD_OBJECT WHERE ID BETWEEN " + std::to_string(kFirst) + " AND " +
                            std::to_string(kFirst + kLights - 1) + " AND CURRENT_VALUE = '" + value + "';";
    // The answer's first row names the column.
    return make_DBManager_local_query(sql, r) == 0 && r && r->TotalRows == kLights + 1;
}

double median_ms(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run() || (geteuid() == 0 && !private_loopback())) {
        std::fprintf(stderr, "owngwd_lighting_bench: no private /tmp, /var/run and loopback\n");
        return 1;
    }
    Child manager, core;
    if (!start_manager_and_core(manager, core, [] { return make_main_database(rows()); })) {
        std::fprintf(stderr, "owngwd_lighting_bench: manager or core did not start\n");
        return 1;
    }
    // Started after the forks above: its threads must not be copied into
    // the manager and the core, which run on without an exec.
    hvratest::OwnGatewaySim sim{hvratest::OwnGatewaySim::Script{}};
    // The manager may still hold the file in its start-up writes.
    const std::string settings =
        "UPDATE HVRAD_OBJECT SET OPTIONALP = 'COMMUNICATION=2|GTWTIMEOUT=1|IP_ADDRESS=127.0.0.1|IP_PORT=" +
        std::to_string(sim.port()) + "' WHERE ID = " + std::to_string(kRunner) + ";";
    if (!wait_for([&] { return run_statements(settings); }, 10s)) {
        std::fprintf(stderr, "owngwd_lighting_bench: the runner's settings were not written\n");
        return 1;
    }
    Program owngwd = start_program({HVRA_OWNGWD, "--id", std::to_string(kRunner), "--loop", "--timer", "0"});
    const bool linked =
        announced(owngwd) && sim.wait_frames([](const auto& frames) { return frames.size() >= 4; }, 30s);
    if (!linked) {
        std::fprintf(stderr, "owngwd_lighting_bench: owngwd did not start and ask the bus for its states\n");
        return 1;
    }

    std::vector<double> daemon_ms, client_ms;
    for (int round = 0; round < kRounds; ++round) {
        // The bare client turns them on, one blocking request each.
        auto from = Clock::now();
        for (int n = 0; n < kLights; ++n) {
            const int rc = fsmcore_request(
                ghvra_fsmcommand_socket_file, fsmreq::SERVICE_RUNONELEMENT,
                {std::to_string(kFirst + n), "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", std::to_string(kRunner)},
                nullptr, FSMCORE_WAITTIME);
            if (rc != 0) {
                std::fprintf(stderr, "owngwd_lighting_bench: the core answered %d\n", rc);
                return 1;
            }
        }
        if (!wait_for([] { return all_stored("1"); }, 60s)) {
            std::fprintf(stderr, "owngwd_lighting_bench: the client's values were not all stored\n");
            return 1;
        }
        client_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - from).count());

        // The bus turns them off, one general frame.
        from = Clock::now();
        if (!sim.send_event({"*1*0*0##"}) || !wait_for([] { return all_stored("0"); }, 60s)) {
            std::fprintf(stderr, "owngwd_lighting_bench: the general OFF was not reported for every light\n");
            return 1;
        }
        daemon_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - from).count());
    }
    const double daemon = median_ms(daemon_ms);
    const double client = median_ms(client_ms);
    std::printf("\n%-60s %12s\n", "200 lights, median of 5 rounds", "ms");
    std::printf("%-60s %12.1f\n", "general OFF frame until the 200th value is stored", daemon);
    std::printf("%-60s %12.1f\n", "200 requests from a bare client until the 200th is stored", client);
    std::printf("%-60s %12.2f x\n", "owngwd beside the bare client", daemon / client);
    return 0;
}

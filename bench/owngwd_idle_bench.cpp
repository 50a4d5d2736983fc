// An idle owngwd's memory: the SCS daemon in IP mode with 100 SCS objects
// related to its runner, once its start-up is over (the link up, the four
// status requests sent, its status reported), its proportional set size
// beside that of the framework's test daemon, the same handler loop with a
// gateway that does nothing, started in the same run. The difference is
// what the link's threads, the WHO libraries and their objects cost.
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
#include <thread>
#include <vector>

#include "bench_support.h"
#include "child_process.h"
#include "deadline_io.h"
#include "own_gateway_sim.h"
#include "suite_processes.h"
#include "unique_fd.h"
#include "process_kit.h"

using namespace benchsupport;
using namespace std::chrono_literals;

namespace {

constexpr int kRunner = 900;
const std::vector<std::string> kStatusRequests = {"*#1*0##", "*#2*0##", "*#4*1##", "*#25*30##"};
constexpr const char* kKeepAlive = "*#13**22##";

// The 100 objects as an installation has them: lights, shutters, on/off
// loads and scenarios, each addressed by area and point. Until a WHO
// library's own code lands it takes no object, so the figure grows as they
// do; the daemon's load query runs for every library either way.
struct Kind {
    int who;
    int count;
    const char* current_value;
};
constexpr Kind kKinds[] = {{1, 40, "0"}, {2, 30, "0"}, {14, 20, "0"}, {0, 10, "1"}};

std::string rows() {
    std::string sql =
        "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, PHPCLASS) VALUES (" + std::to_string(kRunner) +
        ", 'SCRIPT', 'scs', 'hvraScsGateway');"
        "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION) VALUES (901, 'VIRTUALOBJECT', 'ok', 'gatewayOK'), "
        "(902, 'VIRTUALOBJECT', 'status', 'gatewaySTATUS');"
        "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (900, 901), (900, 902);";
    int id = 1000;
    for (const Kind& kind : kKinds) {
        for (int n = 0; n < kind.count; ++n, ++id) {
            const std::string area = std::to_string(n / 9 + 1);
            const std::string point = std::to_string(n % 9 + 1);
            sql += "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, DESCRIPTION, CURRENT_VALUE, VALUES_TYPE, MSP, OPTIONALP, "
                   "PHPCLASS) VALUES (" +
                   std::to_string(id) + ", 'VIRTUALOBJECT', 'scs" + std::to_string(id) + "', 'bench', '" +
                   kind.current_value + "', '1', '" + std::to_string(kind.who) + ";" + area + point +
                   "', 'WHERE_TYPE=1|WHERE_N1=" + area + "|WHERE_N2=" + point +
                   "|WHERE_N3=0', 'hvraScsObject');"
                   "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (" +
                   std::to_string(id) + ", " + std::to_string(kRunner) + ");";
        }
    }
    return sql;
}

// A program with its standard output on a pipe (its announcement is the
// sign it is ready) and its standard error on /dev/null. The pipe stays
// open for the run: a daemon that writes to a closed one would die of it.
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

// The port of the announcement "0, <port>" that a daemon of the framework
// prints once its handler loop listens; -1 when none came.
int announced_port(const Program& program) {
    std::string out;
    const IoDeadline deadline = Clock::now() + 10s;
    char buffer[256];
    while (out.find('\n') == std::string::npos) {
        const ssize_t n = read_before(program.output.get(), buffer, sizeof buffer, deadline);
        if (n <= 0) return -1;
        out.append(buffer, static_cast<size_t>(n));
    }
    if (out.rfind("0, ", 0) != 0) return -1;
    return std::atoi(out.c_str() + 3);
}

bool status_reported_up() {
    std::unique_ptr<queryresults> r;
    return make_DBManager_local_query("SELECT ID FROM HVRAD_OBJECT WHERE ID = 902 AND CURRENT_VALUE = '1';", r) == 0 &&
           r && r->TotalRows == 2;
}

}  // namespace

int main(int, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    // Quiet: the readiness polls would log every refused connect.
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run() || (geteuid() == 0 && !private_loopback())) {
        std::fprintf(stderr, "owngwd_idle_bench: no private /tmp, /var/run and loopback\n");
        return 1;
    }
    Child manager, core;
    if (!start_manager_and_core(manager, core, [] { return make_main_database(rows()); })) {
        std::fprintf(stderr, "owngwd_idle_bench: manager or core did not start\n");
        return 1;
    }
    Program framework = start_program({HVRA_TEST_GATEWAY_DAEMON, "--id", "bench", "--edition", "0.0.4"});
    if (announced_port(framework) <= 0) {
        std::fprintf(stderr, "owngwd_idle_bench: the framework's test daemon did not announce its port\n");
        return 1;
    }

    // Started after the forks above: its threads must not be copied into
    // the manager and the core, which run on without an exec.
    hvratest::OwnGatewaySim sim{hvratest::OwnGatewaySim::Script{}};
    if (!run_statements("UPDATE HVRAD_OBJECT SET OPTIONALP = 'COMMUNICATION=2|IP_ADDRESS=127.0.0.1|IP_PORT=" +
                        std::to_string(sim.port()) + "' WHERE ID = " + std::to_string(kRunner) + ";")) {
        std::fprintf(stderr, "owngwd_idle_bench: the runner's settings were not written\n");
        return 1;
    }
    Program owngwd = start_program({HVRA_OWNGWD, "--id", std::to_string(kRunner), "--loop", "--timer", "0"});
    if (announced_port(owngwd) <= 0) {
        std::fprintf(stderr, "owngwd_idle_bench: owngwd did not announce its port\n");
        return 1;
    }
    // The date request of the link's keep-alive may come before, between or
    // after them: another thread sends it, as soon as the link is up.
    const bool asked = sim.wait_frames(
        [](const std::vector<hvratest::OwnGatewaySim::Frame>& frames) {
            std::vector<std::string> requests;
            for (const auto& f : frames)
                if (f.text != kKeepAlive) requests.push_back(f.text);
            return requests.size() >= kStatusRequests.size() &&
                   std::equal(kStatusRequests.begin(), kStatusRequests.end(), requests.begin());
        },
        20s);
    if (!asked || !wait_for(status_reported_up, 20s)) {
        std::fprintf(stderr, "owngwd_idle_bench: owngwd did not bring its link up and report it\n");
        return 1;
    }
    // Idle: the link's threads have settled into their waits.
    std::this_thread::sleep_for(1s);

    const long daemon_kb = pss_kb(owngwd.process.pid());
    const long framework_kb = pss_kb(framework.process.pid());
    std::printf("\n%-48s %12s\n", "idle process", "PSS kB");
    std::printf("%-48s %12ld\n", "owngwd, IP mode, 100 objects", daemon_kb);
    std::printf("%-48s %12ld\n", "framework's test daemon (edition 0.0.4)", framework_kb);
    if (daemon_kb > 0 && framework_kb > 0)
        std::printf("%-48s %+12ld   %.2f x\n", "owngwd beside the test daemon", daemon_kb - framework_kb,
                    static_cast<double>(daemon_kb) / static_cast<double>(framework_kb));
    return 0;
}

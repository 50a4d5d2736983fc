// An idle LINTRONIC gateway's memory: the gateway with four sections on
// pseudo-terminal lines (nine processes: the gateway, a listener and a
// speaker per section), its proportional set size in all and per process,
// beside the keep-alive process, the smallest process of the suite.
//
// Runs against the real main manager and core on a fresh database, in a
// private /tmp and /var/run.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FSMCoreKeepAliveutil.h"
#include "LINTRONICGatewayutil.h"
#include "bench_support.h"
#include "dbsettings_gateways.h"
#include "proc_stat.h"
#include "sockets.h"
#include "suite_processes.h"
#include "unique_fd.h"
#include "process_kit.h"

using namespace benchsupport;

namespace {

constexpr int kSections = 4;

std::string rows() {
    std::string sql = "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES ";
    std::string properties = "INSERT INTO HVRA_LINTRONIC_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ";
    for (int i = 0; i < kSections; ++i) {
        const std::string id = std::to_string(71 + i);
        sql += std::string(i ? ", " : "") + "(" + id + ", 'LINTRONICDEFAULT" + std::to_string(i) + "', 'bench', 'LINTRONIC', 1)";
        properties += std::string(i ? ", " : "") + "('HVRA_LINTRONIC_SERIALDEVICE', '/tmp/ttyBENCH" + std::to_string(i) + "', " + id + ")";
    }
    return sql + ";" + properties + ";";
}

// A pseudo-terminal whose slave is reached at `path`; the master is held for the run.
UniqueFd line_at(const std::string& path) {
    UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) return UniqueFd();
    unlink(path.c_str());
    if (symlink(ptsname(master.get()), path.c_str()) != 0) return UniqueFd();
    return master;
}

template <class Body>
void fork_quiet(Child& child, Body body) {
    fflush(nullptr);
    child.pid = fork();
    if (child.pid == 0) {
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        body();
        _exit(1);
    }
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const prockit::ProcStat& p : prockit::processes())
        if (p.ppid == parent) out.push_back(p.pid);
    return out;
}

}  // namespace

int main(int, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    // Quiet: the readiness polls would log every refused connect.
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run()) {
        std::fprintf(stderr, "lintronic_gateway_bench: no private /tmp and /var/run\n");
        return 1;
    }
    Child manager, core;
    if (!start_manager_and_core(manager, core, [] { return make_main_database(rows()); })) {
        std::fprintf(stderr, "lintronic_gateway_bench: manager or core did not start\n");
        return 1;
    }
    std::vector<UniqueFd> lines;
    for (int i = 0; i < kSections; ++i) lines.push_back(line_at("/tmp/ttyBENCH" + std::to_string(i)));
    Child gateway, keepalive;
    fork_quiet(gateway, [] { perform_LINTRONICGateway(getppid()); });
    fork_quiet(keepalive, [] { perform_FSMCoreKeepAlive(getppid()); });
    const bool ready = wait_for([&] {
        return UniqueFd(make_localtcpclient_socket(ghvra_lintroniccommand_socket_file)).valid() &&
               children_of(gateway.pid).size() == 2 * kSections;
    });
    if (!ready) {
        std::fprintf(stderr, "lintronic_gateway_bench: the gateway and its %d children did not come up\n",
                     2 * kSections);
        return 1;
    }
    // Idle: the children have settled on their lines.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long children = 0;
    for (const pid_t child : children_of(gateway.pid)) children += pss_kb(child);
    const long parent = pss_kb(gateway.pid);
    std::printf("\n%-44s %12s\n", "idle process", "PSS kB");
    std::printf("%-44s %12ld\n", "LINTRONICGateway (parent)", parent);
    std::printf("%-44s %12.0f\n", "LINTRONICGateway child (mean of 8)", children / (2.0 * kSections));
    std::printf("%-44s %12ld\n", "LINTRONICGateway, 4 sections, 9 processes", parent + children);
    std::printf("%-44s %12ld\n", "FSMCoreKeepAlive", pss_kb(keepalive.pid));
    return 0;
}

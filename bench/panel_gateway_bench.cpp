// An idle panel gateway's cost: the Bentel gateway with one serial section
// (its children hold their pipes) and nothing to do, at loop time-outs of 1,
// 300 and 10000 microseconds, each beside a bare select() loop of the same
// time-out over one idle descriptor (the floor of waking up that often). For
// each: CPU time in percent of one core and wake-ups per second (the
// process's context switches), over a few seconds of idling after a second
// of warm-up. Then the Bentel gateway's proportional set size beside the EIB
// gateway's, each serving one section and nothing else.
//
// Runs against the real main manager and core on a fresh database, in a
// private /tmp and /var/run.
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "BENTELGatewayutil.h"
#include "EIBGatewayutil.h"
#include "bench_support.h"
#include "dbsettings_eib.h"
#include "dbsettings_gateways.h"
#include "sockets.h"
#include "suite_processes.h"
#include "unique_fd.h"
#include "process_kit.h"

using namespace benchsupport;

namespace {

constexpr int kIdleSeconds = 3;

std::string rows() {
    return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
           "(41, 'BENTELSERIAL', 'bench', 'BENTEL', 1), (42, 'KNXOTHER', 'bench', 'EIB', 1);"
           "INSERT INTO HVRA_BENTEL_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
           "('HVRA_BENTEL_SERIALDEVICE', '/dev/null', 41);"
           "INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ('P', '1', 42);";
}

void set_loop_timeout(int us) {
    run_statements("DELETE FROM HVRA_FSM_CONFIGURATION WHERE NAME = 'HVRA_BENTELLOOP_TIMEOUT';"
                   "INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_BENTELLOOP_TIMEOUT', '" +
                   std::to_string(us) + "');");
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

// A bare loop: select over one descriptor that never becomes ready.
[[noreturn]] void bare_select(int timeout_us) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) _exit(1);
    for (;;) {
        fd_set read;
        FD_ZERO(&read);
        FD_SET(ends[0], &read);
        timeval t{0, timeout_us};
        select(ends[0] + 1, &read, nullptr, nullptr, &t);
    }
}

struct Usage {
    double cpu_seconds = 0;
    long switches = 0;
};

Usage usage_of(pid_t pid) {
    Usage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) {
            stime = std::stol(f);
            break;
        }
    }
    u.cpu_seconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            u.switches += std::stol(line.substr(line.find(':') + 1));
    return u;
}

struct Idle {
    double cpu_percent;
    double wakeups;
};

Idle idle_of(pid_t pid) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Usage a = usage_of(pid);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const Usage b = usage_of(pid);
    return {100.0 * (b.cpu_seconds - a.cpu_seconds) / kIdleSeconds,
            static_cast<double>(b.switches - a.switches) / kIdleSeconds};
}

bool serving(const std::string& socket) {
    return wait_for([&] { return UniqueFd(make_localtcpclient_socket(socket)).valid(); });
}

}  // namespace

int main(int, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    // Quiet: the readiness polls would log every refused connect.
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run()) {
        std::fprintf(stderr, "panel_gateway_bench: no private /tmp and /var/run\n");
        return 1;
    }
    Child manager, core;
    if (!start_manager_and_core(manager, core, [] { return make_main_database(rows()); })) {
        std::fprintf(stderr, "panel_gateway_bench: manager or core did not start\n");
        return 1;
    }
    std::printf("\n%-34s %12s %14s\n", "idle process", "CPU %", "wake-ups/s");
    long bentel_pss = -1;
    for (const int us : {1, 300, 10000}) {
        set_loop_timeout(us);
        Child gateway;
        fork_quiet(gateway, [] { perform_BENTELGateway(getppid()); });
        if (!serving(ghvra_bentelcommand_socket_file)) {
            std::fprintf(stderr, "panel_gateway_bench: the Bentel gateway did not serve\n");
            return 1;
        }
        const Idle g = idle_of(gateway.pid);
        if (us == 10000) bentel_pss = pss_kb(gateway.pid);
        gateway.stop();
        Child bare;
        fork_quiet(bare, [us] { bare_select(us); });
        const Idle b = idle_of(bare.pid);
        bare.stop();
        std::printf("%-34s %12.1f %14.0f\n", ("BENTELGateway, " + std::to_string(us) + " us").c_str(), g.cpu_percent,
                    g.wakeups);
        std::printf("%-34s %12.1f %14.0f\n", ("bare select, " + std::to_string(us) + " us").c_str(), b.cpu_percent,
                    b.wakeups);
    }
    Child eib;
    fork_quiet(eib, [] { perform_EIBGateway(getppid()); });
    if (!serving(ghvra_eibcommand_socket_file)) {
        std::fprintf(stderr, "panel_gateway_bench: the EIB gateway did not serve\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long eib_pss = pss_kb(eib.pid);
    eib.stop();
    std::printf("\n%-34s %12s\n", "gateway process", "PSS kB");
    std::printf("%-34s %12ld\n", "BENTELGateway", bentel_pss);
    std::printf("%-34s %12ld\n", "EIBGateway", eib_pss);
    return 0;
}

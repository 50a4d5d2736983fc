// What one request costs through the core socket, next to what it cannot be
// cheaper than: a request answered in the core next to a bare AF_UNIX server
// that answers every connection with a fixed reply (same client, same text),
// and a request run in a servant next to that server and a bare fork-and-exit.
//
// Each benchmark reports round trips per second and the median latency of one
// round trip; the table printed at the end gives the ratios. The core runs
// with logging off, as a quiet production core would.
//
// The core's socket is a setting, pointed at a mkdtemp folder; the resource
// monitor's pid file, which the core reads at start, has a fixed path, so the
// benchmark first gives itself a private mount namespace with its own /var/run
// (a user namespace as well when it does not run as root).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FSMCoreProcess.h"
#include "bench_support.h"
#include "FSMCoreutil.h"
#include "deadline_io.h"
#include "dbsettings.h"
#include "fsmcore_requests.h"
#include "host_identity.h"
#include "request_codec.h"
#include "sockets.h"
#include "unique_fd.h"
#include "utility.h"

namespace {

using namespace benchsupport;

std::string echo_socket;
const std::string kReply = "Response Status: FSMC-000\nParameter Count: 0\n\n";

bool connectable(const std::string& path) {
    const UniqueFd fd(make_localtcpclient_socket(path));
    return fd.valid();
}

bool wait_connectable(const std::string& path) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (connectable(path)) return true;
        usleep(1000);
    }
    return false;
}

Child core;
Child echo;

bool start_core() {
    if (core.pid > 0) return true;
    write_pid_file(ghvra_resource_monitor_pid_file, getpid());
    fflush(nullptr);
    core.pid = fork();
    if (core.pid == 0) {
        setpgid(0, 0);
        ghvra_log_level = 0;
        gverbose = 0;
        perform_FSMCore(getppid());
    }
    return core.pid > 0 && wait_connectable(ghvra_fsmcommand_socket_file);
}

// One connection per request, like the core: accept, one receive, the fixed
// reply, close.
bool start_echo() {
    if (echo.pid > 0) return true;
    fflush(nullptr);
    echo.pid = fork();
    if (echo.pid == 0) {
        setpgid(0, 0);
        const UniqueFd listener(make_local_socket(echo_socket, ghvra_sockets_backlog));
        char block[fsmcodec::kPlainBlock];
        for (;;) {
            const UniqueFd conn(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!conn) continue;
            if (recv(conn.get(), block, sizeof block, 0) > 0) send_whole(conn.get(), kReply);
        }
    }
    return echo.pid > 0 && wait_connectable(echo_socket);
}

// The cheapest request the core answers itself: a fixed answer, no database work.
void BM_CoreInlineRequest(benchmark::State& state) {
    if (!start_core()) return state.SkipWithError("core did not start");
    round_trips(state, "core inline", [] {
        return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::RECEIVENEWEIBGROUP, {}, nullptr,
                               FSMCORE_WAITTIME) == 2;
    });
}

// SERVICE_TEST: one servant forked, answered, parked. A checkpoint every
// hundred requests ends and reaps them, as the keep-alive process would; its
// cost is counted in the throughput.
void BM_CoreServantRequest(benchmark::State& state) {
    if (!start_core()) return state.SkipWithError("core did not start");
    int n = 0;
    round_trips(state, "core servant", [&n] {
        if (++n % 100 == 0 &&
            fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME) != 0)
            return false;
        return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_TEST, {}, nullptr, FSMCORE_WAITTIME) == 0;
    });
    // Leave no parked servants to the next benchmark.
    fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
    usleep(20000);
    fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
}

void BM_BareUnixEcho(benchmark::State& state) {
    if (!start_echo()) return state.SkipWithError("echo server did not start");
    round_trips(state, "bare echo", [] {
        return fsmcore_request(echo_socket, fsmreq::SERVICE_TEST, {}, nullptr, FSMCORE_WAITTIME) == 0;
    });
}

void BM_BareForkExit(benchmark::State& state) {
    round_trips(state, "bare fork+exit", [] {
        const pid_t pid = fork();
        if (pid == 0) _exit(0);
        return pid > 0 && waitpid(pid, nullptr, 0) == pid;
    });
}

BENCHMARK(BM_BareUnixEcho)->UseRealTime();
BENCHMARK(BM_BareForkExit)->UseRealTime();
BENCHMARK(BM_CoreInlineRequest)->UseRealTime();
BENCHMARK(BM_CoreServantRequest)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Quiet: the readiness polls would log every refused connect.
    ghvra_log_level = 0;
    if (!private_tmp_and_var_run()) {
        fprintf(stderr, "core_bench: cannot make a private /var/run: %s\n", strerror(errno));
        return 1;
    }
    // The core reads its settings at start and falls back to its built-in
    // socket path, so the bench serves that path inside its private /tmp.
    const std::string socket_dir = ghvra_fsmcommand_socket_file.substr(0, ghvra_fsmcommand_socket_file.rfind('/'));
    for (size_t at = socket_dir.find('/', 1);; at = socket_dir.find('/', at + 1)) {
        mkdir(socket_dir.substr(0, at).c_str(), 0755);
        if (at == std::string::npos) break;
    }
    echo_socket = "/tmp/echo.socket";
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    print_figures();
    print_ratio("core inline / bare echo", "core inline", "bare echo");
    print_ratio("core servant / bare echo", "core servant", "bare echo");
    print_ratio("core servant / bare fork+exit", "core servant", "bare fork+exit");
    core.stop();
    echo.stop();
    return 0;
}

// What one request costs through the core socket, next to what it cannot be
// cheaper than: a request answered in the core next to a bare AF_UNIX server
// that answers every connection with a fixed reply (same client, same text),
// and a request run in a servant next to a server that forks a child per
// connection to answer it (and a bare fork-and-exit).
//
// A pre-forked spare, a child forked ahead that takes the next connection
// while the parent forks the following spare, is measured on the same echo
// beside the fork per connection, back to back and at a sporadic rate (a
// pause between requests, so that the spare is always ready).
//
// Each benchmark reports round trips per second and the median latency of one
// round trip; the table printed at the end gives the ratios. Beside them, the
// minor page faults per request of the servant and of the fork per
// connection (the server's own and its reaped children's): a count that does
// not depend on the load of the machine, where the time of a fault does. The core runs
// with logging off, as a quiet production core would, beside the main
// database manager on a database made from db/main.sql, in a private mount
// namespace where the suite's built-in paths are free.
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
#include <system_error>
#include <vector>

#include "FSMCoreutil.h"
#include "bench_support.h"
#include "suite_processes.h"
#include "fsmcore_client.h"
#include "deadline_io.h"
#include "dbsettings_core.h"
#include "fsmcore_requests.h"
#include "host_identity.h"
#include "proc_stat.h"
#include "request_codec.h"
#include "sockets.h"
#include "unique_fd.h"
#include "logging.h"
#include "process_kit.h"

namespace {

using namespace benchsupport;

std::string echo_socket;
std::string forking_socket;
std::string spare_socket;
const std::string kReply = "Response Status: FSMC-000\nParameter Count: 0\n\n";
// Between two requests of the sporadic runs (outside the measured latency):
// the spare (or the servant's fork) has long been made when the next request
// comes.
constexpr useconds_t kSporadicPauseUs = 2000;

// Minor page faults of a server and of its children it has reaped, from
// /proc/<pid>/stat (fields 10 and 11).
struct Faults {
    long own = 0;
    long children = 0;
};

Faults faults_of(pid_t pid) {
    const std::string text = prockit::proc_stat_text(pid);
    // The command name may hold blanks: the fields after it start behind its last ')'.
    const size_t close = text.rfind(')');
    Faults f;
    if (close == std::string::npos ||
        sscanf(text.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %ld %ld", &f.own, &f.children) != 2)
        return {};
    return f;
}

struct FaultsPerRequest {
    double own = 0;
    double children = 0;
};
std::map<std::string, FaultsPerRequest> fault_figures;

void record_faults(const std::string& key, const Faults& before, const Faults& after, long requests) {
    if (requests <= 0) return;
    fault_figures[key] = {static_cast<double>(after.own - before.own) / static_cast<double>(requests),
                          static_cast<double>(after.children - before.children) / static_cast<double>(requests)};
}

// The children of `parent` still alive (or not yet reaped).
int children_of(pid_t parent) {
    int count = 0;
    for (const prockit::ProcStat& p : prockit::processes())
        if (p.ppid == parent) ++count;
    return count;
}

bool connectable(const std::string& path) {
    const UniqueFd fd(make_localtcpclient_socket(path));
    return fd.valid();
}

Child manager;
Child core;
Child echo;
Child forking;
Child spare;


bool start_core() {
    return start_manager_and_core(manager, core, [] { return make_main_database(); });
}

// Forks a server process running `serve` on a new listener at `path`.
template <class Serve>
bool start_server(Child& child, const std::string& path, Serve serve) {
    if (child.pid > 0) return true;
    fflush(nullptr);
    child.pid = fork();
    if (child.pid == 0) {
        setpgid(0, 0);
        const UniqueFd listener(make_local_socket(path, ghvra_sockets_backlog()));
        serve(listener.get());
        _exit(0);
    }
    return child.pid > 0 && wait_for([&path] { return connectable(path); });
}

void answer(int conn) {
    char block[fsmcodec::kPlainBlock];
    if (recv(conn, block, sizeof block, 0) > 0) send_whole(conn, kReply);
}

// One connection per request, like the core: accept, one receive, the fixed
// reply, close.
bool start_echo() {
    return start_server(echo, echo_socket, [](int listener) {
        for (;;) {
            const UniqueFd conn(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            if (conn) answer(conn.get());
        }
    });
}

// The servant's shape without its work: the parent accepts and reads the
// request, forks, and the child answers and ends. Ended children are reaped
// before each accept, so that their page faults count in the server's.
bool start_forking_echo() {
    return start_server(forking, forking_socket, [](int listener) {
        char block[fsmcodec::kPlainBlock];
        for (;;) {
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            UniqueFd conn(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            if (!conn || recv(conn.get(), block, sizeof block, 0) <= 0) continue;
            if (fork() == 0) {
                send_whole(conn.get(), kReply);
                _exit(0);
            }
        }
    });
}

// One byte with room for one descriptor beside it (SCM_RIGHTS).
struct FdMessage {
    char byte = 1;
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec iov{&byte, 1};
    msghdr msg{};
    FdMessage() {
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
    }
    FdMessage(const FdMessage&) = delete;
    FdMessage& operator=(const FdMessage&) = delete;
};

// The same with a spare made ahead: the parent reads the request, hands the
// connection to the waiting spare over a socket pair and forks the next
// spare before it accepts again.
bool start_spare_echo() {
    return start_server(spare, spare_socket, [](int listener) {
        signal(SIGCHLD, SIG_IGN);
        const auto fork_spare = [] {
            int pair[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return UniqueFd();
            if (fork() == 0) {
                close(pair[0]);
                FdMessage m;
                if (recvmsg(pair[1], &m.msg, 0) == 1) {
                    int conn = -1;
                    memcpy(&conn, CMSG_DATA(CMSG_FIRSTHDR(&m.msg)), sizeof conn);
                    send_whole(conn, kReply);
                }
                _exit(0);
            }
            close(pair[1]);
            return UniqueFd(pair[0]);
        };
        UniqueFd next = fork_spare();
        char block[fsmcodec::kPlainBlock];
        for (;;) {
            UniqueFd conn(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            if (!conn || recv(conn.get(), block, sizeof block, 0) <= 0) continue;
            FdMessage m;
            cmsghdr* c = CMSG_FIRSTHDR(&m.msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            const int fd = conn.get();
            memcpy(CMSG_DATA(c), &fd, sizeof fd);
            sendmsg(next.get(), &m.msg, MSG_NOSIGNAL);
            // Closed before the next spare is forked, or that one would hold
            // the client's connection open too.
            conn.reset();
            next = fork_spare();
        }
    });
}

bool echo_request(const std::string& path) {
    return fsmcore_request(path, fsmreq::SERVICE_TEST, {}, nullptr, FSMCORE_WAITTIME) == 0;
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
// cost is counted in the throughput. `pause_us` between requests, outside
// the measured latency.
// Ends and reaps every parked servant: their faults are then in the core's
// count of its children. The trash process is the one child left.
void reap_servants() {
    for (int i = 0; i < 500; ++i) {
        fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
        if (children_of(core.pid) <= 1) return;
        usleep(10000);
    }
}

void core_servant(benchmark::State& state, const std::string& key, useconds_t pause_us) {
    if (!start_core()) return state.SkipWithError("core did not start");
    reap_servants();
    const Faults before = faults_of(core.pid);
    int n = 0;
    round_trips(state, key, [&n] {
        if (++n % 100 == 0 &&
            fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME) != 0)
            return false;
        return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_TEST, {}, nullptr, FSMCORE_WAITTIME) == 0;
    }, pause_us);
    // No parked servants are left to the next benchmark either.
    reap_servants();
    record_faults(key, before, faults_of(core.pid), static_cast<long>(state.iterations()));
}

void BM_CoreServantRequest(benchmark::State& state) { core_servant(state, "core servant", 0); }
void BM_CoreServantSporadic(benchmark::State& state) {
    core_servant(state, "core servant sporadic", kSporadicPauseUs);
}

void BM_BareUnixEcho(benchmark::State& state) {
    if (!start_echo()) return state.SkipWithError("echo server did not start");
    round_trips(state, "bare echo", [] { return echo_request(echo_socket); });
}

// A forking echo server, back to back or at the sporadic rate.
struct ForkingServer {
    bool (*start)();
    const std::string* socket;
    const char* key;
};
const ForkingServer kForkPerConnection{start_forking_echo, &forking_socket, "fork echo"};
const ForkingServer kPreforkedSpare{start_spare_echo, &spare_socket, "spare echo"};

void BM_ForkingEcho(benchmark::State& state, const ForkingServer& server, bool sporadic) {
    if (!server.start()) return state.SkipWithError("forking echo server did not start");
    const std::string key = std::string(server.key) + (sporadic ? " sporadic" : "");
    const pid_t pid = server.socket == &forking_socket ? forking.pid : 0;
    const Faults before = pid > 0 ? faults_of(pid) : Faults{};
    round_trips(state, key, [&server] { return echo_request(*server.socket); }, sporadic ? kSporadicPauseUs : 0);
    // The children of the fork per connection only: the spare server leaves
    // its own to the kernel to reap. The last child is reaped at the next
    // accept, one out of many.
    if (pid > 0) record_faults(key, before, faults_of(pid), static_cast<long>(state.iterations()));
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
BENCHMARK_CAPTURE(BM_ForkingEcho, ForkPerConnection, kForkPerConnection, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_ForkingEcho, PreforkedSpare, kPreforkedSpare, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_ForkingEcho, ForkPerConnectionSporadic, kForkPerConnection, true)->UseRealTime()->Iterations(1000);
BENCHMARK_CAPTURE(BM_ForkingEcho, PreforkedSpareSporadic, kPreforkedSpare, true)->UseRealTime()->Iterations(1000);
BENCHMARK(BM_CoreInlineRequest)->UseRealTime();
BENCHMARK(BM_CoreServantRequest)->UseRealTime();
BENCHMARK(BM_CoreServantSporadic)->UseRealTime()->Iterations(1000);

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    // Quiet: the readiness polls would log every refused connect.
    ghvra_log_level = 0;
    gverbose = 0;
    // Every server, servant and client of both sides on one processor: an
    // exchange is one-to-one, and on an idle virtual machine where the
    // scheduler happens to place each server decides whether its wake-ups
    // cross processors (30 to 60 us each); the ratio moved between 1.07 and
    // 2.24 from one run to the next.
    const benchsupport::OneProcessor one_processor;
    if (!private_tmp_and_var_run()) {
        fprintf(stderr, "core_bench: cannot make a private /var/run: %s\n", strerror(errno));
        return 1;
    }
    echo_socket = "/tmp/echo.socket";
    forking_socket = "/tmp/forking-echo.socket";
    spare_socket = "/tmp/spare-echo.socket";
    if (!run_benchmarks(argc, argv)) return 1;

    print_figures();
    print_ratio("core inline / bare echo", "core inline", "bare echo");
    print_ratio("core servant / fork echo", "core servant", "fork echo");
    print_summary("core servant / fork-per-connection echo (median)", median_ratio("core servant", "fork echo"));
    print_ratio("core servant sporadic / fork echo sporadic", "core servant sporadic", "fork echo sporadic");
    print_ratio("core servant / bare fork+exit", "core servant", "bare fork+exit");
    print_ratio("spare echo / fork echo", "spare echo", "fork echo");
    print_ratio("spare echo sporadic / fork echo sporadic", "spare echo sporadic", "fork echo sporadic");
    printf("\n%-28s %14s %14s %14s\n", "minor faults per request", "server", "its children", "sum");
    for (const auto& [key, f] : fault_figures)
        printf("%-28s %14.1f %14.1f %14.1f\n", key.c_str(), f.own, f.children, f.own + f.children);
    core.stop();
    manager.stop();
    echo.stop();
    forking.stop();
    spare.stop();
    return 0;
}

// The general bridge gateway relaying a bus on a pseudo-terminal: bytes per
// second and median latency of a 256-byte chunk from the terminal to one
// client and from a client to the terminal, beside a plain copy loop between
// a terminal and a socket (a process that only reads one side and writes the
// other) and beside the floor of the bridge's ratio: the same plain copies
// spread over the bridge's three processes (a reader and a writer of the
// terminal, each joined by a pipe to the process that serves the client).
// The three peers run at once, each on a terminal and a port of its own, and
// are measured in turns. Then the bridge alone with sixteen clients.
//
// Runs against the real main manager and core on a fresh database, in a
// private /tmp and /var/run and, as root, a network namespace of its own
// (the bridge's port 10011 is fixed).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BRIDGEGatewayutil.h"
#include "bench_support.h"
#include "deadline_io.h"
#include "suite_processes.h"
#include "unique_fd.h"
#include "process_kit.h"

using namespace benchsupport;

namespace {

constexpr size_t kChunk = 256;
// Round trips of each peer in one turn.
constexpr int kTurn = 50;

// A terminal whose bus side this process holds, with the peer that serves
// its other side to TCP clients on `port`.
struct Line {
    std::string device;
    int port;
    UniqueFd master;
    Child peer;
    std::vector<UniqueFd> clients;
};

// The bridge's device and port are those of its settings.
Line bridge_line{"/tmp/ttyBENCH", 10011, {}, {}, {}};
Line copy_line{"/tmp/ttyCOPY", 45395, {}, {}, {}};
Line relay_line{"/tmp/ttyRELAY", 45396, {}, {}, {}};

std::string rows() {
    return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
           "(31, 'BRIDGESERIAL', 'bench', 'BRIDGE', 1, 7);"
           "INSERT INTO HVRA_BRIDGE_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
           "('HVRA_BRIDGE_SERIALDEVICE', '" + bridge_line.device + "', 31), ('HVRA_BRIDGE_SERIAL_BAUDRATE', '115200', 31);";
}

bool open_terminal(Line& line) {
    line.master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!line.master || grantpt(line.master.get()) != 0 || unlockpt(line.master.get()) != 0) return false;
    termios mode{};
    tcgetattr(line.master.get(), &mode);
    cfmakeraw(&mode);
    tcsetattr(line.master.get(), TCSANOW, &mode);
    unlink(line.device.c_str());
    return symlink(ptsname(line.master.get()), line.device.c_str()) == 0;
}

UniqueFd connect_to(int port) {
    UniqueFd fd;
    wait_for([&] {
        fd.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    });
    return fd;
}

// Reads exactly `n` bytes within a second.
bool read_exactly(int fd, size_t n) {
    char bytes[4096];
    const IoDeadline deadline = Clock::now() + std::chrono::seconds(1);
    while (n > 0) {
        const ssize_t got = recv_before(fd, bytes, std::min(n, sizeof bytes), deadline);
        if (got <= 0) return false;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool read_terminal(const Line& line, size_t n) {
    char bytes[4096];
    while (n > 0) {
        pollfd p{line.master.get(), POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
        const ssize_t got = read(line.master.get(), bytes, std::min(n, sizeof bytes));
        if (got <= 0) return false;
        n -= static_cast<size_t>(got);
    }
    return true;
}

const std::string kBytes(kChunk, '\x5A');

Child manager, core;

// ---- The peers: the bridge, a plain copy loop, a plain relay in three processes ----------------------

UniqueFd raw_terminal(const std::string& device) {
    UniqueFd slave(open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios mode{};
    tcgetattr(slave.get(), &mode);
    cfmakeraw(&mode);
    tcsetattr(slave.get(), TCSANOW, &mode);
    return slave;
}

// Serves one client: bytes from `from_bus` go to the client, bytes from the
// client to `to_bus`.
[[noreturn]] void serve_client(int port, int from_bus, int to_bus) {
    const UniqueFd listening(make_internet_socket(port, 4, "127.0.0.1"));
    const UniqueFd client(accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
    char bytes[1024];
    for (;;) {
        pollfd p[2] = {{from_bus, POLLIN, 0}, {client.get(), POLLIN, 0}};
        if (poll(p, 2, -1) <= 0) continue;
        if (p[0].revents & POLLIN) {
            const ssize_t n = read(from_bus, bytes, sizeof bytes);
            if (n <= 0 || !send_whole(client.get(), std::string_view(bytes, static_cast<size_t>(n)))) _exit(1);
        }
        if (p[1].revents & POLLIN) {
            const ssize_t n = read(client.get(), bytes, sizeof bytes);
            if (n <= 0 || !write_whole(to_bus, std::string_view(bytes, static_cast<size_t>(n)))) _exit(1);
        }
    }
}

// The copy loop: the terminal's slave, raw, copied both ways with one socket client.
[[noreturn]] void copy_loop(const Line& line) {
    const UniqueFd slave = raw_terminal(line.device);
    serve_client(line.port, slave.get(), slave.get());
}

// The least relay with the bridge's own shape: a reader of the terminal and a
// writer to it, each a process of its own joined by a pipe to the process
// that serves the client, all of them plain copies. What it costs beyond the
// copy loop is the hop between processes that the bridge's children make,
// whatever work the bridge does.
[[noreturn]] void relay_loop(const Line& line) {
    int up[2], down[2];
    if (pipe2(up, O_CLOEXEC) != 0 || pipe2(down, O_CLOEXEC) != 0) _exit(1);
    // from < 0: the terminal is read; to < 0: the terminal is written.
    const auto copier = [&line](int from, int to) {
        if (fork() != 0) return;
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const UniqueFd slave = raw_terminal(line.device);
        const int in = from < 0 ? slave.get() : from;
        const int out = to < 0 ? slave.get() : to;
        char bytes[1024];
        for (;;) {
            const ssize_t n = read(in, bytes, sizeof bytes);
            if (n <= 0 || !write_whole(out, std::string_view(bytes, static_cast<size_t>(n)))) _exit(1);
        }
    };
    copier(-1, up[1]);
    copier(down[0], -1);
    serve_client(line.port, up[0], down[1]);
}

enum class Peer { Bridge, Copy, Relay };

// Starts the peer of `line` with `count` clients (the bridge sends to each in
// turn, so the figure for one client is taken with one client connected).
bool start(Line& line, Peer kind, size_t count) {
    line.clients.clear();
    line.peer.stop();
    tcflush(line.master.get(), TCIOFLUSH);
    fflush(nullptr);
    line.peer.pid = fork();
    if (line.peer.pid == 0) {
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        if (kind == Peer::Copy) copy_loop(line);
        if (kind == Peer::Relay) relay_loop(line);
        perform_BRIDGEGateway(getppid(), 7);
    }
    for (size_t i = 0; i < count; ++i) {
        line.clients.push_back(connect_to(line.port));
        if (!line.clients.back()) return false;
    }
    // Every client is served once a byte from the bus reaches them all.
    const bool up = wait_for([&line] {
        if (write(line.master.get(), "\x01", 1) != 1) return false;
        for (const UniqueFd& c : line.clients)
            if (!read_exactly(c.get(), 1)) return false;
        return true;
    });
    // Bytes of the probe still on their way are read before the measures.
    usleep(200000);
    for (const UniqueFd& c : line.clients) {
        char drain[4096];
        while (recv(c.get(), drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
    }
    return up;
}

// One chunk from the bus until every client of the line holds it.
bool bus_to_clients(const Line& line) {
    if (!write_whole(line.master.get(), kBytes)) return false;
    for (const UniqueFd& c : line.clients)
        if (!read_exactly(c.get(), kChunk)) return false;
    return true;
}

// One chunk from the line's first client until the bus holds it.
bool client_to_bus(const Line& line) {
    return send_whole(line.clients[0].get(), kBytes) && read_terminal(line, kChunk);
}

bool peers_started = false;

// ---- What a chunk costs the peer's processes ------------------------------------------------------

// The peer's process and every process below it.
std::vector<pid_t> processes_of(pid_t top) {
    std::vector<pid_t> found{top};
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            int parent = 0;
            if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
            const pid_t pid = std::stoi(name);
            if (std::find(found.begin(), found.end(), parent) != found.end() &&
                std::find(found.begin(), found.end(), pid) == found.end()) {
                found.push_back(pid);
                grew = true;
            }
        }
    }
    return found;
}

// The CPU time the threads ran, in nanoseconds (the scheduler's own count,
// exact where the clock ticks of /proc/PID/stat are 10 ms).
double cpu_ns(const std::vector<pid_t>& threads) {
    double sum = 0;
    for (const pid_t tid : threads) {
        std::ifstream schedstat("/proc/" + std::to_string(tid) + "/schedstat");
        double ran = 0;
        if (schedstat >> ran) sum += ran;
    }
    return sum;
}

constexpr int kCostedChunks = 2000;
constexpr int kTracedChunks = 500;

// The system calls the peer's processes make over kTracedChunks chunks, as
// strace -c -f counts them; -1 without strace.
double traced_calls(const Line& line, bool (*once)(const Line&)) {
    const std::vector<pid_t> threads = threads_of(processes_of(line.peer.pid));
    char out[] = "/tmp/bridge-bench-strace-XXXXXX";
    const int out_fd = mkstemp(out);
    if (out_fd < 0) return -1;
    close(out_fd);
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return -1;
    UniqueFd ready_read(ready[0]);
    fflush(nullptr);
    const pid_t tracer = fork();
    if (tracer == 0) {
        // strace tells each attachment on its standard error.
        dup2(ready[1], STDERR_FILENO);
        std::vector<std::string> args{"strace", "-c", "-f", "-o", out};
        for (const pid_t tid : threads) {
            args.push_back("-p");
            args.push_back(std::to_string(tid));
        }
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("strace", argv.data());
        _exit(127);
    }
    close(ready[1]);
    // Counted once every thread is held.
    size_t attached = 0;
    std::string said;
    char bytes[512];
    while (attached < threads.size()) {
        pollfd p{ready_read.get(), POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        const ssize_t n = read(ready_read.get(), bytes, sizeof bytes);
        if (n <= 0) break;
        said.append(bytes, static_cast<size_t>(n));
        attached = 0;
        for (size_t at = 0; (at = said.find("attached", at)) != std::string::npos; at += 8) ++attached;
    }
    bool ok = attached >= threads.size();
    for (int i = 0; ok && i < kTracedChunks; ++i) ok = once(line);
    kill(tracer, SIGINT);
    int status = 0;
    waitpid(tracer, &status, 0);
    std::ifstream report(out);
    std::string row, total;
    while (std::getline(report, row))
        if (row.find(" total") != std::string::npos) total = row;
    unlink(out);
    // "100.00    0.012345    3    4000    12 total": the calls are the fourth column.
    double seconds_share = 0, seconds = 0, per_call = 0, calls = -1;
    if (!ok || std::sscanf(total.c_str(), "%lf %lf %lf %lf", &seconds_share, &seconds, &per_call, &calls) != 4)
        return -1;
    return calls / kTracedChunks;
}

struct ChunkCost {
    double cpu_us = 0;
    double calls = -1;
};
std::map<std::string, ChunkCost> chunk_costs;

void cost_per_chunk(const Line& line, const std::string& key) {
    const std::vector<pid_t> threads = threads_of(processes_of(line.peer.pid));
    const double before = cpu_ns(threads);
    for (int i = 0; i < kCostedChunks; ++i)
        if (!bus_to_clients(line)) return;
    chunk_costs[key].cpu_us = (cpu_ns(threads) - before) / 1000.0 / kCostedChunks;
    chunk_costs[key].calls = traced_calls(line, bus_to_clients);
}

// The first three processors this process may run on, taken before it holds
// itself to one of them; none when it has fewer.
std::vector<int> three_processors() {
    std::vector<int> cpus;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 3; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    return cpus.size() == 3 ? cpus : std::vector<int>{};
}

void hold(pid_t pid, int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(pid, sizeof one, &one);
}

// Each peer's processes on the same processors by their role: its serving
// process (the one that holds the client) on one, the processes below it (the
// terminal's reader and writer) on a second, this process (the bus and the
// client) on a third. On an idle virtual machine the scheduler keeps each
// process where it first woke, and a wake-up across processors costs an
// interrupt between them, or none when both ends met on one: left to chance,
// one peer pays a hop the other does not, and a run's ratio lands anywhere
// between 0.7 and 1.0. So every peer makes the same hops. Without three
// processors nothing is held.
void same_places(const Line& line, const std::vector<int>& cpus) {
    const std::vector<pid_t> processes = processes_of(line.peer.pid);
    for (const pid_t pid : threads_of(processes)) hold(pid, pid == line.peer.pid ? cpus[1] : cpus[2]);
}

bool start_peers() {
    if (peers_started) return true;
    peers_started = start(bridge_line, Peer::Bridge, 1) && start(copy_line, Peer::Copy, 1) &&
                    start(relay_line, Peer::Relay, 1);
    // This process last: once it holds itself to one processor, that one is
    // all it may give the peers.
    if (const std::vector<int> cpus = three_processors(); peers_started && !cpus.empty()) {
        for (const Line* line : {&bridge_line, &copy_line, &relay_line}) same_places(*line, cpus);
        hold(0, cpus[0]);
    }
    return peers_started;
}

std::vector<Side> sides(bool (*once)(const Line&), const char* way) {
    return {{std::string("bridge ") + way, [once] { return once(bridge_line); }},
            {std::string("copy ") + way, [once] { return once(copy_line); }},
            {std::string("relay ") + way, [once] { return once(relay_line); }}};
}

void in_turns(benchmark::State& state, bool (*once)(const Line&), const char* way) {
    if (!start_peers()) {
        state.SkipWithError("peers not serving");
        return;
    }
    taking_turns(state, sides(once, way), kTurn);
    state.SetBytesProcessed(state.items_processed() * static_cast<int64_t>(kChunk));
}

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    // Quiet: the readiness polls would log every refused connect.
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run() || (geteuid() == 0 && !private_loopback())) {
        std::fprintf(stderr, "bridge_gateway_bench: no private /tmp, /var/run and loopback\n");
        return 1;
    }
    if (!start_manager_and_core(manager, core, [] { return make_main_database(rows()); }) ||
        !open_terminal(bridge_line) || !open_terminal(copy_line) || !open_terminal(relay_line)) {
        std::fprintf(stderr, "bridge_gateway_bench: manager, core or terminals not ready\n");
        return 1;
    }
    benchmark::RegisterBenchmark("in_turns/bus_to_1_client",
                                 [](benchmark::State& s) { in_turns(s, bus_to_clients, "bus->1 client"); });
    benchmark::RegisterBenchmark("in_turns/client_to_bus",
                                 [](benchmark::State& s) { in_turns(s, client_to_bus, "client->bus"); });
    // What one chunk costs the bridge's processes and those of the relay in
    // three processes, counted rather than timed: neither figure moves with
    // the machine's load.
    benchmark::RegisterBenchmark("cost/bus_to_1_client", [](benchmark::State& s) {
        if (!start_peers()) return s.SkipWithError("peers not serving");
        for (auto _ : s) {
            cost_per_chunk(bridge_line, "bridge");
            cost_per_chunk(relay_line, "relay");
        }
    })->Iterations(1);
    // Last: it starts the bridge anew with sixteen clients.
    benchmark::RegisterBenchmark("bridge/bus_to_16_clients", [](benchmark::State& s) {
        peers_started = false;
        if (!start(bridge_line, Peer::Bridge, 16)) return s.SkipWithError("bridge not serving");
        round_trips(s, "bridge bus->16 clients", [] { return bus_to_clients(bridge_line); });
        s.SetBytesProcessed(static_cast<int64_t>(s.iterations()) * static_cast<int64_t>(kChunk));
    });
    if (!run_benchmarks(argc, argv)) return 1;
    for (Line* line : {&bridge_line, &copy_line, &relay_line}) line->peer.stop();
    print_figures();
    std::printf("%zu-byte chunks; bytes per second = chunks per second x %zu\n\n", kChunk, kChunk);
    print_ratio("bridge / copy loop, bus->1 client", "bridge bus->1 client", "copy bus->1 client");
    // Against the fair floor, in turns: the relay of plain copies in the
    // bridge's own three processes (the shape the bridge must have); a turn's
    // throughput ratio is its latency ratio upside down.
    print_summary("bridge gateway bus -> 1 client / the same relay of plain copies in three processes (throughput, "
                  "median of turns)",
                  over_turns({"bridge bus->1 client", "relay bus->1 client"},
                             [](const std::vector<double>& m) { return m[1] / m[0]; }));
    print_ratio("bridge / copy loop, client->bus", "bridge client->bus", "copy client->bus");
    // The floor of the summary's ratio: the same relay made of plain copies
    // in the bridge's three processes.
    print_ratio("floor: relay / copy loop, bus->1 client", "relay bus->1 client", "copy bus->1 client");
    print_ratio("floor: relay / copy loop, client->bus", "relay client->bus", "copy client->bus");
    print_ratio("bridge / relay, bus->1 client", "bridge bus->1 client", "relay bus->1 client");
    std::printf("\nper %zu-byte chunk, bus->1 client (%d chunks for the CPU, %d under strace -c -f for the calls):\n",
                kChunk, kCostedChunks, kTracedChunks);
    std::printf("%-10s %12s %14s\n", "peer", "CPU us", "system calls");
    for (const auto& [key, cost] : chunk_costs) std::printf("%-10s %12.1f %14.1f\n", key.c_str(), cost.cpu_us, cost.calls);
    return 0;
}

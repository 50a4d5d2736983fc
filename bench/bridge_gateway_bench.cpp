// The general bridge gateway relaying a bus on a pseudo-terminal: bytes per
// second and median latency of a 256-byte chunk from the terminal to one
// client and to sixteen clients, and from a client to the terminal, each
// beside a plain copy loop between the same terminal and a socket (a process
// that only reads one side and writes the other), measured in the same run.
//
// Runs against the real main manager and core on a fresh database, in a
// private /tmp and /var/run and, as root, a network namespace of its own
// (the bridge's port 10011 is fixed).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BRIDGEGatewayutil.h"
#include "bench_support.h"
#include "deadline_io.h"
#include "suite_processes.h"
#include "unique_fd.h"

using namespace benchsupport;

namespace {

constexpr size_t kChunk = 256;
constexpr int kBridgePort = 10011;
constexpr int kCopyPort = 45395;
const std::string kDevice = "/tmp/ttyBENCH";

std::string rows() {
    return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
           "(31, 'BRIDGESERIAL', 'bench', 'BRIDGE', 1, 7);"
           "INSERT INTO HVRA_BRIDGE_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
           "('HVRA_BRIDGE_SERIALDEVICE', '" + kDevice + "', 31), ('HVRA_BRIDGE_SERIAL_BAUDRATE', '115200', 31);";
}

UniqueFd master;  // the bus side of the terminal, held for the run

bool open_terminal() {
    master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) return false;
    termios mode{};
    tcgetattr(master.get(), &mode);
    cfmakeraw(&mode);
    tcsetattr(master.get(), TCSANOW, &mode);
    unlink(kDevice.c_str());
    return symlink(ptsname(master.get()), kDevice.c_str()) == 0;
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

bool read_terminal(size_t n) {
    char bytes[4096];
    while (n > 0) {
        pollfd p{master.get(), POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
        const ssize_t got = read(master.get(), bytes, std::min(n, sizeof bytes));
        if (got <= 0) return false;
        n -= static_cast<size_t>(got);
    }
    return true;
}

const std::string kBytes(kChunk, '\x5A');

// ---- The peers: the bridge, or a plain copy loop --------------------------------------------------

enum class Peer { None, Bridge, Copy };
Peer running = Peer::None;
size_t running_clients = 0;
Child manager, core, peer;
std::vector<UniqueFd> clients;

// The copy loop: the terminal's slave, raw, copied both ways with one socket client.
[[noreturn]] void copy_loop() {
    const UniqueFd slave(open(kDevice.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios mode{};
    tcgetattr(slave.get(), &mode);
    cfmakeraw(&mode);
    tcsetattr(slave.get(), TCSANOW, &mode);
    const UniqueFd listening(make_internet_socket(kCopyPort, 4, "127.0.0.1"));
    const UniqueFd client(accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
    char bytes[1024];
    for (;;) {
        pollfd p[2] = {{slave.get(), POLLIN, 0}, {client.get(), POLLIN, 0}};
        if (poll(p, 2, -1) <= 0) continue;
        if (p[0].revents & POLLIN) {
            const ssize_t n = read(slave.get(), bytes, sizeof bytes);
            if (n <= 0 || !send_whole(client.get(), std::string_view(bytes, static_cast<size_t>(n)))) _exit(1);
        }
        if (p[1].revents & POLLIN) {
            const ssize_t n = read(client.get(), bytes, sizeof bytes);
            if (n <= 0 || !write_whole(slave.get(), std::string_view(bytes, static_cast<size_t>(n)))) _exit(1);
        }
    }
}

// The peer serving `count` clients (the bridge sends to each in turn, so the
// figure for one client is taken with one client connected).
bool use(Peer wanted, size_t count) {
    if (running == wanted && running_clients == count) return true;
    clients.clear();
    peer.stop();
    running = Peer::None;
    tcflush(master.get(), TCIOFLUSH);
    fflush(nullptr);
    peer.pid = fork();
    if (peer.pid == 0) {
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        if (wanted == Peer::Copy) copy_loop();
        perform_BRIDGEGateway(getppid(), 7);
    }
    const int port = wanted == Peer::Bridge ? kBridgePort : kCopyPort;
    for (size_t i = 0; i < count; ++i) {
        clients.push_back(connect_to(port));
        if (!clients.back()) return false;
    }
    // Every client is served once a byte from the bus reaches them all.
    const bool up = wait_for([] {
        if (write(master.get(), "\x01", 1) != 1) return false;
        for (const UniqueFd& c : clients)
            if (!read_exactly(c.get(), 1)) return false;
        return true;
    });
    // Bytes of the probe still on their way are read before the measures.
    usleep(200000);
    for (const UniqueFd& c : clients) {
        char drain[4096];
        while (recv(c.get(), drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
    }
    running = wanted;
    running_clients = count;
    return up;
}

void bus_to_clients(benchmark::State& state, Peer p, size_t count, const std::string& key) {
    if (!use(p, count)) {
        state.SkipWithError("peer not serving");
        return;
    }
    round_trips(state, key, [count] {
        if (!write_whole(master.get(), kBytes)) return false;
        for (size_t i = 0; i < count; ++i)
            if (!read_exactly(clients[i].get(), kChunk)) return false;
        return true;
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kChunk));
}

void client_to_bus(benchmark::State& state, Peer p, const std::string& key) {
    if (!use(p, 1)) {
        state.SkipWithError("peer not serving");
        return;
    }
    round_trips(state, key, [] { return send_whole(clients[0].get(), kBytes) && read_terminal(kChunk); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kChunk));
}

}  // namespace

int main(int argc, char** argv) {
    // Quiet: the readiness polls would log every refused connect.
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run() || (geteuid() == 0 && !private_loopback())) {
        std::fprintf(stderr, "bridge_gateway_bench: no private /tmp, /var/run and loopback\n");
        return 1;
    }
    if (!start_manager_and_core(manager, core, [] { return make_main_database(rows()); }) || !open_terminal()) {
        std::fprintf(stderr, "bridge_gateway_bench: manager, core or terminal not ready\n");
        return 1;
    }
    benchmark::RegisterBenchmark("bridge/bus_to_1_client", [](benchmark::State& s) {
        bus_to_clients(s, Peer::Bridge, 1, "bridge bus->1 client");
    });
    benchmark::RegisterBenchmark("bridge/bus_to_16_clients", [](benchmark::State& s) {
        bus_to_clients(s, Peer::Bridge, 16, "bridge bus->16 clients");
    });
    benchmark::RegisterBenchmark("bridge/client_to_bus",
                                 [](benchmark::State& s) { client_to_bus(s, Peer::Bridge, "bridge client->bus"); });
    benchmark::RegisterBenchmark("copy_loop/bus_to_client", [](benchmark::State& s) {
        bus_to_clients(s, Peer::Copy, 1, "copy bus->client");
    });
    benchmark::RegisterBenchmark("copy_loop/client_to_bus",
                                 [](benchmark::State& s) { client_to_bus(s, Peer::Copy, "copy client->bus"); });
    if (!run_benchmarks(argc, argv)) return 1;
    peer.stop();
    print_figures();
    std::printf("%zu-byte chunks; bytes per second = chunks per second x %zu\n\n", kChunk, kChunk);
    print_ratio("bridge / copy loop, bus->1 client", "bridge bus->1 client", "copy bus->client");
    print_summary("bridge gateway bus -> 1 client / a plain copy loop (throughput)",
                  throughput_ratio("bridge bus->1 client", "copy bus->client"));
    print_ratio("bridge / copy loop, client->bus", "bridge client->bus", "copy client->bus");
    return 0;
}

// lightlinkd's way from a core's call on a channel element to the WRITE
// frame on the FreeNET line: the time from the call (the core's client on
// the daemon's port) until the device simulator received the frame, taken
// from the simulator's own arrival stamp. Measured with one device and with
// eight on the line, the poller asking them without a pause (TIMER=0), so
// that a call waits for the poller's current cycle under the bus lock;
// beside a lone WRITE exchange with the same simulator and no daemon. Then
// the idle daemon's proportional memory.
//
// Runs against the real main manager and core on a fresh database in a
// private /tmp and /var/run, with a loopback of its own when run as root.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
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
#include "freenet_device_sim.h"
#include "freenet_frame_codec.h"
#include "fsmcore_client.h"
#include "suite_processes.h"
#include "unique_fd.h"
#include "process_kit.h"

using namespace benchsupport;
using namespace std::chrono_literals;

namespace {

// Runner 600 with one device at address 5, runner 700 with eight at 5 to
// 12; each has a channel element on address 5 (620, 720).
std::string rows(const std::string& line) {
    std::string out =
        "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, OPTIONALP) VALUES (600, 'CSCMD', 'one', 'TIMER=0|TTYPORT=" + line +
        "'), (700, 'CSCMD', 'eight', 'TIMER=0|TTYPORT=" + line + "');";
    for (const int runner : {600, 700}) {
        const int devices = runner == 600 ? 1 : 8;
        for (int i = 0; i < devices; ++i) {
            const std::string device = std::to_string(runner + 10 + i);
            out += "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, MSP) VALUES (" + device + ", 'VIRTUAL', 'zone', '" +
                   std::to_string(5 + i) +
                   "');"
                   "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES (" +
                   std::to_string(runner) + ", " + device + ", 'FREENET_RUNNER_DEVICE_RELATION');";
        }
        const std::string element = std::to_string(runner + 20);
        out += "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, MSP, CURRENT_VALUE) VALUES (" + element +
               ", 'VIRTUAL', 'channel', '0', '3');"
               "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, OPTIONAL, RELATION_WEB_TIPOLOGY) "
               "VALUES (" +
               std::to_string(runner + 10) + ", " + element +
               ", 'TAG_COMPLEX_ELEMENT=CHANNEL', 'FREENET_DEVICE_CHILD_RELATION');";
    }
    return out;
}

std::unique_ptr<hvratest::FreeNETDeviceSim> sim;
ChildProcess lightlinkd;
int daemon_port = -1;

size_t writes_seen(size_t from, Clock::time_point* last_at) {
    size_t writes = 0;
    const auto requests = sim->requests();
    for (size_t i = from; i < requests.size(); ++i)
        if (requests[i].command() == 2) {
            ++writes;
            *last_at = requests[i].at;
        }
    return writes;
}

// Latency from the call to the frame's arrival, into the shared figures.
void record(const std::string& key, std::vector<double>& latencies, double elapsed_s, size_t iterations) {
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    Figures& f = figures[key];
    f.median_us = latencies[latencies.size() / 2];
    f.p99_us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    f.per_second = elapsed_s > 0 ? static_cast<double>(iterations) / elapsed_s : 0;
}

bool start_daemon(const std::string& runner) {
    lightlinkd = ChildProcess();
    Runner started = start_runner({HVRA_LIGHTLINKD, "--id", runner, "--loop", "--timer", "0"});
    lightlinkd = std::move(started.process);
    daemon_port = started.port;
    // Polled: the link is up.
    const size_t before = sim->requests().size();
    return daemon_port > 0 && sim->wait_requests(before + 16, 20s);
}

void calls(benchmark::State& state, const std::string& runner, const std::string& key) {
    if (!start_daemon(runner)) {
        state.SkipWithError("lightlinkd did not start and poll");
        return;
    }
    const std::vector<std::string> values = {runner, "SETVALUE", "3", "NO-OPTIONALS", "NO-HASHCODE",
                                             std::to_string(std::stoi(runner) + 20)};
    std::vector<hvrad_fsmparam> slots(values.size());
    for (size_t i = 0; i < values.size(); ++i) slots[i].assign(values[i]);
    size_t from = sim->requests().size();
    std::vector<double> latencies;
    const auto start = Clock::now();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (gtwtech_requeststatic(daemon_port, "SERVICE_RUNONELEMENT", slots, nullptr, nullptr, "5") != 0) {
            state.SkipWithError("the call failed");
            return;
        }
        Clock::time_point at;
        if (!wait_for([&] { return writes_seen(from, &at) > 0; }, 10s)) {
            state.SkipWithError("no WRITE frame");
            return;
        }
        from = sim->requests().size();
        latencies.push_back(std::chrono::duration<double, std::micro>(at - t0).count());
    }
    record(key, latencies, std::chrono::duration<double>(Clock::now() - start).count(), state.iterations());
    state.counters["median_us"] = figures[key].median_us;
}

void BM_CallOneDevice(benchmark::State& state) { calls(state, "600", "call to WRITE, 1 device"); }
void BM_CallEightDevices(benchmark::State& state) { calls(state, "700", "call to WRITE, 8 devices"); }

void BM_IdleMemory(benchmark::State& state) {
    if (!start_daemon("600")) {
        state.SkipWithError("lightlinkd did not start and poll");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(daemon_port);
    state.counters["pss_kb"] = static_cast<double>(pss_kb(lightlinkd.pid()));
    std::printf("\n%-40s %12s\n%-40s %12ld\n", "idle process", "PSS kB", "lightlinkd, one device polled",
                pss_kb(lightlinkd.pid()));
}

// The daemon stopped first: a WRITE request and its answer on the line.
void BM_LoneExchange(benchmark::State& state) {
    lightlinkd = ChildProcess();
    const UniqueFd line(open(sim->device_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios settings{};
    if (!line || tcgetattr(line.get(), &settings) != 0) {
        state.SkipWithError("no line");
        return;
    }
    cfmakeraw(&settings);
    tcsetattr(line.get(), TCSANOW, &settings);
    std::vector<uint8_t> frame(33);
    freenet_codec::DataValues data{};
    data[4] = 3;
    freenet_codec::build_write(freenet_codec::Generation::MK3, frame, 1, 5, data, time(nullptr), 0);
    round_trips(state, "lone WRITE exchange", [&] {
        if (write(line.get(), frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return false;
        uint8_t answer[22];
        size_t got = 0;
        while (got < sizeof answer) {
            pollfd p{line.get(), POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return false;
            const ssize_t n = read(line.get(), answer + got, sizeof answer - got);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    });
}

BENCHMARK(BM_CallOneDevice)->Iterations(200)->UseRealTime();
BENCHMARK(BM_CallEightDevices)->Iterations(200)->UseRealTime();
BENCHMARK(BM_IdleMemory)->Iterations(1);
BENCHMARK(BM_LoneExchange)->Iterations(2000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run() || (geteuid() == 0 && !private_loopback())) {
        std::fprintf(stderr, "freenet_command_bench: no private /tmp, /var/run and loopback\n");
        return 1;
    }
    Child manager, core;
    // The line's name is only known once the simulator stands: written after.
    if (!start_manager_and_core(manager, core, [] { return make_main_database(); })) {
        std::fprintf(stderr, "freenet_command_bench: manager or core did not start\n");
        return 1;
    }
    // After the forks above: its thread must not be copied into them.
    sim = std::make_unique<hvratest::FreeNETDeviceSim>(3);
    for (uint8_t address = 5; address < 13; ++address) sim->set(address, hvratest::FreeNETDeviceSim::Device{});
    if (!run_statements(rows(sim->device_path()))) {
        std::fprintf(stderr, "freenet_command_bench: the runners were not written\n");
        return 1;
    }
    if (!run_benchmarks(argc, argv)) return 1;
    print_figures();
    print_ratio("1 device vs lone exchange", "call to WRITE, 1 device", "lone WRITE exchange");
    print_ratio("8 devices vs lone exchange", "call to WRITE, 8 devices", "lone WRITE exchange");
    lightlinkd = ChildProcess();
    sim.reset();
    return 0;
}

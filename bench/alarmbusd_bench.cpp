// alarmbusd's way from a core's call on a sector's arm command to the panel:
// the time from the call (the core's client on the daemon's port) until the
// panel simulator of the tests holds the command frame, with the talker
// polling every 100 ms and every 1000 ms (TIMER), beside a bare frame and
// its answer on the same simulator in the same run. The gap is the daemon's
// own share: the call's answer, the tree's search, and above all the wait
// for the talker's gap between two polls, which grows with TIMER.
//
// Then the idle memory (PSS) of a daemon with the panel link and both
// ModBus sides (TCP and a pseudo-terminal), beside the gtw_tech probe runner
// of the tests, the smallest runner on the same loop.
//
// Runs against the real main manager and core on a fresh database in a
// private /tmp and /var/run, with a loopback of its own when run as root.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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
#include "elmo_panel_sim.h"
#include "fsmcore_client.h"
#include "pseudo_terminal.h"
#include "sockets.h"
#include "suite_processes.h"
#include "unique_fd.h"
#include "process_kit.h"

using namespace benchsupport;
using namespace std::chrono_literals;
using Sim = hvratest::ElmoPanelSim;

namespace {

constexpr const char* kCentral = "800";
constexpr const char* kArmCommand = "811";
constexpr uint8_t kCommandCode = 0x2D;

// The central with its link warning, sector 3 and the sector's arm command;
// the runner row is written once the simulator's port is known.
std::string rows() {
    return "INSERT INTO HVRAD_OBJECT (ID, NAME, DESCRIPTION, PHPCLASS, CURRENT_VALUE, MSP) VALUES "
           "(800, 'elmo', 'El.Mo.', 'hvraElmoCentral', '', ''), "
           "(801, '', 'centralwarning_communication', 'hvraElmoCentralWarning', '1', ''), "
           "(810, 'sector 3', 'sector', 'hvraElmoSector', '', '3'), "
           "(811, '', 'cmd_arm', 'hvraElmoSectorChild', '0', '');"
           "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (800, 801), (800, 810), (810, 811);";
}

std::unique_ptr<Sim> sim;
std::unique_ptr<hvratest::PseudoTerminal> modbus_line;

// alarmbusd polling every `timer` ms, once its link is up: the panel has
// seen a status poll on a connection it had not seen before.
Runner start_alarmbusd(int timer) {
    const int connections = sim->connections();
    Runner runner = start_runner({HVRA_ALARMBUSD, "--id", kCentral, "--input", "1", "--loop", "--timer",
                                  std::to_string(timer)});
    const size_t from = sim->frames().size();
    const bool up = runner.port > 0 && wait_for([&] {
        if (sim->connections() <= connections) return false;
        const auto frames = sim->frames();
        for (size_t i = from; i < frames.size(); ++i)
            if (frames[i].size() > 4 && frames[i][4] == '?') return true;
        return false;
    }, 30s);
    if (!up) runner.port = -1;
    return runner;
}

// Waits for the first frame from `from` on with `code`; the frames are
// copied only when their count has grown.
bool wait_frame_with(size_t from, uint8_t code) {
    for (size_t seen = from;;) {
        if (!sim->wait_frames(seen + 1, 20s)) return false;
        const auto frames = sim->frames();
        for (; seen < frames.size(); ++seen)
            if (frames[seen].size() > 4 && frames[seen][4] == code) return true;
    }
}

void BM_CoreCallToPanel(benchmark::State& state) {
    const int timer = static_cast<int>(state.range(0));
    Runner daemon = start_alarmbusd(timer);
    if (daemon.port < 0) {
        state.SkipWithError("alarmbusd did not announce its port and bring its link up");
        return;
    }
    int value = 0;
    round_trips(state, "core call to panel, TIMER " + std::to_string(timer), [&] {
        const std::vector<std::string> values = {kArmCommand,   "RUN",         std::to_string(value ^= 1),
                                                 "NO-OPTIONALS", "NO-HASHCODE", kArmCommand};
        std::vector<hvrad_fsmparam> slots(values.size());
        for (size_t i = 0; i < values.size(); ++i) slots[i].assign(values[i]);
        const size_t from = sim->frames().size();
        int count = 0;
        std::vector<std::string> out;
        if (gtwtech_requeststatic(daemon.port, "SERVICE_RUNONELEMENT", slots, &count, &out, "5") != 0) return false;
        return wait_frame_with(from, kCommandCode);
    });
    daemon.process = ChildProcess();
}

// No daemon holds the simulator: a frame of our own and its answer.
void BM_BareExchange(benchmark::State& state) {
    const int connections = sim->connections();
    UniqueFd link(make_internettcpclient_socket("127.0.0.1", sim->port()));
    if (!link || !wait_for([&] { return sim->connections() > connections; })) {
        state.SkipWithError("no connection");
        return;
    }
    const Sim::Bytes request = Sim::wire(Sim::frame(Sim::kAddress, {'?'}));
    round_trips(state, "bare frame and answer", [&] {
        if (!send_whole(link.get(), std::string_view(reinterpret_cast<const char*>(request.data()), request.size())))
            return false;
        // The answer ends with the frame's end byte.
        for (;;) {
            uint8_t answer[64];
            const ssize_t n = recv_before(link.get(), answer, sizeof answer, Clock::now() + 5s);
            if (n <= 0) return false;
            if (answer[n - 1] == Sim::kEtx) return true;
        }
    });
}

BENCHMARK(BM_CoreCallToPanel)->Arg(100)->Iterations(100)->UseRealTime();
BENCHMARK(BM_CoreCallToPanel)->Arg(1000)->Iterations(30)->UseRealTime();
BENCHMARK(BM_BareExchange)->Iterations(20000)->UseRealTime();

// Idle PSS of alarmbusd (panel link, ModBus TCP and serial) and of the
// probe runner, each after it has served for a second.
void print_idle_memory() {
    Runner daemon = start_alarmbusd(1000);
    if (daemon.port < 0) {
        std::fprintf(stderr, "alarmbusd_bench: alarmbusd did not come up for its memory\n");
        return;
    }
    std::this_thread::sleep_for(1s);
    const long daemon_kb = pss_kb(daemon.process.pid());
    daemon.process = ChildProcess();
    Runner probe = start_runner({HVRA_TEST_TECH_RUNNER, "--id", "900"});
    if (probe.port < 0) {
        std::fprintf(stderr, "alarmbusd_bench: the probe runner did not announce its port\n");
        return;
    }
    std::this_thread::sleep_for(1s);
    const long probe_kb = pss_kb(probe.process.pid());
    std::printf("%-40s %8ld kB\n%-40s %8ld kB\n", "idle PSS alarmbusd (panel, ModBus TCP+serial)", daemon_kb,
                "idle PSS gtw_tech probe runner", probe_kb);
}

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run() || (geteuid() == 0 && !private_loopback())) {
        std::fprintf(stderr, "alarmbusd_bench: no private /tmp, /var/run and loopback\n");
        return 1;
    }
    Child manager, core;
    if (!start_manager_and_core(manager, core, [] { return make_main_database(rows()); })) {
        std::fprintf(stderr, "alarmbusd_bench: manager or core did not start\n");
        return 1;
    }
    // After the forks above: the simulator's thread must not be copied into them.
    sim = std::make_unique<Sim>(0);
    sim->connects();
    sim->logs_in(0x06);
    for (const uint8_t code : {uint8_t{'?'}, uint8_t{'^'}, uint8_t{','}, kCommandCode}) sim->acknowledges(code);
    modbus_line = std::make_unique<hvratest::PseudoTerminal>();
    if (!run_statements("UPDATE HVRAD_OBJECT SET OPTIONALP = 'elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=" +
                        std::to_string(sim->port()) +
                        "|username=5|usercode=123456|elmoaddress=1|mbcomunicationtype=3|mbipport=15030|mbttyport=" +
                        modbus_line->device_path() + "|mbttyspeed=9600' WHERE ID = 800;")) {
        std::fprintf(stderr, "alarmbusd_bench: the runner's settings were not written\n");
        return 1;
    }
    if (!run_benchmarks(argc, argv)) return 1;
    print_figures();
    print_ratio("core call (TIMER 100) vs bare", "core call to panel, TIMER 100", "bare frame and answer");
    print_ratio("core call (TIMER 1000) vs bare", "core call to panel, TIMER 1000", "bare frame and answer");
    print_idle_memory();
    sim.reset();
    return 0;
}

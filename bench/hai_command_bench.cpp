// haipaneld's way from a core's call on an area's "cmd" object to the panel:
// the median time from the call (the core's client on the daemon's port)
// until the panel simulator has deciphered the command of type 20, beside a
// plain TCP request and answer with the same simulator in the same run (a
// new-session request, which the panel answers unenciphered). The gap is
// the daemon's own share: the call's answer before it acts, the object
// tree's search, the link's sequence and encipherment, and the panel's
// deciphering.
//
// Runs against the real main manager and core on a fresh database in a
// private /tmp, /var/run and /var/log (the daemon's debug logs), with a
// loopback of its own when run as root.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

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
#include "hai_panel_sim.h"
#include "sockets.h"
#include "suite_processes.h"
#include "unique_fd.h"
#include "process_kit.h"

using namespace benchsupport;
using namespace std::chrono_literals;

namespace {

constexpr long kPanel = 700;
constexpr long kAreaCmd = 10010;
constexpr uint8_t kCommandMessage = 20;
const hvratest::HaiPanelSim::SessionId kSessionId = {0x3A, 0x51, 0x07, 0xC2, 0x9E};

std::string rows() {
    return "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME) VALUES (700, 'SCRIPT', 'panel');"
           "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, MSP, PHPCLASS) VALUES (10, 'VIRTUAL', 'area', '1', "
           "'hvraHaiArea');"
           "INSERT INTO HVRAD_OBJECT (ID, TYPE, NAME, CURRENT_VALUE) VALUES (10010, 'VIRTUAL', 'cmd', '0');"
           "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES "
           "(10, 700, 'LEVITON_CENTRAL_CONTAINER_RELATION');"
           "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY, OPTIONAL) VALUES "
           "(10, 10010, 'LEVITON_CONTAINER_OBJECT_RELATION', 'tag_complex_element=''cmd''');";
}

std::unique_ptr<hvratest::HaiPanelSim> sim;
ChildProcess haipaneld;
int daemon_port = -1;

// The panel's count of type-20 commands; the packets are copied only when
// their count has grown.
size_t commands_seen(size_t& packets_seen, size_t commands) {
    const auto packets = sim->packets();
    for (size_t i = packets_seen; i < packets.size(); ++i)
        if (packets[i].type == 32 && packets[i].message_type == kCommandMessage) ++commands;
    packets_seen = packets.size();
    return commands;
}

void BM_AreaCommand(benchmark::State& state) {
    const std::vector<std::string> values = {std::to_string(kPanel), "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE",
                                             std::to_string(kAreaCmd)};
    std::vector<hvrad_fsmparam> slots(values.size());
    for (size_t i = 0; i < values.size(); ++i) slots[i].assign(values[i]);
    size_t packets_seen = 0;
    size_t commands = commands_seen(packets_seen, 0);
    round_trips(state, "core call to the panel", [&] {
        int count = 0;
        std::vector<std::string> out;
        if (gtwtech_requeststatic(daemon_port, "SERVICE_RUNONELEMENT", slots, &count, &out, "5") != 0) return false;
        const size_t wanted = commands + 1;
        for (size_t n = packets_seen + 1;; ++n) {
            if (!sim->wait_packets(n, 10s)) return false;
            commands = commands_seen(packets_seen, commands);
            if (commands >= wanted) return true;
            n = packets_seen;
        }
    });
}

// The daemon stopped first: the simulator serves one connection at a time.
void BM_PlainTcp(benchmark::State& state) {
    haipaneld = ChildProcess();
    if (!sim->wait_closed(1, 10s)) {
        state.SkipWithError("the daemon's session did not end");
        return;
    }
    UniqueFd session(make_internettcpclient_socket("127.0.0.1", sim->port()));
    if (!session) {
        state.SkipWithError("no connection");
        return;
    }
    const uint8_t request[4] = {0x00, 0x01, 0x01, 0x00};
    round_trips(state, "plain TCP request and answer", [&] {
        if (!send_whole(session.get(), std::string_view(reinterpret_cast<const char*>(request), sizeof request)))
            return false;
        char answer[11];
        size_t got = 0;
        while (got < sizeof answer) {
            const ssize_t n = recv_before(session.get(), answer + got, sizeof answer - got, Clock::now() + 5s);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    });
}

BENCHMARK(BM_AreaCommand)->Iterations(300)->UseRealTime();
BENCHMARK(BM_PlainTcp)->Iterations(20000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run() || mount("tmpfs", "/var/log", "tmpfs", MS_NOSUID, "mode=0755") != 0 ||
        (geteuid() == 0 && !private_loopback())) {
        std::fprintf(stderr, "hai_command_bench: no private /tmp, /var/run, /var/log and loopback\n");
        return 1;
    }
    Child manager, core;
    if (!start_manager_and_core(manager, core, [] { return make_main_database(rows()); })) {
        std::fprintf(stderr, "hai_command_bench: manager or core did not start\n");
        return 1;
    }
    // After the forks above: its thread must not be copied into them. No
    // AUTH_KEY: the daemon's default key, all zero.
    sim = std::make_unique<hvratest::HaiPanelSim>(hvratest::HaiPanelSim::Key{}, kSessionId);
    if (!run_statements("UPDATE HVRAD_OBJECT SET OPTIONALP = 'IP_ADDRESS=127.0.0.1|IP_PORT=" +
                        std::to_string(sim->port()) + "' WHERE ID = 700;")) {
        std::fprintf(stderr, "hai_command_bench: the runner's settings were not written\n");
        return 1;
    }
    Runner started = start_runner({HVRA_HAIPANELD, "--id", "700", "--loop", "--timer", "0"});
    haipaneld = std::move(started.process);
    daemon_port = started.port;
    // The first poll of the event log: the session is up and the loop runs.
    const bool up = daemon_port > 0 && wait_for([] {
        for (const auto& p : sim->packets())
            if (p.type == 32 && p.message_type == 36) return true;
        return false;
    }, 20s);
    if (!up) {
        std::fprintf(stderr, "hai_command_bench: haipaneld did not announce its port and open its session\n");
        return 1;
    }
    if (!run_benchmarks(argc, argv)) return 1;
    print_figures();
    print_ratio("core call vs plain TCP", "core call to the panel", "plain TCP request and answer");
    haipaneld = ChildProcess();
    sim.reset();
    return 0;
}

// What a command to the Solvo audio gateway costs: an object-value request on
// its command socket (the core's audio sender's request) until knxd's bus
// monitor sees the telegram the speaker sent, beside a direct libeibclient
// group write seen by the same monitor (knxd's floor). Median and p99 of
// each, and the gateway's own share.
//
// The main manager and the core run as children on a database built from
// db/main.sql with one audio section and one on/off object; knxd runs on a
// dummy bus. The bus-monitor stream is a listening socket of the benchmark
// that never sends, so the listener waits quietly. Private mounts of /tmp and
// /var/run (and, as root, a network namespace) keep the suite's paths free.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>
#include <string>

#include "EIBDutil.h"
#include "SolvoAUDIOGatewayutil.h"
#include "bench_support.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "gateway_clients.h"
#include "knxd_bus_observer.h"
#include "logging.h"
#include "suite_processes.h"
#include "unique_fd.h"
#include "process_kit.h"

namespace {

using namespace benchsupport;
using namespace std::chrono_literals;

constexpr int kAudioProcess = 14;
constexpr uint16_t kAudioGroup = 0x0D00;     // 1/5/0: the on/off object's group
constexpr uint16_t kUnmappedGroup = 0x0D01;  // 1/5/1: no object of the plant

Child manager;
Child core;
Child knxd;
Child gateway;
Collector bus_seen;
UniqueFd stream_listening;
int stream_port = 0;

// A listening loopback socket on a port the kernel chose.
UniqueFd server(int& port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd.get(), 4) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return UniqueFd();
    port = ntohs(addr.sin_port);
    return fd;
}

bool make_database() {
    return make_main_database(
        "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
        "(51, 'SOLVOAUDIOEIBD', 'audio', 'SOLVOAUDIO', 1, 14);"
        "INSERT INTO HVRA_SOLVOAUDIO_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
        "('HVRA_SOLVOAUDIO_EIBD_LOCATIONURL', 'local:/tmp/eib', 51), "
        "('HVRA_SOLVOAUDIO_EIBD_LOCATIONIP', '127.0.0.1', 51), ('HVRA_SOLVOAUDIO_EIBD_LOCATIONPORT', '" +
        std::to_string(stream_port) +
        "', 51);"
        "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE) VALUES (7001, 'on/off', 'SOLVOOBJ', '0');"
        "INSERT INTO HVRAD_SOLVO_OBJECTS (ARRAY_INDEX, INDEX_ID, OBJECT_ID, DPT, DPT_FIELD, SHIFT_IN_PAYLOAD, "
        "BITS_IN_PAYLOAD, GROUPADDRESS) VALUES (0, 1, 7001, 'DPTOnOff', 'value', 0, 1, '0D00');"
        "INSERT INTO HVRAD_SOLVO_GROUPADDRESSES (FUNCTIONALBLOCK_ID, GROUPOBJECT_ID, PROPERTY_ID, OBJECT_ID, "
        "GROUPADDRESS, DEVICEADDRESS, OI, PID, STARTINDEX, NOE, DPT, DPT_LEN, CURRENT_VALUE, DPT_FIELD, "
        "SHIFT_IN_PAYLOAD, BITS_IN_PAYLOAD, ACCESS_MODE, INDEX_ID) VALUES "
        "(1, 1, -1, 7001, '0D00', '1104', '', '', '', '', 'DPTOnOff', '1', '0', 'value', 0, 1, 'RW', 1);");
}

bool started = false;
bool start_failed = false;

int object_value(int value) {
    return solvoaudiogateway_local_request(ghvra_solvoaudiocommand_socket_file, "SENDSOLVOAUDIOOBJECTVALUEDATAGRAM",
                                           "SOLVOAUDIOEIBD", "0", "7001", std::to_string(value));
}

bool start_suite() {
    if (started || start_failed) return started;
    start_failed = true;
    stream_listening = server(stream_port);
    if (!stream_listening) return false;
    if (!start_manager_and_core(manager, core, make_database)) return false;
    exec_quiet(knxd, {"knxd", "-e", "0.0.1", "-E", "0.0.2:8", "-u", "/tmp/eib", "-b", "dummy:"});
    if (!wait_for([] { return KnxdConnection(kKnxdLocalUrl).open(); })) return false;
    mkdir("/tmp/RWmvxs", 0755);
    mkdir("/tmp/RWmvxs/hvrad", 0755);
    std::ofstream("/tmp/RWmvxs/hvrad/nameservice.conf") << "EIB_LOG_LEVEL=0 EIB_HW_ADDRESS=11FE\n";
    fork_quiet(gateway, [] { perform_SolvoAUDIOGateway(getppid(), kAudioProcess); });
    if (!watch_bus(bus_seen)) return false;
    // Up once a request reaches the bus.
    if (!wait_for([] {
            const size_t from = bus_seen.mark();
            return object_value(1) == 0 &&
                   bus_seen.wait_for(from, [](const auto& f) { return short_write(f, kAudioGroup, 1); }, 300ms);
        },
                  30s))
        return false;
    started = true;
    start_failed = false;
    return true;
}

void BM_ObjectValueToTelegram(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    int count = 0;
    round_trips(state, "object value to telegram", [&] {
        const int value = ++count % 2;
        const size_t from = bus_seen.mark();
        if (object_value(value) != 0) return false;
        return bus_seen.wait_for(from, [&](const auto& f) { return short_write(f, kAudioGroup, value); }, 10s)
            .has_value();
    });
}

// knxd's floor: a group write of our own, seen by the same monitor.
void BM_DirectGroupWrite(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    int count = 0;
    round_trips(state, "direct group write", [&] {
        const int value = ++count % 2;
        const size_t from = bus_seen.mark();
        const uint8_t byte = static_cast<uint8_t>(value);
        if (eibd_tpuart_sendgroupwritedatagram(kKnxdLocalUrl, kUnmappedGroup, 1, std::span<const uint8_t>(&byte, 1)) != 0)
            return false;
        return bus_seen.wait_for(from, [&](const auto& f) { return short_write(f, kUnmappedGroup, value); }, 10s)
            .has_value();
    });
}

BENCHMARK(BM_ObjectValueToTelegram)->UseRealTime()->Iterations(500);
BENCHMARK(BM_DirectGroupWrite)->UseRealTime()->Iterations(500);

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run()) {
        fprintf(stderr, "solvoaudio_gateway_bench: cannot make private mounts: %s\n", strerror(errno));
        return 1;
    }
    if (geteuid() == 0 && !private_loopback()) {
        fprintf(stderr, "solvoaudio_gateway_bench: cannot make a network namespace: %s\n", strerror(errno));
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    if (!run_benchmarks(argc, argv)) return 1;
    print_figures();
    const auto& audio = figures["object value to telegram"];
    const auto& knx = figures["direct group write"];
    if (audio.median_us > 0 && knx.median_us > 0)
        printf("object value to telegram: median %.0f us, p99 %.0f us; knxd's floor %.0f us; the gateway's own "
               "share %.0f us\n\n",
               audio.median_us, audio.p99_us, knx.median_us, audio.median_us - knx.median_us);
    for (Child* c : {&gateway, &knxd, &core, &manager}) {
        if (c->pid > 0) kill(-c->pid, SIGTERM);
        c->stop();
    }
    return 0;
}

// What the Solvo gateway's loop of the x86 build costs: telegrams per second
// from the bus-monitor stream through its listener and the gateway to
// RECEIVESOLVODATAGRAMGA at the core, every telegram of a batch counted (a
// batch with one lost stops the run with an error), beside a bare client of
// the same stream that only splits it into frames; then the idle PSS of the
// gateway process holding an empty plant and a plant of 2,000 group
// addresses, beside the EIB gateway's.
//
// The main manager runs as a child on a database built from db/main.sql; the
// core is a counting stand-in of the benchmark's own that answers 0 to every
// request, so that the figure is the gateway's and not the core's servants'.
// The stream is a TCP server of the benchmark on an ephemeral loopback port.
// No KNX daemon runs: the children that write to the bus fail and are
// restarted within their limit, which leaves the listener and the parent as
// they are.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <cstdio>
#include <string>
#include <vector>

#include "DBManagerutil.h"
#include "EIBGatewayutil.h"
#include "SolvoGatewayutil.h"
#include "bench_support.h"
#include "dbsettings_core.h"
#include "dbsettings_eib.h"
#include "dbsettings_gateways.h"
#include "deadline_io.h"
#include "eibd_notify_stream.h"
#include "gateway_clients.h"
#include "logging.h"
#include "request_codec.h"
#include "sockets.h"
#include "suite_processes.h"
#include "unique_fd.h"
#include "process_kit.h"

namespace {

using namespace benchsupport;

constexpr size_t kBatch = 1000;
constexpr int kLargest = 2000;
constexpr int kSolvoProcess = 12;

Child manager;
Child core;

// Telegrams the stand-in core took, in memory it shares with this process.
std::atomic<long>* delivered = nullptr;

std::string hex4(int value) {
    char text[8];
    snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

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

int stream_port = 0;
UniqueFd stream_listening;

// Group address i+1 (1 to 2,000): a switch each, object 1000+i, an
// objects-space slot each; the empty plant is a pair of empty tables.
bool make_database() {
    std::string text =
        "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
        "(41, 'SOLVOEIBD', 'bus', 'SOLVO', 1, 12), (3, 'EIBEIBD', 'eib', 'EIB', 1, NULL);"
        "INSERT INTO HVRA_SOLVO_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
        "('HVRA_SOLVO_EIBD_LOCATIONURL', 'local:/tmp/eib', 41), ('HVRA_SOLVO_EIBD_LOCATIONIP', '127.0.0.1', 41), "
        "('HVRA_SOLVO_EIBD_LOCATIONPORT', '" +
        std::to_string(stream_port) +
        "', 41);"
        "INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
        "('HVRA_EIB_EIBDTPUART_LOCATIONIP', '127.0.0.1', 3), ('HVRA_EIB_EIBDTPUART_LOCATIONPORT', '9', 3), "
        "('HVRA_EIB_EIBDTPUART_LOCATIONURL', 'local:/tmp/eib', 3);"
        "INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES "
        "('HVRA_SOLVOGROUPADDRESSES_TABLE_NAME', 'HVRAD_SOLVO_GROUPADDRESSES'), "
        "('HVRA_SOLVOOBJECTS_TABLE_NAME', 'HVRAD_SOLVO_OBJECTS');";
    for (int i = 0; i < kLargest; ++i) {
        const std::string id = std::to_string(1000 + i);
        const std::string ga = hex4(i + 1);
        text += "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE) VALUES (" + id + ", 'o', 'SOLVOOBJ', '0');"
                "INSERT INTO HVRAD_SOLVO_OBJECTS (ARRAY_INDEX, INDEX_ID, OBJECT_ID, DPT, DPT_FIELD, SHIFT_IN_PAYLOAD, "
                "BITS_IN_PAYLOAD, GROUPADDRESS) VALUES (" + std::to_string(i) + ", 1, " + id +
                ", 'DPT_Switch', 'On', 0, 1, '" + ga + "');"
                "INSERT INTO HVRAD_SOLVO_GROUPADDRESSES (FUNCTIONALBLOCK_ID, GROUPOBJECT_ID, PROPERTY_ID, OBJECT_ID, "
                "GROUPADDRESS, DEVICEADDRESS, OI, PID, STARTINDEX, NOE, DPT, DPT_LEN, CURRENT_VALUE, DPT_FIELD, "
                "SHIFT_IN_PAYLOAD, BITS_IN_PAYLOAD, ACCESS_MODE, INDEX_ID) VALUES (" + std::to_string(i / 2 + 1) +
                ", " + std::to_string(i + 1) + ", -1, " + id + ", '" + ga +
                "', '1101', '', '', '', '', 'DPT_Switch', '1', '0', 'On', 0, 1, 'RW', 1);";
    }
    text += "CREATE TABLE EMPTY_GA AS SELECT * FROM HVRAD_SOLVO_GROUPADDRESSES WHERE 0;"
            "CREATE TABLE EMPTY_OBJ AS SELECT * FROM HVRAD_SOLVO_OBJECTS WHERE 0;";
    return make_main_database(text);
}

// The stand-in core: every request answered 0, each RECEIVESOLVODATAGRAMGA counted.
[[noreturn]] void counting_core() {
    const UniqueFd listening(make_local_socket(ghvra_fsmcommand_socket_file, 64));
    const std::string ok = fsmcodec::plain_reply(0, {});
    for (;;) {
        const UniqueFd connection(accept(listening.get(), nullptr, nullptr));
        if (!connection) continue;
        std::string text;
        char buffer[1024];
        const IoDeadline deadline = Clock::now() + std::chrono::seconds(2);
        while (text.find("\n\n") == std::string::npos && text.size() < sizeof buffer) {
            const ssize_t n = recv_before(connection.get(), buffer, sizeof buffer, deadline);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        if (text.rfind("Request: RECEIVESOLVODATAGRAMGA", 0) == 0) delivered->fetch_add(1);
        send_whole(connection.get(), ok);
    }
}

bool start_suite() {
    if (core.pid > 0) return true;
    stream_listening = server(stream_port);
    if (!stream_listening) return false;
    prockit::exact_pauses();
    mkdir("/tmp/hvra_variables", 0755);
    for (const char* dir : {"/tmp/hvra_variables/sockets", "/tmp/hvra_variables/fifos", "/tmp/hvra_variables/db",
                            "/tmp/RWmvxs", "/tmp/RWmvxs/hvrad"})
        mkdir(dir, 0755);
    std::ofstream("/tmp/RWmvxs/hvrad/nameservice.conf") << "EIB_LOG_LEVEL=0 EIB_HW_ADDRESS=11FE\n";
    ghvra_database_file = "/tmp/hvra_variables/db/Halvora.db";
    if (!make_database()) return false;
    signal(SIGRTMAX - 2, SIG_IGN);  // the manager's signs of life
    const pid_t self = getpid();
    fflush(nullptr);
    manager.pid = fork();
    if (manager.pid == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        perform_DBManager(self);
    }
    if (!wait_for([] {
            std::unique_ptr<queryresults> r;
            return make_DBManager_local_query("SELECT 1;", r) == 0;
        }))
        return false;
    fflush(nullptr);
    core.pid = fork();
    if (core.pid == 0) counting_core();
    return wait_for([] { return UniqueFd(make_localtcpclient_socket(ghvra_fsmcommand_socket_file)).valid(); });
}

// A gateway's console, and its children's: the start-up lines their
// launcher writes whatever the log level (coloured, for a terminal) are no
// figure of this benchmark.
void quiet_console() {
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
}

// A gateway process, its start-up done once it answers on its socket.
bool start_solvo(Child& gateway, const char* groups, const char* objects) {
    if (!run_statements(std::string("UPDATE HVRA_FSM_CONFIGURATION SET VALUE='") + groups +
                        "' WHERE NAME='HVRA_SOLVOGROUPADDRESSES_TABLE_NAME';UPDATE HVRA_FSM_CONFIGURATION SET "
                        "VALUE='" + objects + "' WHERE NAME='HVRA_SOLVOOBJECTS_TABLE_NAME';"))
        return false;
    fflush(nullptr);
    gateway.pid = fork();
    if (gateway.pid == 0) {
        setpgid(0, 0);
        gverbose = 0;
        ghvra_log_level = 0;
        quiet_console();
        perform_SOLVOGateway(getppid(), kSolvoProcess);
    }
    return wait_for([] {
        return solvogateway_local_request(ghvra_solvocommand_socket_file, "ALIGNSOLVOOBJECTVALUE", "SOLVOEIBD", "1",
                                          "0") == 0;
    }, std::chrono::seconds(60));
}

// kBatch group writes from 1.1.1 to groups 1 to 1,000, on and off by turns
// (no telegram equals the one before it), as the stream's text.
std::string batch(int round) {
    std::string text;
    char two[3];
    for (size_t i = 0; i < kBatch; ++i) {
        const uint16_t group = static_cast<uint16_t>(i + 1);
        const uint8_t bytes[] = {0xBC, 0x11, 0x01, static_cast<uint8_t>(group >> 8), static_cast<uint8_t>(group & 0xFF),
                                 0xE1, 0x00, static_cast<uint8_t>(0x80 | ((i + static_cast<size_t>(round)) & 1))};
        uint8_t x = 0;
        for (const uint8_t b : bytes) {
            snprintf(two, sizeof two, "%02X", b);
            text += two;
            x ^= b;
        }
        snprintf(two, sizeof two, "%02X", static_cast<uint8_t>(~x));
        text += two;
    }
    return text;
}

void BM_SolvoTelegramsToCore(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    Child gateway;
    if (!start_solvo(gateway, "HVRAD_SOLVO_GROUPADDRESSES", "HVRAD_SOLVO_OBJECTS"))
        return state.SkipWithError("gateway did not start");
    const UniqueFd stream(accept(stream_listening.get(), nullptr, nullptr));
    int round = 0;
    for (auto _ : state) {
        const long before = delivered->load();
        if (!send_whole(stream.get(), batch(round++))) return state.SkipWithError("stream refused");
        if (!wait_for([&] { return delivered->load() >= before + static_cast<long>(kBatch); },
                      std::chrono::seconds(30)))
            return state.SkipWithError("a telegram was lost");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

void BM_BareNotifyStreamClient(benchmark::State& state) {
    int port = 0;
    const UniqueFd listening = server(port);
    if (!listening) return state.SkipWithError("no stream endpoint");
    const UniqueFd client(make_internettcpclient_socket("127.0.0.1", port));
    const UniqueFd stream(accept(listening.get(), nullptr, nullptr));
    NotifyStreamReader reader("bench");
    char buffer[1024];
    int round = 0;
    for (auto _ : state) {
        if (!send_whole(stream.get(), batch(round++))) return state.SkipWithError("stream refused");
        size_t seen = 0;
        while (seen < kBatch) {
            const ssize_t n = recv_before(client.get(), buffer, sizeof buffer, Clock::now() + std::chrono::seconds(10));
            if (n <= 0) return state.SkipWithError("a frame was lost");
            seen += reader.take(std::string_view(buffer, static_cast<size_t>(n))).size();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
}

BENCHMARK(BM_SolvoTelegramsToCore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareNotifyStreamClient)->Unit(benchmark::kMillisecond)->UseRealTime();

long idle_pss(Child& gateway) {
    // Past its start-up and its children's first restarts: what it keeps.
    sleep(2);
    return pss_kb(gateway.pid);
}

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    signal(SIGPIPE, SIG_IGN);
    void* shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return 1;
    delivered = new (shared) std::atomic<long>(0);
    if (!private_tmp_and_var_run()) {
        fprintf(stderr, "solvo_gateway_bench: cannot make private mounts: %s\n", strerror(errno));
        return 1;
    }
    if (!run_benchmarks(argc, argv)) return 1;
    if (start_suite()) {
        printf("\n%-40s %12s\n", "idle gateway process", "PSS kB");
        {
            Child gateway;
            if (start_solvo(gateway, "EMPTY_GA", "EMPTY_OBJ"))
                printf("%-40s %12ld\n", "SolvoGateway, empty plant", idle_pss(gateway));
        }
        {
            Child gateway;
            if (start_solvo(gateway, "HVRAD_SOLVO_GROUPADDRESSES", "HVRAD_SOLVO_OBJECTS"))
                printf("%-40s %12ld\n", "SolvoGateway, 2,000 group addresses", idle_pss(gateway));
        }
        {
            Child gateway;
            fflush(nullptr);
            gateway.pid = fork();
            if (gateway.pid == 0) {
                setpgid(0, 0);
                gverbose = 0;
                ghvra_log_level = 0;
                quiet_console();
                perform_EIBGateway(getppid());
            }
            if (wait_for([] { return UniqueFd(make_localtcpclient_socket(ghvra_eibcommand_socket_file)).valid(); }))
                printf("%-40s %12ld\n", "EIBGateway, one eibd section", idle_pss(gateway));
        }
    }
    core.stop();
    manager.stop();
    return 0;
}

// alarmbusd's ModBus slave against one libmodbus master: requests per
// second, median and p99 latency of FC03 (one register) and FC05 (one coil)
// on ModBus TCP and on serial RTU over a socat pty pair at 9600 and 115200
// bit/s, and of two FC03 requests pipelined in one TCP write (both answers
// awaited, in order), beside libmodbus's own slave (modbus_reply) on the
// same transport in the same run. A TCP request is taken by its own length;
// a serial one ends after three and a half characters of quiet, so the
// serial figures are held against their floor: the frames' own time on the
// line, the quiet gap and 1 ms.
//
// Then two paths of masters at their own pace, with the daemon itself
// started as the core starts it (its default logging) beside libmodbus's
// slave: a master that connects for each poll (connect, FC03, close; the two
// slaves in turns, and then 1.2 s apart), and an RTU FC03 at 19200 bit/s after 1.5 s of quiet on
// the line, held against its floor as above.
//
// The slave logs two notice lines at each connection (its send and receive
// buffer sizes), which its mask keeps. A syslog daemon of the benchmark's
// own takes them, as the box's does: without one each line goes to the
// console (the daemon logs with LOG_CONS), and on this virtual machine's
// serial console the two lines cost some 0.7 ms a connection, at times
// 80 ms, the whole of the daemon's gap to libmodbus. So the connect-each-poll
// loop runs once more with the syslog daemon stopped, beside libmodbus's
// slave logging the same two lines with the daemon's identity and options:
// the lines' own floor on such a machine.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Class_ModBus_Server.h"
#include "bench_support.h"
#include "suite_processes.h"
#include "syslog_mask.h"
#include "process_kit.h"

using namespace benchsupport;

namespace {

constexpr int kOurPort = 15502;
constexpr int kTheirPort = 15501;
// libmodbus's slave that logs the daemon's two notice lines at each accept.
constexpr int kTheirLoggingPort = 15520;
// The daemon's ModBus TCP port and its serial line's speed.
constexpr int kDaemonPort = 15540;
constexpr int kQuietSpeed = 19200;
constexpr const char* kCentral = "800";

struct FreeContext {
    void operator()(modbus_t* context) const {
        modbus_close(context);
        modbus_free(context);
    }
};
using Context = std::unique_ptr<modbus_t, FreeContext>;

struct FreeMapping {
    void operator()(modbus_mapping_t* mapping) const { modbus_mapping_free(mapping); }
};

// Our slave with one register and one writable coil.
struct OurSlave {
    ModBus::Class_ModBus_Server server;
    ModBus::Cell word{42};
    ModBus::Cell coil{0};
    OurSlave() {
        server.SetPolicy(1, ModBus::kReadRegisters | ModBus::kReadBits | ModBus::kSingleWrite);
        server.Assign_Register(1, 0, &word);
        server.Assign_Coil(1, 0, &coil);
    }
};

// The two notice lines the daemon's slave logs at each connection, with its
// texts.
void log_buffer_sizes(int fd) {
    int sizes[2] = {0, 0};
    socklen_t length = sizeof sizes[0];
    getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sizes[0], &length);
    length = sizeof sizes[1];
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &sizes[1], &length);
    syslog(LOG_NOTICE, "Send Buffer Size = %d", sizes[0]);
    syslog(LOG_NOTICE, "Receive Buffer Size = %d", sizes[1]);
}

// libmodbus's slave on its own thread: receive, modbus_reply, until stopped.
struct TheirSlave {
    Context context;
    std::unique_ptr<modbus_mapping_t, FreeMapping> mapping{modbus_mapping_new(1, 0, 1, 0)};
    std::atomic<bool> done{false};
    std::thread thread;

    void serve_tcp() {
        context.reset(modbus_new_tcp("127.0.0.1", kTheirPort));
        modbus_set_indication_timeout(context.get(), 1, 0);
        const int listener = modbus_tcp_listen(context.get(), 1);
        thread = std::thread([this, listener] {
            int server = listener;
            const bool accepted = modbus_tcp_accept(context.get(), &server) >= 0;
            close(listener);
            if (accepted) loop();
        });
    }
    // A connection at a time, each served until the master closes it; with
    // `notice_lines` each accept logs the daemon's two lines first.
    void serve_tcp_each(int port = kTheirPort, bool notice_lines = false) {
        context.reset(modbus_new_tcp("127.0.0.1", port));
        modbus_set_indication_timeout(context.get(), 1, 0);
        const int listener = modbus_tcp_listen(context.get(), 5);
        thread = std::thread([this, listener, notice_lines] {
            while (!done) {
                pollfd p{listener, POLLIN, 0};
                if (poll(&p, 1, 100) != 1) continue;
                int server = listener;
                if (modbus_tcp_accept(context.get(), &server) < 0) break;
                if (notice_lines) log_buffer_sizes(modbus_get_socket(context.get()));
                loop();
                close(modbus_get_socket(context.get()));
                modbus_set_socket(context.get(), -1);
            }
            close(listener);
        });
    }
    void serve_rtu(const std::string& device, int speed) {
        context.reset(modbus_new_rtu(device.c_str(), speed, 'N', 8, 1));
        modbus_set_slave(context.get(), 1);
        modbus_set_indication_timeout(context.get(), 1, 0);
        if (modbus_connect(context.get()) != 0) return;
        thread = std::thread([this] { loop(); });
    }
    void loop() {
        uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!done) {
            const int n = modbus_receive(context.get(), query);
            if (n > 0) modbus_reply(context.get(), query, n, mapping.get());
            // A quiet second only lets the loop look at `done` again.
            if (n < 0 && errno != ETIMEDOUT) break;
        }
    }
    ~TheirSlave() {
        done = true;
        if (thread.joinable()) thread.join();
    }
};

Context tcp_master(int port) {
    Context master(modbus_new_tcp("127.0.0.1", port));
    modbus_set_slave(master.get(), 1);
    modbus_set_response_timeout(master.get(), 5, 0);
    if (modbus_connect(master.get()) != 0) return nullptr;
    return master;
}

Context rtu_master(const std::string& device, int speed) {
    Context master(modbus_new_rtu(device.c_str(), speed, 'N', 8, 1));
    modbus_set_slave(master.get(), 1);
    modbus_set_response_timeout(master.get(), 5, 0);
    if (modbus_connect(master.get()) != 0) return nullptr;
    return master;
}

void fc03(benchmark::State& state, modbus_t* master, const std::string& key) {
    if (master == nullptr) {
        state.SkipWithError("no master");
        return;
    }
    round_trips(state, key + " FC03", [&] {
        uint16_t value = 0;
        return modbus_read_registers(master, 0, 1, &value) == 1;
    });
}

void fc05(benchmark::State& state, modbus_t* master, const std::string& key) {
    if (master == nullptr) {
        state.SkipWithError("no master");
        return;
    }
    int on = 0;
    round_trips(state, key + " FC05", [&] { return modbus_write_bit(master, 0, on ^= 1) == 1; });
}

// Two FC03 requests (transactions t and t + 1) in one write on a plain
// socket; true once both answers came, in order.
bool pipelined_pair(int fd, uint16_t& transaction) {
    uint8_t requests[24];
    for (int i = 0; i < 2; ++i) {
        const uint16_t t = static_cast<uint16_t>(transaction + i);
        const uint8_t adu[12] = {static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t), 0, 0, 0, 6, 1, 3, 0, 0, 0, 1};
        std::copy(adu, adu + 12, requests + 12 * i);
    }
    if (send(fd, requests, sizeof requests, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof requests)) return false;
    uint8_t answers[22];
    size_t got = 0;
    while (got < sizeof answers) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return false;
        const ssize_t n = recv(fd, answers + got, sizeof answers - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    // Each answer is 11 bytes: MBAP header, unit, function, count, register.
    const bool ordered = answers[1] == static_cast<uint8_t>(transaction) &&
                         answers[11] == static_cast<uint8_t>((transaction + 1) >> 8) &&
                         answers[12] == static_cast<uint8_t>(transaction + 1);
    transaction = static_cast<uint16_t>(transaction + 2);
    return ordered;
}

UniqueFd plain_connection(int port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) fd.reset();
    return fd;
}

void pipelined(benchmark::State& state, int port, const std::string& key) {
    const UniqueFd fd = plain_connection(port);
    if (!fd) {
        state.SkipWithError("no connection");
        return;
    }
    uint16_t transaction = 1;
    round_trips(state, key + " pipelined FC03 x2", [&] { return pipelined_pair(fd.get(), transaction); });
}

// A socat pty pair: the slave opens one end, the master the other.
struct PtyPair {
    Child socat;
    std::string slave_end;
    std::string master_end;
    explicit PtyPair(const std::string& name) : slave_end("/tmp/" + name + "-s"), master_end("/tmp/" + name + "-m") {
        socat.pid = fork();
        if (socat.pid == 0) {
            execlp("socat", "socat", ("pty,raw,echo=0,link=" + slave_end).c_str(),
                   ("pty,raw,echo=0,link=" + master_end).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        struct stat st{};
        for (int i = 0; i < 500 && (stat(slave_end.c_str(), &st) != 0 || stat(master_end.c_str(), &st) != 0); ++i)
            usleep(10000);
    }
};

void BM_OursTcp(benchmark::State& state) {
    // A port per run: the slave sets no address reuse, and its side's close
    // may leave the last port held for a minute.
    const int port = kOurPort + static_cast<int>(state.range(0));
    OurSlave slave;
    slave.server.ConfigureServerIP("0.0.0.0", port, 1);
    if (slave.server.StartListeningIP() != 1) {
        state.SkipWithError(slave.server.GetErrorString().c_str());
        return;
    }
    if (state.range(0) == 2) {
        pipelined(state, port, "alarmbusd TCP");
        return;
    }
    const Context master = tcp_master(port);
    if (state.range(0) == 3)
        fc03(state, master.get(), "alarmbusd TCP");
    else
        fc05(state, master.get(), "alarmbusd TCP");
}

void BM_TheirsTcp(benchmark::State& state) {
    TheirSlave slave;
    slave.serve_tcp();
    if (state.range(0) == 2) {
        pipelined(state, kTheirPort, "libmodbus TCP");
        return;
    }
    const Context master = tcp_master(kTheirPort);
    if (state.range(0) == 3)
        fc03(state, master.get(), "libmodbus TCP");
    else
        fc05(state, master.get(), "libmodbus TCP");
}

void BM_OursRtu(benchmark::State& state) {
    const int speed = static_cast<int>(state.range(1));
    PtyPair pair("modbus-ours-" + std::to_string(speed));
    OurSlave slave;
    slave.server.ConfigureServerTTY(pair.slave_end.c_str(), static_cast<uint32_t>(speed), false);
    if (slave.server.StartListeningTTY() != 1) {
        state.SkipWithError(slave.server.GetErrorString().c_str());
        return;
    }
    const Context master = rtu_master(pair.master_end, speed);
    const std::string key = "alarmbusd RTU " + std::to_string(speed);
    if (state.range(0) == 3)
        fc03(state, master.get(), key);
    else
        fc05(state, master.get(), key);
}

void BM_TheirsRtu(benchmark::State& state) {
    const int speed = static_cast<int>(state.range(1));
    PtyPair pair("modbus-theirs-" + std::to_string(speed));
    TheirSlave slave;
    slave.serve_rtu(pair.slave_end, speed);
    const Context master = rtu_master(pair.master_end, speed);
    const std::string key = "libmodbus RTU " + std::to_string(speed);
    if (state.range(0) == 3)
        fc03(state, master.get(), key);
    else
        fc05(state, master.get(), key);
}

// Args: the function (2: two FC03 pipelined in one write).
BENCHMARK(BM_OursTcp)->Args({3, 0})->Args({5, 0})->Args({2, 0})->Iterations(2000)->UseRealTime();
BENCHMARK(BM_TheirsTcp)->Args({3, 0})->Args({5, 0})->Args({2, 0})->Iterations(2000)->UseRealTime();
BENCHMARK(BM_OursRtu)->Args({3, 9600})->Args({5, 9600})->Args({3, 115200})->Args({5, 115200})->Iterations(200)->UseRealTime();
BENCHMARK(BM_TheirsRtu)->Args({3, 9600})->Args({5, 9600})->Args({3, 115200})->Args({5, 115200})->Iterations(200)->UseRealTime();

// ---- The daemon at a master's own pace ---------------------------------------------------------

// The daemon's serial line (its end is in the runner row) and the daemon.
std::unique_ptr<PtyPair> daemon_line;
Runner daemon_runner;
SyslogStandIn syslog_daemon;

// The central with ModBus on TCP and on the line, its panel on an ETRLAN
// that is not there (the ModBus side does not wait for it).
std::string central_row() {
    return "INSERT INTO HVRAD_OBJECT (ID, NAME, DESCRIPTION, PHPCLASS, CURRENT_VALUE, MSP, OPTIONALP) VALUES "
           "(800, 'elmo', 'El.Mo.', 'hvraElmoCentral', '', '', "
           "'mbcomunicationtype=3|mbipport=" +
           std::to_string(kDaemonPort) + "|mbttyport=/tmp/modbus-daemon-s|mbttyspeed=" + std::to_string(kQuietSpeed) +
           "|elmocomunicationtype=1|ipaddress=127.0.0.1|ipport=1');";
}

// Connect, FC03 of one register, close: what a master that connects for
// each poll does.
bool connect_read_close(int port) {
    const Context master = tcp_master(port);
    uint16_t value = 0;
    return master && modbus_read_registers(master.get(), 0, 1, &value) == 1;
}

// The row keys of the connect-each-poll loop; `tail` names the case without
// a syslog daemon.
std::string daemon_each(const std::string& tail = "") { return "alarmbusd daemon TCP connect+FC03+close" + tail; }
std::string theirs_each(const std::string& tail = "") { return "libmodbus TCP connect+FC03+close" + tail; }
std::string theirs_lines_each(const std::string& tail = "") {
    return "libmodbus + the 2 notice lines TCP connect+FC03+close" + tail;
}
constexpr const char* kNoSyslog = ", no syslog daemon";

void connect_each_poll(benchmark::State& state, const std::string& tail) {
    if (daemon_runner.port < 0) {
        state.SkipWithError("no daemon");
        return;
    }
    TheirSlave slave, logging;
    slave.serve_tcp_each();
    logging.serve_tcp_each(kTheirLoggingPort, true);
    taking_turns(state,
                 {{daemon_each(tail), [] { return connect_read_close(kDaemonPort); }},
                  {theirs_each(tail), [] { return connect_read_close(kTheirPort); }},
                  {theirs_lines_each(tail), [] { return connect_read_close(kTheirLoggingPort); }}},
                 10);
}

void BM_ConnectEachPoll(benchmark::State& state) { connect_each_poll(state, ""); }

// The same on a machine whose syslog daemon does not run: every line goes
// to the console.
void BM_ConnectEachPollNoSyslog(benchmark::State& state) {
    if (!syslog_daemon.own_dev()) {
        state.SkipWithError("no syslog daemon of its own to stop (run as root)");
        return;
    }
    syslog_daemon.stop();
    connect_each_poll(state, kNoSyslog);
    syslog_daemon.start();
}

// The same with 1.2 s between the polls, as a site's master polls: a
// connection that comes while the slave's accept rests waits for its end.
void BM_DaemonConnectAfterQuiet(benchmark::State& state) {
    if (daemon_runner.port < 0) {
        state.SkipWithError("no daemon");
        return;
    }
    round_trips(
        state, "alarmbusd daemon TCP connect+FC03+close after 1.2 s", [] { return connect_read_close(kDaemonPort); },
        1200000);
}

void BM_TheirsConnectAfterQuiet(benchmark::State& state) {
    TheirSlave slave;
    slave.serve_tcp_each();
    round_trips(
        state, "libmodbus TCP connect+FC03+close after 1.2 s", [] { return connect_read_close(kTheirPort); }, 1200000);
}

// FC03 on a master's line after 1.5 s of quiet (the pause counts in
// neither latency).
void quiet_fc03(benchmark::State& state, const std::string& device, const std::string& key) {
    const Context master = rtu_master(device, kQuietSpeed);
    uint16_t value = 0;
    // The first request opens the exchange; its answer may wait for the
    // slave's start.
    if (!master || modbus_read_registers(master.get(), 0, 1, &value) != 1) {
        state.SkipWithError("no answer on the line");
        return;
    }
    round_trips(
        state, key, [&] { return modbus_read_registers(master.get(), 0, 1, &value) == 1; }, 1500000);
}

void BM_DaemonRtuAfterQuiet(benchmark::State& state) {
    if (daemon_runner.port < 0) {
        state.SkipWithError("no daemon");
        return;
    }
    quiet_fc03(state, daemon_line->master_end, "alarmbusd daemon RTU 19200 FC03 after 1.5 s");
}

void BM_TheirsRtuAfterQuiet(benchmark::State& state) {
    PtyPair pair("modbus-theirs-quiet");
    TheirSlave slave;
    slave.serve_rtu(pair.slave_end, kQuietSpeed);
    quiet_fc03(state, pair.master_end, "libmodbus RTU 19200 FC03 after 1.5 s");
}

// A master that keeps its link: the daemon as the core starts it and
// libmodbus's slave holding the same register, each on a kept connection of
// its own libmodbus master, in turns of 50 FC03 reads. The daemon's thread
// wake-ups over the turns are counted from its threads' voluntary context
// switches (the kernel's count, no load in it).
constexpr const char* kKeptDaemon = "alarmbusd daemon TCP kept link FC03";
constexpr const char* kKeptTheirs = "libmodbus TCP kept link FC03";
constexpr int kKeptPerTurn = 50;
long kept_requests = 0;
long kept_wakeups = -1;

// The voluntary context switches of every thread of `pid`, -1 when unread.
long voluntary_switches(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return -1;
    long sum = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream status(tasks + "/" + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sum += std::stol(line.substr(24));
    }
    closedir(dir);
    return sum;
}

void BM_KeptLinkTurns(benchmark::State& state) {
    if (daemon_runner.port < 0) {
        state.SkipWithError("no daemon");
        return;
    }
    // The master, every thread of the daemon and libmodbus's slave on one
    // processor, so that both slaves pay the same wake-ups (the slave's thread
    // is started under the hold, and so takes it too).
    const OneProcessor one_processor(threads_of({daemon_runner.process.pid()}));
    TheirSlave slave;
    slave.serve_tcp();
    const Context ours = tcp_master(kDaemonPort);
    const Context theirs = tcp_master(kTheirPort);
    uint16_t value = 0;
    if (!ours || !theirs || modbus_read_registers(ours.get(), 0, 1, &value) != 1) {
        state.SkipWithError("no kept link");
        return;
    }
    // A tracer of the daemon's system calls (strace -c -f -p) attaches here
    // when HVRA_BENCH_HOLD is set: the line on standard input starts the turns.
    if (std::getenv("HVRA_BENCH_HOLD") != nullptr) {
        std::fprintf(stderr, "modbus_slave_bench: daemon pid %d; a line on stdin starts the turns\n",
                     static_cast<int>(daemon_runner.process.pid()));
        char line[8];
        if (std::fgets(line, sizeof line, stdin) == nullptr) return;
    }
    const long before = voluntary_switches(daemon_runner.process.pid());
    long requests = 0;
    taking_turns(state,
                 {{kKeptDaemon,
                   [&] {
                       ++requests;
                       return modbus_read_registers(ours.get(), 0, 1, &value) == 1;
                   }},
                  {kKeptTheirs, [&] { return modbus_read_registers(theirs.get(), 0, 1, &value) == 1; }}},
                 kKeptPerTurn);
    const long after = voluntary_switches(daemon_runner.process.pid());
    kept_requests = requests;
    kept_wakeups = before >= 0 && after >= before ? after - before : -1;
}

BENCHMARK(BM_ConnectEachPoll)->Iterations(30)->UseRealTime();
BENCHMARK(BM_ConnectEachPollNoSyslog)->Iterations(20)->UseRealTime();
BENCHMARK(BM_DaemonConnectAfterQuiet)->Iterations(15)->UseRealTime();
BENCHMARK(BM_TheirsConnectAfterQuiet)->Iterations(15)->UseRealTime();
BENCHMARK(BM_KeptLinkTurns)->Iterations(60)->UseRealTime();
BENCHMARK(BM_DaemonRtuAfterQuiet)->Iterations(10)->UseRealTime();
BENCHMARK(BM_TheirsRtuAfterQuiet)->Iterations(10)->UseRealTime();

// The daemon with its ModBus sides up: its TCP port takes a connection.
bool start_daemon() {
    daemon_line = std::make_unique<PtyPair>("modbus-daemon");
    daemon_runner = start_runner({HVRA_ALARMBUSD, "--id", kCentral, "--input", "1", "--caller", kCentral, "--loop",
                                  "--timer", "0"});
    return daemon_runner.port > 0 && wait_for([] { return plain_connection(kDaemonPort).valid(); });
}

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run() || (geteuid() == 0 && !private_loopback())) {
        std::fprintf(stderr, "modbus_slave_bench: no private /tmp, /var/run and loopback\n");
        return 1;
    }
    // The box's syslog daemon, up before the first process logs.
    if (!syslog_daemon.begin())
        std::fprintf(stderr, "modbus_slave_bench: no syslog daemon of its own; the lines go where the host's go\n");
    // libmodbus's slave that logs the daemon's two lines logs them as the
    // daemon does: its identity (a line of the same length) and options.
    openlog("El.Mo.Daemon for PELLIX", LOG_NDELAY | LOG_CONS | LOG_PID, LOG_LOCAL7);
    Child manager, core;
    if (!start_manager_and_core(manager, core, [] { return make_main_database(central_row()); }) || !start_daemon())
        std::fprintf(stderr, "modbus_slave_bench: the daemon did not come up; its paths are skipped\n");
    // The daemon's own mask when no LOGLEVEL asks for more, for the slave in
    // this process.
    daemonlog::set_syslog_mask(LOG_UPTO(LOG_NOTICE));
    if (!run_benchmarks(argc, argv)) return 1;
    print_figures();
    print_ratio("alarmbusd vs libmodbus, TCP FC03", "alarmbusd TCP FC03", "libmodbus TCP FC03");
    print_ratio("alarmbusd vs libmodbus, TCP FC05", "alarmbusd TCP FC05", "libmodbus TCP FC05");
    print_ratio("alarmbusd vs libmodbus, TCP pipelined FC03 x2", "alarmbusd TCP pipelined FC03 x2",
                "libmodbus TCP pipelined FC03 x2");
    for (const char* speed : {"9600", "115200"}) {
        for (const char* fc : {"FC03", "FC05"}) {
            const std::string tail = std::string(" RTU ") + speed + " " + fc;
            print_ratio("alarmbusd vs libmodbus," + tail, "alarmbusd" + tail, "libmodbus" + tail);
        }
    }
    // The serial floor: request and answer on the line (10 bits a byte,
    // 8N1; FC03 of one register is 8 + 7 bytes, FC05 8 + 8), the slave's
    // quiet gap, and 1 ms. A pty carries the bytes at once, so the line
    // time is a bound here, not a wait.
    ModBus::Class_ModBus_Server gaps;
    printf("\nThe serial floor (frames' line time + quiet gap + 1 ms) against alarmbusd's median:\n");
    for (const uint32_t speed : {9600u, 115200u}) {
        gaps.ConfigureServerTTY("/dev/null", speed, false);
        for (const auto& [fc, bytes] : {std::pair{"FC03", 15}, std::pair{"FC05", 16}}) {
            const double line_us = bytes * 10 * 1e6 / speed;
            const double floor_us = line_us + gaps.GapMicroseconds() + 1000;
            const std::string key = "alarmbusd RTU " + std::to_string(speed) + " " + fc;
            const auto found = figures.find(key);
            const double median = found == figures.end() ? 0 : found->second.median_us;
            printf("  %-26s line %7.0f us + gap %5u us + 1000 us = floor %7.0f us; median %7.0f us: %s\n",
                   key.c_str(), line_us, gaps.GapMicroseconds(), floor_us, median,
                   median > 0 && median <= floor_us ? "within" : "ABOVE");
        }
    }
    printf("\nA TCP request ends with its own length (a half ADU is kept %d ms).\n",
           ModBus::Class_ModBus_Server::kChunkMs);

    printf("\nA master that keeps its link, %d FC03 reads a turn on each slave:\n", kKeptPerTurn);
    print_ratio("alarmbusd daemon vs libmodbus, TCP kept link FC03 (all reads)", kKeptDaemon, kKeptTheirs);
    print_turns_ratio("alarmbusd daemon vs libmodbus, TCP kept link FC03", kKeptDaemon, kKeptTheirs);
    print_summary("ModBus daemon on a kept link / libmodbus slave, FC03 (median of turns)",
                  turns_ratio(kKeptDaemon, kKeptTheirs));
    if (kept_requests > 0 && kept_wakeups >= 0)
        printf("  the daemon's threads woke %ld times for %ld requests: %.2f a request\n", kept_wakeups,
               kept_requests, static_cast<double>(kept_wakeups) / static_cast<double>(kept_requests));

    printf("\nA master that connects for each poll; the slave logs two notice lines a connection:\n");
    print_ratio("alarmbusd daemon vs libmodbus, TCP connect+FC03+close (target <= 3)", daemon_each(), theirs_each());
    print_ratio("alarmbusd daemon vs libmodbus + the 2 notice lines, TCP connect+FC03+close", daemon_each(),
                theirs_lines_each());
    printf("With no syslog daemon running (each line to the console); the lines' floor is libmodbus with them:\n");
    print_ratio("alarmbusd daemon vs libmodbus, TCP connect+FC03+close, no syslog daemon", daemon_each(kNoSyslog),
                theirs_each(kNoSyslog));
    print_ratio("alarmbusd daemon vs its floor, libmodbus + the 2 notice lines, no syslog daemon",
                daemon_each(kNoSyslog), theirs_lines_each(kNoSyslog));
    print_ratio("alarmbusd daemon vs libmodbus, TCP connect+FC03+close after 1.2 s (target <= 3)",
                "alarmbusd daemon TCP connect+FC03+close after 1.2 s", "libmodbus TCP connect+FC03+close after 1.2 s");
    print_ratio("alarmbusd daemon vs libmodbus, RTU 19200 FC03 after 1.5 s of quiet",
                "alarmbusd daemon RTU 19200 FC03 after 1.5 s", "libmodbus RTU 19200 FC03 after 1.5 s");
    gaps.ConfigureServerTTY("/dev/null", kQuietSpeed, false);
    const double line_us = 15 * 10 * 1e6 / kQuietSpeed;
    const double floor_us = line_us + gaps.GapMicroseconds() + 1000;
    for (const char* key : {"alarmbusd daemon RTU 19200 FC03 after 1.5 s", "libmodbus RTU 19200 FC03 after 1.5 s"}) {
        const auto found = figures.find(key);
        const double median = found == figures.end() ? 0 : found->second.median_us;
        const double worst = found == figures.end() ? 0 : found->second.p99_us;
        printf("  %-44s floor %7.0f us; median %7.0f us, slowest %7.0f us: %s\n", key, floor_us, median, worst,
               worst > 0 && worst <= floor_us ? "within" : "ABOVE");
    }
    daemon_runner = Runner();
    return 0;
}

// The main database manager's two hot paths beside the same work done by
// SQLite in one process: a one-row SELECT through the query socket (queries
// per second and the median round trip) and INSERTs posted into the
// non-query FIFO (inserts per second, counted when the manager has run them),
// the latter beside SQLite running the same statements in transactions of
// the size one read of the FIFO gives the manager.
//
// The database lies on tmpfs, as on the box (its RAM-disk copy): the
// benchmark makes itself a private /tmp. The manager runs as a child on a
// mkdtemp folder there (its socket, FIFO and database paths are settings).
// After the runs the ratios manager/direct are printed. Beside them, the same
// exchange with the least server there can be (one poll, accept, receive, a
// statement prepared once, one send, close): the part of the ratio that any
// query path across two processes pays on this machine. In the same rounds,
// what the request ports add to each connection: the lookup of the peer's
// owner (socket diagnostics netlink) on an accepted loopback TCP connection,
// beside the loopback connection itself (connect, accept, close).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "DBManagerutil.h"
#include "bench_support.h"
#include "deadline_io.h"
#include "envutil.h"
#include "peer_owner.h"
#include "sockets.h"
#include "unique_fd.h"
#include "process_kit.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSelect = "SELECT NAME, V FROM T WHERE ID = 1;";

std::string g_dir;
pid_t g_manager = -1;

void exec_or_die(sqlite3* db, const char* statement) {
    char* message = nullptr;
    if (sqlite3_exec(db, statement, nullptr, nullptr, &message) != SQLITE_OK) {
        fprintf(stderr, "bench: %s: %s\n", statement, message ? message : "?");
        exit(1);
    }
}

void make_database(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    exec_or_die(db, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, V); INSERT INTO T VALUES (1, 'lamp', 42);"
                    "CREATE TABLE W (ID INTEGER PRIMARY KEY, NAME TEXT, V);");
    sqlite3_close(db);
}

void start_manager() {
    char tmpl[] = "/tmp/hvra-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) exit(1);
    g_dir = tmpl;
    ghvra_database_file = g_dir + "/Halvora.db";
    ghvra_database_socket_file = g_dir + "/dbmanager.socket";
    ghvra_database_fifo = g_dir + "/dbmanager.fifo";
    ghvra_database_internet_port = 0;  // the TCP port is not measured
    ghvra_log_level = 0;
    gverbose = 0;
    make_database(ghvra_database_file);

    // The manager's signs of life come to this process.
    signal(SIGRTMAX - 2, SIG_IGN);
    const pid_t self = getpid();
    g_manager = fork();
    if (g_manager == 0) {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        perform_DBManager(self);
    }
    for (int i = 0; i < 2000; ++i) {
        std::unique_ptr<queryresults> r;
        if (access(ghvra_database_socket_file.c_str(), F_OK) == 0 && make_DBManager_local_query(kSelect, r) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fprintf(stderr, "bench: the manager did not start\n");
    exit(1);
}

std::string g_bare_socket;
pid_t g_bare = -1;

// Answers each connection with the reply the manager gave to the same query
// (header and rows in one send), after running the statement for it.
void serve_bare(int listener, const std::string& reply) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open(ghvra_database_file.c_str(), &db) != SQLITE_OK ||
        sqlite3_prepare_v2(db, kSelect, -1, &statement, nullptr) != SQLITE_OK)
        _exit(1);
    const std::string answer = "Response payload length: " + std::to_string(reply.size()) + "\n" + reply;
    for (;;) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, -1) != 1) continue;
        const UniqueFd connection(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        char block[1024];
        if (!connection || recv(connection.get(), block, sizeof block, 0) <= 0) continue;
        while (sqlite3_step(statement) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
        sqlite3_reset(statement);
        send_whole(connection.get(), answer);
    }
}

void start_bare_server() {
    std::string reply;
    const UniqueFd client(make_DBManager_local_query_client());
    if (!client || dbmanager_post_query(client.get(), kSelect, reply) != 0 || reply.empty()) exit(1);
    g_bare_socket = g_dir + "/bare.socket";
    const UniqueFd listener(make_local_socket(g_bare_socket, 16));
    if (!listener) exit(1);
    g_bare = fork();
    if (g_bare == 0) serve_bare(listener.get(), reply);
}

void stop_manager() {
    for (const pid_t child : {g_manager, g_bare}) {
        if (child <= 0) continue;
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    std::filesystem::remove_all(g_dir);
}

double median_us(std::vector<double>& samples) {
    if (samples.empty()) return 0;
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

// One query through the client call to whichever server the socket setting
// names; false when it failed.
bool query_through_socket(std::vector<double>& samples) {
    const auto t0 = Clock::now();
    std::unique_ptr<queryresults> results;
    if (make_DBManager_local_query(kSelect, results) != 0 || results->TotalRows != 2) return false;
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(results);
    return true;
}

void query_in_process(sqlite3* db, std::vector<double>& samples) {
    const auto t0 = Clock::now();
    char** table = nullptr;
    int rows = 0, columns = 0;
    sqlite3_get_table(db, kSelect, &table, &rows, &columns, nullptr);
    benchmark::DoNotOptimize(table);
    sqlite3_free_table(table);
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
}

// A loopback TCP listener on a port of the system's choice.
struct LoopbackListener {
    int port = 0;
    UniqueFd fd{make_internet_socket_randomport(port, 64, "127.0.0.1")};
};

// One loopback connection made, accepted and closed (`connection`), and the
// owner of its peer looked up `lookups` times on it (`lookup`, each sample
// one lookup: what a request port pays once per connection).
bool connection_and_lookups(const LoopbackListener& listener, int lookups, std::vector<double>& connection,
                            std::vector<double>& lookup) {
    const auto t0 = Clock::now();
    UniqueFd client(make_internettcpclient_socket("127.0.0.1", listener.port));
    if (!client) return false;
    UniqueFd accepted(accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted) return false;
    const auto t1 = Clock::now();
    for (int i = 0; i < lookups; ++i) {
        const auto s = Clock::now();
        const PeerOwner owner = peer_owner(accepted.get());
        lookup.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
        if (!owner.found) return false;
    }
    const auto t2 = Clock::now();
    // The server's end closes first, as a manager's does: the TIME_WAIT stays on this side.
    accepted.reset();
    client.reset();
    connection.push_back(std::chrono::duration<double, std::micro>((t1 - t0) + (Clock::now() - t2)).count());
    return true;
}

// The one-row SELECT three ways, in rounds that take turns: through the
// manager's query socket, through the least server, and in this process.
// Measured one after the other, the in-process figure alone moved by a
// third from one second to the next on a shared virtual machine; taking
// turns lays that drift on all three alike. Each iteration is one round.
// The client and both servers share one processor meanwhile (see
// OneProcessor): the same wake-ups for both servers.
constexpr int kRound = 50;

// A server's CPU time (user and system) over the rounds it served.
class ServerCpu {
public:
    explicit ServerCpu(pid_t server) {
        if (clock_getcpuclockid(server, &clock_) != 0) clock_ = -1;
    }
    void start() { begun_ = now(); }
    void stop(int queries) {
        total_ += now() - begun_;
        queries_ += queries;
    }
    double per_query_us() const { return queries_ > 0 && clock_ != -1 ? total_ / 1e3 / queries_ : 0; }

private:
    double now() const {
        timespec t{};
        if (clock_ == -1 || clock_gettime(clock_, &t) != 0) return 0;
        return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
    }
    clockid_t clock_ = -1;
    double begun_ = 0, total_ = 0;
    long queries_ = 0;
};

void BM_SelectSideBySide(benchmark::State& state) {
    const benchsupport::OneProcessor same_processor({g_manager, g_bare});
    sqlite3* db = nullptr;
    sqlite3_open(ghvra_database_file.c_str(), &db);
    const std::string manager_socket = ghvra_database_socket_file;
    const LoopbackListener listener;
    std::vector<double> manager, bare, direct, connection, lookup;
    // The servers' own CPU time, which the scheduler's order does not move.
    ServerCpu manager_cpu(g_manager), bare_cpu(g_bare);
    const auto round_of = [&](const std::string& socket, std::vector<double>& samples) {
        ServerCpu& cpu = socket == manager_socket ? manager_cpu : bare_cpu;
        ghvra_database_socket_file = socket;
        bool answered = true;
        cpu.start();
        for (int i = 0; i < kRound && answered; ++i) answered = query_through_socket(samples);
        cpu.stop(kRound);
        ghvra_database_socket_file = manager_socket;
        return answered;
    };
    bool manager_first = true;
    for (auto _ : state) {
        // The server that goes second finds more requests already there at
        // its accept (its client was just running): the order changes at each
        // round, so that neither server has that side to itself.
        const bool answered = manager_first ? round_of(manager_socket, manager) && round_of(g_bare_socket, bare)
                                            : round_of(g_bare_socket, bare) && round_of(manager_socket, manager);
        manager_first = !manager_first;
        if (!answered) {
            state.SkipWithError("query failed");
            break;
        }
        for (int i = 0; i < kRound; ++i) query_in_process(db, direct);
        if (!connection_and_lookups(listener, kRound, connection, lookup)) {
            state.SkipWithError("peer owner lookup failed");
            break;
        }
    }
    sqlite3_close(db);
    state.counters["manager_us"] = median_us(manager);
    state.counters["least_server_us"] = median_us(bare);
    state.counters["in_process_us"] = median_us(direct);
    state.counters["peer_owner_us"] = median_us(lookup);
    state.counters["tcp_connection_us"] = median_us(connection);
    state.counters["manager_cpu_us"] = manager_cpu.per_query_us();
    state.counters["least_server_cpu_us"] = bare_cpu.per_query_us();
}

long count_rows() {
    std::unique_ptr<queryresults> results;
    if (make_DBManager_local_query("SELECT COUNT(*) FROM W;", results) != 0 || results->TotalRows < 2) return -1;
    queryrows m;
    dbmanager_parse_query_rows(results->Rows, results->TotalRows, 1, m);
    return std::stol(m.value(1, 0));
}

// Each iteration posts one INSERT. Posting is not running: the rate
// ("executed_per_second") runs from the first post until the manager has
// run every posted statement.
void BM_InsertThroughFifo(benchmark::State& state) {
    const int fifo = make_DBManager_local_nonquery_client();
    const long before = count_rows();
    long posted = 0;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        const std::string statement = "INSERT INTO W (NAME, V) VALUES ('fifo', " + std::to_string(posted) + ");\n";
        // A full FIFO refuses the write: wait for the manager to catch up.
        while (dbmanager_post_nonquery(fifo, statement) < 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        ++posted;
    }
    // How fast the writer alone went: when the manager keeps up, this is
    // the limit, not the manager.
    state.counters["posted_per_second"] = posted / std::chrono::duration<double>(Clock::now() - t0).count();
    while (count_rows() < before + posted) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    close(fifo);
    state.counters["executed_per_second"] = posted / seconds;
}

void BM_InsertDirect(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(ghvra_database_file.c_str(), &db);
    sqlite3_busy_timeout(db, 30000);
    long n = 0;
    for (auto _ : state) {
        const std::string statement = "INSERT INTO W (NAME, V) VALUES ('direct', " + std::to_string(n++) + ");";
        exec_or_die(db, statement.c_str());
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

// What the manager does with one read of the FIFO: as many statements as
// the read holds (4096 bytes) in one transaction, committed before the next.
constexpr size_t kDrainBytes = 4096;

void BM_InsertDirectBatched(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(ghvra_database_file.c_str(), &db);
    sqlite3_busy_timeout(db, 30000);
    long n = 0;
    size_t in_transaction = 0;
    for (auto _ : state) {
        const std::string statement = "INSERT INTO W (NAME, V) VALUES ('batched', " + std::to_string(n++) + ");";
        if (in_transaction == 0) exec_or_die(db, "BEGIN");
        exec_or_die(db, statement.c_str());
        in_transaction += statement.size() + 1;
        if (in_transaction + statement.size() + 1 > kDrainBytes) {
            exec_or_die(db, "COMMIT");
            in_transaction = 0;
        }
    }
    if (in_transaction > 0) exec_or_die(db, "COMMIT");
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SelectSideBySide)->UseRealTime()->Iterations(200);
BENCHMARK(BM_InsertThroughFifo)->UseRealTime()->Iterations(100000);
BENCHMARK(BM_InsertDirect)->UseRealTime()->Iterations(20000);
BENCHMARK(BM_InsertDirectBatched)->UseRealTime()->Iterations(100000);

// Keeps the figures of each run for the ratio lines.
// Colours only on a terminal, as the library's own reporter does: a run
// written to a file or a pipe stays plain text.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    std::map<std::string, Run> runs;
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const auto& r : reports) runs[r.benchmark_name()] = r;
        ConsoleReporter::ReportRuns(reports);
    }
    double per_second(const std::string& prefix) const {
        for (const auto& [name, run] : runs)
            if (name.rfind(prefix, 0) == 0) {
                const auto it = run.counters.find("items_per_second");
                return it == run.counters.end() ? 0 : it->second.value;
            }
        return 0;
    }
    double counter(const std::string& prefix, const std::string& key) const {
        for (const auto& [name, run] : runs)
            if (name.rfind(prefix, 0) == 0) {
                const auto it = run.counters.find(key);
                return it == run.counters.end() ? 0 : it->second.value;
            }
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    if (!benchsupport::private_tmp_and_var_run()) {
        fprintf(stderr, "dbmanager_bench: cannot make a private tmpfs /tmp\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    start_manager();
    start_bare_server();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    stop_manager();

    const double fifo_ips = reporter.counter("BM_InsertThroughFifo", "executed_per_second");
    const double direct_ips = reporter.per_second("BM_InsertDirect/");
    const double batched_ips = reporter.per_second("BM_InsertDirectBatched");
    const double manager_us = reporter.counter("BM_SelectSideBySide", "manager_us");
    const double bare_us = reporter.counter("BM_SelectSideBySide", "least_server_us");
    const double direct_us = reporter.counter("BM_SelectSideBySide", "in_process_us");
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    printf("\none-row SELECT, medians taking turns: query socket %.1f us, least server %.1f us, in process %.1f us; "
           "query socket / in process %.3f, least server / in process %.3f, query socket / least server %.3f\n",
           manager_us, bare_us, direct_us, ratio(manager_us, direct_us), ratio(bare_us, direct_us),
           ratio(manager_us, bare_us));
    benchsupport::print_summary("one-row SELECT: query socket / the least server speaking the same protocol (median)",
                                ratio(manager_us, bare_us));
    printf("one-row SELECT, each server's own CPU per query: query socket %.2f us, least server %.2f us (%.3f)\n",
           reporter.counter("BM_SelectSideBySide", "manager_cpu_us"),
           reporter.counter("BM_SelectSideBySide", "least_server_cpu_us"),
           ratio(reporter.counter("BM_SelectSideBySide", "manager_cpu_us"),
                 reporter.counter("BM_SelectSideBySide", "least_server_cpu_us")));
    const double owner_us = reporter.counter("BM_SelectSideBySide", "peer_owner_us");
    const double connection_us = reporter.counter("BM_SelectSideBySide", "tcp_connection_us");
    printf("request port, per connection: the peer owner lookup %.1f us, the loopback TCP connection itself (connect, "
           "accept, close) %.1f us, beside the one-row SELECT's %.1f us: lookup / SELECT %.3f, lookup / connection "
           "%.3f\n",
           owner_us, connection_us, manager_us, ratio(owner_us, manager_us), ratio(owner_us, connection_us));
    benchsupport::print_summary("request port: the peer owner lookup per connection / one-row SELECT (median)",
                                ratio(owner_us, manager_us));
    printf("INSERT: FIFO %.0f statements/s, direct %.0f/s (ratio %.3f), direct in read-sized transactions %.0f/s "
           "(ratio %.3f)\n",
           fifo_ips, direct_ips, direct_ips > 0 ? fifo_ips / direct_ips : 0, batched_ips,
           batched_ips > 0 ? fifo_ips / batched_ips : 0);
    benchmark::Shutdown();
    return 0;
}

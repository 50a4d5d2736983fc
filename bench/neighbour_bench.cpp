// Discovery datagrams handled by the core's own process, and what a flood of
// them costs the core's local clients:
//   - search requests answered: one request sent to the group, its response
//     heard back (the answer runs the product-tag step: the script, then the
//     sqlite3 shell, each a child process);
//   - search responses recorded: one response from a new address each, sent
//     in windows of 50 and waited for in the neighbour table (one query to the
//     main manager and one post per datagram);
//   - the median latency of a request the core answers itself, alone and while
//     a child floods the group with search responses.
//
// The benchmark gives itself private mounts (/tmp, /var/run, /etc/hvrad) and
// a network namespace of its own whose loopback carries the multicast group;
// the core takes its own address from the loopback. Logging is off.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "M2Mutil.h"
#include "bench_support.h"
#include "fsmcore_requests.h"
#include "sqliteutil.h"
#include "suite_processes.h"
#include "dbsettings_core.h"
#include "process_kit.h"

namespace {

using namespace benchsupport;

Child manager;
Child core;
const std::string kGroup = "239.192.39.238";

// The box's own database, where the answer to a search request looks up the
// product tag, has the tables of the main one; its product table is empty,
// so the tag is 0.
bool make_database() {
    const std::string schema = main_schema(HVRA_SOURCE_DIR);
    sqlite3* product = nullptr;
    const bool product_made = sqlite3_open(ghvra_productid_database.c_str(), &product) == SQLITE_OK &&
                              sqlite3_exec(product, schema.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(product);
    return product_made &&
           run_statements(schema + "INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES "
                                   "('HVRA_FSMCORE_REMOTING_ENABLEFLAG', '1');");
}

bool start() {
    ghvra_machine_ethernet_interface = "lo";
    if (!start_manager_and_core(manager, core, make_database)) return false;
    // The discovery socket is open once the core's loop ran its first pass.
    return wait_for([] { return detecttcpudpportinuse(45170) == 1 && detecttcpudpportinuse(45199) == 1; });
}

bool send_datagram(int fd, const std::vector<uint8_t>& bytes) {
    return send_M2Mdatagram(fd, kGroup, 45170, bytes) == static_cast<long>(bytes.size());
}

std::vector<uint8_t> response_from(uint32_t host) {
    in_addr address{htonl(host)};
    std::vector<uint8_t> bytes;
    buildM2Msearchresponsedatagram(0, "3.0.18", inet_ntoa(address), 45199, bytes);
    return bytes;
}

long neighbour_rows() {
    sqlite3* db = nullptr;
    long rows = -1;
    if (sqlite3_open_v2(ghvra_database_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        wait_when_busy(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM HVRAD_NEIGHBOUR;", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            rows = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

void BM_SearchRequestAnswered(benchmark::State& state) {
    if (!start()) return state.SkipWithError("suite did not start");
    const UniqueFd listener(make_localudpclient_socket_incoming(kGroup, 45170));
    const UniqueFd out(make_localudpclient_socket_outgoing(kGroup, 45170, 1, 0));
    timeval tv{5, 0};
    setsockopt(listener.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::vector<uint8_t> request;
    buildM2Msearchrequestdatagram(0, "3.0.18", request);
    round_trips(state, "request answered", [&] {
        if (!send_datagram(out.get(), request)) return false;
        uint8_t buffer[64];
        for (;;) {
            // Our own request comes back too on the loopback: wait for the answer.
            const ssize_t n = recv(listener.get(), buffer, sizeof buffer, 0);
            if (n < 0) return false;
            if (n == 16) return true;
        }
    });
}

void BM_SearchResponseRecorded(benchmark::State& state) {
    if (!start()) return state.SkipWithError("suite did not start");
    const UniqueFd out(make_localudpclient_socket_outgoing(kGroup, 45170, 1, 0));
    static uint32_t next_host = (10u << 24) | (1u << 16);
    const long before = neighbour_rows();
    long sent = 0;
    constexpr long kWindow = 50;
    round_trips(state, "response recorded", [&] {
        if (!send_datagram(out.get(), response_from(next_host++))) return false;
        // The core's receive buffer holds a window; wait for it to be recorded.
        if (++sent % kWindow == 0)
            return wait_for([&] { return neighbour_rows() >= before + sent; }, std::chrono::seconds(20));
        return true;
    });
    wait_for([&] { return neighbour_rows() >= before + sent; }, std::chrono::seconds(20));
}

void inline_requests(benchmark::State& state, const std::string& key) {
    round_trips(state, key, [] {
        return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::RECEIVENEWEIBGROUP, {}, nullptr,
                               FSMCORE_WAITTIME) == 2;
    });
}

void BM_InlineRequest(benchmark::State& state) {
    if (!start()) return state.SkipWithError("suite did not start");
    inline_requests(state, "inline alone");
}

// The flood: search responses from one known box, each an update of its row.
void BM_InlineRequestDuringFlood(benchmark::State& state) {
    if (!start()) return state.SkipWithError("suite did not start");
    Child flood;
    fflush(nullptr);
    flood.pid = fork();
    if (flood.pid == 0) {
        const UniqueFd out(make_localudpclient_socket_outgoing(kGroup, 45170, 1, 0));
        const auto bytes = response_from((10u << 24) | 99);
        for (;;) {
            send_datagram(out.get(), bytes);
            usleep(100);
        }
    }
    inline_requests(state, "inline during flood");
}

BENCHMARK(BM_SearchRequestAnswered)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SearchResponseRecorded)->UseRealTime()->MinTime(2);
BENCHMARK(BM_InlineRequest)->UseRealTime();
BENCHMARK(BM_InlineRequestDuringFlood)->UseRealTime();

bool private_network() {
    if (unshare(CLONE_NEWNET) != 0) return false;
    using Argv = std::vector<const char*>;
    for (Argv argv : {Argv{"ip", "link", "set", "lo", "up", "multicast", "on"},
                      Argv{"ip", "route", "add", "224.0.0.0/4", "dev", "lo"}}) {
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            execvp(argv[0], const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run() || !private_etc_hvrad() || !private_network()) {
        fprintf(stderr, "neighbour_bench: cannot make private mounts and network: %s\n", strerror(errno));
        return 1;
    }
    if (!run_benchmarks(argc, argv)) return 1;

    print_figures();
    print_ratio("inline during flood / inline alone", "inline during flood", "inline alone");
    core.stop();
    manager.stop();
    return 0;
}

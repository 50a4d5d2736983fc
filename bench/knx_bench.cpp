// KNX through the whole suite, each figure beside its floor in the same run,
// on a real knxd with a dummy bus, the EIBD gateway with its bus-monitor
// child, the EIB gateway with an eibd section, the core and the main
// database manager, and lighttpd running hvraws.
//
// SOAP to telegram: service-runonelement SETVALUE on an EIBGROUP object, from
// the HTTP client through lighttpd, hvraws, the core, the run-on-element
// engine, the EIB gateway and its eibd speaker, until a bus monitor of
// knxd's (libeibclient) sees the frame. Beside it: a direct group write seen
// by the same monitor (knxd's floor), and a trivial CGI through the same
// lighttpd (the HTTP and exec floor). Median and p99 of each, and the suite's
// own share: what the chain costs beyond the two floors.
//
// KNX intake: rounds of group writes on knxd at rising rates, one telegram to
// each of 1,024 groups mapped in the view, a value of its own each round; a
// round is kept when every object holds its value in HVRAD_OBJECT (checked
// per object). Beside it, in the same rounds: a bare bus monitor and a bare
// client of the EIBD gateway's notify stream, each kept when it saw every
// frame. The highest rate each kept is printed, and beside the sustained
// intake the floor of the EIB gateway's own chain per telegram.
//
// The benchmark gives itself private mounts (/tmp, /var/run) and, run as
// root, a network namespace with its own loopback, so the suite's built-in
// paths and ports, and port 80, are free.
#include <benchmark/benchmark.h>
#include <eibclient.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EIBDGatewayutil.h"
#include "EIBDutil.h"
#include "EIBGatewayutil.h"
#include "bench_support.h"
#include "db_select.h"
#include "deadline_io.h"
#include "eibd_notify_stream.h"
#include "knx_link.h"
#include "fsmcore_requests.h"
#include "fsmcore_client.h"
#include "gateway_skeleton.h"
#include "knxd_bus_observer.h"
#include "sockets.h"
#include "suite_processes.h"
#include "unique_fd.h"
#include "logging.h"
#include "dbsettings_core.h"
#include "process_kit.h"

namespace {

using namespace benchsupport;
using namespace std::chrono_literals;

constexpr const char* kKnxdSocket = "/tmp/eib";
constexpr int kEibdProcessId = 7;
constexpr int kNotifyPort = 45221;
constexpr int kSoapObject = 10;
constexpr uint16_t kSoapGroup = 0x0801;    // 1/0/1
constexpr uint16_t kUnmappedGroup = 0x0802;  // 1/0/2: in no view row, so nothing for the core to do
constexpr int kIntakeGroups = 1024;
constexpr int kIntakeFirstId = 1000;
constexpr uint16_t kIntakeFirstGroup = 0x1000;  // 2/0/0
constexpr const char* kWwwRoot = "/tmp/www";

Child manager;
Child core;
Child knxd;
Child eibd_gateway;
Child eib_gateway;
Child lighttpd;

bool make_database() {
    std::stringstream text;
    text << main_schema(HVRA_SOURCE_DIR);
    // An uncounted section name: a listener restarted under load is not limited.
    text << "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
            "(1, 'eibeibd-bench', 'eibd access', 'EIB', 1, NULL), (2, 'EIBDTPUART', 'bus monitor', 'EIBD', 1, 7);"
            "INSERT INTO HVRA_EIB_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
            "('HVRA_EIB_EIBDTPUART_LOCATIONIP', '127.0.0.1', 1), ('HVRA_EIB_EIBDTPUART_LOCATIONPORT', '45221', 1), "
            "('HVRA_EIB_EIBDTPUART_LOCATIONURL', 'local:/tmp/eib', 1);"
            "INSERT INTO HVRA_EIBD_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
            "('HVRA_EIBD_EIBDTPUART_LOCATIONURL', 'local:/tmp/eib', 2);"
            "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, VALUES_TYPE, STATUS_ID, MSP, "
            "COMMUNICATIONSECTION_ID) VALUES (10, 'soap', 'EIBGROUP', '0', 'EIS_1_Switching', 1, '1/0/1', 1);";
    for (int i = 0; i < kIntakeGroups; ++i)
        text << "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, VALUES_TYPE, STATUS_ID, MSP, "
                "COMMUNICATIONSECTION_ID) VALUES ("
             << kIntakeFirstId + i << ", 'in', 'EIBGROUP', '0', '6', 1, '2/" << i / 256 << "/" << i % 256 << "', 1);";
    return run_statements(text.str());
}

// ---- Observers of the bus and of the notify stream ------------------------------------------------

Collector bus_seen;     // a bare libeibclient bus monitor of knxd
Collector notify_seen;  // a bare client of the EIBD gateway's notify stream

bool start_bus_monitor() { return watch_bus(bus_seen); }
bool start_notify_client() {
    int fd = -1;
    if (!wait_for([&] { return (fd = make_internettcpclient_socket("127.0.0.1", kNotifyPort)) >= 0; })) return false;
    std::thread([fd] {
        NotifyStreamReader reader("bench client");
        char bytes[4096];
        for (;;) {
            const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
            if (n <= 0) return;
            for (const std::string& frame : reader.take(std::string_view(bytes, static_cast<size_t>(n))))
                notify_seen.add(notify_frame_bytes(frame));
        }
    }).detach();
    return true;
}

// A standard group write frame's group and its one data byte.
std::optional<std::pair<uint16_t, uint8_t>> group_byte(const std::vector<uint8_t>& frame) {
    if (frame.size() != 10 || (frame[5] & 0x80) == 0 || frame[6] != 0x00 || frame[7] != 0x80) return std::nullopt;
    return std::make_pair(static_cast<uint16_t>(frame[3] << 8 | frame[4]), frame[8]);
}

// ---- HTTP -----------------------------------------------------------------------------------------

// One HTTP/1.0 POST to lighttpd on 127.0.0.1:80; true once a whole answer
// with status 200 came back.
bool http_post(const std::string& path, const std::string& body) {
    const UniqueFd fd(make_internettcpclient_socket("127.0.0.1", 80));
    if (!fd) return false;
    const std::string request = "POST " + path +
                                " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
                                "SOAPAction: \"urn:xmethods-hvraws\"\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    if (!send_whole(fd.get(), request)) return false;
    std::string all;
    const IoDeadline deadline = Clock::now() + 30s;
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv_before(fd.get(), buffer, sizeof buffer, deadline);
        if (n <= 0) break;
        all.append(buffer, static_cast<size_t>(n));
    }
    return all.rfind("HTTP/1.0 200", 0) == 0 || all.rfind("HTTP/1.1 200", 0) == 0;
}

std::string runonelement_envelope(int value) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns=\"urn:xmethods-hvraws\">"
           "<SOAP-ENV:Body><ns:service-runonelement><sessionid></sessionid><idobject>" +
           std::to_string(kSoapObject) + "</idobject><operation>SETVALUE</operation><payload>" +
           std::to_string(value) +
           "</payload><optionals>NO-OPTIONALS</optionals><hashcode>NO-HASHCODE</hashcode><callsource>WEB"
           "</callsource><waittime>5</waittime></ns:service-runonelement></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
}

// ---- The suite ------------------------------------------------------------------------------------

bool intake_value_everywhere(int value) {
    const std::string query = "SELECT COUNT(*) FROM HVRAD_OBJECT WHERE ID BETWEEN " + std::to_string(kIntakeFirstId) +
                              " AND " + std::to_string(kIntakeFirstId + kIntakeGroups - 1) +
                              " AND CURRENT_VALUE = '" + std::to_string(value) + "';";
    queryrows rows;
    return select_rows(query, 1, rows) == SelectOutcome::Rows && rows.value(1, 0) == std::to_string(kIntakeGroups);
}
bool object_holds(int id, const std::string& value) {
    queryrows rows;
    return select_rows("SELECT COUNT(*) FROM HVRAD_OBJECT WHERE ID = " + std::to_string(id) +
                           " AND CURRENT_VALUE = '" + value + "';",
                       1, rows) == SelectOutcome::Rows &&
           rows.value(1, 0) == "1";
}

bool started = false;
bool start_failed = false;

bool start_suite() {
    if (started || start_failed) return started;
    start_failed = true;
    if (!start_manager_and_core(manager, core, make_database)) return false;
    exec_quiet(knxd, {"knxd", "-e", "0.0.1", "-E", "0.0.2:8", "-u", kKnxdSocket, "-b", "dummy:"});
    if (!wait_for([] {
            return KnxdConnection(kKnxdLocalUrl).open();
        }))
        return false;
    fork_quiet(eibd_gateway, [] { perform_EIBDGateway(getppid(), kEibdProcessId); });
    fork_quiet(eib_gateway, [] { perform_EIBGateway(getppid()); });

    mkdir(kWwwRoot, 0755);
    mkdir((std::string(kWwwRoot) + "/cgi-bin").c_str(), 0755);
    if (symlink(HVRA_HVRAWS, (std::string(kWwwRoot) + "/cgi-bin/hvraws").c_str()) != 0) return false;
    {
        std::ofstream trivial(std::string(kWwwRoot) + "/cgi-bin/trivial");
        trivial << "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\nok\\n'\n";
    }
    chmod((std::string(kWwwRoot) + "/cgi-bin/trivial").c_str(), 0755);
    {
        std::ofstream conf(std::string(kWwwRoot) + "/lighttpd.conf");
        conf << "server.document-root = \"" << kWwwRoot << "\"\nserver.port = 80\nserver.errorlog = \"" << kWwwRoot
             << "/error.log\"\nserver.modules = ( \"mod_cgi\" )\n"
                "$HTTP[\"url\"] =~ \"^/cgi-bin/\" { cgi.assign = ( \"\" => \"\" ) }\n";
    }
    exec_quiet(lighttpd, {"lighttpd", "-D", "-f", std::string(kWwwRoot) + "/lighttpd.conf"});
    if (!wait_for([] { return UniqueFd(make_internettcpclient_socket("127.0.0.1", 80)).valid(); })) return false;

    if (!start_bus_monitor() || !start_notify_client()) return false;
    // The intake is up once a write from the bus reaches the object; the
    // bus-monitor child opens its monitor a moment after its start.
    const KnxdConnection writer(kKnxdLocalUrl);
    if (!writer.open() || EIBOpen_GroupSocket(writer.get(), 1) == -1) return false;
    const uint8_t warm[] = {0x00, 0x80, 0xFF};
    const bool up = wait_for(
        [&] {
            EIBSendGroup(writer.get(), kIntakeFirstGroup, sizeof warm, warm);
            return wait_for([] { return object_holds(kIntakeFirstId, "255"); }, 300ms);
        },
        30s);
    if (!up) return false;
    started = true;
    start_failed = false;
    return true;
}

void checkpoint(int& count) {
    if (++count % 100 == 0)
        fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
}

// ---- SOAP to telegram ------------------------------------------------------------------------------

// The chain and its three floors in turns, five of each a turn: knxd's
// floor, a group write of our own seen by the same monitor (to a group no
// object maps: the frames still pass the EIB gateway, one lookup each, but
// leave no backlog of core requests behind); the HTTP and exec floor, a
// trivial CGI through the same lighttpd; and the servant floor, a
// SERVICE_TEST through the core, the least the suite's own share can be.
void BM_SoapToTelegramInTurns(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    int count = 0;
    const auto soap = [&] {
        checkpoint(count);
        const int value = count % 2;
        const size_t from = bus_seen.mark();
        if (!http_post("/cgi-bin/hvraws", runonelement_envelope(value))) return false;
        return bus_seen.wait_for(from, [&](const auto& f) { return short_write(f, kSoapGroup, value); }, 10s)
            .has_value();
    };
    int writes = 0;
    const auto direct = [&] {
        const int value = ++writes % 2;
        const size_t from = bus_seen.mark();
        const uint8_t byte = static_cast<uint8_t>(value);
        if (eibd_tpuart_sendgroupwritedatagram(kKnxdLocalUrl, kUnmappedGroup, 1, std::span<const uint8_t>(&byte, 1)) != 0)
            return false;
        return bus_seen.wait_for(from, [&](const auto& f) { return short_write(f, kUnmappedGroup, value); }, 10s)
            .has_value();
    };
    const auto cgi = [] { return http_post("/cgi-bin/trivial", "x"); };
    int tests = 0;
    const auto servant = [&] {
        checkpoint(tests);
        return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_TEST, {}, nullptr, FSMCORE_WAITTIME) == 0;
    };
    taking_turns(state,
                 {{"SOAP to telegram", soap},
                  {"direct group write", direct},
                  {"trivial CGI", cgi},
                  {"core servant floor", servant}},
                 5);
}

BENCHMARK(BM_SoapToTelegramInTurns)->UseRealTime()->Iterations(30);

// ---- KNX intake ------------------------------------------------------------------------------------

// The intake's floor: what the EIB gateway does for each telegram, one
// telegram after the other as it does, without knxd and the listener's pipe:
// the view's lookup of the group, RECEIVEEIBUSDATAGRAM until the core's
// servant answers, and the pause of the gateway's report. One connection to
// the manager and one to the core per telegram, and a servant per request
// (RECEIVEEIBUSDATAGRAM, then the receiver's CHECKEIBREQUESTS), are the
// protocol's; so is waiting for the answer before the next telegram.
// One telegram of the floor, to group `i` with `value`.
bool chain_floor_once(int i, int value) {
    const std::string address = "2/" + std::to_string(i / 256) + "/" + std::to_string(i % 256);
    queryrows rows;
    if (select_rows("SELECT E.ID, E.VALUES_TYPE, E.MSP, E.OPTIONALP FROM HVRA_EIBGATEWAY_EIBGROUPS E WHERE E.MSP "
                    "= '" + address + "' AND E.COMMUNICATIONSECTION_ID = 1;",
                    4, rows) != SelectOutcome::Rows ||
        rows.value(1, 0) != std::to_string(kIntakeFirstId + i))
        return false;
    std::array<hvrad_fsmparam, 3> params;
    params[0].assign(address);
    params[1].assign(rows.value(1, 0));
    params[2].assign(std::to_string(value));
    gwskel::report_to_core("knx_bench", fsmreq::RECEIVEEIBUSDATAGRAM, params);
    return true;
}

void BM_IntakeChainFloor(benchmark::State& state) {
    if (!start_suite()) return state.SkipWithError("suite did not start");
    int count = 0;
    round_trips(state, "intake chain floor", [&] {
        checkpoint(count);
        return chain_floor_once(count % kIntakeGroups, count);
    });
}
BENCHMARK(BM_IntakeChainFloor)->UseRealTime()->Iterations(kIntakeGroups);

// The sustained intake over its floor, one ratio a turn.
constexpr int kIntakeTurns = 7;
std::vector<double> intake_turns;

struct Round {
    int rate;
    bool suite;
    bool monitor;
    bool stream;
    double sent_rate;
    double landed_after = 0;  // seconds from the first telegram until the last value landed
};

// The groups of `frames` that carry `value`.
size_t groups_with(const std::vector<std::vector<uint8_t>>& frames, uint8_t value) {
    std::set<uint16_t> groups;
    for (const auto& f : frames)
        if (const auto g = group_byte(f); g && g->second == value && g->first >= kIntakeFirstGroup &&
                                          g->first < kIntakeFirstGroup + kIntakeGroups)
            groups.insert(g->first);
    return groups.size();
}

// Every object of a turn's round holds `value`. Looked at every millisecond
// by the round's last object alone (one row by its key) until it holds the
// value, and only then by every object: a count over the round's objects at
// every look would take the manager from the gateway whose round it times.
bool round_landed(int value) {
    const std::string text = std::to_string(value);
    const auto until = Clock::now() + 90s;
    while (Clock::now() < until) {
        if (object_holds(kIntakeFirstId + kIntakeGroups - 1, text) && intake_value_everywhere(value)) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

std::vector<Round> intake_rounds() {
    std::vector<Round> out;
    if (!start_suite()) return out;
    const KnxdConnection writer(kKnxdLocalUrl);
    if (!writer.open() || EIBOpen_GroupSocket(writer.get(), 1) == -1) return out;
    int value = 0;
    // The suite first drains what the benchmarks before left behind.
    const uint8_t drain[] = {0x00, 0x80, 0xFE};
    EIBSendGroup(writer.get(), kIntakeFirstGroup, sizeof drain, drain);
    wait_for([] { return object_holds(kIntakeFirstId, "254"); }, 120s);
    for (const int rate : {100, 200, 400, 800, 1600, 3200}) {
        ++value;
        const size_t bus_from = bus_seen.mark();
        const size_t stream_from = notify_seen.mark();
        const auto start = Clock::now();
        for (int i = 0; i < kIntakeGroups; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / rate));
            const uint8_t apdu[] = {0x00, 0x80, static_cast<uint8_t>(value)};
            EIBSendGroup(writer.get(), static_cast<eibaddr_t>(kIntakeFirstGroup + i), sizeof apdu, apdu);
        }
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        Round r{rate, false, false, false, took > 0 ? (kIntakeGroups - 1) / took : 0};
        // Landed: every object holds its value (polled every 10 ms, so as not to load the manager).
        const auto landed = [&] {
            const auto until = Clock::now() + 90s;
            while (Clock::now() < until) {
                if (intake_value_everywhere(value)) return true;
                std::this_thread::sleep_for(10ms);
            }
            return false;
        };
        r.suite = landed();
        r.landed_after = std::chrono::duration<double>(Clock::now() - start).count();
        r.monitor = groups_with(bus_seen.since(bus_from), static_cast<uint8_t>(value)) == kIntakeGroups;
        r.stream = groups_with(notify_seen.since(stream_from), static_cast<uint8_t>(value)) == kIntakeGroups;
        out.push_back(r);
        // The next round starts on a quiet suite.
        fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
    }
    // Then the sustained intake in turns with its floor: a round of the
    // gateway's own chain (its rate), and a round on knxd as fast as it
    // takes them, until the last value landed; each turn's ratio.
    for (int turn = 0; turn < kIntakeTurns; ++turn) {
        const int floor_value = 200 + turn;
        const auto floor_start = Clock::now();
        for (int i = 0; i < kIntakeGroups; ++i)
            if (!chain_floor_once(i, floor_value)) return out;
        const double floor_took = std::chrono::duration<double>(Clock::now() - floor_start).count();
        // What the floor's telegrams set has landed before the round starts.
        if (!wait_for([&] { return intake_value_everywhere(floor_value); }, 90s)) return out;
        fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
        ++value;
        const auto start = Clock::now();
        for (int i = 0; i < kIntakeGroups; ++i) {
            const uint8_t apdu[] = {0x00, 0x80, static_cast<uint8_t>(value)};
            EIBSendGroup(writer.get(), static_cast<eibaddr_t>(kIntakeFirstGroup + i), sizeof apdu, apdu);
        }
        if (!round_landed(value)) {
            intake_turns.push_back(0);  // a loss: below any floor
            continue;
        }
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        if (took > 0 && floor_took > 0) intake_turns.push_back((kIntakeGroups / took) / (kIntakeGroups / floor_took));
        fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::FSMCKEEPALIVE, {}, nullptr, FSMCORE_WAITTIME);
    }
    return out;
}

void print_intake(const std::vector<Round>& rounds) {
    printf("KNX intake: %d groups a round, one telegram each\n", kIntakeGroups);
    printf("%10s %10s %14s %14s %14s %14s\n", "asked /s", "sent /s", "HVRAD_OBJECT", "landed after s",
           "bus monitor", "notify client");
    int best_suite = 0, best_monitor = 0, best_stream = 0;
    for (const Round& r : rounds) {
        printf("%10d %10.0f %14s %14.2f %14s %14s\n", r.rate, r.sent_rate, r.suite ? "all" : "LOSS", r.landed_after,
               r.monitor ? "all" : "LOSS", r.stream ? "all" : "LOSS");
        if (r.suite) best_suite = std::max(best_suite, static_cast<int>(r.sent_rate));
        if (r.monitor) best_monitor = std::max(best_monitor, static_cast<int>(r.sent_rate));
        if (r.stream) best_stream = std::max(best_stream, static_cast<int>(r.sent_rate));
    }
    printf("highest rate without loss: suite to HVRAD_OBJECT %d/s, bare bus monitor %d/s, bare notify client %d/s\n",
           best_suite, best_monitor, best_stream);
    // What the suite digests when the bus does not wait: the fastest round, by the time its last value landed.
    double sustained = 0;
    for (const Round& r : rounds)
        if (r.suite && r.landed_after > 0) sustained = std::max(sustained, kIntakeGroups / r.landed_after);
    printf("suite's sustained intake (telegrams / time until the last value landed): %.0f/s\n", sustained);
    const double floor = figures["intake chain floor"].per_second;
    const TurnsRatio turns = over_turns(intake_turns);
    if (turns.turns > 0)
        printf("sustained intake / the gateway's chain floor in %zu turns of %d telegrams: %.2f (10%%..90%% %.2f..%.2f)\n",
               turns.turns, kIntakeGroups, turns.median, turns.low, turns.high);
    print_summary("KNX intake sustained / the gateway's own chain floor (rounds of 1,024 in turns)", turns);
    if (sustained > 0 && floor > 0 && best_monitor > 0)
        printf("sustained intake / bare bus monitor %.2f x; / the gateway's chain floor (%.0f/s) %.2f x\n\n",
               sustained / best_monitor, floor, sustained / floor);
    else
        printf("\n");
}

void print_share() {
    const auto& soap = figures["SOAP to telegram"];
    const auto& knx = figures["direct group write"];
    const auto& cgi = figures["trivial CGI"];
    const auto& servant = figures["core servant floor"];
    if (soap.median_us == 0 || knx.median_us == 0 || cgi.median_us == 0) return;
    const double floors = knx.median_us + cgi.median_us;
    printf("SOAP to telegram: median %.0f us, p99 %.0f us; floors (knxd %.0f + HTTP/exec %.0f) %.0f us, servant floor "
           "%.0f us; the suite's own share %.0f us (%.0f%% of the median)\n",
           soap.median_us, soap.p99_us, knx.median_us, cgi.median_us, floors, servant.median_us,
           soap.median_us - floors, 100.0 * (soap.median_us - floors) / soap.median_us);
    // Each turn's share beyond its own knxd and CGI floors, and that share
    // held against the same turn's servant floor.
    const std::vector<std::string> keys = {"SOAP to telegram", "direct group write", "trivial CGI", "core servant floor"};
    const TurnsRatio share = over_turns(keys, [](const std::vector<double>& m) { return (m[0] - m[1] - m[2]) / 1000; });
    const TurnsRatio against = over_turns(keys, [](const std::vector<double>& m) { return (m[0] - m[1] - m[2]) / m[3]; });
    if (against.turns > 0)
        printf("the share in turns %.2f ms (10%%..90%% %.2f..%.2f), %.2f x the servant floor (%.2f..%.2f), %zu turns\n\n",
               share.median, share.low, share.high, against.median, against.low, against.high, against.turns);
    print_summary("SOAP SETVALUE to telegram: the suite's own share beyond knxd and the CGI's exec (ms, median of turns)",
                  share);
}

}  // namespace

int main(int argc, char** argv) {
    // As the daemon runs the suite (src/platform/process_kit.h).
    prockit::pack_heap_for_forks(argv);
    ghvra_log_level = 0;
    gverbose = 0;
    if (!private_tmp_and_var_run()) {
        fprintf(stderr, "knx_bench: cannot make private mounts: %s\n", strerror(errno));
        return 1;
    }
    if (geteuid() == 0 && !private_loopback()) {
        fprintf(stderr, "knx_bench: cannot make a network namespace: %s\n", strerror(errno));
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    if (!run_benchmarks(argc, argv)) return 1;

    print_figures();
    print_share();
    print_intake(intake_rounds());
    for (Child* c : {&lighttpd, &eib_gateway, &eibd_gateway, &knxd, &core, &manager}) {
        if (c->pid > 0) kill(-c->pid, SIGTERM);
        c->stop();
    }
    return 0;
}

// The SQLite swapper as a process, in the sandbox, with the real main and
// track database managers on fixture databases, the swap and configuration
// stand-in scripts, the flush script, and a fake core that records what
// reaches it: the start-up swaps, every request and payload with its reply,
// the scheduled swap, the file-system lock and the unlock signal, the
// configuration script, unreachable managers, and a swap killed in the middle
// of its copy.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dbmanager_clients.h"
#include "dbmanager_processes.h"
#include "DBManagerTrack.h"
#include "DBManagerutil.h"
#include "SQLiteSwapperutil.h"
#include "sqliteswapper_client.h"
#include "dbsettings_core.h"
#include "dbsettings_swapper.h"
#include "deadline_io.h"
#include "envutil.h"
#include "manager_test_support.h"
#include "request_codec.h"
#include "sockets.h"
#include "emulation.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

using hvratest::Process;
using hvratest::read_file;
using hvratest::wait_until;
using dbmtest::sql;
using namespace std::chrono_literals;

constexpr const char* kFlash = "/etc/hvrad/Halvora.db";
constexpr const char* kFlashTrk = "/etc/hvrad/HalvoraTrack.db";
constexpr const char* kRam = "/tmp/hvra_variables/db/Halvora.db";
constexpr const char* kRamTrk = "/tmp/hvra_variables/db/HalvoraTrack.db";
constexpr const char* kSwapCalls = "/var/run/hvraswapdatabase.calls";
constexpr const char* kConfigurationCalls = "/var/run/hvraswapconfiguration.calls";
constexpr const char* kConfigurationExit = "/var/run/hvraswapconfiguration.exit";
constexpr const char* kCoreRequests = "/var/run/fakecore.requests";

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t count_of(const std::string& text, const std::string& fragment) {
    size_t n = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
    return n;
}

// One exchange on the swapper's socket with a text of the test's own; the
// reply up to the close ("" when it was closed without one).
std::string swapper_exchange(const std::string& text) {
    UniqueFd fd(make_localtcpclient_socket(ghvra_sqliteswapper_socket_file));
    if (!fd) return "connect failed";
    send_whole(fd.get(), text);
    std::string reply;
    char buffer[1024];
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    ssize_t n;
    while ((n = recv_before(fd.get(), buffer, sizeof buffer, deadline)) > 0) reply.append(buffer, n);
    return reply;
}

int swap_on_demand(const std::string& payload) {
    return sqliteswapper_local_request_withpayload(ghvra_sqliteswapper_socket_file, "SWAPONDEMAND", payload);
}

// A peer on a local socket that records each request it gets as one line
// (its newlines written as "|") and answers every one with `reply`. The
// listener is made before the fork, so the peer serves as soon as this returns.
Process fake_peer(const std::string& socket_path, const std::string& record, const std::string& reply) {
    auto listener = std::make_shared<UniqueFd>(make_local_socket(socket_path, 64));
    return Process::fork_function([listener, record, reply] {
        for (;;) {
            UniqueFd client(accept(listener->get(), nullptr, nullptr));
            if (!client) continue;
            std::string text;
            char buffer[1024];
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            ssize_t n;
            while (text.find("\n\n") == std::string::npos &&
                   (n = recv_before(client.get(), buffer, sizeof buffer, deadline)) > 0)
                text.append(buffer, n);
            std::string line = text.substr(0, text.find("\n\n"));
            for (char& c : line)
                if (c == '\n') c = '|';
            const int out = open(record.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
            line += "\n";
            [[maybe_unused]] const ssize_t w = write(out, line.data(), line.size());
            close(out);
            send_whole(client.get(), reply);
        }
        return 0;
    });
}

// The swapper waits for its lock polling its self-pipe alone, while its
// service loop polls the self-pipe and the request socket: the descriptor
// count of the poll it sleeps in is what shows from outside that it waits.
bool waits_for_lock(pid_t pid) {
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/syscall"));
    long nr = -1;
    std::string fds, nfds;
    if (!(in >> nr >> fds >> nfds)) return false;
    bool poll_call = false;
#ifdef SYS_poll
    poll_call = poll_call || nr == SYS_poll;
#endif
#ifdef SYS_ppoll
    poll_call = poll_call || nr == SYS_ppoll;
#endif
    return poll_call && nfds == "0x1";
}

bool signal_pending(pid_t pid, int signo) {
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
            if (mask & (1ULL << (signo - 1))) return true;
        }
    }
    return false;
}

// A client request that may have to wait, made in a process of its own; its
// result lands in a file.
class PendingRequest {
public:
    PendingRequest(const std::string& payload, const std::string& name) : result_("/tmp/result." + name) {
        const std::string path = result_;
        process_ = Process::fork_function([payload, path] {
            hvratest::write_file(path + ".part", std::to_string(swap_on_demand(payload)));
            rename((path + ".part").c_str(), path.c_str());
            return 0;
        });
    }
    bool done() const { return hvratest::path_exists(result_); }
    std::optional<int> result() {
        if (!wait_until([this] { return done(); }, 30s)) return std::nullopt;
        return std::stoi(read_file(result_));
    }

private:
    std::string result_;
    Process process_;
};

class SwapperProcess : public testing::Test {
protected:
    Process manager;
    Process track;
    Process swapper;

    void SetUp() override {
        for (const char* dir : {"/tmp/hvra_variables/sockets", "/tmp/hvra_variables/fifos", "/tmp/hvra_variables/db"})
            hvratest::make_dirs(dir);
        hvratest::write_file(kFlash, read_file(hvratest::built("db/main.db")), 0644);
        hvratest::write_file(kFlashTrk, read_file(hvratest::built("db/track.db")), 0644);
        hvratest::install_standin("hvraswapdatabase.sh", ghvra_swap_database_script);
        hvratest::install_standin("hvraswapconfiguration.sh", ghvra_swap_configuration_script);
        hvratest::install_standin("hvraflushdatabase.sh", "/usr/local/bin/hvraflushdatabase.sh");
        // The managers give the process that started them, the test, their
        // signs of life.
        signal(SIGRTMAX - 2, SIG_IGN);
        // No scheduled swap unless a test asks for one.
        setting("HVRA_SQLITESWAPPER_TIMER", "3600");
    }

    static void setting(const std::string& name, const std::string& value) {
        sql(kFlash, "DELETE FROM HVRA_SQLITESWAPPER_CONFIGURATION WHERE NAME = '" + name +
                        "'; INSERT INTO HVRA_SQLITESWAPPER_CONFIGURATION (NAME, VALUE) VALUES ('" + name + "', '" +
                        value + "');");
    }

    void start_managers() {
        manager = hvratest::start_main_manager([] { gverbose = 1; });
        track = hvratest::start_track_manager([] { gverbose = 1; });
        ASSERT_TRUE(manager.ready(hvratest::main_manager_serves()));
        ASSERT_TRUE(track.ready(hvratest::track_manager_serves()));
    }

    void start_swapper() {
        swapper = Process::start_body("SQLite swapper", [] {
            gverbose = 1;
            ghvra_log_level = 3;
            perform_SQLiteSwapper(0);
            return 1;
        });
        ASSERT_TRUE(swapper.ready(hvratest::prints("SQLiteSwapper service loop started pid=")));
    }

    static bool has(const Process& p, const std::string& text) { return p.output().find(text) != std::string::npos; }

    size_t requests_read() const {
        return count_of(swapper.output(), "New request on local SQLiteSwapper socket");
    }

    // Waits until the swapper has read a request after the `before` ones and
    // sleeps waiting for the lock. While it reads a request it polls one
    // descriptor as well (the client's): a client slow to send would pass for
    // a lock wait, and unlock signals sent then would find no wait to count in.
    bool waits_for_lock_after(size_t before) {
        return wait_until([&] { return requests_read() > before && waits_for_lock(swapper.pid()); });
    }

    // Sends one unlock signal to a swapper that waits for its lock and waits
    // until it has taken the signal and waits again.
    void unlock_signal_while_waiting() {
        kill(swapper.pid(), HVRA_PROCESS_SQLITESWAPPER_COMMAND_UNLOCK);
        ASSERT_TRUE(wait_until([&] {
            return !signal_pending(swapper.pid(), HVRA_PROCESS_SQLITESWAPPER_COMMAND_UNLOCK) &&
                   waits_for_lock(swapper.pid());
        }));
    }
};

std::string swap_line(const std::string& from, const std::string& to, const char* remount) {
    return "<" + from + "><" + to + "><" + remount + ">";
}
const std::string kMainToFlash = swap_line(kRam, kFlash, "1");
const std::string kTrackToFlash = swap_line(kRamTrk, kFlashTrk, "1");

// A row through each log of the track manager: a tracked value reaches the
// privilege process, a bus-log row the track process.
void track_rows(const std::string& value) {
    for (const std::string& statement :
         {"INSERT INTO HVRAD_TRACK (TRACKED_OBJID, TRACKED_OBJVALUE) VALUES ('1', '" + value + "')",
          "INSERT INTO HVRAD_BUSDATALOG (PAYLOADRAW) VALUES ('" + value + "')"}) {
        std::string length, status, payload_length, payload;
        ASSERT_EQ(dbmanager_track_socket_request(ghvra_database_trk_internet_port, "DML-SQL", "INSERT",
                                                 std::to_string(statement.size()), statement, length, status,
                                                 payload_length, payload),
                  0);
    }
}
std::string flushed(const std::string& value) {
    return sql(kRamTrk, "SELECT (SELECT COUNT(*) FROM HVRAD_TRACK WHERE TRACKED_OBJVALUE = '" + value +
                            "'), (SELECT COUNT(*) FROM HVRAD_BUSDATALOG WHERE PAYLOADRAW = '" + value + "');");
}

TEST_F(SwapperProcess, StartsWithBothDatabasesFromFlashThenServesEveryRequest) {
    sql(kFlash, "CREATE TABLE MARK (W TEXT); INSERT INTO MARK VALUES ('flash');");
    start_managers();
    start_swapper();

    // Start-up: flash to the RAM disk, no remount, main then track.
    EXPECT_EQ(lines_of(kSwapCalls),
              (std::vector<std::string>{swap_line(kFlash, kRam, "0"), swap_line(kFlashTrk, kRamTrk, "0")}));
    EXPECT_EQ(sql(kRam, "SELECT W FROM MARK;"), "flash\n");

    const std::string ok = "Response Status: SQLS-000\n\n";
    struct Case {
        std::string request;
        std::string reply;
        std::vector<std::string> swaps;  // new lines of the swap script's record
    };
    const Case cases[] = {
        {"Request: SWAPONDEMAND\nPayload: database-now-internal\n\n", ok, {kMainToFlash}},
        {"Request: SWAPONDEMAND\nPayload: database-TRK-now-internal\n\n", ok, {kTrackToFlash}},
        {"Request: SWAPONDEMAND\nPayload: database-now-external\n\n", ok, {kMainToFlash, kTrackToFlash}},
        {"Request: SWAPONDEMAND\nPayload: database-QEG-now-internal\n\n", "Response Status: SQLS-701\n\n", {}},
        {"Request: SWAPONDEMAND\nPayload: engine\n\n", ok, {}},
        {"Request: swapondemand\nPayload: database-periodic\n\n", ok, {}},
        // Payload words of SWAPONDEMAND are exact.
        {"Request: SWAPONDEMAND\nPayload: Engine\n\n", "Response Status: SQLS-705\n\n", {}},
        {"Request: SWAPONDEMAND\nPayload: lock\n\n", ok, {}},
        {"Request: SWAPONDEMAND\nPayload: unlock\n\n", ok, {}},
        {"Request: FLUSHONDEMAND\nPayload: NO-VALUE\n\n", "", {}},
        {"Request: HELLO\nPayload: engine\n\n", "Response Status: SQLS-701\n\n", {}},
        // Without a payload line any name is the old form: a main swap, no remount.
        {"Request: HELLO\n\n", ok, {swap_line(kRam, kFlash, "0")}},
        // Malformed: closed without a reply and without a swap.
        {"Request: SWAPONDEMAND\nPayload: database-now-internal\nPayload: lock\n\n", "", {}},
        {"Request: SWAPONDEMAND\nPayload: database-now-internal\n", "", {}},
        {"Request: SWAPONDEMAND\nPayloads: database-now-internal\n\n", "", {}},
        {"SWAPONDEMAND\n\n", "", {}},
    };
    for (const Case& c : cases) {
        const size_t before = lines_of(kSwapCalls).size();
        EXPECT_EQ(swapper_exchange(c.request), c.reply) << c.request;
        const auto swaps = lines_of(kSwapCalls);
        EXPECT_EQ(std::vector<std::string>(swaps.begin() + before, swaps.end()), c.swaps) << c.request;
    }
    EXPECT_TRUE(has(swapper, "request tag: 'Payload: lock' not parsed as '\\n'"));
    EXPECT_TRUE(has(swapper, "request tag: 'SWAPONDEMAND' not parsed as 'Request: '"));

    // FLUSHONDEMAND: the web service's word flushes the track process's log
    // only, any other word the privilege process's log first.
    track_rows("external");
    EXPECT_EQ(sqliteswapper_local_request_withpayload(ghvra_sqliteswapper_socket_file, "FLUSHONDEMAND",
                                                      "Flush-Now-External"),
              0);
    EXPECT_EQ(flushed("external"), "0|1\n");
    EXPECT_EQ(sqliteswapper_local_request_withpayload(ghvra_sqliteswapper_socket_file, "flushondemand", "0"), 0);
    EXPECT_EQ(flushed("external"), "1|1\n");

    // The old-form client; the clients' own refusals send nothing.
    const size_t swaps = lines_of(kSwapCalls).size();
    EXPECT_EQ(sqliteswapper_local_request(ghvra_sqliteswapper_socket_file, "SWAPONDEMAND"), 0);
    EXPECT_EQ(lines_of(kSwapCalls).size(), swaps + 1);
    EXPECT_EQ(sqliteswapper_local_request(ghvra_sqliteswapper_socket_file, "FLUSHONDEMAND"), 701);
    EXPECT_EQ(sqliteswapper_local_request_withpayload(ghvra_sqliteswapper_socket_file, "HELLO", "engine"), 701);
    EXPECT_EQ(lines_of(kSwapCalls).size(), swaps + 1);

    // The swapped flash copies are the RAM-disk copies with their changes.
    sql(kRam, "UPDATE MARK SET W = 'ram';");
    EXPECT_EQ(swap_on_demand("database-now-external"), 0);
    EXPECT_EQ(sql(kFlash, "SELECT W FROM MARK;"), "ram\n");
    EXPECT_EQ(sql(kFlashTrk, "SELECT COUNT(*) FROM HVRAD_TRACK WHERE TRACKED_OBJVALUE = 'external';"), "1\n");

    // SIGTERM ends it with status 0 and the count of its wake-ups.
    kill(swapper.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(swapper.wait(), 0));
    std::smatch m;
    const std::string out = swapper.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("Total Swapper request send: (\\d{12})[^0-9]"))) << out;
    // A wake-up serves every connection waiting by then: on a slow machine a
    // request may arrive while the previous one is served and share its turn.
    EXPECT_GE(std::stol(m[1]), 1);
}

TEST_F(SwapperProcess, ClientsWithoutASwapper) {
    EXPECT_EQ(swap_on_demand("engine"), 702);
    // A peer that answers something else than a swapper reply.
    Process peer = fake_peer(ghvra_sqliteswapper_socket_file, "/var/run/fakeswapper.requests", "Response: DBMG-000\n");
    EXPECT_EQ(swap_on_demand("engine"), 704);
    EXPECT_EQ(read_file("/var/run/fakeswapper.requests"), "Request: SWAPONDEMAND|Payload: engine\n");
}

TEST_F(SwapperProcess, StartUpEndsWhenTheTrackSwapFails) {
    start_managers();
    track.stop();
    swapper = Process::start_body("SQLite swapper", [] {
        gverbose = 1;
        perform_SQLiteSwapper(0);
        return 0;
    });
    EXPECT_TRUE(hvratest::exited_with(swapper.wait(), 1)) << swapper.output();
    EXPECT_TRUE(has(swapper, "cannot send request onto dbmanager_trk internet port. The return value is 308"));
    EXPECT_FALSE(has(swapper, "service loop started"));
}

// The watchdog forks the managers and the swapper together: a main manager
// that does not listen yet when the swapper starts is waited for. The
// swapper's settings then come from its database (a timer of one second, not
// the built-in 30), the first swap moves the manager to the RAM-disk copy,
// and a flush goes through.
TEST_F(SwapperProcess, FirstSwapWaitsForALateMainManager) {
    setting("HVRA_SQLITESWAPPER_TIMER", "1");
    sql(kFlash, "CREATE TABLE ACKED (ID INTEGER PRIMARY KEY, V INTEGER);");
    track = hvratest::start_track_manager([] { gverbose = 1; });
    ASSERT_TRUE(track.ready(hvratest::track_manager_serves()));
    swapper = Process::start_body("SQLite swapper", [] {
        gverbose = 1;
        perform_SQLiteSwapper(0);
        return 1;
    });
    ASSERT_TRUE(swapper.ready(hvratest::prints("waiting for database manager port <45168> before the first swap")));
    manager = hvratest::start_main_manager([] { gverbose = 1; });
    ASSERT_TRUE(manager.ready(hvratest::main_manager_serves()));
    ASSERT_TRUE(swapper.ready(hvratest::prints("SQLiteSwapper service loop started pid=")));

    EXPECT_EQ(lines_of(kSwapCalls),
              (std::vector<std::string>{swap_line(kFlash, kRam, "0"), swap_line(kFlashTrk, kRamTrk, "0")}));
    EXPECT_FALSE(has(swapper, "first swap of the"));
    ASSERT_TRUE(swapper.ready(hvratest::prints("in the last 001 seconds")));

    int id = 0;
    ASSERT_EQ(dbmanager_insert_request(ghvra_database_internet_port, "INSERT INTO ACKED (V) VALUES (1)", id), 0);
    EXPECT_EQ(sql(kRam, "SELECT COUNT(*) FROM ACKED;"), "1\n");
    EXPECT_EQ(sql(kFlash, "SELECT COUNT(*) FROM ACKED;"), "0\n");
    track_rows("late");
    EXPECT_EQ(sqliteswapper_local_request_withpayload(ghvra_sqliteswapper_socket_file, "FLUSHONDEMAND", "0"), 0);
    EXPECT_EQ(flushed("late"), "1|1\n");
}

// A first swap that fails leaves the main manager on the flash copy. The
// swapper says so, answers a swap to flash with its failure instead of
// carrying the RAM-disk copy (which is not the manager's) over flash, and
// tries the first swap again at its next pass.
TEST_F(SwapperProcess, FailedFirstSwapIsRetried) {
    setting("HVRA_SQLITESWAPPER_TIMER", "1");
    sql(kFlash, "CREATE TABLE ACKED (ID INTEGER PRIMARY KEY, V INTEGER);");
    // Only the main manager's swaps fail, until the file is removed.
    static constexpr const char* kMainSwapExit = "/var/run/mainswap.exit";
    hvratest::write_file(kMainSwapExit, "3\n");
    manager = hvratest::start_main_manager([] {
        gverbose = 1;
        setenv("HVRASWAP_EXIT_FILE", kMainSwapExit, 1);
    });
    track = hvratest::start_track_manager([] { gverbose = 1; });
    ASSERT_TRUE(manager.ready(hvratest::main_manager_serves()));
    ASSERT_TRUE(track.ready(hvratest::track_manager_serves()));
    start_swapper();
    EXPECT_TRUE(has(swapper, "cannot send request onto dbmanager internet port. The return value is 320"));
    EXPECT_TRUE(has(swapper, "first swap of the main database not done (320), its manager works on '/etc/hvrad/Halvora.db'"));

    int id = 0;
    ASSERT_EQ(dbmanager_insert_request(ghvra_database_internet_port, "INSERT INTO ACKED (V) VALUES (1)", id), 0);
    EXPECT_EQ(sql(kFlash, "SELECT COUNT(*) FROM ACKED;"), "1\n");
    EXPECT_EQ(swap_on_demand("database-now-internal"), 703);
    EXPECT_EQ(swap_on_demand("database-now-external"), 704);
    EXPECT_EQ(swap_on_demand("database-TRK-now-internal"), 0);
    for (const std::string& call : lines_of(kSwapCalls)) EXPECT_NE(call, kMainToFlash);

    unlink(kMainSwapExit);
    ASSERT_TRUE(swapper.ready(hvratest::prints("First swap of the main database done at a retry")));
    const auto calls = lines_of(kSwapCalls);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), swap_line(kFlash, kRam, "0"));
    ASSERT_EQ(dbmanager_insert_request(ghvra_database_internet_port, "INSERT INTO ACKED (V) VALUES (2)", id), 0);
    EXPECT_EQ(sql(kRam, "SELECT COUNT(*) FROM ACKED;"), "2\n");
    EXPECT_EQ(swap_on_demand("database-now-internal"), 0);
    EXPECT_EQ(sql(kFlash, "SELECT COUNT(*) FROM ACKED;"), "2\n");
    // The start-up choice was told once, not at each retry.
    size_t told = 0;
    for (const auto& e : hvratest::syslog_entries())
        if (e.message.find("SQLS: start-up swap takes the flash copy '" + std::string(kFlash)) != std::string::npos) ++told;
    EXPECT_EQ(told, 1u);
}

TEST_F(SwapperProcess, ManagerThatCannotBeReachedIsReported) {
    start_managers();
    start_swapper();
    manager.stop();
    // 703 for a main swap that did not happen; "database-now-external" ends
    // without a reply (704 at the client) and without the track swap.
    EXPECT_EQ(swap_on_demand("database-now-internal"), 703);
    const size_t swaps = lines_of(kSwapCalls).size();
    EXPECT_EQ(swap_on_demand("database-now-external"), 704);
    EXPECT_EQ(lines_of(kSwapCalls).size(), swaps);
    EXPECT_EQ(swap_on_demand("database-TRK-now-internal"), 0);

    track.stop();
    EXPECT_EQ(swap_on_demand("database-TRK-now-internal"), 703);
    EXPECT_EQ(sqliteswapper_local_request_withpayload(ghvra_sqliteswapper_socket_file, "FLUSHONDEMAND", "0"), 703);
    EXPECT_TRUE(has(swapper, "cannot send request onto dbmanager generic internet port <45167>. The return value is 308"));
    EXPECT_TRUE(swapper.running());
}

TEST_F(SwapperProcess, ScheduledSwapNeedsBothFlags) {
    setting("HVRA_SQLITESWAPPER_TIMER", "1");
    start_managers();
    start_swapper();
    const std::string quiet = "No on-demand swap to process in the last 001 seconds, proceed with the scheduled one";
    // Two more quiet periods: at least one whole period without requests.
    const auto two_quiet_periods = [&] {
        const size_t seen = count_of(swapper.output(), quiet);
        return wait_until([&] { return count_of(swapper.output(), quiet) >= seen + 2; });
    };
    const size_t swaps = lines_of(kSwapCalls).size();

    ASSERT_EQ(swap_on_demand("database-periodic"), 0);
    ASSERT_TRUE(two_quiet_periods());
    EXPECT_EQ(lines_of(kSwapCalls).size(), swaps) << "one flag alone swaps nothing";

    ASSERT_EQ(swap_on_demand("engine"), 0);
    ASSERT_TRUE(wait_until([&] { return lines_of(kSwapCalls).size() >= swaps + 2; }));
    const auto after = lines_of(kSwapCalls);
    EXPECT_EQ(std::vector<std::string>(after.begin() + swaps, after.end()),
              (std::vector<std::string>{kMainToFlash, kTrackToFlash}));

    // Both flags were cleared: nothing more until both arrive again.
    ASSERT_TRUE(two_quiet_periods());
    ASSERT_EQ(swap_on_demand("engine"), 0);
    ASSERT_TRUE(two_quiet_periods());
    EXPECT_EQ(lines_of(kSwapCalls).size(), swaps + 2);
}

TEST_F(SwapperProcess, LockHoldsSwapsUntilTheThirdUnlockSignal) {
    // Its waits are seen in /proc/<pid>/syscall and the pending signals: under
    // the emulator both are the emulator's, whatever the swapper does.
    if (hvratest::under_emulation()) GTEST_SKIP() << "reads the swapper's system call and pending signals from /proc";
    start_managers();
    start_swapper();
    const size_t swaps = lines_of(kSwapCalls).size();

    ASSERT_EQ(swap_on_demand("lock"), 0);
    const size_t before_swap = requests_read();
    PendingRequest waiting_swap("database-now-internal", "swap");
    ASSERT_TRUE(waits_for_lock_after(before_swap));
    // The client's "unlock" waits behind the swap, unserved.
    PendingRequest late_unlock("unlock", "unlock");

    unlock_signal_while_waiting();
    unlock_signal_while_waiting();
    EXPECT_FALSE(waiting_swap.done());
    EXPECT_EQ(lines_of(kSwapCalls).size(), swaps);

    kill(swapper.pid(), HVRA_PROCESS_SQLITESWAPPER_COMMAND_UNLOCK);
    EXPECT_EQ(waiting_swap.result(), 0);
    EXPECT_EQ(lines_of(kSwapCalls).size(), swaps + 1);
    EXPECT_EQ(late_unlock.result(), 0);
    const std::string out = swapper.output();
    EXPECT_LT(out.find("Payload: 'database-now-internal'"), out.find("Payload: 'unlock'"));

    // The late unlock found the lock free and left it a lock: the next holder
    // still keeps a swap waiting.
    ASSERT_EQ(swap_on_demand("lock"), 0);
    const size_t before_second = requests_read();
    PendingRequest second_swap("database-now-internal", "second");
    ASSERT_TRUE(waits_for_lock_after(before_second));
    EXPECT_FALSE(second_swap.done());

    // A swapper stuck behind a lock still stops on SIGTERM.
    kill(swapper.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(swapper.wait(), 0));
    EXPECT_EQ(lines_of(kSwapCalls).size(), swaps + 1);
}

TEST_F(SwapperProcess, LockWaitEndsAtTheRequestsTimeOut) {
    // A client request may take one timer period from its accept: a request
    // behind a held lock is answered with its failure by then, the lock still
    // held, and the swapper serves on.
    setting("HVRA_SQLITESWAPPER_TIMER", "2");
    constexpr auto kTimeOut = 2s;
    constexpr auto kMargin = 2s;
    start_managers();
    start_swapper();
    const size_t swaps = lines_of(kSwapCalls).size();
    ASSERT_EQ(swap_on_demand("lock"), 0);

    struct Case {
        const char* request;
        const char* payload;
        int code;
        const char* line;  // "" for none
    };
    const Case cases[] = {
        {"SWAPONDEMAND", "database-now-internal", 703,
         "cannot send request onto dbmanager internet port. The return value is -1"},
        {"SWAPONDEMAND", "database-TRK-now-internal", 703,
         "cannot send request onto dbmanager_trk internet port. The return value is -1"},
        {"FLUSHONDEMAND", "flush-now-external", 703,
         "cannot send request onto dbmanager generic internet port <45167>. The return value is -1"},
        {"SWAPONDEMAND", "configuration", 706, ""},
        {"SWAPONDEMAND", "lock", 703, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const size_t timed_out = count_of(swapper.output(), "still locked at the request's time-out");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(sqliteswapper_local_request_withpayload(ghvra_sqliteswapper_socket_file, c.request, c.payload),
                  c.code);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kTimeOut + kMargin);
        EXPECT_EQ(count_of(swapper.output(), "still locked at the request's time-out"), timed_out + 1);
        if (*c.line) {
            EXPECT_TRUE(has(swapper, c.line));
        }
    }
    EXPECT_EQ(lines_of(kSwapCalls).size(), swaps) << "nothing swapped behind the lock";
    EXPECT_FALSE(has(swapper, "Configuration swapped successfully"));

    // The lock stayed the client's: its unlock lets the next swap through.
    ASSERT_EQ(swap_on_demand("unlock"), 0);
    EXPECT_EQ(swap_on_demand("database-now-internal"), 0);
    EXPECT_EQ(lines_of(kSwapCalls).size(), swaps + 1);
    EXPECT_TRUE(swapper.running());
}

TEST_F(SwapperProcess, ConfigurationScriptStatusBecomesTheReplyCode) {
    start_managers();
    start_swapper();
    struct Case {
        std::string payload;
        std::string script_end;  // what the stand-in is told; "" exits 0, "missing" removes it
        int reply;
        std::string argument;
    };
    const Case cases[] = {
        {"configuration", "", 0, "<server>"},
        {"configuration-touch", "", 0, "<touch>"},
        {"configuration", "3", 706, "<server>"},
        {"configuration-touch", "KILL", 706, "<touch>"},
        {"configuration", "STOP", 706, "<server>"},
        {"configuration", "missing", 706, ""},
    };
    for (const Case& c : cases) {
        unlink(kConfigurationCalls);
        unlink(kConfigurationExit);
        if (c.script_end == "missing")
            unlink(ghvra_swap_configuration_script.c_str());
        else if (!c.script_end.empty())
            hvratest::write_file(kConfigurationExit, c.script_end + "\n");
        EXPECT_EQ(swap_on_demand(c.payload), c.reply) << c.payload << " " << c.script_end;
        EXPECT_EQ(read_file(kConfigurationCalls), c.argument.empty() ? "" : c.argument + "\n") << c.script_end;
    }
    EXPECT_TRUE(has(swapper, "swapping configuration failed due to child exit with status=3"));
    EXPECT_TRUE(has(swapper, "swapping configuration failed due to child exit for signal=9"));
    EXPECT_TRUE(has(swapper, "swapping configuration due to shell command stopped"));
    EXPECT_TRUE(has(swapper, "swapping configuration failed due to child exit with status=255"));
    // Each run gave the lock back: a swap still goes through.
    EXPECT_EQ(swap_on_demand("database-now-internal"), 0);
}

TEST_F(SwapperProcess, SwapKilledMidCopyLeavesTheFlashDatabaseWhole) {
    std::string rows = "CREATE TABLE KEPT (ID INTEGER PRIMARY KEY, V TEXT);";
    for (int i = 0; i < 200; ++i) rows += "INSERT INTO KEPT (V) VALUES (hex(randomblob(200)));";
    sql(kFlash, rows);
    start_managers();
    start_swapper();
    sql(kRam, "INSERT INTO KEPT (V) SELECT V FROM KEPT WHERE ID <= 100;");

    hvratest::write_file("/var/run/hvraswapdatabase.hold", "");
    PendingRequest swap("database-now-internal", "killed");
    ASSERT_TRUE(wait_until([] { return !read_file("/var/run/hvraswapdatabase.copying").empty(); }));
    const pid_t script = std::stoi(read_file("/var/run/hvraswapdatabase.copying"));
    ASSERT_EQ(kill(script, SIGKILL), 0);
    ASSERT_TRUE(swap.result().has_value());
    EXPECT_TRUE(has(manager, "database swap failed due to swap script command exit for signal=9"));

    EXPECT_EQ(sql(kFlash, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(sql(kFlash, "SELECT COUNT(*) FROM KEPT;"), "200\n");

    // The cut swap is on record: a swapper started again keeps the RAM-disk
    // copy, its source, and writes it to flash first.
    unlink("/var/run/hvraswapdatabase.hold");
    EXPECT_EQ(read_file(std::string(kRam) + ".swapped"), "to-flash\n");
    kill(swapper.pid(), SIGKILL);
    swapper.wait();
    start_swapper();
    EXPECT_TRUE(hvratest::wait_for_syslog("[hvrad] SQLS: start-up swap keeps the RAM-disk copy '" + std::string(kRam) +
                                          "' and writes it back to '" + kFlash +
                                          "' first: a swap to flash was cut: the RAM-disk copy is the newer"));
    EXPECT_EQ(sql(kFlash, "SELECT COUNT(*) FROM KEPT;"), "300\n");

    // The next swap completes and clears the partial copy away.
    EXPECT_EQ(swap_on_demand("database-now-internal"), 0);
    EXPECT_EQ(sql(kFlash, "SELECT COUNT(*) FROM KEPT;"), "300\n");
    std::vector<std::string> left;
    DIR* dir = opendir("/etc/hvrad");
    while (dirent* entry = readdir(dir))
        if (std::string(entry->d_name).find(".swap.") != std::string::npos) left.push_back(entry->d_name);
    closedir(dir);
    EXPECT_EQ(left, std::vector<std::string>{});
}

// Every insert the main manager acknowledged is in both files after a crash
// and a restart: a killed swapper, or a new pass of the suite (managers and
// swapper killed and started again). A RAM-disk copy that is damaged is no
// copy: flash comes back to the RAM disk then.
TEST_F(SwapperProcess, RestartsKeepEveryAcknowledgedWrite) {
    sql(kFlash, "CREATE TABLE ACKED (ID INTEGER PRIMARY KEY, V INTEGER);");
    start_managers();
    start_swapper();
    struct Case {
        const char* killed;
        int inserts;
        bool new_pass;  // the managers are killed and started again too
    };
    const Case cases[] = {{"swapper", 300, false}, {"whole pass", 2000, true}};
    int acknowledged = 0;
    for (const Case& c : cases) {
        for (int i = 0; i < c.inserts; ++i) {
            int id = 0;
            if (dbmanager_insert_request(ghvra_database_internet_port,
                                         "INSERT INTO ACKED (V) VALUES (" + std::to_string(i) + ")", id) == 0)
                ++acknowledged;
        }
        kill(swapper.pid(), SIGKILL);
        swapper.wait();
        if (c.new_pass) {
            kill(manager.pid(), SIGKILL);
            kill(track.pid(), SIGKILL);
            manager.wait();
            track.wait();
            start_managers();
        }
        start_swapper();
        const std::string count = std::to_string(acknowledged) + "\n";
        EXPECT_EQ(sql(kRam, "SELECT COUNT(*) FROM ACKED;"), count) << c.killed;
        EXPECT_EQ(sql(kFlash, "SELECT COUNT(*) FROM ACKED;"), count) << c.killed;
        EXPECT_EQ(sql(kRam, "PRAGMA integrity_check;"), "ok\n") << c.killed;
        EXPECT_EQ(sql(kFlash, "PRAGMA integrity_check;"), "ok\n") << c.killed;
    }
    EXPECT_EQ(acknowledged, 2300);
    // The manager works on the kept copy: a new insert lands there.
    int id = 0;
    ASSERT_EQ(dbmanager_insert_request(ghvra_database_internet_port, "INSERT INTO ACKED (V) VALUES (-1)", id), 0);
    EXPECT_EQ(sql(kRam, "SELECT COUNT(*) FROM ACKED;"), "2301\n");

    // Cold start: a damaged RAM-disk copy is replaced by the flash copy.
    kill(swapper.pid(), SIGKILL);
    swapper.wait();
    hvratest::write_file(kRam, std::string(4096, 'x'));
    hvratest::write_file(kRamTrk, "");
    start_swapper();
    EXPECT_EQ(sql(kRam, "SELECT COUNT(*) FROM ACKED;"), "2300\n");
    EXPECT_EQ(sql(kRamTrk, "PRAGMA integrity_check;"), "ok\n");
    const auto swaps = lines_of(kSwapCalls);
    ASSERT_GE(swaps.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(swaps.end() - 2, swaps.end()),
              (std::vector<std::string>{swap_line(kFlash, kRam, "0"), swap_line(kFlashTrk, kRamTrk, "0")}));
}

// The managers work on flash until their first swap, and the core writes at
// its start: by the time the swapper runs, flash holds the suite's own writes
// of this start. The copies are judged before, as the watchdog does before it
// starts a pass's managers: after a crash the RAM-disk copy, which holds
// writes that never reached flash, is kept, not taken for older than a flash
// copy replaced. A swapper started again after its first swap judges anew.
TEST_F(SwapperProcess, AStartJudgesTheCopiesBeforeTheManagersWriteFlash) {
    sql(kFlash, "CREATE TABLE ACKED (ID INTEGER PRIMARY KEY, V INTEGER);");
    start_managers();
    start_swapper();
    int id = 0;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(dbmanager_insert_request(ghvra_database_internet_port, "INSERT INTO ACKED (V) VALUES (1)", id), 0);
    for (Process* p : {&swapper, &manager, &track}) {
        kill(p->pid(), SIGKILL);
        p->wait();
    }

    prepare_start_up_copies();
    start_managers();
    ASSERT_EQ(dbmanager_insert_request(ghvra_database_internet_port, "INSERT INTO ACKED (V) VALUES (2)", id), 0);
    EXPECT_EQ(sql(kFlash, "SELECT COUNT(*) FROM ACKED;"), "1\n");
    start_swapper();
    EXPECT_TRUE(hvratest::wait_for_syslog("[hvrad] SQLS: start-up swap keeps the RAM-disk copy '" + std::string(kRam) +
                                          "' and writes it back to '" + kFlash +
                                          "' first: the RAM-disk copy holds writes that never reached flash"));
    EXPECT_EQ(sql(kRam, "SELECT COUNT(*) FROM ACKED WHERE V = 1;"), "20\n");
    EXPECT_EQ(sql(kFlash, "SELECT COUNT(*) FROM ACKED WHERE V = 1;"), "20\n");

    // Started again after its first swap, the swapper finds both alike.
    kill(swapper.pid(), SIGKILL);
    swapper.wait();
    start_swapper();
    EXPECT_TRUE(hvratest::wait_for_syslog("[hvrad] SQLS: start-up swap takes the flash copy '" + std::string(kFlash) +
                                          "' to '" + kRam + "': the last swap left both copies alike"));
    EXPECT_EQ(sql(kRam, "SELECT COUNT(*) FROM ACKED WHERE V = 1;"), "20\n");
}

TEST_F(SwapperProcess, MirrorsThePeriodicFlagAndAnswersKeepAliveThroughTheCore) {
    setting("HVRA_SQLITESWAPPER_PERIODICSWAP_FLAG", "0");
    start_managers();
    Process core = fake_peer(ghvra_fsmcommand_socket_file, kCoreRequests, fsmcodec::plain_reply(0, {}));
    start_swapper();

    EXPECT_EQ(swap_on_demand("database-periodic"), 0);
    EXPECT_EQ(swap_on_demand("database-now-external"), 0);
    kill(swapper.pid(), SIGRTMAX - 3);
    ASSERT_TRUE(wait_until([] { return lines_of(kCoreRequests).size() >= 3; }));
    const auto requests = lines_of(kCoreRequests);
    EXPECT_EQ(requests[0].substr(0, requests[0].find('|')), "Request: UPDATESQLITESWAPPERPERIODICFLAG");
    EXPECT_EQ(requests[1].substr(0, requests[1].find('|')), "Request: RESETSQLITESWAPPERPERIODICFLAG");
    EXPECT_NE(requests[2].find("Request: PROCESSKEEPALIVERESPONSE|Parameter Count: 2|"), std::string::npos);
    EXPECT_NE(requests[2].find("SQLiteSwapper"), std::string::npos);
}

}  // namespace

// The suite started with its console on a FIFO whose reader holds it open and
// reads nothing (a stalled "| tee", a log reader that hangs): once the pipe is
// full, every process of the suite still serves, the watchdog still starts a
// killed core again, and syslog tells when the console copies began to drop
// and, once the reader has drained the pipe, how many were dropped.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "dbsettings_core.h"
#include "envutil.h"
#include "fsmcore_client.h"
#include "fsmcore_requests.h"
#include "suite_fixture.h"
#include "unique_fd.h"

using namespace hvratest;

namespace {

constexpr const char* kFifo = "/tmp/console.fifo";
constexpr const char* kWorkingDb = "/tmp/hvra_variables/db/Halvora.db";

class FullConsole : public SuiteFixture {
protected:
    // hvrad -v at log level 3 with its standard output the FIFO, shrunk to
    // one page so that the first run's lines fill it at once.
    void start_on_the_fifo() {
        ASSERT_EQ(mkfifo(kFifo, 0600), 0);
        reader_ = UniqueFd(open(kFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_TRUE(reader_);
        ASSERT_EQ(fcntl(reader_.get(), F_SETPIPE_SZ, 4096), 4096);
        write_conf();
        starter_ = Process::start_program(
            "hvrad", in_shell(std::string("exec \"$0\" \"$@\" >") + kFifo, {built("src/supervisor/hvrad"), "-v", "-f", kConf}));
        ASSERT_TRUE(exited_with(starter_.wait(30s), 0)) << starter_.output();
        watchdog_ = static_cast<pid_t>(std::stol(read_file("/var/run/hvrad.pid")));
    }

    // What the FIFO holds now, read by the reader that had read nothing.
    std::string drain() const {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(reader_.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        return text;
    }

    // The pids the watchdog started the core with, from its syslog copies of
    // the start lines (its console is the FIFO).
    static std::vector<pid_t> cores_started() {
        std::vector<pid_t> pids;
        static const std::regex line(R"(^\[hvrad\] FSMCore started with pid (\d+)$)");
        for (const auto& e : syslog_entries()) {
            std::smatch m;
            if (std::regex_match(e.message, m, line)) pids.push_back(std::stoi(m[1]));
        }
        return pids;
    }

    // A SETVALUE of the clock object 40, in a child of its own so that a core
    // that never answers cannot hold the test: its answer, or -1 when none
    // came in time.
    static int set_value(const std::string& value) {
        Process call = Process::fork_function([value] {
            return fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::SERVICE_RUNONELEMENT,
                                   {"40", "SETVALUE", value, "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, nullptr,
                                   FSMCORE_WAITTIME);
        });
        const int status = call.wait(30s);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    UniqueFd reader_;
};

TEST_F(FullConsole, TheSuiteServesOnAndSyslogCountsTheDroppedCopies) {
    ASSERT_EQ(sqlite_exec("/etc/hvrad/Halvora.db",
                          "INSERT INTO HVRAD_OBJECT_TYPES (TYPE, ALLOWED_ACTIONS) VALUES ('CLOCK', 'SETVALUE');"
                          "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE) VALUES (40, 'clock', 'CLOCK', '-');"),
              "");
    table({{1, "FSMCore"}, {2, "FSMCoreKeepAlive", "1000000"}});
    ASSERT_NO_FATAL_FAILURE(start_on_the_fifo());
    EXPECT_TRUE(wait_for_syslog("logging->console standard output is full: console copies of log lines that do not "
                                "fit are dropped, syslog goes on",
                                30s));

    // Every request logs in the core and its servant: each is answered.
    ASSERT_TRUE(wait_until([] { return path_exists(ghvra_fsmcommand_socket_file); }, 30s));
    for (int i = 1; i <= 20; ++i) ASSERT_EQ(set_value(std::to_string(i)), 0) << "SETVALUE " << i;
    EXPECT_TRUE(wait_until(
        [] { return sqlite_exec(kWorkingDb, "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 40;") == "20\n"; }));

    // A killed core is started again and serves.
    const std::vector<pid_t> before = cores_started();
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(kill(before.back(), SIGKILL), 0);
    ASSERT_TRUE(wait_until([&] { return cores_started().size() > before.size(); }, 60s))
        << "the killed core is not started again";
    ASSERT_TRUE(wait_until([] { return set_value("21") == 0; }, 30s));

    // The reader takes what the pipe holds: the next copies go through, and
    // the first of them has syslog tell how many were dropped.
    const std::string held = drain();
    EXPECT_FALSE(held.empty());
    ASSERT_EQ(set_value("22"), 0);
    ASSERT_TRUE(wait_for_syslog("logging->console standard output takes lines again: ", 30s));
    static const std::regex told(R"(takes lines again: (\d+) console copies of log lines were dropped$)");
    bool counted = false;
    for (const auto& e : syslog_entries()) {
        std::smatch m;
        if (std::regex_search(e.message, m, told)) counted = counted || std::stol(m[1]) > 0;
    }
    EXPECT_TRUE(counted);
}

}  // namespace

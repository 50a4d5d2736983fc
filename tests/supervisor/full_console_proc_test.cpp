// The suite started with its console on a FIFO whose reader holds it open and
// reads nothing (a stalled "| tee", a log reader that hangs): once the pipe is
// full, every process of the suite still serves, the watchdog still starts a
// killed core again, and syslog tells when the console copies began to drop
// and, once the reader has drained the pipe, how many were dropped; at the
// shipped log level too, where syslog keeps only critical and error lines.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "dbsettings_core.h"
#include "envutil.h"
#include "suite_fixture.h"
#include "unique_fd.h"

using namespace hvratest;

namespace {

constexpr const char* kFifo = "/tmp/console.fifo";
constexpr const char* kWorkingDb = "/tmp/hvra_variables/db/Halvora.db";

class FullConsole : public SuiteFixture {
protected:
    // hvrad -v (at log level 3 unless `conf` says otherwise) with its
    // standard output the FIFO, shrunk to one page so that the first run's
    // lines fill it at once.
    void start_on_the_fifo(const std::string& conf = "") {
        ASSERT_EQ(mkfifo(kFifo, 0600), 0);
        reader_ = UniqueFd(open(kFifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ASSERT_TRUE(reader_);
        ASSERT_EQ(fcntl(reader_.get(), F_SETPIPE_SZ, 4096), 4096);
        write_conf(conf);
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

    // A core serves: its command socket listens, and only the core
    // started last can listen there. The socket's path alone is no sign: a
    // core before it leaves it behind, and it is there before it listens.
    static bool core_serves() {
        return wait_until([] { return local_socket_accepts(ghvra_fsmcommand_socket_file); }, 30s);
    }

    // The pids the watchdog started the core with, from its syslog copies of
    // the start lines (its console is the FIFO).
    static std::vector<pid_t> cores_started() { return started_in_syslog("FSMCore"); }
    static std::vector<pid_t> started_in_syslog(const std::string& label) {
        std::vector<pid_t> pids;
        const std::regex line("^\\[hvrad\\] " + label + " started with pid (\\d+)$");
        for (const auto& e : syslog_entries()) {
            std::smatch m;
            if (std::regex_match(e.message, m, line)) pids.push_back(std::stoi(m[1]));
        }
        return pids;
    }

    // The clock object 40 that the SETVALUEs set, and a table of the core
    // and its keep-alive process.
    static void clock_and_core() {
        ASSERT_EQ(sqlite_exec("/etc/hvrad/Halvora.db",
                              "INSERT INTO HVRAD_OBJECT_TYPES (TYPE, ALLOWED_ACTIONS) VALUES ('CLOCK', 'SETVALUE');"
                              "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE) VALUES (40, 'clock', 'CLOCK', '-');"),
                  "");
        table({{1, "FSMCore"}, {2, "FSMCoreKeepAlive", "1000000"}});
    }

    UniqueFd reader_;
};

// Every syslog line so far, for a failure's message.
std::string syslog_dump() {
    std::string text;
    for (const auto& line : syslog_lines()) text += line + "\n";
    return text;
}

constexpr const char* kDropsBegan =
    "logging->console standard output is full: console copies of log lines that do not fit are dropped, syslog goes on";

TEST_F(FullConsole, TheSuiteServesOnAndSyslogCountsTheDroppedCopies) {
    ASSERT_NO_FATAL_FAILURE(clock_and_core());
    ASSERT_NO_FATAL_FAILURE(start_on_the_fifo());
    EXPECT_TRUE(wait_for_syslog(kDropsBegan, 30s));

    // Every request logs in the core and its servant: each is answered.
    ASSERT_TRUE(core_serves());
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

// The shipped configuration logs at level 1, whose syslog mask keeps only
// critical and error lines: the console's lines about its drops must pass it.
// A servant lives for one request and ends while the pipe is still full, so
// no copy of its own ever goes through again: it leaves its count to the core
// as it ends (the keep-alive process's checkpoint every second ends the parked
// ones), which tells their sum every so often, not one error line a request;
// every process of the suite tells its own when the suite stops.
TEST_F(FullConsole, AtTheShippedLogLevelSyslogTellsTheDropsAndTheirCounts) {
    ASSERT_NO_FATAL_FAILURE(clock_and_core());
    ASSERT_NO_FATAL_FAILURE(start_on_the_fifo("HVRA_LOG_LEVEL 1\n"));
    ASSERT_TRUE(core_serves());
    for (int i = 1; i <= 100; ++i) ASSERT_EQ(set_value(std::to_string(i)), 0) << "SETVALUE " << i;
    EXPECT_TRUE(wait_until(
        [] { return sqlite_exec(kWorkingDb, "SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 40;") == "100\n"; }));
    EXPECT_TRUE(wait_for_syslog(kDropsBegan, 30s)) << "syslog never said that console copies were dropped";

    // Who told a count, and how many copies they told of; the processes
    // whose counts were told, their own or in a sum.
    static const std::regex counted(R"(\[(\d+)\]: logging->console .*: (\d+) console copies of log lines were dropped$)");
    static const std::regex summed(R"(logging->console (\d+) processes ended since the last count: )");
    const auto tellers = [] {
        std::set<std::string> pids;
        for (const auto& line : syslog_lines()) {
            std::smatch m;
            if (std::regex_search(line, m, counted)) pids.insert(m[1]);
        }
        return pids;
    };
    const auto ended_told = [] {
        long processes = 0;
        for (const auto& line : syslog_lines()) {
            std::smatch m;
            if (std::regex_search(line, m, summed))
                processes += std::stol(m[1]);
            else if (line.find("logging->console the process ends: ") != std::string::npos)
                ++processes;
        }
        return processes;
    };
    // The 100 servants among them, each once the checkpoint after it has
    // ended it and the core's next sum is due.
    EXPECT_TRUE(wait_until([&] { return ended_told() >= 100; }, 60s))
        << ended_told() << " ended processes told a count: servants that dropped copies ended without telling theirs";

    // The pipe drained, the core's next copy goes through and tells its count.
    EXPECT_FALSE(drain().empty());
    ASSERT_EQ(set_value("101"), 0);
    EXPECT_TRUE(wait_for_syslog("logging->console standard output takes lines again: ", 30s))
        << "syslog never said how many copies were dropped";
    ASSERT_EQ(kill(watchdog_, SIGTERM), 0);
    EXPECT_TRUE(exited_with(wait_for_exit(watchdog_, 30s), 0));
    EXPECT_TRUE(wait_until([&] { return session_members().empty(); }, 30s));
    ASSERT_TRUE(syslog_caught_up());

    int began = 0, resumed = 0, at_an_end = 0, sums = 0;
    long dropped = 0;
    for (const auto& line : syslog_lines()) {
        if (line.find("logging->console") == std::string::npos) continue;
        // Each under its process's name, also the watchdog's after it closed its log.
        EXPECT_NE(line.find("[hvrad]["), std::string::npos) << line;
        if (line.ends_with(kDropsBegan)) ++began;
        std::smatch m;
        if (!std::regex_search(line, m, counted)) continue;
        dropped += std::stol(m[2]);
        if (line.find("takes lines again") != std::string::npos) ++resumed;
        if (line.find("the process ends") != std::string::npos) ++at_an_end;
        if (line.find("processes ended since the last count") != std::string::npos) ++sums;
    }
    std::printf("syslog at log level 1: %d lines said copies drop, %d told a count after a drain, %d at a "
                "process's end and %d sums of ended processes (%ld ended processes told, %zu processes told a "
                "count), %ld copies dropped in all\n",
                began, resumed, at_an_end, sums, ended_told(), tellers().size(), dropped);
    EXPECT_GT(resumed, 0);
    // A few for the whole run: the suite's processes at its stop, the
    // core's sums every 20 s; none for each request.
    EXPECT_LE(at_an_end + sums, 30) << "lines told end counts for " << ended_told() << " processes";
}

// hvrad started with standard descriptors closed: each that is closed gets
// /dev/null before the daemon opens anything, so that no socket, database or
// log it opens later takes its number and with it the console lines of every
// process of the suite; one that is open stays as it was given, and no
// /dev/null is opened beside it.
TEST_F(FullConsole, StartedWithStandardDescriptorsClosedEveryProcessHasThemOnDevNull) {
    const struct {
        const char* label;
        const char* redirections;
        bool closed[3];
    } cases[] = {
        {"0-2 closed", "<&- >&- 2>&-", {true, true, true}},
        {"standard output closed", ">&-", {false, true, false}},
    };
    ASSERT_NO_FATAL_FAILURE(clock_and_core());
    table({{1, "FSMCore"}, {2, "FSMCoreKeepAlive"}, {3, "FSMCoreTicker"}});
    write_conf();
    // The descriptors on /dev/null that a program started here inherits
    // beyond 0-2 (from the test's own starters): the daemon must add none.
    std::set<int> given_null;
    {
        Process probe = Process::start_program("probe", in_shell("ls -l /proc/self/fd/ >&2", {"probe"}));
        ASSERT_TRUE(exited_with(probe.wait(30s), 0)) << probe.output();
        const std::string listing = probe.output();
        static const std::regex null_fd(R"( (\d+) -> /dev/null)");
        for (std::sregex_iterator it(listing.begin(), listing.end(), null_fd), end; it != end; ++it)
            given_null.insert(std::stoi((*it)[1]));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(syslog_caught_up());
        const size_t syslog_before = syslog_lines().size();
        starter_ = Process::start_program(
            "hvrad", in_shell(std::string("exec \"$0\" \"$@\" ") + c.redirections,
                              {built("src/supervisor/hvrad"), "-v", "-f", kConf}));
        ASSERT_TRUE(exited_with(starter_.wait(30s), 0)) << syslog_dump();
        watchdog_ = static_cast<pid_t>(std::stol(read_file("/var/run/hvrad.pid")));
        const auto started_anew = [&](const std::string& label) {
            const auto lines = syslog_lines();
            const std::regex line("\\]: \\[hvrad\\] " + label + " started with pid \\d+$");
            for (size_t i = syslog_before; i < lines.size(); ++i)
                if (std::regex_search(lines[i], line)) return true;
            return false;
        };
        for (const char* label : {"FSMCore", "FSMCoreKeepAlive", "FSMCoreTicker"})
            ASSERT_TRUE(wait_until([&] { return started_anew(label); }, 30s)) << label << " never started";
        ASSERT_TRUE(core_serves());
        // A servant too, parked until the trash process ends it.
        ASSERT_EQ(set_value("1"), 0);

        const std::vector<pid_t> members = session_members();
        EXPECT_GE(members.size(), 5u);
        // The suite's own processes are the daemon's forks, which run its
        // program. A program it runs is outside it: a stand-in script, whose
        // command substitutions have their output on a pipe to the script.
        std::error_code no_program;
        const auto program = [&](pid_t pid) {
            return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", no_program);
        };
        const std::filesystem::path suite_program = program(watchdog_);
        ASSERT_FALSE(suite_program.empty());
        for (pid_t pid : members) {
            if (program(pid) != suite_program) continue;
            const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
            const std::string who = fds + " of " + read_file("/proc/" + std::to_string(pid) + "/comm");
            std::error_code gone;
            for (const auto& entry : std::filesystem::directory_iterator(fds, gone)) {
                const int fd = std::stoi(entry.path().filename().string());
                std::error_code unreadable;
                const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
                if (unreadable) continue;  // closed meanwhile, or the process ended
                // The starter's standard input is /dev/null, its output and error a file.
                if (fd <= 2) {
                    EXPECT_EQ(target == "/dev/null", c.closed[fd] || fd == STDIN_FILENO)
                        << who << ": " << fd << " is " << target;
                } else if (target == "/dev/null") {
                    EXPECT_TRUE(given_null.contains(fd)) << who << ": " << fd << " is /dev/null beside the standard ones";
                }
            }
        }
        // No console line went anywhere but to /dev/null or the starter's
        // output: none reached syslog as a message of its own (the daemon's
        // lines without a syslog copy, the colour sequences of the console's).
        ASSERT_TRUE(syslog_caught_up());
        EXPECT_FALSE(syslog_contains("Activating watchdog process")) << syslog_dump();
        EXPECT_FALSE(syslog_contains("\33[")) << syslog_dump();

        ASSERT_EQ(kill(watchdog_, SIGTERM), 0);
        EXPECT_TRUE(exited_with(wait_for_exit(watchdog_, 30s), 0));
        ASSERT_TRUE(wait_until([&] { return session_members().empty(); }, 30s));
    }
}

}  // namespace

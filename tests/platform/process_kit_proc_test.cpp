// The process kit in forked processes: what a fatal handler writes (the
// critic bytes on the console, the syslog datagram with its stamp, the pid of
// the process that caught the signal), its last step, end_process, the
// started lines and the set-up failure lines; the short pauses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "console_run.h"
#include "proc_stat.h"
#include "process_kit.h"
#include "process_launcher.h"
#include "unique_fd.h"
#include "testsupport.h"
#include "logging.h"

using namespace hvratest;

namespace {

// "Mmm dd HH:MM:SS" as seconds since the start of the year (leap years aside).
long stamp_seconds(const std::string& stamp) {
    static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    static const int month_days[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const long month = static_cast<long>(months.find(stamp.substr(0, 3)) / 3);
    const long day = std::stol(stamp.substr(4, 2));
    return ((month_days[month] + day - 1) * 24 + std::stol(stamp.substr(7, 2))) * 3600 +
           std::stol(stamp.substr(10, 2)) * 60 + std::stol(stamp.substr(13, 2));
}

// The syslog line that ends with `message`, "" when none arrived.
std::string syslog_line_of(const std::string& message) {
    if (!wait_for_syslog(message)) return "";
    for (const auto& line : syslog_lines())
        if (line.size() >= message.size() && line.compare(line.size() - message.size(), message.size(), message) == 0)
            return line;
    return "";
}

class ProcessKit : public testing::Test {
protected:
    void SetUp() override {
        openlogfile();
        setloggermask(1, ghvra_current_logger_mask);
    }
    void TearDown() override { closelogfile(); }
};

void write_step_mark() {
    const char mark[] = "step;";
    [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, mark, sizeof mark - 1);
}

TEST_F(ProcessKit, FatalHandlerWritesThePreparedLineAfterTheStepAndEndsWithStatusOne) {
    struct Case {
        const char* what;
        int signo;
        bool in_child;  // raised in a child forked after the install, which installed nothing
    };
    const Case cases[] = {
        {"SIGSEGV in the installing process", SIGSEGV, false},
        {"SIGABRT in the installing process", SIGABRT, false},
        {"SIGSEGV in a child forked afterwards", SIGSEGV, true},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("kit test: ") + c.what + " %s %d";
        const ConsoleRun run = run_with_console([&] {
            const prockit::FatalSignal rows[] = {{c.signo, text}};
            if (!prockit::install_fatal_signals(rows)) _exit(2);
            prockit::on_fatal(write_step_mark);
            if (c.in_child) {
                const pid_t child = fork();
                if (child == 0) raise(c.signo);
                const int status = wait_for_exit(child);
                _exit(WIFEXITED(status) ? 10 + WEXITSTATUS(status) : 3);
            }
            raise(c.signo);
        });
        // The line carries the pid of the process that caught the signal.
        pid_t caught_by = run.pid;
        if (c.in_child) {
            EXPECT_TRUE(exited_with(run.status, 11)) << c.what << " " << run.status;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(run.console, m, std::regex("<(\\d+)>"))) << run.console;
            caught_by = std::stoi(m[1]);
            EXPECT_NE(caught_by, run.pid) << c.what;
        } else {
            EXPECT_TRUE(exited_with(run.status, prockit::kFatalStatus)) << c.what << " " << run.status;
        }
        EXPECT_EQ(run.console, "step;" + critic_console_bytes(text, caught_by)) << c.what;

        // The datagram syslog() would have sent: "<pri>Mmm dd HH:MM:SS [hvrad][pid]: text".
        const time_t raised = time(nullptr);
        const std::string line = syslog_line_of("[hvrad][" + std::to_string(caught_by) + "]: " + text);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(<(\d+)>([A-Z][a-z]{2} [ 1-3]\d \d\d:\d\d:\d\d) .*)")))
            << c.what << ": " << line;
        EXPECT_EQ(std::stoi(m[1]), LOG_LOCAL0 | LOG_CRIT);
        // Against the stamp syslog() itself writes now: the same local date and time, give or take.
        capture_stdout([raised] { critic("kit test: reference stamp %ld", static_cast<long>(raised)); });
        const std::string reference = syslog_line_of("kit test: reference stamp " + std::to_string(raised));
        ASSERT_GT(reference.size(), 20u) << reference;
        const long gap = stamp_seconds(reference.substr(reference.find('>') + 1, 15)) - stamp_seconds(m[2]);
        EXPECT_GE(gap, 0) << line << "\n" << reference;
        EXPECT_LE(gap, 5) << line << "\n" << reference;
    }
}

// Each signal keeps its own line through later installs: a child's texts
// replace only the lines of the signals it names.
TEST_F(ProcessKit, EachFatalSignalWritesItsOwnLatestLine) {
    struct Case {
        int raised;
        const char* expected;
    };
    const Case cases[] = {
        {SIGSEGV, "kit test: segv, replaced"},
        {SIGABRT, "kit test: abrt, first"},
        {SIGBUS, "kit test: bus, added later"},
    };
    for (const Case& c : cases) {
        const ConsoleRun run = run_with_console([&c] {
            const prockit::FatalSignal first[] = {{SIGSEGV, "kit test: segv, first"},
                                                  {SIGABRT, "kit test: abrt, first"}};
            const prockit::FatalSignal later[] = {{SIGSEGV, "kit test: segv, replaced"}};
            const prockit::FatalSignal added[] = {{SIGBUS, "kit test: bus, added later"}};
            if (!prockit::install_fatal_signals(first) || !prockit::install_fatal_signals_in_child(later) ||
                !prockit::install_fatal_signals(added))
                _exit(2);
            raise(c.raised);
        });
        EXPECT_TRUE(exited_with(run.status, prockit::kFatalStatus)) << c.expected << " " << run.status;
        EXPECT_EQ(run.console, critic_console_bytes(c.expected, run.pid)) << c.expected;
    }
}

TEST_F(ProcessKit, FatalLineFollowsTheSyslogMaskOfItsInstall) {
    const ConsoleRun run = run_with_console([] {
        setlogmask(LOG_MASK(LOG_ERR));
        const prockit::FatalSignal rows[] = {{SIGSEGV, "kit test: masked fatal line"}};
        prockit::install_fatal_signals(rows);
        raise(SIGSEGV);
    });
    EXPECT_TRUE(exited_with(run.status, 1));
    ASSERT_TRUE(syslog_caught_up());
    EXPECT_FALSE(syslog_contains("kit test: masked fatal line"));
    // The console copy does not depend on the mask (critic_console_bytes logs too: last).
    EXPECT_EQ(run.console, critic_console_bytes("kit test: masked fatal line", run.pid));
}

TEST_F(ProcessKit, EndProcessRunsTheLastStepOnceFlushesAndSkipsExitHandlers) {
    const ConsoleRun run = run_with_console([] {
        atexit([] { printf("exit handler\n"); });
        printf("buffered;");  // a pipe: stdio holds it until a flush
        prockit::at_end([] {
            printf("last step;");
            // A step that ends the process again does not run itself twice.
            prockit::end_process(4);
        });
        prockit::end_process(3);
    });
    EXPECT_TRUE(exited_with(run.status, 4)) << run.status;
    EXPECT_EQ(run.console, "buffered;last step;");
}

// A one-page pipe, full before a process starts: every line it logs is dropped.
struct FullConsole {
    UniqueFd far_end;
    UniqueFd console;
    void make() {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        far_end = UniqueFd(ends[0]);
        console = UniqueFd(ends[1]);
        ASSERT_EQ(fcntl(console.get(), F_SETPIPE_SZ, 4096), 4096);
        const std::string page(4096, 'p');
        ASSERT_EQ(write(console.get(), page.data(), page.size()), 4096);
    }
};

// A process that dropped console copies tells their count as it ends,
// however it ends (the kit's end, exit(), a launched body's return), also
// when no copy of its own went through again: a servant of one request, a
// ticker that logs nothing more. A child forked after the drops has none of
// its own and tells nothing, nor does a process that dropped none.
TEST_F(ProcessKit, AProcessThatDroppedConsoleCopiesTellsTheirCountAsItEnds) {
    enum class End { Kit, Exit, LaunchedBodyReturns, ChildForkedAfterTheDrops };
    struct Case {
        const char* label;
        End end;
        long told;             // the count of the one end line
        bool by_the_first;     // told by the process forked here, else by the one it launched
    };
    const Case cases[] = {
        {"the kit's end", End::Kit, 5, true},
        {"exit()", End::Exit, 5, true},
        // Its started line is dropped too.
        {"a launched body that returns", End::LaunchedBodyReturns, 6, false},
        {"a child forked after the drops ends first", End::ChildForkedAfterTheDrops, 5, true},
    };
    const auto drop_five = [] {
        for (int i = 0; i < 5; ++i) info("kit test: a line the full console drops %d", i);
    };
    static const std::regex end_line(R"(\[(\d+)\]: logging->console the process ends: (\d+) console copies of log )"
                                     R"(lines were dropped$)");
    for (const Case& c : cases) {
        FullConsole full;
        ASSERT_NO_FATAL_FAILURE(full.make());
        const UniqueFd& console = full.console;
        ASSERT_TRUE(syslog_caught_up());
        const size_t before = syslog_lines().size();

        Process first = Process::fork_function([&]() -> int {
            dup2(console.get(), STDOUT_FILENO);
            switch (c.end) {
                case End::Kit: drop_five(); prockit::end_process(0);
                case End::Exit: drop_five(); exit(0);
                case End::LaunchedBodyReturns: {
                    const LauncherRow row{"start_KitTest", LauncherShape::BusChild};
                    const pid_t launched = launch(row, handed_on_signals(), 0, 0, [&] {
                        drop_five();
                        return 0;
                    });
                    return launched > 0 && exited_with(wait_for_exit(launched), 0) ? 0 : 2;
                }
                case End::ChildForkedAfterTheDrops: {
                    drop_five();
                    const pid_t child = fork();
                    if (child == 0) prockit::end_process(0);
                    if (child < 0 || !exited_with(wait_for_exit(child), 0)) return 2;
                    prockit::end_process(0);
                }
            }
            return 3;
        });
        ASSERT_TRUE(exited_with(first.wait(), 0)) << c.label;
        ASSERT_TRUE(syslog_caught_up());
        const std::vector<std::string> lines = syslog_lines();
        std::vector<std::pair<pid_t, long>> told;
        for (size_t i = before; i < lines.size(); ++i) {
            std::smatch m;
            if (std::regex_search(lines[i], m, end_line)) told.emplace_back(std::stoi(m[1]), std::stol(m[2]));
        }
        ASSERT_EQ(told.size(), 1u) << c.label << ": one end line, from the process that dropped";
        EXPECT_EQ(told[0].first == first.pid(), c.by_the_first) << c.label;
        EXPECT_EQ(told[0].second, c.told) << c.label;
    }
}

// A process that keeps its children's end counts (the core for its
// servants) has them told in sums, not one line a child: its children and
// theirs add to its tally, the first to end tells at once, the rest wait for
// the next turn or its end; a child that ends after it tells the tally
// itself. No count is lost, and none is told twice.
TEST_F(ProcessKit, AParentThatKeepsItsChildrensEndCountsTellsTheirSum) {
    enum class Shape { ChildrenAndAGrandchild, AChildEndsAfterTheParent };
    const struct {
        const char* label;
        Shape shape;
        long processes;  // told in the sums, all in all
        size_t most_lines;
    } cases[] = {
        {"five children and a grandchild", Shape::ChildrenAndAGrandchild, 6, 2},
        {"a child that ends after its parent", Shape::AChildEndsAfterTheParent, 2, 2},
    };
    const auto drop_five_and_end = [] {
        for (int i = 0; i < 5; ++i) info("kit test: a line the full console drops %d", i);
        prockit::end_process(0);
    };
    static const std::regex sum_line(R"(\[(\d+)\]: logging->console (\d+) processes ended since the last count: )"
                                     R"((\d+) console copies of log lines were dropped$)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FullConsole full;
        ASSERT_NO_FATAL_FAILURE(full.make());
        const UniqueFd& console = full.console;
        int gate[2];  // its write end closes when the parent ends
        ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
        UniqueFd gate_read(gate[0]);
        UniqueFd gate_write(gate[1]);
        ASSERT_TRUE(syslog_caught_up());
        const size_t before = syslog_lines().size();
        pid_t late = 0;
        int late_pipe[2];
        ASSERT_EQ(pipe2(late_pipe, O_CLOEXEC), 0);
        UniqueFd late_read(late_pipe[0]);

        Process parent = Process::fork_function([&]() -> int {
            dup2(console.get(), STDOUT_FILENO);
            late_read.reset();
            keep_childrens_console_drops();
            const auto child = [&](const std::function<void()>& body) {
                const pid_t pid = fork();
                if (pid == 0) {
                    gate_write.reset();
                    body();
                }
                return pid;
            };
            std::vector<pid_t> waited;
            if (c.shape == Shape::ChildrenAndAGrandchild) {
                for (int i = 0; i < 5; ++i) waited.push_back(child(drop_five_and_end));
                waited.push_back(child([&] {
                    const pid_t grandchild = fork();
                    if (grandchild == 0) drop_five_and_end();
                    prockit::end_process(grandchild > 0 && exited_with(wait_for_exit(grandchild), 0) ? 0 : 2);
                }));
            } else {
                waited.push_back(child(drop_five_and_end));
                // Not waited for: it ends once the parent has.
                const pid_t after = child([&] {
                    char byte;
                    if (read(gate_read.get(), &byte, 1) != 0) prockit::end_process(4);
                    drop_five_and_end();
                });
                if (write(late_pipe[1], &after, sizeof after) != sizeof after) return 3;
            }
            gate_read.reset();
            for (pid_t pid : waited)
                if (pid <= 0 || !exited_with(wait_for_exit(pid), 0)) return 2;
            prockit::end_process(0);
        });
        close(late_pipe[1]);
        gate_write.reset();
        ASSERT_TRUE(exited_with(parent.wait(), 0));
        if (c.shape == Shape::AChildEndsAfterTheParent) {
            ASSERT_EQ(read(late_read.get(), &late, sizeof late), static_cast<ssize_t>(sizeof late));
            ASSERT_TRUE(wait_until([&] { return kill(late, 0) != 0; }));
        }
        ASSERT_TRUE(syslog_caught_up());
        const std::vector<std::string> lines = syslog_lines();
        long processes = 0, copies = 0;
        size_t sums = 0;
        for (size_t i = before; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].find("the process ends"), std::string::npos) << lines[i];
            std::smatch m;
            if (!std::regex_search(lines[i], m, sum_line)) continue;
            ++sums;
            processes += std::stol(m[2]);
            copies += std::stol(m[3]);
        }
        EXPECT_EQ(processes, c.processes);
        EXPECT_EQ(copies, 5 * c.processes);
        EXPECT_GE(sums, 1u);
        EXPECT_LE(sums, c.most_lines);
    }
}

TEST_F(ProcessKit, StartedLineGoesToTheIdentitysChannels) {
    struct Case {
        prockit::Identity identity;
        bool console;
    };
    const Case cases[] = {
        {{"kit->perform_A", "KitA (TRK-x)", "KitA (TRKx)"}, true},
        {{"kit->perform_B", "KitB"}, false},
    };
    for (const Case& c : cases) {
        for (const int verbose : {0, 1}) {
            const ConsoleRun run = run_with_console([&] {
                gverbose = verbose;
                prockit::set_identity(c.identity);
                prockit::log_loop_started();
            });
            const std::string pid = std::to_string(run.pid);
            const std::string line = "[hvrad] " + c.identity.name + " service loop started pid=" + pid;
            EXPECT_EQ(run.console.find(line + "\33[0;39m\n") != std::string::npos, verbose == 1) << run.console;
            EXPECT_EQ(run.console.find(" [hvrad] " + c.identity.console_name + " service loop started pid=" + pid + "\n") !=
                          std::string::npos,
                      c.console)
                << run.console;
            EXPECT_TRUE(wait_for_syslog("[hvrad][" + pid + "]: " + line)) << line;
        }
    }
}

void ignore_signal(int) {}

TEST_F(ProcessKit, SetUpFailureNamesTheSignalWithTheIdentitysHeadAndNote) {
    const ConsoleRun run = run_with_console([] {
        ghvra_log_level = 1;
        prockit::set_identity({"Kitutil->perform_Kit", "Kit", {}, " servant side"});
        _exit(prockit::install_handler(SIGKILL, ignore_signal, 0, "SIGKILL") ? 1 : 0);
    });
    EXPECT_TRUE(exited_with(run.status, 0)) << run.console;
    EXPECT_NE(run.console.find("[hvrad] Kitutil->perform_Kit error: cannot initialize SIGKILL handler servant side"),
              std::string::npos)
        << run.console;
}

// The stat reader behind the parent checks and the watchdog's sweep: a
// command name with blanks and parentheses, a zombie, and a process that is
// gone (nothing, never an exception: it may end while it is read).
TEST(ProcStat, ReadsPastTheCommandNameAndGivesNothingForAProcessThatIsGone) {
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_NAME, "a) (b c)");
        _exit(0);
    }
    ASSERT_GT(child, 0);
    // Unreaped, it stays a zombie of ours.
    std::optional<prockit::ProcStat> stat;
    for (int i = 0; i < 500 && !(stat && stat->state == 'Z'); ++i) {
        usleep(2000);
        stat = prockit::proc_stat(child);
    }
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->state, 'Z');
    EXPECT_EQ(stat->ppid, getpid());
    EXPECT_EQ(stat->pgrp, getpgrp());
    EXPECT_EQ(stat->session, getsid(0));
    EXPECT_EQ(prockit::parent_of(child), getpid());

    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(prockit::proc_stat(child));
    EXPECT_EQ(prockit::parent_of(child), -1);
}

TEST(ProcStat, TextsThatAreNoStatLineGiveNothing) {
    struct Case {
        const char* text;
        bool read;
    };
    const Case cases[] = {
        {"9 (sh) S 1 9 9 0 -1", true},
        {"9 (a) S 2 3 4) R 5 6 7 0", true},  // the name ends at the last ')'
        {"9 (sh) S 1 9", false},             // cut before the session
        {"9 (sh) S 1 x 9", false},
        {"9 (sh) S 1 9 9x", false},
        {"9 (sh) S 1 9 99999999999", false},
        {"9 (sh)", false},
        {"9 sh S 1 9 9", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(prockit::parse_proc_stat(c.text).has_value(), c.read) << c.text;
    const auto named = prockit::parse_proc_stat("9 (a) S 2 3 4) R 5 6 7 0");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->state, 'R');
    EXPECT_EQ(named->ppid, 5);
    EXPECT_EQ(named->session, 7);
}

// The setting the daemon adds before it runs itself again: added to what the
// environment holds, never twice, and never over an admin's own count.
TEST(PackHeapForForks, TunablesGetTheCacheOffOnce) {
    const struct {
        const char* now;
        std::optional<std::string> then;
    } cases[] = {
        {nullptr, "glibc.malloc.tcache_count=0"},
        {"", "glibc.malloc.tcache_count=0"},
        {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.tcache_count=0"},
        {"glibc.malloc.tcache_count=0", std::nullopt},
        {"glibc.malloc.arena_max=2:glibc.malloc.tcache_count=7", std::nullopt},
        // A longer name that starts like it is another setting.
        {"glibc.malloc.tcache_count_x=1", "glibc.malloc.tcache_count_x=1:glibc.malloc.tcache_count=0"},
        {"glibc.malloc.tcache_count", "glibc.malloc.tcache_count:glibc.malloc.tcache_count=0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prockit::tunables_with_heap_cache_off(c.now), c.then) << (c.now ? c.now : "(unset)");
}

// The pauses of a few microseconds on a gateway's path of every report, or
// between two posts of the core's handler, each last their length without
// giving the processor away: a sleep that short still costs a timer and a
// wake-up from it, many times the pause. A long pause sleeps.
TEST(ShortPause, ShortOnesWatchTheClockLongOnesSleep) {
    using namespace std::chrono_literals;
    const auto voluntary_switches = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    };
    constexpr int kPauses = 200;
    const long before = voluntary_switches();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPauses; ++i) prockit::short_pause(5us);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(voluntary_switches(), before) << "a 5 us pause slept";
    EXPECT_GE(took, kPauses * 5us);

    const long before_long = voluntary_switches();
    const auto long_start = std::chrono::steady_clock::now();
    prockit::short_pause(2ms);
    EXPECT_GE(std::chrono::steady_clock::now() - long_start, 2ms);
    EXPECT_GT(voluntary_switches(), before_long) << "a 2 ms pause did not sleep";
}

}  // namespace

// Console bytes, the syslog copy as the sandbox's /dev/log catcher receives
// it, the level rules, a console that takes nothing now, and the allocation
// failure path.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <csignal>
#include <regex>
#include <sstream>
#include <vector>

#include "console_calls.h"
#include "console_hold.h"
#include "console_run.h"
#include "emulation.h"
#include "memory.h"
#include "testsupport.h"
#include "logging.h"

using namespace hvratest;

namespace {

class Logging : public testing::Test {
protected:
    void SetUp() override {
        ghvra_log_level = 3;
        gverbose = 0;
        ghvra_ipaddress.reset();
        openlogfile();
        setloggermask(3, ghvra_current_logger_mask);
    }
    void TearDown() override { closelogfile(); }
    std::string pid() const { return std::to_string(getpid()); }
};

TEST_F(Logging, ConsoleLinesByteForByte) {
    const std::string p = pid();
    EXPECT_EQ(capture_stdout([] { critic("x=%d", 1); }),
              "\33[1;35m<" + p + ">\33[0;39m \33[0;35m[hvrad] x=1\33[0;39m\n");
    EXPECT_EQ(capture_stdout([] { error("e"); }), "\33[1;31m<" + p + ">\33[0;39m \33[0;31m[hvrad] e\33[0;39m\n");
    EXPECT_EQ(capture_stdout([] { warning("w"); }), "\33[1;33m<" + p + ">\33[0;39m \33[0;33m[hvrad] w\33[0;39m\n");
    EXPECT_EQ(capture_stdout([] { debug("d\n"); }),
              "\33[1;34m<" + p + ">\33[0;39m \33[0;34m[hvrad] d\n\33[0;39m\n");
    gverbose = 1;
    EXPECT_EQ(capture_stdout([] { verbose_debug("v"); }), "\33[1;34m<" + p + ">\33[0;39m \33[0;34mv\33[0;39m\n");
    EXPECT_EQ(capture_stdout([] { verbose_info("i"); }), "\33[1;32m<" + p + ">\33[0;39m \33[0;32mi\33[0;39m\n");
    EXPECT_EQ(capture_stdout([] { info("plain"); }), "\33[1;30m\33[0;39m plain\n");
    ghvra_ipaddress = "10.0.0.5";
    EXPECT_EQ(capture_stdout([] { info("plain"); }), "\33[1;30m'10.0.0.5'\33[0;39m plain\n");
    EXPECT_EQ(capture_stdout([] { verbose_info("i"); }),
              "\33[1;32m<" + p + ">'10.0.0.5'\33[0;39m \33[0;32mi\33[0;39m\n");
    const unsigned char bytes[] = {0x00, 0x0a, 0xff};
    EXPECT_EQ(capture_stdout([&] { byteinfo(bytes, 3); }), "\33[1;30m'10.0.0.5'\33[0;39m 00 0a ff \n");
    EXPECT_EQ(capture_stdout([] { logged_info("only syslog"); }), "");
    EXPECT_EQ(capture_stdout([] { info_isa("nothing %d", 1); }), "");
}

TEST_F(Logging, LevelsDecideWhoWrites) {
    struct Row {
        int level;
        int verbose;
        bool error_writes, warning_writes, debug_writes, verbose_debug_writes, verbose_info_writes;
    };
    const Row rows[] = {
        {0, 0, false, false, false, false, false}, {1, 0, true, false, false, false, false},
        {2, 0, true, true, false, false, false},   {3, 0, true, true, true, false, false},
        {3, 1, true, true, true, true, true},      {0, 1, false, false, false, false, true},
    };
    for (const auto& r : rows) {
        ghvra_log_level = r.level;
        gverbose = r.verbose;
        EXPECT_EQ(!capture_stdout([] { error("x"); }).empty(), r.error_writes) << r.level;
        EXPECT_EQ(!capture_stdout([] { warning("x"); }).empty(), r.warning_writes) << r.level;
        EXPECT_EQ(!capture_stdout([] { debug("x"); }).empty(), r.debug_writes) << r.level;
        EXPECT_EQ(!capture_stdout([] { verbose_debug("x"); }).empty(), r.verbose_debug_writes) << r.level;
        EXPECT_FALSE(capture_stdout([] { critic("x"); }).empty());
        // The predicates say what the lines do: -v alone decides a verbose line.
        bool verbose_said = false;
        bool info_said = false;
        EXPECT_EQ(!capture_stdout([&] {
                      verbose_said = verbose_info_enabled();
                      verbose_info("x");
                  }).empty(),
                  r.verbose_info_writes)
            << r.level;
        EXPECT_EQ(verbose_said, r.verbose_info_writes) << r.level;
        EXPECT_FALSE(capture_stdout([&] {
                         info_said = info_enabled();
                         info("x");
                     }).empty());
        EXPECT_TRUE(info_said) << r.level;
    }
}

TEST_F(Logging, LongMessageCutOnlyInSyslog) {
    const std::string long_text(2000, 'L');
    const std::string console = capture_stdout([&] { error("%s", long_text.c_str()); });
    EXPECT_NE(console.find(long_text), std::string::npos);
    ASSERT_TRUE(wait_for_syslog(std::string(100, 'L')));
    const auto entries = syslog_entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().message, std::string(1023, 'L'));
}

TEST_F(Logging, SyslogCopyIsDataNotFormat) {
    capture_stdout([] { error("value %s", "has %s and %d inside"); });
    ASSERT_TRUE(wait_for_syslog("value has %s and %d inside"));
    const auto entries = syslog_entries();
    EXPECT_EQ(entries.back().priority, LOG_LOCAL0 | LOG_ERR);
    EXPECT_NE(syslog_lines().back().find("[hvrad]["), std::string::npos);
}

TEST_F(Logging, MaskPerLevel) {
    const struct {
        int level;
        int mask;
    } masks[] = {{0, 4}, {1, 12}, {2, 28}, {3, 156}, {7, 12}, {-1, 12}};
    for (const auto& m : masks) {
        int current = 0;
        setloggermask(m.level, current);
        EXPECT_EQ(current, m.mask) << m.level;
    }
    // Level 0: logged_info (LOG_ERR) is handed to syslog but the mask drops it.
    setloggermask(0, ghvra_current_logger_mask);
    ghvra_log_level = 0;
    logged_info("dropped-by-mask");
    critic("passes-the-mask");
    ASSERT_TRUE(wait_for_syslog("passes-the-mask"));
    EXPECT_FALSE(syslog_contains("dropped-by-mask"));
}

// A program run from a shell: its own name, the pid only when verbose, info
// lines only when verbose, and nothing in syslog.
TEST_F(Logging, ShellConsoleKeepsToTheConsole) {
    const ConsoleRun run = run_with_console([] {
        use_shell_console("[hvracmd] ");
        gverbose = 0;
        error("shell-error %d", 1);
        info("shell-info hidden");
        gverbose = 1;
        error("shell-error %d", 2);
        info("shell-info %d", 3);
        verbose_info("shell-verbose");
        _exit(0);
    });
    const std::string p = std::to_string(run.pid);
    EXPECT_EQ(run.console, "\33[0;31m[hvracmd] shell-error 1\33[0;39m\n"
                           "\33[1;31m<" + p + ">\33[0;39m \33[0;31m[hvracmd] shell-error 2\33[0;39m\n"
                           "\33[1;30m<" + p + ">\33[0;39m shell-info 3\n"
                           "\33[1;32m<" + p + ">\33[0;39m \33[0;32mshell-verbose\33[0;39m\n");
    ASSERT_TRUE(syslog_caught_up());
    EXPECT_FALSE(syslog_contains("shell-error"));
}

TEST_F(Logging, SetLoggerMaskReportsPreviousMask) {
    int current = 0;
    setloggermask(2, current);
    gverbose = 1;
    int previous = 0;
    const std::string out = capture_stdout([&] { previous = setloggermask(0, current); });
    EXPECT_EQ(previous, 28);
    EXPECT_NE(out.find("[hvrad] Syslog mask set: previous <28>, current <4>"), std::string::npos);
}

// A console that is open but takes nothing now: a child logs `lines` info
// lines with the console's far end unread, and must get to its end without
// waiting; what reached the console are whole lines, and the lines that did
// not are counted in syslog once a copy goes through again (after the test
// has read everything).
enum class ConsoleKind { Pipe, SmallPipe, Socket, File };

struct FullConsoleRun {
    std::string console;      // what the far end received
    bool finished = false;    // the child logged every line without waiting
    std::string began;        // the syslog line that said drops began, if any
    long dropped = -1;        // the counts of the lines after them, summed; -1: none
    int began_lines = 0;      // how often syslog said the drops began
    int counted_lines = 0;    // how often it told a count
};

// `traced`: the lines go through console_print, as a daemon's traces do.
// `rounds`: the lines, the drain and the line after it, so many times over.
FullConsoleRun log_into_unread_console(ConsoleKind kind, int lines, size_t length, bool held, bool traced = false,
                                       int rounds = 1) {
    FullConsoleRun run;
    int ends[2] = {-1, -1};
    if (kind == ConsoleKind::Socket) {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    } else if (kind == ConsoleKind::File) {
        char path[] = "/tmp/console-XXXXXX";
        ends[1] = mkstemp(path);
        ends[0] = open(path, O_RDONLY | O_CLOEXEC);
        unlink(path);
    } else {
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        if (kind == ConsoleKind::SmallPipe) {
            EXPECT_EQ(fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
        }
    }
    UniqueFd far_end(ends[0]);
    UniqueFd console(ends[1]);
    int done[2], go[2];
    EXPECT_EQ(pipe2(done, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(go, O_CLOEXEC), 0);
    UniqueFd done_read(done[0]), done_write(done[1]), go_read(go[0]), go_write(go[1]);
    fflush(nullptr);
    Process child = Process::fork_function([&] {
        dup2(console.get(), STDOUT_FILENO);
        const std::string filler(length, 'x');
        for (int round = 0; round < rounds; ++round) {
        {
            std::optional<ConsoleHold> hold;
            if (held) hold.emplace();
            for (int i = 0; i < lines; ++i) {
                if (traced)
                    console_print("\33[1;30m\33[0;39m L%05d-%s-%05d\n", i, filler.c_str(), i);
                else
                    info("L%05d-%s-%05d", i, filler.c_str(), i);
            }
        }
        char c = 'd';
        if (write(done_write.get(), &c, 1) != 1 || read(go_read.get(), &c, 1) != 1) return 1;
        info("after the drain");
        }
        return 0;
    });
    console.reset();
    done_write.reset();
    go_read.reset();
    // Everything the console holds, then the line after the drain.
    fcntl(far_end.get(), F_SETFL, O_NONBLOCK);
    char buffer[65536];
    const auto drain = [&] {
        for (ssize_t n; (n = read(far_end.get(), buffer, sizeof buffer)) > 0;) run.console.append(buffer, n);
    };
    for (int round = 0; round < rounds; ++round) {
        pollfd finished{done_read.get(), POLLIN, 0};
        run.finished = poll(&finished, 1, 60000) == 1;
        if (!run.finished) return run;
        char c;
        EXPECT_EQ(read(done_read.get(), &c, 1), 1);
        // The line after the drain may still be on its way: the next round's lines wait behind it.
        drain();
        EXPECT_EQ(write(go_write.get(), "g", 1), 1);
    }
    EXPECT_TRUE(exited_with(child.wait(), 0));
    drain();
    EXPECT_NE(run.console.find("after the drain"), std::string::npos);
    EXPECT_TRUE(syslog_caught_up());
    const std::string own = "[" + std::to_string(child.pid()) + "]: ";
    for (const auto& line : syslog_lines()) {
        if (line.find(own + "logging->console standard output is full") != std::string::npos) {
            run.began = line;
            ++run.began_lines;
        }
        std::smatch m;
        static const std::regex told(R"(takes lines again: (\d+) console copies of log lines were dropped)");
        if (line.find(own) != std::string::npos && std::regex_search(line, m, told)) {
            run.dropped = std::max(run.dropped, 0L) + std::stol(m[1]);
            ++run.counted_lines;
        }
    }
    return run;
}

// The lines of `console` that are whole ("L<n>-x...x-<n>", n the same);
// a line that is anything else fails the test.
int whole_lines(const std::string& console, size_t length) {
    const std::regex whole("\33\\[1;30m\33\\[0;39m L(\\d{5})-x{" + std::to_string(length) + "}-(\\d{5})");
    int count = 0;
    std::istringstream in(console);
    for (std::string line; std::getline(in, line);) {
        if (line == "\33[1;30m\33[0;39m after the drain") continue;
        std::smatch m;
        if (std::regex_match(line, m, whole) && m[1] == m[2]) {
            ++count;
        } else {
            ADD_FAILURE() << "a torn line: " << line.substr(0, 80) << "... (" << line.size() << " bytes)";
        }
    }
    return count;
}

// One run of log_into_unread_console.
struct ConsoleCase {
    const char* label;
    ConsoleKind kind;
    int lines;
    size_t length;
    bool held = false;
    bool traced = false;
    int rounds = 1;
    FullConsoleRun run() const { return log_into_unread_console(kind, lines, length, held, traced, rounds); }
};

TEST_F(Logging, AConsoleThatTakesNothingNowDropsWholeLinesAndSyslogCountsThem) {
    // The shipped log level's mask (critical and error lines): syslog is the
    // record of what the console lost, so its lines about the drops pass it.
    setloggermask(1, ghvra_current_logger_mask);
    const ConsoleCase cases[] = {
        {"pipe", ConsoleKind::Pipe, 2000, 100, false, false, 1},
        {"socket", ConsoleKind::Socket, 2000, 100, false, false, 1},
        // A held batch of lines longer than PIPE_BUF goes in pieces that end at a line's end.
        {"held lines into a small pipe", ConsoleKind::SmallPipe, 200, 100, true, false, 1},
        {"a daemon's traces", ConsoleKind::Pipe, 2000, 100, false, true, 1},
        // Each time the drops begin anew, syslog says so anew.
        {"a pipe filled twice", ConsoleKind::Pipe, 2000, 100, false, false, 2},
    };
    for (const auto& c : cases) {
        const FullConsoleRun run = c.run();
        ASSERT_TRUE(run.finished) << c.label << ": the process waited for its console";
        const int kept = whole_lines(run.console, c.length);
        EXPECT_GT(kept, 0) << c.label;
        EXPECT_GT(run.dropped, 0) << c.label;
        EXPECT_EQ(kept + run.dropped, c.lines * c.rounds) << c.label << ": every line is kept or counted";
        EXPECT_EQ(run.began_lines, c.rounds) << c.label;
        EXPECT_EQ(run.counted_lines, c.rounds) << c.label;
        EXPECT_NE(run.began.find("console copies of log lines that do not fit are dropped, syslog goes on"),
                  std::string::npos)
            << c.label;
    }
}

// Whether this kernel takes RWF_NOWAIT on a pipe write. qemu-user answers
// EOPNOTSUPP for it, and the console then goes by a zero poll alone, which
// counts a pipe's pages, not the room left in the page last written.
bool pipes_take_nowait_writes() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    UniqueFd far_end(ends[0]);
    UniqueFd near_end(ends[1]);
    char byte = '\n';
    iovec piece{&byte, 1};
    return pwritev2(near_end.get(), &piece, 1, -1, RWF_NOWAIT) == 1;
}

// A regular file takes every line; so does a pipe while it has room, also
// the room left in the page that its last write began (where the kernel
// takes writes that must not wait).
TEST_F(Logging, AConsoleWithRoomKeepsEveryLine) {
    std::vector<ConsoleCase> cases = {
        {"file", ConsoleKind::File, 2000, 100},
        {"pipe with room", ConsoleKind::Pipe, 40, 20},
    };
    if (pipes_take_nowait_writes()) {
        cases.push_back({"one-page pipe", ConsoleKind::SmallPipe, 40, 20});
    } else {
        std::printf("this kernel (an emulator's) refuses RWF_NOWAIT on pipes: the one-page pipe's row is not run\n");
    }
    for (const auto& c : cases) {
        const FullConsoleRun run = c.run();
        ASSERT_TRUE(run.finished) << c.label;
        EXPECT_EQ(whole_lines(run.console, c.length), c.lines) << c.label;
        EXPECT_EQ(run.dropped, -1) << c.label;
        EXPECT_EQ(run.began, "") << c.label;
    }
}

// A line longer than PIPE_BUF goes in pieces of PIPE_BUF; once one does not
// fit, the rest of the line is dropped and counted as one line.
TEST_F(Logging, ALongLineIntoAFullConsoleLosesItsRest) {
    const size_t length = 3 * PIPE_BUF;
    const FullConsoleRun run = log_into_unread_console(ConsoleKind::SmallPipe, 1, length, false);
    ASSERT_TRUE(run.finished) << "the process waited for its console";
    const std::string head = "\33[1;30m\33[0;39m L00000-" + std::string(PIPE_BUF - 22, 'x');
    EXPECT_EQ(run.console.substr(0, head.size()), head);
    EXPECT_EQ(run.console.substr(head.size()), "\33[1;30m\33[0;39m after the drain\n");
    EXPECT_EQ(run.dropped, 1);
}

// A caller may log between a failed call and its look at errno: a log line
// whose console write failed (a console gone, a pipe full) leaves errno as
// the caller had it.
TEST_F(Logging, ALineWhoseConsoleWriteFailedLeavesTheCallersErrno) {
    enum class Console { Gone, Full };
    const struct {
        const char* label;
        Console console;
        bool with_syslog_copy;  // error() also sends its syslog copy; info() has none
    } cases[] = {
        {"gone console, error line", Console::Gone, true},
        {"gone console, info line", Console::Gone, false},
        {"full pipe, error line", Console::Full, true},
        {"full pipe, info line", Console::Full, false},
    };
    for (const auto& c : cases) {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        UniqueFd far_end(ends[0]);
        UniqueFd console(ends[1]);
        if (c.console == Console::Gone) {
            far_end.reset();
        } else {
            ASSERT_EQ(fcntl(console.get(), F_SETPIPE_SZ, 4096), 4096);
            const std::string page(4096, 'p');
            ASSERT_EQ(write(console.get(), page.data(), page.size()), 4096);
        }
        Process child = Process::fork_function([&] {
            dup2(console.get(), STDOUT_FILENO);
            errno = EXDEV;
            if (c.with_syslog_copy)
                error("errno case: %s", c.label);
            else
                info("errno case: %s", c.label);
            return errno == EXDEV ? 0 : 1;
        });
        EXPECT_TRUE(exited_with(child.wait(), 0)) << c.label << ": errno changed by the log line";
    }
}

// The start banner is console output like any line: a suite started with its
// standard output or error a full pipe nobody reads goes on past it (the
// banner dropped there, and the drop told in syslog), and a console with
// room gets it whole.
TEST_F(Logging, TheStartBannerNeverWaitsForAFullConsole) {
    const struct {
        const char* label;
        bool out_full;
        bool err_full;
    } cases[] = {
        {"room on both", false, false},
        {"standard output full", true, false},
        {"standard error full", false, true},
    };
    const std::string page(4096, 'p');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        UniqueFd ends[2][2];
        for (auto& end : ends) {
            int fds[2];
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
            end[0].reset(fds[0]);
            end[1].reset(fds[1]);
            ASSERT_EQ(fcntl(end[1].get(), F_SETPIPE_SZ, 4096), 4096);
            ASSERT_EQ(fcntl(end[0].get(), F_SETFL, O_NONBLOCK), 0);
        }
        for (int i = 0; i < 2; ++i)
            if (i == 0 ? c.out_full : c.err_full) {
                ASSERT_EQ(write(ends[i][1].get(), page.data(), page.size()), 4096);
            }
        Process child = Process::fork_function([&] {
            dup2(ends[0][1].get(), STDOUT_FILENO);
            dup2(ends[1][1].get(), STDERR_FILENO);
            console_changed();
            banner(stdout);
            return 0;
        });
        EXPECT_TRUE(exited_with(child.wait(), 0));
        // Syslog is the record of the banner a full console lost.
        if (c.out_full || c.err_full) {
            EXPECT_TRUE(wait_for_syslog("[" + std::to_string(child.pid()) +
                                        "]: logging->console standard output is full"))
                << read_file(getenv("HVRA_SANDBOX_SYSLOG"));
        }
        std::string got[2];
        for (int i = 0; i < 2; ++i) {
            char buffer[8192];
            for (ssize_t n; (n = read(ends[i][0].get(), buffer, sizeof buffer)) > 0;)
                got[i].append(buffer, static_cast<size_t>(n));
        }
        const std::string out = c.out_full ? page : "\n[hvrad]. Halvora FSM Daemon Server.\n";
        EXPECT_EQ(got[0], out);
        if (c.err_full) {
            EXPECT_EQ(got[1], page);
        } else {
            EXPECT_EQ(got[1].rfind("Version ", 0), 0u) << got[1];
        }
    }
}

// The race that RWF_NOWAIT closes: poll says the pipe has room, a sibling
// takes it, and a plain write would then wait for a reader that may never
// read. A pipe that refuses the piece with EAGAIN drops it and counts it; no
// plain write follows, however much room poll reports.
int plain_writes = 0;

TEST_F(Logging, APipeThatRefusesTheNowaitPieceDropsItWithoutAPlainWrite) {
    const ConsoleRun run = run_with_console([] {
        console_calls.pwritev2 = [](int, const iovec*, int, off_t, int) -> ssize_t {
            errno = EAGAIN;
            return -1;
        };
        console_calls.write = [](int fd, const void* bytes, size_t size) {
            ++plain_writes;
            return ::write(fd, bytes, size);
        };
        info("refused piece");
        const int writes = plain_writes;
        console_calls = {::pwritev2, ::poll, ::write};
        info("the next piece");
        _exit(writes);
    });
    EXPECT_TRUE(exited_with(run.status, 0)) << describe_status(run.status) << " (plain writes)";
    EXPECT_EQ(run.console, "\33[1;30m\33[0;39m the next piece\n");
    const std::string own = "[" + std::to_string(run.pid) + "]: ";
    EXPECT_TRUE(wait_for_syslog(own + "logging->console standard output takes lines again: 1 console copies of log "
                                      "lines were dropped"));
}

// A console nobody reads takes no copies: on /dev/null no line is written
// (nor formatted: no console call at all), while the syslog copy of a line the
// mask keeps still goes out.
int console_calls_made = 0;

TEST_F(Logging, AConsoleOnDevNullIsNeverWrittenButSyslogStillIs) {
    const ConsoleRun run = run_with_console([] {
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devnull < 0 || dup2(devnull, STDOUT_FILENO) < 0) _exit(2);
        console_changed();
        console_calls.pwritev2 = [](int, const iovec*, int, off_t, int) -> ssize_t {
            ++console_calls_made;
            return -1;
        };
        console_calls.poll = [](pollfd*, nfds_t, int) {
            ++console_calls_made;
            return 0;
        };
        console_calls.write = [](int, const void*, size_t size) {
            ++console_calls_made;
            return static_cast<ssize_t>(size);
        };
        gverbose = 1;
        info("nobody reads %s", "this");
        verbose_info("nor this");
        error("devnull-error-still-in-syslog");
        debug("devnull-debug-still-in-syslog");
        const unsigned char bytes[] = {1, 2};
        byteinfo(bytes, 2);
        _exit(console_calls_made);
    });
    EXPECT_TRUE(exited_with(run.status, 0)) << describe_status(run.status) << " (console calls)";
    const std::string own = "[" + std::to_string(run.pid) + "]: ";
    EXPECT_TRUE(wait_for_syslog(own + "devnull-error-still-in-syslog"));
    EXPECT_TRUE(wait_for_syslog(own + "devnull-debug-still-in-syslog"));
}

// Standard output is looked at once: a process that puts another file there
// says so (console_changed), and a forked child looks again by itself.
TEST_F(Logging, StandardOutputIsLookedAtAgainAfterConsoleChangedAndInAForkedChild) {
    const ConsoleRun run = run_with_console([] {
        const int pipe_end = dup(STDOUT_FILENO);
        const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (pipe_end < 0 || devnull < 0 || dup2(devnull, STDOUT_FILENO) < 0) _exit(2);
        console_changed();
        info("lost on /dev/null");
        dup2(pipe_end, STDOUT_FILENO);
        info("still taken for /dev/null");
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            info("a child looks again");
            _exit(0);
        }
        if (!exited_with(wait_for_exit(child), 0)) _exit(3);
        console_changed();
        info("seen after console_changed");
        _exit(0);
    });
    EXPECT_TRUE(exited_with(run.status, 0)) << describe_status(run.status);
    EXPECT_EQ(run.console, "\33[1;30m\33[0;39m a child looks again\n\33[1;30m\33[0;39m seen after console_changed\n");
}

TEST(Banner, UsageGoesToStandardError) {
    const std::string err = capture_stderr([] { usage("hvrad"); });
    EXPECT_EQ(err.rfind("\n[hvrad]. Halvora FSM Daemon Server.\nVersion 3.0.18_pellix [rev.821]. (0)(0) ", 0), 0u);
    EXPECT_NE(err.find("Usage: 'hvrad' [-v] -f file \nOptions:\n   -v: verbose\n"
                       "   -f: configuration file name with full path\n\n"),
              std::string::npos);
}

TEST(Allocation, FailureLogsAndRaisesSigsegv) {
    // The emulator keeps RLIMIT_AS to itself (the limit would bind its own
    // memory), so the allocation cannot be made to fail there.
    if (under_emulation()) GTEST_SKIP() << "qemu-user does not apply RLIMIT_AS to the program";
    openlogfile();
    Process child = Process::fork_function([] {
        signal(SIGSEGV, SIG_DFL);
        rlimit lim {64 << 20, 64 << 20};
        setrlimit(RLIMIT_AS, &lim);
        void* p = xmalloc(512 << 20);
        return p ? 0 : 1;
    });
    const int status = child.wait();
    EXPECT_TRUE(killed_by(status, SIGSEGV)) << status;
    EXPECT_TRUE(wait_for_syslog("xmalloc failed for size=536870912, for process " + std::to_string(child.pid())));
}

}  // namespace

// Console bytes, the syslog copy as the sandbox's /dev/log catcher receives
// it, the level rules and the allocation failure path.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <syslog.h>
#include <unistd.h>

#include <csignal>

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
        bool error_writes, warning_writes, debug_writes, verbose_debug_writes;
    };
    const Row rows[] = {
        {0, 0, false, false, false, false}, {1, 0, true, false, false, false}, {2, 0, true, true, false, false},
        {3, 0, true, true, true, false},    {3, 1, true, true, true, true},
    };
    for (const auto& r : rows) {
        ghvra_log_level = r.level;
        gverbose = r.verbose;
        EXPECT_EQ(!capture_stdout([] { error("x"); }).empty(), r.error_writes) << r.level;
        EXPECT_EQ(!capture_stdout([] { warning("x"); }).empty(), r.warning_writes) << r.level;
        EXPECT_EQ(!capture_stdout([] { debug("x"); }).empty(), r.debug_writes) << r.level;
        EXPECT_EQ(!capture_stdout([] { verbose_debug("x"); }).empty(), r.verbose_debug_writes) << r.level;
        EXPECT_FALSE(capture_stdout([] { critic("x"); }).empty());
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

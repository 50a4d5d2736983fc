// Outside programs run without a shell, and the caller learns how they ended,
// also in processes that ignore SIGCHLD as every launched process does.
#include "child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "testsupport.h"

namespace {

using hvratest::read_file;
using hvratest::write_file;

TEST(ChildProcess, ReportsHowTheChildEnded) {
    struct Case {
        const char* script;
        ChildStatus::Kind kind;
        // The exit status when the kind is Exited, otherwise the number of the signal that ended
        // or stopped the child.
        int value;
    };
    const Case cases[] = {
        {"exit 0", ChildStatus::Kind::Exited, 0},
        {"exit 3", ChildStatus::Kind::Exited, 3},
        {"kill -TERM $$", ChildStatus::Kind::Signaled, SIGTERM},
        {"kill -STOP $$", ChildStatus::Kind::Stopped, SIGSTOP},
    };
    for (const auto& c : cases) {
        // In the scripts $$ is the shell's own pid, so the child signals itself and no timing is
        // involved.
        auto child = ChildProcess::spawn("/bin/sh", {"sh", "-c", c.script});
        ASSERT_TRUE(child.started());
        const ChildStatus st = child.wait();
        EXPECT_EQ(st.kind, c.kind) << c.script;
        EXPECT_EQ(st.value, c.value) << c.script;
        EXPECT_EQ(st.succeeded(), c.kind == ChildStatus::Kind::Exited && c.value == 0);
        // A stopped child is still owned: its owner kills and reaps it.
    }
}

TEST(ChildProcess, EveryValueIsOneArgumentAndNoShellRunsIt) {
    // The brackets make argument borders and an empty argument visible: "a b" must arrive as one
    // <a b>, and "" as <>.
    write_file("/tmp/argv.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done > /tmp/argv.out\n", 0755);
    auto child = ChildProcess::spawn("/tmp/argv.sh", {"argv.sh", "a b", "; touch /tmp/pwned", "$(id)", ""});
    ASSERT_TRUE(child.wait().succeeded());
    EXPECT_EQ(read_file("/tmp/argv.out"), "<a b>\n<; touch /tmp/pwned>\n<$(id)>\n<>\n");
    EXPECT_FALSE(hvratest::path_exists("/tmp/pwned"));
}

TEST(ChildProcess, ExecFailureRunsTheCallbackInTheChildAndEndsWithItsStatus) {
    ChildProcess::Options options;
    // The callback runs in the child, where a variable it set would not reach the test; a file
    // carries the errno across.
    options.on_exec_failure = [](int err) { write_file("/tmp/execfail", std::to_string(err)); };
    options.exec_failure_status = 7;
    auto child = ChildProcess::spawn("/nonexistent/program", {"program"}, options);
    const ChildStatus st = child.wait();
    EXPECT_EQ(st.kind, ChildStatus::Kind::Exited);
    EXPECT_EQ(st.value, 7);
    EXPECT_EQ(read_file("/tmp/execfail"), std::to_string(ENOENT));

    // The callback and status 7 stay set, so a failed lookup of the bare name would end with 7 and
    // not count as success.
    options.search_path = true;
    auto found = ChildProcess::spawn("true", {"true"}, options);
    EXPECT_TRUE(found.wait().succeeded());
}

TEST(ChildProcess, ExitStatusSurvivesAnIgnoredSigchld) {
    // With SIGCHLD ignored the kernel discards an ended child's status, and a plain waitpid would
    // fail with ECHILD instead of giving 5.
    signal(SIGCHLD, SIG_IGN);
    auto child = ChildProcess::spawn("/bin/sh", {"sh", "-c", "exit 5"});
    const ChildStatus st = child.wait();
    EXPECT_EQ(st.kind, ChildStatus::Kind::Exited);
    EXPECT_EQ(st.value, 5);
    struct sigaction now {};
    sigaction(SIGCHLD, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << "the disposition is put back after the child was reaped";
    signal(SIGCHLD, SIG_DFL);
}

TEST(ChildProcess, OwnerKillsAChildItNeverWaitedFor) {
    pid_t pid;
    {
        auto child = ChildProcess::spawn("/bin/sleep", {"sleep", "600"});
        pid = child.pid();
        // Zero or a negative pid would make the later kill address a group of processes.
        ASSERT_GT(pid, 0);
    }
    // Signal 0 only probes for the pid; a zombie would still be found, so failure shows the child
    // was reaped too.
    EXPECT_NE(kill(pid, 0), 0) << "killed and reaped";
}

}  // namespace

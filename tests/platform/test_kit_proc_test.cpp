// The test kit that every process test leans on: a wait for a ready sign
// that must not pass for a process that died or never showed it, a stop that
// must end a process that ignores SIGTERM, and the stand-in scripts, which
// must record their call and end as told wherever they are installed. A
// fault here would let process tests pass against a dead server or hang.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "emulation.h"
#include "testsupport.h"

namespace {

using namespace hvratest;

int print_and(const char* text, bool stay) {
    printf("%s", text);
    fflush(stdout);
    if (stay)
        for (;;) pause();
    return 3;
}

TEST(ProcessUnderTest, ReadyOnlyForARunningProcessThatShowedItsSign) {
    struct Case {
        const char* name;
        const char* printed;
        bool stays;
        ReadySign sign;
        std::string failure;  // "" when ready
    };
    // The wait the failure reports: ready() stretches it under the emulator.
    const std::string waited = std::to_string(emulation_stretched(2s).count()) + " ms";
    const Case cases[] = {
        {"line shown", "loop started pid=7\n", true, prints("loop started"), ""},
        {"every line shown", "b\na\n", true, prints_all({"a", "b"}), ""},
        {"one line missing", "a\n", true, prints_all({"a", "b"}), "gave no sign within " + waited + " that it printed 'a' 'b'"},
        {"ended first", "", false, prints("loop started"), "ended (exit status 3) before it printed 'loop started'"},
        {"shown, then ended", "loop started\n", false, prints("loop started"), "ended (exit status 3)"},
        {"condition", "", true, when("the sky is blue", [] { return false; }), "within " + waited + " that the sky is blue"},
    };
    for (const auto& c : cases) {
        Process p = Process::start_body(c.name, [&c] { return print_and(c.printed, c.stays); });
        if (!c.stays) p.wait();  // the sign must not count once the process is gone
        // Long enough for a forked child to print on a loaded machine or
        // under the emulator of a cross build.
        const auto result = p.ready(c.sign, 2s);
        EXPECT_EQ(static_cast<bool>(result), c.failure.empty()) << c.name << ": " << result.message();
        EXPECT_NE(std::string(result.message()).find(c.failure), std::string::npos) << c.name << ": " << result.message();
    }
}

TEST(ProcessUnderTest, ReadyWhenItsSocketAccepts) {
    const std::string path = "/tmp/kit.socket";
    Process p = Process::start_body("listener", [path] {
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) return 1;
        for (;;) close(accept(s, nullptr, nullptr));
    });
    EXPECT_TRUE(p.ready(accepts(path)));
    EXPECT_FALSE(Process::start_body("silent", [] { return print_and("", true); }).ready(accepts("/tmp/none"), 200ms));
}

TEST(ProcessUnderTest, StopEndsEvenAProcessThatIgnoresSigterm) {
    Process polite = Process::start_body("polite", [] { return print_and("", true); });
    EXPECT_TRUE(killed_by(polite.stop(), SIGTERM));
    Process stubborn = Process::start_body("stubborn", [] {
        signal(SIGTERM, SIG_IGN);
        return print_and("ignoring\n", true);
    });
    ASSERT_TRUE(stubborn.ready(prints("ignoring")));
    EXPECT_TRUE(killed_by(stubborn.stop(200ms), SIGKILL));
    EXPECT_FALSE(process_alive(stubborn.pid())) << "reaped";
    Process ended = Process::start_body("ended", [] { return 4; });
    ended.wait();
    EXPECT_TRUE(exited_with(ended.stop(), 4));
}

TEST(ProcessUnderTest, ProgramGetsItsEnvironmentNoInputAndNoBlockedSignals) {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    // cat ends at once on /dev/null; the sleep must then die of the SIGTERM
    // that this process blocks.
    Process p = Process::start_program("shell", {"sh", "-c", "cat; echo \"value=$KIT_VALUE\"; exec sleep 60"},
                                       {{"KIT_VALUE", "a b"}});
    sigprocmask(SIG_UNBLOCK, &term, nullptr);
    ASSERT_TRUE(p.ready(prints("value=a b\n")));
    EXPECT_TRUE(killed_by(p.stop(), SIGTERM));
}

// Each stand-in that records its call, with the files it is told through.
struct Standin {
    const char* name;
    const char* record;
    const char* exit_file;
    const char* record_suffix;  // what follows the arguments on the line
};
const Standin kRecorders[] = {
    {"hvraswapdatabase.sh", "/var/run/hvraswapdatabase.calls", "/var/run/hvraswapdatabase.exit", ""},
    {"hvraswapconfiguration.sh", "/var/run/hvraswapconfiguration.calls", "/var/run/hvraswapconfiguration.exit", ""},
    {"hvraflushdatabase-recorder.sh", "/var/run/hvraflushdatabase.calls", "/var/run/hvraflushdatabase.exit",
     " none"},
};

TEST(Standins, RecordTheirCallAndEndAsToldWhereverInstalled) {
    for (const auto& s : kRecorders) {
        // Installed as the tests install them, in a folder of its own, and
        // run from another working folder: the preamble is found beside it.
        const std::string script = "/tmp/kit-" + std::string(s.name) + "/bin/" + s.name;
        install_standin(s.name, script);
        for (const std::string told : {"", "3\n", "5", "KILL\n"}) {
            unlink(s.record);
            unlink(s.exit_file);
            if (!told.empty()) write_file(s.exit_file, told);
            Process p = Process::start_program(s.name, {"sh", "-c", "cd / && exec \"$0\" \"$@\"", script, "a b",
                                                        "back\\tslash", ""});
            const int status = p.wait();
            if (told.rfind("KILL", 0) == 0)
                EXPECT_TRUE(killed_by(status, SIGKILL)) << s.name << " " << describe_status(status);
            else
                EXPECT_TRUE(exited_with(status, told.empty() ? 0 : std::stoi(told)))
                    << s.name << " told '" << told << "': " << describe_status(status) << "\n" << p.output();
            EXPECT_EQ(read_file(s.record), "<a b><back\\tslash><>" + std::string(s.record_suffix) + "\n")
                << s.name << " told '" << told << "'";
        }
        unlink(s.exit_file);
    }
}

// A copy of the swap stand-in that a box runs as its script runs as the
// suite's user, who may not write /var/run where the record goes: the call
// goes unrecorded (a line on standard error says so) and the database is
// copied all the same.
TEST(Standins, TheSwapScriptCopiesWhereItMayNotRecordItsCall) {
    const std::string folder = "/tmp/kit-user";
    const std::string script = folder + "/bin/hvraswapdatabase.sh";
    install_standin("hvraswapdatabase.sh", script);
    make_dirs(folder + "/flash");
    write_file(folder + "/ram.db", "the RAM-disk copy\n", 0644);
    ASSERT_EQ(chown((folder + "/flash").c_str(), 65534, 65534), 0);
    unlink("/var/run/hvraswapdatabase.calls");
    Process p = Process::start_program("swap script", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                       script, folder + "/ram.db", folder + "/flash/Halvora.db", "1"});
    const int status = p.wait();
    EXPECT_TRUE(exited_with(status, 0)) << describe_status(status) << "\n" << p.output();
    EXPECT_EQ(read_file(folder + "/flash/Halvora.db"), "the RAM-disk copy\n");
    EXPECT_NE(p.output().find("cannot record the call in /var/run/hvraswapdatabase.calls"), std::string::npos)
        << p.output();
    EXPECT_FALSE(path_exists("/var/run/hvraswapdatabase.calls"));
}

}  // namespace

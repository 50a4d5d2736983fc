// The launchers as processes: the signal state and process group a child gets
// (and what a launcher inside a launched process hands on), its wait before
// the body, its exit status, a failed fork, and the texts of the rows with
// their own wording. Each case runs in a forked process so that the test
// program's own signal state and log settings stay untouched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FSMCoreutil.h"
#include "bus_child_launchers.h"
#include "process_launcher.h"
#include "processes.h"
#include "testsupport.h"
#include "logging.h"

using namespace hvratest;

namespace {

// One line of what a process sees of its signal state and group.
std::string signal_state() {
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    std::string text = "mask:";
    for (int s = 1; s < SIGRTMAX; ++s)
        if (sigismember(&mask, s)) text += " " + std::to_string(s);
    const struct {
        int signo;
        const char* name;
    } dispositions[] = {{SIGTERM, "TERM"},        {SIGALRM, "ALRM"}, {SIGRTMAX - 1, "RTMAX-1"},
                        {SIGRTMAX - 2, "RTMAX-2"}, {SIGHUP, "HUP"},   {SIGCHLD, "CHLD"}};
    for (const auto& d : dispositions) {
        struct sigaction a {};
        sigaction(d.signo, nullptr, &a);
        text += std::string(" ") + d.name + "=" +
                (a.sa_handler == SIG_DFL ? "default" : a.sa_handler == SIG_IGN ? "ignore" : "handler");
    }
    text += getpgrp() == getpid() ? " leads its group" : " in another group";
    return text;
}

void caught(int) {}

// Written whole before the name appears, so a reader polling for the file
// never reads it half written.
void publish(const std::string& path, const std::string& text) {
    write_file(path + ".part", text);
    rename((path + ".part").c_str(), path.c_str());
}

long long monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

std::string without_colours(const std::string& text) { return std::regex_replace(text, std::regex("\33\\[[0-9;]*m"), ""); }

std::string with_pid(const std::string& line, pid_t pid) {
    return std::regex_replace(line, std::regex("%i"), std::to_string(pid));
}

TEST(Launchers, ChildGetsTheSavedSignalStateAndHandsIgnoreOnToItsOwnChildren) {
    Process caller = Process::fork_function([] {
        // As the watchdog leaves things: the state found at start saved, its
        // own handler installed and the five signals blocked.
        SavedSignals saved;
        sigemptyset(&saved.mask);
        sigaddset(&saved.mask, SIGUSR1);
        sigaction(SIGALRM, nullptr, &saved.action);
        struct sigaction handler {};
        handler.sa_handler = caught;
        sigset_t blocked = saved.mask;
        for (int s : {SIGTERM, SIGALRM, SIGRTMAX - 1, SIGRTMAX - 2, SIGHUP, SIGCHLD}) {
            sigaction(s, &handler, nullptr);
            if (s != SIGTERM) sigaddset(&blocked, s);
        }
        sigprocmask(SIG_SETMASK, &blocked, nullptr);

        const pid_t child = launch({.name = "start_FSMCore"}, saved, 0, 0, [] {
            publish("/tmp/child", signal_state());
            // A launcher run inside a launched process, as the core starts its trash process.
            launch(kFSMCoreTrashLauncher, handed_on_signals(), 0, 0, [] {
                publish("/tmp/grandchild", signal_state());
                return 0;
            });
            // It ends with its parent: stay until it has looked.
            return wait_until([] { return path_exists("/tmp/grandchild"); }) ? 0 : 1;
        });
        return child > 0 && wait_until([] { return path_exists("/tmp/grandchild"); }) ? 0 : 1;
    });
    ASSERT_TRUE(exited_with(caller.wait(), 0)) << caller.output();
    const std::string usr1 = "mask: " + std::to_string(SIGUSR1);
    EXPECT_EQ(read_file("/tmp/child"),
              usr1 + " TERM=default ALRM=default RTMAX-1=default RTMAX-2=default HUP=default CHLD=ignore leads its group");
    EXPECT_EQ(read_file("/tmp/grandchild"),
              usr1 + " TERM=ignore ALRM=ignore RTMAX-1=ignore RTMAX-2=ignore HUP=ignore CHLD=ignore leads its group");
}

TEST(Launchers, ChildrenOfALaunchedProcessEndWithIt) {
    // A gateway process with two bus children (one would ignore SIGTERM for
    // ever) and the core with its trash process, each killed outright.
    for (const LauncherRow* row : {&bus_child_launcher("start_SMSTOOLListenerDEFAULT"), &kFSMCoreTrashLauncher}) {
        Process parent = Process::fork_function([row] {
            std::string pids;
            for (int i = 0; i < 2; ++i)
                pids += std::to_string(launch(*row, handed_on_signals(), 0, 0, [] {
                    signal(SIGTERM, SIG_IGN);
                    for (;;) pause();
                    return 0;
                })) + "\n";
            publish("/tmp/children", pids);
            for (;;) pause();
            return 0;
        });
        ASSERT_TRUE(wait_until([] { return path_exists("/tmp/children"); }));
        std::vector<pid_t> children;
        std::istringstream listed(read_file("/tmp/children"));
        for (std::string line; std::getline(listed, line);) children.push_back(std::stoi(line));
        ASSERT_EQ(children.size(), 2u);
        for (pid_t child : children) EXPECT_TRUE(process_alive(child)) << row->name;
        kill(parent.pid(), SIGKILL);
        parent.wait();
        EXPECT_TRUE(wait_until([&] { return !process_alive(children[0]) && !process_alive(children[1]); }))
            << row->name;
        unlink("/tmp/children");
    }
}

TEST(Launchers, WatchdogProcessesRunTheirStopWhenTheWatchdogDies) {
    // A watchdog stand-in launches a process of each shape and is killed
    // outright (kill -9). The process must end, and through SIGTERM, so that
    // its own stop runs. The last row's watchdog is gone as soon as the
    // launch returns, perhaps before its child could ask to be told.
    struct Case {
        LauncherRow row;
        bool parent_leaves_at_once;
    };
    const Case cases[] = {
        {{.name = "start_FSMCore"}, false},
        {{.name = "start_HESANXGateway", .shape = LauncherShape::ProcessWithId}, false},
        {{.name = "start_FSMCore"}, true},
    };
    for (const Case& c : cases) {
        unlink("/tmp/launched");
        unlink("/tmp/stopped");
        Process watchdog = Process::fork_function([&c] {
            const pid_t child = launch(c.row, SavedSignals{}, c.parent_leaves_at_once ? 200000 : 0, 7, [] {
                // The process's stop: SIGTERM taken in its own flow, as the loops do.
                sigset_t term;
                sigemptyset(&term);
                sigaddset(&term, SIGTERM);
                sigprocmask(SIG_BLOCK, &term, nullptr);
                publish("/tmp/launched", "ready");
                if (sigwaitinfo(&term, nullptr) == SIGTERM) publish("/tmp/stopped", "SIGTERM");
                return 0;
            });
            publish("/tmp/launched-pid", std::to_string(child));
            if (c.parent_leaves_at_once) _exit(0);
            for (;;) pause();
            return 0;
        });
        ASSERT_TRUE(wait_until([] { return path_exists("/tmp/launched-pid"); })) << c.row.name;
        const pid_t child = std::stoi(read_file("/tmp/launched-pid"));
        unlink("/tmp/launched-pid");
        ASSERT_GT(child, 0);
        if (!c.parent_leaves_at_once) {
            ASSERT_TRUE(wait_until([] { return path_exists("/tmp/launched"); })) << c.row.name;
            kill(watchdog.pid(), SIGKILL);
        }
        watchdog.wait();
        EXPECT_TRUE(wait_until([&] { return !process_alive(child); })) << c.row.name;
        if (c.parent_leaves_at_once) {
            // Gone before its body began: the body never ran.
            EXPECT_FALSE(path_exists("/tmp/launched"));
        } else {
            EXPECT_EQ(read_file("/tmp/stopped"), "SIGTERM") << c.row.name;
        }
    }
}

TEST(Launchers, BodyRunsAfterTheWholeDelayAndItsResultIsTheExitStatus) {
    const long long before = monotonic_ns();
    const pid_t child = launch({.name = "start_FSMCore"}, SavedSignals{}, 1000000, 0, [] {
        write_file("/tmp/body-began", std::to_string(monotonic_ns()));
        return 7;
    });
    ASSERT_GT(child, 0);
    EXPECT_EQ(getpgid(child), child);
    EXPECT_NE(getpgid(child), getpgrp());
    EXPECT_TRUE(exited_with(wait_for_exit(child), 7));
    EXPECT_GE(std::stoll(read_file("/tmp/body-began")) - before, 1000000000LL);

    // A bus child's body returns nothing: the child ends with 0.
    const pid_t bus = launch_bus_child(bus_child_launcher("start_BENTELListenerSERIAL"), [] {});
    EXPECT_TRUE(exited_with(wait_for_exit(bus), 0));
}

TEST(Launchers, FailedForkReturnsZeroAndALaterCallTriesAgain) {
    Process caller = Process::fork_function([] {
        // Forks fail for a user whose process limit is reached (root is exempt).
        rlimit limit{};
        getrlimit(RLIMIT_NPROC, &limit);
        const rlim_t usual = limit.rlim_cur;
        limit.rlim_cur = 0;
        if (setrlimit(RLIMIT_NPROC, &limit) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 2;
        const pid_t refused = launch({.name = "start_FSMCore"}, SavedSignals{}, 0, 0, [] { return 0; });
        const pid_t refused_bus = launch_bus_child(bus_child_launcher("start_EIBListenerABB"), [] {});
        limit.rlim_cur = usual;
        setrlimit(RLIMIT_NPROC, &limit);
        const pid_t started = launch({.name = "start_FSMCore"}, SavedSignals{}, 0, 0, [] { return 3; });
        return refused == 0 && refused_bus == 0 && started > 0 && exited_with(wait_for_exit(started), 3) ? 0 : 1;
    });
    ASSERT_TRUE(exited_with(caller.wait(), 0)) << caller.output();
    const std::string out = caller.output();
    EXPECT_NE(out.find("processes->start_FSMCore fork failed with error 'Resource temporarily unavailable'"),
              std::string::npos)
        << out;
    // The ABB and TOLMAR launchers write the error without quotes.
    EXPECT_NE(out.find("processes->start_EIBListenerABB fork failed with error Resource temporarily unavailable"),
              std::string::npos)
        << out;
}

TEST(Launchers, RowsWriteTheirOwnTexts) {
    struct Case {
        std::function<pid_t()> launch;
        std::vector<std::string> caller_lines;  // %i: the child's pid
        std::string child_line;
    };
    // The launching process is the watchdog of what it launches (set in it
    // below): the energy-guard manager signs its life to its watchdog
    // (SIGRTMAX-2) after every wake-up, and the caller ignores that sign. Were
    // the test program named, the sign's default action would end it as soon
    // as the manager runs its loop, as it does on the folders and databases an
    // earlier test of the program left.
    pid_t self = 0;
    const std::vector<Case> cases = {
        {[&] { return start_FSMCore(self, 20); },
         {"[hvrad] entering process->start_FSMCore (int delay = 20)", "[hvrad] FSMCore started with pid %i",
          "[hvrad] exiting process->start_FSMCore"},
         "[hvrad] FSMCore started with pid %i"},
        {[&] { return start_ECHOBUSGateway(self, 0); },
         {"[hvrad]ECHOBUSGateway started with pid %i"},
         "[hvrad] ECHOBUSGateway started with pid %i"},
        {[&] { return start_EIBDGateway(self, 30, 42); },
         {"[hvrad] entering process->start_EIBDGateway (int delay = 30, int custom_pid = 42)"},
         "[hvrad] EIBDGateway started with pid %i"},
        {[&] { return start_HESANXGateway(self, 30, 7); },
         {"[hvrad] entering process->start_HESANXGateway (int delay = 30)"},
         "[hvrad] HESANXGateway started with pid %i"},
        {[&] { return start_DBManagerQuessaEnergyGuard(self, 0); },
         {"[hvrad] DBManager (QEG) started with pid %i"},
         "[hvrad] DBManager (QEG) started with pid %i"},
        {[] { return launch(kFSMCoreTrashLauncher, handed_on_signals(), 0, 0, [] { return 0; }); },
         {"[hvrad] entering process->start_FSMCoreTrash\n", "[hvrad] FSMCoreTrash started with pid %i"},
         "[hvrad] FSMCoreTrash started with pid %i"},
        {[] { return launch_bus_child(bus_child_launcher("start_PESSListenerSERIAL"), [] {}); },
         {"[hvrad] entering process->start_PESSListenerSERIAL\n", "[hvrad] processes->start_PESSListener pid %i",
          "[hvrad] exiting process->start_PESSListenerSERIAL"},
         "[hvrad] PESSListener started with pid %i"},
        {[] { return launch_bus_child(bus_child_launcher("start_EIBListenerTOLMAR"), [] {}); },
         {"[hvrad] processes->start_EIBListenerTOLMAR pid %i"},
         "[hvrad] EIBListenerTOLMAR started with pid %i"},
    };
    for (const bool verbose : {true, false}) {
        unlink("/tmp/pids");
        // The caller stays: the trash and bus children end with it.
        Process caller = Process::fork_function([&] {
            self = getpid();
            signal(SIGRTMAX - 2, SIG_IGN);
            gverbose = verbose ? 1 : 0;
            ghvra_log_level = 3;
            std::string pids;
            for (const auto& c : cases) pids += std::to_string(c.launch()) + "\n";
            publish("/tmp/pids", pids);
            for (;;) pause();
            return 0;
        });
        ASSERT_TRUE(wait_until([] { return path_exists("/tmp/pids"); })) << caller.output();
        std::vector<pid_t> pids;
        std::istringstream listed(read_file("/tmp/pids"));
        for (std::string line; std::getline(listed, line);) pids.push_back(std::stoi(line));
        ASSERT_EQ(pids.size(), cases.size());
        // The children write their start line on their own time.
        std::string out;
        wait_until([&] {
            out = without_colours(caller.output());
            for (size_t i = 0; i < cases.size(); ++i)
                if (out.find(with_pid(cases[i].child_line, pids[i]) + "\n") == std::string::npos) return false;
            return true;
        });
        for (size_t i = 0; i < cases.size(); ++i) {
            EXPECT_NE(out.find(with_pid(cases[i].child_line, pids[i]) + "\n"), std::string::npos)
                << cases[i].child_line << "\n" << out;
            // The caller's lines carry the caller's pid in front and only come with -v.
            for (const auto& line : cases[i].caller_lines) {
                const std::string text = "<" + std::to_string(caller.pid()) + "> " + with_pid(line, pids[i]);
                EXPECT_EQ(out.find(text) != std::string::npos, verbose) << text << "\n" << out;
            }
            killpg(pids[i], SIGKILL);
        }
        kill(caller.pid(), SIGKILL);
    }
}

}  // namespace

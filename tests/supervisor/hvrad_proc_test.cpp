// hvrad from the command line to the watchdog, as a process in the sandbox:
// exit statuses, the configuration errors, the detached daemon (pid file,
// session, working directory, user), its failures and the SIGTERM stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "emulation.h"
#include "testsupport.h"

using namespace hvratest;

namespace {

const char* kConf = "/etc/hvrad/hvrad.conf";
const char* kPidFile = "/var/run/hvrad.pid";

class Hvrad : public testing::Test {
protected:
    // The daemon detaches from the process we start; as the reaper of orphans
    // we collect its exit status too. A daemon never removes its pid file, so
    // one of an earlier test of the program would pass for one this test's
    // daemon wrote.
    void SetUp() override {
        adopt_orphans();
        unlink(kPidFile);
    }

    static void write_conf(const std::string& extra) {
        write_file(kConf,
                   "HVRA_OWNER nobody\n"
                   "HVRA_GROUP nogroup\n"
                   "HVRA_MACHINE_ETHERNET_INTERFACE lo\n"
                   "HVRA_DATABASE_PASS s3cr3t-pass\n" +
                       extra);
    }

    static Process start_resource_monitor() {
        Process monitor = hvratest::start_resource_monitor();
        EXPECT_TRUE(monitor.ready(resource_monitor_ready()));
        return monitor;
    }

    static Process start_hvrad(std::vector<std::string> args) {
        args.insert(args.begin(), built("src/supervisor/hvrad"));
        return Process::start_program("hvrad", args);
    }

    // The pid the starting process wrote, once it has exited with 0.
    static pid_t daemon_pid(Process& starter) {
        EXPECT_TRUE(exited_with(starter.wait(), 0)) << starter.output();
        return static_cast<pid_t>(std::stol(read_file(kPidFile)));
    }

    static std::string proc_field(pid_t pid, const std::string& name) {
        std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
        return "";
    }

    static pid_t session_of(pid_t pid) {
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string state;
        pid_t ppid = 0, pgrp = 0, session = 0;
        rest >> state >> ppid >> pgrp >> session;
        return session;
    }

    static bool has(const Process& p, const std::string& text) { return p.output().find(text) != std::string::npos; }
};

TEST_F(Hvrad, CommandLineErrorsEndWithStatusOne) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> texts;
    } cases[] = {
        {{}, {"[hvrad]. Halvora FSM Daemon Server."}},
        {{"-v"}, {}},
        {{"-h"}, {"envutil->parse_cmd_line error: cannot recognize command line tag 'h'", "Usage: '"}},
        {{"-?"}, {"envutil->parse_cmd_line error: cannot recognize command line tag '?'", "Usage: '"}},
        {{"-x", "-f", kConf}, {"cannot recognize command line tag '?'"}},
        {{"-f"}, {"cannot recognize command line tag '?'"}},
        {{"-f", ""}, {"   -f: configuration file name with full path"}},
        {{"-f", "/etc/hvrad/missing.conf"},
         {"envutil->parse_conf_file error: unable to open configuration file '/etc/hvrad/missing.conf'"}},
    };
    write_conf("");
    for (const auto& c : cases) {
        Process p = start_hvrad(c.args);
        const std::string label = testing::PrintToString(c.args);
        EXPECT_TRUE(exited_with(p.wait(), 1)) << label << "\n" << p.output();
        for (const auto& text : c.texts) EXPECT_TRUE(has(p, text)) << label << " lacks " << text << "\n" << p.output();
        EXPECT_FALSE(path_exists(kPidFile)) << label;
    }
}

TEST_F(Hvrad, InvalidValuesEndWithTheirMessage) {
    const struct {
        const char* lines;
        const char* message;
    } cases[] = {
        {"HVRA_LOG_LEVEL 4\n", "parse_conf_file->error: Invalid HVRA_LOG_LEVEL value '4'"},
        // The file asked for level 0: the refusal is written all the same.
        {"HVRA_LOG_LEVEL 0\nHVRA_WATCHDOG_TIMER 0\n", "parse_conf_file->error: Invalid HVRA_WATCHDOG_TIMER value '0'"},
        {"HVRA_DATABASE_SERVICE_TIMEOUT -3\n", "parse_conf_file->error: Invalid HVRA_DATABASE_SERVICE_TIMEOUT value '-3'"},
        {"HVRA_DATABASE_INTERNET_PORT 1024\n", "parse_conf_file->error: Invalid HVRA_DATABASE_INTERNET_PORT value '1024'"},
        {"HVRA_DATABASE_TRK_INTERNET_PORT x\n",
         "parse_conf_file->error: Invalid HVRA_DATABASE_TRK_INTERNET_PORT value 'x'"},
    };
    for (const auto& c : cases) {
        write_conf(c.lines);
        Process p = start_hvrad({"-f", kConf});
        EXPECT_TRUE(exited_with(p.wait(), 1)) << c.lines << p.output();
        EXPECT_TRUE(has(p, c.message)) << c.lines << p.output();
        EXPECT_FALSE(path_exists(kPidFile)) << c.lines;
    }
}

TEST_F(Hvrad, GoodStartRunsDetachedAsTheConfiguredUserUntilSigterm) {
    Process monitor = start_resource_monitor();
    write_conf("HVRA_LOG_LEVEL 1\n");
    Process starter = start_hvrad({"-v", "-f", kConf});
    const pid_t pid = daemon_pid(starter);
    EXPECT_EQ(read_file(kPidFile), std::to_string(pid) + "\n");
    EXPECT_NE(pid, starter.pid());

    // The change of user follows the five-second pause of the detach.
    ASSERT_TRUE(wait_until([&] { return has(starter, "Watchdog activated with pid " + std::to_string(pid)); }, 20s))
        << starter.output();
    EXPECT_TRUE(proc_field(pid, "Uid").starts_with("\t65534\t65534\t65534")) << proc_field(pid, "Uid");
    EXPECT_TRUE(proc_field(pid, "Gid").starts_with("\t65534\t65534\t65534")) << proc_field(pid, "Gid");
    EXPECT_EQ(session_of(pid), pid);
    // It ran itself again with its heap setting, under its own name, and so
    // does every process it forks. Under qemu-user the kernel runs the
    // program's own file only where it is the host's kind (i386, which then
    // leaves the emulator; an armhf one is refused and goes on as it was), and
    // /proc shows the emulator's process: only the host's tree can tell.
    if (!under_emulation()) {
        const std::string environ = read_file("/proc/" + std::to_string(pid) + "/environ");
        EXPECT_NE(environ.find(std::string("GLIBC_TUNABLES=glibc.malloc.tcache_count=0") + '\0'), std::string::npos);
        EXPECT_EQ(read_file("/proc/" + std::to_string(pid) + "/comm"), "hvrad\n");
    }
    char cwd[256] = {};
    ASSERT_GT(readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), cwd, sizeof(cwd) - 1), 0);
    EXPECT_STREQ(cwd, "/");
    EXPECT_TRUE(wait_for_syslog("Service started, Daemon version is 3.0.18_pellix [rev.821]."));
    EXPECT_TRUE(has(starter, "'127.0.0.1'"));
    EXPECT_TRUE(has(starter, "[hvrad] HVRA_DATABASE_PASS"));
    EXPECT_FALSE(has(starter, "s3cr3t")) << starter.output();

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_TRUE(exited_with(wait_for_exit(pid), 0)) << starter.output();
    ASSERT_TRUE(wait_for_syslog("Service stopped (uptime: "));
    bool seen = false;
    for (const auto& e : syslog_entries()) {
        if (e.message.rfind("Service stopped", 0) != 0) continue;
        seen = true;
        EXPECT_TRUE(std::regex_match(e.message, std::regex(R"(Service stopped \(uptime: \d{13}\.\d\d seconds\))")))
            << e.message;
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(has(starter, "[hvrad] Exiting program (uptime: "));
    EXPECT_FALSE(syslog_contains("s3cr3t"));
}

TEST_F(Hvrad, SigtermDuringTheDetachPauseStopsAtOnce) {
    Process monitor = start_resource_monitor();
    write_conf("");
    Process starter = start_hvrad({"-f", kConf});
    const pid_t pid = daemon_pid(starter);
    ASSERT_TRUE(wait_until([&] { return has(starter, "Service started with parent group pid"); }));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_TRUE(exited_with(wait_for_exit(pid), 0)) << starter.output();
    EXPECT_TRUE(wait_for_syslog("Service stopped (uptime: "));
    // Stopped inside the pause: the start never got to the change of user.
    EXPECT_FALSE(has(starter, "Changing run credentials")) << starter.output();
}

TEST_F(Hvrad, UnwritablePidFileKillsTheChild) {
    write_conf("HVRA_PID_FILE /var/run/no-such-dir/hvrad.pid\n");
    Process starter = start_hvrad({"-v", "-f", kConf});
    EXPECT_TRUE(exited_with(starter.wait(15s), 1)) << starter.output();
    EXPECT_TRUE(has(starter, "utility->write_pid_file open pidfile '/var/run/no-such-dir/hvrad.pid' fails with error "
                             "'No such file or directory'"));
    EXPECT_TRUE(has(starter, "startutil->detach_fork killing all children process and exit with failure"));
    std::smatch m;
    const std::string out = starter.output();
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Detaching child with pid <(\d+)>)"))) << out;
    EXPECT_TRUE(killed_by(wait_for_exit(std::stoi(m[1])), SIGKILL));
}

TEST_F(Hvrad, UnknownUserEndsTheDetachedChild) {
    Process monitor = start_resource_monitor();
    write_conf("HVRA_OWNER no_such_user_hvra\n");
    Process starter = start_hvrad({"-f", kConf});
    const pid_t pid = daemon_pid(starter);
    EXPECT_TRUE(exited_with(wait_for_exit(pid, 20s), 1)) << starter.output();
    EXPECT_TRUE(has(starter, "utility->change_credentials user 'no_such_user_hvra' not found"));
}

TEST_F(Hvrad, NoResourceMonitorEndsWith255) {
    write_conf("");
    Process starter = start_hvrad({"-f", kConf});
    const pid_t pid = daemon_pid(starter);
    EXPECT_TRUE(exited_with(wait_for_exit(pid, 20s), 255)) << starter.output();
    EXPECT_TRUE(has(starter, "startutil->start_watchdog error: unable to contact resource monitor (read_pid_file fails)"));
}

TEST_F(Hvrad, MissingInterfaceDoesNotStopTheStart) {
    Process monitor = start_resource_monitor();
    write_conf("HVRA_MACHINE_ETHERNET_INTERFACE nosuch0\n");
    Process starter = start_hvrad({"-f", kConf});
    const pid_t pid = daemon_pid(starter);
    ASSERT_TRUE(wait_until([&] { return has(starter, "Watchdog activated"); }, 20s)) << starter.output();
    EXPECT_TRUE(has(starter, "'No IP: ioctl function fail for interface nosuch0'\33[0;39m [hvrad] Getting MAC address"))
        << starter.output();
    kill(pid, SIGTERM);
    EXPECT_TRUE(exited_with(wait_for_exit(pid), 0));
}

}  // namespace

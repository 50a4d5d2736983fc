// Interface lookups, credentials, pid files, the resource monitor's signal and
// the encoding probe, run as root inside the sandbox (loopback only).
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "envutil.h"
#include "host_identity.h"
#include "testsupport.h"

using namespace hvratest;

namespace {

TEST(InterfaceLookup, LoopbackAndMissingInterface) {
    std::string ip, mac;
    ghvra_machine_ethernet_interface = "lo";
    EXPECT_EQ(getlocalip(ip), 0);
    EXPECT_EQ(ip, "127.0.0.1");
    EXPECT_EQ(getlocalmac(mac), 0);
    EXPECT_EQ(mac, "00:00:00:00:00:00");

    ghvra_machine_ethernet_interface = "nosuch0";
    EXPECT_EQ(getlocalip(ip), -1);
    EXPECT_EQ(ip, "No IP: ioctl function fail for interface nosuch0");
    EXPECT_EQ(getlocalmac(mac), -1);
    EXPECT_EQ(mac, "No MAC: ioctl function fail for interface nosuch0");
}

TEST(InterfaceLookup, InterfaceWithoutIpv4StillHasItsMac) {
    ASSERT_EQ(system("ip addr flush dev lo"), 0);
    ghvra_machine_ethernet_interface = "lo";
    std::string ip, mac;
    EXPECT_EQ(getlocalip(ip), -1);
    EXPECT_EQ(ip, "No IP: ioctl function fail for interface lo");
    EXPECT_EQ(getlocalmac(mac), 0);
    EXPECT_EQ(mac, "00:00:00:00:00:00");
    // Later cases of the same program may share this sandbox's loopback.
    EXPECT_EQ(system("ip addr add 127.0.0.1/8 dev lo"), 0);
}

TEST(PidFile, ReadsTheFirstNumber) {
    const struct {
        const char* text;
        int result;
        pid_t pid;
    } cases[] = {
        {"1234\n", 0, 1234}, {"  77 trailing", 0, 77}, {"", -1, 5},
        {"letters\n", -1, 5}, {"0\n", -1, 5},  // 0 or less would make killpg hit the caller's own group
        {"-12\n", -1, 5},
    };
    for (const auto& c : cases) {
        write_file("/var/run/test.pid", c.text);
        pid_t pid = 5;
        EXPECT_EQ(read_pid_file("/var/run/test.pid", pid), c.result) << c.text;
        EXPECT_EQ(pid, c.pid) << c.text;
    }
    pid_t pid = 5;
    EXPECT_EQ(read_pid_file("/var/run/absent.pid", pid), -1);
    EXPECT_TRUE(wait_for_syslog("utility->read_pid_file open pidfile '/var/run/absent.pid' fails with error"));
    EXPECT_TRUE(syslog_contains("utility->read_pid_file error: read resource monitor pid information into pid file "
                                "fails, probably this service is inactive"));
}

TEST(PidFile, WriteThenRead) {
    write_file("/var/run/w.pid", "999999 old content that is longer\n");
    EXPECT_EQ(write_pid_file("/var/run/w.pid", 4321), 0);
    EXPECT_EQ(read_file("/var/run/w.pid"), "4321\n");
    EXPECT_EQ(write_pid_file("/var/run/no/such/dir.pid", 1), -1);
    EXPECT_TRUE(wait_for_syslog(
        "utility->write_pid_file open pidfile '/var/run/no/such/dir.pid' fails with error 'No such file or directory'"));
}

TEST(Credentials, ChangesGroupThenUserOrEndsTheProcess) {
    struct Case {
        const char* owner;
        const char* group;
        int exit_code;
        uid_t uid;  // checked when the change succeeds
        gid_t gid;
        const char* message;
    };
    const Case cases[] = {
        {"0", "0", 0, 0, 0, nullptr},
        {"nobody", "nogroup", 0, 65534, 65534, nullptr},
        {"nobody", nullptr, 0, 65534, 65534, nullptr},  // the user's primary group
        {nullptr, "nogroup", 0, 0, 0, nullptr},         // no owner: nothing changes
        {"65534", "65534", 0, 65534, 65534, nullptr},
        {"hvrasrv", "", 1, 0, 0, "utility->change_credentials group '' not found"},
        {"no_such_user_x", "nogroup", 1, 0, 0, "utility->change_credentials user 'no_such_user_x' not found"},
        {"nobody", "no_such_group_x", 1, 0, 0, "utility->change_credentials group 'no_such_group_x' not found"},
        {"12345", nullptr, 1, 0, 0, "utility->change_credentials Unable to set gid to -1"},
    };
    for (const auto& c : cases) {
        Process child = Process::fork_function([&] {
            change_credentials(c.owner, c.group);
            if (getuid() != c.uid || geteuid() != c.uid || getgid() != c.gid || getegid() != c.gid) return 3;
            // A root start must not keep root's supplementary groups.
            gid_t groups[8];
            const int n = getgroups(8, groups);
            if (c.owner != nullptr && (n != 1 || groups[0] != c.gid)) return 4;
            return 0;
        });
        const int status = child.wait();
        const std::string label = std::string(c.owner ? c.owner : "(none)") + "/" + (c.group ? c.group : "(none)");
        EXPECT_TRUE(exited_with(status, c.exit_code)) << label << " status " << status << "\n" << child.output();
        if (c.message) {
            EXPECT_NE(child.output().find(c.message), std::string::npos) << label << child.output();
        }
    }
}

TEST(ResourceMonitor, SignalReachesItsGroupOrFailsWithAReason) {
    pid_t none = 0;
    EXPECT_EQ(send_signal_resourcemonitor(25), 0);
    EXPECT_TRUE(wait_for_syslog(
        "utility->send_signal_resourcemonitor error: unable to contact resource monitor (read_pid_file fails)"));
    EXPECT_EQ(read_pid_file(ghvra_resource_monitor_pid_file, none), -1);

    Process monitor = start_resource_monitor();
    ASSERT_TRUE(monitor.ready(resource_monitor_ready()));
    EXPECT_EQ(send_signal_resourcemonitor(25), 1);
    EXPECT_EQ(send_signal_resourcemonitor(12), 1);
    EXPECT_TRUE(wait_until([] {
        const std::string r = read_file("/var/run/resourcemonitor.signals");
        return r.find("25\n") != std::string::npos && r.find("12\n") != std::string::npos;
    }));

    // A monitor of another user (run as root, while the suite has taken its
    // own user): killpg is refused, and the line says why.
    Process other_user = Process::fork_function([] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 90;
        return send_signal_resourcemonitor(25);
    });
    EXPECT_TRUE(exited_with(other_user.wait(), 0));
    EXPECT_TRUE(wait_for_syslog("utility->send_signal_resourcemonitor unable to contact resource monitor (killpg "
                                "fails): Operation not permitted"));

    // A stale pid file: the process is gone, killpg fails.
    Process gone = Process::fork_function([] { return 0; });
    gone.wait();
    write_file("/var/run/resourcemonitor.pid", std::to_string(gone.pid()) + "\n");
    EXPECT_EQ(send_signal_resourcemonitor(25), 0);
    EXPECT_TRUE(wait_for_syslog("utility->send_signal_resourcemonitor unable to contact resource monitor (killpg "
                                "fails): No such process"));
}

TEST(DatabaseEncoding, AsTheShellReportsItOrUtf8) {
    ghvra_database_file = "/tmp/enc 'quoted'.db";
    const std::string make = "sqlite3 \"" + ghvra_database_file + "\" \"PRAGMA encoding='UTF-16le'; CREATE TABLE t(x);\"";
    ASSERT_EQ(system(make.c_str()), 0);
    EXPECT_EQ(get_database_encoding(), "UTF-16le");

    write_file("/tmp/not-a-db", "this is not a database file at all, just text that sqlite3 cannot read ........");
    ghvra_database_file = "/tmp/not-a-db";
    EXPECT_EQ(get_database_encoding(), "UTF-8");
    EXPECT_TRUE(wait_for_syslog("database encoding error 2"));
}

}  // namespace

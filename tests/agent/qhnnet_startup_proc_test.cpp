// The agent's start-up as a program: options over qhnnet.cfg, the serial and
// model from sysinfo.txt or the options, the identity file, the development
// environment, the ends with status 1 and 2, logging switched by dbg; and
// the interface queries on interfaces that are up, down, missing or bare.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_fixture.h"
#include "qhnnet_interfaces.h"

namespace hvratest {
namespace {

TEST_F(AgentTest, StartupSettingsAndIdentity) {
    const struct {
        std::string lines;
        std::vector<std::string> args;
        std::vector<std::string> logged;
        std::string serial;
    } cases[] = {
        {"net = 1\nhrb=5s\n", {}, {"QHNNET:1", "HB:5s", "DEVICE SERIAL:ABC123", "DEVICE MODEL:QX-1"}, "ABC123"},
        {"net=1\n", {"-net", "0"}, {"QHNNET:0"}, "ABC123"},
        {"net=1\n", {"-net=self"}, {"QHNNET:1"}, "ABC123"},
        {"", {"-dsn", "SER9", "-dmd=M9"}, {"DEVICE SERIAL:SER9", "DEVICE MODEL:M9"}, "SER9"},
        {"wrke=DVL\n", {}, {"DEVICE SERIAL:dvl-ABC123", "WRKE:DVL"}, "dvl-ABC123"},
        {"wrke=STG\n", {}, {"DEVICE SERIAL:stg-ABC123"}, "stg-ABC123"},
        {"wrke=dvl\n", {}, {"DEVICE SERIAL:ABC123", "WRKE:dvl"}, "ABC123"},
        {"", {}, {std::string("ADDR:") + kMac, "LINT:veth0", "OINT:tun0", "WTD:F", "TMP:/tmp/qhn/", "QHN V.1.8.16.1904160918"},
         "ABC123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines + testing::PrintToString(c.args));
        unlink((std::string(kDir) + "qhnnet.json").c_str());
        Process agent = start_agent(c.lines, c.args);
        ASSERT_TRUE(agent.ready(prints("TMP:")));
        // The file exists before its text is written: wait for the text.
        ASSERT_TRUE(agent.ready(when("the identity file", [] { return identity().find('}') != std::string::npos; })));
        for (const auto& line : c.logged) EXPECT_TRUE(agent.printed(line + "\n")) << line << "\n" << agent.output();
        EXPECT_EQ(identity(), R"({"dvsn":")" + c.serial + R"(","fw":"1.8.16.1904160918"})");
        agent.stop();
    }
}

TEST_F(AgentTest, StartupFailures) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string printed;
    } cases[] = {
        {{"-qhc", "/nonexistent/"}, 1, "open /nonexistent/qhnnet.cfg: No such file or directory"},
        {{"-dwr", "/nonexistent/"}, 1, "Cannot create file open /nonexistent/qhnnet.json"},
        {{"-h"}, 2, "Usage of qhnnet:\n"},
        {{"-bogus", "1"}, 2, "flag provided but not defined: -bogus"},
    };
    for (const auto& c : cases) {
        Process agent = start_agent("", c.args);
        const int status = agent.wait();
        EXPECT_TRUE(exited_with(status, c.status)) << describe_status(status) << agent.output();
        EXPECT_TRUE(agent.printed(c.printed)) << agent.output();
    }
}

TEST_F(AgentTest, MissingSysinfoIsPrintedAndStartupGoesOn) {
    Process agent = start_agent("cfg=/nonexistent/\n");
    ASSERT_TRUE(agent.ready(prints("TMP:")));
    EXPECT_TRUE(agent.printed("\nopen /nonexistent/sysinfo.txt: No such file or directory\n")) << agent.output();
    EXPECT_TRUE(agent.printed("DEVICE SERIAL:\n")) << agent.output();
}

TEST_F(AgentTest, OnlyDbgZeroLogs) {
    cloud_.start();
    for (const char* dbg : {"", "1", "false"}) {
        SCOPED_TRACE(dbg);
        const size_t before = cloud_.requests_to("PUT", "/apps/api/v1/heartbeat/").size();
        Process agent = start_agent(std::string("dbg=") + dbg + "\n");
        // Two heartbeats: the agent has been through every line of its start-up and its loop.
        ASSERT_TRUE(cloud_.wait_for_requests("PUT", "/apps/api/v1/heartbeat/", before + 2));
        EXPECT_EQ(agent.output(), "") << "nothing is logged";
        agent.stop();
    }
}

TEST_F(AgentTest, InterfaceQueries) {
    ASSERT_EQ(sh("ip link add bare0 address 02:00:00:00:00:07 type veth peer name bare1 && ip link set bare0 up"), 0);
    ASSERT_EQ(sh("ip link add down0 address 02:00:00:00:00:08 type veth peer name down1 && "
                 "ip addr add 192.168.8.1/24 dev down0"),
              0);
    const struct {
        const char* name;
        const char* ip;
        const char* mac;
        const char* logged;
    } cases[] = {
        {"veth0", kLanAddress, kMac, ""},
        {"down0", "192.168.8.1", "00:00:00:00:00:00", ""},
        {"bare0", "0.0.0.0", "02:00:00:00:00:07", "IP LEN 0"},
        {"missing0", "0.0.0.0", "00:00:00:00:00:00", "IP ERROR: missing0: "},
        // Up, but no hardware address of its own.
        {"lo", "127.0.0.1", "00:00:00:00:00:00", ""},
    };
    for (const auto& c : cases) {
        std::string ip;
        const std::string logged = capture_stderr([&] { ip = getIp(c.name); });
        EXPECT_EQ(ip, c.ip) << c.name;
        EXPECT_EQ(getHardwareAddr(c.name), c.mac) << c.name;
        if (*c.logged == '\0') {
            EXPECT_EQ(logged, "") << c.name;
        } else {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << c.name << ": " << logged;
        }
    }
}

}  // namespace
}  // namespace hvratest

// The tunnel set-up with the cloud simulator and the sudo stand-in: the two
// configuration requests and their headers, the configuration file's text,
// mode and removal, openvpn's argv, the two forwards, re-enrolment when the
// service names no VPN server, a second set-up that ends the first one's
// openvpn by its pid while another openvpn of the box lives on, and the
// openvpn an ended agent left, which the next agent ends by its pid file.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "agent_fixture.h"

namespace hvratest {
namespace {

constexpr const char* kConfigPath = "/tmp/qhn/qhnnet.ovpn";
constexpr const char* kOpenvpnArgv =
    "</usr/sbin/openvpn><--config></tmp/qhn/qhnnet.ovpn><--status></tmp/qhn/ovpnstatus.log><2>\n";

std::string forward(int port) {
    return R"({"DEVICE_ADDRESS":"10.8.0.6","DEVICE_PORT":)" + std::to_string(port) +
           R"(,"GATEWAY_PORT":64999,"RULE_NAME":"ABC123","SERVER_NAME":"vpn.test"})";
}

TEST_F(AgentTest, SetUpFetchesStartsOpenvpnAndForwards) {
    cloud_.start();
    Process agent = start_agent("net=0\n");
    ASSERT_TRUE(cloud_.wait_for_requests("POST", "/api/firewalls", 2));
    // The heartbeat after the set-up reports the tunnel's address.
    ASSERT_TRUE(wait_until([&] {
        const auto beats = cloud_.requests_to("PUT", "/apps/api/v1/heartbeat/");
        return beats.back().body.find(R"("vpn":"10.8.0.6")") != std::string::npos;
    }));

    const auto configs = cloud_.requests_to("GET", "/apps/api/v1/heartbeat/");
    ASSERT_EQ(configs.size(), 2u);
    const auto first_beat = cloud_.requests_to("PUT", "/apps/api/v1/heartbeat/")[0];
    for (const auto& config : configs) {
        EXPECT_EQ(config.path, "/apps/api/v1/heartbeat/ABC123/vpnconfig");
        EXPECT_EQ(config.body, "");
        EXPECT_EQ(config.header("content-type"), "application/json");
        EXPECT_TRUE(config.signature_ok);
    }
    EXPECT_EQ(configs[0].header("x-authtoken"), first_beat.header("x-authtoken"));
    EXPECT_EQ(configs[0].header("x-vpnkey"), "");
    EXPECT_EQ(configs[1].header("x-authtoken"), "");
    EXPECT_NE(configs[1].header("x-vpnkey"), "");

    // openvpn saw both plaintexts joined by "~" in a file only the agent may read.
    EXPECT_EQ(read_file("/var/run/openvpn.config"), cloud_.plain1 + "~" + cloud_.plain2);
    EXPECT_EQ(read_file("/var/run/openvpn.mode"), "600\n");
    EXPECT_EQ(read_file("/var/run/sudo.calls"), kOpenvpnArgv);
    EXPECT_FALSE(path_exists(kConfigPath)) << "gone after the set-up";

    const auto forwards = cloud_.requests_to("POST", "/api/firewalls");
    ASSERT_EQ(forwards.size(), 2u);
    EXPECT_EQ(forwards[0].body, forward(443));
    EXPECT_EQ(forwards[1].body, forward(22));
    for (const auto& rule : forwards) {
        EXPECT_TRUE(rule.tls);
        EXPECT_EQ(rule.host, "vpn.test");
        EXPECT_EQ(rule.header("x-authtoken") + rule.header("x-vpnkey"), "") << "no signature";
    }
    EXPECT_EQ(count_of(agent.output(), "ENJOY QHN AT: https://ABC123.vpn.test\n"), 1u);
    EXPECT_TRUE(agent.printed("VPN SERVER vpn.test\n"));
    EXPECT_TRUE(agent.printed("CREATE PORT: 443\n"));
    EXPECT_TRUE(agent.printed("CREATE PORT: 22\n"));
    // Neither plaintext reaches the log.
    EXPECT_FALSE(agent.printed("secret key material"));
    EXPECT_FALSE(agent.printed("remote vpn.test"));
}

TEST_F(AgentTest, ConfigurationWithoutServerEnrolsAgain) {
    cloud_.configs_without_server = 1;
    cloud_.start();
    Process agent = start_agent("net=0\n");
    ASSERT_TRUE(cloud_.wait_for_requests("POST", "/api/firewalls", 1));
    EXPECT_TRUE(agent.printed("ERROR !! - VPN SERVER IS NIL !\n"));
    std::string order;
    for (const auto& request : cloud_.requests()) order += request.method + " ";
    // enrol, heartbeat, the answer without server; enrol again, heartbeat, both halves, forwards.
    EXPECT_EQ(order.rfind("POST PUT GET POST PUT GET GET POST", 0), 0u) << order;
    EXPECT_EQ(count_of(read_file("/var/run/sudo.calls"), "openvpn"), 1u) << "openvpn only after the second";
}

TEST_F(AgentTest, SecondSetUpEndsOnlyItsOwnOpenvpn) {
    // Another VPN of the box, by the same program name.
    ASSERT_EQ(sh("mkdir -p /tmp/other && cp /bin/sleep /tmp/other/openvpn"), 0);
    Process other({"/tmp/other/openvpn", "600"});
    cloud_.start();
    Process agent = start_agent("net=0\n");
    ASSERT_TRUE(cloud_.wait_for_requests("POST", "/api/firewalls", 2));
    const pid_t first = std::atoi(read_file("/var/run/openvpn.pids").c_str());
    ASSERT_GT(first, 0);

    // The tunnel drops: the next heartbeat sets it up again.
    ASSERT_EQ(sh("ip link del tun0"), 0);
    ASSERT_TRUE(cloud_.wait_for_requests("POST", "/api/firewalls", 4));
    EXPECT_EQ(read_file("/var/run/openvpn.ended"), std::to_string(first) + "\n");
    EXPECT_EQ(count_of(read_file("/var/run/openvpn.pids"), "\n"), 2u);
    EXPECT_EQ(read_file("/var/run/sudo.calls"), std::string(kOpenvpnArgv) + kOpenvpnArgv);
    EXPECT_FALSE(process_alive(first)) << "ended and reaped";
    EXPECT_TRUE(process_alive(other.pid())) << "the box's other openvpn lives on";
    EXPECT_EQ(count_of(agent.output(), "STOP ALL QHNNET CHILD !\n"), 2u);
}

// An agent that ends (a restart of its service) leaves its openvpn running.
// The next agent's set-up ends that one, named by the pid file, while the
// file's pid still runs the agent's openvpn command; a pid that has since
// become another process is left alone.
TEST_F(AgentTest, ARestartedAgentEndsTheOpenvpnItsPredecessorLeft) {
    ASSERT_EQ(sh("mkdir -p /tmp/other && cp /bin/sleep /tmp/other/openvpn"), 0);
    Process other({"/tmp/other/openvpn", "600"});
    cloud_.start();
    const auto run_agent_until_forwards = [&](size_t forwards) {
        // tun0 keeps no address of an earlier tunnel: the agent sets one up.
        sh("ip addr flush dev tun0 2>/dev/null");
        Process agent = start_agent("net=0\n");
        EXPECT_TRUE(cloud_.wait_for_requests("POST", "/api/firewalls", forwards)) << agent.output();
        // The agent's own SIGTERM ends the agent only.
        EXPECT_EQ(kill(agent.pid(), SIGTERM), 0);
        agent.wait();
        return agent.output();
    };
    run_agent_until_forwards(2);
    const pid_t first = std::atoi(read_file("/var/run/openvpn.pids").c_str());
    ASSERT_GT(first, 0);
    ASSERT_TRUE(process_alive(first)) << "an ended agent leaves its openvpn";
    EXPECT_EQ(read_file("/tmp/qhn/qhnnet-openvpn.pid"), std::to_string(first) + "\n");

    const std::string second_run = run_agent_until_forwards(4);
    EXPECT_EQ(read_file("/var/run/openvpn.ended"), std::to_string(first) + "\n");
    EXPECT_TRUE(wait_until([&] { return !process_alive(first); }));
    EXPECT_EQ(count_of(second_run, "STOP QHNNET CHILD " + std::to_string(first) + " OF AN EARLIER RUN\n"), 1u);
    const std::string pids = read_file("/var/run/openvpn.pids");
    const pid_t second = std::atoi(pids.substr(pids.find('\n') + 1).c_str());
    ASSERT_GT(second, 0);
    EXPECT_EQ(read_file("/tmp/qhn/qhnnet-openvpn.pid"), std::to_string(second) + "\n");

    // The file names a pid that is no openvpn of the agent's: it lives on.
    write_file("/tmp/qhn/qhnnet-openvpn.pid", std::to_string(other.pid()) + "\n");
    const std::string third_run = run_agent_until_forwards(6);
    EXPECT_EQ(count_of(third_run, "OF AN EARLIER RUN"), 0u);
    EXPECT_TRUE(process_alive(other.pid())) << "the box's other openvpn lives on";
    EXPECT_EQ(read_file("/var/run/openvpn.ended"), std::to_string(first) + "\n");
}

}  // namespace
}  // namespace hvratest

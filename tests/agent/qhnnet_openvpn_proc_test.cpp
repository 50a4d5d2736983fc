// The agent's tunnel against a real OpenVPN server (Debian's openvpn, in a
// network namespace of the test): the configuration the cloud hands out
// brings tun0 up with the server's address, the server reaches the box
// through it, and the agent's next set-up ends that openvpn with its SIGTERM,
// which the server sees as the client's exit; the new one connects again.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <string>

#include "agent_fixture.h"
#include "deadline_io.h"
#include "openvpn_server.h"
#include "sockets.h"
#include "unique_fd.h"

namespace hvratest {
namespace {

class AgentWithOpenvpn : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(server_.start());
        // Run as the agent asks: the test is root already, so sudo has
        // nothing to add; the agent's child is the real openvpn.
        write_file("/tmp/standins/sudo", "#!/bin/sh\nexec \"$@\"\n", 0755);
        // The two halves the agent joins with "~": the join ends a comment.
        const std::string config = server_.client_config();
        cloud_.plain1 = config + "#";
        cloud_.plain2 = "\n";
        cloud_.start();
    }

    // The box's address in the forward requests from `from` on.
    std::string forwarded_address(size_t from) {
        const auto forwards = cloud_.requests_to("POST", "/api/firewalls");
        if (forwards.size() <= from) return "";
        const std::string& body = forwards[from].body;
        const std::string key = R"("DEVICE_ADDRESS":")";
        const size_t at = body.find(key);
        if (at == std::string::npos) return "";
        const size_t from_value = at + key.size();
        return body.substr(from_value, body.find('"', from_value) - from_value);
    }

    // What a client in the server's namespace sent to `address`:8443 of the
    // box, which only the tunnel carries.
    std::string through_the_tunnel(const std::string& address) {
        const UniqueFd listener(make_internet_socket(8443, 4, address));
        if (!listener) return "no listener at " + address;
        Process client = Process::start_program(
            "client behind the server", {"ip", "netns", "exec", OpenvpnServer::kNamespace, "bash", "-c",
                                         "echo through the tunnel > /dev/tcp/" + address + "/8443"});
        pollfd waiting{listener.get(), POLLIN, 0};
        if (poll(&waiting, 1, 10000) != 1) return "nothing came";
        const UniqueFd connection(accept(listener.get(), nullptr, nullptr));
        char text[64] = {};
        const ssize_t n = read_before(connection.get(), text, sizeof text - 1,
                                      std::chrono::steady_clock::now() + std::chrono::seconds(5));
        client.wait();
        return n > 0 ? std::string(text, static_cast<size_t>(n)) : "empty";
    }

    static pid_t openvpn_pid() { return std::atoi(read_file("/tmp/qhn/qhnnet-openvpn.pid").c_str()); }

    OpenvpnServer server_;
};

TEST_F(AgentWithOpenvpn, TheTunnelComesUpAndGoesDownOnTheAgentsSigterm) {
    Process agent = start_agent("net=0\n");
    ASSERT_TRUE(cloud_.wait_for_requests("POST", "/api/firewalls", 2, 60s)) << agent.output();
    const std::string address = forwarded_address(0);
    EXPECT_EQ(address.rfind("10.8.0.", 0), 0u) << address;
    EXPECT_TRUE(server_.process().printed("Peer Connection Initiated with [AF_INET]10.99.0.1"));
    EXPECT_EQ(through_the_tunnel(address), "through the tunnel\n");
    const pid_t first = openvpn_pid();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(process_alive(first));

    // tun0 loses its address: the next heartbeat sets the tunnel up again,
    // which ends the running openvpn first.
    ASSERT_EQ(sh("ip addr flush dev tun0"), 0);
    ASSERT_TRUE(cloud_.wait_for_requests("POST", "/api/firewalls", 4, 60s)) << agent.output();
    EXPECT_FALSE(process_alive(first)) << "ended and reaped";
    // The client's exit message (a control message, or before the
    // control channel's exit flag a data-channel one).
    EXPECT_TRUE(wait_until([&] {
        return server_.process().printed("exit message received by peer") ||
               server_.process().printed("remote-exit");
    })) << "the server saw the client leave";
    const pid_t second = openvpn_pid();
    EXPECT_NE(second, first);
    EXPECT_TRUE(process_alive(second));
    const std::string again = forwarded_address(2);
    EXPECT_EQ(again.rfind("10.8.0.", 0), 0u) << again;
    EXPECT_EQ(through_the_tunnel(again), "through the tunnel\n");
}

}  // namespace
}  // namespace hvratest

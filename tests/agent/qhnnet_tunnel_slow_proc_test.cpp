// The tunnel that never gets an address: after 21 reads of tun0 the agent
// gives up, still asks for both forwards, and enrols again.
#include <gtest/gtest.h>

#include "agent_fixture.h"

namespace hvratest {
namespace {

TEST_F(AgentTest, NoTunnelAddressAfter21Reads) {
    write_file("/var/run/openvpn.address", "none\n");
    cloud_.start();
    Process agent = start_agent("net=0\n");
    ASSERT_TRUE(agent.ready(prints("ERROR CONNECTING QHNNET"), 60s));
    ASSERT_TRUE(cloud_.wait_for_requests("POST", "/apps/api/v1/enroll/", 2));
    const std::string output = agent.output();
    EXPECT_EQ(count_of(output.substr(0, output.find("ERROR CONNECTING QHNNET")), " -\n") - 1, 21u)
        << "one '-' a read, after the start-up's own";
    const auto forwards = cloud_.requests_to("POST", "/api/firewalls");
    ASSERT_EQ(forwards.size(), 2u);
    EXPECT_NE(forwards[0].body.find(R"("DEVICE_ADDRESS":"0.0.0.0","DEVICE_PORT":443)"), std::string::npos);
    EXPECT_FALSE(path_exists("/tmp/qhn/qhnnet.ovpn"));
}

}  // namespace
}  // namespace hvratest

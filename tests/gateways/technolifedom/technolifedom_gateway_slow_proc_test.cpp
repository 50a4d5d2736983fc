// The TECHNOLIFEdom gateway's Ethernet sections against bus interfaces played
// on loopback TCP: a port below 1024 refused, each section on a connection of
// its own, a bus interface that is not there at the start (tried again every
// 5 s from the loop, the keep-alive answered meanwhile), and one that hangs
// up (its section started again after 10 s on a new connection). They wait
// out the gateway's own 5 and 10 seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "technolifedom_gateway_kit.h"
#include "testsupport.h"

using namespace tldgtest;
using namespace std::chrono_literals;

namespace {

constexpr int kLatePort = 1024;   // section 9: no interface there at the start
constexpr int kEarlyPort = 42312;  // section 10: there from the start

const std::string kLine = "TECHNOLIFEdom_NCMD|DIGITAL|3|TECHNOLIFEdom_NCMD|1|-1|1.00\n";

std::string sections() {
    return section_rows(8, "TECHNOLIFEdomETHERNET1",
                        {"HVRA_TECHNOLIFEdom_ETHERNET_ADDRESS=127.0.0.1", "HVRA_TECHNOLIFEdom_ETHERNET_PORT=1023"}) +
           section_rows(9, "TECHNOLIFEdomETHERNET2",
                        {"HVRA_TECHNOLIFEdom_ETHERNET_ADDRESS=127.0.0.1",
                         "HVRA_TECHNOLIFEdom_ETHERNET_PORT=" + std::to_string(kLatePort)}) +
           section_rows(10, "TECHNOLIFEdomETHERNET3",
                        {"HVRA_TECHNOLIFEdom_ETHERNET_ADDRESS=127.0.0.1",
                         "HVRA_TECHNOLIFEdom_ETHERNET_PORT=" + std::to_string(kEarlyPort)});
}

std::string command_to(const std::string& section) {
    return request("100", "201", "UNKNOWN", "SETVALUE", "1", "\n\n", "SENDTECHNOLIFEdomDATAGRAM", section);
}

using TechnolifedomEthernet = GatewayFixture;

TEST_F(TechnolifedomEthernet, EachSectionItsOwnConnectionAndALateInterface) {
    hvratest::TcpPanelPeer early = hvratest::TcpPanelPeer::listening(kEarlyPort);
    ASSERT_NO_FATAL_FAILURE(start(sections()));
    ASSERT_TRUE(early.accept_gateway());
    EXPECT_TRUE(gateway_.printed("error: invalid numeric argument for ethernet_port '1023'"));
    EXPECT_TRUE(gateway_.printed("error: cannot connect to TECHNOLIFEdom ETHERNET address '127.0.0.1', port 1024, "
                                 "retry after 5000000 us"));
    EXPECT_EQ(ask(command_to("TECHNOLIFEdomETHERNET1")), answer(2110));
    EXPECT_EQ(ask(command_to("TECHNOLIFEdomETHERNET2")), answer(2110)) << "its connection does not stand yet";

    // The loop answers the keep-alive while the interface is away.
    kill(gateway_.pid(), SIGRTMAX - 3);
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("PROCESSKEEPALIVERESPONSE") == 1; }));

    hvratest::TcpPanelPeer late = hvratest::TcpPanelPeer::listening(kLatePort);
    ASSERT_TRUE(late.accept_gateway(6s));
    ASSERT_TRUE(hvratest::wait_until([&] { return ask(command_to("TECHNOLIFEdomETHERNET2")) == answer(0); }));
    EXPECT_EQ(late.received(5), datagram_of(kLine));
    EXPECT_EQ(ask(command_to("TECHNOLIFEdomETHERNET3")), answer(0));
    EXPECT_EQ(early.received(5), datagram_of(kLine)) << "each section writes to its own interface";
}

TEST_F(TechnolifedomEthernet, AnInterfaceThatHangsUpIsConnectedAgainAfterTenSeconds) {
    hvratest::TcpPanelPeer early = hvratest::TcpPanelPeer::listening(kEarlyPort);
    hvratest::TcpPanelPeer late = hvratest::TcpPanelPeer::listening(kLatePort);
    ASSERT_NO_FATAL_FAILURE(start(sections()));
    ASSERT_TRUE(early.accept_gateway());
    ASSERT_TRUE(late.accept_gateway());

    const auto hung_up = std::chrono::steady_clock::now();
    early.hang_up();
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return gateway_.printed("TECHNOLIFEdomGatewayutil->technolifedomsuitecheck restarting listener and speaker"); }));
    EXPECT_EQ(ask(command_to("TECHNOLIFEdomETHERNET3")), answer(2110)) << "while its restart waits";
    EXPECT_EQ(ask(command_to("TECHNOLIFEdomETHERNET2")), answer(0)) << "the other section is not stopped";
    ASSERT_TRUE(early.accept_gateway(15s));
    EXPECT_GE(std::chrono::steady_clock::now() - hung_up, 9s);
    ASSERT_TRUE(hvratest::wait_until([&] { return ask(command_to("TECHNOLIFEdomETHERNET3")) == answer(0); }));
    EXPECT_EQ(early.received(5), datagram_of(kLine));
}

}  // namespace

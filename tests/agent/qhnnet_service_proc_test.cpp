// The agent and the cloud service: both bodies and signatures byte for byte
// as the simulator receives and checks them, the retries of an unreachable
// service with the stamp before each, PANIC answers paced, a heartbeat
// answer that is no JSON, the tunnel counters, the development service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "agent_fixture.h"

namespace hvratest {
namespace {

std::string aux_members(int inp_aux1) {
    std::string text;
    for (int i = 1; i <= 8; ++i) text += ",\"exp_aux" + std::to_string(i) + "\":0";
    for (int i = 1; i <= 8; ++i) text += ",\"inp_aux" + std::to_string(i) + "\":" + std::to_string(i == 1 ? inp_aux1 : 0);
    return text;
}

std::string ts_of(const std::string& body) {
    const size_t at = body.find("\"ts\":") + 5;
    return body.substr(at, body.find(',', at) - at);
}

TEST_F(AgentTest, BodiesAndSignaturesAtTheService) {
    cloud_.start();
    Process agent = start_agent("");
    ASSERT_TRUE(cloud_.wait_for_requests("PUT", "/apps/api/v1/heartbeat/", 2));

    const auto enrolments = cloud_.requests_to("POST", "/apps/api/v1/enroll/");
    ASSERT_EQ(enrolments.size(), 1u);
    const CloudRequest& enrol = enrolments[0];
    EXPECT_TRUE(enrol.tls);
    EXPECT_EQ(enrol.host, "cloud.test");
    EXPECT_EQ(enrol.path, "/apps/api/v1/enroll/ABC123");
    EXPECT_EQ(enrol.header("content-type"), "application/json");
    EXPECT_TRUE(enrol.signature_ok) << enrol.header("x-enroll-key");
    EXPECT_EQ(enrol.body, std::string(R"({"mac":"02:11:22:33:44:55","s":"ABC123","exp":0,"exp_https":0,"inp":0,)") +
                              R"("inp_https":443,"ip":"0.0.0.0","m":"QX-1","ts":)" + ts_of(enrol.body) +
                              R"(,"vpn":"0.0.0.0","fwv":"1.8.16.1904160918")" + aux_members(0) + "}");
    const long long ts = std::atoll(ts_of(enrol.body).c_str());
    EXPECT_NEAR(static_cast<double>(ts), static_cast<double>(std::time(nullptr)), 60);

    const auto heartbeats = cloud_.requests_to("PUT", "/apps/api/v1/heartbeat/");
    for (const auto& heartbeat : heartbeats) {
        EXPECT_EQ(heartbeat.path, "/apps/api/v1/heartbeat/ABC123");
        EXPECT_TRUE(heartbeat.signature_ok);
        // No status file: the four counters are 0; no tun0: the tunnel address is none.
        EXPECT_EQ(heartbeat.body, std::string(R"({"s":"ABC123","exp":0,"exp_https":0,"inp":0,"inp_https":443,)") +
                                      R"("ip":"192.168.7.10","m":"QX-1","ts":)" + ts_of(heartbeat.body) +
                                      R"(,"vpn":"0.0.0.0","fwv":"1.8.16.1904160918")" + aux_members(22) +
                                      R"(,"rx_eth":0,"tx_eth":0,"rx_vpn":0,"tx_vpn":0})");
    }
    EXPECT_NE(heartbeats[0].header("x-authtoken"), heartbeats[1].header("x-authtoken"));
    EXPECT_TRUE(agent.printed("/tmp/qhn/ovpnstatus.log is NULL\n"));
    EXPECT_TRUE(agent.printed(" \xe2\x99\xa5\n"));
    EXPECT_EQ(cloud_.requests_to("GET", "/").size(), 0u) << "no tunnel with net 1";

    // Nothing secret in the log: not the token, the key, a signature or the base key.
    for (const std::string& secret : {std::string("tok-1"), std::string("op-1"), enrol.header("x-enroll-key"),
                                      heartbeats[0].header("x-authtoken"), std::string(CloudSimulator::kBaseKey)})
        EXPECT_FALSE(agent.printed(secret)) << secret;
}

TEST_F(AgentTest, DevelopmentServiceOverPlainHttp) {
    cloud_.start();
    Process agent = start_agent("wrke=DVL\n");
    ASSERT_TRUE(cloud_.wait_for_requests("PUT", "/apps/api/v1/heartbeat/", 1));
    for (const auto& request : cloud_.requests()) {
        EXPECT_FALSE(request.tls);
        EXPECT_TRUE(request.signature_ok) << request.path;
        EXPECT_NE(request.path.find("/dvl-ABC123"), std::string::npos) << request.path;
    }
}

TEST_F(AgentTest, UnreachableServiceIsTriedAgainWithAStampEachTime) {
    Process agent = start_agent("");
    const std::time_t started = std::time(nullptr);
    ASSERT_TRUE(agent.ready(when("three failures", [&] { return count_of(agent.output(), "Failure : ") >= 3; }), 30s));
    EXPECT_TRUE(agent.printed("Failure : Could not resolve host: cloud.test\n")) << agent.output();
    // One stamp at the top of the pass, then one before every try.
    const long long stamp = std::atoll(read_file("/tmp/qhnnet.pl").c_str());
    EXPECT_GE(stamp, started);
    EXPECT_LE(stamp, std::time(nullptr));
    EXPECT_EQ(count_of(agent.output(), "\n.\n"), 0u) << "the first pass never ends";
}

TEST_F(AgentTest, PanicIsAskedAgainAfterThePause) {
    cloud_.panic_enrolments = 2;
    cloud_.start();
    Process agent = start_agent("");
    ASSERT_TRUE(cloud_.wait_for_requests("PUT", "/apps/api/v1/heartbeat/", 1));
    const auto enrolments = cloud_.requests_to("POST", "/apps/api/v1/enroll/");
    ASSERT_EQ(enrolments.size(), 3u);
    for (size_t i = 1; i < enrolments.size(); ++i) {
        EXPECT_GE(enrolments[i].at - enrolments[i - 1].at, std::chrono::milliseconds(1900))
            << "a PANIC answer waits out the pause before the next try";
        EXPECT_EQ(enrolments[i].body, enrolments[0].body) << "the same request again";
    }
}

TEST_F(AgentTest, HeartbeatAnswerThatIsNoJson) {
    cloud_.heartbeat_not_json = true;
    cloud_.start();
    Process agent = start_agent("");
    ASSERT_TRUE(agent.ready(prints("ERRORN: ")));
    EXPECT_TRUE(agent.printed("HEARBEAT_RESPONSE:<html>Internal error</html>\n")) << agent.output();
    ASSERT_TRUE(cloud_.wait_for_requests("PUT", "/apps/api/v1/heartbeat/", 2)) << "heartbeats go on";
    EXPECT_EQ(cloud_.requests_to("POST", "/apps/api/v1/enroll/").size(), 1u) << "and change nothing";
}

TEST_F(AgentTest, TunnelCountersFromTheStatusFile) {
    write_file("/tmp/qhn/ovpnstatus.log",
               "OpenVPN STATISTICS\nUpdated,Tue Apr 16 09:18:00 2019\nTUN/TAP read bytes,4096\n"
               "TUN/TAP write bytes,12\",\"x\":\"1\nTCP/UDP read bytes,1234\nEND\n");
    cloud_.start();
    Process agent = start_agent("");
    ASSERT_TRUE(cloud_.wait_for_requests("PUT", "/apps/api/v1/heartbeat/", 1));
    const std::string body = cloud_.requests_to("PUT", "/apps/api/v1/heartbeat/")[0].body;
    // A counter that is not all digits is 0; a label no line holds is "000", also 0.
    EXPECT_NE(body.find(R"("rx_eth":1234,"tx_eth":0,"rx_vpn":4096,"tx_vpn":0})"), std::string::npos) << body;
    EXPECT_TRUE(agent.printed("TUN/TAP read : 4096\n")) << agent.output();
}

}  // namespace
}  // namespace hvratest

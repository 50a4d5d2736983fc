// The SAI gateway suite through the test driver (knx_gateway_driver.h)
// against a real main manager, a scripted core, a real knxd and a scripted
// bus-monitor stream: one section with its four children, lines both ways,
// keep-alive, restarts under both name rules, SIGTERM; the body of this
// build; the client against a stand-in gateway.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SAIGatewayutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "gateway_clients.h"
#include "knx_gateway_driver.h"
#include "knxd_bus.h"
#include "main_manager_fixture.h"
#include "notify_stream_script.h"
#include "recording_proxy.h"
#include "request_codec.h"
#include "sockets.h"

using namespace managertest;
using namespace std::chrono_literals;
using hvratest::Process;

namespace {

constexpr int kSaiProcessId = 14;
const std::string kSaiRecord = "/tmp/core-requests";
const std::string kSaiAnswers = "/tmp/core-answers";

std::string sai_sections(const std::string& name) {
    return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
           "(51, '" + name + "', 'sai', 'SAI', 1, 14);"
           "INSERT INTO HVRA_SAI_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
           "('HVRA_SAI_EIBD_LOCATIONURL', 'local:/tmp/eib', 51), ('HVRA_SAI_EIBD_LOCATIONIP', '127.0.0.1', 51), "
           "('HVRA_SAI_EIBD_LOCATIONPORT', '45231', 51);";
}

std::string pass(int child, const std::string& line) {
    return hvratest::knx_pass(ghvra_saicommand_socket_file, "SAIEIBD", child, line);
}

class SaiSuite : public MainManagerFixture {
protected:
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    void start(const std::string& seed) {
        ASSERT_EQ(sql(seed), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kSaiRecord, kSaiAnswers);
        hvratest::RecordingProxy::script(kSaiAnswers, {fsmcodec::plain_reply(0, {})});
        hvratest::write_file(hvratest::kDriverLines, "");
        gateway_ = Process::start_body("SAI suite", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            hvratest::run_knx_driver(sai_gateway_traits(), kSaiProcessId);
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] SAIGateway service loop started pid=")));
    }
    pid_t child(const std::string& loop) const {
        const std::string out = gateway_.output();
        const std::string mark = "[hvrad] " + loop + " service loop started pid=";
        const size_t at = out.rfind(mark);
        return at == std::string::npos ? 0 : std::stoi(out.substr(at + mark.size()));
    }
    std::vector<pid_t> children() const {
        std::vector<pid_t> out;
        for (const auto& p : hvratest::process_table())
            if (p.ppid == gateway_.pid() && p.state != 'Z') out.push_back(p.pid);
        return out;
    }
    Process gateway_;
    hvratest::RecordingProxy core_;
};

TEST_F(SaiSuite, FourChildrenCarryTheLinesBothWays) {
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    const std::string frame = hvratest::stream_frame(true, 0x0A03, 0x081, {}, 0x1105);
    Process server = Process::start_body("stream server", [frame] {
        return hvratest::scripted_stream({frame}, false, 45231);
    });
    ASSERT_TRUE(server.ready(hvratest::prints("stream server listens")));
    ASSERT_NO_FATAL_FAILURE(start(sai_sections("SAIEIBD")));
    ASSERT_TRUE(hvratest::wait_until([&] { return children().size() == 4; }));
    ASSERT_TRUE(hvratest::wait_until([&] { return child("SAI PROPERTY WRITE speaker") > 0; }));

    const struct {
        int child;
        std::string line;
        std::vector<uint8_t> apdu;
    } lines[] = {
        {0, "PHYSICALADDRESSRESPONSE;0/0/0", {0x01, 0x40}},
        {1, "PROPREAD;1.1.250;1.1.20;1;206;1;1", {0x03, 0xD5, 0x01, 0xCE, 0x10, 0x01}},
        {2, "PROPRESPONSE;1.1.250;1.1.20;1;206;1;1;01", {0x03, 0xD6, 0x01, 0xCE, 0x10, 0x01, 0x01}},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        const size_t before = bus.frames().size();
        EXPECT_EQ(pass(l.child, l.line), "Response Status: SAIG-0000\n\n");
        const auto frames = bus.wait_for_frames(before + 1);
        ASSERT_EQ(frames.size(), before + 1);
        EXPECT_EQ(frames.back().apdu, l.apdu);
    }

    // The stream's frame comes up as a RECDGRAM line.
    ASSERT_TRUE(hvratest::wait_until([] { return !hvratest::read_file(hvratest::kDriverLines).empty(); }));
    EXPECT_EQ(hvratest::read_file(hvratest::kDriverLines), "RECDGRAM|1.1.5| 1/2/  3|MULTICASTGROUP|   6|01\n");

    const long before = time(nullptr);
    kill(gateway_.pid(), SIGRTMAX - 3);
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("PROCESSKEEPALIVERESPONSE") == 1; }));
    const auto sent = core_.named("PROCESSKEEPALIVERESPONSE").front().params;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "SAIGateway");
    EXPECT_GE(std::stol(sent[1]), before);
    EXPECT_TRUE(gateway_.printed("[hvrad] SAIGateway received a HVRA_PROCESS_SIGALIVE_REQUEST from watchdog"));

    // SIGTERM stops all four and ends the gateway with 0.
    const std::vector<pid_t> running = children();
    ASSERT_EQ(running.size(), 4u);
    kill(gateway_.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 0));
    EXPECT_TRUE(gateway_.printed("[hvrad] Total SAI request served: 0000000"));
    EXPECT_EQ(hvratest::occurrences_of(gateway_.output(), "[hvrad] Sending SIGTERM to process group"), 4u);
    hvratest::adopt_orphans();
    for (const pid_t c : running) EXPECT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(c); })) << c;
}

// No stream at the listener's port: it ends after three tries each time. The
// exact name counts five restarts, then only the limit line; a lower-case
// name starts its children all the same and is restarted uncounted.
TEST_F(SaiSuite, RestartsUnderBothNameRules) {
    const std::string failed = "SAIModules->perform_module_sailistener_eibd sai_eibd_connect failed";
    const std::string limit = "SAIGatewayutil->saisuitecheck with error: loop counter for EIBD connections limit "
                              "reached, stop the cyclical startup of communication sections to avoid out of memory...";
    struct Case {
        std::string name;
        bool limited;
    };
    const Case cases[] = {{"SAIEIBD", true}, {"saieibd", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.stop();
        manager.stop();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(start(sai_sections(c.name)));
        if (c.limited) {
            ASSERT_TRUE(hvratest::wait_until([&] {
                return gateway_.printed(limit) && hvratest::occurrences_of(gateway_.output(), failed) == 6 &&
                       children().size() == 3;
            }, 30s)) << hvratest::occurrences_of(gateway_.output(), failed);
        } else {
            ASSERT_TRUE(hvratest::wait_until([&] { return hvratest::occurrences_of(gateway_.output(), failed) >= 7; },
                                             30s));
            EXPECT_FALSE(gateway_.printed(limit));
            EXPECT_TRUE(hvratest::wait_until([&] { return child("SAI PROPERTY WRITE speaker") > 0; }));
        }
        EXPECT_TRUE(gateway_.running());
    }
}

TEST_F(SaiSuite, ASectionWithoutTheKeywordStartsNoChild) {
    ASSERT_NO_FATAL_FAILURE(start(sai_sections("KNXBUS")));
    EXPECT_TRUE(gateway_.printed("SAI Communication section type unsupported 'KNXBUS'"));
    EXPECT_TRUE(children().empty());
    kill(gateway_.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 0));
    EXPECT_FALSE(gateway_.printed("Sending SIGTERM to process group"));
}

#ifndef HVRA_X86
// The ARM build has no SAI gateway loop: the body says so and sleeps.
TEST(SaiGatewayBody, SaysUnsupportedAndSleeps) {
    Process body = Process::start_body("SAI gateway", []() -> int { perform_SAIGateway(getppid(), kSaiProcessId); });
    ASSERT_TRUE(body.ready(hvratest::prints("entering SAIGatewayutil->perform_SAIGateway: unsupported in this "
                                            "version")));
    EXPECT_TRUE(body.running());
    EXPECT_FALSE(hvratest::path_exists(ghvra_saicommand_socket_file));
}
#endif

// The client's results against a stand-in gateway: its number, or 2207 for
// an answer of another gateway's prefix, a number that does not read or a
// second line; 2201 for a request it does not know; 2205 with nobody at the
// socket.
TEST(SaiClient, ResultsAgainstAStandIn) {
    const std::string socket = "/tmp/sai-standin.socket";
    struct Case {
        std::string answer;
        int result;
    };
    const Case cases[] = {
        {"Response Status: SAIG-0000\n\n", 0},
        {"Response Status: SAIG-2213\n\n", 2213},
        {"Response Status: FSMC-002\n\n", 2207},
        {"Response Status: SAIG-22x3\n\n", 2207},
        {"Response Status: SAIG-0000\nmore\n", 2207},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        hvratest::FakeGateway gateway;
        gateway.start(socket, c.answer);
        EXPECT_EQ(saigateway_local_request(socket, "SENDSAIPARTIALIZATIONSETVALUE", "SAIEIBD", "1234", "2", "1"),
                  c.result);
        ASSERT_TRUE(gateway.received(1));
        EXPECT_EQ(gateway.requests().front(), "Request: SENDSAIPARTIALIZATIONSETVALUE\nSectionName: SAIEIBD\nPin: "
                                              "1234\nPartializationID: 2\nNewValue: 1\n\n");
        gateway.stop();
    }
    {
        hvratest::FakeGateway gateway;
        gateway.start(socket, "Response Status: SAIG-0000\n\n");
        EXPECT_EQ(saigateway_local_request(socket, "SENDSAIALARM", "SAIEIBD", "1234"), 2201);
        gateway.stop();
    }
    EXPECT_EQ(saigateway_local_request(socket, "SENDSAIPIN", "SAIEIBD", "1234"), 2205);
}

}  // namespace

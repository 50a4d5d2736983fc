// The IBS gateway as a process against a real main manager with seeded
// modules and channels and a scripted core, the CAN adapter played on a
// pseudo-terminal: command answers and the frames they put on the line,
// module frames from the line to the core per changed channel, remote-
// controller keys, restarts. In a build without the x86 loops: the
// placeholder body that stays up and opens no socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "IBSGatewayutil.h"
#include "IBSModules.h"
#include "console_run.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "emulation.h"
#include "fsmcore_requests.h"
#include "gateway_clients.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"

using namespace managertest;

namespace {

const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";

[[noreturn]] void run_gateway() {
    setpgid(0, 0);
    gverbose = 1;
    ghvra_log_level = 3;
    perform_IBSGateway(getppid());
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

#ifdef HVRA_X86

// Module 1.5 (a PDS2) of section 51: boolean outputs 1-3 (3 loaded waiting
// for a command's effect), the analog output 64, the analog input 64 and a
// remote controller.
const std::string kPlant =
    "INSERT INTO HVRAD_OBJECT (ID, TYPE, MSP, VALUES_TYPE, COMMUNICATIONSECTION_ID) VALUES "
    "(100, 'IBS_MODULE', '1.5', '2', 51);"
    "INSERT INTO HVRAD_OBJECT (ID, TYPE, MSP, VALUES_TYPE, CURRENT_VALUE, OPTIONALP, STATUS_ID) VALUES "
    "(101, 'IBS_CHANNEL', '1', '0', '0', 'IBS_CHANNEL_OUT', 1), "
    "(102, 'IBS_CHANNEL', '2', '0', '0', 'IBS_CHANNEL_OUT', 1), "
    "(103, 'IBS_CHANNEL', '3', '0', '1', 'IBS_CHANNEL_OUT', 2), "
    "(104, 'IBS_CHANNEL', '64', '1', '0', 'IBS_CHANNEL_OUT', 1), "
    "(105, 'IBS_CHANNEL', '64', '1', '', 'IBS_CHANNEL_IN', 1), "
    "(106, 'IBS_CHANNEL', '1', '5', '', 'IBS_CHANNEL_RC', 1);"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES "
    "(100, 101), (100, 102), (100, 103), (100, 104), (100, 105), (100, 106);";

// A module's frame as the adapter hands it on: from `branch.node` to the PC.
std::vector<uint8_t> module_frame(int branch, int node, std::vector<uint8_t> payload) {
    std::vector<uint8_t> message{0x00, 0xFF, static_cast<uint8_t>(branch << 4 | 0x0F), static_cast<uint8_t>(node),
                                 0x02};
    message.insert(message.end(), payload.begin(), payload.end());
    std::vector<uint8_t> frame{0x10, 0x02};
    uint8_t sum = 0;
    for (uint8_t b : message) {
        frame.push_back(b);
        if (b == 0x10) frame.push_back(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    frame.insert(frame.end(), {0x10, 0x03, static_cast<uint8_t>(255 - sum)});
    return frame;
}

class IbsGateway : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        line_ = std::make_unique<hvratest::PanelLine>("/tmp/ttyIBS0");
    }
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    // The section `name` on `device`, the plant seeded; with `wait_children`, until both children run.
    void start(const std::string& name = "IBSCANSERIAL", const std::string& device = "/tmp/ttyIBS0",
               bool wait_children = true) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
                      "(51, '" + name + "', 'CAN adapter', 'IBSCANSERIAL', 1);"
                      "INSERT INTO HVRA_IBS_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                      "('HVRA_IBS_SERIALDEVICE', '" + device + "', 51);" + kPlant),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        gateway_ = hvratest::Process::start_body("IBS gateway", []() -> int { run_gateway(); });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] IBSGateway service loop started pid=")));
        if (!wait_children) return;
        ASSERT_TRUE(gateway_.printed("[hvrad] IBSGateway plant configuration load successfully from database"));
        ASSERT_TRUE(hvratest::wait_until([this] {
            return hvratest::child_reading(gateway_.pid(), line_->terminal()) > 0 &&
                   hvratest::child_reading(gateway_.pid(), "pipe:", line_->terminal()) > 0;
        }));
    }
    static std::string request(const std::string& section, const std::string& device, const std::string& channel,
                               const std::string& type, const std::string& datatype, const std::string& payload,
                               const std::string& word = "SENDIBSSETDATAGRAM") {
        return "Request: " + word + "\nSectionName: " + section + "\nDestinationDevice: " + device +
               "\nDestinationChannel: " + channel + "\nDestinationType: " + type + "\nDataType: " + datatype +
               "\nPayload: " + payload + "\n\n";
    }
    std::string exchange(const std::string& text) const {
        return hvratest::exchange(ghvra_ibscommand_socket_file, text).reply;
    }
    void send(const std::vector<uint8_t>& frame) const { ASSERT_TRUE(line_->send(frame)); }
    bool reported(size_t n) const {
        return hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVEIBSDATAGRAM) >= n; });
    }

    std::unique_ptr<hvratest::PanelLine> line_;
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

TEST_F(IbsGateway, CommandAnswersAndTheFramesTheyPutOnTheLine) {
    ASSERT_NO_FATAL_FAILURE(start());
    termios mode{};
    ASSERT_TRUE(line_->slave_settings(mode));
    EXPECT_EQ(cfgetispeed(&mode), B115200);
    EXPECT_EQ(mode.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8)) << "8N1, no flow";
    struct Case {
        std::string request, answer;
        std::vector<uint8_t> frame;  // empty: nothing reaches the adapter
    };
    const Case cases[] = {
        {request("IBSCANSERIAL", "1.5", "3", "PDS2", "0", "1"), "Response Status: IBSG-0000\n\n",
         {0x10, 0x02, 0x00, 0x05, 0xF1, 0xFF, 0x00, 0x00, 0x23, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x03, 0xE2}},
        {request("IBSCANSERIAL", "2.16", "64", "PDS2", "1 - Numeric [0..100]", "100"), "Response Status: IBSG-0000\n\n",
         {0x10, 0x02, 0x00, 0x10, 0x10, 0xF2, 0xFF, 0x00, 0x00, 0x25, 0x40, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x10, 0x03,
          0xD1}},
        // The address is checked before the value and before the section.
        {request("NOSUCH", "16.1", "3", "PDS2", "0", "7"), "Response Status: IBSG-1411\n\n", {}},
        {request("NOSUCH", "1.5", "3", "PDS2", "0", "7"), "Response Status: IBSG-1413\n\n", {}},
        {request("IBSCANSERIAL", "1.5", "15", "PDS6", "5", "4"), "Response Status: IBSG-1413\n\n", {}},
        {request("IBSCANSERIAL", "1.5", "1", "PDS4", "0", "1"), "Response Status: IBSG-1413\n\n", {}},
        {request("NOSUCH", "1.5", "3", "PDS2", "0", "1"), "Response Status: IBSG-1410\n\n", {}},
        {request("IBSCANSERIAL", "1.5", "3", "PDS2", "0", "1", "SENDIBSGETDATAGRAM"), "Response Status: IBSG-1408\n\n",
         {}},
        // Not well formed: closed unanswered.
        {"Request: SENDIBSSETDATAGRAM\nSectionName: IBSCANSERIAL\nPayload: 1\n\n", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        line_->forget();
        EXPECT_EQ(exchange(c.request), c.answer);
        if (!c.frame.empty()) {
            EXPECT_EQ(line_->received(c.frame.size()), c.frame);
        }
    }
    // Nothing but the two commands reached the adapter: a last good one is next on the line.
    line_->forget();
    ASSERT_EQ(exchange(request("ibscanserial", "1.5", "1", "2", "0", "0")), "Response Status: IBSG-0000\n\n");
    const std::vector<uint8_t> got = line_->received(18);
    ASSERT_EQ(got.size(), 18u);
    EXPECT_EQ(got[9], 0x01);
    EXPECT_EQ(got[10], 0x00);
}

TEST_F(IbsGateway, OutputStatesReportOnlyWhatChanged) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Outputs 2 and 3 on: 2 changed, 3 equal but loaded waiting, 1 and 64 unchanged.
    const auto states = module_frame(1, 5, {0x00, 39, 0x06, 0x00, 0, 0, 0, 0});
    send(states);
    ASSERT_TRUE(reported(2));
    send(states);  // the same again reports nothing, not even the waiting channel
    send(module_frame(1, 5, {0x00, 39, 0x07, 0x00, 0, 0, 0, 0}));  // output 1 on: the marker
    ASSERT_TRUE(reported(3));
    EXPECT_EQ(core_.joined(fsmreq::RECEIVEIBSDATAGRAM), (std::vector<std::string>{"102|1", "103|1", "101|1"}));
    // A module outside the plant and an analog input event out of its start state report nothing.
    send(module_frame(3, 7, {0x00, 39, 0x01, 0, 0, 0, 0, 0}));
    send(module_frame(1, 5, {0x00, 0, 0, 13, 64, 0x01, 0x02, 0}));
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("Module branch 3, node 7 not loaded into IBS! plant configuration, skip incoming "
                                "datagram") &&
               gateway_.printed("IBSGatewayutil->perform_IBSGateway error managing events: event code 13 must be in "
                                "the 'StartEvent (1)' status not in the current 0");
    }));
    EXPECT_EQ(core_.count(fsmreq::RECEIVEIBSDATAGRAM), 3u);
}

TEST_F(IbsGateway, EveryKeyPressIsReportedAndItsReleaseAsZero) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto pressed = module_frame(1, 5, {0x00, 0, 1, 15, 6, 0, 0, 0});
    send(pressed);
    ASSERT_TRUE(reported(1));
    send(pressed);
    ASSERT_TRUE(reported(2));
    send(module_frame(1, 5, {0x00, 0, 0, 15, 6, 0, 0, 0}));
    ASSERT_TRUE(reported(3));
    EXPECT_EQ(core_.joined(fsmreq::RECEIVEIBSDATAGRAM), (std::vector<std::string>{"106|6", "106|6", "106|0"}));
}

// A value report the core refuses stays owed: the gateway's view follows the
// line, and the report goes again at a later pass of the loop, with no new
// frame, until the core took it; then no more. The unlock report of a channel
// waiting for a command's effect alike. Each report's refusal is logged once.
TEST_F(IbsGateway, ARefusedValueReportIsSentAgainUntilTheCoreTakesIt) {
    // A pass each second when the line is quiet.
    ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_IBSLISTENERS_TIMEOUT', '1');"), "");
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string refused = fsmcodec::plain_reply(13, {});
    hvratest::RecordingProxy::script_for(kAnswers, fsmreq::RECEIVEIBSDATAGRAM,
                                         {refused, refused, refused, refused, fsmcodec::plain_reply(0, {})});
    send(module_frame(1, 5, {0x00, 39, 0x06, 0x00, 0, 0, 0, 0}));  // output 2 on, 3 (waiting) on
    ASSERT_TRUE(reported(6));
    EXPECT_EQ(core_.joined(fsmreq::RECEIVEIBSDATAGRAM),
              (std::vector<std::string>{"102|1", "103|1", "102|1", "103|1", "102|1", "103|1"}));
    // Taken: the next frame reports only its own change.
    send(module_frame(1, 5, {0x00, 39, 0x07, 0x00, 0, 0, 0, 0}));  // output 1 on
    ASSERT_TRUE(reported(7));
    EXPECT_EQ(core_.joined(fsmreq::RECEIVEIBSDATAGRAM).back(), "101|1");
    EXPECT_EQ(core_.count(fsmreq::RECEIVEIBSDATAGRAM), 7u);
    EXPECT_EQ(occurrences(gateway_.output(), "IBSGateway->perform_IBSGateway error notifying incoming datagram to "
                                             "fsmcore"),
              2u);
}

constexpr const char* kCannotOpen = "error: cannot connect to Serial Port '/tmp/ttyNONE'";
constexpr const char* kLimit =
    "IBSGatewayutil->ibssuitecheck with error: loop counter for SERIAL connections limit reached, stop the cyclical "
    "startup of communication sections to avoid out of memory...";

TEST_F(IbsGateway, ChildrenOfTheSectionNamedExactlyStopAfterFiveRestarts) {
    ASSERT_NO_FATAL_FAILURE(start("IBSCANSERIAL", "/tmp/ttyNONE", false));
    // Listener and speaker once, then five counted restarts, then the limit line. A check
    // that finds both children gone restarts both and counts once, so the number of
    // starts depends on how their exits fall into checks; none follows the limit at once.
    constexpr const char* kStarted = "entering process->start_IBS";
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed(kLimit); }));
    ASSERT_TRUE(hvratest::wait_until([&] {
        const std::string out = gateway_.output();
        return occurrences(out, kCannotOpen) == occurrences(out, kStarted);
    }));
    const std::string out = gateway_.output();
    EXPECT_EQ(out.find(kStarted, out.find(kLimit)), std::string::npos);
    EXPECT_GE(occurrences(out, kCannotOpen), 7u);
    EXPECT_LE(occurrences(out, kCannotOpen), 12u);
}

TEST_F(IbsGateway, ChildrenOfALongerSectionNameAreRestartedWithoutCount) {
    ASSERT_NO_FATAL_FAILURE(start("IBSCANSERIAL2", "/tmp/ttyNONE", false));
    ASSERT_TRUE(hvratest::wait_until([&] { return occurrences(gateway_.output(), kCannotOpen) >= 14; },
                                     std::chrono::seconds(30)));
    EXPECT_FALSE(gateway_.printed(kLimit));
}

// A device that cannot be opened, or one that is no serial line, ends either
// child (status 1) after the line that tells which.
TEST(IbsChildrenDevice, ADeviceThatCannotServeEndsTheChild) {
    const auto on = [](const std::string& device) {
        t_ibsgateway gateway;
        gateway.Section_Id = 51;
        gateway.Name = "IBSCANSERIAL";
        gateway.Properties[0] = {kIbsSerialDevice, device};
        gateway.PropertiesNum = 1;
        return gateway;
    };
    EXPECT_TRUE(hvratest::fails_after([&] { perform_module_ibslistener_CAN_SERIAL(-1, on("/tmp/ttyNONE")); },
                                      "IBSModules->perform_module_ibslistener_CAN_SERIAL error: cannot connect to "
                                      "Serial Port '/tmp/ttyNONE'"));
    EXPECT_TRUE(hvratest::fails_after([&] { perform_module_ibsspeaker_CAN_SERIAL(-1, on("/dev/null")); },
                                      "IBSModules->perform_module_ibsspeaker_CAN_SERIAL error: cannot set up Serial "
                                      "Port '/dev/null'"));
}

#else  // a build without the x86 loops

TEST(IbsGatewayPlaceholder, StaysUpAndItsClientFindsNobody) {
    hvratest::Process body = hvratest::Process::start_body("IBS placeholder", []() -> int { run_gateway(); });
    ASSERT_TRUE(body.ready(hvratest::prints("entering IBSGatewayutil->perform_IBSGateway: unsupported in this version")));
    EXPECT_EQ(ibsgateway_local_request(ghvra_ibscommand_socket_file, "SENDIBSSETDATAGRAM", "IBSCANSERIAL", "1.5", "3",
                                       "PDS2", "0", "1"),
              1405);
    EXPECT_TRUE(hvratest::process_alive(body.pid()));
    EXPECT_EQ(occurrences(body.output(), "unsupported in this version"), 1u);
}

#endif

}  // namespace

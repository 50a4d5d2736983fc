// The LINTRONIC gateway as a process against a real main manager and a
// scripted core, its units played on pseudo-terminals: commands from the
// socket to frames on the line, codes from the line to the core, restarts,
// SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "LINTRONICGatewayutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_requests.h"
#include "main_manager_fixture.h"
#include "emulation.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"

using namespace managertest;
using namespace std::chrono_literals;

namespace {

const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class LintronicGateway : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        lines_[0] = std::make_unique<hvratest::PanelLine>("/tmp/ttyLINT0");
        lines_[1] = std::make_unique<hvratest::PanelLine>("/tmp/ttyLINT1");
    }
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    // Two sections on the two lines, one of a kind the gateway lacks; `objects` seeded beside them.
    void start(const std::string& objects = "", int core_code = 0) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
                      "(41, 'LINTRONICDEFAULT', 'first', 'LINTRONIC', 1), "
                      "(42, 'LINTRONICDEFAULT2', 'second', 'LINTRONIC', 1), "
                      "(43, 'LINTRONICNET', 'no such link', 'LINTRONIC', 1);"
                      "INSERT INTO HVRA_LINTRONIC_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                      "('HVRA_LINTRONIC_SERIALDEVICE', '/tmp/ttyLINT0', 41), "
                      "('HVRA_LINTRONIC_SERIALDEVICE', '/tmp/ttyLINT1', 42), ('P', '1', 43);" +
                      objects),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(core_code, {})});
        gateway_ = hvratest::Process::start_body("LINTRONIC gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_LINTRONICGateway(getppid());
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] LINTRONICGateway service loop started pid=")));
        // Every child has opened its line and waits: bytes sent now are not flushed away by a set-up.
        ASSERT_TRUE(hvratest::wait_until([this] { return listener(0) > 0 && listener(1) > 0 && speaker(0) > 0 && speaker(1) > 0; }));
    }
    pid_t listener(int line) const {
        return hvratest::child_reading(gateway_.pid(), lines_[line]->terminal());
    }
    pid_t speaker(int line) const {
        return hvratest::child_reading(gateway_.pid(), "pipe:", lines_[line]->terminal());
    }
    static std::string request(const std::string& word, const std::string& section, const std::string& device,
                               const std::string& command, const std::string& payload) {
        return "Request: " + word + "\nSectionName: " + section + "\nDevice: " + device + "\nCommand: " + command +
               "\nPayload: " + payload + "\n\n";
    }
    std::string exchange(const std::string& text) const {
        return hvratest::exchange(ghvra_lintroniccommand_socket_file, text).reply;
    }
    std::unique_ptr<hvratest::PanelLine> lines_[2];
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

constexpr const char* kPosted = "Response Status: LINT-0000\n\n";

TEST_F(LintronicGateway, CommandsBecomeFramesOnTheirLine) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(gateway_.printed("LINTRONIC Communication section type unsupported 'LINTRONICNET'"));
    const std::string send = "SENDLINTRONICDATAGRAM";
    struct Case {
        std::string request;
        std::string answer;  // "" for a connection closed unanswered
        int line;            // where its frame goes, -1 for none
        std::string frame;
    };
    const std::string good = request(send, "LINTRONICDEFAULT", "01", "005", "");
    const Case cases[] = {
        {good, kPosted, 0, "<0100005086>"},
        {request(send, "LINTRONICDEFAULT", "0A", "00B", "x1"), kPosted, 0, "<0A0000Bx1033>"},
        {request("sendlintronicdatagram", "lintronicdefault2", "02", "100", "7"), kPosted, 1, "<02001007138>"},
        // Served without the closing empty line.
        {good.substr(0, good.size() - 1), kPosted, 0, "<0100005086>"},
        {request("SENDOTHERDATAGRAM", "LINTRONICDEFAULT", "01", "005", ""), "Response Status: LINT-1008\n\n", -1, ""},
        {request(send, "LINTRONICNET", "01", "005", ""), "Response Status: LINT-1010\n\n", -1, ""},
        {request(send, "OTHER", "01", "005", ""), "Response Status: LINT-1010\n\n", -1, ""},
        // Malformed: closed unanswered, nothing sent.
        {request(send, "LINTRONICDEFAULT", "01|02", "005", ""), "", -1, ""},
        {good.substr(0, good.size() - 1) + "Extra: 1\n\n", "", -1, ""},
        {"Request: " + send + "\nDevice: 01\nSectionName: LINTRONICDEFAULT\nCommand: 005\nPayload: \n\n", "", -1, ""},
        {"Request: " + send + "\nSectionName: LINTRONICDEFAULT\nDevice: 01\nCommand: 005\nPayload: ", "", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(exchange(c.request), c.answer);
        if (c.line < 0) continue;
        EXPECT_EQ(text_of(lines_[c.line]->received(c.frame.size())), c.frame);
        lines_[c.line]->forget();
    }
    EXPECT_TRUE(text_of(lines_[0]->received(1, 300ms)).empty()) << "a refused request sends nothing";
    EXPECT_TRUE(gateway_.printed("[hvrad] New request on local LINTRONICGateway socket <"));
    EXPECT_TRUE(gateway_.printed(">: Request: 'SENDLINTRONICDATAGRAM', Section: 'LINTRONICDEFAULT', Device: '0A', "
                                 "Command: '00B', Payload: 'x1'"));
    EXPECT_TRUE(gateway_.printed("No communication section named 'OTHER' found"));
}

TEST_F(LintronicGateway, FiftyCommandsInABurstGiveFiftyFramesInOrder) {
    ASSERT_NO_FATAL_FAILURE(start());
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        char command[8];
        std::snprintf(command, sizeof command, "%03d", i);
        ASSERT_EQ(exchange(request("SENDLINTRONICDATAGRAM", "LINTRONICDEFAULT", "01", command, "")), kPosted) << i;
        expected += lintronic::build_frame("01", command, "");
    }
    EXPECT_EQ(text_of(lines_[0]->received(expected.size())), expected);
}

TEST_F(LintronicGateway, CodesFromTheLineReachTheCore) {
    ASSERT_NO_FATAL_FAILURE(start("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
                                  "(601, 'tv on', 'IRCOMMAND', '01234', 41), "
                                  "(602, 'twice', 'IRCOMMAND', '555', 41), (603, 'twice too', 'IRCOMMAND', '555', 41), "
                                  "(604, 'other section', 'IRCOMMAND', '777', 42);"));
    // A frame over three writes, with a carriage return, line feeds and letters between its digits.
    for (const std::string part : {"<01\r\n", "2a3\n", "4>"}) ASSERT_TRUE(lines_[0]->send({part.begin(), part.end()}));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVELINTRONICDATAGRAM) == 1; }));
    EXPECT_EQ(core_.named(fsmreq::RECEIVELINTRONICDATAGRAM).front().params,
              (std::vector<std::string>{"601", "01234"}));

    // A code held by two objects of one section: refused, nothing sent.
    const std::string twice = "<555>";
    ASSERT_TRUE(lines_[0]->send({twice.begin(), twice.end()}));
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("LINTRONICGatewayutil->perform_LINTRONICGateway error: more than one IR-Command "
                                "object with same payload found on database, check data");
    }));
    // A code of another section is looked up only in the section that received it.
    const std::string other = "<777>";
    ASSERT_TRUE(lines_[0]->send({other.begin(), other.end()}));
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed(
            "No Halvora - Object found with the ir payload '777' for the communication section 'LINTRONICDEFAULT'");
    }));
    EXPECT_EQ(core_.count(fsmreq::RECEIVELINTRONICDATAGRAM), 1u);
    ASSERT_TRUE(lines_[1]->send({other.begin(), other.end()}));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVELINTRONICDATAGRAM) == 2; }));
    EXPECT_EQ(core_.named(fsmreq::RECEIVELINTRONICDATAGRAM).back().params, (std::vector<std::string>{"604", "777"}));
}

TEST_F(LintronicGateway, ACodeTheCoreRefusesIsLoggedOnce) {
    ASSERT_NO_FATAL_FAILURE(start("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
                                  "(601, 'tv on', 'IRCOMMAND', '12', 41);",
                                  13));
    const std::string frame = "<12>";
    ASSERT_TRUE(lines_[0]->send({frame.begin(), frame.end()}));
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed(
            "LINTRONICGatewayutil->perform_LINTRONICGateway error notifying incoming datagram to fsmcore");
    }));
    EXPECT_EQ(core_.count(fsmreq::RECEIVELINTRONICDATAGRAM), 1u) << "an event is not sent again";
}

TEST_F(LintronicGateway, SixListenerKillsFiveRestartsThenTheLimitLine) {
    ASSERT_NO_FATAL_FAILURE(start());
    const pid_t speaker = this->speaker(0);
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        const pid_t old = listener(0);
        ASSERT_GT(old, 0);
        kill(old, SIGKILL);
        ASSERT_TRUE(hvratest::wait_until([&] { return listener(0) != old && listener(0) > 0; }));
    }
    const pid_t last = listener(0);
    kill(last, SIGKILL);
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("LINTRONICGatewayutil->lintronicsuitecheck with error: loop counter for LINTRONIC "
                                "connections limit reached, stop the cyclical startup of communication sections to "
                                "avoid out of memory...");
    }));
    EXPECT_EQ(listener(0), 0) << "no sixth start at once";
    EXPECT_EQ(this->speaker(0), speaker) << "the speaker keeps its pipe";
    EXPECT_EQ(exchange(request("SENDLINTRONICDATAGRAM", "LINTRONICDEFAULT", "01", "005", "")), kPosted);
    EXPECT_EQ(text_of(lines_[0]->received(12)), "<0100005086>");
}

TEST_F(LintronicGateway, SigtermLeavesNoChild) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::vector<pid_t> children = {listener(0), speaker(0), listener(1), speaker(1)};
    kill(gateway_.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 0));
    EXPECT_TRUE(gateway_.printed("[hvrad] Total LINTRONIC request served: 0000000"));
    hvratest::adopt_orphans();
    for (const pid_t c : children) EXPECT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(c); })) << c;
}

}  // namespace

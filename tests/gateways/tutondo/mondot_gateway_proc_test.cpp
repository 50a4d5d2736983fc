// The MondoT gateway as a process against a real main manager and a scripted
// core, its central played on a pseudo-terminal (serial sections) or in a
// network namespace of its own (network sections): commands from the socket
// to frames at idle steps, polls, and statuses from the central to the core.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "TUTONDOMondoTGatewayutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "emulation.h"
#include "main_manager_fixture.h"
#include "mondot_udp_central.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"

using namespace managertest;
using namespace std::chrono_literals;
using mondottest::Datagram;

namespace mondotgatewaytest {

const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";
constexpr const char* kPosted = "Response Status: TUTG-0000\n\n";
constexpr const char* kBadArgument = "Response Status: TUTG-1504\n\n";

// Zone 1 (id 14) with its nine controls (30 to 38) and supersource 1 (id 20,
// Source_Number 0), on section 61.
const std::string kPlant =
    "INSERT INTO HVRAD_OBJECT (ID, TYPE, VALUES_TYPE, MSP, COMMUNICATIONSECTION_ID) VALUES "
    "(14, 'TUTONDO_ZONE', '1', '1', 61);"
    "INSERT INTO HVRAD_OBJECT (ID, TYPE, VALUES_TYPE, MSP, IS_READABLE, COMMUNICATIONSECTION_ID) VALUES "
    "(20, 'TUTONDO_SOURCE', '1', '1', '1', 61);"
    "INSERT INTO HVRAD_OBJECT (ID, TYPE) VALUES (30, 'TUTONDO_STANDBY'), (31, 'TUTONDO_MUTE'), (32, 'TUTONDO_SLEEP'), "
    "(33, 'TUTONDO_LOUD'), (34, 'TUTONDO_VOLUME'), (35, 'TUTONDO_HIGH'), (36, 'TUTONDO_LOW'), "
    "(37, 'TUTONDO_BALANCE'), (38, 'TUTONDO_PROGRAM');"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID) VALUES (14, 30), (14, 31), (14, 32), (14, 33), "
    "(14, 34), (14, 35), (14, 36), (14, 37), (14, 38);";

enum class Way { Serial, Network };

class MondotGateway : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
    }
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    void start(Way way, const std::string& timeout = "100000") {
        way_ = way;
        std::string section;
        if (way == Way::Serial) {
            line_ = std::make_unique<hvratest::PanelLine>("/tmp/ttyMT0");
            section = "(61, 'TUTONDOMONDOTSERIAL', 'central', 'TUTONDOMT', 1);"
                      "INSERT INTO HVRA_TUTONDO_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                      "('HVRA_TUTONDO_SERIALDEVICE', '/tmp/ttyMT0', 61);";
        } else {
            ASSERT_TRUE(central_.start());
            section = std::string("(61, 'TUTONDOMONDOTNET', 'central', 'TUTONDOMT', 1);"
                                  "INSERT INTO HVRA_TUTONDO_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                                  "('HVRA_TUTONDO_NET_ADDRESS', '") +
                      mondottest::kCentralAddress + "', 61);";
        }
        ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_TUTONDOMONDOTLOOP_TIMEOUT', '" +
                      timeout +
                      "');"
                      "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES " +
                      section + kPlant),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        gateway_ = hvratest::Process::start_body("MondoT gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_TUTONDOMondoTGateway(getppid());
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] TUTONDOMondoTGateway service loop started pid=")));
        if (way == Way::Serial)
            ASSERT_TRUE(hvratest::wait_until([this] {
                return hvratest::child_reading(gateway_.pid(), line_->terminal()) > 0 &&
                       hvratest::child_reading(gateway_.pid(), "pipe:", line_->terminal()) > 0;
            }));
        else
            ASSERT_TRUE(hvratest::wait_until([] { return detecttcpudpportinuse(mondottest::kPort) == 1; }));
    }
    static std::string set(const std::string& command, const std::string& zone, const std::string& payload,
                           const std::string& word = "SENDTUTONDOSETDATAGRAM") {
        return "Request: " + word + "\nSectionName: ANY\nCommand: " + command + "\nZone_Number: " + zone +
               "\nPayload: " + payload + "\n\n";
    }
    static std::string get(const std::string& command, const std::string& zone) {
        return "Request: SENDTUTONDOGETDATAGRAM\nSectionName: ANY\nCommand: " + command + "\nZone_Number: " + zone +
               "\n\n";
    }
    std::string exchange(const std::string& text) const {
        return hvratest::exchange(ghvra_tutondomondotcommand_socket_file, text).reply;
    }
    // The frames the central got, in the order they came, waiting for `count` of them.
    std::vector<Datagram> frames(size_t count) {
        if (way_ == Way::Network) return central_.received(count);
        const std::vector<uint8_t> got = line_->received(count * 13);
        std::vector<Datagram> out;
        for (size_t at = 0; at + 13 <= got.size(); at += 13) out.emplace_back(got.begin() + at, got.begin() + at + 13);
        return out;
    }
    // Those that are not polls: what the commands sent.
    std::vector<Datagram> commands(size_t polls_and_commands) {
        std::vector<Datagram> out;
        for (const Datagram& d : frames(polls_and_commands)) {
            const std::string s(d.begin(), d.end());
            const bool poll = way_ == Way::Serial ? (s == "w050,001,005\r" || s == "w062,001,000\r")
                                                  : (d == Datagram{50, 1, 5} || d == Datagram{62, 0, 0});
            if (!poll) out.push_back(d);
        }
        return out;
    }
    static Datagram ascii(const std::string& s) { return {s.begin(), s.end()}; }
    // The first `want` commands, polls left out, as more frames come.
    std::vector<Datagram> commands_until(size_t want) {
        std::vector<Datagram> sent;
        for (size_t count = want; count < want + 16 && sent.size() < want; ++count) sent = commands(count);
        return sent;
    }
    // The zone poll (its frame in hexadecimal) went out at the second idle
    // step and the supersource poll right behind it, at the same step.
    void expect_polls_at_the_second_idle_step(const std::string& zone_hex) const {
        const std::string out = gateway_.output();
        const std::string idle = "[hvrad] TUTGMT: Nothing to process in the last 100000 µseconds";
        const size_t second_idle = out.find(idle, out.find(idle) + 1);
        const size_t zone_poll = out.find("using TUTONDO protocol '" + zone_hex + "' 2");
        const size_t source_poll = out.find("' 3", zone_poll);
        ASSERT_NE(second_idle, std::string::npos);
        ASSERT_NE(zone_poll, std::string::npos);
        EXPECT_GT(zone_poll, second_idle);
        EXPECT_LT(zone_poll, source_poll);
        EXPECT_LT(source_poll, out.find(idle, second_idle + 1));
    }
    void send(const std::string& bytes) const { ASSERT_TRUE(line_->send({bytes.begin(), bytes.end()})); }

    Way way_ = Way::Serial;
    std::unique_ptr<hvratest::PanelLine> line_;
    mondottest::UdpCentral central_;
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

TEST_F(MondotGateway, SerialCommandsHaveTheirStatusReadBehind) {
    ASSERT_NO_FATAL_FAILURE(start(Way::Serial));
    EXPECT_EQ(exchange(set("5", "1", "NO-PAYLOAD")), kPosted);
    EXPECT_EQ(exchange(set("20", "129", "5")), kPosted);  // the address rule: zone 1's queue
    // Four frames, one per idle step; the polls come in between at their own steps.
    const std::vector<Datagram> sent = commands_until(3);
    EXPECT_EQ(sent, (std::vector<Datagram>{ascii("w005,001,000\r"), ascii("w051,001,000\r"), ascii("w020,101,001\r")}));
}

TEST_F(MondotGateway, NetworkCommandsGoAloneAsThreeBytes) {
    ASSERT_NO_FATAL_FAILURE(start(Way::Network));
    EXPECT_EQ(exchange(set("5", "1", "")), kPosted);
    EXPECT_EQ(exchange(set("15", "1", "100")), kPosted);
    EXPECT_EQ(exchange(get("52", "1")), kPosted);
    const std::vector<Datagram> sent = commands_until(3);
    EXPECT_EQ(sent, (std::vector<Datagram>{{5, 1, 0}, {15, 1, 80}, {52, 1, 0}}));
}

TEST_F(MondotGateway, RefusedAndEmptyRequestsQueueNothing) {
    ASSERT_NO_FATAL_FAILURE(start(Way::Serial));
    const struct {
        std::string request, answer;
    } cases[] = {
        {set("19", "1", "9"), kPosted},    // program range: logged, nothing queued
        {set("19", "1", "105"), kPosted},  // a video command
        {set("49", "1", "0"), kBadArgument},
        {get("56", "1"), kBadArgument},
        {set("15", "1", "-5"), kBadArgument},  // -4 has no two digits
        {set("15", "100", "50"), kBadArgument},
        {set("15", "x", "50"), kBadArgument},
        {set("15", "1", "50", "sendtutondosetdatagram"), "Response Status: TUTG-1501\n\n"},
        {set("15", "7", "50"), kPosted},  // no zone 7
        {set("15", "", ""), kPosted},     // zone 0, payload 0: no zone 0
    };
    for (const auto& c : cases) EXPECT_EQ(exchange(c.request), c.answer) << c.request;
    // A marker behind them: the only command the central sees.
    ASSERT_EQ(exchange(get("53", "1")), kPosted);
    const std::vector<Datagram> sent = commands_until(1);
    EXPECT_EQ(sent, std::vector<Datagram>{ascii("w053,001,000\r")});
    EXPECT_TRUE(gateway_.printed("invalid numeric argument for Zone program parameter '9' out of range [0..8]"));
    EXPECT_TRUE(gateway_.printed("error: unsupported video command 100 based this version"));
}

TEST_F(MondotGateway, TheSecondIdleStepPollsTheZoneAndTheSupersourceOnTheLine) {
    ASSERT_NO_FATAL_FAILURE(start(Way::Serial));
    EXPECT_EQ(frames(2), (std::vector<Datagram>{ascii("w050,001,005\r"), ascii("w062,001,000\r")}));
    expect_polls_at_the_second_idle_step("773035302C3030312C3030350D");
}

TEST_F(MondotGateway, TheSecondIdleStepPollsTheZoneAndTheSupersourceOnTheNetwork) {
    ASSERT_NO_FATAL_FAILURE(start(Way::Network));
    EXPECT_EQ(frames(2), (std::vector<Datagram>{{50, 1, 5}, {62, 0, 0}}));
    expect_polls_at_the_second_idle_step("320105");
}

TEST_F(MondotGateway, TheFirstGeneralStatusReportsEveryControlThenOnlyChanges) {
    ASSERT_NO_FATAL_FAILURE(start(Way::Serial));
    send("!S,050,001,005,038,040,003,006,015,015\r\n");
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.names().size() == 9; }));
    EXPECT_EQ(core_.names(),
              (std::vector<std::string>{"RECEIVETUTONDOSTANDBYDATAGRAM", "RECEIVETUTONDOMUTEDATAGRAM",
                                        "RECEIVETUTONDOSLEEPDATAGRAM", "RECEIVETUTONDLOUDDATAGRAM",
                                        "RECEIVETUTONDOVOLUMEDATAGRAM", "RECEIVETUTONDOHIGHDATAGRAM",
                                        "RECEIVETUTONDOLOWDATAGRAM", "RECEIVETUTONDOBALANCEDATAGRAM",
                                        "RECEIVETUTONDOPROGRAMDATAGRAM"}));
    std::vector<std::string> values;
    for (const auto& r : core_.requests()) values.push_back(r.params.at(0) + "|" + r.params.at(1));
    EXPECT_EQ(values, (std::vector<std::string>{"30|1", "31|1", "32|0", "33|1", "34|50", "35|50", "36|50", "37|50",
                                                "38|3"}));
    // Only the status byte: standby stays, mute and loud clear; the levels are not touched.
    send("!S,050,001,000,002\r\n!S,051,001,000,080\r\n");
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.names().size() == 12; }));
    EXPECT_EQ(core_.joined("RECEIVETUTONDOMUTEDATAGRAM"), (std::vector<std::string>{"31|1", "31|0"}));
    EXPECT_EQ(core_.joined("RECEIVETUTONDLOUDDATAGRAM"), (std::vector<std::string>{"33|1", "33|0"}));
    EXPECT_EQ(core_.joined("RECEIVETUTONDOVOLUMEDATAGRAM"), (std::vector<std::string>{"34|50", "34|100"}));
}

TEST_F(MondotGateway, EverySupersourceLineGoesToTheCoreChangedOrNot) {
    ASSERT_NO_FATAL_FAILURE(start(Way::Network));
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(central_.send({62, 0, 0, '#', 'F', 'M', ' '}));
    ASSERT_NO_FATAL_FAILURE(central_.send({62, 3, 0, '#', 'C', 'D'}));  // no supersource 3: logged, dropped
    ASSERT_NO_FATAL_FAILURE(central_.send({62, 0, 0, '#', 'A', '|', 'B'}));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("RECEIVETUTONDOSUPERSOURCESTATUSDATAGRAM") == 3; }));
    EXPECT_EQ(core_.joined("RECEIVETUTONDOSUPERSOURCESTATUSDATAGRAM"),
              (std::vector<std::string>{"20|FM|0", "20|FM|0", "20|A B|0"}));
    EXPECT_TRUE(gateway_.printed("Status notify 'SUPERSOURCESTATUSRESPONSE' with Source Number '3' doesen't match"));
}

TEST_F(MondotGateway, AFullRingAnswersItsOwnCode) {
    // 1.5 s: no idle step empties the ring while the requests come.
    ASSERT_NO_FATAL_FAILURE(start(Way::Network, "1500000"));
    for (int i = 1; i <= 59; ++i) ASSERT_EQ(exchange(get("50", "1")), kPosted) << i;
    EXPECT_EQ(exchange(get("50", "1")), "Response Status: TUTG-1509\n\n");
    EXPECT_TRUE(gateway_.printed("overflow in queue management for zone number 1 3"));
}

}  // namespace mondotgatewaytest

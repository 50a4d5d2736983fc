// The SAI gateway's loop of the x86 build as a process, against a real main
// manager (it holds the section, the FSM state and the programming flag), a
// scripted core, knxd on a dummy bus (its monitor shows what the children
// sent) and a bus-monitor stream played by the test: the start-up from the
// FSM state, the request head with its gate, and the configurator's frames
// through the real listener.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SAIGatewayutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "knxd_bus.h"
#include "main_manager_fixture.h"
#include "notify_stream_script.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"
#include "request_codec.h"

using namespace managertest;
using namespace std::chrono_literals;
using hvratest::Process;

namespace sai_loop_test {

constexpr int kProcessId = 14;
const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";
constexpr const char* kNameService = "/tmp/RWmvxs/hvrad/nameservice.conf";
constexpr int kStreamPort = 45231;
// The gateway is 1.1.250 (11FA), its configurator 1.1.4 (1104).
constexpr uint16_t kOwn = 0x11FA;
constexpr uint16_t kConfigurator = 0x1104;

// The section; `state` empty leaves out its FSM state.
std::string seed(const std::string& state, int flag) {
    std::string s =
        "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
        "(51, 'SAIEIBD', 'sai', 'SAI', 1, 14);"
        "INSERT INTO HVRA_SAI_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
        "('HVRA_SAI_EIBD_LOCATIONURL', 'local:/tmp/eib', 51), ('HVRA_SAI_EIBD_LOCATIONIP', '127.0.0.1', 51), "
        "('HVRA_SAI_EIBD_LOCATIONPORT', '45231', 51);"
        "INSERT INTO HVRA_SAI_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_SAI_ENABLEPROGRAMMING', '" +
        std::to_string(flag) +
        "');"
        "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP) VALUES (900, 'CONFIGURATOR', 'SOLVOCONF', '1104');";
    if (!state.empty())
        s += "INSERT INTO HVRA_SAI_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ('HVRA_SAI_FSMSTATE', '" + state +
             "', 51);";
    return s;
}

class SaiLoop : public MainManagerFixture {
protected:
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
        // The program runs every test in one sandbox: a go file left behind
        // would release the next test's frames at once, a record its requests.
        for (size_t n = 1; n <= 3; ++n) std::filesystem::remove(hvratest::stream_go_file(n));
        std::filesystem::remove(kRecord);
        std::filesystem::remove(kAnswers);
    }
    // The bus, a stream that sends `frames` (each once its go file exists,
    // the first at once), the manager, the core and the gateway.
    void launch(const std::string& state, int flag = 1, std::vector<std::string> frames = {}) {
        ASSERT_NO_FATAL_FAILURE(bus_.start());
        stream_ = Process::start_body("stream server", [frames] {
            return hvratest::scripted_stream(frames, false, kStreamPort);
        });
        ASSERT_TRUE(stream_.ready(hvratest::prints("stream server listens")));
        ASSERT_EQ(sql(seed(state, flag)), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        std::filesystem::create_directories("/tmp/RWmvxs/hvrad");
        hvratest::write_file(kNameService, "EIB_LOG_LEVEL=0 EIB_HW_ADDRESS=11FA\n");
        gateway_ = Process::start_body("SAI gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_SAIGateway(getppid(), kProcessId);
        });
    }
    void start(const std::string& state, int flag = 1, std::vector<std::string> frames = {}) {
        ASSERT_NO_FATAL_FAILURE(launch(state, flag, std::move(frames)));
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] SAIGateway service loop started pid=")));
    }
    std::vector<pid_t> children() const {
        std::vector<pid_t> out;
        for (const auto& p : hvratest::process_table())
            if (p.ppid == gateway_.pid() && p.state != 'Z') out.push_back(p.pid);
        return out;
    }
    static std::string raw(const std::string& text) {
        return hvratest::exchange(ghvra_saicommand_socket_file, text, 3s).reply;
    }
    // Waits until the core has had `n` requests in all (kept in sent_).
    bool reported(size_t n) {
        return hvratest::wait_until([&] {
            for (auto& s : core_.taken()) sent_.push_back(std::move(s));
            return sent_.size() >= n;
        });
    }
    hvratest::Sents sent_;
    hvratest::KnxdBus bus_;
    Process stream_;
    Process gateway_;
    hvratest::RecordingProxy core_;
};

TEST_F(SaiLoop, WithoutAnFsmStateItEndsAndLeavesNoChild) {
    ASSERT_NO_FATAL_FAILURE(launch(""));
    const int status = gateway_.wait();
    EXPECT_TRUE(hvratest::exited_with(status, 1)) << gateway_.output();
    EXPECT_TRUE(gateway_.printed("error: no SAI FSM state defined in 'HVRA_SAI_CONFIGURATION' table"));
    const pid_t group = gateway_.pid();
    EXPECT_TRUE(hvratest::wait_until([&] {
        for (const auto& p : hvratest::process_table())
            if (p.pgrp == group && p.state != 'Z') return false;
        return true;
    }));
}

TEST_F(SaiLoop, ConfiguredItReadsTheRequestHeadAndNeverShowsThePin) {
    ASSERT_NO_FATAL_FAILURE(start("4"));
    const struct {
        const char* what;
        std::string request;
        const char* answer;
    } cases[] = {
        {"another first tag", "Command: SENDSAIPIN\nSectionName: SAIEIBD\nPin: 4711\n\n", "SAIG-2224"},
        {"no Pin line", "Request: SENDSAIPIN\nSectionName: SAIEIBD\n\n", "FSMC-004"},
        {"no SectionName line", "Request: SENDSAIPIN\nPin: 4712\n\n", "FSMC-004"},
        {"another word", "Request: SENDSAIWHATEVER\nSectionName: SAIEIBD\nPin: 4713\n\n", "FSMC-002"},
        {"the head in lower case", "request: SENDSAIWHATEVER\nsectionname: SAIEIBD\npin: 4714\n\n", "FSMC-002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(raw(c.request), "Response Status: " + std::string(c.answer) + "\n\n");
    }
    EXPECT_TRUE(gateway_.printed("cannot handle the datagram 'Command: SENDSAIPIN\nSectionName: SAIEIBD\nPin: "
                                 "NOTPRINTED\n\n'"));
    EXPECT_TRUE(gateway_.printed("error: unsupported function 'SENDSAIWHATEVER'"));
    // Warnings and errors also go to syslog: the PIN reaches neither.
    ASSERT_TRUE(hvratest::syslog_caught_up());
    EXPECT_TRUE(hvratest::syslog_contains("unsupported function 'SENDSAIWHATEVER'"));
    for (const char* pin : {"4711", "4712", "4713", "4714"}) {
        EXPECT_FALSE(gateway_.printed(pin)) << pin;
        EXPECT_FALSE(hvratest::syslog_contains(pin)) << pin;
    }
}

TEST_F(SaiLoop, ResumesTheAddressConfigurationOnTheBus) {
    ASSERT_NO_FATAL_FAILURE(start("1"));
    // Not yet configured: no command is taken.
    EXPECT_EQ(raw("Request: SENDSAISTOPALARM\nSectionName: SAIEIBD\nPin: 1\n\n"), "Response Status: SAIG-2224\n\n");
    // The warning follows the answer.
    EXPECT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("gateway needs the 'configuration process' with SAI panel - current state is '1'");
    }));
    const auto frames = bus_.wait_for_frames(1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().apdu, (std::vector<uint8_t>{0x01, 0x40}));
}

TEST_F(SaiLoop, ResumesTheProgrammingWithItsStartAnswer) {
    ASSERT_NO_FATAL_FAILURE(start("3"));
    const auto frames = bus_.wait_for_frames(1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().destination, kConfigurator);
    // Property id 1, as the resumption has always sent it.
    EXPECT_EQ(frames.front().apdu,
              (std::vector<uint8_t>{0x03, 0xD6, 0x01, 0x01, 0x50, 0x01, 0xA4, 0x00, 0x07, 0x00, 0x01}));
}

TEST_F(SaiLoop, TheConfiguratorsFramesMoveTheState) {
    const std::vector<std::string> frames = {
        // physical-address read, broadcast
        hvratest::stream_frame(true, 0x0000, 0x100, {}, kConfigurator),
        // the programming property's start, then its end
        hvratest::stream_frame(false, kOwn, 0x3D7, {0x01, 0xCE, 0x50, 0x01, 0xA4, 0x00, 0x07, 0x00, 0x01},
                               kConfigurator),
        hvratest::stream_frame(false, kOwn, 0x3D7, {0x01, 0xCE, 0x50, 0x1A, 0xA4, 0x00, 0x07, 0x00}, kConfigurator),
    };
    ASSERT_NO_FATAL_FAILURE(start("0", 1, frames));
    const auto saved = [&](int state) {
        return hvratest::wait_until([&] {
            return hvratest::read_file(kRecord).find("UPDATESAIFSMSTATUSVALUE") != std::string::npos &&
                   gateway_.printed("--- updating FSM status to '" + std::to_string(state) + "'");
        });
    };
    ASSERT_TRUE(saved(1)) << gateway_.output();
    hvratest::write_file(hvratest::stream_go_file(1), "");
    ASSERT_TRUE(saved(3)) << gateway_.output();
    hvratest::write_file(hvratest::stream_go_file(2), "");
    ASSERT_TRUE(saved(4)) << gateway_.output();
    // Configured: the head is read now.
    EXPECT_EQ(raw("Request: SENDSAIWHATEVER\nSectionName: SAIEIBD\nPin: 1\n\n"), "Response Status: FSMC-002\n\n");
}

// Another own address goes to the core and, through the script, to the KNX
// daemon (the monitor is told with signal 10); the gateway's restart then
// completes the configuration and turns programming off.
TEST_F(SaiLoop, AnotherAddressThenTheRestart) {
    hvratest::install_standin("hvrasetsourceaddress.sh", "/usr/local/bin/hvrasetsourceaddress.sh");
    Process monitor = hvratest::start_resource_monitor();
    ASSERT_TRUE(monitor.ready(hvratest::resource_monitor_ready()));
    const std::vector<std::string> frames = {
        hvratest::stream_frame(true, 0x0000, 0x0C0, {0x11, 0xFB}, kConfigurator),
        hvratest::stream_frame(false, kOwn, 0x380, {}, kConfigurator),
    };
    ASSERT_NO_FATAL_FAILURE(start("0", 1, frames));
    ASSERT_TRUE(hvratest::wait_until([] {
        return hvratest::read_file("/var/run/hvrasetsourceaddress.calls") ==
               "<hvrasetsourceaddress.sh></tmp/RWmvxs/hvrad/nameservice.conf><11FB><1>\n";
    })) << gateway_.output();
    EXPECT_TRUE(hvratest::wait_until([] { return hvratest::read_file("/var/run/resourcemonitor.signals") == "10\n"; }));
    hvratest::write_file(hvratest::stream_go_file(1), "");
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed("--- updating FSM status to '4'"); }))
        << gateway_.output();
    // The line comes before the request reaches the core.
    ASSERT_TRUE(reported(4));
    const hvratest::Sents expected = {{"UPDATESAIFSMSTATUSVALUE", {"1"}},
                                      {"UPDATESAIWEBSERVERADDRESSVALUE", {"11FB"}},
                                      {"UPDATEEIBDSOURCEADDRESSVALUE", {"1", "251", "1"}},
                                      {"UPDATESAIFSMSTATUSVALUE", {"4"}}};
    EXPECT_EQ(sent_, expected);
    EXPECT_EQ(raw("Request: SENDSAIWHATEVER\nSectionName: SAIEIBD\nPin: 1\n\n"), "Response Status: FSMC-002\n\n");
    // Programming is off in the database: a restarted gateway does not take
    // the configurator's frames again.
    const auto flag = [&] {
        return hvratest::sqlite_exec(kDatabase,
                                     "SELECT VALUE FROM HVRA_SAI_CONFIGURATION WHERE NAME = 'HVRA_SAI_ENABLEPROGRAMMING';");
    };
    EXPECT_TRUE(hvratest::wait_until([&] { return flag() == "0\n"; })) << flag();
}

// The panel's plant: partializations 5, 6 and 7 (numbers 1 to 3, 7 in
// alarm), zone 11 of number 2; the status response at 1/0/1, DPTSAIEnable at
// 1/0/2, enabled/disabled events at 1/0/3, the alarm reset at 1/0/5.
// DPTSAIEnable's rows are stored out of bit order, as the field view may give
// them: the payload on the bus shows the loader put them back in order.
std::string panel_plant() {
    std::string rows =
        "INSERT INTO HVRA_SAIGATEWAY_SAIPARTIALIZATIONS VALUES (5, 'P1', 1, 51, 105, 1), (6, 'P2', 2, 51, 106, 1), "
        "(7, 'P3', 3, 51, 107, 3);"
        "INSERT INTO HVRA_SAIGATEWAY_SAIZONES VALUES (211, 'Hall', 11, 51, 6);"
        "INSERT INTO HVRA_SAIGATEWAY_SAIGROUPADDRESSES VALUES (60, '0801', 'DPTSAIStatusResponse', 16, 51), "
        "(61, '0802', 'DPTSAIEnable', 56, 51), (62, '0803', 'DPTEventSAIEnabledDisabled', 64, 51), "
        "(63, '0805', 'DPTSAIAlarmReset', 1, 51);"
        "INSERT INTO HVRAD_SOLVO_OBJECTS (ARRAY_INDEX, DPT, DPT_FIELD, SHIFT_IN_PAYLOAD, BITS_IN_PAYLOAD) VALUES "
        "(0, 'DPTSAIStatusResponse', 'zone_1', 0, 4), (1, 'DPTSAIStatusResponse', 'zone_2', 4, 4), "
        "(2, 'DPTSAIStatusResponse', 'zone_3', 8, 4), "
        "(3, 'DPTEventSAIEnabledDisabled', 'time', 0, 32), (4, 'DPTEventSAIEnabledDisabled', 'address', 32, 16), "
        "(5, 'DPTEventSAIEnabledDisabled', 'type', 48, 8), (6, 'DPTEventSAIEnabledDisabled', 'zone', 56, 8)";
    for (int i = 8; i >= 1; --i)
        rows += ", (" + std::to_string(10 + i) + ", 'DPTSAIEnable', 'code_char_" + std::to_string(i) + "', " +
                std::to_string(12 + 4 * i) + ", 4)";
    rows += ", (20, 'DPTSAIEnable', 'enable', 8, 8), (21, 'DPTSAIEnable', 'where', 4, 4), "
            "(22, 'DPTSAIEnable', 'zone_3', 2, 1), (23, 'DPTSAIEnable', 'zone_2', 1, 1), "
            "(24, 'DPTSAIEnable', 'zone_1', 0, 1);";
    return rows;
}

// The core's commands reach the panel through the speaker and knxd: a group
// write with the PIN, a group read, the alarm reset; the PIN shows nowhere.
TEST_F(SaiLoop, PanelCommandsReachTheBus) {
    ASSERT_EQ(sql(panel_plant()), "");
    ASSERT_NO_FATAL_FAILURE(start("4"));
    const auto request = [](const std::string& word, const std::string& section, const std::string& rest) {
        return raw("Request: " + word + "\nSectionName: " + section + "\nPin: 4711\n" + rest);
    };
    EXPECT_EQ(request("SENDSAIPIN", "SAIEIBD", "\n"), "Response Status: SAIG-0000\n\n");
    auto frames = bus_.wait_for_frames(1);
    ASSERT_EQ(frames.size(), 1u) << gateway_.output();
    EXPECT_TRUE(frames[0].group);
    EXPECT_EQ(frames[0].destination, 0x0802);
    // where 4, "enable" 0, the digits two a byte, low nibble first.
    EXPECT_EQ(frames[0].apdu, (std::vector<uint8_t>{0x00, 0x80, 0x40, 0x00, 0x74, 0x11, 0x00, 0x00, 0x00}));

    // A section named longer than the running one reaches it; another none.
    EXPECT_EQ(request("SENDSAIPARTIALIZATIONGETVALUE", "SAIEIBD2", "\n"), "Response Status: SAIG-0000\n\n");
    EXPECT_EQ(request("SENDSAIPARTIALIZATIONGETVALUE", "OTHER", "\n"), "Response Status: SAIG-2210\n\n");
    frames = bus_.wait_for_frames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].destination, 0x0801);
    EXPECT_EQ(frames[1].apdu, (std::vector<uint8_t>{0x00, 0x00}));

    // The set sends zone_2 and "enable" 1; the alignment answers without the bus.
    EXPECT_EQ(request("SENDSAIPARTIALIZATIONSETVALUE", "SAIEIBD", "PartializationID: 6\nNewValue: 2\n\n"),
              "Response Status: SAIG-0000\n\n");
    EXPECT_EQ(request("ALIGNSAIPARTIALIZATIONVALUE", "SAIEIBD", "PartializationID: 6\nNewValue: 2\n\n"),
              "Response Status: SAIG-0000\n\n");
    EXPECT_EQ(request("SENDSAISTOPALARM", "SAIEIBD", "\n"), "Response Status: SAIG-0000\n\n");
    frames = bus_.wait_for_frames(4);
    ASSERT_EQ(frames.size(), 4u);
    // zone_2 (bit 1) and zone_3 (bit 2, in alarm) set, where 5.
    EXPECT_EQ(frames[2].apdu, (std::vector<uint8_t>{0x00, 0x80, 0x56, 0x01, 0x74, 0x11, 0x00, 0x00, 0x00}));
    EXPECT_EQ(frames[3].destination, 0x0805);
    ASSERT_TRUE(reported(2));
    const hvratest::Sents expected = {{"RECEIVESAIPARTIALIZATIONCHANGE", {"6", "2", "106", "2"}},
                                      {"RECEIVESAIPARTIALIZATIONCHANGE", {"7", "3", "107", "2"}}};
    EXPECT_EQ(sent_, expected);

    ASSERT_TRUE(hvratest::syslog_caught_up());
    EXPECT_FALSE(gateway_.printed("4711"));
    EXPECT_FALSE(hvratest::syslog_contains("4711"));
    EXPECT_TRUE(gateway_.printed("Request: 'SENDSAIPIN', Section: 'SAIEIBD', Pin: 'NOTPRINTED'"));
}

// The panel's telegrams through the real listener: a status response, a PIN
// answer and an alarm reset event, each with its report to the core.
TEST_F(SaiLoop, PanelTelegramsReachTheCore) {
    constexpr uint16_t kPanel = 0x1114;  // 1.1.20
    const std::vector<std::string> frames = {
        // zone_2 active, zone_3 active: partialization 3 keeps its alarm
        hvratest::stream_frame(true, 0x0801, 0x080, {0x10, 0x01}, kPanel),
        hvratest::stream_frame(true, 0x0802, 0x080, {0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, kPanel),
        hvratest::stream_frame(true, 0x0803, 0x080, {0x00, 0x00, 0x03, 0xE8, 0x11, 0x14, 0x02, 0x63}, kPanel),
    };
    ASSERT_EQ(sql(panel_plant()), "");
    ASSERT_NO_FATAL_FAILURE(start("4", 1, frames));
    ASSERT_TRUE(reported(1)) << gateway_.output();
    hvratest::write_file(hvratest::stream_go_file(1), "");
    ASSERT_TRUE(reported(2)) << gateway_.output();
    hvratest::write_file(hvratest::stream_go_file(2), "");
    ASSERT_TRUE(reported(4)) << gateway_.output();
    const hvratest::Sents& sent = sent_;
    EXPECT_EQ(sent[0], (hvratest::Sent{"RECEIVESAIPARTIALIZATIONCHANGE", {"6", "2", "106", "2"}}));
    EXPECT_EQ(sent[1], (hvratest::Sent{"CHECKSAIGETUSERGRANTSREQUESTS", {"SAIPIN", "101000000", "1"}}));
    EXPECT_EQ(sent[2], (hvratest::Sent{"RECEIVESAIPARTIALIZATIONCHANGE", {"7", "3", "107", "2"}}));
    EXPECT_EQ(sent[3].name, "RECEIVESAIEVENTNOTIFICATION");
    EXPECT_EQ(sent[3].params.size(), 13u);
}

// A partialization's change the core refuses is owed: the loop sends it
// again on its passes, with no new telegram of the panel, until the core
// takes it; the refusal is logged once.
TEST_F(SaiLoop, ARefusedPartializationGoesAgainOnTheLoopsPasses) {
    constexpr uint16_t kPanel = 0x1114;  // 1.1.20
    const std::vector<std::string> frames = {
        hvratest::stream_frame(true, 0x0801, 0x080, {0x10, 0x01}, kPanel),  // zone_2 active
        hvratest::stream_frame(true, 0x0802, 0x080, {0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, kPanel),
    };
    // A pass each second on the quiet bus.
    ASSERT_EQ(sql(panel_plant() +
                  "INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_SAILISTENERS_TIMEOUT', '1');"),
              "");
    hvratest::RecordingProxy::script_for(kAnswers, "RECEIVESAIPARTIALIZATIONCHANGE",
                                         {fsmcodec::plain_reply(502, {}), fsmcodec::plain_reply(502, {}),
                                          fsmcodec::plain_reply(0, {})});
    ASSERT_NO_FATAL_FAILURE(start("4", 1, frames));
    ASSERT_TRUE(reported(3)) << gateway_.output();
    const hvratest::Sent state{"RECEIVESAIPARTIALIZATIONCHANGE", {"6", "2", "106", "2"}};
    EXPECT_EQ(sent_, (hvratest::Sents{state, state, state}));
    // Taken: the next request is the next telegram's, not the state again.
    hvratest::write_file(hvratest::stream_go_file(1), "");
    ASSERT_TRUE(reported(4)) << gateway_.output();
    EXPECT_EQ(sent_[3].name, "CHECKSAIGETUSERGRANTSREQUESTS");
    const std::string refusal = "error notifying sai partialization status change to fsmcore (partialization ID "
                                "'6', partialization number '2', status ID '106', new status value '2') - error "
                                "code 502";
    const std::string output = gateway_.output();
    size_t lines = 0;
    for (size_t at = output.find(refusal); at != std::string::npos; at = output.find(refusal, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << output;
}

}  // namespace sai_loop_test

// The Bentel gateway against a real main manager and a scripted core: its
// settings reader, its panel tables on the fixture database, and the gateway
// process (socket answers, link reports, keep-alive, restarts, SIGTERM).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "BENTELGatewayutil.h"
#include "BENTELutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "deadline_io.h"
#include "fsmcore_requests.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"
#include "sockets.h"

using namespace managertest;
using namespace std::chrono_literals;
using hvratest::capture_stdout;

namespace {

const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";

// ---- Settings and tables ----------------------------------------------------------------------

using BentelTables = MainManagerFixture;

TEST_F(BentelTables, SettingsReaderLivesWithTheGateway) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    const std::string absent = capture_stdout([] { parse_bentelconf_table("HVRA_FSM_CONFIGURATION"); });
    const std::string text =
        "HVRA_BENTEL_ZONEEXCLUSION_ENCODEASSPECIFIED value not present on configuration table, using default value 1";
    EXPECT_NE(absent.find(warning_line(text)), std::string::npos) << absent;
    EXPECT_NE(absent.find(error_line(text)), std::string::npos) << absent;
    ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_BENTELLOOP_TIMEOUT', '0'), "
                  "('HVRA_BENTEL_ZONEEXCLUSION_ENCODEASSPECIFIED', '2');"),
              "");
    const std::string stored = capture_stdout([] { parse_bentelconf_table("HVRA_FSM_CONFIGURATION"); });
    EXPECT_EQ(ghvra_bentelloop_timeout, 1) << "below 1 gives the default";
    EXPECT_EQ(ghvra_bentel_zoneexclusion_encodeasspecified, 1);
    EXPECT_NE(stored.find(error_line("parse_bentelconf_table->error: Invalid HVRA_BENTEL_ZONEEXCLUSION_ENCODEASSPECIFIED "
                                     "value '2', using default value 1")),
              std::string::npos)
        << stored;
}

TEST_F(BentelTables, LoadersOnTheFixture) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES "
                  "(501, 'z5', 'BENTEL_ZONE', '5', '0', 7), (502, 'z0', 'BENTEL_ZONE', '0', '0', 7), "
                  "(503, 'z343', 'BENTEL_ZONE', '343', '0', 7), (504, 'z10', 'BENTEL_ZONE', '10', '0', 7), "
                  "(505, 'zx', 'BENTEL_ZONE', '7', 'on', 7), "
                  "(511, 'a0', 'BENTEL_AREA', '0', '0', 7), (512, 'a33', 'BENTEL_AREA', '33', '0', 7), "
                  "(513, 'a1', 'BENTEL_AREA', '1', '0', 7), "
                  "(521, 'o118', 'BENTEL_OUTPUT', '118', '0', 7), (522, 'o0', 'BENTEL_OUTPUT', '0', '0', 7), "
                  "(531, 'w41', 'BENTEL_CENTRALWARNING', '41', '0', 7), "
                  "(532, 'w3', 'BENTEL_CENTRALWARNING', '3', '1', 7), "
                  "(541, 'kyo', 'BENTEL_KYO320', '4711', '0', 7);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    std::vector<t_bentelzone> zones;
    std::vector<t_bentelpartition> areas;
    std::vector<t_benteloutput> outputs;
    std::vector<t_bentelcentralwarning> warnings;
    int nz = -1, fz = -1, lz = -1, na = -1, fa = -1, la = -1, no = -1, fo = -1, lo = -1, nw = -1, fw = -1, lw = -1;
    const std::string out = capture_stdout([&] {
        retrive_bentel_zones(ghvra_bentelzones_view_name, zones, nz, fz, lz);
        retrive_bentel_partitions(ghvra_bentelpartitions_view_name, areas, na, fa, la);
        retrive_bentel_outputs(ghvra_benteloutputs_view_name, outputs, no, fo, lo);
        retrive_bentel_centralwarnings(ghvra_bentelcentralwarnings_view_name, warnings, nw, fw, lw);
    });
    EXPECT_EQ((std::vector<int>{nz, fz, lz}), (std::vector<int>{2, 5, 10}));
    EXPECT_EQ(zones.at(5).Zone_Id, 501);
    EXPECT_EQ(zones.at(5).Status_Byte, 255);
    EXPECT_EQ(zones.at(0).Zone_Id, 0) << "zone 0 is refused, so no pass stops at it";
    EXPECT_NE(out.find("BENTELutil->retrive_bentel_zones error: invalid numeric argument for zone number parameter "
                       "'0' for bentel zone id 502"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("zone number parameter '343' for bentel zone id 503"), std::string::npos);
    EXPECT_NE(out.find("invalid numeric argument for zone value parameter 'on' for bentel zone id 505"),
              std::string::npos);
    EXPECT_EQ((std::vector<int>{na, fa, la}), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(areas.at(0).Partition_Id, 513);
    EXPECT_NE(out.find("partition number parameter '33' for bentel partition id 512"), std::string::npos);
    EXPECT_EQ((std::vector<int>{no, fo, lo}), (std::vector<int>{1, 0, 0}));
    EXPECT_NE(out.find("output number parameter '118' for bentel output id 521"), std::string::npos);
    EXPECT_EQ((std::vector<int>{nw, fw, lw}), (std::vector<int>{1, 3, 3}));
    EXPECT_EQ(warnings.at(2).Status_Byte, 1) << "a warning starts with its current value";
    EXPECT_NE(out.find("warning number parameter '41' for bentel warning id 531"), std::string::npos);

    EXPECT_EQ(retrieve_bentelzoneidfromzonenumber(10, zones, nz), 504);
    EXPECT_EQ(retrieve_bentelzoneidfromzonenumber(9, zones, nz), -1);
    EXPECT_EQ(retrieve_benteloutputidfromoutputnumber(0, outputs, no), 522);
    EXPECT_EQ(retrieve_bentelpartitionidfrompartitionnumber(2, areas, na), -1);

    int code = 0;
    std::string text;
    const std::string code_out = capture_stdout(
        [&] { retrive_bentel_supervisorcode(ghvra_bentelsupervisorcode_view_name, code, text); });
    EXPECT_EQ(code, 4711);
    EXPECT_EQ(text, "4711");
    EXPECT_EQ(code_out.find("4711"), std::string::npos) << "the code is never logged";
    ASSERT_EQ(sql("DELETE FROM HVRAD_OBJECT WHERE TYPE = 'BENTEL_KYO320';"), "");
    capture_stdout([&] { retrive_bentel_supervisorcode(ghvra_bentelsupervisorcode_view_name, code, text); });
    EXPECT_EQ(code, 4711) << "no row leaves the code as it was";
}

// ---- The gateway process ------------------------------------------------------------------------

class BentelGateway : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        signal(SIGRTMAX - 2, SIG_IGN);
    }
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    // Sections seeded, manager and scripted core, the gateway serving.
    void start(const std::string& sections, int core_code = 0, bool expect_serving = true) {
        ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_BENTELLOOP_TIMEOUT', '10000');" +
                      sections),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        answer(core_code);
        gateway_ = hvratest::Process::start_body("Bentel gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_BENTELGateway(getppid());
        });
        if (expect_serving) {
            ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] BENTELGateway service loop started pid=")));
            // The children run on their own: wait for the first section's pair to say so.
            ASSERT_TRUE(hvratest::wait_until(
                [this] { return listener() > 0 && child("perform_module_bentelspeaker_serial", "BENTELSERIAL") > 0; }));
        }
    }
    static void answer(int code) { hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(code, {})}); }

    static std::string two_sections() {
        return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
               "(31, 'BENTELSERIAL', 'first', 'BENTEL', 1), (32, 'BENTELSERIAL2', 'second', 'BENTEL', 1), "
               "(33, 'BENTELNET', 'no such link', 'BENTEL', 1);"
               "INSERT INTO HVRA_BENTEL_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
               "('HVRA_BENTEL_SERIALDEVICE', '/dev/ttyS0', 31), ('HVRA_BENTEL_SERIALDEVICE', '/dev/ttyS1', 32), "
               "('HVRA_BENTEL_SERIALDEVICE', '/dev/ttyS2', 33);";
    }
    static std::string request(const std::string& word, const std::string& section, const std::string& code,
                               const std::string& command, const std::string& payload) {
        return "Request: " + word + "\nSectionName: " + section + "\nUserCode: " + code + "\nCommand: " + command +
               "\nPayload: " + payload + "\n\n";
    }
    // The latest listener (or speaker) of `section` the gateway started.
    pid_t child(const std::string& body, const std::string& section) const {
        const std::string out = gateway_.output();
        const std::string mark = "[hvrad] " + body + " for section '" + section + "' is not built yet: pid ";
        const size_t at = out.rfind(mark);
        return at == std::string::npos ? 0 : std::stoi(out.substr(at + mark.size()));
    }
    pid_t listener(const std::string& section = "BENTELSERIAL") const {
        return child("perform_module_bentellistener_serial", section);
    }
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

TEST_F(BentelGateway, SocketAnswersByTable) {
    ASSERT_NO_FATAL_FAILURE(start(two_sections()));
    EXPECT_TRUE(gateway_.printed("[hvrad] Found 3 communication ways for BENTEL device"));
    EXPECT_TRUE(gateway_.printed("BENTEL Communication section type unsupported 'BENTELNET'"));
    const std::string send = "SENDBENTELCOMMANDDATAGRAM";
    struct Case {
        std::string request;
        std::string answer;  // "" for a connection closed unanswered
    };
    const std::string good = request(send, "BENTELSERIAL", "98765", "ZONE_STATUS1_REQUEST", "NO-VALUE");
    const Case cases[] = {
        {good, "Response Status: BENG-0000\n\n"},
        {request("sendbentelcommanddatagram", "bentelserial2", "98765", "zone_status2_request", "NO-VALUE"),
         "Response Status: BENG-0000\n\n"},
        {request(send, "BENTELSERIAL2-panel", "98765", "HOLD_REQUEST", "NO-VALUE"), "Response Status: BENG-0000\n\n"},
        {request(send, "BENTELNET", "98765", "HOLD_REQUEST", "NO-VALUE"), "Response Status: BENG-1310\n\n"},
        {request(send, "OTHER", "98765", "HOLD_REQUEST", "NO-VALUE"), "Response Status: BENG-1310\n\n"},
        {request("SENDTECNOUTCOMMAND", "BENTELSERIAL", "98765", "HOLD_REQUEST", "x"), "Response Status: BENG-1308\n\n"},
        {request("SENDTECNOUTCOMMAND", "OTHER", "98765", "HOLD_REQUEST", "x"), "Response Status: BENG-1310\n\n"},
        {request(send, "BENTELSERIAL", "98765", "REBOOT_REQUEST", "x"), "Response Status: BENG-1315\n\n"},
        {request(send, "BENTELSERIAL", "98765", "WRITE_PIN_REQUEST", "x"), "Response Status: BENG-1315\n\n"},
        // Malformed shapes: closed unanswered.
        {request(send, "BENTELSERIAL", "98|765", "HOLD_REQUEST", "x"), ""},
        {request(send, "BENTELSERIAL", "98765", "HOLD_REQUEST", "a\tb"), ""},
        {good.substr(0, good.size() - 1) + "Extra: 1\n\n", ""},
        {good.substr(0, good.size() - 1), ""},
        {"Request: " + send + "\nUserCode: 98765\nSectionName: BENTELSERIAL\nCommand: HOLD_REQUEST\nPayload: x\n\n", ""},
        {"Requests: " + send + "\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const hvratest::SocketExchange e = hvratest::exchange(ghvra_bentelcommand_socket_file, c.request);
        EXPECT_TRUE(e.closed);
        EXPECT_EQ(e.reply, c.answer);
    }
    EXPECT_TRUE(gateway_.printed("Request: 'SENDBENTELCOMMANDDATAGRAM', Section: 'BENTELSERIAL', UserCode: "
                                 "Not-Printed, Command: 'ZONE_STATUS1_REQUEST', Payload: 'NO-VALUE'"));
    EXPECT_TRUE(gateway_.printed("No communication section named 'OTHER' found"));
    EXPECT_TRUE(gateway_.printed("not a local well formed request, request tag: 'UserCode: Not-Printed' not "
                                 "parsed as 'SectionName: '"));
    EXPECT_TRUE(hvratest::no_secret_in(gateway_.output(), {"98765", "98|765"}));

    // The ring keeps 59 commands; three are held already.
    int queued = 3;
    while (hvratest::exchange(ghvra_bentelcommand_socket_file, good).reply == "Response Status: BENG-0000\n\n") ++queued;
    EXPECT_EQ(queued, 59);
    EXPECT_EQ(hvratest::exchange(ghvra_bentelcommand_socket_file, good).reply, "Response Status: BENG-1322\n\n");
}

TEST_F(BentelGateway, LinkReportsRepeatUntilTheCoreTakesThem) {
    ASSERT_NO_FATAL_FAILURE(start(two_sections(), 13));
    const UniqueFd pipe = hvratest::child_write_end(listener());
    ASSERT_TRUE(pipe);
    // Two lines in one write: both are handled.
    ASSERT_TRUE(write_whole(pipe.get(), "COMMOK|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n"
                                       "COMMERROR|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n"));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVEBENTELCOMMUNICATIONSECTIONSTATUSCHANGE) >= 3; }));
    answer(0);
    ASSERT_TRUE(hvratest::wait_until([&] {
        const auto all = core_.joined(fsmreq::RECEIVEBENTELCOMMUNICATIONSECTIONSTATUSCHANGE);
        return !all.empty() && all.back() == "31|1";
    }));
    const auto sent = core_.joined(fsmreq::RECEIVEBENTELCOMMUNICATIONSECTIONSTATUSCHANGE);
    EXPECT_EQ(sent.front(), "31|0");
    const size_t after = sent.size();
    // Taken: nothing more is sent while the link stays as it is.
    EXPECT_EQ(hvratest::exchange(ghvra_bentelcommand_socket_file,
                                 request("SENDBENTELCOMMANDDATAGRAM", "BENTELSERIAL", "1", "HOLD_REQUEST", "x"))
                  .reply,
              "Response Status: BENG-0000\n\n");
    EXPECT_LE(core_.count(fsmreq::RECEIVEBENTELCOMMUNICATIONSECTIONSTATUSCHANGE), after + 1);
    const std::string line =
        "BENTELGatewayutil->perform_BENTELGateway error notifying incoming communication status change to fsmcore";
    size_t lines = 0;
    const std::string out = gateway_.output();
    for (size_t at = 0; (at = out.find(line, at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 1u) << "a refusal is logged once per change of the core's answer";
}

TEST_F(BentelGateway, KeepAliveWhenIdle) {
    ASSERT_NO_FATAL_FAILURE(start(two_sections()));
    const long before = time(nullptr);
    kill(gateway_.pid(), SIGRTMAX - 3);
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("PROCESSKEEPALIVERESPONSE") == 1; }));
    const auto sent = core_.named("PROCESSKEEPALIVERESPONSE").front().params;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "BENTELGateway");
    EXPECT_GE(std::stol(sent[1]), before);
}

TEST_F(BentelGateway, FiveListenerKillsThenTheLimitLine) {
    ASSERT_NO_FATAL_FAILURE(start(two_sections()));
    const pid_t speaker = child("perform_module_bentelspeaker_serial", "BENTELSERIAL");
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        const pid_t old = listener();
        ASSERT_GT(old, 0);
        kill(old, SIGKILL);
        ASSERT_TRUE(hvratest::wait_until([&] { return listener() != old && listener() > 0; }));
    }
    const pid_t last = listener();
    kill(last, SIGKILL);
    ASSERT_TRUE(hvratest::wait_for_exit(last) >= 0 || !hvratest::process_alive(last));
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("BENTELGatewayutil->bentelsuitecheck with error: loop counter for BENTEL connections "
                                "limit reached");
    }));
    EXPECT_EQ(listener(), last) << "no sixth start";
    EXPECT_TRUE(hvratest::process_alive(speaker)) << "the speaker keeps its pipe";
    EXPECT_EQ(hvratest::exchange(ghvra_bentelcommand_socket_file,
                                 request("SENDBENTELCOMMANDDATAGRAM", "BENTELSERIAL", "1", "HOLD_REQUEST", "x"))
                  .reply,
              "Response Status: BENG-0000\n\n");
}

TEST_F(BentelGateway, SigtermLeavesNoChild) {
    ASSERT_NO_FATAL_FAILURE(start(two_sections()));
    std::vector<pid_t> children;
    ASSERT_TRUE(hvratest::wait_until([&] {
        children.clear();
        for (const auto& p : hvratest::process_table())
            if (p.ppid == gateway_.pid()) children.push_back(p.pid);
        return children.size() == 4;
    }));
    kill(gateway_.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 0));
    EXPECT_TRUE(gateway_.printed("[hvrad] Total BENTEL request served: 0000000"));
    hvratest::adopt_orphans();
    for (const pid_t c : children) EXPECT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(c); })) << c;
}

TEST_F(BentelGateway, NoSectionExitsOne) {
    ASSERT_NO_FATAL_FAILURE(start("", 0, false));
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 1));
    EXPECT_TRUE(gateway_.printed("BENTELGatewayutil->perform_BENTELGateway error: no BENTEL device communication way "
                                 "defined"));
}

}  // namespace

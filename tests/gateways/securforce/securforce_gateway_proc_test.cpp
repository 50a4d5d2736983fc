// The Securforce gateway against a panel simulator (a pseudo-terminal, or a
// loopback TCP server that stuffs its bytes), a real main manager and a
// scripted core: its panel tables on the fixture database, partition
// commands from the socket to the panel, resends of an unanswered command,
// change reports from the panel's answers, restarts of a section.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SECURFORCEGatewayutil.h"
#include "SECURFORCEutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "emulation.h"
#include "fsmcore_requests.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"
#include "securforce_panel_sim.h"

using namespace managertest;
using namespace std::chrono_literals;
using hvratest::capture_stdout;
using Bytes = std::vector<uint8_t>;

namespace {

const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";
constexpr int kProcessRow = 9;
constexpr int kPanelPort = 10050;

// ---- The panel tables ---------------------------------------------------------------------------

using SecurforceTables = MainManagerFixture;

TEST_F(SecurforceTables, LoadersOnTheFixture) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES "
                  "(501, 'r5', 'SECURFORCE_ZONE', 'R5', '16', 51), (502, 'r9', 'SECURFORCE_ZONE', 'R9', '1A', 51), "
                  "(503, 'r2 elsewhere', 'SECURFORCE_ZONE', 'R2', '0', 77), (504, 'f3', 'SECURFORCE_ZONE', 'F3', '0', 51), "
                  "(511, 'a1', 'SECURFORCE_AREA', '1', '0', 51), (512, 'a9', 'SECURFORCE_AREA', '9', '0', 51), "
                  "(521, 'w7', 'SECURFORCE_CENTRALWARNING', '7', '1A', 51), "
                  "(522, 'w99', 'SECURFORCE_CENTRALWARNING', '99', '0', 51), "
                  "(531, 'central', 'SECURFORCE_CENTRAL', '', '0', 51);"
                  "UPDATE HVRAD_OBJECT SET VALUES_TYPE = '3' WHERE ID = 531;"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    gwskel::Section section;
    section.Section_Id = 51;
    const std::vector<gwskel::Section> sections = {section};
    std::vector<t_securforcezone> radio, wired;
    std::vector<t_securforcepartition> partitions;
    std::vector<t_securforcecentralwarning> warnings;
    int nr = -1, lr = -1, hr = -1, nf = -1, lf = -1, hf = -1, np = -1, lp = -1, hp = -1, nw = -1, lw = -1, hw = -1;
    ghvra_log_level = 3;
    const std::string out = capture_stdout([&] {
        retrive_securforce_zones(kSecurforceZonesRView, radio, nr, lr, hr, sections);
        retrive_securforce_zones(kSecurforceZonesFView, wired, nf, lf, hf, sections);
        retrive_securforce_partitions(kSecurforceAreasView, partitions, np, lp, hp, sections);
        retrive_securforce_centralwarnings(kSecurforceWarningsView, warnings, nw, lw, hw, sections);
    });
    EXPECT_EQ((std::vector<int>{nr, lr, hr}), (std::vector<int>{1, 5, 5})) << "a zone of another section is skipped";
    EXPECT_EQ(radio.at(0).Zone_Id, 501);
    EXPECT_EQ(radio.at(0).Status_Byte, 16);
    EXPECT_EQ(radio.at(0).Alarm_in_Area, 255);
    EXPECT_NE(out.find("SECURFORCEutil->retrive_securforce_zones error: invalid numeric argument for zone value "
                       "parameter '1A' for securforce zone id 502"),
              std::string::npos)
        << out;
    EXPECT_EQ((std::vector<int>{nf, lf, hf}), (std::vector<int>{1, 3, 3}));
    EXPECT_EQ((std::vector<int>{np, lp, hp}), (std::vector<int>{1, 1, 1}));
    EXPECT_NE(out.find("SECURFORCEutil->retrive_securforce_partitions error: invalid numeric argument for partition "
                       "number parameter '9' for securforce partition id 512"),
              std::string::npos);
    EXPECT_EQ((std::vector<int>{nw, lw, hw}), (std::vector<int>{1, 7, 7}));
    EXPECT_EQ(warnings.at(0).Status_Byte, 0x1A) << "a warning's value is hexadecimal";
    EXPECT_NE(out.find("SECURFORCEutil->retrive_securforce_centralwarnings error: invalid numeric argument for warning "
                       "number parameter '99' for securforce warning id 522"),
              std::string::npos);
    EXPECT_EQ(retrieve_securforcecentraltype(51), 3);
    capture_stdout([] { EXPECT_EQ(retrieve_securforcecentraltype(52), -1); });
    EXPECT_EQ(retrieve_securforcepartitionnumberfrompartitionid(511, partitions), 1);
    EXPECT_EQ(retrieve_securforcepartitionnumberfrompartitionid(512, partitions), -1);
}

// ---- The gateway process --------------------------------------------------------------------------

class SecurforceGateway : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        signal(SIGRTMAX - 2, SIG_IGN);
    }
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        panels_.clear();
        MainManagerFixture::TearDown();
    }

    // The plant: section 51 on the first line (or the TCP link) with its
    // central, radio zones 1 to 8, partitions 1 to 3 and warnings 1 to 3;
    // `more` seeded beside it.
    static std::string plant(const std::string& first_name = "SECURFORCESERIAL") {
        std::string s =
            "INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_SECURFORCELOOP_TIMEOUT', '10000');"
            "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
            "(51, '" + first_name + "', 'first', 'SECURFORCE', 1, 9);"
            "INSERT INTO HVRA_SECURFORCE_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
            "('HVRA_SECURFORCE_SERIALPORT', '/tmp/ttySF0', 51), "
            "('HVRA_SECURFORCE_ETHERNET_ADDRESS', '127.0.0.1', 51), ('HVRA_SECURFORCE_ETHERNET_PORT', '10050', 51);"
            "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID, VALUES_TYPE) VALUES "
            "(500, 'central', 'SECURFORCE_CENTRAL', '', '0', 51, '1'),"
            "(501, 'p1', 'SECURFORCE_AREA', '1', '0', 51, ''), (502, 'p2', 'SECURFORCE_AREA', '2', '0', 51, ''), "
            "(503, 'p3', 'SECURFORCE_AREA', '3', '0', 51, ''),"
            "(521, 'w1', 'SECURFORCE_CENTRALWARNING', '1', '0', 51, ''),"
            "(522, 'w2', 'SECURFORCE_CENTRALWARNING', '2', '0', 51, '');";
        for (int z = 1; z <= 8; ++z)
            s += "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES (" +
                 std::to_string(600 + z) + ", 'zone', 'SECURFORCE_ZONE', 'R" + std::to_string(z) + "', '0', 51);";
        return s;
    }
    // A second serial section, 52, not polled, with its own partition 3.
    static std::string second_section() {
        return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
               "(52, 'SECURFORCESERIAL2', 'second', 'SECURFORCE', 1, 9);"
               "INSERT INTO HVRA_SECURFORCE_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
               "('HVRA_SECURFORCE_SERIALPORT', '/tmp/ttySF1', 52), ('HVRA_SECURFORCE_ENABLEPOLLING', '0', 52);"
               "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID, VALUES_TYPE) "
               "VALUES (510, 'central 2', 'SECURFORCE_CENTRAL', '', '0', 52, '1'), "
               "(513, 'p3 of 52', 'SECURFORCE_AREA', '3', '0', 52, '');";
    }
    static std::string no_polling() {
        return "INSERT INTO HVRA_SECURFORCE_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
               "('HVRA_SECURFORCE_ENABLEPOLLING', '0', 51);";
    }

    void start(const std::string& seed, int core_code = 0, bool wait_serving = true) {
        ASSERT_EQ(sql(seed), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        answer(core_code);
        gateway_ = hvratest::Process::start_body("Securforce gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_SECURFORCEGateway(getppid(), kProcessRow);
        });
        if (wait_serving) {
            ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] SECURFORCEGateway service loop started pid=")));
        }
    }
    static void answer(int code) { hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(code, {})}); }
    hvratest::SecurforcePanelSim& panel(const std::string& path) {
        panels_.push_back(std::make_unique<hvratest::SecurforcePanelSim>(path));
        return *panels_.back();
    }
    static std::string request(const std::string& section, const std::string& command, const std::string& partition,
                               const std::string& payload, const std::string& word = "SENDSECURFORCECOMMANDDATAGRAM") {
        return "Request: " + word + "\nSectionName: " + section + "\nCommand: " + command +
               "\nPartitionID: " + partition + "\nPayload: " + payload + "\n\n";
    }
    static std::string exchange(const std::string& text) {
        return hvratest::exchange(ghvra_securforcecommand_socket_file, text).reply;
    }
    std::vector<std::vector<std::string>> reports(std::string_view name) const {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : core_.named(name)) out.push_back(r.params);
        return out;
    }

    std::vector<std::unique_ptr<hvratest::SecurforcePanelSim>> panels_;
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

const std::string kQueued = "Response Status: SFG-0000\n\n";

TEST_F(SecurforceGateway, PartitionCommandsFromTheSocketToThePanel) {
    auto& line = panel("/tmp/ttySF0");
    ASSERT_NO_FATAL_FAILURE(start(plant() + no_polling()));
    EXPECT_TRUE(core_.count(fsmreq::RESETALLSECURFORCEPARTITIONIDSTATUSID) == 1) << "the reset at start";
    struct Case {
        std::string request;
        std::string answer;
        Bytes datagram;  // what reaches the panel; empty for nothing
    };
    const Case cases[] = {
        {request("SECURFORCESERIAL", "T", "503", "1"), kQueued, {0x01, 0x04, 0x21, 0x41, 0x04, 0x14, 0x74, 0x02}},
        // The lower-case letter is the same command.
        {request("securforceserial", "t", "502", "0"), kQueued, {0x01, 0x04, 0x21, 0x41, 0x02, 0x10, 0x76, 0x02}},
        {request("SECURFORCESERIAL", "1", "501", "1"), kQueued, {0x01, 0x04, 0x21, 0x41, 0x01, 0x11, 0x74, 0x02}},
        {request("SECURFORCESERIAL", "T", "999", "1"), "Response Status: SFG-2914\n\n", {}},
        {request("SECURFORCESERIAL", "T", "abc", "1"), "Response Status: SFG-2914\n\n", {}},
        {request("SECURFORCESERIAL", "X", "503", "1"), "Response Status: SFG-2915\n\n", {}},
        {request("SECURFORCESERIAL", "R", "503", "1"), "Response Status: SFG-2915\n\n", {}},
        {request("SECURFORCESERIAL", "A", "503", "1"), "Response Status: SFG-2915\n\n", {}},
        {request("OTHER", "T", "503", "1"), "Response Status: SFG-2910\n\n", {}},
        {request("SECURFORCESERIAL", "T", "503", "1", "SENDOTHER"), "Response Status: SFG-2908\n\n", {}},
    };
    size_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const size_t status_ids = core_.count(fsmreq::UPDATESECURFORCEPARTITIONIDSTATUSID);
        EXPECT_EQ(exchange(c.request), c.answer);
        if (c.datagram.empty()) {
            EXPECT_EQ(core_.count(fsmreq::UPDATESECURFORCEPARTITIONIDSTATUSID), status_ids) << "nothing to the core";
            continue;
        }
        EXPECT_EQ(core_.count(fsmreq::UPDATESECURFORCEPARTITIONIDSTATUSID), status_ids + 1)
            << "the status id went to the core before the answer";
        ++sent;
        ASSERT_TRUE(hvratest::wait_until([&] { return line.requests('!', 'A').size() == sent; }));
        EXPECT_EQ(line.requests('!', 'A').back().bytes, c.datagram);
    }
    EXPECT_EQ(reports(fsmreq::UPDATESECURFORCEPARTITIONIDSTATUSID).front(), (std::vector<std::string>{"503", "2"}));
    EXPECT_TRUE(gateway_.printed(">: Request: 'SENDSECURFORCECOMMANDDATAGRAM', Section: 'SECURFORCESERIAL', Command: "
                                 "'T', PartitionID: '503', Payload: '1'"));
    EXPECT_EQ(line.requests('!', 'A').size(), 3u);
    EXPECT_TRUE(line.requests('?', 'D').empty()) << "polling is off for the section";
}

TEST_F(SecurforceGateway, ASilentPanelGetsThreeSendsThenTheCommandIsDropped) {
    auto& line = panel("/tmp/ttySF0");
    line.silent(true);
    ASSERT_NO_FATAL_FAILURE(start(plant() + no_polling()));
    ASSERT_EQ(exchange(request("SECURFORCESERIAL", "2", "502", "1")), kQueued);
    ASSERT_TRUE(hvratest::wait_until(
        [&] {
            return gateway_.printed("SECURFORCEGatewayutil->securforcequeue_cleanqueue deleting command request for "
                                    "timeout or max retries exceeded [4-!-2-0212] communication section ID 51");
        },
        20s));
    const auto sends = line.requests('!', 'A');
    ASSERT_EQ(sends.size(), 3u);
    for (size_t i = 1; i < sends.size(); ++i) {
        EXPECT_EQ(sends[i].bytes, sends[0].bytes);
        EXPECT_GE(sends[i].at - sends[i - 1].at, 2500ms) << "an answer is awaited 3 seconds";
    }
    // One reset at start, one before each resend.
    EXPECT_EQ(core_.count(fsmreq::RESETALLSECURFORCEPARTITIONIDSTATUSID), 3u);
    EXPECT_EQ(core_.names().back(), fsmreq::RESETALLSECURFORCEPARTITIONIDSTATUSID)
        << "the last thing before the third send is its reset";
}

TEST_F(SecurforceGateway, OneChangedZoneGivesOneReportInLowerCaseHex) {
    auto& line = panel("/tmp/ttySF0");
    line.radio_zone(5, 0xAB);
    ASSERT_NO_FATAL_FAILURE(start(plant()));
    ASSERT_TRUE(hvratest::wait_until([&] { return line.requests('?', 'R').size() >= 3; }, 20s));
    EXPECT_EQ(line.requests('?', 'R').front().bytes, (Bytes{0x01, 0x04, 0x3F, 0x52, 0x00, 0x07, 0x6E, 0x02}))
        << "the read names zones 1 to 8";
    EXPECT_EQ(reports(fsmreq::RECEIVESECURFORCEZONERCHANGE),
              (std::vector<std::vector<std::string>>{{"5", "605", "ab"}}));

    // A memory alarm adds its bit to the same zone: one report more.
    line.radio_memory(5, 1);
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVESECURFORCEZONERCHANGE) == 2; }, 20s));
    EXPECT_EQ(reports(fsmreq::RECEIVESECURFORCEZONERCHANGE).back(), (std::vector<std::string>{"5", "605", "af"}));
}

TEST_F(SecurforceGateway, AReportTheCoreRefusesIsSentAgainUntilTaken) {
    auto& line = panel("/tmp/ttySF0");
    line.radio_zone(2, 0x10);
    ASSERT_NO_FATAL_FAILURE(start(plant(), 13));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVESECURFORCEZONERCHANGE) >= 3; }, 20s));
    for (const auto& r : reports(fsmreq::RECEIVESECURFORCEZONERCHANGE))
        EXPECT_EQ(r, (std::vector<std::string>{"2", "602", "10"}));
    const std::string line_text =
        "SECURFORCEGatewayutil->perform_SECURFORCEGateway error notifying incoming zoneR status change to fsmcore - "
        "exit code 13";
    const std::string out = gateway_.output();
    size_t lines = 0;
    for (size_t at = out.find(line_text); at != std::string::npos; at = out.find(line_text, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << "logged once per change of the core's answer";
    answer(0);
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVESECURFORCEZONERCHANGE) >= 4; }));
    const size_t taken = core_.count(fsmreq::RECEIVESECURFORCEZONERCHANGE);
    const size_t reads = line.requests('?', 'R').size();
    ASSERT_TRUE(hvratest::wait_until([&] { return line.requests('?', 'R').size() >= reads + 2; }, 20s));
    EXPECT_EQ(core_.count(fsmreq::RECEIVESECURFORCEZONERCHANGE), taken) << "taken: not sent again";
}

TEST_F(SecurforceGateway, WarningByteNineFlagsOnlyTheAnsweringSectionsPartition) {
    auto& line = panel("/tmp/ttySF0");
    panel("/tmp/ttySF1");
    line.warning_byte(9, 0x04);
    ASSERT_NO_FATAL_FAILURE(start(plant() + second_section()));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVESECURFORCEPARTITIONCHANGE) >= 1; }, 20s));
    ASSERT_TRUE(hvratest::wait_until([&] { return line.requests('?', 'D').size() >= 2; }, 20s));
    EXPECT_EQ(reports(fsmreq::RECEIVESECURFORCEPARTITIONCHANGE),
              (std::vector<std::vector<std::string>>{{"3", "503", "10"}}))
        << "partition 3 of the other section stays as it was";
}

TEST_F(SecurforceGateway, AKilledListenerRestartsOnlyItsSectionAfterTenSeconds) {
    auto& first = panel("/tmp/ttySF0");
    auto& second = panel("/tmp/ttySF1");
    ASSERT_NO_FATAL_FAILURE(start(plant() + no_polling() + second_section()));
    const auto listener = [&](hvratest::SecurforcePanelSim& p) {
        return hvratest::child_reading(gateway_.pid(), p.terminal());
    };
    const auto speaker = [&](hvratest::SecurforcePanelSim& p) {
        return hvratest::child_reading(gateway_.pid(), "pipe:", p.terminal());
    };
    ASSERT_TRUE(hvratest::wait_until([&] {
        return listener(first) > 0 && speaker(first) > 0 && listener(second) > 0 && speaker(second) > 0;
    }));
    const pid_t old = listener(first);
    const pid_t others[] = {listener(second), speaker(second)};
    const auto killed_at = std::chrono::steady_clock::now();
    kill(old, SIGKILL);
    ASSERT_TRUE(gateway_.ready(hvratest::prints("SECURFORCEGatewayutil->securforcesuitecheck restarting listener and "
                                                "speaker")));
    ASSERT_TRUE(hvratest::wait_until([&] { return listener(first) > 0 && listener(first) != old; }, 20s));
    EXPECT_GE(std::chrono::steady_clock::now() - killed_at, 9500ms) << "the section waits 10 seconds";
    EXPECT_EQ(listener(second), others[0]) << "the other section keeps its children";
    EXPECT_EQ(speaker(second), others[1]);
    // The command socket was served meanwhile, and the new pair works.
    EXPECT_EQ(exchange(request("SECURFORCESERIAL", "T", "503", "1")), kQueued);
    ASSERT_TRUE(hvratest::wait_until([&] { return first.requests('!', 'A').size() == 1; }));
}

TEST_F(SecurforceGateway, WithoutACentralObjectTheListenerEnds) {
    panel("/tmp/ttySF0");
    ASSERT_NO_FATAL_FAILURE(start(plant() + no_polling() + "DELETE FROM HVRAD_OBJECT WHERE ID = 500;"));
    ASSERT_TRUE(gateway_.ready(
        hvratest::prints("SECURFORCEModules->perform_module_securforcelistener_serial Central type not found!")));
    ASSERT_TRUE(gateway_.ready(
        hvratest::prints("SECURFORCEGatewayutil->securforcesuitecheck restarting listener and speaker")));
}

TEST_F(SecurforceGateway, TheTcpLinkIsStuffedBothWaysAndConnectedWhenThePanelComes) {
    ASSERT_NO_FATAL_FAILURE(start(plant("SECURFORCEETHERNET")));
    ASSERT_TRUE(gateway_.ready(hvratest::prints(
        "SECURFORCEGatewayutil->perform_SECURFORCEGateway error: cannot connect to SECURFORCE ETHERNET address "
        "'127.0.0.1', port 10050, retry after 5000000 us")));
    panels_.push_back(std::make_unique<hvratest::SecurforcePanelSim>(kPanelPort));
    auto& tcp = *panels_.back();
    tcp.radio_zone(2, 0x01);  // travels as 03 81
    ASSERT_TRUE(hvratest::wait_until([&] { return tcp.connected(); }, 15s));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVESECURFORCEZONERCHANGE) == 1; }, 20s));
    EXPECT_EQ(reports(fsmreq::RECEIVESECURFORCEZONERCHANGE).front(), (std::vector<std::string>{"2", "602", "1"}));

    // Partition 2's mask byte is 0x02: stuffed on its way to the panel.
    ASSERT_EQ(exchange(request("SECURFORCEETHERNET", "T", "502", "1")), kQueued);
    ASSERT_TRUE(hvratest::wait_until([&] { return tcp.requests('!', 'A').size() == 1; }));
    EXPECT_EQ(tcp.requests('!', 'A').front().bytes, (Bytes{0x01, 0x04, 0x21, 0x41, 0x02, 0x14, 0x72, 0x02}));
    const Bytes raw = tcp.raw();
    const Bytes stuffed = {0x01, 0x04, 0x21, 0x41, 0x03, 0x82, 0x14, 0x72, 0x02};
    EXPECT_NE(std::search(raw.begin(), raw.end(), stuffed.begin(), stuffed.end()), raw.end());
}

}  // namespace

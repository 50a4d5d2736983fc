// The Technolife security gateway against a panel simulator (a
// pseudo-terminal, or a loopback TCP server), a real main manager and a
// scripted core: its panel tables on the fixture database, partition
// commands from the socket to the panel, change reports from the panel's
// answers, zones by number and section, the warnings' partition flags, and
// a partition command that holds the polling reads back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TECHNOLIFEsecGatewayutil.h"
#include "TECHNOLIFEsecutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_requests.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"
#include "technolifesec_panel_sim.h"

using namespace managertest;
using namespace std::chrono_literals;
using hvratest::capture_stdout;
using Bytes = std::vector<uint8_t>;
using Reports = std::vector<std::vector<std::string>>;

namespace {

const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";
constexpr int kProcessRow = 9;
constexpr int kPanelPort = 10060;

// ---- The panel tables ---------------------------------------------------------------------------

using TechnolifesecTables = MainManagerFixture;

TEST_F(TechnolifesecTables, LoadersOnTheFixture) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES "
                  "(501, 'r5', 'TECHNOLIFEsec_ZONE', 'R5', '16', 61), (502, 'r9', 'TECHNOLIFEsec_ZONE', 'R9', 'x', 61), "
                  "(503, 'r2 elsewhere', 'TECHNOLIFEsec_ZONE', 'R2', '0', 77), "
                  "(504, 'r0', 'TECHNOLIFEsec_ZONE', 'R0', '0', 61), (505, 'f3', 'TECHNOLIFEsec_ZONE', 'F3', '0', 61), "
                  "(511, 'a1', 'TECHNOLIFEsec_AREA', '1', '0', 61), (512, 'a9', 'TECHNOLIFEsec_AREA', '9', '0', 61), "
                  "(521, 'w7', 'TECHNOLIFEsec_CENTRALWARNING', '7', '1A', 61), "
                  "(522, 'w65', 'TECHNOLIFEsec_CENTRALWARNING', '65', '0', 61), "
                  "(531, 'central', 'TECHNOLIFEsec_CENTRAL', '', '0', 61);"
                  "UPDATE HVRAD_OBJECT SET VALUES_TYPE = '5' WHERE ID = 531;"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    gwskel::Section section;
    section.Section_Id = 61;
    const std::vector<gwskel::Section> sections = {section};
    std::vector<t_technolifeseczone> radio, wired;
    std::vector<t_technolifesecpartition> partitions;
    std::vector<t_technolifeseccentralwarning> warnings;
    int nr = -1, lr = -1, hr = -1, nf = -1, lf = -1, hf = -1, np = -1, lp = -1, hp = -1, nw = -1, lw = -1, hw = -1;
    ghvra_log_level = 3;
    const std::string out = capture_stdout([&] {
        retrive_technolifesec_zones(kTechnolifesecZonesRView, radio, nr, lr, hr, sections);
        retrive_technolifesec_zones(kTechnolifesecZonesFView, wired, nf, lf, hf, sections);
        retrive_technolifesec_partitions(kTechnolifesecAreasView, partitions, np, lp, hp, sections);
        retrive_technolifesec_centralwarnings(kTechnolifesecWarningsView, warnings, nw, lw, hw, sections);
    });
    EXPECT_EQ((std::vector<int>{nr, lr, hr}), (std::vector<int>{1, 5, 5})) << "a zone of another section is skipped";
    EXPECT_EQ(radio.at(0).Zone_Id, 501);
    EXPECT_EQ(radio.at(0).Status_Byte, 16);
    EXPECT_EQ(radio.at(0).Alarm_in_Area, 255);
    EXPECT_NE(out.find("TECHNOLIFEsecutil->retrive_technolifesec_zones error: invalid numeric argument for zone value "
                       "parameter 'x' for technolifesec zone id 502"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("TECHNOLIFEsecutil->retrive_technolifesec_zones error: invalid numeric argument for zone number "
                       "parameter '0' for technolifesec zone id 504"),
              std::string::npos);
    EXPECT_EQ((std::vector<int>{nf, lf, hf}), (std::vector<int>{1, 3, 3}));
    EXPECT_EQ((std::vector<int>{np, lp, hp}), (std::vector<int>{1, 1, 1}));
    EXPECT_NE(out.find("TECHNOLIFEsecutil->retrive_technolifesec_partitions error: invalid numeric argument for "
                       "partition number parameter '9' for technolifesec partition id 512"),
              std::string::npos);
    EXPECT_EQ((std::vector<int>{nw, lw, hw}), (std::vector<int>{1, 7, 7}));
    EXPECT_EQ(warnings.at(0).Status_Byte, 0x1A) << "a warning's value is hexadecimal";
    EXPECT_EQ(retrieve_technolifeseccentraltype(61), 5);
    const std::string none = capture_stdout([] { EXPECT_EQ(retrieve_technolifeseccentraltype(62), -1); });
    EXPECT_NE(none.find("No Technolife security central found with communication section = '62'"), std::string::npos);
    EXPECT_EQ(retrieve_technolifesecpartitionnumberfrompartitionid(511, partitions), 1);
    EXPECT_EQ(retrieve_technolifesecpartitionnumberfrompartitionid(512, partitions), -1);
}

// ---- The gateway process --------------------------------------------------------------------------

class TechnolifesecGateway : public MainManagerFixture {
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

    // The plant: section 61 on the first line (or the TCP link) with its
    // central of type 5, partitions 1 to 8, warnings 1 and 26 and radio zones
    // 5 to 8 (a view not numbered from 1).
    static std::string plant(const std::string& first_name = "TECHNOLIFEsecSERIAL1") {
        std::string s =
            "INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_TECHNOLIFEsecLOOP_TIMEOUT', '10000');"
            "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
            "(61, '" + first_name + "', 'first', 'TECHNOLIFEsec', 1, 9);"
            "INSERT INTO HVRA_TECHNOLIFEsec_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
            "('HVRA_TECHNOLIFEsec_SERIALDEVICE', '/tmp/ttyTL0', 61), "
            "('HVRA_TECHNOLIFEsec_ETHERNET_ADDRESS', '127.0.0.1', 61), "
            "('HVRA_TECHNOLIFEsec_ETHERNET_PORT', '10060', 61);"
            "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID, VALUES_TYPE) VALUES "
            "(700, 'central', 'TECHNOLIFEsec_CENTRAL', '', '0', 61, '5'),"
            "(721, 'w1', 'TECHNOLIFEsec_CENTRALWARNING', '1', '0', 61, ''),"
            "(726, 'w26', 'TECHNOLIFEsec_CENTRALWARNING', '26', '0', 61, '');";
        for (int p = 1; p <= 8; ++p)
            s += "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES (" +
                 std::to_string(700 + p) + ", 'p', 'TECHNOLIFEsec_AREA', '" + std::to_string(p) + "', '0', 61);";
        for (int z = 5; z <= 8; ++z)
            s += "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES (" +
                 std::to_string(800 + z) + ", 'zone', 'TECHNOLIFEsec_ZONE', 'R" + std::to_string(z) + "', '0', 61);";
        return s;
    }
    // A second serial section, 62, polled, with a central of type 4 and radio
    // zones 1 and 2, loaded after the first section's zones.
    static std::string second_section() {
        return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
               "(62, 'TECHNOLIFEsecSERIAL2', 'second', 'TECHNOLIFEsec', 1, 9);"
               "INSERT INTO HVRA_TECHNOLIFEsec_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
               "('HVRA_TECHNOLIFEsec_SERIALDEVICE', '/tmp/ttyTL1', 62);"
               "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID, VALUES_TYPE) "
               "VALUES (900, 'central 2', 'TECHNOLIFEsec_CENTRAL', '', '0', 62, '4'), "
               "(901, 'zone', 'TECHNOLIFEsec_ZONE', 'R1', '0', 62, ''), "
               "(902, 'zone', 'TECHNOLIFEsec_ZONE', 'R2', '0', 62, '');";
    }
    static std::string no_polling() {
        return "INSERT INTO HVRA_TECHNOLIFEsec_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
               "('HVRA_TECHNOLIFEsec_ENABLEPOLLING', '0', 61);";
    }

    void start(const std::string& seed) {
        ASSERT_EQ(sql(seed), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        gateway_ = hvratest::Process::start_body("Technolife security gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_TECHNOLIFEsecGateway(getppid(), kProcessRow);
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] TECHNOLIFEsecGateway service loop started pid=")));
    }
    hvratest::TechnolifesecPanelSim& panel(const std::string& path, int central) {
        panels_.push_back(std::make_unique<hvratest::TechnolifesecPanelSim>(path, central));
        return *panels_.back();
    }
    static std::string request(const std::string& section, const std::string& command, const std::string& partition,
                               const std::string& payload,
                               const std::string& word = "SENDTECHNOLIFEsecCOMMANDDATAGRAM") {
        return "Request: " + word + "\nSectionName: " + section + "\nCommand: " + command +
               "\nPartitionID: " + partition + "\nPayload: " + payload + "\n\n";
    }
    static std::string exchange(const std::string& text) {
        return hvratest::exchange(ghvra_technolifeseccommand_socket_file, text).reply;
    }
    Reports reports(std::string_view name) const {
        Reports out;
        for (const auto& r : core_.named(name)) out.push_back(r.params);
        return out;
    }

    std::vector<std::unique_ptr<hvratest::TechnolifesecPanelSim>> panels_;
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

const std::string kQueued = "Response Status: TLSG-0000\n\n";

TEST_F(TechnolifesecGateway, PartitionCommandsFromTheSocketToThePanel) {
    auto& line = panel("/tmp/ttyTL0", 5);
    ASSERT_NO_FATAL_FAILURE(start(plant() + no_polling()));
    EXPECT_EQ(core_.count(fsmreq::RESETALLTECHNOLIFEsecPARTITIONIDSTATUSID), 1u) << "the reset at start";
    struct Case {
        std::string request;
        std::string answer;
        Bytes frame;  // what reaches the panel; empty for nothing
    };
    const std::string section = "TECHNOLIFEsecSERIAL1";
    const Case cases[] = {
        {request(section, "T", "708", "1"), kQueued, {0x01, 0x04, 0x21, 0x41, 0xA7, 0xC3, 0x02}},
        // The lower-case letter is the same command.
        {request("technolifesecserial1", "t", "701", "0"), kQueued, {0x01, 0x04, 0x21, 0x41, 0x80, 0xE4, 0x02}},
        {request(section, "2", "703", "1"), kQueued, {0x01, 0x04, 0x21, 0x41, 0x92, 0xF6, 0x02}},
        // The prefix finds the section; its id needs the whole name.
        {request(section + "X", "T", "708", "1"), "Response Status: TLSG-1714\n\n", {}},
        {request(section, "T", "999", "1"), "Response Status: TLSG-1714\n\n", {}},
        {request(section, "X", "708", "1"), "Response Status: TLSG-1715\n\n", {}},
        {request(section, "R", "708", "1"), "Response Status: TLSG-1715\n\n", {}},
        {request(section, "F", "708", "1"), "Response Status: TLSG-1715\n\n", {}},
        {request(section, "A", "708", "1"), "Response Status: TLSG-1715\n\n", {}},
        {request("OTHER", "T", "708", "1"), "Response Status: TLSG-1710\n\n", {}},
        {request(section, "T", "708", "1", "SENDOTHER"), "Response Status: TLSG-1708\n\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const size_t status_ids = core_.count(fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID);
        EXPECT_EQ(exchange(c.request), c.answer);
        if (c.frame.empty()) {
            EXPECT_EQ(core_.count(fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID), status_ids) << "nothing to the core";
            continue;
        }
        EXPECT_EQ(core_.count(fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID), status_ids + 1)
            << "the status id went to the core before the answer";
        // Awaited by its bytes, not by the count of frames: on a loaded
        // machine an earlier command whose answer came late is sent again,
        // and the panel then sees it once more before this one.
        EXPECT_TRUE(hvratest::wait_until([&] {
            const auto frames = line.requests('!', 'A');
            return !frames.empty() && frames.back().bytes == c.frame;
        }));
    }
    EXPECT_EQ(reports(fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID).front(), (std::vector<std::string>{"708", "2"}));
    EXPECT_TRUE(line.requests('?', 'D').empty()) << "polling is off for the section";
}

TEST_F(TechnolifesecGateway, APartitionCommandAwaitingItsAnswerHoldsThePollingBack) {
    auto& line = panel("/tmp/ttyTL0", 5);
    line.silent(true);
    ASSERT_NO_FATAL_FAILURE(start(plant()));
    // A silent panel leaves polling reads unanswered: they are sent again every 3 seconds.
    ASSERT_TRUE(hvratest::wait_until([&] { return !line.requests('?', 'D').empty(); }, 20s));
    ASSERT_EQ(exchange(request("TECHNOLIFEsecSERIAL1", "1", "702", "1")), kQueued);
    ASSERT_TRUE(hvratest::wait_until(
        [&] {
            return gateway_.printed("TECHNOLIFEsecGatewayutil->technolifesecqueue_cleanqueue deleting command request "
                                    "for timeout or max retries exceeded [4-!-1-89] communication section ID 61");
        },
        20s));
    const auto sends = line.requests('!', 'A');
    ASSERT_EQ(sends.size(), 3u);
    for (const auto& r : line.requests())
        if (r.bytes[2] == '?') {
            EXPECT_FALSE(r.at > sends.front().at && r.at < sends.back().at + 2500ms)
                << "a read was sent while the command awaited its answer";
        }
    EXPECT_GE(core_.count(fsmreq::RESETALLTECHNOLIFEsecPARTITIONIDSTATUSID), 3u) << "at start and before each resend";
}

TEST_F(TechnolifesecGateway, PartitionBytesAndStatusIds) {
    auto& line = panel("/tmp/ttyTL0", 5);
    line.partition(2, 0x11);
    ASSERT_NO_FATAL_FAILURE(start(plant()));
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return core_.count(fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID) == 1; }, 20s));
    EXPECT_EQ(reports(fsmreq::RECEIVETECHNOLIFEsecPARTITIONCHANGE), (Reports{{"2", "702", "1"}}));
    EXPECT_EQ(reports(fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID), (Reports{{"702", "2"}}));
    line.partition(2, 0x01);
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return core_.count(fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID) == 2; }, 20s));
    EXPECT_EQ(reports(fsmreq::UPDATETECHNOLIFEsecPARTITIONIDSTATUSID).back(), (std::vector<std::string>{"702", "1"}));
    EXPECT_EQ(core_.count(fsmreq::RECEIVETECHNOLIFEsecPARTITIONCHANGE), 1u) << "the byte did not change";
}

TEST_F(TechnolifesecGateway, WarningTwentySixFlagsPartitionTwoBeforeItsReport) {
    auto& line = panel("/tmp/ttyTL0", 5);
    line.warning(26, true);
    ASSERT_NO_FATAL_FAILURE(start(plant()));
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return core_.count(fsmreq::RECEIVETECHNOLIFEsecCENTRALWARNINGCHANGE) == 1; }, 20s));
    EXPECT_EQ(reports(fsmreq::RECEIVETECHNOLIFEsecCENTRALWARNINGCHANGE), (Reports{{"26", "726", "1"}}));
    EXPECT_EQ(reports(fsmreq::RECEIVETECHNOLIFEsecPARTITIONCHANGE), (Reports{{"2", "702", "10"}}));
    const auto names = core_.names();
    const auto partition = std::find(names.begin(), names.end(), fsmreq::RECEIVETECHNOLIFEsecPARTITIONCHANGE);
    const auto warning = std::find(names.begin(), names.end(), fsmreq::RECEIVETECHNOLIFEsecCENTRALWARNINGCHANGE);
    EXPECT_LT(partition, warning) << "the partition's flag goes first";
}

TEST_F(TechnolifesecGateway, ZonesAreFoundByNumberAndSection) {
    auto& first = panel("/tmp/ttyTL0", 5);
    auto& second = panel("/tmp/ttyTL1", 4);
    first.radio_zone(6, true);
    second.radio_zone(2, true);
    second.radio_memory(1, 0x40);
    // Only the first polled section is read: here the second.
    ASSERT_NO_FATAL_FAILURE(start(plant() + no_polling() + second_section()));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVETECHNOLIFEsecZONERCHANGE) == 2; }, 20s));
    Reports got = reports(fsmreq::RECEIVETECHNOLIFEsecZONERCHANGE);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Reports{{"1", "901", "4"}, {"2", "902", "10"}}));
    EXPECT_TRUE(first.requests().empty());

    // The first section, polled alone, reports its zones numbered from 5.
    gateway_.stop();
    core_ = {};
    ASSERT_EQ(sql("DELETE FROM HVRA_TECHNOLIFEsec_CONFIGURATION WHERE NAME = 'HVRA_TECHNOLIFEsec_ENABLEPOLLING';"
                  "INSERT INTO HVRA_TECHNOLIFEsec_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                  "('HVRA_TECHNOLIFEsec_ENABLEPOLLING', '0', 62);"),
              "");
    core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
    gateway_ = hvratest::Process::start_body("Technolife security gateway", []() -> int {
        setpgid(0, 0);
        gverbose = 1;
        ghvra_log_level = 3;
        perform_TECHNOLIFEsecGateway(getppid(), kProcessRow);
    });
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVETECHNOLIFEsecZONERCHANGE) == 1; }, 20s));
    EXPECT_EQ(reports(fsmreq::RECEIVETECHNOLIFEsecZONERCHANGE), (Reports{{"6", "806", "10"}}));
}

TEST_F(TechnolifesecGateway, TheTcpLinkIsConnectedWhenThePanelComes) {
    ASSERT_NO_FATAL_FAILURE(start(plant("TECHNOLIFEsecETHERNET1")));
    ASSERT_TRUE(gateway_.ready(hvratest::prints("retry after 5000000 us")));
    panels_.push_back(std::make_unique<hvratest::TechnolifesecPanelSim>(kPanelPort, 5));
    auto& tcp = *panels_.back();
    tcp.radio_zone(5, true);
    ASSERT_TRUE(hvratest::wait_until([&] { return tcp.connected(); }, 15s));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVETECHNOLIFEsecZONERCHANGE) == 1; }, 20s));
    EXPECT_EQ(reports(fsmreq::RECEIVETECHNOLIFEsecZONERCHANGE).front(), (std::vector<std::string>{"5", "805", "10"}));
    ASSERT_EQ(exchange(request("TECHNOLIFEsecETHERNET1", "T", "708", "1")), kQueued);
    ASSERT_TRUE(hvratest::wait_until([&] { return tcp.requests('!', 'A').size() == 1; }));
    EXPECT_EQ(tcp.requests('!', 'A').front().bytes, (Bytes{0x01, 0x04, 0x21, 0x41, 0xA7, 0xC3, 0x02}));
}

}  // namespace

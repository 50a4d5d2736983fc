// The HESA NX gateway against panel simulators on a pseudo-terminal and on
// loopback TCP, a real main manager and a recording core: its panel tables
// on the fixture database, commands from the socket to the panel, polls
// whose answers become reports, acknowledgements of the panel's messages,
// and the one TCP connection of the Ethernet sections.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "HESANXGatewayutil.h"
#include "HESANXutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_requests.h"
#include "hesanx_panel_sim.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"

using namespace managertest;
using namespace std::chrono_literals;
using hvratest::capture_stdout;
using hvratest::HesanxPanelSim;
using Params = std::vector<std::vector<std::string>>;
using Bytes = std::vector<uint8_t>;

namespace {

const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";
const std::string kPanelDevice = "/tmp/ttyNX0";
constexpr int kPanelPort = 47010;
const std::string kCode = "8642";
const std::string kCodeBytes = "682400";  // the code as the 0x3C payload carries it
constexpr int kProcessRow = 9;

std::string object(int id, const std::string& type, const std::string& msp, int section,
                   const std::string& value = "0") {
    return "(" + std::to_string(id) + ", 'o" + std::to_string(id) + "', '" + type + "', '" + msp + "', '" + value +
           "', " + std::to_string(section) + ")";
}
std::string objects(const std::vector<std::string>& rows) {
    std::string s = "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES ";
    for (size_t i = 0; i < rows.size(); ++i) s += (i ? ", " : "") + rows[i];
    return s + ";";
}

// ---- The panel tables ---------------------------------------------------------------------------

using HesanxTables = MainManagerFixture;

TEST_F(HesanxTables, LoadersCountFromZeroAndKeepTheirLimits) {
    ASSERT_EQ(sql(objects({object(710, "HESANX_ZONE", "0", 61), object(711, "HESANX_ZONE", "3", 61, "1F"),
                           object(712, "HESANX_ZONE", "x", 61), object(713, "HESANX_ZONE", "4", 99),
                           object(714, "HESANX_ZONE", "5", 61, "G"), object(720, "HESANX_AREA", "1", 61),
                           object(721, "HESANX_AREA", "8", 61), object(722, "HESANX_AREA", "9", 61),
                           object(723, "HESANX_AREA", "0", 61), object(730, "HESANX_CENTRALWARNING", "1", 61),
                           object(731, "HESANX_CENTRALWARNING", "88", 61),
                           object(732, "HESANX_CENTRALWARNING", "89", 61)})),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    gwskel::Section section;
    section.Section_Id = 61;
    const std::vector<gwskel::Section> sections = {section};
    std::vector<t_hesanxzone> zones;
    std::vector<t_hesanxpartition> areas;
    std::vector<t_hesanxcentralwarning> warnings;
    int nz = -1, fz = -1, lz = -1, na = -1, fa = -1, la = -1, nw = -1, fw = -1, lw = -1;
    ghvra_log_level = 3;
    const std::string out = capture_stdout([&] {
        retrive_hesanx_zones(kHesanxZonesView, zones, nz, fz, lz, sections);
        retrive_hesanx_partitions(kHesanxAreasView, areas, na, fa, la, sections);
        retrive_hesanx_centralwarnings(kHesanxCentralWarningsView, warnings, nw, fw, lw, sections);
    });
    // ZONENUM 0 is zone -1; the status byte starts at CURRENT_VALUE read as hex.
    EXPECT_EQ((std::vector<int>{nz, fz, lz}), (std::vector<int>{2, -1, 2}));
    EXPECT_EQ(retrieve_hesanxzonenumberfromzoneid(710, zones), -1);
    EXPECT_EQ(retrieve_hesanxzonenumberfromzoneid(711, zones), 2);
    EXPECT_EQ(zones[1].Status_Byte, 0x1F);
    EXPECT_NE(out.find("HESANXutil->retrive_hesanx_zones error: invalid numeric argument for zone number parameter "
                       "'x' for hesanx zone id 712"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("HESANXutil->retrive_hesanx_zones error: invalid numeric argument for zone value parameter "
                       "'G' for hesanx zone id 714"),
              std::string::npos)
        << out;
    // Areas 1 to 8 and warnings 1 to 88, each less one, their bytes at 0xFF.
    EXPECT_EQ((std::vector<int>{na, fa, la}), (std::vector<int>{2, 0, 7}));
    EXPECT_EQ((std::vector<int>{nw, fw, lw}), (std::vector<int>{2, 0, 87}));
    EXPECT_EQ(areas[0].Status_Byte, 0xFF);
    EXPECT_EQ(warnings[1].Status_Byte, 0xFF);
    EXPECT_EQ(retrieve_hesanxpartitionnumberfrompartitionid(722, areas), -1);
    EXPECT_EQ(retrieve_hesanxpartitionidfrompartitionnumber(7, areas), 721);
}

// ---- The gateway process --------------------------------------------------------------------------

class HesanxGateway : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        signal(SIGRTMAX - 2, SIG_IGN);
    }
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        panel_.reset();
        MainManagerFixture::TearDown();
    }

    // Zones 3 and 62 (numbers 2 and 61), area 1 (number 0), warnings 1 and 9
    // (numbers 0 and 8), all on section 61.
    static std::string tables() {
        return objects({object(701, "HESANX_ZONE", "3", 61), object(702, "HESANX_ZONE", "62", 61),
                        object(711, "HESANX_AREA", "1", 61), object(731, "HESANX_CENTRALWARNING", "1", 61),
                        object(732, "HESANX_CENTRALWARNING", "9", 61)});
    }
    static std::string section(int id, const std::string& name) {
        return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
               "(" +
               std::to_string(id) + ", '" + name + "', 'panel', 'HESANX', 1, " + std::to_string(kProcessRow) + ");";
    }
    static std::string property(int section, const std::string& name, const std::string& value) {
        return "INSERT INTO HVRA_HESANX_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ('" + name + "', '" + value +
               "', " + std::to_string(section) + ");";
    }
    static std::string serial_plant() {
        return "INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_HESANXLOOP_TIMEOUT', '1000');" +
               section(61, "HESANXSERIAL") + property(61, "HVRA_HESANX_SERIALDEVICE", kPanelDevice) + tables();
    }
    // Two Ethernet sections; the second names another panel, which it never reaches.
    static std::string ethernet_plant() {
        return "INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_HESANXLOOP_TIMEOUT', '1000');" +
               section(61, "HESANXETHERNET1") + property(61, "HVRA_HESANX_ETHERNET_ADDRESS", "127.0.0.1") +
               property(61, "HVRA_HESANX_ETHERNET_PORT", std::to_string(kPanelPort)) +
               section(62, "HESANXETHERNET2") + property(62, "HVRA_HESANX_ETHERNET_ADDRESS", "127.0.0.2") +
               property(62, "HVRA_HESANX_ETHERNET_PORT", "47999") + tables();
    }

    void start(const std::string& seed, std::unique_ptr<HesanxPanelSim> panel,
               const std::vector<std::string>& replies = {fsmcodec::plain_reply(0, {})}) {
        panel_ = std::move(panel);
        ASSERT_EQ(sql(seed), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, replies);
        gateway_ = hvratest::Process::start_body("HESA NX gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_HESANXGateway(getppid(), kProcessRow);
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] HESANXGateway service loop started pid=")));
    }
    static std::string request(const std::string& command, const std::string& object, const std::string& payload,
                               const std::string& code = kCode, const std::string& section = "HESANXSERIAL",
                               const std::string& word = "SENDHESANXCOMMANDDATAGRAM") {
        return "Request: " + word + "\nSectionName: " + section + "\nUserCode: " + code + "\nCommand: " + command +
               "\nObjectID: " + object + "\nPayload: " + payload + "\n\n";
    }
    static std::string exchange(const std::string& text) {
        return hvratest::exchange(ghvra_hesanxcommand_socket_file, text).reply;
    }
    Params reports(std::string_view name) const {
        Params out;
        for (const auto& r : core_.named(name)) out.push_back(r.params);
        return out;
    }
    // Whether the panel has got a frame of `number` with `data`.
    bool got(uint8_t number, const Bytes& data) const {
        const auto frames = panel_->frames(number);
        return std::any_of(frames.begin(), frames.end(), [&](const auto& f) { return f.data == data; });
    }
    bool on_wire(const Bytes& bytes) const {
        const Bytes wire = panel_->wire();
        return std::search(wire.begin(), wire.end(), bytes.begin(), bytes.end()) != wire.end();
    }

    std::unique_ptr<HesanxPanelSim> panel_;
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

std::string answer(const std::string& code) { return "Response Status: HNXG-" + code + "\n\n"; }

TEST_F(HesanxGateway, CommandsFromTheSocketToThePanel) {
    ASSERT_NO_FATAL_FAILURE(start(serial_plant(), HesanxPanelSim::serial(kPanelDevice)));
    struct Case {
        std::string request;
        std::string answer;
        uint8_t number;  // what reaches the panel; 0 for nothing
        Bytes data;
    };
    const Case cases[] = {
        {request("3F", "702", ""), answer("0000"), 0x3F, {61}},
        {request("3E", "711", "4"), answer("0000"), 0x3E, {0x04, 0x01}},
        {request("3d", "711", "2", "12"), answer("0000"), 0x3D, {0x02, 0x01, 0x0C}},
        {request("3C", "711", "3"), answer("0000"), 0x3C, {0x68, 0x24, 0x00, 0x03, 0x01}},
        {request("3D", "711", "2", ""), answer("1806"), 0, {}},  // the payload cannot be built
        {request("24", "711", "2"), answer("1815"), 0, {}},
        {request("$1", "711", "2"), answer("1806"), 0, {}},
        {request("3E", "999", "4"), answer("1814"), 0, {}},
        {request("3F", "711", ""), answer("1814"), 0, {}},  // an area is no zone
        {request("3E", "711", "4", kCode, "OTHER"), answer("1810"), 0, {}},
        {request("3E", "711", "4", kCode, "HESANXSERIAL", "SENDOTHER"), answer("1808"), 0, {}},
        {"Request: SENDHESANXCOMMANDDATAGRAM\nSectionName: HESANXSERIAL\nUserCode: 1\nCommand: 3E\nPayload: 4\n\n",
         answer("1806"), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(exchange(c.request), c.answer);
        if (c.number == 0) continue;
        ASSERT_TRUE(hvratest::wait_until([&] { return got(c.number, c.data); })) << gateway_.output();
    }
    // The bypass of zone 61 has the checksum byte 0x7E: escaped on the serial line.
    EXPECT_TRUE(on_wire({0x7E, 0x02, 0x3F, 0x3D, 0x7D, 0x5E, 0xC1}));
    EXPECT_TRUE(gateway_.printed("UserCode: Not-Printed, Command: '3C', PartitionID: '711'")) << gateway_.output();
    hvratest::no_secret_in(gateway_.output(), {kCode, kCodeBytes});
}

TEST_F(HesanxGateway, PolledAnswersAreReportedOnceChanged) {
    auto panel = HesanxPanelSim::serial(kPanelDevice);
    panel->zone(2, 0x08);                                 // bypassed
    panel->area(0, {0x40, 0x00, 0x00, 0x00, 0x00, 0x00});  // armed, away
    panel->warnings({0x01, 0x00});                        // warning 0 on, warning 8 off
    ASSERT_NO_FATAL_FAILURE(start(serial_plant(), std::move(panel)));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVEHESANXCENTRALWARNINGCHANGE) >= 2; }, 30s))
        << gateway_.output();
    // Both zones have been polled by then; zone 61 answers all clear, as its byte starts.
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_->frames(0x24).size() >= 2; }));
    EXPECT_EQ(panel_->frames(0x24).front().data, Bytes{2});
    EXPECT_EQ(panel_->frames(0x28).front().data, Bytes{});
    EXPECT_EQ(reports(fsmreq::RECEIVEHESANXZONECHANGE), (Params{{"2", "701", "2"}}));
    // The first answers about an area and the warnings are always reported.
    EXPECT_EQ(reports(fsmreq::RECEIVEHESANXPARTITIONCHANGE), (Params{{"0", "711", "21"}}));
    EXPECT_EQ(reports(fsmreq::RECEIVEHESANXCENTRALWARNINGCHANGE), (Params{{"0", "731", "1"}, {"8", "732", "0"}}));
}

TEST_F(HesanxGateway, ARefusedReportIsSentAgainUntilTheCoreTakesIt) {
    auto panel = HesanxPanelSim::serial(kPanelDevice);
    panel->zone(2, 0x01);  // faulted
    // The first report (zone 2's) is refused, every later one taken.
    ASSERT_NO_FATAL_FAILURE(
        start(serial_plant(), std::move(panel), {fsmcodec::plain_reply(13, {}), fsmcodec::plain_reply(0, {})}));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVEHESANXZONECHANGE) == 2; }, 30s))
        << gateway_.output();
    EXPECT_EQ(reports(fsmreq::RECEIVEHESANXZONECHANGE), (Params{{"2", "701", "1"}, {"2", "701", "1"}}));
    // Once taken, it is not sent again: the next answers about zone 2 are unchanged.
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_->frames(0x24).size() >= 4; }, 30s));
    EXPECT_EQ(core_.count(fsmreq::RECEIVEHESANXZONECHANGE), 2u);
    EXPECT_TRUE(gateway_.printed("error notifying incoming zone status change to fsmcore - exit code 13"));
}

TEST_F(HesanxGateway, MessagesAskingForItGetAPositiveAcknowledgementOnTheirSection) {
    ASSERT_NO_FATAL_FAILURE(start(serial_plant(), HesanxPanelSim::serial(kPanelDevice)));
    // The listener has set its line up once a poll's answer came through.
    ASSERT_TRUE(gateway_.ready(hvratest::prints("HNXG: Zone status read new status byte calculated successfully")));
    panel_->send(0x85, {0x00});  // taken and ignored, but asks for an acknowledgement
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_->frames(0x1D).size() == 1; })) << gateway_.output();
    // A number the gateway does not handle is acknowledged all the same.
    panel_->send(0x10, {});
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_->frames(0x1D).size() == 2; })) << gateway_.output();
    // The acknowledgements neither await an answer nor hold the next request back.
    EXPECT_EQ(exchange(request("3E", "711", "5")), answer("0000"));
    ASSERT_TRUE(hvratest::wait_until([&] { return got(0x3E, {0x05, 0x01}); })) << gateway_.output();
    EXPECT_TRUE(gateway_.printed("HESANX command '10' unsupported")) << gateway_.output();
    EXPECT_EQ(panel_->frames(0x1D).front().data, Bytes{});
}

TEST_F(HesanxGateway, EthernetSectionsShareOneConnectionWhichIsOpenedAgain) {
    ASSERT_NO_FATAL_FAILURE(start(ethernet_plant(), HesanxPanelSim::tcp(kPanelPort)));
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_->connected(); }));
    // Through the second section: its own address is never tried.
    EXPECT_EQ(exchange(request("3F", "702", "", kCode, "HESANXETHERNET2")), answer("0000"));
    ASSERT_TRUE(hvratest::wait_until([&] { return got(0x3F, {61}); })) << gateway_.output();
    EXPECT_TRUE(on_wire({0x7E, 0x02, 0x3F, 0x3D, 0x7E, 0xC1})) << "plain on TCP";
    EXPECT_EQ(panel_->connections(), 1) << "the second section reuses the first one's connection";

    panel_->hang_up();
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_->connections() == 2 && panel_->connected(); }))
        << gateway_.output();
    EXPECT_EQ(exchange(request("3E", "711", "6", kCode, "HESANXETHERNET1")), answer("0000"));
    ASSERT_TRUE(hvratest::wait_until([&] { return got(0x3E, {0x06, 0x01}); })) << gateway_.output();
    // One closed connection, at most a line about it from each listener on it: no loop of reads at its end.
    const std::string out = gateway_.output();
    size_t lines = 0;
    for (size_t at = out.find("the peer has performed an unexpected shutdown"); at != std::string::npos;
         at = out.find("the peer has performed an unexpected shutdown", at + 1))
        ++lines;
    EXPECT_GE(lines, 1u) << out;
    EXPECT_LE(lines, 2u) << out;
    hvratest::no_secret_in(out, {kCode});
}

}  // namespace

// The EDP gateway end to end: a panel simulator connects to its port, the
// gateway runs against a real main manager and a scripted core that records
// every report; its panel tables on the fixture database.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EDPGatewayutil.h"
#include "EDPutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "edp_panel_sim.h"
#include "fsmcore_requests.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"

using namespace managertest;
using namespace std::chrono_literals;
using edpsim::Bytes;

namespace {

const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";
constexpr int kPort = 42101;

std::string objects() {
    return "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES "
           "(101, 'z1', 'EDP_ZONE', '1', '0', 31), (102, 'z2', 'EDP_ZONE', '2', '0', 31), "
           "(11, 'a1', 'EDP_AREA', '1', '0', 31), (12, 'a2', 'EDP_AREA', '2', '0', 31), "
           "(21, 'arm', 'EDP_PANELFLAG', 'ARM', '0', 31);"
           "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES "
           "(11, 101, 'EDP_AREA_ZONE_RELATION'), (12, 101, 'EDP_AREA_ZONE_RELATION'), (12, 102, 'OTHER');";
}

std::string section(const std::string& address = "127.0.0.1", bool ids = true) {
    std::string sql =
        "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
        "(31, 'EDPETHERNET1', 'panel', 'EDP', 1, 7), (32, 'EDPSERIAL', 'no such link', 'EDP', 1, 7), "
        "(33, 'EDPETHERNETX', 'no ids', 'EDP', 1, 7), (34, 'EDPETHERNET9', 'another process', 'EDP', 1, 8);"
        "INSERT INTO HVRA_EDP_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
        "('HVRA_EDP_ETHERNET_GATEWAY_PORT', '" + std::to_string(kPort) + "', 31), "
        "('HVRA_EDP_ETHERNET_PANEL_ADDRESS', '" + address + "', 31), ('HVRA_EDP_ETHERNET_PANEL_PORT', '5000', 31), "
        "('HVRA_EDP_ETHERNET_PANEL_ADDRESS', '127.0.0.1', 32), "
        "('HVRA_EDP_ETHERNET_GATEWAY_PORT', '" + std::to_string(kPort) + "', 33), "
        "('HVRA_EDP_ETHERNET_PANEL_ADDRESS', '127.0.0.1', 33), ('HVRA_EDP_ETHERNET_PANEL_PORT', '5000', 33), "
        "('HVRA_EDP_ETHERNET_PANEL_ADDRESS', '127.0.0.1', 34)";
    if (ids) sql += ", ('HVRA_EDP_PANEL_ID', '1', 31), ('HVRA_EDP_GATEWAY_ID', '2', 31)";
    return sql + ";";
}

// ---- Panel tables -------------------------------------------------------------------------------

using EdpTables = MainManagerFixture;

TEST_F(EdpTables, LoadersOnTheFixture) {
    ASSERT_EQ(sql(objects() +
                  "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES "
                  "(103, 'z0', 'EDP_ZONE', '0', '0', 31), (104, 'zx', 'EDP_ZONE', '5', 'zz', 31), "
                  "(105, 'z7', 'EDP_ZONE', '7', 'A0', 31), (106, 'elsewhere', 'EDP_ZONE', '9', '0', 99), "
                  "(13, 'a33', 'EDP_AREA', '33', '0', 31), (31, 'o5', 'EDP_OUTPUT', '5', '0', 31), "
                  "(41, 'd513', 'EDP_DOOR', '513', '0', 31), (22, 'fire', 'EDP_PANELFLAG', 'FIRE', '1', 31);"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    gwskel::Section ours;
    ours.Section_Id = 31;
    const std::vector<gwskel::Section> sections{ours};
    std::vector<t_edpzone> zones;
    std::vector<t_edparea> areas;
    std::vector<t_edpoutput> outputs;
    std::vector<t_edpdoor> doors;
    std::vector<t_edppanelflag> flags;
    int nz = -1, lz = -1, hz = -1, na = -1, la = -1, ha = -1, no = -1, lo = -1, ho = -1, nd = -1, ld = -1, hd = -1,
        nf = -1;
    const std::string out = hvratest::capture_stdout([&] {
        retrieve_edp_zones(kEdpZonesView, zones, nz, lz, hz, sections);
        retrieve_edp_areas(kEdpAreasView, areas, na, la, ha, sections);
        retrieve_edp_outputs(kEdpOutputsView, outputs, no, lo, ho, sections);
        retrieve_edp_doors(kEdpDoorsView, doors, nd, ld, hd, sections);
        retrieve_edp_panelflags(kEdpPanelFlagsView, flags, nf, sections);
    });
    EXPECT_EQ((std::vector<int>{nz, lz, hz}), (std::vector<int>{3, 1, 7}));
    ASSERT_EQ(zones.size(), 3u);
    EXPECT_EQ(zones[0].Zone_Id, 101);
    EXPECT_EQ(zones[0].Related_Areas, (std::vector<int>{11, 12})) << "only EDP_AREA_ZONE_RELATION rows";
    EXPECT_TRUE(zones[1].Related_Areas.empty());
    EXPECT_EQ(zones[2].Status_Byte, 0) << "CURRENT_VALUE is checked, not taken";
    EXPECT_NE(out.find("EDPutil->retrieve_edp_zones error: invalid numeric argument for zone number parameter '0' for "
                       "edp zone id 103"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("invalid numeric argument for zone value parameter 'zz' for edp zone id 104"),
              std::string::npos);
    EXPECT_EQ(out.find("elsewhere"), std::string::npos);
    EXPECT_EQ((std::vector<int>{na, la, ha}), (std::vector<int>{2, 1, 2}));
    EXPECT_NE(out.find("invalid numeric argument for area number parameter '33' for edp area id 13"),
              std::string::npos);
    EXPECT_EQ((std::vector<int>{no, lo, ho}), (std::vector<int>{1, 5, 5}));
    EXPECT_EQ((std::vector<int>{nd, ld, hd}), (std::vector<int>{0, 512, 0})) << "rows came back, none kept";
    ASSERT_EQ(nf, 2);
    EXPECT_EQ(flags[1].Tag, "FIRE");
    EXPECT_EQ(flags[1].Status_Byte, 1) << "a flag starts with its current value";

    ASSERT_EQ(sql("DELETE FROM HVRAD_OBJECT WHERE TYPE = 'EDP_OUTPUT';"), "");
    no = 77;
    const std::string none = hvratest::capture_stdout(
        [&] { retrieve_edp_outputs(kEdpOutputsView, outputs, no, lo, ho, sections); });
    EXPECT_EQ(no, 77) << "no rows leave the count untouched";
    EXPECT_NE(none.find("No Halvora - Object found in edp outputs view"), std::string::npos) << none;
}

// ---- The gateway process --------------------------------------------------------------------------

class EdpGateway : public MainManagerFixture {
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
    void start(const std::string& sections) {
        ASSERT_EQ(sql(objects() + sections), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        gateway_ = hvratest::Process::start_body("EDP gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_EDPGateway(getppid(), 7);
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] EDPGateway service loop started pid=")));
    }
    // The panel connects and opens the link.
    void open_link(uint32_t sequence = 100) {
        ASSERT_TRUE(panel_.connect(kPort));
        ASSERT_TRUE(panel_.send(edpsim::datagram(1, 2, sequence, {0xAB})));
        const auto reply = panel_.next();
        ASSERT_TRUE(reply);
        EXPECT_EQ((std::vector<int>{reply->major, reply->minor}), (std::vector<int>{1, 3}));
        EXPECT_EQ(reply->sequence, sequence);
    }
    static std::string request(const std::string& word, const std::string& section, const std::string& command,
                               const std::string& id, const std::string& number) {
        return "Request: " + word + "\nSectionName: " + section + "\nCommand: " + command + "\nObjectID: " + id +
               "\nObjectNUM: " + number + "\n\n";
    }
    // The first child started by its launcher's name ("EDPSpeakerETHERNET"); 0 when none.
    pid_t child(const std::string& launcher) const {
        const std::string out = gateway_.output();
        const std::string mark = "[hvrad] " + launcher + " started with pid ";
        const size_t at = out.find(mark);
        return at == std::string::npos ? 0 : std::stoi(out.substr(at + mark.size()));
    }
    std::string ask(const std::string& text) const {
        return hvratest::exchange(ghvra_edpcommand_socket_file, text).reply;
    }
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
    edpsim::Panel panel_;
};

TEST_F(EdpGateway, HandshakePollsAndAlarmReports) {
    ASSERT_NO_FATAL_FAILURE(start(section()));
    EXPECT_EQ(core_.count(fsmreq::RESETEDPALLSTATUSID), 1u);
    EXPECT_TRUE(gateway_.printed("EDP Communication section type unsupported 'EDPSERIAL'"));
    EXPECT_TRUE(gateway_.printed("Zone 101, ZoneNum 1"));
    EXPECT_TRUE(gateway_.printed("\t ----- Related to Area Id 12"));
    // The tables are loaded, each logged with its count and bounds at debug and then at info, in this order.
    const std::string head = "EDPGatewayutil->perform_EDPGateway ";
    const std::string out = gateway_.output();
    std::vector<size_t> at;
    for (const std::string line : {"Zones number:2 min:1 max:2", "Areas number:2 min:1 max:2",
                                   "Outputs number:0 min:0 max:0", "Doors number:0 min:0 max:0", "Panel flags number:1"})
        at.insert(at.end(), {out.find("[hvrad] " + line), out.find(head + line)});
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << out;
    // The link request split over two writes.
    ASSERT_TRUE(panel_.connect(kPort));
    const Bytes open = edpsim::datagram(1, 2, 100, {0xAB, 0xCD});
    ASSERT_TRUE(panel_.send(Bytes(open.begin(), open.begin() + 9)));
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return gateway_.printed("There are not enought bytes in incoming buffer"); }));
    ASSERT_TRUE(panel_.send(Bytes(open.begin() + 9, open.end())));
    auto reply = panel_.next();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->checksum_ok);
    EXPECT_EQ(reply->flags, 8);
    EXPECT_EQ((std::vector<uint32_t>{reply->major, reply->minor, reply->sequence, reply->source, reply->destination}),
              (std::vector<uint32_t>{1, 3, 100, 2, 1}));
    EXPECT_EQ(reply->payload, (Bytes{0xAB, 0xCD}));

    // The gateway's own first request carries the next number.
    auto poll = panel_.next();
    ASSERT_TRUE(poll);
    EXPECT_TRUE(poll->checksum_ok);
    EXPECT_EQ(poll->sequence, 101u);
    EXPECT_EQ((std::vector<int>{poll->major, poll->minor}), (std::vector<int>{4, 0}));
    EXPECT_EQ(poll->payload, (Bytes{5, 1, 0, 2, 0})) << "zones 1 to 2";

    // The zone answer, merged with a keep-alive of the panel in one write.
    Bytes both = edpsim::datagram(4, 2, 7, edpsim::status(0xF0, "1\tZone 1\tALARM\t0\n2\tZone 2\tCLOSED\t0\n"));
    const Bytes keep = edpsim::datagram(2, 0, 300, {});
    both.insert(both.end(), keep.begin(), keep.end());
    ASSERT_TRUE(panel_.send(both));
    reply = panel_.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ((std::vector<uint32_t>{reply->major, reply->minor, reply->sequence}), (std::vector<uint32_t>{2, 1, 102}));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::UPDATEEDPZONESTATUSID) == 2; }));
    const std::vector<std::string> taken = {"RECEIVEEDPZONESTATUSCHANGE(101|5)", "UPDATEEDPZONESTATUSID(101|1)",
                                            "RECEIVEEDPAREASTATUSCHANGE(11|4)",  "UPDATEEDPAREASTATUSID(11|1)",
                                            "RECEIVEEDPAREASTATUSCHANGE(12|4)",  "UPDATEEDPAREASTATUSID(12|1)",
                                            "RECEIVEEDPZONESTATUSCHANGE(102|7)", "UPDATEEDPZONESTATUSID(102|1)"};
    std::vector<std::string> seen;
    for (const auto& r : core_.requests()) {
        if (r.name == fsmreq::RESETEDPALLSTATUSID) continue;
        std::string text = r.name + "(";
        for (size_t i = 0; i < r.params.size(); ++i) text += (i ? "|" : "") + r.params[i];
        seen.push_back(text + ")");
    }
    EXPECT_EQ(seen, taken);

    // The area poll: an area put to 4 by the alarm and reported with mode 1 sends nothing.
    poll = panel_.next();
    ASSERT_TRUE(poll);
    EXPECT_EQ(poll->payload, (Bytes{23, 1, 0, 2, 0}));
    core_.clear();
    ASSERT_TRUE(panel_.send(edpsim::datagram(4, 2, 8, edpsim::status(0xF0, "1\tA\t1\n"))));
    poll = panel_.next();
    ASSERT_TRUE(poll);
    EXPECT_EQ((std::vector<int>{poll->major, poll->minor}), (std::vector<int>{5, 0})) << "the panel flag poll";
    EXPECT_EQ(core_.count(fsmreq::RECEIVEEDPAREASTATUSCHANGE), 0u);
}

TEST_F(EdpGateway, CommandSocketAnswersAndCommandsWaitForTheLink) {
    ASSERT_NO_FATAL_FAILURE(start(section()));
    const std::string area = "SENDEDPAREACOMMANDDATAGRAM";
    const std::string zone = "SENDEDPZONECOMMANDDATAGRAM";
    struct Case {
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {request(area, "EDPETHERNET1", "3", "11", "1"), "Response Status: EDPG-0000\n\n"},
        {request(area, "EDPETHERNET1B", "0", "11", "1"), "Response Status: EDPG-0000\n\n"},
        {request(zone, "edpethernet1", "4", "101", "1"), "Response Status: EDPG-0000\n\n"},
        {request(area, "EDPETHERNET1", "3", "11", "5a"), "Response Status: EDPG-2823\n\n"},
        {request(area, "EDPETHERNET1", "3", "x11", "1"), "Response Status: EDPG-2823\n\n"},
        {request(area, "EDPETHERNET1", "3", "11|2", "1"), "Response Status: EDPG-2823\n\n"},
        {"Request: " + area + "\nSectionName: EDPETHERNET1\nCommand: 3\n\n", "Response Status: EDPG-2823\n\n"},
        {request(area, "OTHER", "3", "11", "1"), "Response Status: EDPG-2810\n\n"},
        {request(area, "EDPSERIAL", "3", "11", "1"), "Response Status: EDPG-2810\n\n"},
        {request(area, "EDPETHERNETX", "3", "11", "1"), "Response Status: EDPG-2811\n\n"},
        {request("SENDEDPDOORCOMMANDDATAGRAM", "EDPETHERNET1", "3", "11", "1"), "Response Status: EDPG-2808\n\n"},
        {request(area, "EDPETHERNET1", "4", "11", "1"), "Response Status: EDPG-2808\n\n"},
        {request(zone, "EDPETHERNET1", "0", "101", "1"), "Response Status: EDPG-2808\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(ask(c.request), c.answer);
    }
    EXPECT_TRUE(gateway_.printed("not a local well formed request, ObjectNUM tag: '5a' is not numeric"));
    EXPECT_TRUE(gateway_.printed("local command error: command numerical code '4' for area command is unknown"));
    EXPECT_EQ(core_.joined(fsmreq::UPDATEEDPAREASTATUSID), (std::vector<std::string>{"11|2", "11|2"}));
    EXPECT_EQ(core_.joined(fsmreq::UPDATEEDPZONESTATUSID), (std::vector<std::string>{"101|2"}));

    // Sent once the panel has opened the link, before any poll: 11 ahead of the set, then the unset, the zone.
    ASSERT_NO_FATAL_FAILURE(open_link());
    const std::vector<Bytes> expected = {{11}, {1, 1, 0}, {2, 1, 0}, {10, 1, 0}, {5, 1, 0, 2, 0}};
    for (const Bytes& payload : expected) {
        const auto sent = panel_.next();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->payload, payload);
        ASSERT_TRUE(panel_.send(edpsim::datagram(4, 2, sent->sequence, {0xF0, 0})));
    }
}

TEST_F(EdpGateway, ThePanelClosingBringsANewAcceptAfterTenSeconds) {
    ASSERT_NO_FATAL_FAILURE(start(section()));
    ASSERT_NO_FATAL_FAILURE(open_link());
    const auto closed_at = std::chrono::steady_clock::now();
    panel_.hang_up();
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return gateway_.printed("EDPGatewayutil->edpsuitecheck restarting listener and speaker"); }));
    ASSERT_TRUE(panel_.connect(kPort));
    // The link is at state 0 again: a keep-alive is refused, the link request answered.
    ASSERT_TRUE(panel_.send(edpsim::datagram(2, 0, 5, {})));
    ASSERT_TRUE(panel_.send(edpsim::datagram(1, 2, 40, {})));
    const auto reply = panel_.next(20s);
    ASSERT_TRUE(reply);
    EXPECT_GE(std::chrono::steady_clock::now() - closed_at, 9s) << "the link restarts after its delay";
    EXPECT_EQ((std::vector<uint32_t>{reply->major, reply->minor, reply->sequence}), (std::vector<uint32_t>{1, 3, 40}));
    EXPECT_TRUE(gateway_.printed("2-0 request received from panel, but TCP connection is not ready yet! ( source ID 1 )"));
}

TEST_F(EdpGateway, AForeignPeerIsRefusedAndTheWaitGoesOn) {
    ASSERT_NO_FATAL_FAILURE(start(section("127.0.0.2")));
    ASSERT_TRUE(panel_.connect(kPort));
    EXPECT_TRUE(panel_.closed());
    EXPECT_TRUE(gateway_.printed("connection from '127.0.0.1' refused, the panel's address is '127.0.0.2'"));
    EXPECT_EQ(ask(request("SENDEDPAREACOMMANDDATAGRAM", "EDPETHERNET1", "0", "11", "1")),
              "Response Status: EDPG-0000\n\n")
        << "the command socket is served meanwhile";
    ASSERT_TRUE(panel_.connect(kPort, "127.0.0.2"));
    ASSERT_TRUE(panel_.send(edpsim::datagram(1, 2, 9, {})));
    const auto reply = panel_.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->minor, 3);
}

TEST_F(EdpGateway, TheSpeakerDropsAShortLineAndSendsAnEmptyPayload) {
    ASSERT_NO_FATAL_FAILURE(start(section()));
    ASSERT_NO_FATAL_FAILURE(open_link());
    // Any speaker will do: each writes to the one connection.
    const UniqueFd pipe = hvratest::child_write_end(child("EDPSpeakerETHERNET"));
    ASSERT_TRUE(pipe);
    ASSERT_TRUE(write_whole(pipe.get(), "RECDGRAM|8|1|2|1|4|0|1\nRECDGRAM|0|77|2|1|3|0|0|\n"));
    for (;;) {
        const auto sent = panel_.next();
        ASSERT_TRUE(sent);
        if (sent->sequence != 77) continue;  // polls
        EXPECT_TRUE(sent->checksum_ok);
        EXPECT_EQ(sent->flags, 8);
        EXPECT_TRUE(sent->payload.empty());
        break;
    }
    EXPECT_TRUE(gateway_.printed("EDPModules->perform_module_edpspeaker_ethernet strtok failed parsing 'Payload' tag"));
}

TEST_F(EdpGateway, ListenerLinesThatAreNotWhole) {
    ASSERT_NO_FATAL_FAILURE(start(section()));
    ASSERT_NO_FATAL_FAILURE(open_link());
    // Any listener's pipe will do: a line goes to the section whose ids it carries.
    const UniqueFd pipe = hvratest::child_write_end(child("EDPListenerETHERNET"));
    ASSERT_TRUE(pipe);
    ASSERT_TRUE(write_whole(pipe.get(), "RECDGRAM|8|1|1|2|4|2|3\nHELLO|1\nRECDGRAM|8|1|1|2|1|0|2|AB\n"
                                        "RECDGRAM|8|1|9|2|1|0|0|\n"));
    // A line longer than any datagram makes is dropped; the line after it is served.
    ASSERT_TRUE(write_whole(pipe.get(), std::string(5000, 'x') + "\nRECDGRAM|8|1|1|2|1|0|1|CD\n"));
    for (;;) {
        const auto sent = panel_.next();
        ASSERT_TRUE(sent);
        if (sent->major != 1) continue;  // polls
        EXPECT_EQ(sent->minor, 1);
        EXPECT_EQ(sent->payload, Bytes{0xCD});
        break;
    }
    const char* lines[] = {
        "EDPGatewayutil->perform_EDPGateway strtok failed parsing 'Payload' tag - maybe this is a part of a bigger "
        "datagram?",
        "EDPGatewayutil->perform_EDPGateway strtok failed parsing 'Request' tag - maybe we handled all requests and "
        "the buffer is empty?",
        "EDPGatewayutil->perform_EDPGateway payload length <2> is greater than received payload <1> => must wait for "
        "rest of datagram",
        // Matched by no section: refused by the one whose listener read it.
        "does not match with datagram source ID '9', ignoring notify",
        "EDPGatewayutil->perform_EDPGateway error: a line from edp listener longer than 4224 bytes, dropping it",
    };
    for (const char* line : lines) EXPECT_TRUE(gateway_.printed(line)) << line;
}

// A core that refuses only the report (the status-id step after it succeeds):
// the change is reported again at the next poll of its kind until the core
// takes it, and the refusal is logged once, not on every retry.
TEST_F(EdpGateway, AReportTheCoreRefusesIsSentAgainAtTheNextPoll) {
    ASSERT_NO_FATAL_FAILURE(start(section()));
    hvratest::RecordingProxy::script_for(kAnswers, fsmreq::RECEIVEEDPZONESTATUSCHANGE,
                                         {fsmcodec::plain_reply(13, {}), fsmcodec::plain_reply(13, {}),
                                          fsmcodec::plain_reply(0, {})});
    ASSERT_NO_FATAL_FAILURE(open_link());
    uint32_t sequence = 10;
    // Answers every poll until the zone poll has been answered `rounds` times.
    const auto answer_polls = [&](int rounds) {
        for (int zones = 0; zones < rounds;) {
            const auto poll = panel_.next();
            ASSERT_TRUE(poll);
            if (poll->major == 4 && poll->payload[0] == 5) {
                ASSERT_TRUE(panel_.send(edpsim::datagram(4, 2, ++sequence, edpsim::status(0xF0, "2\tZ\tOPEN\t0\n"))));
                ++zones;
            } else if (poll->major == 4) {
                ASSERT_TRUE(panel_.send(edpsim::datagram(4, 2, ++sequence, edpsim::status(0xF0, "1\tA\t0\n"))));
            } else if (poll->major == 5) {
                ASSERT_TRUE(panel_.send(edpsim::datagram(5, 1, ++sequence, edpsim::status(0xF0, "ARM=0"))));
            }
        }
    };
    ASSERT_NO_FATAL_FAILURE(answer_polls(3));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVEEDPZONESTATUSCHANGE) == 3; }));
    EXPECT_EQ(core_.joined(fsmreq::RECEIVEEDPZONESTATUSCHANGE), (std::vector<std::string>(3, "102|8")));
    // Taken: the same state at the next zone poll sends nothing more.
    ASSERT_NO_FATAL_FAILURE(answer_polls(2));
    ASSERT_TRUE(panel_.next()) << "the poll after the last zone answer: that answer is handled";
    EXPECT_EQ(core_.count(fsmreq::RECEIVEEDPZONESTATUSCHANGE), 3u);
    const std::string out = gateway_.output();
    const std::string refused = "error notifying incoming zone status change to fsmcore - exit code 13";
    const size_t first = out.find(refused);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(refused, first + 1), std::string::npos) << "one line per change of the core's answer";
}

}  // namespace

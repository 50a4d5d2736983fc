// The HESA EVO gateway against a panel simulator on a pseudo-terminal, a real
// main manager and a scripted core: its panel tables on the fixture
// database, commands from the socket to the panel, polls whose answers
// become reports, events that notify warnings.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "HESAEVOGatewayutil.h"
#include "HESAEVOutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_requests.h"
#include "hesaevo_panel_sim.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "recording_proxy.h"

using namespace managertest;
using namespace std::chrono_literals;
using hvratest::capture_stdout;
using Params = std::vector<std::vector<std::string>>;

namespace {

// The scripted core is set up with these two paths: it keeps the requests it gets in the first and
// finds its replies in the second.
const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";
// The simulator opens this path and the plant's configuration row names it, so both ends of the
// line have to use this one constant.
const std::string kPanelDevice = "/tmp/ttyEVO0";
const std::string kCode = "4321";
// Must equal the PROCESS_ID of the section in the plant's SQL, which is written there as a plain
// 9.
constexpr int kProcessRow = 9;

// The fifth column is the current value and always starts at 0, which is why a zone that answers
// all clear counts as unchanged. Texts are put between quotes as they are, so they must not
// contain a quote themselves.
std::string object(int id, const std::string& type, const std::string& msp, int section,
                   const std::string& values_type = "") {
    return "(" + std::to_string(id) + ", 'o" + std::to_string(id) + "', '" + type + "', '" + msp + "', '0', " +
           std::to_string(section) + ", '" + values_type + "')";
}
// Needs at least one row, since an empty list would leave VALUES with nothing behind it. All rows
// go into one statement, so one bad row fails them all.
std::string objects(const std::vector<std::string>& rows) {
    std::string s = "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID, "
                    "VALUES_TYPE) VALUES ";
    for (size_t i = 0; i < rows.size(); ++i) s += (i ? ", " : "") + rows[i];
    return s + ";";
}
// A warning's event child: group in MSP, event number (or "*") in VALUES_TYPE.
std::string event_child(int warning, int child, const std::string& group, const std::string& number) {
    // The child is stored with section 0; what ties it to its warning is the relation row, added
    // after the object it refers to.
    return objects({object(child, "HESAEVO_CENTRALWARNING_CHILD", group, 0, number)}) +
           "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES (" +
           std::to_string(warning) + ", " + std::to_string(child) + ", 'HESAEVO_CENTRALWARNINGEVENT_RELATION');";
}

// ---- The panel tables ---------------------------------------------------------------------------

using HesaevoTables = MainManagerFixture;

TEST_F(HesaevoTables, LoadersKeepTheirNumberLimits) {
    // The numbers sit on both sides of each limit: zones 0, 192 and 193, areas 0, 8 and 9, keys
    // 251 and 252. The central 701 and the zone 713 have valid data but section 99, which is not
    // in the list handed to the loaders.
    const std::string seed = objects({object(700, "HESAEVO_CENTRAL", "", 61), object(701, "HESAEVO_CENTRAL", "", 99),
                           object(710, "HESAEVO_ZONE", "0", 61), object(711, "HESAEVO_ZONE", "192", 61),
                           object(712, "HESAEVO_ZONE", "193", 61), object(713, "HESAEVO_ZONE", "5", 99),
                           object(720, "HESAEVO_AREA", "0", 61), object(721, "HESAEVO_AREA", "8", 61),
                           object(722, "HESAEVO_AREA", "9", 61), object(730, "HESAEVO_UTILITYKEY", "251", 61),
                           object(731, "HESAEVO_UTILITYKEY", "252", 61), object(740, "HESAEVO_CENTRALWARNING", "3", 61),
                           object(741, "HESAEVO_CENTRALWARNING", "11", 61)}) +
                             event_child(740, 750, "12", "*") + event_child(740, 751, "13", "7") +
                             event_child(741, 752, "12", "1");
    // The helper returns the error text, so comparing with an empty string shows the database's
    // complaint when the seed is refused.
    ASSERT_EQ(sql(seed), "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    gwskel::Section section;
    section.Section_Id = 61;
    const std::vector<gwskel::Section> sections = {section};
    std::vector<t_hesaevocentral> centrals;
    std::vector<t_hesaevozone> zones;
    std::vector<t_hesaevopartition> areas;
    std::vector<t_hesaevoutilitykey> keys;
    std::vector<t_hesaevocentralwarning> warnings;
    // The counts and bounds start at -1 so that one a loader leaves unwritten cannot pass for a
    // result of 0.
    int nc = -1, nz = -1, fz = -1, lz = -1, na = -1, fa = -1, la = -1, nk = -1, fk = -1, lk = -1, nw = -1, fw = -1,
        lw = -1;
    ghvra_log_level = 3;
    const std::string out = capture_stdout([&] {
        retrive_hesaevo_centrals(centrals, nc, sections);
        retrive_hesaevo_zones(ghvra_hesaevozones_view_name, zones, nz, fz, lz, sections);
        retrive_hesaevo_partitions(ghvra_hesaevopartitions_view_name, areas, na, fa, la, sections);
        retrive_hesaevo_utilitykeys(ghvra_hesaevoutilitykeys_view_name, keys, nk, fk, lk, sections);
        retrive_hesaevo_centralwarnings(ghvra_hesaevocentralwarnings_view_name, warnings, nw, fw, lw, sections);
    });
    EXPECT_EQ(nc, 1) << "a central of another section is skipped";
    // The triple is the count, then the lowest and highest zone number loaded. Zone 5 is missing
    // from it because its section is not asked for.
    EXPECT_EQ((std::vector<int>{nz, fz, lz}), (std::vector<int>{2, 0, 192})) << "zone 0 is loaded, 193 is not";
    EXPECT_NE(out.find("HESAEVOutil->retrive_hesaevo_zones error: invalid numeric argument for zone number parameter "
                       "'193' for hesaevo zone id 712"),
              std::string::npos)
        << out;
    EXPECT_EQ((std::vector<int>{na, fa, la}), (std::vector<int>{1, 8, 8})) << "areas 0 and 9 are skipped";
    EXPECT_EQ((std::vector<int>{nk, fk, lk}), (std::vector<int>{1, 251, 251})) << "key 252 is skipped";
    // One record per warning and event child; "*" is any event number; warning 11 is beyond the ten.
    ASSERT_EQ(nw, 2);
    // Two records but one warning number: both come from warning 3, once for each of its event
    // children, so first and last are the same.
    EXPECT_EQ((std::vector<int>{fw, lw}), (std::vector<int>{3, 3}));
    EXPECT_EQ((std::vector<int>{warnings[0].Event_Group, warnings[0].Event_Number}), (std::vector<int>{12, -1}));
    EXPECT_EQ((std::vector<int>{warnings[1].Event_Group, warnings[1].Event_Number}), (std::vector<int>{13, 7}));
    EXPECT_EQ(retrieve_hesaevoutilitykeynumberfromutilitykeyid(730, keys), 251);
    // Area object 722 exists in the database, but its number 9 kept it out of the loaded list, and
    // the lookup only knows that list.
    EXPECT_EQ(retrieve_hesaevopartitionnumberfrompartitionid(722, areas), -1);
}

// ---- The gateway process --------------------------------------------------------------------------

class HesaevoGateway : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        // The gateway is given this process as its parent. The default action of a real-time
        // signal ends the process, so this one has to be ignored before the gateway is started.
        signal(SIGRTMAX - 2, SIG_IGN);
    }
    void TearDown() override {
        // The gateway goes first because it uses everything below it: stopped later, it would run
        // on with its core, its panel line or its manager already gone.
        gateway_.stop();
        core_ = {};
        panel_.reset();
        MainManagerFixture::TearDown();
    }

    // Section 61 on the panel line; zones 1 and 2, area 1, utility key 5,
    // warning 3 for any event of group 12 and warning 4 for event 35 of group 12.
    static std::string plant() {
        return "INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_HESAEVOLOOP_TIMEOUT', '1000');"
               "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
               "(61, 'HESAEVOSERIAL', 'panel', 'HESAEVO', 1, 9);"
               "INSERT INTO HVRA_HESAEVO_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
               "('HVRA_HESAEVO_SERIALDEVICE', '" +
               kPanelDevice + "', 61);" +
               objects({object(700, "HESAEVO_CENTRAL", "", 61), object(701, "HESAEVO_ZONE", "1", 61),
                        object(702, "HESAEVO_ZONE", "2", 61), object(711, "HESAEVO_AREA", "1", 61),
                        object(721, "HESAEVO_UTILITYKEY", "5", 61), object(731, "HESAEVO_CENTRALWARNING", "3", 61),
                        object(732, "HESAEVO_CENTRALWARNING", "4", 61)}) +
               event_child(731, 741, "12", "*") + event_child(732, 742, "12", "35");
    }

    void start(const std::string& seed) {
        // The order follows who needs whom: the panel's line has to exist and the plant has to be
        // in the database before the gateway opens the one and loads the other, and the core must
        // be listening with its reply scripted before the gateway has something to report.
        panel_ = std::make_unique<hvratest::HesaevoPanelSim>(kPanelDevice);
        ASSERT_EQ(sql(seed), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        gateway_ = hvratest::Process::start_body("HESA EVO gateway", []() -> int {
            // Gives the gateway a process group of its own, which the children it forks inherit,
            // apart from the group of the test.
            setpgid(0, 0);
            gverbose = 1;
            // The tests wait for and search lines the gateway prints, so it has to run at this
            // verbosity.
            ghvra_log_level = 3;
            perform_HESAEVOGateway(getppid(), kProcessRow);
        });
        // Returning only after this line keeps a test from talking to the command socket before
        // the service loop runs.
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] HESAEVOGateway service loop started pid=")));
    }
    static std::string request(const std::string& header, const std::string& command, const std::string& object,
                               const std::string& payload, const std::string& code = kCode,
                               const std::string& section = "HESAEVOSERIAL",
                               const std::string& word = "SENDHESAEVOCOMMANDDATAGRAM") {
        // The seven lines come in a fixed order. Payload ends with its own line feed and the
        // second one makes the empty line that closes the request; the cases without one or both
        // are written out by hand in the table.
        return "Request: " + word + "\nSectionName: " + section + "\nUserCode: " + code + "\nHeader: " + header +
               "\nCommand: " + command + "\nObjectID: " + object + "\nPayload: " + payload + "\n\n";
    }
    static std::string exchange(const std::string& text) {
        return hvratest::exchange(ghvra_hesaevocommand_socket_file, text).reply;
    }
    // Keeps the order in which the core got the requests, so a comparison with a whole list checks
    // number, content and sequence at once.
    Params reports(std::string_view name) const {
        Params out;
        for (const auto& r : core_.named(name)) out.push_back(r.params);
        return out;
    }

    std::unique_ptr<hvratest::HesaevoPanelSim> panel_;
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

std::string answer(const std::string& code) { return "Response Status: HEVOG-" + code + "\n\n"; }

TEST_F(HesaevoGateway, CommandsFromTheSocketToThePanel) {
    ASSERT_NO_FATAL_FAILURE(start(plant()));
    struct Case {
        std::string request;
        std::string answer;
        std::string datagram;  // what reaches the panel; empty for nothing
    };
    // The ObjectID is a database id and is translated to the panel's number: 721 is utility key 5,
    // hence UK005, and 711 is area 1. A/A adds the value and the code, 001 + 2 + 4321. With the
    // code 12345678 the same payload would be 3 + 1 + 8 = 12 characters and is refused.
    const Case cases[] = {
        {request("U", "K", "721", "1"), answer("0000"), "UK005"},
        {request("A", "D", "711", "0"), answer("0000"), "AD001" + kCode},
        {request("A", "A", "711", "2"), answer("0000"), "AA0012" + kCode},
        {request("P", "F", "711", ""), answer("0000"), "PF001"},
        {request("U", "K", "711", "1"), answer("2514"), ""},  // an area is no utility key
        {request("A", "D", "999", "0"), answer("2514"), ""},
        {request("A", "D", "abc", "0"), answer("2514"), ""},
        {request("A", "D", "711", "0", ""), answer("2520"), ""},          // no user code
        {request("A", "A", "711", "2", "12345678"), answer("2520"), ""},  // 12 characters do not fit
        {request("X", "D", "711", "0"), answer("2520"), ""},
        {request("A", "D", "711", "0", kCode, "HESAEVOSERIAL", "SENDOTHER"), answer("2508"), ""},
        {request("A", "D", "711", "0", kCode, "OTHER"), answer("2510"), ""},
        // Line 7 without its line feed.
        {"Request: SENDHESAEVOCOMMANDDATAGRAM\nSectionName: HESAEVOSERIAL\nUserCode: 1\nHeader: U\nCommand: K\n"
         "ObjectID: 721\nPayload: 1",
         answer("2523"), ""},
        // The empty line may be left out after line 7's line feed.
        {"Request: SENDHESAEVOCOMMANDDATAGRAM\nSectionName: HESAEVOSERIAL\nUserCode: 1\nHeader: S\nCommand: R\n"
         "ObjectID: 711\nPayload: 1\n",
         answer("0000"), "SR001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(exchange(c.request), c.answer);
        if (c.datagram.empty()) continue;
        // Polls go out on the same line between the commands, so only datagrams with the same two
        // letters are looked at. Each pair occurs once among the accepted cases; a second row with
        // the same datagram would already be satisfied by the first one's.
        const std::string letters = c.datagram.substr(0, 2);
        // The reply does not wait for the panel: the command is still to be written when the
        // client has its 0000, so the test has to wait for it.
        ASSERT_TRUE(hvratest::wait_until([&] {
            const auto got = panel_->datagrams(letters);
            return !got.empty() && got.back() == c.datagram;
        })) << panel_->raw();
    }
    EXPECT_TRUE(gateway_.printed("UserCode: Not-Printed, Header: 'A', Command: 'D', PartitionID: '711'"));
    EXPECT_TRUE(gateway_.printed("HESAEVOGatewayutil->perform_HESAEVOGateway error: buildhesaevodatagrampayload "
                                 "failed with header 'X', command 'D' and payload '0'"));
    // Accepted and refused requests both carry a code, so both codes are looked for, in everything
    // the gateway printed.
    hvratest::no_secret_in(gateway_.output(), {kCode, "12345678"});
}

TEST_F(HesaevoGateway, PolledChangesAreReportedOnce) {
    ASSERT_NO_FATAL_FAILURE(start(plant()));
    panel_->zone(2, "OAOOO");
    panel_->area(1, "S-OO-O-");
    // The plant has two zones, so four zone polls make two rounds. Zone 2 has then given the same
    // answer twice, and a second report of it would show in the list below.
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_->datagrams("RZ").size() >= 4; }, 30s));
    // Areas have a slower polling counter than zones, so their first report needs a wait of its
    // own.
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVEHESAEVOPARTITIONCHANGE) >= 1; }, 30s));
    EXPECT_EQ(panel_->datagrams("RZ").front(), "RZ001");
    // Zone 1 answers all clear, as the stored byte starts: nothing is sent for it.
    EXPECT_EQ(reports(fsmreq::RECEIVEHESAEVOZONECHANGE), (Params{{"2", "702", "5"}}));
    // Each report holds the panel's number, the object id and the status byte in decimal. For the
    // zone, open and alarm are 1 + 4 = 5; for the area, stay arm and ready are 0x13 = 19.
    EXPECT_EQ(reports(fsmreq::RECEIVEHESAEVOPARTITIONCHANGE), (Params{{"1", "711", "19"}}));
}

TEST_F(HesaevoGateway, EventsNotifyTheirWarningsEachTime) {
    ASSERT_NO_FATAL_FAILURE(start(plant()));
    // The listener has set its line up (which flushes it) once a poll's answer came through.
    ASSERT_TRUE(gateway_.ready(hvratest::prints("HEVOG: Zone status read new status byte calculated successfully")));
    panel_->event(12, 34, 5);
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVEHESAEVOCENTRALWARNINGCHANGE) == 1; }));
    // Sent before the last event on purpose: a report wrongly made for group 13 would come in
    // ahead of the last two and spoil the count or the list.
    panel_->event(13, 34, 5);  // no warning of that group
    panel_->event(12, 35, 1);  // both warnings
    // One report from the first event plus two from the last, since 12/35 fits both the "any
    // number" child of warning 3 and the exact child of warning 4.
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVEHESAEVOCENTRALWARNINGCHANGE) == 3; }));
    // Warning 3 appears twice with the same values: unlike a polled status, an event is reported
    // again although nothing differs. The area in the event, 5 and then 1, plays no part in the
    // match.
    EXPECT_EQ(reports(fsmreq::RECEIVEHESAEVOCENTRALWARNINGCHANGE),
              (Params{{"3", "731", "1"}, {"3", "731", "1"}, {"4", "732", "1"}}));
}

TEST_F(HesaevoGateway, ASilentPanelDelaysTheNextRequestByTheBudgetOnly) {
    ASSERT_NO_FATAL_FAILURE(start(plant()));
    panel_->silent(true);
    // Accepted although the panel says nothing, as the 0000 only tells that the request was taken
    // in.
    ASSERT_EQ(exchange(request("U", "K", "721", "1")), answer("0000"));
    ASSERT_EQ(exchange(request("P", "E", "711", "")), answer("0000"));
    // Neither is answered; the second still goes once the first's wait is over.
    ASSERT_TRUE(hvratest::wait_until([&] { return panel_->datagrams("PE").size() == 1; }));
    // Still one: when its wait ran out, the unanswered request was given up and not written again.
    EXPECT_EQ(panel_->datagrams("UK").size(), 1u);
}

}  // namespace

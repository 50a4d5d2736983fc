// The Bentel gateway against a real main manager and a scripted core: its
// settings reader, its panel tables on the fixture database, and the gateway
// process with its serial children on pseudo-terminals played by the panel
// simulator (socket answers, polls and their reports, management commands
// behind the PIN write, link reports, unplugging, keep-alive, restarts,
// SIGTERM).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <termios.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BENTELGatewayutil.h"
#include "BENTELutil.h"
#include "bentel_panel_sim.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "deadline_io.h"
#include "emulation.h"
#include "fsmcore_requests.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "pty_parity.h"
#include "recording_proxy.h"
#include "sockets.h"

using namespace managertest;
using namespace std::chrono_literals;
using hvratest::capture_stdout;

namespace {

// Both files are shared with the scripted core: it records the requests it receives in the first
// and takes its replies from the second. The paths are fixed, so two runs of these tests on one
// machine at the same time would mix their records.
const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";

// ---- Settings and tables ----------------------------------------------------------------------

using BentelTables = MainManagerFixture;

// Runs the reader twice on the same table, first without the setting and then with values it must
// refuse. The two globals checked at the end show that a refused value is replaced by the default
// and not kept.
TEST_F(BentelTables, SettingsReaderLivesWithTheGateway) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    // This call comes before the INSERT below, so the setting is truly absent here. The same text
    // is expected twice in the captured output, once as a warning line and once as an error line.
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

// Seeds good and bad rows side by side and checks that each loader drops the bad ones, names them
// in the log and still loads the rest. The rows go in before the manager starts.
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
    // Count, first number and last number for each table. They start at -1 so that a loader that
    // left one untouched could not pass by chance: outputs, for example, must end as count 1,
    // first 0, last 0.
    int nz = -1, fz = -1, lz = -1, na = -1, fa = -1, la = -1, no = -1, fo = -1, lo = -1, nw = -1, fw = -1, lw = -1;
    const std::string out = capture_stdout([&] {
        retrive_bentel_zones(ghvra_bentelzones_view_name, zones, nz, fz, lz);
        retrive_bentel_partitions(ghvra_bentelpartitions_view_name, areas, na, fa, la);
        retrive_bentel_outputs(ghvra_benteloutputs_view_name, outputs, no, fo, lo);
        retrive_bentel_centralwarnings(ghvra_bentelcentralwarnings_view_name, warnings, nw, fw, lw);
    });
    // Of the five zone rows, 0 and 343 fail on the number and 7 fails on its value 'on'. That
    // leaves 5 and 10: count 2, first 5, last 10. The refused rows do not widen the range.
    EXPECT_EQ((std::vector<int>{nz, fz, lz}), (std::vector<int>{2, 5, 10}));
    // Zones are stored at the index of their own number: zone 5 is at(5), and at(0) stays an empty
    // entry. Areas and warnings are stored one lower, as the checks below show.
    EXPECT_EQ(zones.at(5).Zone_Id, 501);
    // The row's current value is 0, yet the status starts at 255, which is none of the states 0, 1
    // and 2 reported for zones. The first poll therefore differs from it whatever the panel
    // answers, and the zone gets reported.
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
    // Area 1 is at index 0, so an area's index is its number minus one. Area 0 and area 33 are
    // both refused, which leaves area 1 as first and last.
    EXPECT_EQ(areas.at(0).Partition_Id, 513);
    EXPECT_NE(out.find("partition number parameter '33' for bentel partition id 512"), std::string::npos);
    // Outputs count from zero, unlike zones and areas: output 0 is a valid entry here and 118 is
    // refused, hence first 0 and last 0 with a count of 1.
    EXPECT_EQ((std::vector<int>{no, fo, lo}), (std::vector<int>{1, 0, 0}));
    EXPECT_NE(out.find("output number parameter '118' for bentel output id 521"), std::string::npos);
    EXPECT_EQ((std::vector<int>{nw, fw, lw}), (std::vector<int>{1, 3, 3}));
    // Warning 3 is at index 2. Because it starts from the stored value and not from 255, a warning
    // that the panel answers unchanged is not reported on the first poll.
    EXPECT_EQ(warnings.at(2).Status_Byte, 1) << "a warning starts with its current value";
    EXPECT_NE(out.find("warning number parameter '41' for bentel warning id 531"), std::string::npos);

    // The lookups turn a panel number into the object's database ID. Zone 9 lies between the
    // loaded zones 5 and 10 but has no row, so it must give -1 and not the empty entry at that
    // index.
    EXPECT_EQ(retrieve_bentelzoneidfromzonenumber(10, zones, nz), 504);
    EXPECT_EQ(retrieve_bentelzoneidfromzonenumber(9, zones, nz), -1);
    EXPECT_EQ(retrieve_benteloutputidfromoutputnumber(0, outputs, no), 522);
    EXPECT_EQ(retrieve_bentelpartitionidfrompartitionnumber(2, areas, na), -1);

    int code = 0;
    std::string text;
    const std::string code_out = capture_stdout(
        [&] { retrive_bentel_supervisorcode(ghvra_bentelsupervisorcode_view_name, code, text); });
    // The code comes back both as a number and as text, read from the MSP column of the
    // BENTEL_KYO320 row.
    EXPECT_EQ(code, 4711);
    EXPECT_EQ(text, "4711");
    EXPECT_EQ(code_out.find("4711"), std::string::npos) << "the code is never logged";
    ASSERT_EQ(sql("DELETE FROM HVRAD_OBJECT WHERE TYPE = 'BENTEL_KYO320';"), "");
    // The variables still hold 4711 from the first call. With the row deleted the reader must not
    // write to the number, so a caller that needs to notice a missing code has to set its own
    // starting value beforehand.
    capture_stdout([&] { retrive_bentel_supervisorcode(ghvra_bentelsupervisorcode_view_name, code, text); });
    EXPECT_EQ(code, 4711) << "no row leaves the code as it was";
}

// ---- The gateway process ------------------------------------------------------------------------

using Bytes = std::vector<uint8_t>;
using Sim = hvratest::BentelPanelSim;
// Link report sent to the core, with the parameters "section|state": "31|0" means that the line of
// section 31 works and "31|1" that it has failed.
const std::string kLink = "RECEIVEBENTELCOMMUNICATIONSECTIONSTATUSCHANGE";

// Status answers: bit (n - 1) of the group at `group` set for each n.
Bytes status_data(size_t bytes, size_t group, std::initializer_list<int> numbers) {
    // Numbers count from 1. For n = 9 and group 0, (9 - 1) / 8 = 1 and (9 - 1) % 8 = 0, so bit 0
    // of byte 1 is set. An n of 0 or one beyond the last byte would write outside the data, as
    // nothing checks the range.
    Bytes data(bytes, 0);
    for (const int n : numbers) data[group + static_cast<size_t>(n - 1) / 8] |= static_cast<uint8_t>(1u << ((n - 1) % 8));
    return data;
}
// The length passed is six more than the data in each of these helpers: 130 + 6 = 136 here, 21 + 6
// = 27 for areas and 9 + 6 = 15 for warnings. Change both numbers together.
Bytes zone1_answer(std::initializer_list<int> alarms) { return Sim::frame(0x3D, 136, status_data(130, 0, alarms)); }
// The bypass bits start at data byte 86, so zone 2 sets bit 1 of that byte (0x02). The alarm bits
// of the other zone answer start at byte 0.
Bytes zone2_answer(std::initializer_list<int> bypassed) { return Sim::frame(0x40, 136, status_data(130, 86, bypassed)); }
Bytes area_answer(std::initializer_list<int> armed) { return Sim::frame(0xF5, 27, status_data(21, 0, armed), 0x13); }
Bytes warning_answer(std::initializer_list<int> on) { return Sim::frame(0x42, 15, status_data(9, 0, on)); }

// Counts matches that do not overlap, since the search goes on after the whole match. The part
// must not be empty: the position would then never advance and the loop would not end.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
    return n;
}

// Fixture for the tests that run the real gateway process. The test process holds the panel ends
// of the lines and scripts the core, so it can choose what the gateway reads on either side and
// see what it sends.
class BentelGateway : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        // A real-time signal ends a process by default, so one that reached the test process would
        // stop the whole run. Processes forked later inherit the ignored state until they set
        // their own handler.
        signal(SIGRTMAX - 2, SIG_IGN);
    }
    void TearDown() override {
        // The gateway goes first, while its core and its lines still exist. Taking those away
        // earlier would have it report failures and retry during the shutdown.
        gateway_.stop();
        core_ = {};
        second_.reset();
        panel_.reset();
        MainManagerFixture::TearDown();
    }
    // Sections and objects seeded, manager and scripted core, the gateway
    // serving with its first listener on the line (its COMMOK reached the core).
    void start(const std::string& seed = one_section(), int core_code = 0, bool expect_serving = true) {
        // The seed is appended to this INSERT and runs in the same call, so it has to be complete
        // statements, each with its semicolon; an empty seed is fine. The rows are in place before
        // the manager and the gateway start.
        ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_BENTELLOOP_TIMEOUT', '10000');" +
                      seed),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        // The reply is scripted before the gateway exists, so that its very first link report
        // already gets this code.
        answer(core_code);
        // The lines come last: a process forked before them holds no end of them.
        panel_ = std::make_unique<Sim>("/dev/ttyS0");
        // The flag is set by two_sections(), which runs while the argument of start() is evaluated
        // and therefore before this line.
        if (second_line_) second_ = std::make_unique<Sim>("/dev/ttyS1");
        // The panels' ends of their lines stay with the test: a gateway that
        // held them too would keep an unplugged line from hanging up.
        const int panels[] = {panel_->line().master(), second_ ? second_->line().master() : -1};
        gateway_ = hvratest::Process::start_body("Bentel gateway", [panels]() -> int {
            // The forked process inherits the descriptors, so it has to close its own copies. The
            // array holds -1 when there is no second line, which the check below skips.
            for (const int fd : panels)
                if (fd >= 0) close(fd);
            // A process group of its own, so that a signal sent to the gateway's group does not
            // reach the test process.
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            // The parent's process ID seen from here is that of the test process, which stands in
            // the place of the gateway's usual parent.
            perform_BENTELGateway(getppid());
        });
        // Tests that expect the gateway to exit during startup return here, because the service
        // line awaited below would never be printed.
        if (!expect_serving) return;
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] BENTELGateway service loop started pid=")));
        // The record holds what the core received, whatever it replied. A start with a refusing
        // core therefore gets through this wait as well.
        ASSERT_TRUE(hvratest::wait_until([this] {
            const auto links = core_.joined(kLink);
            return std::find(links.begin(), links.end(), "31|0") != links.end();
        }));
    }
    // May be called while the gateway runs: it replaces the script, and later requests get the new
    // code. Code 0 accepts, and the tests use 13 as a refusal.
    static void answer(int code) { hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(code, {})}); }

    // One section on the default device (it has a property, but not the device's).
    static std::string one_section() {
        return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
               "(31, 'BENTELSERIAL', 'panel', 'BENTEL', 1);"
               "INSERT INTO HVRA_BENTEL_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES ('HVRA_BENTEL_PANEL', 'KYO', 31);";
    }
    // Two serial sections (the second on /dev/ttyS1) and one of a link kind the gateway lacks.
    std::string two_sections() {
        // Setting the flag here keeps the seed and the simulators in step: without a simulator on
        // /dev/ttyS1 the second section would have no panel behind it. This is why the function is
        // not static like one_section().
        second_line_ = true;
        return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
               "(31, 'BENTELSERIAL', 'first', 'BENTEL', 1), (32, 'BENTELSERIAL2', 'second', 'BENTEL', 1), "
               "(33, 'BENTELNET', 'no such link', 'BENTEL', 1);"
               "INSERT INTO HVRA_BENTEL_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
               "('HVRA_BENTEL_SERIALDEVICE', '/dev/ttyS0', 31), ('HVRA_BENTEL_SERIALDEVICE', '/dev/ttyS1', 32), "
               "('HVRA_BENTEL_SERIALDEVICE', '/dev/ttyS2', 33);";
    }
    // Zones 1, 2 and 9, areas 1 and 3, output 5, central warning 2 (now 0), the central with its code.
    static std::string plant(const std::string& supervisor_code = "4711") {
        // The IDs chosen here return in the expected reports, which read "number|object|status":
        // zone 9 in alarm is "9|609|1". The supervisor code is stored in the MSP column of the
        // central's row.
        return "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES "
               "(601, 'z1', 'BENTEL_ZONE', '1', '0', 31), (602, 'z2', 'BENTEL_ZONE', '2', '0', 31), "
               "(609, 'z9', 'BENTEL_ZONE', '9', '0', 31), (611, 'a1', 'BENTEL_AREA', '1', '0', 31), "
               "(613, 'a3', 'BENTEL_AREA', '3', '0', 31), (631, 'o5', 'BENTEL_OUTPUT', '5', '0', 31), "
               "(622, 'w2', 'BENTEL_CENTRALWARNING', '2', '0', 31), "
               "(640, 'kyo', 'BENTEL_KYO320', '" + supervisor_code + "', '0', 31);";
    }
    static std::string request(const std::string& word, const std::string& section, const std::string& code,
                               const std::string& command, const std::string& payload) {
        // Five tagged lines in a fixed order, closed by an empty line. The malformed cases are
        // built from this text by cutting its last newline or adding a line before it.
        return "Request: " + word + "\nSectionName: " + section + "\nUserCode: " + code + "\nCommand: " + command +
               "\nPayload: " + payload + "\n\n";
    }
    // hvracmd -t BENTELLOCAL with "section|code|command|payload"; its exit status.
    static int hvracmd(const std::string& parameters) {
        // Goes through the real client program, so its parsing of the parameters is covered too,
        // unlike the tests that write to the socket directly.
        hvratest::Process p = hvratest::Process::start_program(
            "hvracmd", {hvratest::built("clients/hvracmd/hvracmd"), "-t", "BENTELLOCAL", "-s",
                        ghvra_bentelcommand_socket_file, "-f", "SENDBENTELCOMMANDDATAGRAM", "-p", parameters});
        const int status = p.wait();
        // A client ended by a signal has no exit status; -1 keeps that apart from the status 0
        // that the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The children on a line, by what they wait in (needs the children's system calls).
    pid_t listener(const Sim& line) const { return hvratest::child_reading(gateway_.pid(), line.line().terminal()); }
    // Speakers of different sections all wait in a pipe, so the pipe alone would not tell them
    // apart. The terminal given as well picks the one that belongs to this line.
    pid_t speaker(const Sim& line) const {
        return hvratest::child_reading(gateway_.pid(), "pipe:", line.line().terminal());
    }
    // Until at least `n` requests `name` reached the core.
    bool core_got(const std::string& name, size_t n) const {
        // Counts from the last core_.clear(), not from the start of the test. A caller that wants
        // "n more" has to add the current count itself, and gets false when 30 seconds pass first.
        return hvratest::wait_until([&] { return core_.count(name) >= n; }, std::chrono::seconds(30));
    }
    // Compares the whole joined parameter string, so "1|601|1" does not match a report for another
    // zone, object or status.
    size_t sent(const std::string& name, const std::string& values) const {
        const auto all = core_.joined(name);
        return static_cast<size_t>(std::count(all.begin(), all.end(), values));
    }

    std::unique_ptr<Sim> panel_;
    std::unique_ptr<Sim> second_;
    // Set by two_sections() and read once in start(), so it has no effect when changed after the
    // gateway runs.
    bool second_line_ = false;
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

// Sends good, refused and malformed requests over the socket and then checks on the panels and in
// the log what became of them. The seed has two serial sections but no zones, areas or outputs.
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
    // Case does not matter in the word, the section or the command. Zone 9 has no object in this
    // seed, so its command gets 1314. The section is checked before the word: a wrong word gets
    // 1308 with a known section but 1310 with an unknown one. A section of an unsupported link
    // kind counts as unknown, and the PIN write cannot be asked for by a client.
    const Case cases[] = {
        {request(send, "BENTELSERIAL", "98765", "HOLD_REQUEST", ""), "Response Status: BENG-0000\n\n"},
        {request(send, "BENTELSERIAL", "", "ZONE_STATUS2_REQUEST", "NO-VALUE"), "Response Status: BENG-0000\n\n"},
        {good, "Response Status: BENG-0000\n\n"},
        {request("sendbentelcommanddatagram", "bentelserial2", "98765", "zone_status2_request", "NO-VALUE"),
         "Response Status: BENG-0000\n\n"},
        {request(send, "BENTELSERIAL2-panel", "98765", "HOLD_REQUEST", "NO-VALUE"), "Response Status: BENG-0000\n\n"},
        {request(send, "BENTELSERIAL", "98765", "ZONE_MANAGEMENT_REQUEST", "9;1"), "Response Status: BENG-1314\n\n"},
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
        // The connection must close in every case, also after a proper answer. Without this check
        // an empty reply would not tell a refused request from one still waiting for more input.
        EXPECT_TRUE(e.closed);
        EXPECT_EQ(e.reply, c.answer);
    }
    // Commands go to the section named, polls to the first running one.
    EXPECT_TRUE(second_->wait_for("ZONE_STATUS2_REQUEST"));
    EXPECT_TRUE(panel_->wait_for("ZONE_STATUS1_REQUEST"));
    EXPECT_TRUE(panel_->wait_for("CENTRAL_WARNINGREAD_REQUEST"));
    // Checked only after the first panel has received such a poll. Before that the empty list
    // would prove nothing.
    EXPECT_TRUE(second_->requests("CENTRAL_WARNINGREAD_REQUEST").empty());
    EXPECT_TRUE(gateway_.printed("Request: 'SENDBENTELCOMMANDDATAGRAM', Section: 'BENTELSERIAL', UserCode: "
                                 "Not-Printed, Command: 'ZONE_STATUS1_REQUEST', Payload: 'NO-VALUE'"));
    EXPECT_TRUE(gateway_.printed("No communication section named 'OTHER' found"));
    EXPECT_TRUE(gateway_.printed("not a local well formed request, request tag: 'UserCode: Not-Printed' not "
                                 "parsed as 'SectionName: '"));
    // The second form comes from the malformed request: a code must stay out of the log even when
    // its request is rejected while being parsed.
    EXPECT_TRUE(hvratest::no_secret_in(gateway_.output(), {"98765", "98|765"}));
    EXPECT_FALSE(gateway_.printed("failed parsing")) << "an empty payload does not end the speaker";
}

TEST_F(BentelGateway, DefaultDeviceAndItsLineSettings) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(gateway_.printed("No serial_device property defined for this gateway: using default '/dev/ttyS0'"));
    // Listener and speaker both open the line. Waiting for a poll makes sure that the speaker's
    // setup has been done too, so the settings read below are the final ones.
    ASSERT_TRUE(panel_->wait_for("CENTRAL_WARNINGREAD_REQUEST")) << "the speaker has set the line up too";
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and the test only
    // asks for settings here. It must not read from this descriptor, as that would take bytes away
    // from the listener.
    const UniqueFd slave(open("/dev/ttyS0", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(slave);
    termios t{};
    ASSERT_EQ(tcgetattr(slave.get(), &t), 0);
    EXPECT_EQ(cfgetispeed(&t), B57600);
    EXPECT_EQ(cfgetospeed(&t), B57600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // Even parity, as asked (the pseudo-terminal itself keeps none).
    EXPECT_EQ(hvratest::read_file(hvratest::asked_cflag_note(panel_->line().terminal())),
              std::to_string(CS8 | PARENB));
    EXPECT_TRUE(t.c_iflag & INPCK) << "input parity checked";
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    // Frames are binary, so the bytes 0x11 and 0x13 can occur as data. With software flow control
    // on, the terminal would swallow them and stop or restart the output.
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    // In line mode a read would wait for a newline that a frame need not contain, echo would send
    // the panel's bytes back to it, and a data byte such as 0x03 could raise a signal.
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    // Output processing could turn a data byte 0x0A into two bytes, and ICRNL below would turn a
    // received 0x0D into 0x0A. Either would damage a frame and its check byte.
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_FALSE(t.c_iflag & ICRNL);
    EXPECT_TRUE(t.c_iflag & IGNBRK);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | HUPCL), static_cast<tcflag_t>(CREAD | CLOCAL | HUPCL));
}

// Works in three stages on one running gateway: the first full report, a bypass that hides an
// alarm, and a core that refuses. Each stage starts from the state that the one before left in the
// gateway's tables, so their order matters.
TEST_F(BentelGateway, PollsReportEveryChangeOnce) {
    ASSERT_NO_FATAL_FAILURE(start(one_section() + plant()));
    // Two answers in one piece (a hold answer first: never forwarded), the zone answer in two pieces.
    Bytes hold_and_warnings = Sim::frame(0x3C, 6);
    const Bytes warnings = warning_answer({2});
    hold_and_warnings.insert(hold_and_warnings.end(), warnings.begin(), warnings.end());
    // The six bytes of the hold answer and the 15 of the warning answer arrive as one piece of 21.
    // The listener has to cut them apart by length, or the warning would be lost along with the
    // hold answer.
    panel_->answer("CENTRAL_WARNINGREAD_REQUEST", {hold_and_warnings});
    panel_->answer("ZONE_STATUS2_REQUEST", {zone2_answer({})});
    const Bytes zones = zone1_answer({9});
    // The cut after 100 of 136 bytes makes the first read end inside the frame. The listener has
    // to keep those bytes and join them with the remaining 36.
    panel_->answer("ZONE_STATUS1_REQUEST", {Bytes(zones.begin(), zones.begin() + 100), Bytes(zones.begin() + 100, zones.end())});
    panel_->answer("PARTITION_STATUS_REQUEST", {area_answer({3})});

    // Two passes: the first reports every loaded entry, the second nothing but the status-id resets.
    ASSERT_TRUE(core_got("RESETBENTELPARTITIONIDSTATUS", 2));
    // The lists are compared as a whole after two passes, so a change reported a second time would
    // fail here as well. Zones 1 and 2 appear with status 0 because their starting status of 255
    // differs from it.
    EXPECT_EQ(core_.joined("RECEIVEBENTELZONECHANGE"), (std::vector<std::string>{"1|601|0", "2|602|0", "9|609|1"}));
    EXPECT_EQ(core_.joined("RECEIVEBENTELPARTITIONCHANGE"), (std::vector<std::string>{"1|611|0", "3|613|1"}));
    // The warning was loaded as 0 and is now on, so this is a true change. Had the panel answered
    // 0, the list would be empty.
    EXPECT_EQ(core_.joined("RECEIVEBENTELCENTRALWARNINGCHANGE"), std::vector<std::string>{"2|622|1"});
    EXPECT_GE(core_.count("RESETBENTELZONEIDSTATUS"), 2u);
    EXPECT_TRUE(gateway_.printed("There are not enought bytes in incoming buffer, skip evaluation onto next incoming "
                                 "datagram"));
    EXPECT_TRUE(gateway_.printed("Decoded datagram 'RECDGRAM|HOLD_RESPONSE|6|3C0000000000' from BENTEL Central, but "
                                 "skip to avoid fails on gateway"));

    // Zone 2 bypassed: reported as 2, and its alarm bit then changes nothing; area 1 armed, the warning off.
    core_.clear();
    panel_->answer("ZONE_STATUS2_REQUEST", {zone2_answer({2})});
    panel_->answer("PARTITION_STATUS_REQUEST", {area_answer({1, 3})});
    panel_->answer("CENTRAL_WARNINGREAD_REQUEST", {warning_answer({})});
    // The bypass has to reach the core before the alarm bit of zone 2 is set below. In the other
    // order the gateway could first report the zone as 1.
    ASSERT_TRUE(hvratest::wait_until([&] { return sent("RECEIVEBENTELZONECHANGE", "2|602|2") == 1; },
                                     std::chrono::seconds(30)));
    panel_->answer("ZONE_STATUS1_REQUEST", {zone1_answer({2, 9})});
    // The current count is read once, before the wait starts. Two more resets are asked for
    // because the first may belong to a poll that was answered before the script changed.
    ASSERT_TRUE(core_got("RESETBENTELZONEIDSTATUS", core_.count("RESETBENTELZONEIDSTATUS") + 2));
    ASSERT_TRUE(core_got("RECEIVEBENTELCENTRALWARNINGCHANGE", 1));
    EXPECT_EQ(core_.joined("RECEIVEBENTELZONECHANGE"), std::vector<std::string>{"2|602|2"});
    EXPECT_EQ(sent("RECEIVEBENTELPARTITIONCHANGE", "1|611|1"), 1u);
    EXPECT_EQ(sent("RECEIVEBENTELCENTRALWARNINGCHANGE", "2|622|0"), 1u);

    // The core refuses: the next poll reports the same change again, until the core takes it.
    core_.clear();
    answer(13);
    panel_->answer("ZONE_STATUS1_REQUEST", {zone1_answer({1, 2, 9})});
    // Two equal reports prove the repetition: the gateway must not store the new status while the
    // core refuses it, or the next poll would find no change.
    ASSERT_TRUE(hvratest::wait_until([&] { return sent("RECEIVEBENTELZONECHANGE", "1|601|1") >= 2; },
                                     std::chrono::seconds(30)));
    answer(0);
    const size_t refused = sent("RECEIVEBENTELZONECHANGE", "1|601|1");
    ASSERT_TRUE(core_got("RESETBENTELZONEIDSTATUS", core_.count("RESETBENTELZONEIDSTATUS") + 3));
    // The count was taken just after the core began to accept. One report may still have been
    // under way with the old reply and one more is the report that is taken, hence the margin of
    // two.
    EXPECT_LE(sent("RECEIVEBENTELZONECHANGE", "1|601|1"), refused + 2) << "reported until taken, then no more";
    EXPECT_EQ(sent("RECEIVEBENTELZONECHANGE", "2|602|1"), 0u) << "a bypassed zone stays as it is";
}

// Each command needs the user code written to the panel first. The test checks both frames on the
// line, the pause between them and what the core hears of the panel's answer.
TEST_F(BentelGateway, ManagementBehindThePinWrite) {
    ASSERT_NO_FATAL_FAILURE(start(one_section() + plant()));
    // In each of these hand-written answers the last byte is the low byte of the sum of the
    // others. For the output: 0x43 + 0x05 + 0x00 + 0x01 + 0x55 = 0x9E. Whoever edits a byte has to
    // adjust the last one too.
    panel_->answer("WRITE_PIN_REQUEST", {{0xA8, 0x05, 0, 0, 0, 0xAD}});
    panel_->answer("ZONE_MANAGEMENT_REQUEST", {{0x41, 0x08, 0x00, 0x01, 0x00, 0x4A}});
    panel_->answer("PARTITION_MANAGEMENT_REQUEST", {{0xA8, 0x1F, 0xE4, 0xE3, 0xAB, 0x39}});
    panel_->answer("OUTPUT_MANAGEMENT_REQUEST", {{0x43, 0x05, 0x00, 0x01, 0x55, 0x9E}});
    struct Case {
        std::string command, payload;
        Bytes frame;  // the command's frame on the line
    };
    // The zone and output frames are written out byte by byte. The partition frame comes from
    // build_frame, so that case shows that the gateway sends what the builder gives, not that the
    // builder is right.
    const Case cases[] = {
        {"ZONE_MANAGEMENT_REQUEST", "9;1", {0x41, 0x08, 0x00, 0x01, 0x00, 0x4A}},
        {"PARTITION_MANAGEMENT_REQUEST", "3;3", bentel::build_frame("", "PARTITION_MANAGEMENT_REQUEST", "3;3").frame},
        {"OUTPUT_MANAGEMENT_REQUEST", "5;1", {0x43, 0x05, 0x00, 0x01, 0x00, 0x49}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // A PIN answer that a loaded machine delivers after the gateway's wait
        // (six 10 ms passes) drops the command with its line: the client tries again.
        const std::string dropped = "granted command '" + c.command + "' dropped";
        bool through = false;
        for (int attempt = 0; attempt < 5 && !through; ++attempt) {
            // Drop lines from earlier attempts stay in the output. Comparing with the count taken
            // before the client runs makes the wait react only to a new one.
            const size_t drops = occurrences(gateway_.output(), dropped);
            // Status 0 tells only that the gateway took the command. It can still be dropped
            // afterwards when the PIN answer comes late, which is why the panel is asked next.
            EXPECT_EQ(hvracmd("BENTELSERIAL|98765|" + c.command + "|" + c.payload), 0);
            ASSERT_TRUE(hvratest::wait_until(
                [&] { return !panel_->requests(c.command).empty() || occurrences(gateway_.output(), dropped) > drops; },
                std::chrono::seconds(20)));
            through = !panel_->requests(c.command).empty();
        }
        ASSERT_TRUE(through);
        const auto command = panel_->requests(c.command).front();
        EXPECT_EQ(command.frame, c.frame);
        // The PIN write just before it: the user code's digits, then 0xFF, then the CRC.
        Sim::Request pin;
        // Repeated attempts leave several PIN writes in the list, and the last one before the
        // command is the one that counts. If there is none, the frame stays empty and the size
        // check below stops the test before the first 12 bytes are read.
        for (const auto& r : panel_->requests("WRITE_PIN_REQUEST"))
            if (r.at < command.at) pin = r;
        ASSERT_EQ(pin.frame.size(), 14u);
        EXPECT_EQ(Bytes(pin.frame.begin(), pin.frame.begin() + 12),
                  (Bytes{0xA8, 0x05, 0xFF, 0x9B, 0x85, 0xCC, 9, 8, 7, 6, 5, 0xFF}));
        EXPECT_GE(command.at - pin.answered_at, std::chrono::milliseconds(250)) << "the panel's pause after a PIN";
    }
    // The area answer's status 3 reaches the core as 1; the output answer 0x55 (not executed) only resets its status id.
    ASSERT_TRUE(core_got("RECEIVEBENTELPARTITIONCHANGE", 1));
    EXPECT_EQ(sent("RECEIVEBENTELPARTITIONCHANGE", "3|613|1"), 1u);
    ASSERT_TRUE(core_got("RESETBENTELOUTPUTIDSTATUS", 1));
    const auto updates = core_.joined("UPDATEBENTELOUTPUTIDSTATUS");
    ASSERT_FALSE(updates.empty());
    // The number of these reports depends on how many attempts were needed, so each entry is
    // checked and not the length of the list.
    for (const std::string& u : updates) EXPECT_EQ(u, "631|2") << "sent as the command is taken, once a try";
    EXPECT_EQ(core_.joined("RESETBENTELOUTPUTIDSTATUS"), std::vector<std::string>{"631"});
    EXPECT_EQ(core_.count("RECEIVEBENTELOUTPUTCHANGE"), 0u);

    // An output without object: refused, no PIN write, nothing to the core.
    const size_t before = panel_->requests("WRITE_PIN_REQUEST").size();
    // Output 7 has no row in plant(), which holds only output 5. The refusal therefore comes from
    // the gateway's own table and not from the panel.
    EXPECT_EQ(hvratest::exchange(ghvra_bentelcommand_socket_file,
                                 request("SENDBENTELCOMMANDDATAGRAM", "BENTELSERIAL", "98765",
                                         "OUTPUT_MANAGEMENT_REQUEST", "7;1"))
                  .reply,
              "Response Status: BENG-1314\n\n");
    EXPECT_EQ(core_.count("UPDATEBENTELOUTPUTIDSTATUS"), updates.size());
    // One more poll after the refusal shows that the speaker has been at work since. Only then
    // does an unchanged number of PIN writes mean that none was sent.
    EXPECT_TRUE(panel_->wait_for("CENTRAL_WARNINGREAD_REQUEST", panel_->requests("CENTRAL_WARNINGREAD_REQUEST").size() + 1));
    EXPECT_EQ(panel_->requests("WRITE_PIN_REQUEST").size(), before);
    // The second form is the same code as hex bytes, 09 08 07 06 05, the way it would show in a
    // datagram dump.
    EXPECT_TRUE(hvratest::no_secret_in(gateway_.output(), {"98765", "0908070605"}));
}

TEST_F(BentelGateway, UnplugAndReplugReportTheLink) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Removes the "31|0" that start() waited for; otherwise the wait for its return after plugging
    // in would succeed at once.
    core_.clear();
    panel_->unplug();
    ASSERT_TRUE(core_got(kLink, 1));
    EXPECT_EQ(core_.joined(kLink).front(), "31|1");
    panel_->plug();
    // The listener tries again every 10 seconds.
    ASSERT_TRUE(hvratest::wait_until([&] { return sent(kLink, "31|0") >= 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(gateway_.printed("BENTELModules->perform_module_bentellistener_serial: Decoded communication error "
                                 "from BENTEL Central"));
    EXPECT_TRUE(panel_->wait_for("CENTRAL_WARNINGREAD_REQUEST", 1, std::chrono::seconds(30)))
        << "the speaker reaches the new line too";
}

TEST_F(BentelGateway, NegativeSupervisorCodeExitsOne) {
    // The third argument is false because the gateway ends before it serves. A section is defined,
    // so the exit can only come from the code and not from a missing line.
    ASSERT_NO_FATAL_FAILURE(start(one_section() + plant("-3"), 0, false));
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 1));
    EXPECT_TRUE(gateway_.printed("BENTELGatewayutil->perform_BENTELGateway error: no BENTEL supervisor code defined"));
}

// The core refuses from the start, so the gateway has to repeat its link reports. The test then
// speaks in the listener's place to change the link state without touching the line.
TEST_F(BentelGateway, LinkReportsRepeatUntilTheCoreTakesThem) {
    ASSERT_NO_FATAL_FAILURE(start(one_section(), 13));
    ASSERT_TRUE(hvratest::wait_until([&] { return listener(*panel_) > 0; }));
    // A copy of the write end of the listener's own pipe: the gateway cannot tell lines written
    // here from those of the listener.
    const UniqueFd pipe = hvratest::child_write_end(listener(*panel_));
    ASSERT_TRUE(pipe);
    // Two lines in one write: both are handled.
    ASSERT_TRUE(write_whole(pipe.get(), "COMMOK|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n"
                                       "COMMERROR|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n"));
    ASSERT_TRUE(core_got(kLink, 3));
    answer(0);
    // The two lines end in COMMERROR, so the last state is a failed link. It has to be the last
    // report once the core accepts, not the "31|0" from the line before it.
    ASSERT_TRUE(hvratest::wait_until([&] {
        const auto all = core_.joined(kLink);
        return !all.empty() && all.back() == "31|1";
    }));
    const size_t after = core_.count(kLink);
    // Taken: nothing more is sent while the link stays as it is.
    EXPECT_EQ(hvratest::exchange(ghvra_bentelcommand_socket_file,
                                 request("SENDBENTELCOMMANDDATAGRAM", "BENTELSERIAL", "1", "HOLD_REQUEST", "x"))
                  .reply,
              "Response Status: BENG-0000\n\n");
    // The exchange above makes the gateway serve a request in between, which gives it a chance to
    // repeat itself. One further report is allowed for, as it may have been under way when the
    // count was taken.
    EXPECT_LE(core_.count(kLink), after + 1);
    // At least three reports were recorded while the core refused, yet the error line may appear
    // only once.
    EXPECT_EQ(occurrences(gateway_.output(), "BENTELGatewayutil->perform_BENTELGateway error notifying incoming "
                                             "communication status change to fsmcore"),
              1u) << "a refusal is logged once per change of the core's answer";
}

// The signal asks the gateway for a sign of life, with no client and no change on the line to wake
// it.
TEST_F(BentelGateway, KeepAliveWhenIdle) {
    ASSERT_NO_FATAL_FAILURE(start());
    const long before = time(nullptr);
    kill(gateway_.pid(), SIGRTMAX - 3);
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("PROCESSKEEPALIVERESPONSE") == 1; }));
    const auto sent_params = core_.named("PROCESSKEEPALIVERESPONSE").front().params;
    ASSERT_EQ(sent_params.size(), 2u);
    EXPECT_EQ(sent_params[0], "BENTELGateway");
    // The second parameter is a time in seconds. It must not lie before the moment just ahead of
    // the signal, which shows that it was taken for this answer.
    EXPECT_GE(std::stol(sent_params[1]), before);
}

TEST_F(BentelGateway, FiveListenerKillsThenTheLimitLine) {
    ASSERT_NO_FATAL_FAILURE(start(two_sections()));
    ASSERT_TRUE(hvratest::wait_until([&] { return speaker(*panel_) > 0 && listener(*panel_) > 0; }));
    // Remembered before the first kill, so that the check at the end can tell the same speaker
    // from a replacement started later.
    const pid_t speaker_pid = speaker(*panel_);
    pid_t last = 0;
    // The first round kills the original listener and the other five kill its replacements. Six
    // processes are thus started in all, and after the sixth kill the limit holds back the next.
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE(round);
        pid_t old = 0;
        // A killed listener can still be found for a moment. Comparing with the last process ID
        // makes the round wait for a real replacement and not kill the same one twice.
        ASSERT_TRUE(hvratest::wait_until([&] { return (old = listener(*panel_)) > 0 && old != last; }));
        kill(old, SIGKILL);
        last = old;
    }
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("BENTELGatewayutil->bentelsuitecheck with error: loop counter for BENTEL connections "
                                "limit reached");
    }));
    // The line may come before the last kill: the sixth listener is gone,
    // and the gateway has taken its end, before the count of listeners says
    // anything (a killed one still shows in its read for a moment).
    ASSERT_TRUE(hvratest::wait_until([&] {
        size_t ends = 0;
        const std::string out = gateway_.output();
        for (size_t at = out.find("received a SIGCHLD"); at != std::string::npos;
             at = out.find("received a SIGCHLD", at + 1))
            ++ends;
        return !hvratest::process_alive(last) && ends >= 6;
    })) << gateway_.output();
    EXPECT_EQ(listener(*panel_), 0) << "no seventh start at once";
    EXPECT_TRUE(hvratest::process_alive(speaker_pid)) << "the speaker keeps its pipe";
    // The gateway still takes commands for the section whose listener is gone, since commands
    // travel through the speaker's pipe.
    EXPECT_EQ(hvratest::exchange(ghvra_bentelcommand_socket_file,
                                 request("SENDBENTELCOMMANDDATAGRAM", "BENTELSERIAL", "1", "HOLD_REQUEST", "x"))
                  .reply,
              "Response Status: BENG-0000\n\n");
}

TEST_F(BentelGateway, SigtermLeavesNoChild) {
    ASSERT_NO_FATAL_FAILURE(start(two_sections()));
    std::vector<pid_t> children;
    // Two serial sections with a listener and a speaker each make four. The third section has an
    // unsupported link kind and gets no child. The list is cleared on every try so that a partial
    // count is not added to.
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
    // The IDs were collected before the signal: once the gateway has ended, its children have
    // another parent and can no longer be found through it.
    for (const pid_t c : children) EXPECT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(c); })) << c;
}

TEST_F(BentelGateway, NoSectionExitsOne) {
    // The empty seed leaves only the timeout setting in the database. With no section there is no
    // line to serve, so the gateway exits and start() must not wait for it.
    ASSERT_NO_FATAL_FAILURE(start("", 0, false));
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 1));
    EXPECT_TRUE(gateway_.printed("BENTELGatewayutil->perform_BENTELGateway error: no BENTEL device communication way "
                                 "defined"));
}

}  // namespace

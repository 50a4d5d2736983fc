// The PESS gateway end to end: a panel simulator on a loopback TCP port (and
// one on a serial line), the gateway against a real main manager and a
// scripted core that records every request; the login with the PIN, the
// command socket's answers with the frames the panel reads, the intake of
// what the panel pushes, and the whole-section restart of a killed listener.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "BRIDGEPESSGatewayutil.h"
#include "PESSGatewayutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "fsmcore_requests.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "pess_panel_sim.h"
#include "recording_proxy.h"
#include "request_codec.h"

using namespace managertest;
using namespace std::chrono_literals;
using pesssim::Bytes;

namespace {

// Runs the gateway as a child process and checks it from three sides: the frames a simulated panel
// reads, the replies on the command socket, and the requests a scripted core records. A test's
// start() loads the rows, brings up the manager and the core, and then forks the gateway, which is
// a client of both. From there a test alternates panel frames with socket requests and waits on a
// log line or a recorded request before it goes on, because the gateway's work is asynchronous to
// the test. The second fixture puts a bridge process between the gateway and a panel on a serial
// line and repeats login and one command over that path.
const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";
constexpr int kPort = 42301;
const std::string kSerialPath = "/dev/ttyS3";
const std::string kPin = "8642";

// Section 30 has a port below 1024 (with `low_port`; else it belongs to
// another process), 31 is the panel on TCP, 32 a panel on a serial line, 33
// is named only PESS, 34 belongs to another process.
std::string fixture(bool low_port) {
    // The same constant feeds the simulator's listening port and section 31's property, so the
    // gateway connects to the panel of this test.
    const std::string port = std::to_string(kPort);
    // Only rows whose section has PROCESS_ID 7 concern the gateway under test. Object numbers are
    // in the MSP column and differ from the object IDs: ID 12 is area 2, ID 87 is panel flag 7.
    // For a PESS_PANEL row that same column holds the PIN.
    return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
           "(30, 'PESSETHERNET0', 'low port', 'PESS', 1, " + std::string(low_port ? "7" : "8") + "), (31, 'PESSETHERNET1', 'panel', 'PESS', 1, 7), "
           "(32, 'PESSSERIAL1', 'serial panel', 'PESS', 1, 7), (33, 'PESS', 'no link', 'PESS', 1, 7), "
           "(34, 'PESSETHERNET9', 'elsewhere', 'PESS', 1, 8);"
           "INSERT INTO HVRA_PESS_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
           "('HVRA_PESS_ETHERNET_ADDRESS', '127.0.0.1', 30), ('HVRA_PESS_ETHERNET_PORT', '1023', 30), "
           "('HVRA_PESS_ETHERNET_ADDRESS', '127.0.0.1', 31), ('HVRA_PESS_ETHERNET_PORT', '" + port + "', 31), "
           "('HVRA_PESS_SERIALPORT', '" + kSerialPath + "', 32), ('HVRA_PESS_SERIALPORT', '/dev/null', 33), "
           "('HVRA_PESS_ETHERNET_ADDRESS', '127.0.0.1', 34);"
           "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES "
           "(100, 'panel', 'PESS_PANEL', '" + kPin + "', '0', 31), (101, 'serial panel', 'PESS_PANEL', '9753', '0', 32), "
           "(11, 'a1', 'PESS_AREA', '1', '0', 31), (12, 'a2', 'PESS_AREA', '2', '0', 31), "
           "(13, 'all', 'PESS_AREA', '0', '0', 31), (41, 'f1', 'PESS_FUNCTION', '1', '0', 31), "
           "(51, 'h1', 'PESS_H24ALARM', '1', '0', 31), (61, 'i3', 'PESS_INPUT', '3', '0', 31), "
           "(71, 'o2', 'PESS_OUTPUT', '2', '0', 31), (80, 'fault', 'PESS_PANELFLAG', '0', '0', 31), "
           "(87, 'surveillance', 'PESS_PANELFLAG', '7', '0', 31);";
}

// A process that has ended (reaped or not).
bool gone(pid_t pid) {
    // The third field of the stat line is the process state. The name is read as one word, so this
    // relies on a process name without spaces. A killed child stays as state Z until its parent
    // waits for it, which counts as ended here, as does a stat file that cannot be read.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_field, name, state;
    return !(stat >> pid_field >> name >> state) || state == "Z";
}

// Takes its argument by value, so the caller's list keeps its order. It serves the checks where
// the set of recorded requests matters but not the order in which they came.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The default tail ends the payload line and adds the closing empty line. Tests pass "\n" to leave
// out the empty line, which is still served, or "" to leave the payload line unended, which is
// refused with 3123.
std::string request(const std::string& word, const std::string& section, const std::string& id,
                    const std::string& payload, const std::string& tail = "\n\n") {
    return "Request: " + word + "\nSectionName: " + section + "\nObjectID: " + id + "\nPayload: " + payload + tail;
}

// Each test gets a new object of this class, so the panel's port and serial line exist before
// start() runs and the frame count begins at zero. The gateway is started by start() and not by
// SetUp, since tests differ in whether section 30 belongs to it.
class PessGateway : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        // The default action of a real-time signal ends the process, so one delivered to the test
        // would kill it. An ignored signal also stays ignored in children forked later.
        signal(SIGRTMAX - 2, SIG_IGN);
    }
    void TearDown() override {
        // The gateway goes first because it talks to both the core and the manager. Members are
        // destroyed only after TearDown, so without these explicit steps the gateway would outlive
        // the manager.
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    // `low_port`: a first Ethernet section that cannot connect (tried again
    // after 10 s, when it would share the link the panel's section opened).
    void start(bool low_port = false) {
        // A fatal assertion in a helper returns from the helper alone, so callers wrap start() in
        // ASSERT_NO_FATAL_FAILURE. The rows must be in the database before the manager and the
        // gateway read them.
        ASSERT_EQ(sql(fixture(low_port)), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        // The core must be listening before the gateway starts, because the gateway sends its
        // status reset at startup and the first test counts that request.
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        gateway_ = hvratest::Process::start_body("PESS gateway", []() -> int {
            // Puts the gateway in a process group of its own, apart from the test's.
            setpgid(0, 0);
            // Log records carry a local time without a zone. With UTC fixed, the expected
            // timestamp in the intake test holds on any machine.
            setenv("TZ", "UTC0", 1);
            tzset();
            gverbose = 1;
            ghvra_log_level = 3;
            // The second argument is the process ID that selects the sections, matching PROCESS_ID
            // 7 in the fixture rows.
            perform_PESSGateway(getppid(), 7);
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] PESSGateway service loop started pid=")));
        // Waits for the connection of section 31. Frames can be exchanged only after this.
        ASSERT_TRUE(panel_.accept_gateway());
    }
    std::string ask(const std::string& text) const {
        return hvratest::exchange(ghvra_pesscommand_socket_file, text).reply;
    }
    // The search moves seen_ past the frame it returns and past those of other ids before it. Ask
    // for ids in the order the gateway sends them: a frame that was skipped is not found by a
    // later call.
    std::optional<pesssim::Frame> next(uint8_t id, std::chrono::milliseconds limit = 10s) {
        return pesssim::next_of(panel_, id, seen_, limit);
    }
    // The panel logs the gateway in without a password.
    void log_in() {
        // The hello has to be read before the 0x81 answer goes out. Payload 0x00 makes the gateway
        // go on without a password, while the 0x04 used in the login tests makes it send one. The
        // log line is awaited because commands before login are refused.
        ASSERT_TRUE(next(0x01));
        ASSERT_TRUE(panel_.send(pesssim::frame(0x81, {0x00})));
        ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed("serial needs password 0"); }));
    }
    // The first child started under `label` ("PESSListener"), 0 when none.
    pid_t child(const std::string& label) const {
        // stoi stops at the first character after the digits, so the rest of the log may follow.
        // The search runs from the start of the output, so after a restart the result is still the
        // pid of the first child.
        const std::string out = gateway_.output();
        const std::string mark = "[hvrad] " + label + " started with pid ";
        const size_t at = out.find(mark);
        return at == std::string::npos ? 0 : std::stoi(out.substr(at + mark.size()));
    }

    hvratest::PanelLine serial_{kSerialPath};
    hvratest::TcpPanelPeer panel_ = hvratest::TcpPanelPeer::listening(kPort);
    // Number of frames already consumed, counted from the start of the current link's bytes. It
    // must go back to zero when the panel accepts a new connection.
    size_t seen_ = 0;
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

TEST_F(PessGateway, LoginWithThePinAndTheFaultFlag) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    EXPECT_EQ(core_.count(fsmreq::RESETPESSALLSTATUSID), 1u);
    // Section 33 is named just PESS, which tells no link type. It is reported, and the other
    // sections still start.
    EXPECT_TRUE(gateway_.printed("PESS Communication section type unsupported 'PESS'"));
    EXPECT_TRUE(gateway_.printed("invalid numeric argument for ethernet_port '1023'"));
    EXPECT_TRUE(gateway_.printed("Area 13, AreaNum 0"));
    // The tables are loaded, each logged with its count and bounds, in this order.
    const std::string out = gateway_.output();
    // A line that is not found gives npos, the largest value. In the middle of the list it breaks
    // the ascending order, and at the end the check on back() catches it, so one condition covers
    // both presence and order.
    std::vector<size_t> at;
    for (const std::string line : {"H24 Alarms number:1 min:1 max:1", "Areas number:3 min:0 max:2",
                                   "Inputs number:1 min:3 max:3", "Outputs number:1 min:2 max:2",
                                   "Functions number:1 min:1 max:1", "Panel flags number:2"})
        at.push_back(out.find("[hvrad] " + line));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << out;

    const auto hello = next(0x01);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(hello->checksum_ok);
    EXPECT_EQ(hello->payload, (Bytes{10, 10, 10, 0}));
    // This answer asks for the password, so a 0x50 frame must follow.
    ASSERT_TRUE(panel_.send(pesssim::frame(0x81, {0x04})));
    const auto password = next(0x50);
    ASSERT_TRUE(password);
    // The PIN is packed two digits to a byte, so its first pair becomes 0x86 and its second 0x42.
    // Zeros fill the payload up to five bytes.
    EXPECT_EQ(password->payload, (Bytes{0x86, 0x42, 0, 0, 0}));

    // No verdict: flag 0 goes up once, and commands are refused.
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVEPESSPANELFLAGSTATUSCHANGE) == 1; }));
    EXPECT_EQ(core_.joined(fsmreq::RECEIVEPESSPANELFLAGSTATUSCHANGE), std::vector<std::string>{"80|1"});
    EXPECT_EQ(ask(request("SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM", "PESSETHERNET1", "71", "1")),
              "Response Status: PESG-3123\n\n");
    // A command refused for want of a login still sends the core a status update for the object,
    // here 71 with 2.
    EXPECT_EQ(core_.joined(fsmreq::UPDATEPESSOUTPUTSTATUSID), std::vector<std::string>{"71|2"});

    // The accepted verdict clears it once.
    ASSERT_TRUE(panel_.send(pesssim::frame(0xD0, {0x00})));
    // The core's record has not been cleared, so the count includes the earlier 80|1 and a value
    // of 2 means exactly one more report.
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVEPESSPANELFLAGSTATUSCHANGE) == 2; }));
    EXPECT_EQ(core_.joined(fsmreq::RECEIVEPESSPANELFLAGSTATUSCHANGE), (std::vector<std::string>{"80|1", "80|0"}));
    EXPECT_EQ(ask(request("SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM", "PESSETHERNET1", "71", "1")),
              "Response Status: PESG-0000\n\n");
    // The accepted command is also checked on the link: the output command leaves as a frame with
    // id 0x14.
    EXPECT_TRUE(next(0x14));
    hvratest::no_secret_in(gateway_.output(), {kPin});
}

TEST_F(PessGateway, CommandSocketAnswersAndTheFramesThePanelReads) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(log_in());
    const std::string area = "SENDPESSAREASTATUSCOMMANDDATAGRAM";
    struct Case {
        std::string request;
        std::string code;
    };
    // Each row spoils one part of a request that is otherwise served: an unknown command word
    // gives 3108, a section name that matches no served section gives 3110, and a bad ending,
    // ObjectID or payload gives 3123. The section called PESS is in the database but has no usable
    // link, so it is answered like an unknown one.
    const Case cases[] = {
        {request("SENDPESSDOORCOMMANDDATAGRAM", "PESSETHERNET1", "11", "1"), "3108"},
        {request(area, "OTHER", "11", "1"), "3110"},
        {request(area, "PESS", "11", "1"), "3110"},
        {request(area, "PESSETHERNET1", "11", "1", ""), "3123"},
        {request(area, "PESSETHERNET1", "x11", "1"), "3123"},
        {request(area, "PESSETHERNET1", "11", "1a"), "3123"},
        {request(area, "PESSETHERNET1", "11", "1|2"), "3123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(ask(c.request), "Response Status: PESG-" + c.code + "\n\n");
    }
    EXPECT_TRUE(gateway_.printed("not a local well formed request, ObjectID tag: 'x11' is not numeric"));

    // Served, also without the closing empty line: the frame the panel reads.
    EXPECT_EQ(ask(request(area, "pessethernet1", "11", "1", "\n")), "Response Status: PESG-0000\n\n");
    const auto set = next(0x11);
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->checksum_ok);
    // Area 1's command bit; areas 1 and 2 not ready (their ready bit, 0 as loaded, inverted).
    EXPECT_EQ(set->payload, (Bytes{0x00, 0x01, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0}));
    // The area of number 0: every area in one message, STATUS_ID 2 for each.
    EXPECT_EQ(ask(request(area, "PESSETHERNET1", "13", "1")), "Response Status: PESG-0000\n\n");
    const auto all = next(0x11);
    ASSERT_TRUE(all);
    // Area n is bit n-1 of this byte: area 1 gives 0x01 and area 2 gives 0x02, together 0x03.
    EXPECT_EQ(all->payload[1], 0x03);
    // Four updates are expected: one for area 11 from the single command, then 11, 12 and 13 from
    // the command to all areas. The refused requests above add none, so a malformed request does
    // not touch the core's status.
    EXPECT_EQ(sorted(core_.joined(fsmreq::UPDATEPESSAREASTATUSID)),
              (std::vector<std::string>{"11|2", "11|2", "12|2", "13|2"}));

    // Surveillance reported by the panel refuses area status; an armed area refuses flag commands.
    Bytes status(18, 0);
    // Flag n is bit n-1 of the first byte, so flag 7 is 1 shifted left by 6, which is 0x40.
    status[0] = 0x40;  // flag 7
    ASSERT_TRUE(panel_.send(pesssim::frame(0x90, status)));
    // Waiting for the core to record the flag shows that the gateway has taken the frame in. A
    // command asked straight after the send could still be judged by the old state.
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return core_.joined_for(fsmreq::RECEIVEPESSPANELFLAGSTATUSCHANGE, "87").size() == 1; }));
    EXPECT_EQ(ask(request(area, "PESSETHERNET1", "11", "1")), "Response Status: PESG-3124\n\n");
    EXPECT_TRUE(gateway_.printed("because 'Sorveglianza' is active on panel"));
    // The flag bit in byte 0 stays set, so this frame reports surveillance and an armed area 1
    // together.
    status[1] = 0x01;  // area 1 armed
    ASSERT_TRUE(panel_.send(pesssim::frame(0x90, status)));
    ASSERT_TRUE(hvratest::wait_until([&] {
        // Each record reads 11|value, so substr(3) starts at the value. An odd value has bit 0
        // set, which is the armed bit. Other changes of area 11 may be recorded earlier, so the
        // loop accepts the armed one wherever it stands.
        for (const std::string& r : core_.joined_for(fsmreq::RECEIVEPESSAREASTATUSCHANGE, "11"))
            if (std::stoi(r.substr(3)) % 2 == 1) return true;
        return false;
    }));
    EXPECT_EQ(ask(request("SENDPESSPANELFLAGCOMMANDDATAGRAM", "PESSETHERNET1", "87", "0")),
              "Response Status: PESG-3125\n\n");
}

TEST_F(PessGateway, StatusAndLogIntake) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(log_in());
    Bytes status(18, 0);
    ASSERT_TRUE(panel_.send(pesssim::frame(0x90, status)));
    // The area updates are checked as soon as the alarm update has been recorded, so the test
    // relies on the gateway sending the areas before the 24-hour alarms.
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::UPDATEPESSH24ALARMSTATUSID) == 1; }));
    EXPECT_EQ(sorted(core_.joined(fsmreq::UPDATEPESSAREASTATUSID)), (std::vector<std::string>{"11|1", "12|1", "13|1"}));
    core_.clear();
    // The core refuses the change once: reported again with the next status.
    hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(13, {}), fsmcodec::plain_reply(0, {})});
    status[1] = 0x01;
    ASSERT_TRUE(panel_.send(pesssim::frame(0x90, status)));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVEPESSAREASTATUSCHANGE) == 1; }));
    // The same bytes again. A second report can come only because the refused value was not kept
    // as the known one.
    ASSERT_TRUE(panel_.send(pesssim::frame(0x90, status)));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVEPESSAREASTATUSCHANGE) == 2; }));
    const auto reports = core_.joined(fsmreq::RECEIVEPESSAREASTATUSCHANGE);
    EXPECT_EQ(reports[0], reports[1]);
    // rfind with position 0 is a test for the prefix: the report is about area 11.
    EXPECT_EQ(reports[0].rfind("11|", 0), 0u);

    // A valid log record, then one not valid.
    core_.clear();
    // The two records differ only in their first byte. The one starting with 00 is quoted by the
    // decoding error below, and the one starting with 01 becomes the single log entry. As the
    // refused record is sent first, the entry also shows that intake went on after the error.
    ASSERT_TRUE(panel_.send(pesssim::frame(0x9C, {0x00, 0x02, 0x03, 0x24, 0x10, 0x20, 0x30, 0x07, 0x01, 0x02, 0x03, 0x04})));
    ASSERT_TRUE(panel_.send(pesssim::frame(0x9C, {0x01, 0x02, 0x03, 0x24, 0x10, 0x20, 0x30, 0x07, 0x01, 0x02, 0x03, 0x04})));
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(fsmreq::RECEIVEPESSNEWLOGENTRY) == 1; }));
    // Traced from the payload: 02 03 24 10 20 30 are read as decimal digits for day, month, year,
    // hour, minute and second, which in UTC is 1709374830. Then 07 gives 7, 01 02 gives 1*256+2 =
    // 258, and 03 04 gives 3*256+4 = 772.
    EXPECT_EQ(core_.joined(fsmreq::RECEIVEPESSNEWLOGENTRY), std::vector<std::string>{"1709374830|7|258|772"});
    EXPECT_TRUE(gateway_.printed("pess_logevent_infofromdatagram error decoding payload '000203241020300701020304'"));
}

TEST_F(PessGateway, AKilledListenerRestartsItsSectionWhileOthersAreServed) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(log_in());
    const pid_t listener = child("PESSListenerETHERNET");
    const pid_t speaker = child("PESSSpeakerETHERNET");
    // child() returns 0 when the log line is absent, and kill(0, SIGKILL) would strike the test's
    // own process group. The test must stop here in that case.
    ASSERT_GT(listener, 0);
    ASSERT_GT(speaker, 0);
    // Taken before the kill, so the measured time covers the whole restart delay.
    const auto killed_at = std::chrono::steady_clock::now();
    kill(listener, SIGKILL);
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return gateway_.printed("PESSGatewayutil->pesssuitecheck restarting listener and speaker"); }));
    // Its speaker is stopped with it.
    EXPECT_TRUE(hvratest::wait_until([&] { return gone(speaker); }));
    EXPECT_EQ(ask(request("SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM", "PESSSERIAL1", "71", "1")),
              "Response Status: PESG-0000\n\n")
        << "the serial section is served meanwhile";
    ASSERT_TRUE(panel_.accept_gateway(20s));
    // The restart is held back about 10 seconds. The bound of 9 leaves a second of tolerance, and
    // the 20 seconds above give the new connection time to arrive.
    EXPECT_GE(std::chrono::steady_clock::now() - killed_at, 9s);
    // Frames are now counted on the new link. With the old count, next() would pass over the first
    // frames of the new children.
    seen_ = 0;
    EXPECT_TRUE(next(0x01, 10s)) << "the new children speak on the new link";
}

// ---- Through the bridge for PESS panels -----------------------------------------------------------

// A PESSBRIDGE section of process 7 reaches the panel through the bridge
// gateway of process 9 (TCP port 2101), in front of the panel's serial line.
class PessThroughBridge : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        signal(SIGRTMAX - 2, SIG_IGN);
    }
    void TearDown() override {
        // Stopped from the client end: the gateway uses the bridge, and both run against the core
        // and the manager.
        gateway_.stop();
        bridge_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    void start() {
        // Process 7 owns the gateway's section and process 9 the bridge's, so each program picks
        // up one row. The port is set on the gateway's side only and has to match the one the
        // bridge listens on.
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) "
                      "VALUES (35, 'PESSBRIDGE1', 'via bridge', 'PESS', 1, 7), "
                      "(36, 'BRIDGEPESSSERIAL-1', 'bus', 'BRIDGEPESS', 1, 9);"
                      "INSERT INTO HVRA_PESS_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                      "('HVRA_PESS_BRIDGE_LOCATIONIP', '127.0.0.1', 35), ('HVRA_PESS_BRIDGE_LOCATIONPORT', '2101', 35);"
                      "INSERT INTO HVRA_BRIDGEPESS_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                      "('HVRA_BRIDGEPESS_SERIALDEVICE', '" + line_.path() + "', 36);"
                      "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES "
                      "(100, 'panel', 'PESS_PANEL', '" + kPin + "', '0', 35), (11, 'a1', 'PESS_AREA', '1', '0', 35), "
                      "(80, 'fault', 'PESS_PANELFLAG', '0', '0', 35), (87, 'surveillance', 'PESS_PANELFLAG', '7', '0', 35);"),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        bridge_ = hvratest::Process::start_body("BRIDGEPESS gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_BRIDGEPESSGateway(getppid(), 9);
        });
        ASSERT_TRUE(bridge_.ready(hvratest::prints("[hvrad] BRIDGEPESSGateway service loop started pid=")));
        // The bridge's main loop reports before its two serial loops are known to run. Both are
        // awaited so that the gateway's hello finds a working path to the serial line.
        ASSERT_TRUE(hvratest::wait_until([&] {
            return bridge_.printed("[hvrad] BRIDGEPESSGateway speaker serial service loop started pid=") &&
                   bridge_.printed("[hvrad] BRIDGEPESSGateway listener serial service loop started pid=");
        }));
        gateway_ = hvratest::Process::start_body("PESS gateway", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            perform_PESSGateway(getppid(), 7);
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] PESSGateway service loop started pid=")));
    }
    std::optional<pesssim::Frame> next(uint8_t id) { return pesssim::next_of(line_, id, seen_); }

    hvratest::PanelLine line_{"/tmp/ttyPESSBRIDGE"};
    size_t seen_ = 0;
    hvratest::Process bridge_;
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

TEST_F(PessThroughBridge, LoginAndCommandsReachTheSerialPanel) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(gateway_.printed("PESSGatewayutil->pess_communication_level_startup connecting to 127.0.0.1-2101"));
    const auto hello = next(0x01);
    ASSERT_TRUE(hello);
    EXPECT_TRUE(hello->checksum_ok);
    ASSERT_TRUE(line_.send(pesssim::frame(0x81, {0x04})));
    const auto password = next(0x50);
    ASSERT_TRUE(password);
    EXPECT_EQ(password->payload, (Bytes{0x86, 0x42, 0, 0, 0}));
    ASSERT_TRUE(line_.send(pesssim::frame(0xD0, {0x00})));
    // The command below needs a finished login, and this line appears once the gateway has
    // processed the verdict.
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed("serial needs password 1"); }));
    EXPECT_EQ(hvratest::exchange(ghvra_pesscommand_socket_file,
                                 request("SENDPESSAREASTATUSCOMMANDDATAGRAM", "PESSBRIDGE1", "11", "1"))
                  .reply,
              "Response Status: PESG-0000\n\n");
    const auto set = next(0x11);
    ASSERT_TRUE(set);
    // at() throws on a payload that is too short, where an index would read past its end.
    EXPECT_EQ(set->payload.at(1), 0x01);
    EXPECT_EQ(core_.count(fsmreq::RECEIVEPESSPANELFLAGSTATUSCHANGE), 0u) << "the verdict came in time";
    // The PIN crosses both processes, so both logs are searched for it.
    hvratest::no_secret_in(gateway_.output() + bridge_.output(), {kPin});
}

}  // namespace

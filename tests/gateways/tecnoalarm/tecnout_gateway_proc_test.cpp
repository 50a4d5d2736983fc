// The Tecnoalarm gateway process against a real main manager and a scripted
// core, on its three link kinds, each played by the panel simulator: PROG32
// on a pseudo-terminal behind /dev/ttyS0 (unplugged and plugged again),
// PROGNET and PROGNET2 on loopback TCP ports (the latter deciphered with
// OpenSSL's own CFB-128). hvracmd -t TECNOUTLOCAL sends the clients'
// commands. Local time is pinned.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TECNOUTGatewayutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "emulation.h"
#include "fsmcore_requests.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"
#include "pty_parity.h"
#include "recording_proxy.h"
#include "tecnoalarm_panel_sim.h"

using namespace managertest;
using Sim = hvratest::TecnoalarmPanelSim;

namespace {

// The scripted core writes the requests it receives to the first path and takes its answers from
// the second.
const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";
const std::string kLink = "RECEIVETECNOUTCOMMUNICATIONSECTIONSTATUSCHANGE";
const std::string kZone = "RECEIVETECNOUTZONECHANGE";
const std::string kProgram = "RECEIVETECNOUTPROGRAMCHANGE";
const std::string kLog = "RECEIVETECNOUTNEWLOGENTRY";
constexpr int kPrognetPort = 47101;
constexpr int kPrognet2Port = 47102;
// Sixteen characters, matching the key length of 128 bits entered in the configuration. The panel
// simulator gets the same string, so both ends can decipher each other.
const std::string kKey = "Kq8#vLm2Tz0pWx5Y";
// The command bytes as the panel sees them in a datagram. They select requests in the simulator's
// record and choose which reply it is to alter.
constexpr uint8_t kZoneStatus = 0x0F, kProgramStatus = 0x03, kZoneManagement = 0x11, kProgramManagement = 0x10;

// Holds the scripted core, the panel simulators and the gateway process for one test. A test seeds
// the database and starts everything through start, changes the panel's states, and then waits for
// what the core receives, since the gateway runs in processes of its own and can be watched only
// from outside.
class TecnoutGateway : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        // The default action of a real-time signal ends the process. Ignoring it here protects the
        // test, and a forked child inherits the setting until it installs its own handler.
        signal(SIGRTMAX - 2, SIG_IGN);
        // A fixed offset of one hour east of UTC without daylight saving. It is set before the
        // gateway is forked, so the gateway inherits it.
        setenv("TZ", "CET-1", 1);
        tzset();
    }
    void TearDown() override {
        // The gateway goes first, so it does not react to a core and panels that are being taken
        // away. The manager is stopped last.
        gateway_.stop();
        core_ = {};
        serial_.reset();
        prognet_.reset();
        prognet2_.reset();
        MainManagerFixture::TearDown();
    }

    // A section of each link kind (each with its panel), or those named.
    static std::string sections(bool prog32, bool prognet, bool prognet2) {
        // The four sections are entered in every case; the arguments only decide which of them get
        // usable settings. The name of section 44 merely begins like a known kind and must be
        // rejected. Its configuration row is always present, so each part added below can start
        // with a comma.
        std::string s = "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
                        "(41, 'TECNOUTPROG32', 'serial', 'TECNOUT', 1), (42, 'TECNOUTPROGNET', 'net', 'TECNOUT', 1), "
                        "(43, 'TECNOUTPROGNET2', 'net2', 'TECNOUT', 1), (44, 'TECNOUTPROGNET2X', 'odd', 'TECNOUT', 1);"
                        "INSERT INTO HVRA_TECNOUT_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                        "('HVRA_TECNOUT_PANEL', 'TP', 44)";
        if (prog32) s += ", ('HVRA_TECNOUT_PANEL', 'TP', 41)";
        if (prognet)
            s += ", ('HVRA_TECNOUT_PROGNET_ADDRESS', '127.0.0.1', 42), ('HVRA_TECNOUT_PROGNET_PORT', '" +
                 std::to_string(kPrognetPort) + "', 42)";
        else
            s += ", ('HVRA_TECNOUT_PROGNET_PORT', '" + std::to_string(kPrognetPort) + "', 42)";
        // Without this argument section 43 has no settings at all, whereas section 42 keeps its
        // port and lacks just the address.
        if (prognet2)
            s += ", ('HVRA_TECNOUT_PROGNET2_ADDRESS', '127.0.0.1', 43), ('HVRA_TECNOUT_PROGNET2_PORT', '" +
                 std::to_string(kPrognet2Port) + "', 43), ('HVRA_TECNOUT_PROGNET2_CRYPTOGRAPHYKEYLENGTH', '128', 43), "
                 "('HVRA_TECNOUT_PROGNET2_CRYPTOGRAPHYKEY', '" + kKey + "', 43)";
        return s + ";";
    }
    // Zones 1, 2 and 9, program 1, the central with the supervisor code.
    static std::string plant(bool with_code = true) {
        // The zone numbers have a gap on purpose: 3 to 8 fall inside the polled range but are not
        // loaded. Without the code the central's row is left out altogether, which is the case of
        // the last test.
        return "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID) VALUES "
               "(701, 'z1', 'TECNOALARM_ZONE', '1', '0', 41), (702, 'z2', 'TECNOALARM_ZONE', '2', '0', 41), "
               "(709, 'z9', 'TECNOALARM_ZONE', '9', '0', 41), (751, 'p1', 'TECNOALARM_PROGRAM', '1', '0', 41)" +
               std::string(with_code ? ", (790, 'tp', 'TECNOALARM_TP256', '035813', '0', 41);" : ";");
    }

    // The order matters: the database is filled before the manager starts, and the core and the
    // panels are listening before the gateway is forked, so its first attempts find them. The
    // flags here start simulators and are separate from those of sections, so a test can configure
    // a panel that is not there.
    void start(const std::string& seed, bool prog32, bool prognet, bool prognet2, bool expect_serving = true) {
        ASSERT_EQ(sql(seed), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        // One plain answer with status 0 makes the core accept whatever the gateway reports.
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        if (prog32) serial_ = std::make_unique<Sim>("/dev/ttyS0");
        if (prognet) prognet_ = std::make_unique<Sim>(kPrognetPort, "");
        if (prognet2) prognet2_ = std::make_unique<Sim>(kPrognet2Port, kKey);
        const int master = serial_ ? serial_->line().master() : -1;
        gateway_ = hvratest::Process::start_body("Tecnoalarm gateway", [master]() -> int {
            // The panel's end of its line stays with the test: an unplugged line must hang up.
            if (master >= 0) close(master);
            // In a process group of its own, the gateway can be signalled as a group without the
            // test being hit.
            setpgid(0, 0);
            // The tests follow the gateway by the lines it prints, so its output is turned up
            // before the service starts.
            gverbose = 1;
            ghvra_log_level = 3;
            perform_TECNOUTGateway(getppid());
        });
        // A gateway that is expected to end during its start never prints the line awaited below,
        // so the caller waits for its exit instead.
        if (!expect_serving) return;
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] TECNOUTGateway service loop started pid=")));
    }
    // Runs the real client to its end and returns its exit status, or -1 if a signal ended it.
    // Once it has returned 0 the gateway has accepted the command, but the panel may not have seen
    // it yet, so tests still wait for the panel.
    static int hvracmd(const std::string& parameters) {
        hvratest::Process p = hvratest::Process::start_program(
            "hvracmd", {hvratest::built("clients/hvracmd/hvracmd"), "-t", "TECNOUTLOCAL", "-s",
                        ghvra_tecnoutcommand_socket_file, "-f", "SENDTECNOUTCOMMANDDATAGRAM", "-p", parameters});
        const int status = p.wait();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string request(const std::string& word, const std::string& section, const std::string& command,
                               const std::string& payload) {
        // The closing empty line ends the request. The user code has five digits, one fewer than a
        // full code, so the filling up to three bytes is exercised too.
        return "Request: " + word + "\nSectionName: " + section + "\nUserCode: 98765\nCommand: " + command +
               "\nPayload: " + payload + "\n\n";
    }
    size_t sent(const std::string& name, const std::string& values) const {
        const auto all = core_.joined(name);
        return static_cast<size_t>(std::count(all.begin(), all.end(), values));
    }
    // Waits until these exact values have been sent at least n times since the start. A value that
    // was already reported once therefore needs n = 2, or the wait would end at once on the old
    // report.
    bool core_sent(const std::string& name, const std::string& values, size_t n = 1) const {
        return hvratest::wait_until([&] { return sent(name, values) >= n; }, std::chrono::seconds(30));
    }
    // The pid in the last "<what> service loop started pid=" line.
    pid_t started_pid(const std::string& what) const {
        // Searching from the end gives the latest start, so after a restart the new process is
        // found. 0 means the line has not been printed; the number ends at the first character
        // that is not a digit.
        const std::string out = gateway_.output();
        const std::string mark = "[hvrad] TECNOALARM " + what + " service loop started pid=";
        const size_t at = out.rfind(mark);
        return at == std::string::npos ? 0 : static_cast<pid_t>(std::stol(out.substr(at + mark.size())));
    }

    std::unique_ptr<Sim> serial_, prognet_, prognet2_;
    hvratest::Process gateway_;
    hvratest::RecordingProxy core_;
};

TEST_F(TecnoutGateway, SocketAnswersByTable) {
    ASSERT_NO_FATAL_FAILURE(start(sections(true, false, false) + plant(), true, false, false));
    // Four sections are enabled but three are counted, as the name of the fourth matches no known
    // kind. A section still counts when its address is missing; it is then left without a
    // connection, as the next line checks.
    EXPECT_TRUE(gateway_.printed("[hvrad] Found 3 communication ways for TECNOUT device"));
    EXPECT_TRUE(gateway_.printed("TECNOUTGatewayutil->perform_TECNOUTGateway error: no prognet_address property "
                                 "defined for this gateway: the low level communication will not start"));
    EXPECT_TRUE(gateway_.printed("TECNOUT Communication section type unsupported 'TECNOUTPROGNET2X'"));
    const std::string send = "SENDTECNOUTCOMMANDDATAGRAM";
    struct Case {
        std::string request, answer;
    };
    // 1215 answers two commands that the gateway does not take from a client here, 1210 a section
    // that is not running, 1214 a zone or program that is not loaded, and 1208 an unknown request
    // word. The last case shows that capitals do not matter and that text after the section's name
    // is tolerated.
    const Case cases[] = {
        {request(send, "TECNOUTPROG32", "OUTPUT_STATUS_REQUEST", "1"), "Response Status: TECG-1215\n\n"},
        {request(send, "TECNOUTPROG32", "LOG_DOWNLOAD_REQUEST", "1"), "Response Status: TECG-1215\n\n"},
        {request(send, "TECNOUTPROGNET", "GENERAL_STATUS_REQUEST", ""), "Response Status: TECG-1210\n\n"},
        {request(send, "TECNOUTPROGNET2X", "GENERAL_STATUS_REQUEST", ""), "Response Status: TECG-1210\n\n"},
        {request(send, "TECNOUTPROG32", "ZONE_MANAGEMENT_REQUEST", "5;1"), "Response Status: TECG-1214\n\n"},
        {request(send, "TECNOUTPROG32", "PROGRAM_MANAGEMENT_REQUEST", "2;2"), "Response Status: TECG-1214\n\n"},
        {request("SENDBENTELCOMMANDDATAGRAM", "TECNOUTPROG32", "GENERAL_STATUS_REQUEST", ""),
         "Response Status: TECG-1208\n\n"},
        {request(send, "tecnoutprog32-panel", "get_time_request", ""), "Response Status: TECG-0000\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(hvratest::exchange(ghvra_tecnoutcommand_socket_file, c.request).reply, c.answer);
    }
    EXPECT_EQ(core_.count("UPDATETECNOUTZONEIDSTATUS") + core_.count("UPDATETECNOUTPROGRAMIDSTATUS"), 0u);
    EXPECT_TRUE(serial_->requests(kZoneManagement).empty()) << "refused: nothing to the panel";
    // A loaded zone: the core hears of the command before the client gets its answer.
    EXPECT_EQ(hvracmd("TECNOUTPROG32|98765|ZONE_MANAGEMENT_REQUEST|9;1"), 0);
    EXPECT_EQ(core_.joined("UPDATETECNOUTZONEIDSTATUS"), std::vector<std::string>{"709|2"});
    ASSERT_TRUE(serial_->wait_for(kZoneManagement));
    // Two digits share a byte, the first in the low half: 9 and 8 give 0x89, 7 and 6 give 0x67,
    // and the fifth digit stands alone as 0x05.
    EXPECT_EQ(serial_->requests(kZoneManagement).front().code, (Sim::Bytes{0x89, 0x67, 0x05}));
    // The zone number takes two bytes, low byte first, and the wanted state follows.
    EXPECT_EQ(serial_->requests(kZoneManagement).front().payload, (Sim::Bytes{0x09, 0x00, 0x01}));
    ASSERT_TRUE(serial_->wait_for(0x08)) << "the time request reached the panel";
    // Polls carry the supervisor code and go to the first running section.
    ASSERT_TRUE(serial_->wait_for(kZoneStatus));
    EXPECT_EQ(serial_->requests(kZoneStatus).front().code, (Sim::Bytes{0x30, 0x85, 0x31}));
    // The last form is the supervisor code without its leading zero, as it would look if it were
    // printed as a number.
    EXPECT_TRUE(hvratest::no_secret_in(gateway_.output(), {"98765", "035813", "35813"}));
}

TEST_F(TecnoutGateway, Prog32PollsRepliesAndReplug) {
    ASSERT_NO_FATAL_FAILURE(start(sections(true, false, false) + plant(), true, false, false));
    // These states have to be in place before the first zone poll is answered, since the exact
    // list below allows a single report for zone 9.
    serial_->zone(9, 9);
    serial_->program(1, 3);
    ASSERT_TRUE(core_sent(kLink, "41|0")) << "the line opened";
    // Every loaded zone once, then silence.
    ASSERT_TRUE(core_sent(kZone, "9|709|9"));
    ASSERT_TRUE(core_sent(kProgram, "1|751|3"));
    // Two further polls after the reports give an unchanged state the chance to be sent again;
    // only then does the exact list prove the silence.
    const size_t polls = serial_->requests(kZoneStatus).size();
    ASSERT_TRUE(serial_->wait_for(kZoneStatus, polls + 2));
    EXPECT_EQ(core_.joined(kZone), (std::vector<std::string>{"1|701|0", "2|702|0", "9|709|9"}));
    // The window runs from the lowest loaded zone to the highest, 1 to 9, as two numbers of two
    // bytes with the low byte first.
    EXPECT_EQ(serial_->requests(kZoneStatus).front().payload, (Sim::Bytes{1, 0, 9, 0}));

    // A spoilt datagram in front of the reply: dropped, the reply still taken.
    serial_->extra(kZoneStatus, Sim::Extra::SpoiltFirst);
    // The state is changed along with the fault, because a reply with unchanged states would cause
    // no report and leave nothing to wait for.
    serial_->zone(2, 1);
    ASSERT_TRUE(core_sent(kZone, "2|702|1"));
    EXPECT_TRUE(gateway_.printed("TECNOUTModules->perform_module_tecnoutlistener_prog32 error: crc calculated"));
    // Two datagrams in one read: both handed on, the second finds no command waiting.
    serial_->extra(kZoneStatus, Sim::Extra::Twice);
    serial_->zone(1, 2);
    ASSERT_TRUE(core_sent(kZone, "1|701|2"));
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return gateway_.printed("We receive a notification from tecnoalarm central out of sequence, skip"); }));

    // NAK to a zone command: the wrong-PIN entry, no zone change.
    serial_->reply_code(kZoneManagement, 0x15);
    EXPECT_EQ(hvracmd("TECNOUTPROG32|98765|ZONE_MANAGEMENT_REQUEST|9;1"), 0);
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count(kLog) == 1; }, std::chrono::seconds(20)));
    const std::string entry = core_.joined(kLog).front();
    // The part before the bar is a stamp from the running clock, so the comparison begins at the
    // bar.
    EXPECT_EQ(entry.substr(entry.find('|')), "|_HVRA_DBCONSTANT_TECNOALARM_ZONE_LOG_MESSAGE_WRONG_PIN 9");
    EXPECT_EQ(sent(kZone, "9|709|1"), 0u);

    // BUSY to an arm: the program is reported again at the next program poll.
    serial_->reply_code(kProgramManagement, 0x0F);
    EXPECT_EQ(hvracmd("TECNOUTPROG32|98765|PROGRAM_MANAGEMENT_REQUEST|1;2"), 0);
    EXPECT_EQ(core_.joined("UPDATETECNOUTPROGRAMIDSTATUS"), std::vector<std::string>{"751|2"});
    // The program is still in state 3, which was reported before. A second identical report can
    // come only because BUSY made the gateway forget the stored state.
    ASSERT_TRUE(core_sent(kProgram, "1|751|3", 2));
    EXPECT_TRUE(gateway_.printed("set fake status to program 1 to unlock disaligned program status"));

    // The line unplugged and plugged again: down, then up.
    serial_->unplug();
    ASSERT_TRUE(core_sent(kLink, "41|1"));
    serial_->plug();
    // The second report of 0; the first came when the line was opened at the start.
    ASSERT_TRUE(core_sent(kLink, "41|0", 2));
    EXPECT_TRUE(hvratest::no_secret_in(gateway_.output(), {"98765", "035813", "35813"}));
    EXPECT_FALSE(gateway_.printed("RECDGRAM|0")) << "no listener line shows its user-code field";

    kill(gateway_.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 0));
}

TEST_F(TecnoutGateway, PrognetReconnectsAfterThePanelClosed) {
    ASSERT_NO_FATAL_FAILURE(start(sections(false, true, false) + plant(), false, true, false));
    prognet_->zone(2, 4);
    ASSERT_TRUE(core_sent(kZone, "2|702|4"));
    EXPECT_EQ(prognet_->connections(), 1u);
    prognet_->hang_up();
    // The gateway has to notice the closed connection and connect again by itself; nothing in the
    // test prompts it.
    ASSERT_TRUE(hvratest::wait_until([&] { return prognet_->connections() == 2; }, std::chrono::seconds(20)));
    // A new state is needed here: 4 is already stored, and the same value would not be reported
    // again on the new connection.
    prognet_->zone(2, 5);
    ASSERT_TRUE(core_sent(kZone, "2|702|5")) << "polled again on the new connection";
}

TEST_F(TecnoutGateway, PrognetPanelDownAtTheStartIsConnectedOnceItIsUp) {
    // The section has its address and port, but no simulator is started, so nobody listens on that
    // port.
    ASSERT_NO_FATAL_FAILURE(start(sections(false, true, false) + plant(), false, false, false));
    const std::string refused = "error: cannot connect to TECNOALARM PROGNET address '127.0.0.1', port " +
                                std::to_string(kPrognetPort);
    // At least one failed attempt is awaited before the panel appears, so the later connection is
    // proved to be a retry.
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed(refused); }));
    prognet_ = std::make_unique<Sim>(kPrognetPort, "");
    prognet_->zone(2, 4);
    ASSERT_TRUE(core_sent(kZone, "2|702|4")) << "polled once the panel is up";
}

TEST_F(TecnoutGateway, APanelThatHangsUpAtOnceIsTriedAtAPace) {
    hvratest::TcpPanelPeer panel = hvratest::TcpPanelPeer::listening(kPrognetPort);
    ASSERT_NO_FATAL_FAILURE(start(sections(false, true, false) + plant(), false, false, false));
    size_t connections = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    while (std::chrono::steady_clock::now() < until) {
        // The short limit on each accept lets the loop look at the clock again while no connection
        // arrives. The monotonic clock keeps the six seconds true even if the system time is
        // changed.
        if (!panel.accept_gateway(std::chrono::milliseconds(100))) continue;
        ++connections;
        panel.hang_up();
    }
    EXPECT_GE(connections, 2u) << "tried again";
    // Retrying without a growing pause would pass this limit well within the six seconds, as the
    // peer closes each connection immediately.
    EXPECT_LE(connections, 6u) << "each try waits longer than the one before";
    EXPECT_TRUE(gateway_.running());
}

TEST_F(TecnoutGateway, Prognet2IvFirstAndAgainAfterAListenerRestart) {
    // Under qemu-i386 only, the key derivation of the cipher set up for the
    // restarted listener fails (EVP_BytesToKey gives no key) and the gateway
    // ends; the same i386 build run natively on an x86-64 kernel passes, as
    // do armhf and the host.
    if (hvratest::i386_emulated())
        GTEST_SKIP() << "qemu-i386 fails OpenSSL's second key derivation in the gateway; native i386 passes";
    ASSERT_NO_FATAL_FAILURE(start(sections(false, false, true) + plant(), false, false, true));
    prognet2_->zone(1, 3);
    // The replies reach the core only if both directions decipher with valid CRCs.
    ASSERT_TRUE(core_sent(kZone, "1|701|3"));
    ASSERT_EQ(prognet2_->ivs().size(), 1u) << "the connection began with its IV";
    const pid_t listener = started_pid("listener (PROGNET2)");
    // This check must come before the kill below: a pid of 0 would send SIGKILL to the test's own
    // process group.
    ASSERT_GT(listener, 0);
    // A reply already on its way under the old IV would reach the new
    // listener, whose stream starts from the new one: the panel falls silent
    // first, until the new IV is in.
    prognet2_->silent(true);
    const size_t asked = prognet2_->requests().size();
    // The gateway sends another request only when the wait for the one before is over. After two
    // unanswered ones, no reply under the old IV is left on its way.
    ASSERT_TRUE(hvratest::wait_until([&] { return prognet2_->requests().size() >= asked + 2; }));
    kill(listener, SIGKILL);
    // SIGKILL gives the listener no chance to tidy up, so the second IV shows that the gateway
    // noticed the loss and set up a replacement.
    ASSERT_TRUE(hvratest::wait_until([&] { return prognet2_->ivs().size() == 2; }, std::chrono::seconds(20)));
    prognet2_->silent(false);
    EXPECT_EQ(prognet2_->connections(), 1u) << "the new IV came on the same connection";
    // With an unchanged key, a repeated IV would make CFB start both streams with the same key
    // stream.
    EXPECT_NE(prognet2_->ivs()[0], prognet2_->ivs()[1]);
    const size_t polls = prognet2_->requests(kZoneStatus).size();
    // Differs from the 3 already stored, so a report proves that a reply was deciphered after the
    // restart.
    prognet2_->zone(1, 6);
    ASSERT_TRUE(core_sent(kZone, "1|701|6")) << "the new listener deciphers from the new IV";
    EXPECT_GT(prognet2_->requests(kZoneStatus).size(), polls) << "the speaker goes on with its own stream";
    EXPECT_TRUE(hvratest::no_secret_in(gateway_.output(), {kKey, "035813", "35813"}));
}

TEST_F(TecnoutGateway, NoSupervisorCodeExitsOne) {
    // The central's row is left out of the plant, and start is told not to wait for the service
    // line, which this gateway never reaches.
    ASSERT_NO_FATAL_FAILURE(start(sections(true, false, false) + plant(false), true, false, false, false));
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 1));
    EXPECT_TRUE(gateway_.printed("TECNOUTGatewayutil->perform_TECNOUTGateway error: no TECNOUT supervisor code "
                                 "defined"));
}

}  // namespace

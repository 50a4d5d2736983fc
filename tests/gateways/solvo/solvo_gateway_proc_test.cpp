// The Solvo gateway suite through the test driver (solvo_gateway_driver.h)
// against a real main manager, a scripted core, a real knxd and a scripted
// bus-monitor stream: one section of the process's row with its four
// children, lines both ways, keep-alive, restarts under both name rules,
// SIGTERM; the settings reader; and the body of this build.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "SolvoAUDIOGatewayutil.h"
#include "SolvoGatewayutil.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "request_codec.h"
#include "knxd_bus.h"
#include "main_manager_fixture.h"
#include "recording_proxy.h"
#include "solvo_gateway_driver.h"
#include "sockets.h"

using namespace managertest;
using namespace std::chrono_literals;
using hvratest::Process;

namespace {

constexpr int kProcessId = 12;
const std::string kRecord = "/tmp/core-requests";
const std::string kAnswers = "/tmp/core-answers";

std::string sections(const std::string& name, const std::string& port = "45221") {
    return "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG, PROCESS_ID) VALUES "
           "(41, '" + name + "', 'bus', 'SOLVO', 1, 12), (42, 'SOLVOEIBD', 'second of the row', 'SOLVO', 1, 12), "
           "(43, 'SOLVOEIBD', 'another row', 'SOLVO', 1, 13), (44, 'SOLVOEIBD', 'no property', 'SOLVO', 1, 12);"
           "INSERT INTO HVRA_SOLVO_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
           "('HVRA_SOLVO_EIBD_LOCATIONURL', 'local:/tmp/eib', 41), ('HVRA_SOLVO_EIBD_LOCATIONIP', '127.0.0.1', 41), "
           "('HVRA_SOLVO_EIBD_LOCATIONPORT', '" + port + "', 41), ('X', '1', 42), ('X', '1', 43);";
}

// Plays the bus-monitor stream: takes every client, sends each the frame
// text of file /tmp/stream-frame when it appears, and holds it.
int answering_stream() {
    const UniqueFd server(make_internet_socket(45221, 4, "127.0.0.1"));
    if (!server) return 1;
    std::printf("stream server listens\n");
    std::fflush(stdout);
    std::vector<UniqueFd> clients;
    for (;;) {
        clients.emplace_back(accept(server.get(), nullptr, nullptr));
        if (!hvratest::wait_until([] { return hvratest::path_exists("/tmp/stream-frame"); }, 60s)) return 1;
        const std::string frame = hvratest::read_file("/tmp/stream-frame");
        send(clients.back().get(), frame.data(), frame.size(), MSG_NOSIGNAL);
    }
}

size_t occurrences(const std::string& text, const std::string& fragment) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(fragment, at)) != std::string::npos; at += fragment.size()) ++n;
    return n;
}

class SolvoSuite : public MainManagerFixture {
protected:
    void TearDown() override {
        gateway_.stop();
        core_ = {};
        MainManagerFixture::TearDown();
    }
    void start(const std::string& seed) {
        ASSERT_EQ(sql(seed), "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        core_ = hvratest::RecordingProxy::start_scripted(ghvra_fsmcommand_socket_file, kRecord, kAnswers);
        hvratest::RecordingProxy::script(kAnswers, {fsmcodec::plain_reply(0, {})});
        hvratest::write_file(hvratest::kSolvoDriverLines, "");
        gateway_ = Process::start_body("Solvo suite", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            hvratest::run_solvo_driver(kProcessId);
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] SolvoGateway service loop started pid=")));
    }
    // The latest child of the kind whose start line is "[hvrad] <loop> service loop started pid=".
    pid_t child(const std::string& loop) const {
        const std::string out = gateway_.output();
        const std::string mark = "[hvrad] " + loop + " service loop started pid=";
        const size_t at = out.rfind(mark);
        return at == std::string::npos ? 0 : std::stoi(out.substr(at + mark.size()));
    }
    std::vector<pid_t> children() const {
        std::vector<pid_t> out;
        for (const auto& p : hvratest::process_table())
            if (p.ppid == gateway_.pid() && p.state != 'Z') out.push_back(p.pid);
        return out;
    }
    Process gateway_;
    hvratest::RecordingProxy core_;
};

TEST_F(SolvoSuite, FourChildrenCarryTheLinesBothWays) {
    hvratest::KnxdBus bus;
    ASSERT_NO_FATAL_FAILURE(bus.start());
    Process server = Process::start_body("stream server", answering_stream);
    ASSERT_TRUE(server.ready(hvratest::prints("stream server listens")));
    ASSERT_NO_FATAL_FAILURE(start(sections("SOLVOEIBD")));
    ASSERT_TRUE(hvratest::wait_until([&] { return children().size() == 4; }));
    ASSERT_TRUE(hvratest::wait_until([&] { return child("SOLVO FUNCTION PROPERTY speaker") > 0; }));
    EXPECT_TRUE(gateway_.printed("parse_solvo_table: communication section 'SOLVOEIBD' skipped, at most 1 are served"));
    EXPECT_TRUE(gateway_.printed("[hvrad] Found 1 communication ways for Solvo bus"));

    // Each child's line reaches the bus.
    const struct {
        int child;
        std::string line;
        std::vector<uint8_t> apdu;
    } lines[] = {
        {0, "SETVALUE;1/2/3;DPT_Switch;01", {0x00, 0x81}},
        {1, "PROPREAD;1.1.250;1.1.20;0;11;1;1", {0x03, 0xD5, 0x00, 0x0B, 0x10, 0x01}},
        {2, "FUNCPROPSTATEREAD;1.1.250;1.1.20;3;52;1;09", {0x02, 0xC8, 0x03, 0x34, 0x09}},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.line);
        const size_t before = bus.frames().size();
        EXPECT_EQ(hvratest::solvo_pass("SOLVOEIBD", l.child, l.line), "Response Status: SOLVOG-0000\n\n");
        const auto frames = bus.wait_for_frames(before + 1);
        ASSERT_EQ(frames.size(), before + 1);
        EXPECT_EQ(frames.back().apdu, l.apdu);
    }

    // A frame of the stream comes up as a RECDGRAM line.
    hvratest::write_file("/tmp/stream-frame", "BC11010801E100813A");
    ASSERT_TRUE(hvratest::wait_until([] { return !hvratest::read_file(hvratest::kSolvoDriverLines).empty(); }));
    EXPECT_EQ(hvratest::read_file(hvratest::kSolvoDriverLines), "RECDGRAM|1.1.1| 1/0/  1|MULTICASTGROUP|   6|01\n");

    // Keep-alive.
    const long before = time(nullptr);
    kill(gateway_.pid(), SIGRTMAX - 3);
    ASSERT_TRUE(hvratest::wait_until([&] { return core_.count("PROCESSKEEPALIVERESPONSE") == 1; }));
    const auto sent = core_.named("PROCESSKEEPALIVERESPONSE").front().params;
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "SolvoGateway");
    EXPECT_GE(std::stol(sent[1]), before);

    // A function-property manager that died is started again on a new pipe, which the next line takes.
    const pid_t old = child("SOLVO FUNCTION PROPERTY speaker");
    kill(old, SIGKILL);
    ASSERT_TRUE(hvratest::wait_until([&] { return child("SOLVO FUNCTION PROPERTY speaker") != old; }));
    EXPECT_TRUE(hvratest::wait_for_syslog("Increase communication loop counter for SolvoFunctionPropertyManager"));
    const size_t frames_before = bus.frames().size();
    EXPECT_EQ(hvratest::solvo_pass("SOLVOEIBD", 2, "FUNCPROPCOMMAND;1.1.250;1.1.20;3;52;2;0102"),
              "Response Status: SOLVOG-0000\n\n");
    ASSERT_EQ(bus.wait_for_frames(frames_before + 1).size(), frames_before + 1);
    EXPECT_EQ(bus.frames().back().apdu, (std::vector<uint8_t>{0x02, 0xC7, 0x03, 0x34, 0x01, 0x02}));

    // SIGTERM stops all four and ends the gateway with 0.
    const std::vector<pid_t> running = children();
    ASSERT_EQ(running.size(), 4u);
    kill(gateway_.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 0));
    EXPECT_TRUE(gateway_.printed("[hvrad] Total Solvo request served: 0000000"));
    EXPECT_EQ(occurrences(gateway_.output(), "[hvrad] Sending SIGTERM to process group"), 4u);
    hvratest::adopt_orphans();
    for (const pid_t c : running) EXPECT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(c); })) << c;
}

// The listener finds no stream (nothing at its port), so it ends after three
// tries each time: a section named exactly SOLVOEIBD has five restarts in
// all; one whose name only begins with the keyword is restarted every time,
// uncounted; one without the keyword starts no child.
TEST_F(SolvoSuite, RestartsUnderBothNameRules) {
    const std::string failed =
        "SolvoModules->perform_module_solvolistener_eibd solvo_eibd_connect failed for eibd busmonitor service";
    const std::string limit = "SolvoGatewayutil->solvosuitecheck with error: loop counter for EIBD connections limit "
                              "reached, stop the cyclical startup of communication sections to avoid out of memory...";
    const std::string counted = "Increase communication loop counter for SolvoListener";
    struct Case {
        std::string name;
        bool limited;
    };
    const Case cases[] = {{"SOLVOEIBD", true}, {"solvoeibd-1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.stop();
        manager.stop();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(start(sections(c.name)));
        if (c.limited) {
            ASSERT_TRUE(hvratest::wait_until([&] {
                return gateway_.printed(limit) && occurrences(gateway_.output(), failed) == 6 &&
                       children().size() == 3;
            }, 30s)) << occurrences(gateway_.output(), failed);
            EXPECT_TRUE(hvratest::wait_for_syslog(counted));
            EXPECT_EQ(occurrences(gateway_.output(), "[hvrad] SOLVO listener service loop started pid="), 0u);
        } else {
            ASSERT_TRUE(hvratest::wait_until([&] { return occurrences(gateway_.output(), failed) >= 4; }, 30s));
            EXPECT_FALSE(gateway_.printed(limit));
        }
        EXPECT_TRUE(gateway_.running());
    }
    size_t counted_lines = 0;
    for (const std::string& line : hvratest::syslog_lines()) counted_lines += line.find(counted) != std::string::npos;
    EXPECT_EQ(counted_lines, 5u) << "only the exact name counts";
}

TEST_F(SolvoSuite, ASectionWithoutTheKeywordStartsNoChild) {
    ASSERT_NO_FATAL_FAILURE(start(sections("KNXBUS")));
    EXPECT_TRUE(gateway_.printed("Solvo Communication section type unsupported 'KNXBUS'"));
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(hvratest::solvo_pass("KNXBUS", 0, "GETVALUE;1/0/1"), "Response Status: SOLVOG-2010\n\n");
    kill(gateway_.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 0));
    EXPECT_FALSE(gateway_.printed("Sending SIGTERM to process group"));
}

using SolvoGatewayProcess = MainManagerFixture;

TEST_F(SolvoGatewayProcess, SettingsReaderLivesWithTheGateway) {
    ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_SOLVOLISTENERS_TIMEOUT', '0'), "
                  "('HVRA_SOLVOCOMMAND_SOCKET_FILE', '/tmp/solvo.socket'), "
                  "('HVRA_SOLVOOBJECTS_TABLE_NAME', 'OBJECTS2');"),
              "");
    ASSERT_NO_FATAL_FAILURE(start_manager());
    const std::string out = hvratest::capture_stdout([] { parse_solvoconf_table("HVRA_FSM_CONFIGURATION"); });
    EXPECT_EQ(ghvra_solvolisteners_timeout, 5) << "below 1 gives the default";
    EXPECT_EQ(ghvra_solvocommand_socket_file, "/tmp/solvo.socket");
    EXPECT_EQ(ghvra_solvoobjects_table_name, "OBJECTS2");
    EXPECT_EQ(ghvra_solvogroupaddresses_table_name, "HVRAD_SOLVO_GROUPADDRESSES");
    EXPECT_EQ(ghvra_solvofieldoptionlabel_table_name, "HVRAD_SOLVO_FIELD_OPTION_LABEL");
    EXPECT_NE(out.find("parse_solvoconf_table"), std::string::npos) << out;
}

// The audio gateway's reader, moved beside it: the first of two rows with
// one name counts, also when it is empty; a missing row keeps the default.
TEST_F(SolvoGatewayProcess, AudioSettingsReaderTakesTheFirstOfTwoRows) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    ASSERT_EQ(sql("INSERT INTO HVRA_FSM_CONFIGURATION (NAME, VALUE) VALUES ('HVRA_SOLVOAUDIOLISTENERS_TIMEOUT', '7'), "
                  "('HVRA_SOLVOAUDIOLISTENERS_TIMEOUT', '9'), ('HVRA_SOLVOAUDIOOBJECTS_TABLE_NAME', ''), "
                  "('HVRA_SOLVOAUDIOOBJECTS_TABLE_NAME', 'SECOND');"),
              "");
    const std::string out = hvratest::capture_stdout([] { parse_solvoaudioconf_table("HVRA_FSM_CONFIGURATION"); });
    EXPECT_EQ(ghvra_solvoaudiolisteners_timeout, 7);
    EXPECT_EQ(ghvra_solvoaudioobjects_table_name, "") << "an empty first row is the value, not a way to the second";
    EXPECT_EQ(ghvra_solvoaudiocommand_socket_file, "/tmp/hvra_variables/sockets/hvra_solvoaudiogateway.socket");
    EXPECT_EQ(ghvra_solvoaudiogroupaddresses_table_name, "HVRAD_SOLVO_GROUPADDRESSES");
    EXPECT_NE(out.find("HVRA_SOLVOAUDIOFIELDOPTIONLABEL_TABLE_NAME value not present on configuration table, using "
                       "default value HVRAD_SOLVO_FIELD_OPTION_LABEL"),
              std::string::npos)
        << out;
}

#ifndef HVRA_X86
// The ARM build has no Solvo gateway loop: the body says so and sleeps (the
// x86 build's loop has its tests in tests/x86).
TEST(SolvoGatewayBody, SaysUnsupportedAndSleeps) {
    Process body = Process::start_body("Solvo gateway", []() -> int {
        perform_SOLVOGateway(getppid(), kProcessId);
    });
    ASSERT_TRUE(body.ready(hvratest::prints("entering SolvoGatewayutil->perform_SolvoGateway: unsupported in this "
                                            "version")));
    EXPECT_TRUE(hvratest::wait_until([&] {
        for (const auto& p : hvratest::process_table())
            if (p.pid == body.pid()) return p.state == 'S';
        return false;
    }));
    EXPECT_TRUE(body.running());
    EXPECT_FALSE(hvratest::path_exists(ghvra_solvocommand_socket_file)) << "no socket: a client gets 2005";
}
#endif

}  // namespace

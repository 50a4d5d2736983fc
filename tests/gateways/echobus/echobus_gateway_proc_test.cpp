// The ECHOBUS suite run in place of the placeholder body, on a
// pseudo-terminal, against a real main manager: a command from the socket to
// a datagram on the line, the sections it refuses, the set's own signal
// lines (SIGPIPE's, SIGCHLD's), SIGTERM, SIGSEGV and the default SIGABRT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ECHOBUSGatewayutil.h"
#include "dbsettings_gateways.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"

using namespace managertest;
using namespace std::chrono_literals;

namespace {

// Runs the gateway as a child process between a real manager and a pseudo-terminal that stands for
// the serial line. Tests call start() themselves, then send requests to the command socket, read
// the terminal, or signal the process. The listener and speaker are the gateway's own children,
// found by how they hold the terminal.
class EchobusSuite : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        // The path must match HVRA_ECHOBUS_SERIALDEVICE in start(), and the terminal has to exist
        // before the gateway opens it.
        line_ = std::make_unique<hvratest::PanelLine>("/tmp/ttyECHO0");
    }
    void TearDown() override {
        // The gateway goes first, while the manager it works with is still up.
        gateway_.stop();
        MainManagerFixture::TearDown();
    }
    // One serial section and one of a kind the set lacks.
    void start() {
        // Both sections are enabled, but 51 has only an unrelated setting and no serial device, so
        // nothing says what kind of link it is. The rows go in before the manager starts.
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
                      "(51, 'ECHOBUSNET', 'no such link', 'ECHOBUS', 1), "
                      "(52, 'ECHOBUSSERIAL', 'first', 'ECHOBUS', 1);"
                      "INSERT INTO HVRA_ECHOBUS_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                      "('P', '1', 51), ('HVRA_ECHOBUS_SERIALDEVICE', '/tmp/ttyECHO0', 52);"),
                  "");
        // A fatal assertion in a helper only leaves that helper; this wrapper makes start() stop
        // too.
        ASSERT_NO_FATAL_FAILURE(start_manager());
        gateway_ = hvratest::Process::start_body("ECHOBUS suite", []() -> int {
            // Gives the gateway a process group of its own, so a signal sent to that group does
            // not reach the test runner.
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            static gwskel::Gateway gateway(echobus_gateway_traits());
            gateway.run();
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] ECHOBUSGateway service loop started pid=")));
        // The service loop line does not show that the children have opened the terminal, and the
        // tests need both pids.
        ASSERT_TRUE(hvratest::wait_until([this] { return listener() > 0 && speaker() > 0; }));
    }
    // The two children are told apart by open mode: the listener holds the terminal read-only, the
    // speaker write-only. The lookup is made afresh on each call, so after a restart it gives the
    // new pid.
    pid_t listener() const { return hvratest::child_holding(gateway_.pid(), line_->terminal(), O_RDONLY); }
    pid_t speaker() const { return hvratest::child_holding(gateway_.pid(), line_->terminal(), O_WRONLY); }
    // Card 3 and port 4 are fixed, so an accepted request always expects 0x03 and mask 0x08 on the
    // line; only the last byte follows the value. The blank line ends the request.
    static std::string request(const std::string& word, const std::string& section, const std::string& value) {
        return "Request: " + word + "\nSectionName: " + section +
               "\nDeviceType: DIGITAL\nCardNumber: 3\nCommandType: ECHOBUS_NCMD\nPortNumber: 4\nValue: " + value +
               "\n\n";
    }
    std::string exchange(const std::string& text) const {
        return hvratest::exchange(ghvra_echobuscommand_socket_file, text).reply;
    }
    // Outlives the gateway, which TearDown stops before the fixture's members are destroyed.
    std::unique_ptr<hvratest::PanelLine> line_;
    hvratest::Process gateway_;
};

TEST_F(EchobusSuite, CommandsBecomeDatagramsOnTheSerialSection) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The section of no kind keeps its entry as it was: never started, never matched.
    EXPECT_TRUE(gateway_.printed("ECHOBUS Communication section type unsupported 'ECHOBUSNET'"));
    // The request word and section name match in any case. An unknown word is answered ECHG-208
    // and a section that was never started ECHG-210. ECHG-000 only says that the command was
    // posted: value 2 gets it too, and is refused later by the speaker.
    const struct {
        std::string request;
        std::string answer;
        std::vector<uint8_t> datagram;  // on the line; none when empty
    } cases[] = {
        {request("SENDECHOBUSDATAGRAM", "ECHOBUSSERIAL", "1"), "Response Status: ECHG-000\n\n",
         {0x55, 0x10, 0x03, 0x08, 0x08}},
        {request("sendechobusdatagram", "echobusserial", "0"), "Response Status: ECHG-000\n\n",
         {0x55, 0x10, 0x03, 0x08, 0x00}},
        {request("SENDOTHERDATAGRAM", "ECHOBUSSERIAL", "1"), "Response Status: ECHG-208\n\n", {}},
        {request("SENDECHOBUSDATAGRAM", "ECHOBUSNET", "1"), "Response Status: ECHG-210\n\n", {}},
        // Refused by the speaker (value 2): answered as posted, nothing on the line.
        {request("SENDECHOBUSDATAGRAM", "ECHOBUSSERIAL", "2"), "Response Status: ECHG-000\n\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(exchange(c.request), c.answer);
        if (!c.datagram.empty()) {
            EXPECT_EQ(line_->received(c.datagram.size()), c.datagram);
        }
        // Clears the line between rows, so a datagram cannot be counted for the next request.
        line_->forget();
    }
    // The last request was answered before the speaker judged it, so its reply proves nothing
    // about the line. Silence has to be watched for a while.
    EXPECT_TRUE(line_->received(1, 1500ms).empty());
    EXPECT_TRUE(gateway_.printed("ECHOBUSutil->buildechobusdatagram error: invalid numeric argument for Value "
                                 "parameter '2'"));
}

TEST_F(EchobusSuite, SignalLinesInTheSetsOwnWords) {
    ASSERT_NO_FATAL_FAILURE(start());
    kill(gateway_.pid(), SIGPIPE);
    EXPECT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("[hvrad] ECHOUSGateway received a SIGPIPE from childs that listen/speak with ECHOBUS, "
                                "restart them... ");
    }));
    const pid_t old = listener();
    // The death of a child raises SIGCHLD in the gateway, which is the event under test.
    kill(old, SIGKILL);
    EXPECT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("[hvrad] ECHOBUSGateway received a SIGCHILD from childs that listen/speak with "
                                "ECHOBUS, restart them... ");
    }));
    // The message alone would not prove a restart; a listener with a different pid does.
    EXPECT_TRUE(hvratest::wait_until([&] { return listener() > 0 && listener() != old; }));
    EXPECT_FALSE(gateway_.printed("still running")) << "the set's check names no child that runs";
    // Noted before SIGTERM, because the lookup goes through the gateway's pid and fails once that
    // process has ended.
    const std::vector<pid_t> children = {listener(), speaker()};
    kill(gateway_.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 0));
    // Zero, as this test sends no request to the socket.
    EXPECT_TRUE(gateway_.printed("[hvrad] Total ECHOBUS request served: 0000000"));
    // With their parent gone the children need another process to reap them; a dead but unreaped
    // process still occupies its pid.
    hvratest::adopt_orphans();
    for (const pid_t c : children) EXPECT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(c); })) << c;
}

TEST_F(EchobusSuite, SegmentationFaultEndsTheChildrenAbortIsNotHandled) {
    // A handled signal ends in a normal exit with status 1, an unhandled one in death by that
    // signal, so the wait status tells the two apart.
    const struct {
        int signo;
        bool exits_1;  // else killed by the signal itself
        const char* line;
    } cases[] = {
        {SIGSEGV, true, "ECHOBUSGateway has received a 'Segmentation Fault' signal: check code"},
        {SIGABRT, false, ""},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signo);
        // The first row uses the gateway from start(). That process is dead by the second row, so
        // a new one is launched against the same manager, sections and terminal.
        if (c.signo != cases[0].signo) {
            gateway_ = hvratest::Process::start_body("ECHOBUS suite", []() -> int {
                setpgid(0, 0);
                gverbose = 1;
                static gwskel::Gateway gateway(echobus_gateway_traits());
                gateway.run();
            });
            ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] ECHOBUSGateway service loop started pid=")));
            ASSERT_TRUE(hvratest::wait_until([this] { return listener() > 0 && speaker() > 0; }));
        }
        const std::vector<pid_t> children = {listener(), speaker()};
        kill(gateway_.pid(), c.signo);
        const int status = gateway_.wait();
        if (c.exits_1) {
            EXPECT_TRUE(hvratest::exited_with(status, 1)) << hvratest::describe_status(status);
            EXPECT_TRUE(gateway_.printed(c.line));
            // The handler must have ended the children as well, so both pids are expected to
            // disappear without help from the test.
            hvratest::adopt_orphans();
            for (const pid_t child : children)
                EXPECT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(child); })) << child;
        } else {
            EXPECT_TRUE(hvratest::killed_by(status, c.signo)) << hvratest::describe_status(status);
            // Its children were left to themselves: end them here.
            for (const pid_t child : children) kill(child, SIGKILL);
            hvratest::adopt_orphans();
        }
    }
}

}  // namespace

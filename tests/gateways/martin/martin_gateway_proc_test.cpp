// The lighting-desk suite run in place of the placeholder body, its
// controller on a pseudo-terminal, against a real main manager: a command
// from the socket to the LightJockey's datagram, the sections it refuses,
// a speaker restarted however often it ends, SIGTERM and SIGABRT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MARTINGatewayutil.h"
#include "dbsettings_gateways.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"

using namespace managertest;
using namespace std::chrono_literals;

namespace {

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Seconds since `pid` started (/proc/<pid>/stat's start time against /proc/uptime); -1 when unknown.
double age_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int n = 3; n < 22 && fields >> field; ++n) {
    }
    unsigned long long start = 0;
    double uptime = 0;
    std::ifstream up("/proc/uptime");
    if (!(fields >> start) || !(up >> uptime)) return -1;
    return uptime - static_cast<double>(start) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Children of `parent` that have exited and wait to be reaped.
int zombies_of(pid_t parent) {
    int count = 0;
    for (const auto& p : hvratest::process_table()) {
        if (p.ppid != parent) continue;
        std::ifstream stat("/proc/" + std::to_string(p.pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') ++count;
    }
    return count;
}

class MartinSuite : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        line_ = std::make_unique<hvratest::PanelLine>("/tmp/ttyMARTIN0");
    }
    void TearDown() override {
        gateway_.stop();
        MainManagerFixture::TearDown();
    }
    void start() {
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
                      "(61, 'MARTINNET', 'no such link', 'MARTIN', 1), "
                      "(62, 'MARTINDEFAULT', 'desk', 'MARTIN', 1);"
                      "INSERT INTO HVRA_MARTIN_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                      "('P', '1', 61), ('HVRA_MARTIN_SERIALDEVICE', '/tmp/ttyMARTIN0', 62);"),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        gateway_ = hvratest::Process::start_body("MARTIN suite", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            static gwskel::Gateway gateway(martin_gateway_traits());
            gateway.run();
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] MARTINGateway service loop started pid=")));
        ASSERT_TRUE(hvratest::wait_until([this] { return speaker() > 0; }));
    }
    pid_t speaker() const { return hvratest::child_holding(gateway_.pid(), line_->terminal(), O_WRONLY); }
    static std::string request(const std::string& word, const std::string& section, const std::string& command,
                               const std::string& type, const std::string& payload) {
        return "Request: " + word + "\nSectionName: " + section + "\nLJCommand: " + command + "\nLJType: " + type +
               "\nPayload: " + payload + "\n\n";
    }
    std::string exchange(const std::string& text) const {
        return hvratest::exchange(ghvra_martincommand_socket_file, text).reply;
    }
    std::unique_ptr<hvratest::PanelLine> line_;
    hvratest::Process gateway_;
};

constexpr const char* kPosted = "Response Status: MARG-000\n\n";

TEST_F(MartinSuite, CommandsBecomeDatagramsOnTheDesksLine) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(gateway_.printed("MARTIN Communication section type unsupported 'MARTINNET'"));
    const struct {
        std::string request;
        std::string answer;
        std::string datagram;  // on the line; none when empty
    } cases[] = {
        {request("SENDLJMARTINDATAGRAM", "MARTINDEFAULT", "LOAD", "1", "5"), kPosted, "$1,LOAD,5\r"},
        {request("sendljmartindatagram", "martindefault", "LOAD", "2", "7"), kPosted, "$2,LOAD,7\r"},
        {request("SENDOTHERDATAGRAM", "MARTINDEFAULT", "LOAD", "1", "5"), "Response Status: MARG-608\n\n", ""},
        {request("SENDLJMARTINDATAGRAM", "MARTINNET", "LOAD", "1", "5"), "Response Status: MARG-610\n\n", ""},
        // A bar in a value: malformed, closed unanswered.
        {request("SENDLJMARTINDATAGRAM", "MARTINDEFAULT", "LOAD", "1", "5|6"), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(exchange(c.request), c.answer);
        if (!c.datagram.empty()) {
            EXPECT_EQ(text_of(line_->received(c.datagram.size())), c.datagram);
        }
        line_->forget();
    }
    EXPECT_TRUE(line_->received(1, 300ms).empty());
}

// No restart limit: a speaker that ends a sixth time is started again.
TEST_F(MartinSuite, EverySpeakerThatEndsIsStartedAgain) {
    ASSERT_NO_FATAL_FAILURE(start());
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE(round);
        // A child that ends within a second of its start is restarted only
        // once that second is over; this test is about the count, so each
        // speaker is ended once it has run past it.
        // The suite learns of a speaker's end only from a write to it (no
        // SIGCHLD handler), also of one that ended by itself: each look
        // comes with a command.
        pid_t old = 0;
        ASSERT_TRUE(hvratest::wait_until([&] {
            exchange(request("SENDLJMARTINDATAGRAM", "MARTINDEFAULT", "LOAD", "1", "5"));
            return (old = speaker()) > 0 && age_of(old) > 1.2;
        }));
        kill(old, SIGKILL);
        // No SIGCHLD handler: the write that finds the pipe gone raises SIGPIPE, whose check restarts it.
        ASSERT_TRUE(hvratest::wait_until([&] {
            exchange(request("SENDLJMARTINDATAGRAM", "MARTINDEFAULT", "LOAD", "1", "5"));
            return speaker() > 0 && speaker() != old;
        }));
    }
    EXPECT_FALSE(gateway_.printed("limit reached"));
    // A speaker killed before it had exited is reaped at a later check: of
    // the six, only the last may still wait for one.
    EXPECT_LE(zombies_of(gateway_.pid()), 1);
    // Each look comes with a command here too: a last speaker that ended by
    // itself is found only by the write, and a look that sent nothing while
    // no speaker held the line would wait for ever.
    EXPECT_TRUE(hvratest::wait_until([&] {
        const bool posted = exchange(request("SENDLJMARTINDATAGRAM", "MARTINDEFAULT", "CUE", "3", "9")) == kPosted;
        return posted && speaker() > 0;
    }));
    // After the probes' own datagrams.
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return text_of(line_->received(size_t{1} << 20, 200ms)).find("$3,CUE,9\r") != std::string::npos; }));
}

TEST_F(MartinSuite, SigtermAndAbortEndIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    kill(gateway_.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 0));
    EXPECT_TRUE(gateway_.printed("[hvrad] Total MARTIN request served: 0000000"));
    gateway_ = hvratest::Process::start_body("MARTIN suite", []() -> int {
        setpgid(0, 0);
        gverbose = 1;
        static gwskel::Gateway gateway(martin_gateway_traits());
        gateway.run();
    });
    ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] MARTINGateway service loop started pid=")));
    kill(gateway_.pid(), SIGABRT);
    EXPECT_TRUE(hvratest::exited_with(gateway_.wait(), 1));
    EXPECT_TRUE(gateway_.printed("MARTINGateway has received an 'Abort' signal: check code, probably memory problem"));
}

}  // namespace

// The Elkron gateway as processes: its body says it is unsupported and
// sleeps until SIGTERM; the family's frame on the skeleton runs its
// children, whose listener answers a panel played on a pseudo-terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "ELKRONGatewayutil.h"
#include "elkron_codec.h"
#include "emulation.h"
#include "main_manager_fixture.h"
#include "panel_test_kit.h"

using namespace managertest;
using namespace std::chrono_literals;

namespace elkrontest {

using Bytes = std::vector<uint8_t>;

const Bytes kPolling = {0x01, 0x07, 0x31, 0x00, 0x03, 0x30};

// The process's state letter from /proc ('S' asleep), '?' when it is gone.
char state_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

TEST(ElkronBody, OneErrorLineThenAsleepUntilSigterm) {
    hvratest::Process body = hvratest::Process::start_body("ELKRON gateway", []() -> int {
        gverbose = 1;
        ghvra_log_level = 3;
        perform_ELKRONGateway(getppid());
    });
    const std::string line = "entering ELKRONGatewayutil->perform_ELKRONGateway: unsupported in this version";
    ASSERT_TRUE(body.ready(hvratest::prints(line)));
    ASSERT_TRUE(hvratest::wait_until([&] { return state_of(body.pid()) == 'S'; }));
    const std::string out = body.output();
    EXPECT_EQ(out.find(line), out.rfind(line)) << "said once";
    EXPECT_EQ(out.find("[hvrad]", out.find(line) + line.size()), std::string::npos) << "and nothing after it";
    kill(body.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::killed_by(body.wait(), SIGTERM));
}

class ElkronFrame : public MainManagerFixture {
protected:
    void SetUp() override {
        MainManagerFixture::SetUp();
        line_ = std::make_unique<hvratest::PanelLine>("/tmp/ttyELKRON");
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, DESCRIPTION, TYPE, ENABLE_FLAG) VALUES "
                      "(21, 'ELKRONDEFAULT-2', 'panel', 'ELKRON', 1), (22, 'ELKRONNET', 'no such link', 'ELKRON', 1);"
                      "INSERT INTO HVRA_ELKRON_CONFIGURATION (NAME, VALUE, SECTION_ID) VALUES "
                      "('HVRA_ELKRON_SERIALDEVICE', '/tmp/ttyELKRON', 21), ('P', '1', 22);"),
                  "");
        ASSERT_NO_FATAL_FAILURE(start_manager());
        gateway_ = hvratest::Process::start_body("ELKRON frame", []() -> int {
            setpgid(0, 0);
            gverbose = 1;
            ghvra_log_level = 3;
            static gwskel::Gateway gateway(elkron_gateway_traits());
            gateway.run();
        });
        ASSERT_TRUE(gateway_.ready(hvratest::prints("[hvrad] ELKRONGateway service loop started pid=")));
        // The listener has set its line up once an ACK sent now is heard.
        ASSERT_TRUE(hvratest::wait_until([&] {
            line_->send({elkron::kAck});
            return gateway_.printed(" ACK\n");
        }));
        // A probe still on its way would join the next bytes of a test in one
        // read: a marker read after them all ends the probing.
        ASSERT_TRUE(line_->send({0x7E}));
        ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed("]=126\n"); }));
    }
    void TearDown() override {
        gateway_.stop();
        MainManagerFixture::TearDown();
    }
    size_t count(const std::string& fragment) const {
        const std::string out = gateway_.output();
        size_t n = 0;
        for (size_t at = out.find(fragment); at != std::string::npos; at = out.find(fragment, at + 1)) ++n;
        return n;
    }
    std::unique_ptr<hvratest::PanelLine> line_;
    hvratest::Process gateway_;
};

TEST_F(ElkronFrame, APollingFrameInOneReadGetsTheIdentificationFrame) {
    EXPECT_TRUE(gateway_.printed("ELKRON Communication section type unsupported 'ELKRONNET'"));
    EXPECT_TRUE(gateway_.printed("[hvrad] Found 2 communication ways for ELKRON device"));
    line_->forget();
    ASSERT_TRUE(line_->send(kPolling));
    const auto answer = elkron::identification_answer();
    EXPECT_EQ(line_->received(answer.size()), Bytes(answer.begin(), answer.end()));
    EXPECT_TRUE(gateway_.printed("Polling from master received"));
    EXPECT_TRUE(gateway_.printed("check " + std::to_string(answer.back())));

    // The same bytes over two reads are no frame: each piece is logged byte by byte.
    line_->forget();
    ASSERT_TRUE(line_->send({0x01, 0x07, 0x31}));
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed("incoming dgram[2]=49"); }));
    ASSERT_TRUE(line_->send({0x00, 0x03, 0x30}));
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed("incoming dgram[2]=48"); }));
    EXPECT_TRUE(line_->received(1, 300ms).empty()) << "no answer";

    // A bad checksum is refused with the one it should have had.
    ASSERT_TRUE(line_->send({0x01, 0x07, 0x31, 0x00, 0x03, 0x31}));
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("is_elkronpollingframe frame filed CHK '49' different from polling one '48' (calculated)");
    }));
    EXPECT_TRUE(line_->received(1, 300ms).empty());
}

TEST_F(ElkronFrame, AckNakAndTheLineSettings) {
    const size_t acks = count(" ACK\n");
    ASSERT_TRUE(line_->send({elkron::kNak}));
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed(" NAK\n"); }));
    EXPECT_TRUE(gateway_.printed("is_elkronackframe frame filed SOH '21' different from ack one '6' (waited)"));
    ASSERT_TRUE(line_->send({0x06, 0x06}));
    ASSERT_TRUE(hvratest::wait_until([&] { return gateway_.printed("incoming dgram[1]=6"); }));
    EXPECT_EQ(count(" ACK\n"), acks) << "two ACK bytes in one read are no ACK";

    const UniqueFd slave(open(line_->terminal().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(slave);
    termios mode{};
    ASSERT_EQ(tcgetattr(slave.get(), &mode), 0);
    EXPECT_EQ(cfgetispeed(&mode), static_cast<speed_t>(B9600));
    EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(mode.c_cflag & (CSTOPB | CRTSCTS | PARENB), static_cast<tcflag_t>(CSTOPB | CRTSCTS));
}

TEST_F(ElkronFrame, TheSpeakerOnlyLogsItsLines) {
    // The set-up heard the listener; the speaker may not wait in its read yet.
    pid_t speaker = 0;
    ASSERT_TRUE(hvratest::wait_until([&] { return (speaker = hvratest::child_reading(gateway_.pid(), "pipe:")) > 0; }));
    const UniqueFd into = hvratest::child_write_end(speaker);
    ASSERT_TRUE(into);
    const std::string lines = "dev|cmd|pay\nd2|c2|p2\n";
    ASSERT_EQ(write(into.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed("[hvrad] Sending datagram to ELKRON: Device->'d2', Command->'c2', Payload->'p2'");
    }));
    EXPECT_TRUE(gateway_.printed("[hvrad] Sending datagram to ELKRON: Device->'dev', Command->'cmd', Payload->'pay'"));
    EXPECT_TRUE(line_->received(1, 300ms).empty()) << "nothing to the panel";
    // A line without a bar ends the speaker.
    const std::string bad = "nobar\n";
    ASSERT_EQ(write(into.get(), bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
    ASSERT_TRUE(hvratest::wait_until([&] {
        return gateway_.printed(
            "ELKRONModules->perform_module_elkronspeaker_default strtok failed parsing 'Command' tag");
    }));
    ASSERT_TRUE(hvratest::wait_until([&] { return !hvratest::process_alive(speaker); }));
}

}  // namespace elkrontest

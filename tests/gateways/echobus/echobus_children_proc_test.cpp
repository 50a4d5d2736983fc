// The ECHOBUS serial children on a pseudo-terminal: the listener's datagrams
// to pipe lines (garbage, split datagrams, a long run without a start byte),
// the speaker's pipe lines to datagrams half a second apart.
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ECHOBUSModules.h"
#include "console_run.h"
#include "emulation.h"
#include "logging.h"
#include "panel_test_kit.h"
#include "process_under_test.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace std::chrono_literals;

namespace {

gwskel::Section section(const std::string& device = "/tmp/ttyECHO") {
    gwskel::Section s;
    s.Section_Id = 7;
    s.Name = "ECHOBUSSERIAL";
    s.PropertiesNum = 1;
    s.Properties[0] = {"HVRA_ECHOBUS_SERIALDEVICE", device};
    return s;
}

class EchobusChildren : public testing::Test {
protected:
    void SetUp() override {
        line_ = std::make_unique<hvratest::PanelLine>("/tmp/ttyECHO");
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        read_end_.reset(ends[0]);
        write_end_.reset(ends[1]);
    }
    void TearDown() override { child_.stop(); }

    void start_listener() {
        const int end = write_end_.get();
        child_ = hvratest::Process::start_body("listener", [end]() -> int {
            gverbose = 1;
            ghvra_log_level = 3;
            perform_module_echobuslistener_serial(end, section());
        });
        write_end_.reset();
        ASSERT_TRUE(hvratest::wait_until([&] { return hvratest::child_reading(getpid(), line_->terminal()) > 0; }));
    }
    void start_speaker() {
        const int end = read_end_.get();
        child_ = hvratest::Process::start_body("speaker", [end]() -> int {
            gverbose = 1;
            ghvra_log_level = 3;
            perform_module_echobusspeaker_serial(end, section());
        });
        read_end_.reset();
        ASSERT_TRUE(hvratest::wait_until([&] { return hvratest::child_reading(getpid(), "pipe:") > 0; }));
    }
    void send(std::vector<uint8_t> bytes) const { ASSERT_TRUE(line_->send(bytes)); }
    std::string lines(size_t count, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (static_cast<size_t>(std::count(got_.begin(), got_.end(), '\n')) < count &&
               std::chrono::steady_clock::now() < end) {
            pollfd p{read_end_.get(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[1024];
            const ssize_t n = read(read_end_.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            got_.append(buffer, static_cast<size_t>(n));
        }
        return std::exchange(got_, {});
    }

    std::unique_ptr<hvratest::PanelLine> line_;
    UniqueFd read_end_, write_end_;
    hvratest::Process child_;
    std::string got_;
};

TEST_F(EchobusChildren, ListenerReportsDatagramsThroughGarbageAndSplits) {
    ASSERT_NO_FATAL_FAILURE(start_listener());
    termios mode{};
    ASSERT_TRUE(line_->slave_settings(mode));
    EXPECT_EQ(cfgetispeed(&mode), B19200);
    EXPECT_EQ(mode.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8)) << "8N1, no flow";
    send({0x01, 0x02, 0x03, 0x55, 0x00});
    EXPECT_EQ(lines(1, 300ms), "") << "half a datagram";
    send({0x03, 0x02, 0x02});
    EXPECT_EQ(lines(1), "RECDGRAM|DIGITAL|3|CMDOUTPUTREPLY|2|ECHOBUS_CHANNEL_OUT|1\n");
    // A master's request reports nothing; the analog status gives two lines.
    send({0x55, 0x10, 0x03, 0x08, 0x08, 0xB6, 0x01, 0x05, 0x40, 0x80});
    EXPECT_EQ(lines(2), "RECDGRAM|ANALOGIC|5|INPUTOUTPUTSTATUSREPLY|1|ECHOBUS_CHANNEL_IN|64\n"
                        "RECDGRAM|ANALOGIC|5|INPUTOUTPUTSTATUSREPLY|1|ECHOBUS_CHANNEL_OUT|128\n");
    // 2,000 bytes without a start byte: the listener stays and reads on.
    send(std::vector<uint8_t>(2000, 0x00));
    send({0x55, 0x02, 0x04, 0x10, 0x00});
    EXPECT_EQ(lines(1), "RECDGRAM|DIGITAL|4|FORCEOUTPUTREPLY|5|ECHOBUS_CHANNEL_OUT|0\n");
    EXPECT_TRUE(child_.running());
    EXPECT_TRUE(child_.printed("spurious datagram received with len (2)"));
}

TEST_F(EchobusChildren, SpeakerWritesDatagramsHalfASecondApart) {
    ASSERT_NO_FATAL_FAILURE(start_speaker());
    const std::string text = "SETVALUE|DIGITAL|3|ECHOBUS_NCMD|4|1\n"
                             "SETVALUE|ANALOGIC|3|ECHOBUS_NCMD|3|1\n"  // refused: port 3
                             "GETVALUE|DIGITAL|3|ECHOBUS_NCMD|4|1\n"
                             "setvalue|DIGITAL|ECHOBUSZONE_FORCE|ECHOBUS_ZONE|7|1\n";
    ASSERT_EQ(write(write_end_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(line_->received(5).size(), 5u);
    const auto at_first = std::chrono::steady_clock::now();
    const auto both = line_->received(10);
    const auto at_second = std::chrono::steady_clock::now();
    EXPECT_EQ(both, (std::vector<uint8_t>{0x55, 0x10, 0x03, 0x08, 0x08, 0x55, 0x11, 0x07, 0xFF, 0x01}));
    EXPECT_GE(at_second - at_first, 400ms) << "the speaker's pause after each datagram";
    EXPECT_TRUE(child_.printed("invalid numeric argument for Port Number parameter '3'"));
    EXPECT_TRUE(child_.printed("unknown tag Request 'GETVALUE' for building a datagram"));
    // A line short of a field ends the speaker.
    const std::string shorter = "SETVALUE|DIGITAL|3\n";
    ASSERT_EQ(write(write_end_.get(), shorter.data(), shorter.size()), static_cast<ssize_t>(shorter.size()));
    EXPECT_EQ(hvratest::describe_status(child_.wait()), "exit status 1");
    EXPECT_TRUE(child_.printed("strtok failed parsing 'CommandType' tag"));
}

// A device that cannot be opened, or one that is no serial line, ends either
// child (status 1) after its line.
TEST(EchobusChildrenDevice, ADeviceThatCannotServeEndsTheChild) {
    EXPECT_TRUE(hvratest::fails_after([] { perform_module_echobuslistener_serial(-1, section("/tmp/ttyNONE")); },
                                      "ECHOBUSModules->perform_module_echobuslistener error: cannot connect to Serial "
                                      "Port '/tmp/ttyNONE'"));
    EXPECT_TRUE(hvratest::fails_after([] { perform_module_echobusspeaker_serial(-1, section("/dev/null")); },
                                      "ECHOBUSModules->perform_module_echobusspeaker error: cannot connect to Serial "
                                      "Port '/dev/null'"));
}

}  // namespace

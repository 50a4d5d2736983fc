// The HESA EVO serial children on a pseudo-terminal: the speaker's pipe lines
// to datagrams on the line, the listener's frames to pipe lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "HESAEVOModules.h"
#include "emulation.h"
#include "logging.h"
#include "panel_test_kit.h"
#include "process_under_test.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace std::chrono_literals;

namespace {

const std::string kDevice = "/tmp/ttyEVOC";

gwskel::Section section() {
    gwskel::Section s;
    s.Section_Id = 61;
    s.Name = "HESAEVOSERIAL";
    s.PropertiesNum = 1;
    s.Properties[0] = {"HVRA_HESAEVO_SERIALDEVICE", kDevice};
    return s;
}

class HesaevoChildren : public testing::Test {
protected:
    void SetUp() override {
        line_ = std::make_unique<hvratest::PanelLine>(kDevice);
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
            perform_module_hesaevolistener_serial(end, section());
        });
        write_end_.reset();
        // Bytes put on the line before the device is set up are flushed with
        // its set-up: numbered events go until the latest one comes back, and
        // then nothing of them is still on its way.
        for (int n = 1; n < 1000; ++n) {
            char probe[16];
            std::snprintf(probe, sizeof probe, "G000 000 %03d", n);
            send(probe);
            if (lines(1, 200ms).find(std::string("|") + (probe + 1) + "\n") != std::string::npos) return;
        }
        FAIL() << "the listener never handed on an event";
    }
    void start_speaker() {
        const int end = read_end_.get();
        child_ = hvratest::Process::start_body("speaker", [end]() -> int {
            gverbose = 1;
            ghvra_log_level = 3;
            perform_module_hesaevospeaker_serial(end, section());
        });
        read_end_.reset();
    }
    void send(const std::string& bytes) const { ASSERT_TRUE(line_->send({bytes.begin(), bytes.end()})); }
    void to_speaker(const std::string& text) const {
        ASSERT_EQ(write(write_end_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::string on_line(size_t count, std::chrono::milliseconds limit = 10s) {
        const std::vector<uint8_t> got = line_->received(count, limit);
        return std::string(got.begin(), got.end());
    }
    // What the listener wrote to its pipe until `count` lines came, or `limit` passed.
    std::string lines(size_t count, std::chrono::milliseconds limit = 10s) {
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

TEST_F(HesaevoChildren, SpeakerWritesEachLineAsItsDatagram) {
    ASSERT_NO_FATAL_FAILURE(start_speaker());
    // A line of an unknown header is skipped and the next still sent; a line
    // split over two writes goes once it is whole.
    to_speaker("RECDGRAM|R|Z|004\nRECDGRAM|X|Z|004\nRECDGRAM|A|D|0031234\nRECDGRAM|U|K|2");
    EXPECT_EQ(on_line(15), "RZ004\rAD0031234\r");
    to_speaker("51\n");
    EXPECT_EQ(on_line(21), "RZ004\rAD0031234\rUK251\r");
    EXPECT_TRUE(child_.printed("HESAEVOModules->perform_module_hesaevospeaker_serial error: cannot build the "
                               "requested datagram for command 'Z', continuing on the next request"));
    EXPECT_TRUE(child_.printed("HESAEVOutil->buildhesaevodatagram: Unsupported header 'X'"));
    EXPECT_TRUE(child_.printed("Sending datagram to HESAEVO: Header->'U', Command->'K', Payload->251, Payload LEN ->3"));
    hvratest::no_secret_in(child_.output(), {"1234"});
}

TEST_F(HesaevoChildren, SpeakerEndsOnALineWithoutItsFields) {
    ASSERT_NO_FATAL_FAILURE(start_speaker());
    to_speaker("RECDGRAM|R\n");
    const int status = child_.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << hvratest::describe_status(status);
    EXPECT_TRUE(child_.printed("HESAEVOModules->perform_module_hesaevospeaker_serial strtok failed parsing 'Command' "
                               "tag"));
}

TEST_F(HesaevoChildren, ListenerHandsOnEveryWholeFrame) {
    ASSERT_NO_FATAL_FAILURE(start_listener());
    send("RZ012OA");
    send("OOO\r");
    EXPECT_EQ(lines(1), "RECDGRAM|R|Z|8|012OAOOO\n") << "a frame split over two reads";
    // Two frames in one read, the second an event with its empty command field.
    send("RA001S-OO-O-\rG012 034 005");
    EXPECT_EQ(lines(2), "RECDGRAM|R|A|10|001S-OO-O-\nRECDGRAM|G||11|012 034 005\n");
    // A frame without its CR is dropped; the next one still comes.
    send("RZ013OAOOOXRZ014COOOO\r");
    EXPECT_EQ(lines(1), "RECDGRAM|R|Z|8|014COOOO\n");
    EXPECT_TRUE(child_.printed("HESAEVOModules->perform_module_hesaevolistener_serial error: cannot build infos for "
                               "incoming datagram 'RZ013OAOOOX', skip"));
}

}  // namespace

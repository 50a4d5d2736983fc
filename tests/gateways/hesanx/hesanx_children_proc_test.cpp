// The HESA NX serial children on a pseudo-terminal: the speaker's pipe lines
// to escaped frames on the line, the line's escaped frames to the listener's
// pipe lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "HESANXModules.h"
#include "logging.h"
#include "panel_test_kit.h"
#include "process_under_test.h"
#include "serial_child_fixture.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

const std::string kDevice = "/tmp/ttyNXC";

gwskel::Section section() {
    gwskel::Section s;
    s.Section_Id = 61;
    s.Name = "HESANXSERIAL";
    s.PropertiesNum = 1;
    s.Properties[0] = {"HVRA_HESANX_SERIALDEVICE", kDevice};
    return s;
}

class HesanxChildren : public hvratest::SerialChildFixture {
protected:
    HesanxChildren() : SerialChildFixture(kDevice) {}

    void start_listener() {
        start_writer("listener", [](int end) { perform_module_hesanxlistener_serial(end, section()); });
        // Bytes put on the line before the device is set up are flushed with
        // its set-up: a system status answer goes until one comes back.
        for (int n = 0; n < 500; ++n) {
            ASSERT_TRUE(line_->send({0x7E, 0x01, 0x08, 0x09, 0x0A}));
            if (lines(1, 200ms).find("RECDGRAM|0|8|1|\n") != std::string::npos) {
                lines(100, 300ms);  // the probes still on their way
                return;
            }
        }
        FAIL() << "the listener never handed on a frame";
    }
    void start_speaker() {
        start_reader("speaker", [](int end) { perform_module_hesanxspeaker_serial(end, section()); });
    }
};

TEST_F(HesanxChildren, SpeakerWritesEachLineAsAnEscapedFrame) {
    ASSERT_NO_FATAL_FAILURE(start_speaker());
    // A number the panel is not sent is skipped and the next line still goes;
    // the checksum byte 0x7E goes escaped; a 0x3C payload is never traced.
    to_speaker(std::string("RECDGRAM|(|\nRECDGRAM|A|1\nRECDGRAM|?|61\nRECDGRAM|<|6824000301\nRECDGRAM|") + '\x1D' +
               "|\n");
    const Bytes expected = {0x7E, 0x01, 0x28, 0x29, 0x2A,                          // system status request
                            0x7E, 0x02, 0x3F, 0x3D, 0x7D, 0x5E, 0xC1,              // bypass of zone 61
                            0x7E, 0x06, 0x3C, 0x68, 0x24, 0x00, 0x03, 0x01, 0xD2, 0x35,  // area with code
                            0x7E, 0x01, 0x1D, 0x1E, 0x1F};                         // positive acknowledgement
    EXPECT_EQ(line_->received(expected.size()), expected);
    EXPECT_TRUE(child_.printed("HESANXModules->perform_module_hesanxspeaker_serial error: cannot build the requested "
                               "datagram for command '41', continuing on the next request"));
    EXPECT_TRUE(child_.printed("Sending datagram to HESANX: Message Number->'3F', Payload->61, Payload LEN ->2"));
    hvratest::no_secret_in(child_.output(), {"6824000301"});
}

TEST_F(HesanxChildren, SpeakerEndsOnALineWithoutItsPayloadField) {
    ASSERT_NO_FATAL_FAILURE(start_speaker());
    to_speaker("RECDGRAM|(\n");
    const int status = child_.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << hvratest::describe_status(status);
    EXPECT_TRUE(child_.printed("HESANXModules->perform_module_hesanxspeaker_serial strtok failed parsing 'Payload' "
                               "tag"));
}

TEST_F(HesanxChildren, ListenerUnescapesChecksAndHandsOnEachFrame) {
    ASSERT_NO_FATAL_FAILURE(start_listener());
    // An escaped 7E inside a frame starts nothing; bit 7 of the number asks for an acknowledgement.
    ASSERT_TRUE(line_->send({0x7E, 0x02, 0x3F, 0x3D, 0x7D, 0x5E, 0xC1, 0x7E, 0x02, 0x84, 0x05, 0x8B, 0x14}));
    EXPECT_EQ(lines(2), "RECDGRAM|0|63|2|3D\nRECDGRAM|1|4|2|05\n");
    // A frame whose checksum fails is dropped; the next one still comes.
    ASSERT_TRUE(line_->send({0x7E, 0x02, 0x24, 0x03, 0x29, 0x52, 0x7E, 0x02, 0x06, 0x01, 0x09, 0x13}));
    EXPECT_EQ(lines(1), "RECDGRAM|0|6|2|01\n");
    EXPECT_TRUE(child_.printed("HESANXModules->perform_module_hesanxlistener_serial error: cannot build infos for "
                               "incoming datagram '7E0224032952', skip"));
}

}  // namespace

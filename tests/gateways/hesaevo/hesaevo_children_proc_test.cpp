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
#include "serial_child_fixture.h"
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

class HesaevoChildren : public hvratest::SerialChildFixture {
protected:
    HesaevoChildren() : SerialChildFixture(kDevice) {}

    void start_listener() {
        start_writer("listener", [](int end) { perform_module_hesaevolistener_serial(end, section()); });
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
        start_reader("speaker", [](int end) { perform_module_hesaevospeaker_serial(end, section()); });
    }
    void send(const std::string& bytes) const { ASSERT_TRUE(line_->send({bytes.begin(), bytes.end()})); }
    std::string on_line(size_t count, std::chrono::milliseconds limit = 10s) {
        const std::vector<uint8_t> got = line_->received(count, limit);
        return std::string(got.begin(), got.end());
    }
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

// The Securforce serial children, each alone on a pipe of the test's, across
// a line that failed: each waits out its 10-second pause before it opens the
// device again, so these cases are slow. The listener's framer starts empty
// after bytes that overflowed it; the speaker sends the line whose write
// failed as soon as the device is back, without waiting for the gateway's
// next line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "SECURFORCEModules.h"
#include "main_manager_fixture.h"
#include "securforce_codec.h"
#include "serial_child_fixture.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr const char* kDevice = "/tmp/ttySF0";
constexpr auto kReopened = 40s;  // the 10-second pause, and a loaded machine

gwskel::Section section() {
    gwskel::Section s;
    s.Section_Id = 51;
    s.Name = "SECURFORCESERIAL";
    s.Properties[0] = {"HVRA_SECURFORCE_SERIALPORT", kDevice};
    s.PropertiesNum = 1;
    return s;
}

class SecurforceSerialChildren : public hvratest::SerialChildFixture {
protected:
    SecurforceSerialChildren() : SerialChildFixture(kDevice) {}
    void TearDown() override {
        SerialChildFixture::TearDown();
        manager_.stop();
    }

    hvratest::Process manager_;
};

TEST_F(SecurforceSerialChildren, BytesThatOverflowedTheListenersFramerAreGoneOnceTheLineIsBack) {
    managertest::prepare_main_database();
    ASSERT_EQ(managertest::sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, COMMUNICATIONSECTION_ID, "
                               "VALUES_TYPE) VALUES (500, 'central', 'SECURFORCE_CENTRAL', '', '0', 51, '1');"),
              "");
    ASSERT_TRUE(managertest::start_fixture_manager(manager_));
    start_writer_on_line("securforce serial listener",
                         [](int end) { perform_module_securforcelistener_serial(end, section()); });
    ASSERT_EQ(lines(1), "COMMOK|0|0|0|0|NO-VALUE\n");
    // No start byte: the first send stays whole, leaving 4 of the framer's 1024 bytes, and the second finds no
    // room.
    const long long taken = hvratest::bytes_read_by(child_.pid());
    ASSERT_GE(taken, 0);
    ASSERT_TRUE(line_->send(Bytes(1020, 0x00)));
    ASSERT_TRUE(hvratest::wait_until([&] { return hvratest::bytes_read_by(child_.pid()) >= taken + 1020; }));
    ASSERT_TRUE(line_->send(Bytes(100, 0x00)));
    ASSERT_EQ(lines(2, kReopened), "COMMERROR|0|0|0|0|NO-VALUE\nCOMMOK|0|0|0|0|NO-VALUE\n");
    // A zone answer: the framer takes it whole, with none of the flood before it.
    Bytes answer{0x01, 0x84, '?', 'R', 0x00, 0x10, 0xAB, 0x00, 0x02};
    answer[answer.size() - 2] = sfcodec::checksum(answer);
    ASSERT_TRUE(line_->send(answer));
    EXPECT_EQ(lines(1), "RECDGRAM|\x84|?|R|6|0010AB\n");
}

TEST_F(SecurforceSerialChildren, TheSpeakersRefusedLineGoesAsSoonAsTheLineIsBack) {
    start_reader_on_line("securforce serial speaker",
                         [](int end) { perform_module_securforcespeaker_serial(end, section()); });
    to_speaker("SENDDGRAM|?|D|00\n");
    ASSERT_EQ(line_->received(8), (Bytes{0x01, 0x04, 0x3F, 0x44, 0x00, 0x00, 0x7F, 0x02}));
    line_->unplug();
    to_speaker("SENDDGRAM|?|R|0063\n");  // its write fails on the unplugged line
    ASSERT_TRUE(hvratest::wait_until([&] {
        return child_.printed("SECURFORCEModules->securforcespeaker_internal write failed with error 'Input/output "
                              "error' - trying to restore serial communication");
    }));
    line_->plug();
    line_->forget();
    EXPECT_EQ(line_->received(8, kReopened), (Bytes{0x01, 0x04, 0x3F, 0x52, 0x00, 0x63, 0x0A, 0x02}))
        << "the refused line, with no further line from the gateway";
}

}  // namespace

// The Bentel serial children across an unplugged line, which they bring back
// in place: a try at a time, each failed one waiting out the 10-second pause,
// so these cases are slow. The listener starts its frames afresh on the port
// it opened again; a command the builder refuses still gives the speaker's
// closed port its try, so that the command after it reaches the panel once
// the line is back.
#include <gtest/gtest.h>

#include "BENTELModules.h"
#include "BENTELutil.h"
#include "bentel_panel_sim.h"
#include "serial_child_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDevice = "/dev/ttyBENTEL0";
constexpr auto kReopened = 40s;  // the 10-second pause, and a loaded machine
const std::vector<uint8_t> kZoneStatus = {0x3D, 0, 0, 0, 0, 0x3D};

const std::string kCommOk = "COMMOK|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n";
const std::string kCommError = "COMMERROR|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n";

class BentelChildLine : public hvratest::SerialChildFixture {
protected:
    BentelChildLine() : SerialChildFixture(kDevice) {}

    void start_speaker() {
        start_reader_on_line("bentel speaker",
                             [section = section()](int end) { perform_module_bentelspeaker_serial(end, section); });
    }
    void start_listener() {
        start_writer_on_line("bentel listener",
                             [section = section()](int end) { perform_module_bentellistener_serial(end, section); });
    }

private:
    static gwskel::Section section() {
        gwskel::Section section;
        section.Section_Id = 7;
        section.Name = "BENTELSERIAL1";
        section.Properties[0] = {"HVRA_BENTEL_SERIALDEVICE", kDevice};
        section.PropertiesNum = 1;
        return section;
    }
};
using BentelSpeakerLine = BentelChildLine;
using BentelListenerLine = BentelChildLine;

TEST_F(BentelListenerLine, FramesStartAfreshOnThePortOpenedAgain) {
    const std::vector<uint8_t> warnings = hvratest::BentelPanelSim::frame(0x42, 15, {0x01});
    std::string word, length, payload;
    ASSERT_EQ(buildinfosfrombenteldatagram(static_cast<int>(warnings.size()), warnings.data(), word, length, payload),
              0);
    start_listener();
    ASSERT_EQ(lines(1), kCommOk);
    // Half a frame, read and held, then the line goes.
    const long long taken = hvratest::bytes_read_by(child_.pid());
    ASSERT_GE(taken, 0);
    ASSERT_TRUE(line_->send({warnings.begin(), warnings.begin() + 7}));
    ASSERT_TRUE(hvratest::wait_until([&] { return hvratest::bytes_read_by(child_.pid()) >= taken + 7; }));
    line_->unplug();
    ASSERT_EQ(lines(1), kCommError);
    line_->plug();
    ASSERT_EQ(lines(1, kReopened), kCommOk);
    ASSERT_TRUE(line_->send(warnings));
    EXPECT_EQ(lines(1), "RECDGRAM|" + word + "|" + length + "|" + payload + "\n");
}

TEST_F(BentelSpeakerLine, ARefusedCommandGivesAClosedPortItsTry) {
    start_speaker();
    to_speaker("|ZONE_STATUS1_REQUEST|\n");
    ASSERT_EQ(line_->received(kZoneStatus.size()), kZoneStatus);

    line_->unplug();
    to_speaker("|ZONE_STATUS1_REQUEST|\n");  // its write fails, and the one try after it
    ASSERT_TRUE(hvratest::wait_until([&] {
        return child_.printed(
            "BENTELModules->instance_communication_device open_serial_port failed for device /dev/ttyBENTEL0 (speaker)");
    }));
    EXPECT_TRUE(child_.printed("BENTELModules->perform_module_bentelspeaker_serial write failed with error "
                               "'Input/output error'-5"));
    line_->plug();
    line_->forget();
    // Read once the failed try's pause is over: the refused command opens the
    // port again, and the next one goes.
    to_speaker("|NO_SUCH_REQUEST|\n|ZONE_STATUS1_REQUEST|\n");
    EXPECT_EQ(line_->received(kZoneStatus.size(), kReopened), kZoneStatus);
}

}  // namespace

// The Bentel serial speaker across an unplugged line, which it brings back in
// place: a try at a time, each failed one waiting out the 10-second pause, so
// these cases are slow. A command the builder refuses still gives a closed
// port its try, so that the command after it reaches the panel once the line
// is back.
#include <gtest/gtest.h>

#include "BENTELModules.h"
#include "serial_child_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDevice = "/dev/ttyBENTEL0";
constexpr auto kReopened = 40s;  // the 10-second pause, and a loaded machine
const std::vector<uint8_t> kZoneStatus = {0x3D, 0, 0, 0, 0, 0x3D};

class BentelSpeakerLine : public hvratest::SerialChildFixture {
protected:
    BentelSpeakerLine() : SerialChildFixture(kDevice) {}

    void start_speaker() {
        gwskel::Section section;
        section.Section_Id = 7;
        section.Name = "BENTELSERIAL1";
        section.Properties[0] = {"HVRA_BENTEL_SERIALDEVICE", kDevice};
        section.PropertiesNum = 1;
        start_reader_on_line("bentel speaker",
                             [section](int end) { perform_module_bentelspeaker_serial(end, section); });
    }
};

TEST_F(BentelSpeakerLine, ARefusedCommandGivesAClosedPortItsTry) {
    start_speaker();
    to_speaker("|ZONE_STATUS1_REQUEST|\n");
    ASSERT_EQ(line_->received(kZoneStatus.size()), kZoneStatus);

    line_->unplug();
    to_speaker("|ZONE_STATUS1_REQUEST|\n");  // its write fails, and the one try after it
    ASSERT_TRUE(hvratest::wait_until([&] {
        return child_.printed("open_serial_port failed for device /dev/ttyBENTEL0 (speaker)");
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

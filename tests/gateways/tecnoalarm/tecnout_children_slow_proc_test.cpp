// The Tecnoalarm PROG32 serial speaker across an unplugged line, which it
// brings back in place: a try at a time, each failed one waiting out the
// 10-second pause, so these cases are slow. A datagram that finds its port
// closed tries it first, and goes once the line is back.
#include <gtest/gtest.h>

#include <array>

#include "TECNOUTModules.h"
#include "TECNOUTutil.h"
#include "serial_child_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDevice = "/dev/ttyTECNO0";
constexpr auto kReopened = 40s;  // the 10-second pause, and a loaded machine
const char* const kStatusLine = "987654|GENERAL_STATUS_REQUEST|\n";

std::vector<uint8_t> status_datagram() {
    int length = 0;
    std::array<uint8_t, tecnout::kMaxDatagram> datagram{};
    if (buildtecnoutdatagram("987654", "GENERAL_STATUS_REQUEST", "", length, datagram) != 0) return {};
    return {datagram.begin(), datagram.begin() + length};
}

class TecnoutSpeakerLine : public hvratest::SerialChildFixture {
protected:
    TecnoutSpeakerLine() : SerialChildFixture(kDevice) {}

    void start_speaker() {
        gwskel::Section section;
        section.Section_Id = 7;
        section.Name = "TECNOUTPROG32";
        section.Properties[0] = {"HVRA_TECNOUT_SERIALDEVICE", kDevice};
        section.PropertiesNum = 1;
        start_reader_on_line("tecnout speaker",
                             [section](int end) { perform_module_tecnoutspeaker_prog32(end, section); });
    }
};

TEST_F(TecnoutSpeakerLine, ADatagramTriesAClosedPortFirst) {
    const std::vector<uint8_t> datagram = status_datagram();
    ASSERT_FALSE(datagram.empty());
    start_speaker();
    to_speaker(kStatusLine);
    ASSERT_EQ(line_->received(datagram.size()), datagram);

    line_->unplug();
    to_speaker(kStatusLine);  // its write fails, and the one try after it
    ASSERT_TRUE(hvratest::wait_until([&] {
        return child_.printed("open_serial_port failed for device /dev/ttyTECNO0 (speaker)");
    }));
    EXPECT_TRUE(child_.printed("TECNOUTModules->perform_module_tecnoutspeaker_prog32 write failed with error "
                               "'Input/output error'- 5: detected I/O error"));
    line_->plug();
    line_->forget();
    // Read once the failed try's pause is over, with the port still closed.
    to_speaker(kStatusLine);
    EXPECT_EQ(line_->received(datagram.size(), kReopened), datagram);
}

}  // namespace

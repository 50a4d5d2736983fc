// The Tecnoalarm PROG32 serial children across an unplugged line, which they
// bring back in place: a try at a time, each failed one waiting out the
// 10-second pause, so these cases are slow. The listener starts its framer
// afresh on the port it opened again; a datagram that finds the speaker's
// port closed tries it first, and goes once the line is back.
#include <gtest/gtest.h>

#include <array>

#include "TECNOUTModules.h"
#include "TECNOUTutil.h"
#include "serial_child_fixture.h"
#include "tecnoalarm_panel_sim.h"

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

const std::string kCommOk = "COMMOK|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n";
const std::string kCommError = "COMMERROR|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n";

class TecnoutChildLine : public hvratest::SerialChildFixture {
protected:
    TecnoutChildLine() : SerialChildFixture(kDevice) {}

    void start_speaker() {
        start_reader_on_line("tecnout speaker",
                             [section = section()](int end) { perform_module_tecnoutspeaker_prog32(end, section); });
    }
    void start_listener() {
        start_writer_on_line("tecnout listener",
                             [section = section()](int end) { perform_module_tecnoutlistener_prog32(end, section); });
    }

private:
    static gwskel::Section section() {
        gwskel::Section section;
        section.Section_Id = 7;
        section.Name = "TECNOUTPROG32";
        section.Properties[0] = {"HVRA_TECNOUT_SERIALDEVICE", kDevice};
        section.PropertiesNum = 1;
        return section;
    }
};
using TecnoutSpeakerLine = TecnoutChildLine;
using TecnoutListenerLine = TecnoutChildLine;

TEST_F(TecnoutListenerLine, TheFramerStartsAfreshOnThePortOpenedAgain) {
    const std::vector<uint8_t> reply = hvratest::TecnoalarmPanelSim::datagram({0x98, 0x76, 0x54}, 0x06, {0x01, 0x02});
    std::string usercode, word, length, payload;
    ASSERT_EQ(buildinfosfromtecnoutdatagram(static_cast<int>(reply.size()), reply.data(), usercode, word, length,
                                            payload),
              0);
    start_listener();
    ASSERT_EQ(lines(1), kCommOk);
    // Half a datagram, read and held, then the line goes.
    const long long taken = hvratest::bytes_read_by(child_.pid());
    ASSERT_GE(taken, 0);
    ASSERT_TRUE(line_->send({reply.begin(), reply.begin() + 4}));
    ASSERT_TRUE(hvratest::wait_until([&] { return hvratest::bytes_read_by(child_.pid()) >= taken + 4; }));
    line_->unplug();
    ASSERT_EQ(lines(1), kCommError);
    line_->plug();
    ASSERT_EQ(lines(1, kReopened), kCommOk);
    ASSERT_TRUE(line_->send(reply));
    EXPECT_EQ(lines(1), "RECDGRAM|" + usercode + "|" + word + "|" + length + "|" + payload + "\n");
}

TEST_F(TecnoutSpeakerLine, ADatagramTriesAClosedPortFirst) {
    const std::vector<uint8_t> datagram = status_datagram();
    ASSERT_FALSE(datagram.empty());
    start_speaker();
    to_speaker(kStatusLine);
    ASSERT_EQ(line_->received(datagram.size()), datagram);

    line_->unplug();
    to_speaker(kStatusLine);  // its write fails, and the one try after it
    ASSERT_TRUE(hvratest::wait_until([&] {
        return child_.printed(
            "TECNOUTModules->instance_communication_device open_serial_port failed for device /dev/ttyTECNO0 (speaker)");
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

// The PESS serial children across an unplugged line: each waits out its
// 10-second pause before it opens the device again, so these cases are slow.
// The listener tells COMMERROR and then COMMOK, after a lost line or an
// overflow; the speaker keeps the line whose write failed and sends it first
// once the device is back.
#include <gtest/gtest.h>

#include "PESSModules.h"
#include "panel_test_kit.h"
#include "pess_children_kit.h"
#include "pess_codec.h"
#include "testsupport.h"

using namespace pesstest;
using hvratest::PanelLine;

namespace {

constexpr const char* kDevice = "/dev/ttyPESS0";
constexpr auto kReopened = 40s;  // the 10-second pause, and a loaded machine

TEST(PessSerialReopening, ListenerTellsTheLinkGoingAndComingBack) {
    PanelLine line(kDevice);
    Child listener = serial_listener(section({{"HVRA_PESS_SERIALPORT", kDevice}}));
    ASSERT_TRUE(listener.wait_for(kCommOk)) << listener.lines;
    line.unplug();
    ASSERT_TRUE(listener.wait_for(kCommOk + kCommError)) << listener.lines;
    line.plug();
    ASSERT_TRUE(listener.wait_for(kCommOk + kCommError + kCommOk, kReopened)) << listener.lines;
    ASSERT_TRUE(line.send(pess::escape(pess::frame(0xD0, std::vector<uint8_t>{0x00}))));
    EXPECT_TRUE(listener.wait_for("RECDGRAM|D0|1|00\n")) << listener.lines;
    EXPECT_TRUE(listener.process.printed("PESSModules->perform_module_pesslistener_serial"));
}

// Bytes that overflow the reassembly buffer are dropped with it: once the
// line is back, the next frame is taken whole.
TEST(PessSerialReopening, ListenerStartsAfreshAfterAnOverflow) {
    PanelLine line(kDevice);
    Child listener = serial_listener(section({{"HVRA_PESS_SERIALPORT", kDevice}}));
    ASSERT_TRUE(listener.wait_for(kCommOk)) << listener.lines;
    // No start marker: the first read stays whole, leaving 4 of the 1024 bytes, and the second finds no room.
    const long long taken = hvratest::bytes_read_by(listener.process.pid());
    ASSERT_GE(taken, 0);
    ASSERT_TRUE(line.send(Bytes(1020, 0x00)));
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return hvratest::bytes_read_by(listener.process.pid()) >= taken + 1020; }));
    ASSERT_TRUE(line.send(Bytes(100, 0x00)));
    ASSERT_TRUE(listener.wait_for(kCommOk + kCommError + kCommOk, kReopened)) << listener.lines;
    ASSERT_TRUE(line.send(pess::escape(pess::frame(0xD0, std::vector<uint8_t>{0x00}))));
    EXPECT_TRUE(listener.wait_for("RECDGRAM|D0|1|00\n")) << listener.lines;
}

TEST(PessSerialReopening, SpeakerSendsTheFailedLineAfterTheReopening) {
    PanelLine line(kDevice);
    Child speaker = serial_speaker(section({{"HVRA_PESS_SERIALPORT", kDevice}}));
    ASSERT_TRUE(speaker.say("RECDGRAM|1|4|0A0A0A00\n"));
    ASSERT_EQ(pess::to_hex(line.received(11)), "FF02010A0A0A00001FFF03");

    line.unplug();
    ASSERT_TRUE(speaker.say("RECDGRAM|D0|1|01\n"));  // its write fails on the unplugged line
    ASSERT_TRUE(hvratest::wait_until(
        [&] { return speaker.process.printed("write failed with error 'Input/output error' - trying to restore"); }));
    line.plug();
    line.forget();
    // The speaker reads its pipe again only once the device is open again, so
    // the next line waits in the pipe meanwhile.
    ASSERT_TRUE(speaker.say("RECDGRAM|1|4|0A0A0A00\n"));
    EXPECT_EQ(pess::to_hex(line.received(19, kReopened)), "FF02D00100D1FF03" "FF02010A0A0A00001FFF03")
        << "the failed line first, then the new one";
}

}  // namespace

// The TECHNOLIFEdom serial listener across a line that goes and comes back:
// it waits out its 10-second pause before it opens the device again, so this
// case is slow. The listener tells COMMERROR and then COMMOK.
#include <gtest/gtest.h>

#include "panel_test_kit.h"
#include "technolifedom_children_kit.h"

using namespace tldtest;
using hvratest::PanelLine;

namespace {

constexpr const char* kDevice = "/dev/ttyTLD0";
constexpr auto kReopened = 40s;  // the 10-second pause, and a loaded machine

TEST(TechnolifedomSerialReopening, ListenerTellsTheLineGoingAndComingBack) {
    PanelLine line(kDevice);
    Child listener = serial_listener(section(kDevice));
    ASSERT_TRUE(listener.wait_for(kCommOk)) << listener.lines;
    line.unplug();
    ASSERT_TRUE(listener.wait_for(kCommOk + kCommError)) << listener.lines;
    line.plug();
    ASSERT_TRUE(listener.wait_for(kCommOk + kCommError + kCommOk, kReopened)) << listener.lines;
    ASSERT_TRUE(line.send(bytes_of("5546060000" "B80F040001")));
    EXPECT_TRUE(listener.wait_for("RECDGRAM|ANALOGIC|4|ANALOGICSETRESETREPLY|15|TECHNOLIFEdom_CHANNEL_OUT|1\n"))
        << listener.lines;
    // Whether the closed line reads as EIO or as end of file depends on when
    // the kernel has processed the hang-up; both restore the line.
    EXPECT_TRUE(listener.process.printed("read with error Input/output error - trying to restore serial communication") ||
                listener.process.printed("the peer has performed an unexpected shutdown - trying to restore serial communication"))
        << listener.process.output();
}

}  // namespace

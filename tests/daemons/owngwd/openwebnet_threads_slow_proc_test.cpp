// A gateway that leaves a command unanswered for the whole 30 s answer wait:
// the command session is marked broken, the link closes and opens again,
// and the frame goes out again on the new session.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "OpenWebNetClass.h"
#include "own_gateway_sim.h"
#include "testsupport.h"

using namespace hvratest;
using namespace std::chrono_literals;
using Sim = OwnGatewaySim;

namespace {

TEST(OpenWebNetThreadsSlowTest, AnUnansweredFrameBreaksTheSessionAndIsSentAgainOnTheNextOne) {
    Sim sim(Sim::Script{});
    Sim::Answer silence;
    silence.reply = "";
    silence.once = true;
    sim.answer("*1*1*21##", silence);
    OpenWebNetClass link;
    const int notify = link.ActivateNotify();
    link.SetCommunicationType(OpenWebNetClass::kIP);
    link.SetIPAddress("127.0.0.1");
    link.SetIPPort(sim.port());
    link.SetOWNPassword("12345");
    link.ActivateWriteNotify();
    link.EnableWrite(true);
    link.EnableRedirectWriteBufferToRead(true);
    link.StartReadThread();
    link.StartWriteThread();
    link.StartKeepAliveThread();
    link.StartKeepConnectThread();
    ASSERT_EQ(link.Open(), 1) << link.GetErrorString();
    link.OWN_Send("*1*1*21##");

    // The write side's status 1, announced on Notify.
    bool broken = false;
    wait_until(
        [&] {
            pollfd p{notify, POLLIN, 0};
            unsigned char m[4];
            while (poll(&p, 1, 0) == 1 && read(notify, m, sizeof m) == 4)
                if (m[0] == 4 && m[2] == 1) broken = true;
            return broken;
        },
        40s);
    ASSERT_TRUE(broken);
    EXPECT_TRUE(wait_for_syslog("OpenWebNetClass::LocalWriteThread() - No Answer from Gateway!"));
    ASSERT_TRUE(sim.wait_frames([](const auto& f) { return f.size() == 2; }, 20s));
    const auto frames = sim.frames();
    EXPECT_EQ(frames[0].connection, 1);
    EXPECT_EQ(frames[1].connection, 3);
    EXPECT_EQ(frames[1].text, "*1*1*21##");
    EXPECT_TRUE(sim.connections().at(1).closed_by_peer);
}

}  // namespace

// owngwd's lighting, automation and on/off libraries through the real core
// and the bus simulator: calls on their objects become frames and reports
// to the objects they reach, frames on the bus become reports per object.
#include "owngwd_lighting_fixture.h"

namespace {

class OwngwdLightingTest : public owngwdtest::LightingFixture {};

TEST_F(OwngwdLightingTest, CallsReachTheBusAndTheObjectsTheyAddress) {
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    struct Case {
        std::string caller, value;
        std::vector<std::string> reports;
        std::string frame;  // empty: nothing goes out
    };
    const Case cases[] = {
        // WHO 1: the group's other members first (the timed one off), then
        // the frame; its level-2 member is on another level
        {"101", "1", {"102=1", "103=1", "104=0"}, "*1*1*#1##"},
        {"102", "55", {}, "*1*5*11##"},
        {"102", "250", {}, "*1*10*11##"},
        {"102", "15", {}, "*1*2*11##"},
        {"109", "0", {}, "*1*0*1012##"},
        {"108", "1", {}, "*1*1*15#4#02##"},
        {"104", "1", {}, "*1*12*13##"},
        // the area reaches its points on its level, not the general object
        {"106", "0", {"102=0", "103=0", "104=0", "105=0"}, "*1*0*1##"},
        // a value that makes no frame tells no one
        {"101", "abc", {}, ""},
        // WHO 2: the group's member; 5 is no movement
        {"202", "2", {"201=2"}, "*2*2*#3##"},
        {"201", "0", {}, "*2*0*12##"},
        {"202", "5", {}, ""},
        // WHO 14: on for anything but "0"; its group objects make no frame
        {"141", "abc", {}, "*14*1*12##"},
        {"141", "0", {}, "*14*0*12##"},
        {"142", "1", {}, ""},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller + " " + c.value);
        proxy_->clear();
        EXPECT_EQ(call(c.caller, c.value), 0);
        if (!c.frame.empty()) expected.push_back(c.frame);
        EXPECT_TRUE(hvratest::wait_until([&] { return commands(false) == expected; }))
            << testing::PrintToString(commands());
        EXPECT_TRUE(reported(c.reports)) << testing::PrintToString(reports());
    }
    // The object out of range was never loaded: its call is no library's,
    // and the call after it shows that it sent nothing.
    proxy_->clear();
    EXPECT_EQ(call("110", "1"), 0);
    EXPECT_EQ(call("102", "1"), 0);
    expected.push_back("*1*1*11##");
    EXPECT_TRUE(hvratest::wait_until([&] { return commands(false) == expected; }))
        << testing::PrintToString(commands());
    EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
}

TEST_F(OwngwdLightingTest, BusFramesAreReportedToEachObjectTheyAddress) {
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    struct Case {
        std::string frame;
        std::vector<std::string> reports;  // in id order
    };
    const Case cases[] = {
        {"*1*1*11##", {"102=1"}},
        {"*1*0*0##", {"101=0", "102=0", "103=0", "104=0", "105=0", "106=0", "107=0", "108=0", "109=0", "111=0"}},
        {"*1*0*0#4#02##", {"108=0"}},
        {"*1*5*1##", {"102=50", "103=50", "105=0", "106=50"}},
        // the timed actuator keeps to its timer, the blinking one is off
        {"*1*1*13##", {}},
        {"*1*1*14##", {"105=0"}},
        {"*1*1*1012##", {"109=1"}},
        // a group frame is the group's, not a device at area 0
        {"*1*1*#1##", {"101=1", "102=1", "103=1"}},
        {"*#1*11*1*175*5##", {"102=70"}},
        {"*#1*11*1*103*5##", {"102=20"}},
        // a status request seen on the bus says nothing of a state
        {"*#1*11##", {}},
        // dimension 2 is passed on to the on/off library, which says on
        {"*#1*12*2*1*2##", {"141=1"}},
        // automation: movements in tens, never a stop; its group frame
        {"*2*1*12##", {"201=1"}},
        {"*2*3*12##", {"201=30"}},
        {"*2*0*12##", {}},
        {"*2*2*#3##", {"201=2", "202=2"}},
    };
    // Each frame is followed by one whose only report is known, so that a
    // frame that reports nothing is seen to be done with.
    const std::string marker = "*1*1*1012##";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        proxy_->clear();
        ASSERT_TRUE(sim.send_event({c.frame, marker}));
        std::vector<std::string> expected = c.reports;
        expected.push_back("109=1");
        EXPECT_TRUE(reported(expected)) << testing::PrintToString(reports());
    }
    EXPECT_TRUE(commands(false).empty()) << testing::PrintToString(commands());
}

}  // namespace

// The ECHOBUS poller's socket: the one request it serves, in any case, the
// word it refuses, the forms it leaves unanswered; SIGTERM ends it.
#include "echobus_poller_fixture.h"

#include <sys/wait.h>

using namespace echobustest;

namespace {

TEST_F(EchobusPoller, ServesTheRefreshAndRefusesOtherWords) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    EXPECT_EQ(exchange("Request: refreshpollinglist\n\n"), "Response Status: ECHP-0000\n\n");
    EXPECT_EQ(exchange("Request: REFRESHPOLLINGLIST\n"), "Response Status: ECHP-0000\n\n");
    EXPECT_EQ(exchange("Request: RELOAD\n\n"), "Response Status: ECHP-1101\n\n");
    EXPECT_TRUE(poller_.printed("error function 'RELOAD' not supported"));
    // Malformed: closed without an answer, and the poller serves on.
    EXPECT_EQ(exchange("Request: REFRESHPOLLINGLIST\nSectionName: X\n\n"), "");
    EXPECT_EQ(exchange("REFRESHPOLLINGLIST\n\n"), "");
    EXPECT_TRUE(poller_.printed("not parsed as 'Request: '"));
    EXPECT_EQ(exchange("Request: REFRESHPOLLINGLIST\n\n"), "Response Status: ECHP-0000\n\n");
    // No module: nothing polled.
    EXPECT_TRUE(polled().empty());
    kill(poller_.pid(), SIGTERM);
    EXPECT_EQ(hvratest::describe_status(poller_.wait()), "exit status 0");
    EXPECT_TRUE(poller_.printed("Total EchobusPoller request send: "));
}

}  // namespace

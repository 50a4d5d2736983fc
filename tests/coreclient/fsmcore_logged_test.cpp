// A caller's failure line after a request to the core: written once, with the
// code as its last value, only when the request failed; the code handed back.
#include <gtest/gtest.h>

#include <string>

#include "fsmcore_logged.h"
#include "testsupport.h"
#include "logging.h"

namespace {

TEST(FsmcoreLogged, WritesTheCallersLineOnlyOnFailure) {
    const int saved_level = ghvra_log_level;
    ghvra_log_level = 1;
    const struct {
        int rc;
        bool written;
    } cases[] = {{0, false}, {7, true}, {13, true}};
    for (const auto& c : cases) {
        int back = -1;
        const std::string log = hvratest::capture_stdout([&] {
            back = fsmcore_logged(c.rc, "H->f error processing object id %ld: cannot send request '%s' %.*s is %d",
                                  42L, "PING", 3, "xyz...");
        });
        EXPECT_EQ(back, c.rc);
        const std::string line = "H->f error processing object id 42: cannot send request 'PING' xyz is " +
                                 std::to_string(c.rc);
        EXPECT_EQ(log.find(line) != std::string::npos, c.written) << log;
        EXPECT_EQ(log.find("cannot send"), log.rfind("cannot send")) << "one line at most\n" << log;
    }
    ghvra_log_level = saved_level;
}

}  // namespace

// suite_pause's last step: a SIGTERM that arrives while the pause holds it
// (after the wait ran out, before the block ends) stops the daemon as the
// pause ends, not at the caller's next wait. No clock can place a signal in
// that window, so this program is linked with sigdelset wrapped (see
// CMakeLists.txt): the pause's own sigdelset, inside the held block, sends the
// SIGTERM, which then waits blocked as a late one does.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "suite_stop.h"

namespace {
volatile sig_atomic_t gsend_sigterm = 0;
}  // namespace

extern "C" int __real_sigdelset(sigset_t* set, int signo);
extern "C" int __wrap_sigdelset(sigset_t* set, int signo) {
    if (gsend_sigterm) {
        gsend_sigterm = 0;
        raise(SIGTERM);
    }
    return __real_sigdelset(set, signo);
}

namespace {

// The pause of no time waits for nothing: its whole block is the window.
TEST(SuitePauseDeathTest, ASigtermHeldUntilThePauseEndsStopsTheDaemonThere) {
    EXPECT_EXIT(
        {
            struct sigaction action {};
            action.sa_handler = suite_sigterm_handler;
            sigaction(SIGTERM, &action, nullptr);
            gsend_sigterm = 1;
            suite_pause(std::chrono::microseconds(0));
            // Reached only when the pause left the stop to a later wait.
            _exit(gsend_sigterm == 0 ? 3 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

// The keep-alive process in the sandbox, before a real core: its beat drives
// the core's checkpoints, it answers the watchdog's sign-of-life signal, and a
// flood of those signals does not push the beat back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "FSMCoreKeepAliveutil.h"
#include "fsmcore_client.h"
#include "core_fixture.h"
#include "fsmcore_requests.h"

using namespace coretest;
using hvratest::wait_until;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int request(std::string_view name) {
    return fsmcore_request(ghvra_fsmcommand_socket_file, name, {}, nullptr, FSMCORE_WAITTIME);
}

class KeepAlive : public CoreFixture {};

// The keep-alive process drives the checkpoints on its own: servants end and
// are reaped without any FSMCKEEPALIVE from the test.
TEST_F(KeepAlive, ProcessDrivesCheckpoints) {
    start_core();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(request(fsmreq::SERVICE_TEST), 0);
    Process keepalive = Process::fork_function([]() -> int {
        setpgid(0, 0);
        gverbose = 1;
        ghvra_log_level = 3;
        perform_FSMCoreKeepAlive(getppid());
    });
    EXPECT_TRUE(wait_until([&] { return servants().empty(); }, 20s)) << keepalive.output();

    // SIGRTMAX-3 is answered with PROCESSKEEPALIVERESPONSE to the core.
    kill(keepalive.pid(), SIGRTMAX - 3);
    EXPECT_TRUE(wait_until([&] {
        return contains(core_.output(), "[hvrad] Managing process keepalive response from 'FSMCoreKeepAlive'");
    })) << keepalive.output();

    kill(keepalive.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::exited_with(keepalive.wait(), 0));
    EXPECT_TRUE(contains(keepalive.output(), "[hvrad] Total KeepAlive request send: "));
}

// A watchdog that asks for signs of life more often than the keep-alive
// period must not hold the checkpoints off: the beat keeps its period.
TEST_F(KeepAlive, BeatHoldsUnderFrequentSignals) {
    start_core();
    Process keepalive = Process::fork_function([]() -> int {
        setpgid(0, 0);
        gverbose = 1;
        perform_FSMCoreKeepAlive(getppid());
    });
    const auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    const std::string checkpoint = "FSMC: Checkpoint operation status-> trasher process signaled";
    const std::string answered = "[hvrad] Managing process keepalive response from 'FSMCoreKeepAlive'";
    ASSERT_TRUE(wait_until([&] { return contains(keepalive.output(), "FSMCoreKeepAlive service loop started"); }))
        << keepalive.output();
    const size_t before = count(core_.output(), checkpoint);
    // Every 100 ms for 3.5 s: ten times the beat of one second.
    const auto end = std::chrono::steady_clock::now() + 3500ms;
    while (std::chrono::steady_clock::now() < end) {
        kill(keepalive.pid(), SIGRTMAX - 3);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(count(core_.output(), checkpoint) - before, 2u) << keepalive.output();
    // Each signal is answered, though the answers may trail the flood.
    EXPECT_TRUE(wait_until([&] { return count(core_.output(), answered) >= 10; })) << keepalive.output();
}

}  // namespace

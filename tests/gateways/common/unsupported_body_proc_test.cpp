// The body of a gateway a build does not carry: its one line, then a sleep of
// 30 seconds at a time, and SIGTERM ends it (no handler of its own).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>

#include "logging.h"
#include "emulation.h"
#include "panel_test_kit.h"
#include "process_under_test.h"
#include "unsupported_body.h"

namespace {

// The seconds `pid` asked to sleep, read from the request it waits in; -1
// when it waits in something else.
long sleeping_seconds(pid_t pid) {
    std::ifstream calls("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string clock, flags, request;
    if (!(calls >> number >> clock >> flags >> request) || number != SYS_clock_nanosleep) return -1;
    std::ifstream memory("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
    memory.seekg(static_cast<std::streamoff>(std::stoull(request, nullptr, 16)));
    timespec asked{};
    return memory.read(reinterpret_cast<char*>(&asked), sizeof asked) ? static_cast<long>(asked.tv_sec) : -1;
}

TEST(UnsupportedBody, SaysSoThenSleepsThirtySecondsAtATime) {
    if (hvratest::under_emulation()) GTEST_SKIP() << hvratest::kNoSyscallOfChildren;
    hvratest::Process body = hvratest::Process::start_body("unsupported body", []() -> int {
        gverbose = 1;
        ghvra_log_level = 1;
        gwskel::unsupported_in_this_version("ECHOBUSGatewayutil->perform_ECHOBUSGateway");
    });
    ASSERT_TRUE(body.ready(
        hvratest::prints("entering ECHOBUSGatewayutil->perform_ECHOBUSGateway: unsupported in this version")));
    long seconds = -1;
    ASSERT_TRUE(hvratest::wait_until([&] { return (seconds = sleeping_seconds(body.pid())) >= 0; }));
    EXPECT_EQ(seconds, 30);
    kill(body.pid(), SIGTERM);
    EXPECT_TRUE(hvratest::killed_by(body.wait(), SIGTERM));
}

}  // namespace

// The suite's timed waits last as long as they are told, on every target:
// a fortified ppoll of glibc 2.36 read a 64-bit timespec as a 32-bit one on
// armhf and i386 and took a wait under a second for none.
#include "timed_poll.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "unique_fd.h"

namespace {

using namespace std::chrono_literals;

TEST(TimedPoll, AWaitOnAQuietPipeLastsItsTimeAndAReadyOneEndsAtOnce) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const UniqueFd reader(ends[0]);
    const UniqueFd writer(ends[1]);
    for (const std::chrono::nanoseconds wait : {std::chrono::nanoseconds(300ms), std::chrono::nanoseconds(1200ms)}) {
        SCOPED_TRACE(std::to_string(wait.count() / 1000000) + " ms");
        pollfd watched{reader.get(), POLLIN, 0};
        const timespec limit{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(timed_ppoll(&watched, 1, &limit, nullptr), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - start, wait);
    }
    ASSERT_EQ(write(writer.get(), "x", 1), 1);
    pollfd watched{reader.get(), POLLIN, 0};
    const timespec limit{10, 0};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(timed_ppoll(&watched, 1, &limit, nullptr), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace

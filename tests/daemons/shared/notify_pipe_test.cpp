// The notify pipe of the device links: made once and kept until disabled, a
// reader's hold that outlives a disable, records whole in their byte order,
// and what a send does when the reader lets the pipe fill (also when a
// signal comes while it waits).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "device_link.h"
#include "emulation.h"
#include "testsupport.h"

namespace {

using devlink::NotifyPipe;

// Every byte waiting on `fd` now.
std::vector<uint8_t> drain(int fd) {
    std::vector<uint8_t> bytes;
    pollfd p{fd, POLLIN, 0};
    uint8_t chunk[4096];
    while (poll(&p, 1, 0) == 1) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(NotifyPipe, MadeOnceKeptUntilDisabledAndHeldByItsReader) {
    NotifyPipe pipe(nullptr);
    EXPECT_FALSE(pipe.enabled());
    EXPECT_EQ(pipe.hold().fd, -1);
    EXPECT_FALSE(pipe.send_halves(1, 2).enabled) << "off: nothing is written";
    EXPECT_FALSE(pipe.disable());

    const int fd = pipe.enable();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(pipe.enabled());
    EXPECT_EQ(pipe.enable(), fd) << "a second enable keeps the pipe";

    // A reader waiting on the pipe keeps its ends: the disable under it
    // closes nothing it polls, nor frees the number for the next pipe.
    std::optional<NotifyPipe::Held> held = pipe.hold();
    EXPECT_EQ(held->fd, fd);
    EXPECT_TRUE(pipe.disable());
    EXPECT_FALSE(pipe.enabled());
    EXPECT_EQ(pipe.hold().fd, -1);
    EXPECT_TRUE(is_open(fd));
    const int next = pipe.enable();
    EXPECT_NE(next, fd);
    held.reset();
    EXPECT_FALSE(is_open(fd)) << "closed once the last reader let go";
    EXPECT_TRUE(pipe.disable());
    EXPECT_FALSE(is_open(next));
}

TEST(NotifyPipe, RecordsGoWholeInTheirOrder) {
    NotifyPipe pipe(nullptr);
    const int fd = pipe.enable();
    ASSERT_GE(fd, 0);
    const NotifyPipe::Sent sent = pipe.send_halves(0x0201, 0xFF03);
    EXPECT_TRUE(sent.enabled);
    EXPECT_EQ(sent.written, 4);
    const uint8_t record[6] = {0, 1, 0, 5, 0, 0x82};
    EXPECT_EQ(pipe.send(record).written, 6);
    EXPECT_EQ(drain(fd), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0xFF, 0, 1, 0, 5, 0, 0x82}));
    const uint8_t halves[2] = {0x03, 0xFF};
    EXPECT_EQ(NotifyPipe::half(halves), 0xFF03);

    // Records of one kind sent together are one write: a reader that has the
    // first has them all.
    EXPECT_EQ(pipe.send_halves(7, 1, 3).written, 12);
    uint8_t got[64];
    EXPECT_EQ(read(fd, got, sizeof got), 12);
    EXPECT_EQ(std::vector<uint8_t>(got + 8, got + 12), (std::vector<uint8_t>{7, 0, 1, 0}));
}

// Makes the pipe of one page and fills it with 4-byte records until it
// takes no more; gives the bytes it holds.
size_t fill(NotifyPipe& pipe, int fd) {
    EXPECT_GE(fcntl(fd, F_SETPIPE_SZ, 4096), 4096);
    const int size = fcntl(fd, F_GETPIPE_SZ);
    for (int i = 0; i < size / 4; ++i) EXPECT_EQ(pipe.send_halves(1, 1).written, 4);
    return static_cast<size_t>(size);
}

TEST(NotifyPipe, AFullPipeFailsTheSendOrHoldsItAsItWasMade) {
    NotifyPipe failing("Notify", NotifyPipe::WhenFull::Fail);
    fill(failing, failing.enable());
    const NotifyPipe::Sent refused = failing.send_halves(2, 2);
    EXPECT_TRUE(refused.enabled);
    EXPECT_EQ(refused.written, -1);
    EXPECT_EQ(refused.error, EAGAIN);
    EXPECT_EQ(failing.write_failure(refused.error),
              "Error calling LowWrite() in SendNotify : (11: \"Resource temporarily unavailable\"");
    // Records sent together go whole or not at all: room for one takes none of two.
    uint8_t one[4];
    ASSERT_EQ(read(failing.hold().fd, one, sizeof one), 4);
    EXPECT_EQ(failing.send_halves(3, 3, 2).written, -1);
    const std::vector<uint8_t> left = drain(failing.hold().fd);
    EXPECT_EQ(left.size() % 4, 0u);
    EXPECT_EQ(std::count(left.begin(), left.end(), 3), 0) << "no part of the two refused records";
    EXPECT_EQ(failing.send_halves(3, 3, 2).written, 8) << "and they go once there is room";

    // The other kind loses no record: its send waits until the reader made room.
    NotifyPipe waiting(nullptr, NotifyPipe::WhenFull::Wait);
    const int fd = waiting.enable();
    const size_t held = fill(waiting, fd);
    auto sent = std::async(std::launch::async, [&] { return waiting.send_halves(2, 2); });
    std::vector<uint8_t> read;
    pollfd p{fd, POLLIN, 0};
    while (read.size() < held + 4 && poll(&p, 1, 10000) == 1) {
        const std::vector<uint8_t> more = drain(fd);
        read.insert(read.end(), more.begin(), more.end());
    }
    EXPECT_EQ(sent.get().written, 4);
    ASSERT_EQ(read.size(), held + 4);
    EXPECT_EQ(std::vector<uint8_t>(read.end() - 4, read.end()), (std::vector<uint8_t>{2, 0, 2, 0}));
}

// A signal whose handler does not restart calls, taken by a thread that
// waits in a send on a full pipe: the send goes on waiting, and its record
// is neither lost nor reported as failed.
std::atomic<bool> g_signalled{false};
void take_signal(int) { g_signalled = true; }

TEST(NotifyPipe, ASignalUnderAWaitingSendLosesNothing) {
    // The sender's system call is read from /proc, which shows the
    // emulator's calls under qemu-user, not the program's.
    if (hvratest::under_emulation()) GTEST_SKIP() << "qemu-user shows its own system calls in /proc";
    struct sigaction handler {};
    handler.sa_handler = take_signal;
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR1, &handler, &before), 0);
    NotifyPipe waiting(nullptr, NotifyPipe::WhenFull::Wait);
    const int fd = waiting.enable();
    const size_t held = fill(waiting, fd);
    std::atomic<pid_t> sender{0};
    auto sent = std::async(std::launch::async, [&] {
        sender = gettid();
        return waiting.send_halves(3, 3);
    });
    // Signalled only once it sleeps in its write.
    const bool sleeps = hvratest::wait_until([&] {
        const pid_t tid = sender;
        if (tid == 0) return false;
        std::ifstream state("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        return state >> number && number == SYS_write;
    });
    if (!sleeps) {
        // Room for the waiting send, so that its thread ends and the test
        // fails instead of waiting for it for ever.
        drain(fd);
        sent.get();
        FAIL() << "the send never slept in its write";
    }
    ASSERT_EQ(syscall(SYS_tgkill, getpid(), sender.load(), SIGUSR1), 0);
    // Room made before the signal was taken would end the write first.
    ASSERT_TRUE(hvratest::wait_until([] { return g_signalled.load(); }));
    std::vector<uint8_t> read;
    pollfd p{fd, POLLIN, 0};
    while (read.size() < held + 4 && poll(&p, 1, 10000) == 1) {
        const std::vector<uint8_t> more = drain(fd);
        read.insert(read.end(), more.begin(), more.end());
    }
    const NotifyPipe::Sent result = sent.get();
    EXPECT_EQ(result.written, 4) << "error " << result.error;
    ASSERT_EQ(read.size(), held + 4);
    EXPECT_EQ(std::vector<uint8_t>(read.end() - 4, read.end()), (std::vector<uint8_t>{3, 0, 3, 0}));
    sigaction(SIGUSR1, &before, nullptr);
}

}  // namespace

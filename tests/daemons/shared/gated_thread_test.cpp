// The gated thread's waits on a descriptor: readiness, the time running out,
// a kick from the owner (a stop, an exit asked), a kick left over from a
// thread before, and a descriptor that is none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>

#include "device_link.h"
#include "unique_fd.h"

namespace {

using namespace std::chrono_literals;
using Wake = devlink::GatedThread::Wake;

// Runs `step` once as the thread's body and gives what it returned.
template <class Step>
Wake run_once(devlink::GatedThread& thread, Step step) {
    std::promise<Wake> woke;
    auto got = woke.get_future();
    EXPECT_TRUE(thread.create([&] { woke.set_value(step()); }, false));
    if (got.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "the wait did not end";
        thread.destroy();
        return Wake::Failed;
    }
    const Wake wake = got.get();
    thread.destroy();  // joined before `woke` goes
    return wake;
}

TEST(GatedThread, AWaitOnADescriptorEndsAsItsCauseSays) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const UniqueFd read_end(ends[0]);
    const UniqueFd write_end(ends[1]);
    devlink::GatedThread thread;

    EXPECT_EQ(run_once(thread, [&] { return thread.wait_readable(read_end.get(), 20ms); }), Wake::Timeout);
    EXPECT_EQ(run_once(thread, [&] { return thread.wait_readable(-1, 20ms); }), Wake::Timeout) << "a pause";

    ASSERT_EQ(write(write_end.get(), "x", 1), 1);
    EXPECT_EQ(run_once(thread, [&] { return thread.wait_readable(read_end.get(), 20s); }), Wake::Ready);
    char byte;
    ASSERT_EQ(read(read_end.get(), &byte, 1), 1);

    // A kick while the thread waits ends the wait at once, and is taken.
    std::atomic<bool> waiting{false};
    const auto kicked = std::async(std::launch::async, [&] {
        while (!waiting) std::this_thread::sleep_for(1ms);
        thread.kick();
    });
    EXPECT_EQ(run_once(thread, [&] {
                  waiting = true;
                  const Wake first = thread.wait_readable(read_end.get(), 20s);
                  return first == Wake::Kicked ? thread.wait_readable(read_end.get(), 20ms) : Wake::Failed;
              }),
              Wake::Timeout)
        << "the kick ended the first wait and was taken by it";

    // An exit asked is a kick too; a kick left pending when a thread ended
    // does not reach the next one.
    EXPECT_TRUE(thread.create([&] { thread.pass_gate(); }, true));
    thread.kick();
    thread.destroy();
    EXPECT_EQ(run_once(thread, [&] { return thread.wait_readable(-1, 20ms); }), Wake::Timeout);
    EXPECT_TRUE(thread.create([&] { thread.wait_readable(read_end.get(), 20s); }, false));
    const auto asked = std::chrono::steady_clock::now();
    thread.destroy();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << "the exit ended the wait";

    EXPECT_EQ(run_once(thread, [&] { return thread.wait_readable(1 << 20, 20ms); }), Wake::Failed)
        << "no descriptor";
}

TEST(GatedThread, TheGateIsOpenOrClosed) {
    devlink::GatedThread thread;
    ASSERT_TRUE(thread.create([&] {
        while (thread.pass_gate()) std::this_thread::sleep_for(1ms);
    }, true));
    EXPECT_FALSE(thread.gate_open());
    thread.open_gate();
    EXPECT_TRUE(thread.gate_open());
    thread.close_gate();
    EXPECT_FALSE(thread.gate_open());
    thread.destroy();
}

}  // namespace

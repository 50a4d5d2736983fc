// The shared wait loop: order of service, descriptors that change during a
// wake-up, the idle step, the signal work that runs outside the handler, and
// the nested wait of a handler that waits for a signal.
#include "server_loop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "self_pipe.h"
#include "unique_fd.h"

namespace {

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
    Pipe() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        read_end.reset(ends[0]);
        write_end.reset(ends[1]);
    }
    void put(const std::string& text) const {
        ASSERT_EQ(write(write_end.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::string take() const {
        char buf[64];
        const ssize_t n = read(read_end.get(), buf, sizeof buf);
        return n > 0 ? std::string(buf, n) : std::string();
    }
};

// Every case with poll and with epoll (wait_with_epoll before the first
// descriptor: the set takes each as it comes).
class EitherWait : public testing::TestWithParam<bool> {
protected:
    void wait_as_asked(ServerLoop& loop) const {
        if (GetParam()) loop.wait_with_epoll();
    }
};
INSTANTIATE_TEST_SUITE_P(ServerLoop, EitherWait, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "Epoll" : "Poll"; });

TEST_P(EitherWait, ServesReadyDescriptorsInTheOrderTheyWereAdded) {
    Pipe a, b, c;
    ServerLoop loop;
    wait_as_asked(loop);
    std::vector<std::string> served;
    loop.watch(c.read_end.get(), [&] { served.push_back("c" + c.take()); });
    loop.watch(a.read_end.get(), [&] { served.push_back("a" + a.take()); });
    // b removes c in the same wake-up: c must not be served in it.
    loop.watch(b.read_end.get(), [&] {
        served.push_back("b" + b.take());
        loop.unwatch(c.read_end.get());
        loop.stop();
    });
    a.put("1");
    b.put("2");
    c.put("3");
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(served, (std::vector<std::string>{"c3", "a1", "b2"}));

    // The removed descriptor stays unserved, the others are served again.
    served.clear();
    loop.watch(a.read_end.get(), [&] {
        served.push_back("a" + a.take());
        loop.stop();
    });
    a.put("4");
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(served, (std::vector<std::string>{"a4"}));
    EXPECT_FALSE(loop.watching(c.read_end.get()));
}

TEST_P(EitherWait, ReplacedDescriptorKeepsItsPlaceAndHandler) {
    Pipe first, second, other;
    ServerLoop loop;
    wait_as_asked(loop);
    std::vector<std::string> served;
    int fifo = first.read_end.get();
    loop.watch(fifo, [&] {
        served.push_back("fifo");
        if (fifo == first.read_end.get()) {
            // Reopened: the new descriptor is served from the next wake-up on.
            loop.replace(fifo, second.read_end.get());
            fifo = second.read_end.get();
            first.take();
        } else {
            second.take();
            loop.stop();
        }
    });
    loop.watch(other.read_end.get(), [&] { served.push_back("other" + other.take()); });
    first.put("1");
    second.put("2");
    other.put("3");
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(served, (std::vector<std::string>{"fifo", "other3", "fifo"}));
    EXPECT_FALSE(loop.replace(first.read_end.get(), 99));
}

TEST_P(EitherWait, ParkedEntryIsNotWaitedForAndComesBackInItsPlace) {
    Pipe fifo, reopened, other;
    ServerLoop loop;
    wait_as_asked(loop);
    std::vector<std::string> served;
    loop.watch(fifo.read_end.get(), [&] { served.push_back("fifo" + reopened.take()); });
    loop.watch(other.read_end.get(), [&] {
        served.push_back("other" + other.take());
        if (served.size() == 1) {
            // Back with a descriptor: served first again from the next wake-up on.
            ASSERT_TRUE(loop.replace(-1, reopened.read_end.get()));
            reopened.put("2");
            other.put("3");
        } else {
            loop.stop();
        }
    });
    // Parked with a byte waiting in its old descriptor: never served for it.
    ASSERT_TRUE(loop.replace(fifo.read_end.get(), -1));
    fifo.put("x");
    other.put("1");
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(served, (std::vector<std::string>{"other1", "fifo2", "other3"}));
}

TEST_P(EitherWait, TimeoutRunsTheHooksAndTheIdleStep) {
    Pipe a;
    ServerLoop loop;
    wait_as_asked(loop);
    std::vector<std::string> events;
    loop.set_timeout(std::chrono::microseconds(500));
    loop.before_first_wait([&] { events.push_back("first"); });
    loop.after_wake([&](const ServerLoop::Wake& w) {
        events.push_back(w.timed_out ? "timeout" : "ready" + std::to_string(w.ready));
    });
    int idles = 0;
    loop.on_idle([&] {
        events.push_back("idle");
        if (++idles == 2) a.put("x");
    });
    loop.watch(a.read_end.get(), [&] {
        events.push_back("served" + a.take());
        loop.stop();
    });
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"first", "timeout", "idle", "timeout", "idle", "ready1", "servedx"}));
}

// The idle step comes a timeout after the last wake-up, however many came
// before it, and again a timeout after the wake-up that followed it. A peer
// writes at its own pace, faster than the timeout; a guard ends the loop
// should an idle step never come.
TEST_P(EitherWait, EachWakeUpMovesTheIdleStepOn) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    constexpr auto kTimeout = 300ms;
    Pipe a, guard;
    ServerLoop loop;
    wait_as_asked(loop);
    loop.set_timeout(kTimeout);
    std::vector<Clock::time_point> served, idles;
    loop.watch(a.read_end.get(), [&] {
        a.take();
        served.push_back(Clock::now());
    });
    loop.watch(guard.read_end.get(), [&] {
        guard.take();
        loop.stop();
    });
    loop.on_idle([&] {
        idles.push_back(Clock::now());
        if (idles.size() == 1) a.put("again");
        if (idles.size() == 2) loop.stop();
    });
    std::thread peer([&] {
        for (int i = 0; i < 4; ++i) {
            std::this_thread::sleep_for(kTimeout / 3);
            a.put("x");
        }
    });
    std::mutex over_lock;
    std::condition_variable over_told;
    bool over = false;
    std::thread guarding([&] {
        std::unique_lock<std::mutex> held(over_lock);
        if (!over_told.wait_for(held, 20s, [&] { return over; })) guard.put("stop");
    });
    const int ran = loop.run();
    peer.join();
    {
        const std::lock_guard<std::mutex> held(over_lock);
        over = true;
    }
    over_told.notify_all();
    guarding.join();
    ASSERT_EQ(ran, 0);
    ASSERT_EQ(idles.size(), 2u) << "an idle step never came";
    ASSERT_EQ(served.size(), 5u);
    // Every idle step a timeout after the last wake-up before it.
    EXPECT_GE(idles[0] - served[3], kTimeout);
    EXPECT_GE(idles[1] - served[4], kTimeout);
    EXPECT_LT(idles[0] - served[3], 10s);
    EXPECT_LT(idles[1] - served[4], 10s);
}

// A timeout made shorter between two runs counts from the next run's
// first wait, whatever the longer one had set up before.
TEST_P(EitherWait, AShorterTimeoutHoldsAtTheNextRun) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    Pipe a;
    ServerLoop loop;
    wait_as_asked(loop);
    loop.set_timeout(30s);
    loop.watch(a.read_end.get(), [&] {
        a.take();
        loop.stop();
    });
    a.put("x");
    ASSERT_EQ(loop.run(), 0);
    loop.set_timeout(100ms);
    loop.on_idle([&] { loop.stop(); });
    const auto start = Clock::now();
    ASSERT_EQ(loop.run(), 0);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 10s);
}

TEST_P(EitherWait, SignalWorkRunsInTheLoopBeforeTheDescriptors) {
    Pipe a;
    ServerLoop loop;
    wait_as_asked(loop);
    std::vector<std::string> events;
    ASSERT_TRUE(loop.on_signal(SIGUSR1, [&] { events.push_back("usr1"); }));
    ASSERT_TRUE(loop.on_signal(SIGUSR2, [&] {
        events.push_back("usr2");
        loop.stop();
    }));
    loop.watch(a.read_end.get(), [&] { events.push_back("a" + a.take()); });
    loop.after_wake([&](const ServerLoop::Wake& w) {
        events.push_back(std::string("wake") + (w.signals ? "+sig" : "") + std::to_string(w.ready));
    });
    loop.before_first_wait([&] {
        a.put("1");
        // Both arrive before the wait; each runs once in the same wake-up.
        raise(SIGUSR2);
        raise(SIGUSR1);
        raise(SIGUSR1);
    });
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"wake+sig1", "usr1", "usr2"}));
    signal(SIGUSR1, SIG_DFL);
    signal(SIGUSR2, SIG_DFL);
}

// The swapper's unlock signal: a handler of one's own that frees what the
// nested wait tests, then wakes the loop.
volatile sig_atomic_t unlocked = 0;
void unlock_handler(int signo) {
    unlocked = 1;
    SelfPipe::wake(signo);
}

TEST_P(EitherWait, NestedWaitServesEverySignalUntilItsConditionHolds) {
    Pipe a, b;
    ServerLoop loop;
    wait_as_asked(loop);
    std::vector<std::string> events;
    unlocked = 0;
    ASSERT_TRUE(loop.on_signal(SIGUSR1, [&] {
        events.push_back("usr1");
        // A second signal, caught while the nested wait goes on.
        raise(SIGHUP);
    }));
    ASSERT_TRUE(loop.on_signal(SIGHUP, [&] {
        events.push_back("hup");
        raise(SIGUSR2);
    }));
    struct sigaction action {};
    action.sa_handler = unlock_handler;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &action, nullptr), 0);
    loop.after_wake([&](const ServerLoop::Wake&) { events.push_back("wake"); });

    loop.watch(a.read_end.get(), [&] {
        events.push_back("a" + a.take());
        // Ready all through the nested wait, and served only after it.
        b.put("2");
        int checks = 0;
        const auto end = loop.wait_until([&] {
            // Arrives between the first check and the first wait: not lost.
            if (++checks == 1) raise(SIGUSR1);
            events.push_back(unlocked ? "check:free" : "check:held");
            return unlocked != 0;
        });
        events.push_back(end == ServerLoop::WaitEnd::Held ? "held" : "other end");
    });
    // The outer loop goes on after the nested wait: b, then a signal's work.
    loop.watch(b.read_end.get(), [&] {
        events.push_back("b" + b.take());
        raise(SIGALRM);
    });
    ASSERT_TRUE(loop.on_signal(SIGALRM, [&] {
        events.push_back("alrm");
        loop.stop();
    }));
    a.put("1");
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"wake", "a1", "check:held", "usr1", "check:held", "hup", "check:free",
                                                "held", "wake", "b2", "wake", "alrm"}));
    for (const int signo : {SIGUSR1, SIGUSR2, SIGHUP, SIGALRM}) signal(signo, SIG_DFL);
}

TEST_P(EitherWait, NestedWaitEndsAtItsDeadlineOrWhenTheLoopStops) {
    ServerLoop loop;
    wait_as_asked(loop);
    ASSERT_TRUE(SelfPipe::ensure_open());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loop.wait_until([] { return false; }, start + std::chrono::milliseconds(20)),
              ServerLoop::WaitEnd::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));

    // A signal's work that stops the loop ends the nested wait, and run()
    // after the handler that waited.
    Pipe a;
    std::vector<std::string> events;
    ASSERT_TRUE(loop.on_signal(SIGUSR1, [&] { loop.stop(); }));
    loop.watch(a.read_end.get(), [&] {
        a.take();
        raise(SIGUSR1);
        const auto end = loop.wait_until([] { return false; });
        events.push_back(end == ServerLoop::WaitEnd::Stopped ? "stopped" : "other end");
    });
    a.put("1");
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"stopped"}));
    // The stop belonged to that run: a later nested wait still waits.
    EXPECT_EQ(loop.wait_until([] { return false; }, std::chrono::steady_clock::now()), ServerLoop::WaitEnd::TimedOut);
    signal(SIGUSR1, SIG_DFL);
}

// With poll only: epoll is not told of a closed descriptor (see wait_with_epoll).
TEST(ServerLoop, ClosedDescriptorIsDroppedInsteadOfSpinning) {
    Pipe a;
    ServerLoop loop;
    int fd = dup(a.read_end.get());
    loop.watch(fd, [] { FAIL() << "a closed descriptor was served"; });
    close(fd);
    loop.set_timeout(std::chrono::milliseconds(1));
    loop.on_idle([&] { loop.stop(); });
    ASSERT_EQ(loop.run(), 0);
    EXPECT_FALSE(loop.watching(fd));
}

// Descriptors watched before the change to epoll are in its set, served in
// their order; one that epoll cannot watch (a regular file) turns the loop
// back to poll, which serves it as before.
TEST(ServerLoop, EpollTakesWhatIsWatchedAndGivesWayToPollForAFile) {
    Pipe a, b;
    ServerLoop loop;
    std::vector<std::string> served;
    loop.watch(b.read_end.get(), [&] { served.push_back("b" + b.take()); });
    loop.watch(a.read_end.get(), [&] {
        served.push_back("a" + a.take());
        loop.stop();
    });
    loop.wait_with_epoll();
    a.put("1");
    b.put("2");
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(served, (std::vector<std::string>{"b2", "a1"}));

    char name[] = "/tmp/server-loop-XXXXXX";
    const UniqueFd file(mkstemp(name));
    ASSERT_TRUE(file);
    unlink(name);
    served.clear();
    loop.watch(file.get(), [&] {
        served.push_back("file");
        loop.unwatch(file.get());
        loop.stop();
    });
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(served, (std::vector<std::string>{"file"}));
    a.put("3");
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(served, (std::vector<std::string>{"file", "a3"}));
}

// A child forked from a process whose loop waits with epoll changes only a
// set of its own: what it removes and adds, its parent still waits for as
// before.
TEST(ServerLoop, ForkedChildWaitsOnASetOfItsOwn) {
    Pipe a, b, done;
    ServerLoop loop;
    loop.wait_with_epoll();
    std::vector<std::string> served;
    loop.watch(a.read_end.get(), [&] {
        served.push_back("a" + a.take());
        loop.stop();
    });
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        loop.unwatch(a.read_end.get());
        bool b_served = false;
        loop.watch(b.read_end.get(), [&] {
            b.take();
            b_served = true;
            loop.stop();
        });
        b.put("x");
        _exit(loop.run() == 0 && b_served ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // a is still in the parent's set, and b, which the child added, is not.
    loop.set_timeout(std::chrono::milliseconds(200));
    loop.on_idle([&] {
        served.push_back("idle");
        loop.stop();
    });
    a.put("1");
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(served, (std::vector<std::string>{"a1"}));
    served.clear();
    b.put("y");
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(served, (std::vector<std::string>{"idle"}));
    EXPECT_EQ(b.take(), "y");
}

// The idle timer of a loop that waits with epoll is its own in a forked
// child too: the child's loop, with a longer timeout, armed after the
// parent's, does not put the parent's idle step off.
TEST(ServerLoop, ForkedChildArmsAnIdleTimerOfItsOwn) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    Pipe a, b;
    ServerLoop loop;
    loop.wait_with_epoll();
    loop.set_timeout(200ms);
    int idles = 0;
    loop.on_idle([&] {
        ++idles;
        loop.stop();
    });
    // One idle step first: the parent's timer exists and has fired.
    ASSERT_EQ(loop.run(), 0);
    ASSERT_EQ(idles, 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // After the parent armed its timer for its next wait.
        std::this_thread::sleep_for(50ms);
        loop.set_timeout(30s);
        loop.on_idle([] {});
        loop.watch(b.read_end.get(), [&] {
            b.take();
            loop.stop();
        });
        b.put("x");
        _exit(loop.run() == 0 ? 0 : 1);
    }
    const auto start = Clock::now();
    ASSERT_EQ(loop.run(), 0);
    const auto took = Clock::now() - start;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(idles, 2);
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 10s) << "the child's timer put the parent's idle step off";
}

// A descriptor closed while watched, whose file another descriptor keeps:
// epoll still tells it under its old number; the loop makes its set anew
// instead of serving it or spinning.
TEST(ServerLoop, EpollSetHoldingAClosedDescriptorIsMadeAnew) {
    Pipe a, b;
    ServerLoop loop;
    loop.wait_with_epoll();
    const int copy = dup(a.read_end.get());
    ASSERT_GE(copy, 0);
    loop.watch(copy, [] { FAIL() << "a closed descriptor was served"; });
    int wakes = 0;
    loop.after_wake([&](const ServerLoop::Wake&) { ++wakes; });
    // Runs at every return of the wait: a loop that spun on the stale
    // descriptor would return thousands of times.
    int returns = 0;
    loop.add_deadlines(&returns, [] { return std::nullopt; }, [&] { ++returns; });
    loop.watch(b.read_end.get(), [&] {
        b.take();
        loop.stop();
    });
    close(copy);
    loop.unwatch(copy);  // too late for epoll: its file is open under a.read_end
    a.put("x");
    loop.set_timeout(std::chrono::milliseconds(20));
    loop.on_idle([&] { b.put("1"); });
    ASSERT_EQ(loop.run(), 0);
    // One timeout (no wake-up for the stale descriptor), then b.
    EXPECT_EQ(wakes, 2);
    EXPECT_LE(returns, 4);
    EXPECT_EQ(a.take(), "x");
}

}  // namespace

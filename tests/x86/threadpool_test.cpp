// The worker thread pool: creation limits, workers made on demand up to the
// maximum, lingering, waiting, and destruction with idle workers, with jobs
// that no worker could take, and with a job cancelled inside a wait while
// jobs are queued behind it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <mutex>

#include "testsupport.h"
#include "threadpoolutil.h"

namespace threadpool_test {
namespace {

// Counts of one pool, read under its mutex.
struct Counts {
    int nthreads, idle;
};
Counts counts(thr_pool_t* pool) {
    pthread_mutex_lock(&pool->pool_mutex);
    const Counts c{pool->pool_nthreads, pool->pool_idle};
    pthread_mutex_unlock(&pool->pool_mutex);
    return c;
}

// Jobs that hold until the test opens the gate; they count starts and ends.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int open = 0;  // jobs allowed to finish
    std::atomic<int> started{0}, finished{0};

    static void* job(void* arg) {
        auto* g = static_cast<Gate*>(arg);
        ++g->started;
        std::unique_lock lock(g->m);
        g->cv.wait(lock, [g] { return g->open > 0; });
        --g->open;
        lock.unlock();
        ++g->finished;
        return nullptr;
    }
    void let_one_finish() {
        std::lock_guard lock(m);
        ++open;
        cv.notify_all();
    }
};

void* count_job(void* arg) {
    ++*static_cast<std::atomic<int>*>(arg);
    return nullptr;
}

TEST(ThreadPool, CreateRefusesBadLimitsAndStartsNoThread) {
    struct Case {
        unsigned min, max;
        bool made;
    };
    for (const Case c : {Case{0, 0, false}, Case{3, 2, false}, Case{0, 1, true}, Case{2, 2, true}}) {
        SCOPED_TRACE(testing::Message() << c.min << "," << c.max);
        errno = 0;
        thr_pool_t* pool = thr_pool_create(c.min, c.max, 10, nullptr);
        EXPECT_EQ(pool != nullptr, c.made);
        if (!pool) {
            EXPECT_EQ(errno, EINVAL);
            continue;
        }
        EXPECT_EQ(counts(pool).nthreads, 0);
        int detached = 0;
        pthread_attr_getdetachstate(&pool->pool_attr, &detached);
        EXPECT_EQ(detached, PTHREAD_CREATE_DETACHED);
        thr_pool_destroy(pool);
    }
}

TEST(ThreadPool, ThreeJobsOnTwoWorkersTheThirdWhenOneIsDone) {
    thr_pool_t* pool = thr_pool_create(0, 2, 10, nullptr);
    ASSERT_NE(pool, nullptr);
    Gate gate;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(thr_pool_queue(pool, Gate::job, &gate), 0);
    ASSERT_TRUE(hvratest::wait_until([&] { return gate.started == 2; }));
    EXPECT_EQ(counts(pool).nthreads, 2);
    EXPECT_EQ(gate.started, 2) << "the third waits for a worker";
    gate.let_one_finish();
    ASSERT_TRUE(hvratest::wait_until([&] { return gate.started == 3; }));
    EXPECT_EQ(counts(pool).nthreads, 2);
    gate.let_one_finish();
    gate.let_one_finish();
    thr_pool_wait(pool);
    EXPECT_EQ(gate.finished, 3);
    thr_pool_destroy(pool);
}

TEST(ThreadPool, LingerZeroEndsSpareWorkersAndTheMinimumStays) {
    for (const unsigned minimum : {0u, 1u}) {
        SCOPED_TRACE(minimum);
        thr_pool_t* pool = thr_pool_create(minimum, 1, 0, nullptr);
        ASSERT_NE(pool, nullptr);
        std::atomic<int> ran{0};
        ASSERT_EQ(thr_pool_queue(pool, count_job, &ran), 0);
        thr_pool_wait(pool);
        EXPECT_EQ(ran, 1);
        if (minimum == 0) {
            EXPECT_TRUE(hvratest::wait_until([&] { return counts(pool).nthreads == 0; }));
        } else {
            // The one worker goes back to waiting without limit.
            ASSERT_TRUE(hvratest::wait_until([&] { return counts(pool).idle == 1; }));
            EXPECT_EQ(counts(pool).nthreads, 1);
            ASSERT_EQ(thr_pool_queue(pool, count_job, &ran), 0);
            thr_pool_wait(pool);
            EXPECT_EQ(ran, 2);
        }
        thr_pool_destroy(pool);
    }
}

TEST(ThreadPool, WaitOnAnIdlePoolReturnsAtOnce) {
    thr_pool_t* pool = thr_pool_create(0, 1, 10, nullptr);
    ASSERT_NE(pool, nullptr);
    thr_pool_wait(pool);
    thr_pool_destroy(pool);
}

TEST(ThreadPool, DestroyEndsIdleWorkers) {
    thr_pool_t* pool = thr_pool_create(2, 2, 60, nullptr);
    ASSERT_NE(pool, nullptr);
    std::atomic<int> ran{0};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(thr_pool_queue(pool, count_job, &ran), 0);
    thr_pool_wait(pool);
    ASSERT_TRUE(hvratest::wait_until([&] { return counts(pool).idle == counts(pool).nthreads; }));
    thr_pool_destroy(pool);  // returns only once both ended
    EXPECT_EQ(ran, 2);
}

TEST(ThreadPool, DestroyFreesJobsNoWorkerCouldTake) {
    // A stack as large as the whole address space (with its guard it overflows
    // size_t): no worker can be made, also on a 32-bit target under emulation,
    // where a quarter of the address space can still be mapped.
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, SIZE_MAX & ~size_t{0xFFFF}), 0);
    thr_pool_t* pool = thr_pool_create(0, 2, 10, &huge);
    pthread_attr_destroy(&huge);
    ASSERT_NE(pool, nullptr);
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(thr_pool_queue(pool, count_job, &ran), 0);
    EXPECT_EQ(counts(pool).nthreads, 0);
    thr_pool_destroy(pool);
    EXPECT_EQ(ran, 0);
}

// Blocks in read(2), a cancellation point, on a pipe nobody writes; the
// destructor of its frame shows that cancellation unwound it.
struct Blocked {
    int pipe_fds[2];
    std::atomic<bool> reading{false}, unwound{false};

    static void* job(void* arg) {
        auto* b = static_cast<Blocked*>(arg);
        struct Mark {
            Blocked* b;
            ~Mark() { b->unwound = true; }
        } mark{b};
        b->reading = true;
        char c;
        (void)!read(b->pipe_fds[0], &c, 1);
        return nullptr;
    }
};

TEST(ThreadPool, DestroyCancelsABlockedJobWithJobsQueuedBehindIt) {
    thr_pool_t* pool = thr_pool_create(0, 1, 10, nullptr);
    ASSERT_NE(pool, nullptr);
    Blocked blocked;
    ASSERT_EQ(pipe(blocked.pipe_fds), 0);
    std::atomic<int> ran{0};
    ASSERT_EQ(thr_pool_queue(pool, Blocked::job, &blocked), 0);
    ASSERT_TRUE(hvratest::wait_until([&] { return blocked.reading.load(); }));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(thr_pool_queue(pool, count_job, &ran), 0);
    thr_pool_destroy(pool);
    EXPECT_TRUE(blocked.unwound);
    EXPECT_EQ(ran, 0) << "no queued job runs once destruction began";
    close(blocked.pipe_fds[0]);
    close(blocked.pipe_fds[1]);
}

}  // namespace
}  // namespace threadpool_test

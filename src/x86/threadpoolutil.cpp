// The worker thread pool (see threadpoolutil.h).
//
// Where this differs from the pool as first described: thr_pool_destroy is
// woken when the last running job ends even while jobs are still queued. The
// waiters were woken only once the queue was empty as well, so destroying a
// pool whose running jobs were cancelled with jobs behind them never returned.
#include "threadpoolutil.h"

#include <cerrno>
#include <ctime>
#include <memory>
#include <new>

namespace {

thr_pool_t* thr_pools = nullptr;
pthread_mutex_t thr_pool_lock = PTHREAD_MUTEX_INITIALIZER;
sigset_t fillset;

void* worker_thread(void* arg);

// pool_mutex held.
int create_worker(thr_pool_t* pool) {
    sigset_t oset;
    pthread_t thread;  // the pool keeps no worker's id
    // A thread starts with its creator's mask: blocking all here is the only
    // way to have no signal reach the worker before it blocks them itself.
    pthread_sigmask(SIG_SETMASK, &fillset, &oset);
    const int error = pthread_create(&thread, &pool->pool_attr, worker_thread, pool);
    pthread_sigmask(SIG_SETMASK, &oset, nullptr);
    return error;
}

// pool_mutex held: wakes thr_pool_wait and thr_pool_destroy once nothing is queued or running.
void notify_waiters(thr_pool_t* pool) {
    if (pool->pool_head == nullptr && pool->pool_active == nullptr) {
        pool->pool_flags &= ~POOL_WAIT;
        pthread_cond_broadcast(&pool->pool_waitcv);
    }
}

// A worker's end, pool_mutex held (also after a cancellation); releases it.
void worker_cleanup(void* arg) {
    auto* pool = static_cast<thr_pool_t*>(arg);
    --pool->pool_nthreads;
    if (pool->pool_flags & POOL_DESTROY) {
        if (pool->pool_nthreads == 0) pthread_cond_broadcast(&pool->pool_busycv);
    } else if (pool->pool_head != nullptr && pool->pool_nthreads < pool->pool_maximum && create_worker(pool) == 0) {
        ++pool->pool_nthreads;
    }
    pthread_mutex_unlock(&pool->pool_mutex);
}

// A job's end, run or cancelled: takes pool_mutex and keeps it for the worker.
void job_cleanup(void* arg) {
    auto* pool = static_cast<thr_pool_t*>(arg);
    const pthread_t self = pthread_self();
    pthread_mutex_lock(&pool->pool_mutex);
    for (active_t** link = &pool->pool_active; *link != nullptr; link = &(*link)->active_next) {
        if (pthread_equal((*link)->active_tid, self)) {
            *link = (*link)->active_next;
            break;
        }
    }
    if (pool->pool_flags & POOL_WAIT) notify_waiters(pool);
    // Destruction waits for the running jobs only; the queued ones it frees.
    if ((pool->pool_flags & POOL_DESTROY) && pool->pool_active == nullptr)
        pthread_cond_broadcast(&pool->pool_waitcv);
}

void* worker_thread(void* arg) {
    auto* pool = static_cast<thr_pool_t*>(arg);
    active_t active;
    timespec ts;
    pthread_mutex_lock(&pool->pool_mutex);
    pthread_cleanup_push(worker_cleanup, pool);
    active.active_tid = pthread_self();
    for (;;) {
        // A job may have changed these.
        pthread_sigmask(SIG_SETMASK, &fillset, nullptr);
        pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);

        bool timedout = false;
        ++pool->pool_idle;
        if (pool->pool_flags & POOL_WAIT) notify_waiters(pool);
        while (pool->pool_head == nullptr && !(pool->pool_flags & POOL_DESTROY)) {
            if (pool->pool_nthreads <= pool->pool_minimum) {
                pthread_cond_wait(&pool->pool_workcv, &pool->pool_mutex);
            } else {
                clock_gettime(CLOCK_REALTIME, &ts);
                ts.tv_sec += static_cast<time_t>(pool->pool_linger);
                if (pool->pool_linger == 0 ||
                    pthread_cond_timedwait(&pool->pool_workcv, &pool->pool_mutex, &ts) == ETIMEDOUT) {
                    timedout = true;
                    break;
                }
            }
        }
        --pool->pool_idle;
        if (pool->pool_flags & POOL_DESTROY) break;
        if (job_t* job = pool->pool_head; job != nullptr) {
            timedout = false;
            const thr_job_func func = job->job_func;
            void* const job_arg = job->job_arg;
            pool->pool_head = job->job_next;
            if (job == pool->pool_tail) pool->pool_tail = nullptr;
            active.active_next = pool->pool_active;
            pool->pool_active = &active;
            pthread_mutex_unlock(&pool->pool_mutex);
            pthread_cleanup_push(job_cleanup, pool);
            std::default_delete<job_t>{}(job);
            func(job_arg);
            pthread_cleanup_pop(1);
        }
        if (timedout && pool->pool_nthreads > pool->pool_minimum) break;
    }
    pthread_cleanup_pop(1);
    return nullptr;
}

void clone_attributes(pthread_attr_t* new_attr, const pthread_attr_t* old_attr) {
    pthread_attr_init(new_attr);
    if (old_attr != nullptr) {
        size_t size;
        // Never the stack address: every worker needs a stack of its own.
        pthread_attr_getstacksize(old_attr, &size);
        pthread_attr_setstacksize(new_attr, size);
        int value;
        pthread_attr_getscope(old_attr, &value);
        pthread_attr_setscope(new_attr, value);
        pthread_attr_getinheritsched(old_attr, &value);
        pthread_attr_setinheritsched(new_attr, value);
        pthread_attr_getschedpolicy(old_attr, &value);
        pthread_attr_setschedpolicy(new_attr, value);
        sched_param param;
        pthread_attr_getschedparam(old_attr, &param);
        pthread_attr_setschedparam(new_attr, &param);
        pthread_attr_getguardsize(old_attr, &size);
        pthread_attr_setguardsize(new_attr, size);
    }
    pthread_attr_setdetachstate(new_attr, PTHREAD_CREATE_DETACHED);
}

void unlock_mutex(void* mutex) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex)); }

}  // namespace

thr_pool_t* thr_pool_create(unsigned min_threads, unsigned max_threads, unsigned linger, const pthread_attr_t* attr) {
    sigfillset(&fillset);
    if (max_threads == 0 || min_threads > max_threads) {
        errno = EINVAL;
        return nullptr;
    }
    std::unique_ptr<thr_pool_t> pool;
    try {
        pool = std::make_unique<thr_pool_t>();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
    pthread_mutex_init(&pool->pool_mutex, nullptr);
    pthread_cond_init(&pool->pool_busycv, nullptr);
    pthread_cond_init(&pool->pool_workcv, nullptr);
    pthread_cond_init(&pool->pool_waitcv, nullptr);
    pool->pool_minimum = static_cast<int>(min_threads);
    pool->pool_maximum = static_cast<int>(max_threads);
    pool->pool_linger = linger;
    clone_attributes(&pool->pool_attr, attr);

    pthread_mutex_lock(&thr_pool_lock);
    if (thr_pools == nullptr) {
        pool->pool_forw = pool->pool_back = pool.get();
        thr_pools = pool.get();
    } else {
        thr_pools->pool_back->pool_forw = pool.get();
        pool->pool_forw = thr_pools;
        pool->pool_back = thr_pools->pool_back;
        thr_pools->pool_back = pool.get();
    }
    pthread_mutex_unlock(&thr_pool_lock);
    return pool.release();
}

int thr_pool_queue(thr_pool_t* pool, thr_job_func func, void* arg) {
    std::unique_ptr<job_t> job;
    try {
        job = std::make_unique<job_t>(job_t{nullptr, func, arg});
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
    pthread_mutex_lock(&pool->pool_mutex);
    job_t* const queued = job.release();  // the worker that takes it frees it
    if (pool->pool_head == nullptr)
        pool->pool_head = queued;
    else
        pool->pool_tail->job_next = queued;
    pool->pool_tail = queued;
    if (pool->pool_idle > 0)
        pthread_cond_signal(&pool->pool_workcv);
    else if (pool->pool_nthreads < pool->pool_maximum && create_worker(pool) == 0)
        ++pool->pool_nthreads;
    pthread_mutex_unlock(&pool->pool_mutex);
    return 0;
}

void thr_pool_wait(thr_pool_t* pool) {
    pthread_mutex_lock(&pool->pool_mutex);
    pthread_cleanup_push(unlock_mutex, &pool->pool_mutex);
    while (pool->pool_head != nullptr || pool->pool_active != nullptr) {
        pool->pool_flags |= POOL_WAIT;
        pthread_cond_wait(&pool->pool_waitcv, &pool->pool_mutex);
    }
    pthread_cleanup_pop(1);
}

void thr_pool_destroy(thr_pool_t* pool) {
    pthread_mutex_lock(&pool->pool_mutex);
    pthread_cleanup_push(unlock_mutex, &pool->pool_mutex);
    pool->pool_flags |= POOL_DESTROY;
    pthread_cond_broadcast(&pool->pool_workcv);
    for (active_t* a = pool->pool_active; a != nullptr; a = a->active_next) pthread_cancel(a->active_tid);
    while (pool->pool_active != nullptr) {
        pool->pool_flags |= POOL_WAIT;
        pthread_cond_wait(&pool->pool_waitcv, &pool->pool_mutex);
    }
    while (pool->pool_nthreads != 0) pthread_cond_wait(&pool->pool_busycv, &pool->pool_mutex);
    pthread_cleanup_pop(1);

    pthread_mutex_lock(&thr_pool_lock);
    if (thr_pools == pool) thr_pools = pool->pool_forw;
    if (thr_pools == pool)
        thr_pools = nullptr;
    else {
        pool->pool_back->pool_forw = pool->pool_forw;
        pool->pool_forw->pool_back = pool->pool_back;
    }
    pthread_mutex_unlock(&thr_pool_lock);

    // No queued job runs after destruction began: they are freed unrun.
    for (job_t* job = pool->pool_head; job != nullptr;) {
        job_t* const next = job->job_next;
        std::default_delete<job_t>{}(job);
        job = next;
    }
    pthread_attr_destroy(&pool->pool_attr);
    pthread_cond_destroy(&pool->pool_busycv);
    pthread_cond_destroy(&pool->pool_workcv);
    pthread_cond_destroy(&pool->pool_waitcv);
    pthread_mutex_destroy(&pool->pool_mutex);
    std::default_delete<thr_pool_t>{}(pool);
}

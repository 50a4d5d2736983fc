// A pool of worker threads for work run off a process's main flow: a caller
// creates a pool with a minimum and a maximum of threads and an idle linger
// time, queues jobs (a function and its argument), may wait until every job
// is done, and destroys the pool. Threads are made when a job arrives and no
// worker is idle; a worker above the minimum that stays idle for the linger
// time ends. Workers run detached with every signal blocked, so the
// process's signals reach its own threads only; destruction cancels running
// jobs at their next cancellation point, and clean-up handlers leave the pool
// consistent (a job's own C++ frames unwind on the way: nothing in the pool
// catches that unwind). No process of the suite uses it yet.
#pragma once

#include <pthread.h>
#include <signal.h>

using thr_job_func = void* (*)(void*);

struct job_t {
    job_t* job_next;
    thr_job_func job_func;
    void* job_arg;
};

struct active_t {
    active_t* active_next;
    pthread_t active_tid;
};

struct thr_pool_t {
    thr_pool_t* pool_forw;
    thr_pool_t* pool_back;
    pthread_mutex_t pool_mutex;
    pthread_cond_t pool_busycv;
    pthread_cond_t pool_workcv;
    pthread_cond_t pool_waitcv;
    active_t* pool_active;
    job_t* pool_head;
    job_t* pool_tail;
    pthread_attr_t pool_attr;
    int pool_flags;
    unsigned pool_linger;
    int pool_minimum;
    int pool_maximum;
    int pool_nthreads;
    int pool_idle;
};

// pool_flags
inline constexpr int POOL_WAIT = 0x01;     // a thread waits on pool_waitcv
inline constexpr int POOL_DESTROY = 0x02;  // the pool is being destroyed

// The new pool, or nullptr with errno EINVAL (max_threads 0 or below
// min_threads) or ENOMEM. No thread starts here.
thr_pool_t* thr_pool_create(unsigned min_threads, unsigned max_threads, unsigned linger, const pthread_attr_t* attr);
// 0, or -1 with errno ENOMEM.
int thr_pool_queue(thr_pool_t* pool, thr_job_func func, void* arg);
// Returns once the queue is empty and no job runs.
void thr_pool_wait(thr_pool_t* pool);
// Ends idle workers, cancels running jobs, frees queued jobs unrun and the pool.
void thr_pool_destroy(thr_pool_t* pool);

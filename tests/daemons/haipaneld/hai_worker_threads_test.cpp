// The receive and keep-alive threads of haipaneld alone, on a session that
// does not exist: a stop asked before a thread got to run (a SIGTERM soon
// after the start) ends it at once instead of being undone by its start.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "master.h"

namespace {

template <typename Worker>
bool ends_when_stopped_before_it_runs(Worker& worker) {
    worker.setThreadStopValue(1);
    std::packaged_task<void()> body([&worker] { Worker::run(&worker); });
    std::future<void> ended = body.get_future();
    std::thread thread(std::move(body));
    const bool in_time = ended.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // A thread that undid the stop is stopped again, so that it can be joined.
    if (!in_time) worker.setThreadStopValue(1);
    thread.join();
    return in_time;
}

TEST(HaiWorkerThreads, AStopAskedBeforeTheThreadRunsHolds) {
    busmonitor receive(99, 50000, UniqueFd());
    keepalive keep(99, 1000000, UniqueFd());
    EXPECT_TRUE(ends_when_stopped_before_it_runs(receive));
    EXPECT_TRUE(ends_when_stopped_before_it_runs(keep));
}

}  // namespace

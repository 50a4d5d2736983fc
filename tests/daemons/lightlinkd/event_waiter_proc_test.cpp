// lightlinkd's event waiter with a real gtw_tech endpoint on loopback and
// pipes as the daemon's own descriptors: the tables, the waits that end on
// a pipe, on a core call or on a request that is no call, and the signals
// the endpoint catches.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ClassEventWaiter.h"
#include "deadline_io.h"
#include "request_codec.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace hvratest;

namespace {

const std::string kAnswer = "Response Status: FSMC-000\nParameter Count: 0\n\n";

struct Pipe {
    UniqueFd read_end, write_end;
    Pipe() {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
    void put() const { EXPECT_EQ(write(write_end.get(), "x", 1), 1); }
};

// One request sent to the endpoint on a connection of its own, kept open
// until the test reads what the waiter's pass answered.
UniqueFd send_request(int port, const std::string& text) {
    UniqueFd fd(make_internettcpclient_socket("127.0.0.1", port));
    EXPECT_TRUE(fd.valid());
    if (fd) {
        EXPECT_TRUE(send_whole(fd.get(), text));
    }
    return fd;
}

std::string answer_of(const UniqueFd& fd) {
    std::string reply;
    char buffer[256];
    const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const ssize_t n = recv_before(fd.get(), buffer, sizeof buffer, deadline);
        if (n <= 0) return reply;
        reply.append(buffer, static_cast<size_t>(n));
    }
}

std::string call_text(const std::string& object, const std::string& caller) {
    return fsmcodec::plain_request("SERVICE_RUNONELEMENT", {object, "SETVALUE", "35", "A=1", "NO-HASHCODE", caller},
                                   "5");
}

std::string fields(const ClassEventWaiter& w) {
    return std::to_string(w.CallerID) + "|" + std::to_string(w.object_id) + "|" + w.action + "|" + w.value + "|" +
           w.optionals + "|" + w.hashcode;
}

TEST(LightlinkdEventWaiter, Tables) {
    ClassEventWaiter waiter;
    Pipe p;
    const int fd = p.read_end.get();
    int data = 0;
    EXPECT_EQ(waiter.AddFD(fd), 1);
    EXPECT_EQ(waiter.AddFD(fd), 0) << "registered already";
    EXPECT_EQ(waiter.AddFD(-1), 0);
    EXPECT_EQ(waiter.AddFD(FD_SETSIZE), 0) << "beyond select's reach";
    EXPECT_EQ(waiter.EnableFD(-1), 0);
    EXPECT_EQ(waiter.EnableFD(fd + 100), 1) << "unregistered: nothing to enable, not refused";
    EXPECT_EQ(waiter.SetFDData(fd, &data), 1);
    EXPECT_EQ(waiter.SetFDData(fd + 100, &data), 0);
    EXPECT_EQ(waiter.SetFDData(-1, &data), 0);
    EXPECT_EQ(waiter.ClearFDData(fd), 1);
    EXPECT_EQ(waiter.ClearFDData(fd + 100), 0);
    EXPECT_EQ(waiter.RemoveFD(fd), 1);
    EXPECT_EQ(waiter.RemoveFD(fd), 0);
    EXPECT_EQ(waiter.AddFD(fd), 1) << "registered anew after removal";

    EXPECT_EQ(waiter.SetTimeout(0), 0);
    EXPECT_EQ(waiter.SetTimeout(-5), 0);
    EXPECT_EQ(waiter.ApplyTimeout(), 0) << "no endpoint";
    EXPECT_EQ(waiter.CloseCoreEndpoint(), 0);
    EXPECT_EQ(waiter.GetCorePort(), -1);
    EXPECT_FALSE(waiter.IsCoreCall());
    EXPECT_EQ(fields(waiter), "0|0||||");
    EXPECT_FALSE(waiter.NewCoreCall);
}

// Only registered descriptors end a wait; a removed one is forgotten.
TEST(LightlinkdEventWaiter, WatchedDescriptors) {
    ClassEventWaiter waiter;
    ASSERT_EQ(waiter.SetTimeout(200), 1);
    Pipe watched, other;
    other.put();
    EXPECT_EQ(waiter.RunAndWaitEvent(), 0) << "data on an unregistered pipe";
    EXPECT_FALSE(waiter.IsFDReady(other.read_end.get()));

    ASSERT_EQ(waiter.AddFD(watched.read_end.get()), 1);
    ASSERT_EQ(waiter.AddFD(other.read_end.get()), 1);
    EXPECT_EQ(waiter.RunAndWaitEvent(), 1);
    EXPECT_TRUE(waiter.IsFDReady(other.read_end.get()));
    EXPECT_FALSE(waiter.IsFDReady(watched.read_end.get()));
    EXPECT_FALSE(waiter.IsCoreCall());
    EXPECT_FALSE(waiter.NewCoreCall);

    watched.put();
    EXPECT_EQ(waiter.RunAndWaitEvent(), 2);
    ASSERT_EQ(waiter.RemoveFD(other.read_end.get()), 1);
    EXPECT_EQ(waiter.RunAndWaitEvent(), 1);
    EXPECT_TRUE(waiter.IsFDReady(watched.read_end.get()));
    EXPECT_FALSE(waiter.IsFDReady(other.read_end.get()));
}

// A time-out of 0 or less is refused and the previous one stays: the wait
// still lasts its 300 ms instead of returning at once.
TEST(LightlinkdEventWaiter, RefusedTimeoutKeepsTheOld) {
    ClassEventWaiter waiter;
    ASSERT_EQ(waiter.SetTimeout(300), 1);
    EXPECT_EQ(waiter.SetTimeout(0), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waiter.RunAndWaitEvent(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(LightlinkdEventWaiter, CoreCalls) {
    ClassEventWaiter waiter;
    ASSERT_TRUE(waiter.OpenCoreEndpoint(0));
    const int port = waiter.GetCorePort();
    ASSERT_GT(port, 0);
    EXPECT_FALSE(waiter.OpenCoreEndpoint(0)) << "open already";
    EXPECT_EQ(waiter.ApplyTimeout(), 1);
    ASSERT_EQ(waiter.SetTimeout(200), 1);
    Pipe own;
    ASSERT_EQ(waiter.AddFD(own.read_end.get()), 1);

    // The call: answered by the endpoint, then copied.
    UniqueFd core = send_request(port, call_text("12", "57"));
    EXPECT_EQ(waiter.RunAndWaitEvent(), 1);
    EXPECT_TRUE(waiter.IsCoreCall());
    EXPECT_FALSE(waiter.IsFDReady(own.read_end.get()));
    EXPECT_TRUE(waiter.NewCoreCall);
    EXPECT_EQ(fields(waiter), "57|12|SETVALUE|35|A=1|NO-HASHCODE");
    EXPECT_EQ(answer_of(core), kAnswer);

    // Nothing ready: the fields stay, no new call.
    EXPECT_EQ(waiter.RunAndWaitEvent(), 0);
    EXPECT_FALSE(waiter.NewCoreCall);
    EXPECT_FALSE(waiter.IsCoreCall());
    EXPECT_EQ(fields(waiter), "57|12|SETVALUE|35|A=1|NO-HASHCODE");

    // Another request after a call: the endpoint was ready, but it is no new
    // call, however the endpoint's run status still reads.
    UniqueFd test = send_request(port, fsmcodec::plain_request("SERVICE_TEST", {}, "5"));
    EXPECT_EQ(waiter.RunAndWaitEvent(), 1);
    EXPECT_TRUE(waiter.IsCoreCall());
    EXPECT_FALSE(waiter.NewCoreCall);
    EXPECT_EQ(fields(waiter), "57|12|SETVALUE|35|A=1|NO-HASHCODE");
    EXPECT_EQ(answer_of(test), "") << "no answer to another request";

    // A caller id text that is not all digits reads as far as it is one.
    UniqueFd second = send_request(port, call_text("13", "8x"));
    own.put();
    EXPECT_EQ(waiter.RunAndWaitEvent(), 2);
    EXPECT_TRUE(waiter.IsFDReady(own.read_end.get()));
    EXPECT_TRUE(waiter.NewCoreCall);
    EXPECT_EQ(fields(waiter), "8|13|SETVALUE|35|A=1|NO-HASHCODE");
    EXPECT_EQ(answer_of(second), kAnswer);

    EXPECT_TRUE(syslog_caught_up());
    for (const char* line : {"CallerID 57", "object_id 12", "action SETVALUE", "hashcode NO-HASHCODE", "optionals A=1",
                             "value 35", "RunAndWaitEvent(): ret = 1", "Corecall info"})
        EXPECT_TRUE(syslog_contains(line)) << line;

    EXPECT_EQ(waiter.CloseCoreEndpoint(), 1);
    EXPECT_EQ(waiter.GetCorePort(), -1);
    EXPECT_EQ(make_internettcpclient_socket("127.0.0.1", port), -1) << "the endpoint is closed";
    ASSERT_TRUE(waiter.OpenCoreEndpoint(45555));
    EXPECT_EQ(waiter.GetCorePort(), 45555);
}

// The signals the endpoint catches do not end a wait as a failure; SIGTERM
// ends the process with status 0, as the endpoint's own pass would.
TEST(LightlinkdEventWaiter, SignalsDuringAWait) {
    Process daemon = Process::start_body("waiter", [&] {
        ClassEventWaiter waiter;
        if (!waiter.OpenCoreEndpoint(0)) return 2;
        std::printf("port %d\n", waiter.GetCorePort());
        std::fflush(stdout);
        waiter.SetTimeout(60000);
        for (;;) {
            const int ret = waiter.RunAndWaitEvent();
            std::printf("wait gave %d\n", ret);
            std::fflush(stdout);
            if (ret < 0) return 3;
        }
    });
    ASSERT_TRUE(daemon.ready(prints("port ")));
    const std::string out = daemon.output();
    const int port = std::stoi(out.substr(out.find("port ") + 5));
    kill(daemon.pid(), SIGCHLD);
    kill(daemon.pid(), SIGPIPE);
    // Still waiting after both: a request ends this wait, not the signals.
    UniqueFd request = send_request(port, fsmcodec::plain_request("SERVICE_TEST", {}, "5"));
    ASSERT_TRUE(daemon.ready(prints("wait gave 1")));
    EXPECT_FALSE(daemon.printed("wait gave -1"));
    kill(daemon.pid(), SIGTERM);
    EXPECT_TRUE(exited_with(daemon.wait(), 0));
}

}  // namespace

// owngwd's OpenWebNet link with its worker threads running, against the
// gateway simulator: frames leave one at a time after the answer to the one
// before, commands first; received frames reach their queues and are
// announced; the keep-alive frame on a silent session; the link that
// reopens by itself after a drop, a refusal or a half-done opening; full
// queues and a full notification pipe; and the threads' end.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OpenWebNetClass.h"
#include "own_gateway_sim.h"
#include "pseudo_terminal.h"
#include "testsupport.h"

using namespace hvratest;
using namespace std::chrono_literals;
using Sim = OwnGatewaySim;
using Clock = std::chrono::steady_clock;

namespace {

// A link set up as the gateway class sets up an IP link, every thread
// started; opened at once rather than at the reconnecting thread's first
// time-out when `open` says so.
struct RunningLink {
    explicit RunningLink(const Sim& sim, bool redirect = true, bool open = true) {
        notify = link.ActivateNotify();
        EXPECT_EQ(link.SetCommunicationType(OpenWebNetClass::kIP), 1);
        EXPECT_EQ(link.SetIPAddress("127.0.0.1"), 1);
        EXPECT_EQ(link.SetIPPort(sim.port()), 1);
        EXPECT_EQ(link.SetOWNPassword("12345"), 1);
        link.ActivateWriteNotify();
        EXPECT_EQ(link.EnableWrite(true), 1);
        if (redirect) link.EnableRedirectWriteBufferToRead(true);
        EXPECT_EQ(link.StartReadThread(), 1);
        EXPECT_EQ(link.StartWriteThread(), 1);
        EXPECT_EQ(link.StartKeepAliveThread(), 1);
        EXPECT_EQ(link.StartKeepConnectThread(), 1);
        if (open) {
            EXPECT_EQ(link.Open(), 1) << link.GetErrorString();
        }
    }
    OpenWebNetClass link;
    int notify = -1;
};

using Message = std::pair<int, int>;

// The messages waiting on a notification channel now.
std::vector<Message> take_messages(int fd) {
    std::vector<Message> messages;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) == 1) {
        unsigned char m[4];
        if (read(fd, m, sizeof m) != 4) break;
        messages.emplace_back(m[0] + 256 * m[1], m[2] + 256 * m[3]);
    }
    return messages;
}

// Messages of the channel, gathered until `done` holds on them (10 s at most).
std::vector<Message> gather(int fd, const std::function<bool(const std::vector<Message>&)>& done,
                            std::chrono::milliseconds limit = 10s) {
    std::vector<Message> all;
    wait_until(
        [&] {
            for (const auto& m : take_messages(fd)) all.push_back(m);
            return done(all);
        },
        limit);
    return all;
}

size_t count_of(const std::vector<Message>& messages, Message m) {
    return static_cast<size_t>(std::count(messages.begin(), messages.end(), m));
}

std::vector<std::string> texts(const std::vector<Sim::Frame>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(f.text);
    return out;
}

// When the gateway wrote its first bytes on `connection` at or after `from`.
Clock::time_point gateway_wrote(const Sim& sim, int connection, Clock::time_point from) {
    for (const auto& chunk : sim.record())
        if (chunk.connection == connection && chunk.from_gateway && chunk.at >= from) return chunk.at;
    return Clock::time_point::max();
}

// When the link's bytes of `text` had all come on `connection`: the
// simulator takes a frame out of what came only once it answered the one
// before, so a frame's own time says nothing of when the link sent it.
Clock::time_point link_sent(const Sim& sim, int connection, const std::string& text) {
    std::string so_far;
    for (const auto& chunk : sim.record()) {
        if (chunk.connection != connection || chunk.from_gateway) continue;
        so_far += chunk.bytes;
        if (so_far.find(text) != std::string::npos) return chunk.at;
    }
    return Clock::time_point::max();
}

// Runs the threads that a case starts on one processor under fixed
// priorities, so that which of them runs next is the scheduler's rule and
// not the machine's load: a thread that can run goes before every thread
// of a lower priority, and waits for the running one of its own priority
// to wait. A thread takes the priority and the processor of the thread
// that starts it: the gateway's threads are started under kGateway, the
// link's under kLink above it. So the gateway's next send comes only once
// every thread of the link waits. Meanwhile the process logs nothing below
// a notice: a log socket that its reader drains late would stop a thread
// of the link half way, and the gateway's send would come in between.
class OneProcessor {
public:
    static constexpr int kGateway = 1;
    static constexpr int kLink = 2;

    OneProcessor() : log_mask_(setlogmask(LOG_UPTO(LOG_NOTICE))) {
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0) << strerror(errno);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;
    ~OneProcessor() {
        const sched_param normal{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
        sched_setaffinity(0, sizeof before_, &before_);
        setlogmask(log_mask_);
    }
    void priority(int level) {
        sched_param fixed{};
        fixed.sched_priority = level;
        const int refused = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fixed);
        EXPECT_EQ(refused, 0) << "a fixed priority: " << strerror(refused);
    }

private:
    const int log_mask_;
    cpu_set_t before_{};
};

// When connection `index` was greeted.
Clock::time_point greeted(const Sim& sim, int index) { return gateway_wrote(sim, index, Clock::time_point::min()); }

size_t thread_count() {
    size_t n = 0;
    DIR* tasks = opendir("/proc/self/task");
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++n;
    closedir(tasks);
    return n;
}

TEST(OpenWebNetThreadsTest, FramesLeaveOneAtATimeEachAfterTheAnswerToTheOneBefore) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, Sim::Answer>> answers;
        std::function<void(OpenWebNetClass&, Sim&)> queue;
        std::vector<std::string> order;
        std::vector<std::pair<std::string, std::string>> after_answer_to;  // {later, earlier}
        bool one_processor = false;
    };
    const Case cases[] = {
        {"two frames of one send",
         {{"*1*1*21##", {Sim::kAck, 300ms}}},
         [](OpenWebNetClass& l, Sim&) { l.OWN_Send("*1*1*21##*1*0*22##"); },
         {"*1*1*21##", "*1*0*22##"},
         {{"*1*0*22##", "*1*1*21##"}}},
        {"a command before a status request queued earlier",
         {{"*1*1*11##", {Sim::kAck, 400ms}}},
         [](OpenWebNetClass& l, Sim& s) {
             l.OWN_Send("*1*1*11##");
             s.wait_frames([](const auto& f) { return !f.empty(); });
             l.OWN_Send_Polling("*#1*21##");
             l.OWN_Send("*1*0*21##");
         },
         {"*1*1*11##", "*1*0*21##", "*#1*21##"},
         {{"*1*0*21##", "*1*1*11##"}}},
        {"a stale answer is emptied before the next frame",
         {{"*1*1*31##", {"*#*1##*#*1##"}}, {"*1*1*32##", {Sim::kAck, 400ms}}},
         [](OpenWebNetClass& l, Sim&) { l.OWN_Send("*1*1*31##*1*1*32##*1*1*33##"); },
         {"*1*1*31##", "*1*1*32##", "*1*1*33##"},
         {{"*1*1*33##", "*1*1*32##"}}},
        // The repeat comes in a send of its own once the link read the
        // first ACK and waits again (the link's threads go first): taken
        // for the next frame's answer, it would let the third frame out
        // 400 ms before the second is answered. The rest after an answer is
        // what gives the repeat its time to be announced.
        {"a repeated answer that comes apart is emptied before the next frame",
         {{"*1*1*61##", {.then = Sim::kAck}}, {"*1*1*62##", {Sim::kAck, 400ms}}},
         [](OpenWebNetClass& l, Sim&) { l.OWN_Send("*1*1*61##*1*1*62##*1*1*63##"); },
         {"*1*1*61##", "*1*1*62##", "*1*1*63##"},
         {{"*1*1*63##", "*1*1*62##"}},
         true},
        {"a refusal ends the wait and the frame is not sent again",
         {{"*1*1*41##", {Sim::kNack}}},
         [](OpenWebNetClass& l, Sim&) { l.OWN_Send("*1*1*41##*1*0*41##"); },
         {"*1*1*41##", "*1*0*41##"},
         {{"*1*0*41##", "*1*1*41##"}}},
        // The two later frames are queued while the first waits for its
        // answer: the thread's look cannot fall between them.
        {"without wake-ups the write thread polls the queues",
         {{"*1*1*50##", {Sim::kAck, 300ms}}, {"*1*1*51##", {Sim::kAck, 300ms}}},
         [](OpenWebNetClass& l, Sim& s) {
             l.DisableInternalNotify();
             l.OWN_Send("*1*1*50##");
             s.wait_frames([](const auto& f) { return !f.empty(); });
             l.OWN_Send_Polling("*#1*51##");
             l.OWN_Send("*1*1*51##");
         },
         {"*1*1*50##", "*1*1*51##", "*#1*51##"},
         {{"*1*1*51##", "*1*1*50##"}, {"*#1*51##", "*1*1*51##"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<OneProcessor> order;
        if (c.one_processor) {
            order.emplace();
            order->priority(OneProcessor::kGateway);
        }
        Sim sim(Sim::Script{});
        for (const auto& [frame, answer] : c.answers) sim.answer(frame, answer);
        if (order) order->priority(OneProcessor::kLink);
        RunningLink running(sim);
        c.queue(running.link, sim);
        ASSERT_TRUE(sim.wait_frames([&](const auto& f) { return f.size() >= c.order.size(); }));
        const auto frames = sim.frames();
        EXPECT_EQ(texts(frames), c.order);
        for (const auto& [later, earlier] : c.after_answer_to) {
            const auto find = [&](const std::string& text) {
                return *std::find_if(frames.begin(), frames.end(), [&](const auto& f) { return f.text == text; });
            };
            const Sim::Frame first = find(earlier);
            EXPECT_GE(link_sent(sim, first.connection, later), gateway_wrote(sim, first.connection, first.at))
                << later << " after " << earlier;
        }
    }
    EXPECT_TRUE(syslog_caught_up());
    EXPECT_TRUE(syslog_contains("Founded ACK/NACK message: Emptying it"));
    EXPECT_TRUE(syslog_contains("OpenWebNetClass::LocalWriteThread() - message \"*1*1*21##\" sent!"));
}

// A command queued on a link that has been quiet for a while leaves as soon
// as the write thread's wake-up comes: from the queue to the gateway in well
// under a millisecond on an idle machine. Seven commands, each after a quiet
// spell that puts the thread back in its wait; their median, so that a late
// turn or two of a loaded machine do not decide, against a bound far above
// the usual figure and far below a pause of 50 ms at each wake-up.
TEST(OpenWebNetThreadsTest, ACommandOnAQuietLinkLeavesAtOnce) {
    Sim sim(Sim::Script{});
    RunningLink running(sim);
    std::vector<Clock::duration> delays;
    for (int i = 0; i < 7; ++i) {
        const std::string frame = "*1*1*7" + std::to_string(i) + "##";
        std::this_thread::sleep_for(300ms);  // the quiet spell itself: nothing to wait on
        const auto queued = Clock::now();
        running.link.OWN_Send(frame);
        ASSERT_TRUE(sim.wait_frames([&](const auto& f) { return !f.empty() && f.back().text == frame; })) << frame;
        const Sim::Frame sent = sim.frames().back();
        delays.push_back(link_sent(sim, sent.connection, frame) - queued);
        // Answered before the next spell begins.
        ASSERT_TRUE(
            wait_until([&] { return gateway_wrote(sim, sent.connection, sent.at) != Clock::time_point::max(); }));
    }
    std::string all;
    for (const auto d : delays)
        all += std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) + " us ";
    std::sort(delays.begin(), delays.end());
    EXPECT_LT(delays[delays.size() / 2], 25ms) << "queue to gateway: " << all;
}

TEST(OpenWebNetThreadsTest, ReceivedFramesReachTheirQueuesAndAreAnnounced) {
    for (const bool redirect : {true, false}) {
        SCOPED_TRACE(redirect ? "redirected" : "answers apart");
        Sim sim(Sim::Script{});
        // A status request's answer: the status frame, then the ACK.
        sim.answer("*#1*21##", {"*1*1*21##*#*1##"});
        RunningLink running(sim, redirect);
        OpenWebNetClass& link = running.link;
        // An event in two pieces, then stray bytes.
        ASSERT_TRUE(sim.send_event({"*1*0", "*22##", "xx"}));
        link.OWN_Send_Polling("*#1*21##");
        // The event comes on the event session, the answer on the command
        // session: either may be announced first, so the gathering waits
        // for both (redirected: two frames of the read queue; apart: the
        // event and the answer's two frames).
        const auto messages = gather(running.notify, [&](const auto& m) {
            if (redirect) return count_of(m, {1, 1}) + count_of(m, {1, 2}) >= 2u;
            return count_of(m, {1, 1}) >= 1u && count_of(m, {8, 1}) + count_of(m, {8, 2}) >= 2u;
        });
        ASSERT_TRUE(sim.wait_frames([](const auto& f) { return f.size() == 1; }));
        std::vector<std::string> read;
        ASSERT_TRUE(wait_until([&] {
            while (const char* frame = link.OWN_GetRead()) read.emplace_back(frame);
            return read.size() >= (redirect ? 2u : 1u);
        })) << read.size();
        std::vector<std::string> answers;
        while (const char* frame = link.OWN_GetWrite()) answers.emplace_back(frame);
        if (redirect) {
            // The status frame joins the events; the ACK reaches no queue but
            // ended the wait.
            EXPECT_EQ(std::count(read.begin(), read.end(), "*1*1*21##"), 1);
            EXPECT_EQ(std::count(read.begin(), read.end(), "*1*0*22##"), 1);
            EXPECT_TRUE(answers.empty());
            // The event and the status frame come on two sessions, in either
            // order: each is announced with the read queue's count, and an
            // event always with 1.
            EXPECT_EQ(count_of(messages, {1, 1}) + count_of(messages, {1, 2}), 2u);
            EXPECT_GE(count_of(messages, {1, 1}), 1u) << "the event";
        } else {
            EXPECT_EQ(read, std::vector<std::string>{"*1*0*22##"});
            EXPECT_EQ(answers, (std::vector<std::string>{"*1*1*21##", "*#*1##"}));
            EXPECT_EQ(count_of(messages, {8, 1}), 1u) << "kind 8 for the first answer frame";
            EXPECT_EQ(count_of(messages, {1, 1}), 1u) << "the event";
        }
        EXPECT_EQ(link.OWN_GetRead(), nullptr);
    }
}

TEST(OpenWebNetThreadsTest, ASilentCommandSessionGetsTheKeepAliveFrame) {
    Sim sim(Sim::Script{});
    RunningLink running(sim, true, false);
    running.link.SetKeepAliveMsg("*#13**22##");
    ASSERT_EQ(running.link.Open(), 1);
    const auto opened = Clock::now();
    ASSERT_TRUE(sim.wait_frames([](const auto& f) { return !f.empty(); }, 15s));
    const auto frame = sim.frames().at(0);
    EXPECT_EQ(frame.text, "*#13**22##");
    // Whole seconds of silence are counted: at least five of them.
    EXPECT_GE(frame.at - opened, 5s);
}

TEST(OpenWebNetThreadsTest, NoKeepAliveFrameWhileAFrameWaitsForItsAnswer) {
    Sim sim(Sim::Script{});
    sim.answer("*1*1*21##", {""});  // never answered: the frame stays queued
    RunningLink running(sim);
    running.link.SetKeepAliveMsg("*#13**22##");
    running.link.OWN_Send("*1*1*21##");
    ASSERT_TRUE(sim.wait_frames([](const auto& f) { return !f.empty(); }));
    EXPECT_TRUE(wait_for_syslog("Keep Alive Message not needed", 15s));
    EXPECT_TRUE(syslog_contains("OpenWebNetClass::LocalKeepAliveThread() - Elements in Write FIFO: 1"));
    EXPECT_EQ(texts(sim.frames()), std::vector<std::string>{"*1*1*21##"});
}

bool reopened(const Sim& sim, size_t connections, std::chrono::milliseconds limit = 15s) {
    return sim.wait_connections(
        [&](const auto& cs) {
            if (cs.size() < connections) return false;
            return cs[connections - 2].session == Sim::Session::Event &&
                   cs[connections - 1].session == Sim::Session::Command;
        },
        limit);
}

TEST(OpenWebNetThreadsTest, ALinkTheGatewayDroppedOpensAgainAndSendsTheQueuedFrameThere) {
    Sim sim(Sim::Script{});
    Sim::Answer drop;
    drop.drop = true;
    drop.once = true;
    sim.answer("*1*1*21##", drop);
    RunningLink running(sim);
    running.link.OWN_Send("*1*1*21##");
    ASSERT_TRUE(reopened(sim, 4));
    ASSERT_TRUE(sim.wait_frames([](const auto& f) { return f.size() == 2; }));
    const auto frames = sim.frames();
    EXPECT_EQ(frames[0].connection, 1);
    EXPECT_EQ(frames[1].connection, 3);
    EXPECT_EQ(frames[1].text, "*1*1*21##");
    const auto connections = sim.connections();
    EXPECT_TRUE(connections[0].closed_by_peer);
    EXPECT_TRUE(connections[1].closed_by_peer);
    EXPECT_TRUE(wait_until([&] { return running.link.GetStatus() == 255; }));
}

TEST(OpenWebNetThreadsTest, AGatewayThatRefusesIsAskedAgainEveryFiveSeconds) {
    Sim sim(Sim::Script{});
    RunningLink running(sim);
    Sim::Script refusing;
    refusing.greeting = Sim::kNack;
    sim.set_script(refusing);
    sim.drop();
    // Three refused openings after the first pair.
    ASSERT_TRUE(sim.wait_connections([](const auto& cs) { return cs.size() >= 5; }, 20s));
    for (int i = 3; i < 5; ++i) EXPECT_GE(greeted(sim, i) - greeted(sim, i - 1), 4900ms) << i;
    sim.set_script(Sim::Script{});
    const size_t before = sim.connections().size();
    EXPECT_TRUE(reopened(sim, before + 2, 15s));
    EXPECT_TRUE(wait_until([&] { return running.link.GetStatus() == 255; }));
}

TEST(OpenWebNetThreadsTest, AHalfDoneOrHalfOpenLinkIsClosedAtTheNextTimeOutAndOpened) {
    struct Case {
        const char* name;
        std::function<void(Sim&, OpenWebNetClass&)> spoil;
        int status;
        int spoilt_connection;  // closed by the link
    };
    const Case cases[] = {
        {"a command session left connected",
         [](Sim& sim, OpenWebNetClass& link) {
             Sim::Script odd;
             odd.command_start_reply = "*1*1*21##";
             sim.set_script(odd);
             EXPECT_EQ(link.Open(), 0);
             sim.set_script(Sim::Script{});
         },
         4, 1},
        {"the event session open alone",
         [](Sim&, OpenWebNetClass& link) { EXPECT_TRUE(link.OpenRead()); }, 143, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(Sim::Script{});
        RunningLink running(sim, true, false);
        c.spoil(sim, running.link);
        EXPECT_EQ(running.link.GetStatus(), c.status);
        ASSERT_TRUE(reopened(sim, static_cast<size_t>(c.spoilt_connection) + 3, 15s));
        EXPECT_TRUE(sim.connections().at(static_cast<size_t>(c.spoilt_connection)).closed_by_peer);
        EXPECT_TRUE(wait_until([&] { return running.link.GetStatus() == 255; }));
    }
}

TEST(OpenWebNetThreadsTest, AFullReadQueueReportsKindFive) {
    Sim sim(Sim::Script{});
    RunningLink running(sim);
    std::string events;
    for (int i = 0; i < 257; ++i) events += "*1*1*21##";
    ASSERT_TRUE(sim.send_event({events}));
    const auto messages = gather(running.notify, [](const auto& m) { return count_of(m, {5, 1}) == 1; });
    EXPECT_EQ(count_of(messages, {1, 1}), 256u);
    EXPECT_EQ(count_of(messages, {5, 1}), 1u);
    size_t read = 0;
    while (running.link.OWN_GetRead() != nullptr) ++read;
    EXPECT_EQ(read, 256u);
}

TEST(OpenWebNetThreadsTest, AFullNotificationPipeHoldsNeitherTheStatusNorTheReconnection) {
    Sim sim(Sim::Script{});
    RunningLink running(sim);
    // Nobody reads Notify: a flood of events fills its pipe.
    std::string events;
    for (int i = 0; i < 17000; ++i) events += "*1*1*21##";
    ASSERT_TRUE(sim.send_event({events}));
    ASSERT_TRUE(wait_until([&] {
        int waiting = 0;
        return ioctl(running.notify, FIONREAD, &waiting) == 0 && waiting == 65536;
    }, 30s));
    EXPECT_EQ(running.link.GetStatus(), 255);
    sim.drop();
    EXPECT_TRUE(reopened(sim, 4));
    EXPECT_TRUE(wait_until([&] { return running.link.GetStatus() == 255; }));
}

TEST(OpenWebNetThreadsTest, DestructionEndsEveryThreadAtOnce) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime starts a thread of its own with the
    // process's first thread: let it start before the count.
    std::thread([] {}).join();
#endif
    const size_t alone = thread_count();
    {
        Sim sim(Sim::Script{});
        sim.answer("*1*1*21##", {""});  // the write thread waits for an answer
        auto running = std::make_unique<RunningLink>(sim);
        running->link.SetKeepAliveMsg("*#13**22##");
        running->link.OWN_Send("*1*1*21##");
        ASSERT_TRUE(sim.wait_frames([](const auto& f) { return !f.empty(); }));
        const auto start = Clock::now();
        running.reset();
        EXPECT_LT(Clock::now() - start, 3s);
    }
    // The test's own thread alone again (under qemu-user the emulator's
    // threads count too, and an ended thread leaves the list a moment
    // after it was joined).
    EXPECT_TRUE(wait_until([&] { return thread_count() == alone; })) << thread_count() << " threads, " << alone
                                                                      << " before";
}

TEST(OpenWebNetThreadsTest, ThreadOperationsRefuseAndReportAsTheyShould) {
    OpenWebNetClass link;
    link.SetCommunicationType(OpenWebNetClass::kIP);
    EXPECT_EQ(link.StartWriteThread(), 1);
    // The write-listener runs already: refused and logged, yet 1.
    EXPECT_EQ(link.StartWriteThread(), 1);
    EXPECT_TRUE(wait_for_syslog("Can't Use WRITEListener Thread if Communication is IP while READ Thread is Running"));
    EXPECT_EQ(link.DestroyKeepAliveThread(), 1);
    EXPECT_EQ(link.StartKeepAliveThread(), 0);
    EXPECT_EQ(link.GetError(), -1);
    EXPECT_EQ(link.StopKeepAliveThread(), 0);
    EXPECT_EQ(link.GetErrorString(), "Warning: KeepAliveThreadHandle not exist.");
    EXPECT_EQ(link.CreateKeepAliveThread(), 1);
    EXPECT_EQ(link.StartKeepAliveThread(), 1);
    EXPECT_EQ(link.StopKeepAliveThread(), 1);
    EXPECT_TRUE(wait_for_syslog("Exit From OpenWebNetClass::StopKeepAliveThread()"));

    // Redirection: off only over IP, and only once.
    EXPECT_EQ(link.EnableRedirectWriteBufferToRead(false), 0);
    EXPECT_EQ(link.EnableRedirectWriteBufferToRead(true), 1);
    EXPECT_EQ(link.EnableRedirectWriteBufferToRead(true), 0);
    EXPECT_EQ(link.OWN_GetWrite(), nullptr);
    EXPECT_EQ(link.EnableRedirectWriteBufferToRead(false), 1);
    OpenWebNetClass wrapped;
    wrapped.SetCommunicationType(OpenWebNetClass::kWrapped);
    wrapped.EnableRedirectWriteBufferToRead(true);
    EXPECT_EQ(wrapped.EnableRedirectWriteBufferToRead(false), 0);
    EXPECT_TRUE(wait_for_syslog("Can't Redirect while communication type isn't IP: Redirection forced ON"));

    // Text without a whole frame queues nothing and still answers 1; every
    // frame of a long text is queued.
    const int internal = link.ActivateInternalNotify();
    EXPECT_EQ(link.OWN_Send("*1*1*21"), 1);
    std::string many;
    for (int i = 0; i < 200; ++i) many += "*1*1*21##";
    EXPECT_EQ(link.OWN_Send(many), 1);
    EXPECT_EQ(count_of(take_messages(internal), {0, 0}), 200u);
    EXPECT_TRUE(wait_for_syslog("ExtraOWNString Found: n\xEF\xBF\xBD" "200"));
}

TEST(OpenWebNetThreadsTest, TheSerialLineRunsTheWriteThreadsAlone) {
    PseudoTerminal line;
    OpenWebNetClass link;
    ASSERT_EQ(link.SetCommunicationType(OpenWebNetClass::kTTY), 1);
    ASSERT_EQ(link.SetTTYPort(line.device_path()), 1);
    ASSERT_EQ(link.SetTTYSpeed(115200), 1);
    const int notify = link.ActivateNotify();
    ASSERT_EQ(link.EnableWrite(true), 1);
    ASSERT_EQ(link.StartWriteThread(), 1);
    // One reader of the one descriptor.
    EXPECT_EQ(link.StartReadThread(), 0);
    EXPECT_TRUE(wait_for_syslog("Can't Use READ Thread if Communication is IP while WRITEListener Thread is Running"));
    ASSERT_EQ(link.Open(), 1) << link.GetErrorString();
    link.OWN_Send("*1*1*21##");
    EXPECT_EQ(line.receive(9), "*1*1*21##");
    line.send(std::string("*#*1##*1*0*21##"));
    const auto messages = gather(notify, [](const auto& m) { return count_of(m, {1, 1}) == 1; });
    EXPECT_EQ(count_of(messages, {1, 1}), 1u);
    // The ACK ended no wait here (no answers are waited for on this line)
    // and reached no queue; the status frame did.
    const char* frame = link.OWN_GetRead();
    ASSERT_NE(frame, nullptr);
    EXPECT_STREQ(frame, "*1*0*21##");
    EXPECT_EQ(link.OWN_GetRead(), nullptr);
}

}  // namespace

namespace {

TEST(OpenWebNetThreadsTest, TheSerialLineHandsItsDescriptorBetweenTheReadAndTheWriteThreads) {
    OpenWebNetClass link;
    ASSERT_EQ(link.SetCommunicationType(OpenWebNetClass::kIP), 1);
    ASSERT_EQ(link.StartReadThread(), 1);
    // Over a serial line the read thread gives way.
    ASSERT_EQ(link.SetCommunicationType(OpenWebNetClass::kTTY), 1);
    EXPECT_TRUE(wait_for_syslog("OpenWebNetClass: READ Thread is Running: Going to STOP IT!"));
    EXPECT_TRUE(wait_for_syslog("Exit From OpenWebNetClass::StopReadThread()"));
    ASSERT_EQ(link.StartReadThread(), 1);
    // The write side in use: the write and write-listener threads read and
    // write it, so the read thread may not start again.
    ASSERT_EQ(link.EnableWrite(true), 1);
    EXPECT_EQ(link.StartReadThread(), 0);
    EXPECT_TRUE(wait_for_syslog("Exit From OpenWebNetClass::StopReadThread()"));
    // And back: the write threads stop, the read thread runs.
    ASSERT_EQ(link.EnableWrite(false), 1);
    EXPECT_TRUE(wait_for_syslog("Exit From OpenWebNetClass::StopWriteThread()"));
    EXPECT_TRUE(wait_for_syslog("Exit From OpenWebNetClass::StopWriteListenerThread()"));
    EXPECT_EQ(link.StartWriteListenerThread(), 1);
}

}  // namespace

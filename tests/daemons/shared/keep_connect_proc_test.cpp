// The shared keep-connect pass on a scripted link over a real pipe: a peer
// down at start is connected once it is up, a dropped link is connected
// again, and one table of single passes (the pipe off, each end of a wait,
// the messages) with what each does to the link and which of the rule's
// lines it logs, at which level. In the sandbox for its syslog catcher.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "keep_connect.h"
#include "testsupport.h"
#include "unique_fd.h"

using devlink::LinkState;
using devlink::PassEnd;
using devlink::PipeWait;
using hvratest::SyslogEntry;
using namespace std::chrono_literals;

namespace keep_connect_test {

constexpr int kStatusKind = 7;

constexpr devlink::KeepConnectRule kRule{
    .pace = 30ms,
    .between = 1ms,
    .announces_status = [](int kind) { return kind == kStatusKind; },
    .shown = [](int part) { return part + 1000; },
    .without_pipe = "kc: without pipe",
    .timed_out = "kc: timed out",
    .wait_failed = "kc: wait failed",
    .wait_failed_priority = LOG_ERR,
    .not_the_pipe = "kc: not the pipe",
    .readable = "kc: readable",
    .first_half_failed = "kc: first half [%d] %d %s",
    .second_half_failed = "kc: second half [%d] %d %s",
    .half_failed_priority = LOG_WARNING,
    .message = "kc: message [%d]=%d",
};

// A link whose connect succeeds only while its peer is up, and which
// announces each change of its status on its pipe, as the real links do.
// The read end does not block, so that a half message fails at once.
struct ScriptedLink {
    UniqueFd read_end;
    UniqueFd write_end;
    bool pipe_on = true;
    std::optional<PipeWait> scripted;  // what the wait says, instead of waiting
    LinkState status = LinkState::Closed;
    bool peer_up = false;
    int connects = 0;
    int closes = 0;
    int rests = 0;

    ScriptedLink() {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        read_end.reset(ends[0]);
        write_end.reset(ends[1]);
    }
    struct Hold {
        int fd;
    };
    Hold pipe() { return {pipe_on ? read_end.get() : -1}; }
    PipeWait wait(int fd, std::chrono::milliseconds time) {
        if (scripted) return *scripted;
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(time.count()));
        if (n < 0) return PipeWait::Failed;
        return n == 0 ? PipeWait::TimedOut : PipeWait::Readable;
    }
    void rest(std::chrono::milliseconds) { ++rests; }
    LinkState state() const { return status; }
    void connect() {
        ++connects;
        if (peer_up) set(LinkState::Up);
    }
    void close() {
        ++closes;
        set(LinkState::Closed);
    }
    void set(LinkState to) {
        status = to;
        write_bytes({kStatusKind, 0, static_cast<unsigned char>(to), 0});
    }
    void write_bytes(const std::vector<unsigned char>& bytes) {
        ASSERT_EQ(write(write_end.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    bool quiet() {
        pollfd p{read_end.get(), POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    }
};

PassEnd pass(ScriptedLink& link) { return devlink::keep_connect_pass(link, kRule); }

TEST(KeepConnectPassTest, APeerDownAtStartIsConnectedOnceUp) {
    ScriptedLink link;
    // Each wait runs out without news and each connect fails: the pass
    // tries again every time, and closes nothing.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_EQ(pass(link), PassEnd::Next);
        EXPECT_EQ(link.connects, attempt);
        EXPECT_EQ(link.status, LinkState::Closed);
    }
    link.peer_up = true;
    EXPECT_EQ(pass(link), PassEnd::Next);
    EXPECT_EQ(link.status, LinkState::Up);
    // Its own announcement, then a quiet wait: an Up link is left as it is.
    EXPECT_EQ(pass(link), PassEnd::Next);
    EXPECT_TRUE(link.quiet());
    EXPECT_EQ(pass(link), PassEnd::Next);
    EXPECT_EQ(link.connects, 3);
    EXPECT_EQ(link.closes, 0);
    EXPECT_EQ(link.status, LinkState::Up);
}

TEST(KeepConnectPassTest, ADroppedLinkIsConnectedAgain) {
    ScriptedLink link;
    link.status = LinkState::Up;
    link.peer_up = true;
    // The link's reader saw the transfer fail and announced it: the pass
    // closes the link, and the close's own announcement brings the connect.
    link.set(LinkState::Failed);
    EXPECT_EQ(pass(link), PassEnd::Next);
    EXPECT_EQ(link.closes, 1);
    EXPECT_EQ(link.status, LinkState::Closed);
    EXPECT_EQ(pass(link), PassEnd::Next);
    EXPECT_EQ(link.connects, 1);
    EXPECT_EQ(link.status, LinkState::Up);
    EXPECT_EQ(pass(link), PassEnd::Next);
    EXPECT_TRUE(link.quiet());
    EXPECT_EQ(link.connects, 1);
    EXPECT_EQ(link.closes, 1);

    // Dropped again while the peer is away: it is asked at every pass until it is back.
    link.peer_up = false;
    link.set(LinkState::Failed);
    EXPECT_EQ(pass(link), PassEnd::Next);
    EXPECT_EQ(pass(link), PassEnd::Next);
    EXPECT_EQ(pass(link), PassEnd::Next);
    EXPECT_EQ(link.status, LinkState::Closed);
    EXPECT_EQ(link.connects, 3);
    link.peer_up = true;
    EXPECT_EQ(pass(link), PassEnd::Next);
    EXPECT_EQ(link.status, LinkState::Up);
    EXPECT_EQ(link.closes, 2);
}

struct Line {
    const char* head;  // the line starts with it
    int level;
};

struct OnePass {
    const char* name;
    bool pipe_on;
    std::optional<PipeWait> scripted;
    std::vector<unsigned char> waiting;  // in the pipe before the pass
    LinkState state;
    int connects;
    int closes;
    int rests;
    PassEnd end;
    std::vector<Line> lines;
};

TEST(KeepConnectPassTest, EachPassActsOnTheLinkAsItsWaitAndTheLinkStatusSay) {
    const std::vector<unsigned char> status{kStatusKind, 0, 2, 0};
    const Line readable{"kc: readable", LOG_DEBUG};
    const Line timed_out{"kc: timed out", LOG_DEBUG};
    const Line without_pipe{"kc: without pipe", LOG_DEBUG};
    const std::vector<OnePass> cases = {
        {"pipe off, closed: connected", false, {}, {}, LinkState::Closed, 1, 0, 1, PassEnd::Next, {without_pipe}},
        {"pipe off, failed: closed", false, {}, {}, LinkState::Failed, 0, 1, 1, PassEnd::Next, {without_pipe}},
        {"pipe off, between: left", false, {}, {}, LinkState::Between, 0, 0, 1, PassEnd::Next, {without_pipe}},
        {"pipe off, up: left", false, {}, {}, LinkState::Up, 0, 0, 1, PassEnd::Next, {without_pipe}},
        {"quiet wait, closed: connected", true, {}, {}, LinkState::Closed, 1, 0, 0, PassEnd::Next, {timed_out}},
        {"quiet wait, failed: closed", true, {}, {}, LinkState::Failed, 0, 1, 0, PassEnd::Next, {timed_out}},
        {"quiet wait, between: closed", true, {}, {}, LinkState::Between, 0, 1, 0, PassEnd::Next, {timed_out}},
        {"quiet wait, up: left", true, {}, {}, LinkState::Up, 0, 0, 0, PassEnd::Next, {timed_out}},
        {"status message, closed: connected", true, {}, status, LinkState::Closed, 1, 0, 0, PassEnd::Next,
         {readable, {"kc: message [1007]=1002", LOG_DEBUG}}},
        {"status message, failed: closed", true, {}, status, LinkState::Failed, 0, 1, 0, PassEnd::Next,
         {readable, {"kc: message [1007]=1002", LOG_DEBUG}}},
        {"status message, between: left to come up", true, {}, status, LinkState::Between, 0, 0, 0, PassEnd::Next,
         {readable, {"kc: message [1007]=1002", LOG_DEBUG}}},
        {"other message, closed: left", true, {}, {3, 1, 4, 0}, LinkState::Closed, 0, 0, 0, PassEnd::Next,
         {readable, {"kc: message [1259]=1004", LOG_DEBUG}}},
        {"wait failed: the thread ends", true, PipeWait::Failed, {}, LinkState::Closed, 0, 0, 0, PassEnd::Exit,
         {{"kc: wait failed", LOG_ERR}}},
        {"wait ended: the next pass", true, PipeWait::Ending, {}, LinkState::Closed, 0, 0, 0, PassEnd::Next, {}},
        {"woken for other than the pipe: the next pass", true, PipeWait::NotThePipe, {}, LinkState::Closed, 0, 0, 0,
         PassEnd::Next, {{"kc: not the pipe", LOG_DEBUG}}},
        {"nothing to read: the thread ends", true, PipeWait::Readable, {}, LinkState::Closed, 0, 0, 0, PassEnd::Exit,
         {readable, {"kc: first half [-1] 11 ", LOG_WARNING}}},
        {"half a message: the thread ends", true, {}, {kStatusKind, 0}, LinkState::Closed, 0, 0, 0, PassEnd::Exit,
         {readable, {"kc: second half [-1] 11 ", LOG_WARNING}}},
    };
    // Tagged with the process id, so that the catcher's lines split into head and message.
    openlog("keep_connect_test", LOG_PID, LOG_USER);
    for (const OnePass& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link;
        link.pipe_on = c.pipe_on;
        link.scripted = c.scripted;
        link.status = c.state;
        if (!c.waiting.empty()) link.write_bytes(c.waiting);
        ASSERT_TRUE(hvratest::syslog_caught_up());
        const size_t from = hvratest::syslog_entries().size();
        EXPECT_EQ(pass(link), c.end);
        EXPECT_EQ(link.connects, c.connects);
        EXPECT_EQ(link.closes, c.closes);
        EXPECT_EQ(link.rests, c.rests);
        ASSERT_TRUE(hvratest::syslog_caught_up());
        const std::vector<SyslogEntry> entries = hvratest::syslog_entries();
        std::vector<SyslogEntry> logged;
        for (size_t i = from; i < entries.size(); ++i)
            if (entries[i].message.starts_with("kc: ")) logged.push_back(entries[i]);
        ASSERT_EQ(logged.size(), c.lines.size());
        for (size_t i = 0; i < logged.size(); ++i) {
            EXPECT_TRUE(logged[i].message.starts_with(c.lines[i].head)) << logged[i].message;
            EXPECT_EQ(logged[i].priority & LOG_PRIMASK, c.lines[i].level) << logged[i].message;
        }
    }
    closelog();
}

}  // namespace keep_connect_test

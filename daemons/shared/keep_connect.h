// The keep-connect pass of the device links that announce their status
// changes on a connection-notify pipe (owngwd's OpenWebNet link, alarmbusd's
// El.Mo. link): one pass of the thread that connects a link that is down,
// at start and again after each drop, and closes a link whose transfer
// failed, so that the close's own announcement brings the connect.
//
// A pass waits on the pipe for one message (two halves of two bytes each:
// the kind, then the value). A status message makes it look at the link: a
// Closed link is connected, a Failed one closed. A whole wait without any
// message does the same, and closes as well a link caught between (half
// through its handshake, or half open), which a status message leaves
// alone since it may be on its way up. While the pipe is off, each pass
// looks at the link as after a status message and rests.
//
// The link brings its own waits (each ends at once when its thread is to
// end), its reading of its status and its connect, which paces its own
// attempts; the rule brings the link's log texts and timings.
#pragma once

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <concepts>
#include <cstring>
#include <thread>

#include "device_link.h"

namespace devlink {

// A link's status as the pass reads it.
enum class LinkState { Up, Closed, Failed, Between };
// How a wait on the pipe ended: Ending when the thread is to end (a stop,
// an exit, the gate closed); NotThePipe when the wait woke for anything but
// the pipe's data.
enum class PipeWait { Readable, TimedOut, Failed, NotThePipe, Ending };
// After Exit the thread ends: its wait or the pipe failed.
enum class PassEnd { Next, Exit };

struct KeepConnectRule {
    std::chrono::milliseconds pace;     // the wait on the pipe, and the rest while it is off
    std::chrono::milliseconds between;  // the rest between the two halves of a message
    bool (*announces_status)(int kind);
    int (*shown)(int half);  // a half as the message line shows it
    const char* without_pipe;
    const char* timed_out;
    const char* wait_failed;
    int wait_failed_priority;
    const char* not_the_pipe;  // none for a link whose wait never says NotThePipe
    const char* readable;
    const char* first_half_failed;   // printf text of the half's count, errno and its text
    const char* second_half_failed;
    int half_failed_priority;
    const char* message;  // printf text of the kind and the value, shown
};

// What the pass asks of a link. pipe() holds the pipe's read end open (the
// pipe neither closed nor made anew) for as long as its result lives; its
// `fd` is -1 while the pipe is off, and then it holds nothing.
template <class Link>
concept KeepConnectLink = requires(Link& link, int fd, std::chrono::milliseconds time) {
    { link.pipe().fd } -> std::convertible_to<int>;
    { link.wait(fd, time) } -> std::same_as<PipeWait>;
    link.rest(time);
    { link.state() } -> std::same_as<LinkState>;
    link.connect();
    link.close();
};

namespace keep_connect_detail {

template <class Link>
void on_status(Link& link) {
    const LinkState state = link.state();
    if (state == LinkState::Closed)
        link.connect();
    else if (state == LinkState::Failed)
        link.close();
}

inline bool read_half(int fd, int& half, const char* failed, int priority) {
    uint8_t bytes[2];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    if (n != static_cast<ssize_t>(sizeof bytes)) {
        const int e = errno;
        syslog(priority, failed, static_cast<int>(n), e, strerror(e));
        return false;
    }
    half = NotifyPipe::half(bytes);
    return true;
}

}  // namespace keep_connect_detail

template <KeepConnectLink Link>
PassEnd keep_connect_pass(Link& link, const KeepConnectRule& rule) {
    const auto hold = link.pipe();
    if (hold.fd < 0) {
        syslog(LOG_DEBUG, "%s", rule.without_pipe);
        keep_connect_detail::on_status(link);
        link.rest(rule.pace);
        return PassEnd::Next;
    }
    switch (link.wait(hold.fd, rule.pace)) {
        case PipeWait::Ending: return PassEnd::Next;
        case PipeWait::TimedOut: {
            syslog(LOG_DEBUG, "%s", rule.timed_out);
            const LinkState state = link.state();
            if (state == LinkState::Closed)
                link.connect();
            else if (state != LinkState::Up)
                link.close();
            return PassEnd::Next;
        }
        case PipeWait::Failed:
            syslog(rule.wait_failed_priority, "%s", rule.wait_failed);
            return PassEnd::Exit;
        case PipeWait::NotThePipe:
            if (rule.not_the_pipe != nullptr) syslog(LOG_DEBUG, "%s", rule.not_the_pipe);
            return PassEnd::Next;
        case PipeWait::Readable: break;
    }
    syslog(LOG_DEBUG, "%s", rule.readable);
    // The halves are read `between` apart, as the links' readers always
    // did; a message is written in one piece, so the second is there.
    int kind = 0;
    int value = 0;
    if (!keep_connect_detail::read_half(hold.fd, kind, rule.first_half_failed, rule.half_failed_priority))
        return PassEnd::Exit;
    std::this_thread::sleep_for(rule.between);
    if (!keep_connect_detail::read_half(hold.fd, value, rule.second_half_failed, rule.half_failed_priority))
        return PassEnd::Exit;
    syslog(LOG_DEBUG, rule.message, rule.shown(kind), rule.shown(value));
    if (rule.announces_status(kind)) keep_connect_detail::on_status(link);
    return PassEnd::Next;
}

}  // namespace devlink

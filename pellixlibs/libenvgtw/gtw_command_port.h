// What both runner loops of the framework (GtwHandler, gtw_tech) do on their
// command endpoint: open it, wait for it and their caller's descriptors with the
// process's signals served in between, and read one request from an accepted
// connection to its end within a deadline.
#pragma once

#include <sys/select.h>

#include <chrono>
#include <optional>
#include <string>

#include "deadline_io.h"
#include "framework_editions.h"
#include "unique_fd.h"

namespace gtwport {

// A loop's command endpoint (the core calls the runner there), with room for
// 64 waiting connections: for a `port` of -1 a unix stream socket at `path`
// (none without a path); for 0 a TCP listener on 127.0.0.1 at a port the
// system chooses, which is written to `port`; for any other a listener at
// `port`. Invalid when it could not be made (the socket creators log why).
UniqueFd open_command_endpoint(int& port, const std::optional<std::string>& path);

// One wait of a loop pass on `readfds` (up to `top`) and the self-pipe, for
// at most `seconds` and `microseconds`. The signals caught meanwhile are
// handed to `serve` (one call per signal) and are no event of the pass: the
// wait goes on for the rest of its time. Gives select's count without the
// self-pipe, `readfds` marking the ready ones; -1 with errno when select
// failed (a negative time-out goes to select as it is: it refuses it).
// `ended`, when given, is asked after the signals of a wake-up were served:
// true ends the wait at once with what else is ready (0 for nothing), for a
// signal that ends the caller's loop.
int wait_ready(fd_set& readfds, int top, int seconds, int microseconds, void (*serve)(int signo),
               bool (*ended)() = nullptr);

// Whether `fd` has more to read at once: a look of 1 µs, repeated when a
// signal interrupts it. 1, 0, or -1 when the look failed (a descriptor beyond
// a descriptor set included). The loops' daemons drain a notification pipe
// with it, so that a burst is handled in one pass.
int readable_now(int fd);

struct RequestText {
    bool ok = false;
    std::string text;
    std::string error;  // the last error when !ok
};

// Reads one request from `connection` until it is whole, its stream ends or
// `deadline` passes (a silent client, or one that stops half way, is given
// up), in the limits of gtwcodec::RequestAssembly.
RequestText read_request(int connection, IoDeadline deadline, const pellix::Edition& edition);

// How long ago the last bytes of a request came in on `connection`, as the
// kernel keeps it for a TCP connection (to a few milliseconds): a call that
// waited in the endpoint's queue while the loop served another has been
// waiting since then, and its caller with it. Zero for a connection of
// another kind, whose arrival the loop cannot know better than its accept.
std::chrono::milliseconds request_age(int connection);

}  // namespace gtwport

// Reads and writes on stream sockets that never hang on a silent peer: a read
// gives up at a deadline, a write never raises SIGPIPE. Every server that
// reads a request from a client, and every client that waits for a reply,
// reads through here so that one peer cannot stall a process for ever.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string_view>

using IoDeadline = std::chrono::steady_clock::time_point;

// recv() of at most `len` bytes that waits no later than `deadline`.
// Returns what recv returned (0 at the end of the stream), or -1 with errno
// ETIMEDOUT when nothing arrived in time; interruptions are retried.
ssize_t recv_before(int fd, void* buf, size_t len, IoDeadline deadline);

// recv() of what has already arrived, without waiting: -1 with EAGAIN when
// nothing has; interruptions are retried.
ssize_t recv_arrived(int fd, void* buf, size_t len);

// The same as recv_before for any readable descriptor (a pipe): read()
// instead of recv().
ssize_t read_before(int fd, void* buf, size_t len, IoDeadline deadline);

// Sends all of `data`; short writes and interruptions are continued.
// false with errno set on failure (EPIPE instead of SIGPIPE).
bool send_whole(int fd, std::string_view data);

// Sends all of `data`, waiting for room in the socket no longer than `wait`
// each time it is full: a peer that stops reading cannot hold the sender, and
// no socket option needs setting per connection for it. false with errno set
// (ETIMEDOUT when the wait ran out). Unlike send_whole a vanished peer raises
// SIGPIPE, for servers whose handler of it logs the loss.
bool send_within(int fd, std::string_view data, std::chrono::milliseconds wait);

// The same for a file or a pipe: write() instead of send().
bool write_whole(int fd, std::string_view data);

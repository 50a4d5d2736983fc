// Serving one connection of a listening socket, the same way in every server
// of the suite (core, database managers, swapper, schedule manager): accept,
// read the first block of the request before a deadline counted from the
// accept, hand the bytes to the server's own parser and dispatch, close. A
// handler of the server's loop calls it once per readable listener.
//
// What differs per server is a RequestService record: how much the first read
// takes, how long a client may take over its whole request, how a connection
// ends, and the hooks that write the server's own log lines. The deadline
// covers the whole request, not each read: a client that trickles its bytes
// cannot hold a single-threaded server longer than a silent one.
//
// The handler may read on before the same deadline (a length-managed request,
// a long statement), reply, close the connection itself, or leave it to a
// child: the core forks a servant after the whole request was read, and the
// parent's copy is then closed here. Whatever is still open when the handler
// returns is closed.
//
// Nothing here logs.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "deadline_io.h"
#include "unique_fd.h"

struct RequestService {
    // Most bytes of the first read; 0 hands the connection over unread (a
    // refusal that must not wait for the client).
    size_t first_read = 0;
    // From the accept: the whole request must have arrived within it.
    std::chrono::milliseconds timeout{0};
    // shutdown() before the close, so the peer sees the end at once. Not for a
    // connection a forked child still holds: it would end the child's too.
    bool shut_down = false;
    // A client that ends its stream before sending a byte is dropped unless
    // this is set; then the handler gets it as an empty request (the core's
    // parser logs it as malformed).
    bool empty_is_request = false;

    // Each hook is optional; none means silence.
    std::function<void(int err)> accept_failed;
    // Right after the accept; false drops the connection (closed, not shut down).
    std::function<bool(int fd)> accepted;
    // The first read failed (errno `err`; ETIMEDOUT at the deadline). The
    // connection is then closed as after the handler.
    std::function<void(int err)> read_failed;
};

struct ReceivedRequest {
    UniqueFd& connection;
    std::string_view bytes;  // what the first read brought
    IoDeadline deadline;     // for every further read of this request
};

using RequestHandler = std::function<void(ReceivedRequest& request)>;

// Every server's listener in its loop. Each wake-up of the listener accepts
// one connection; one whose request has arrived is served at once, any
// other is watched by the loop on its own, with its own deadline, and its
// first block is read only once it is readable. So a client that connects
// and stays silent costs only its descriptor: the connections behind it, and
// everything else the loop serves, go on at once. A silent connection is closed once its deadline has
// passed (at the next wake-up of this listener or of its connections), and
// the oldest is closed early when `limit` connections wait.
class ServerLoop;
enum class FirstRead;
class RequestListener {
public:
    // `current`, when given, holds the connection while the handler runs
    // (see serve_one_request).
    RequestListener(ServerLoop& loop, int listener, RequestService service, RequestHandler handler,
                    UniqueFd* current = nullptr, size_t limit = 64);
    ~RequestListener();
    RequestListener(const RequestListener&) = delete;
    RequestListener& operator=(const RequestListener&) = delete;

    // Watches the listener again, at the end of the loop's order (after the
    // owner unwatched it to rebuild its order).
    void watch_listener();
    // In a forked child that serves one request: closes the waiting
    // connections (without a shutdown, which would end the parent's too).
    void forget_after_fork();
    // Connections accepted and not yet served.
    size_t waiting() const { return pending_.size(); }

private:
    struct Pending {
        UniqueFd connection;
        IoDeadline deadline;
    };
    ServerLoop& loop_;
    int listener_;
    RequestService service_;
    RequestHandler handler_;
    UniqueFd* current_;
    size_t limit_;
    std::vector<Pending> pending_;

    void accept_next();
    void read_first(int fd);
    // Hands the connection to the handler; with FirstRead::IfArrived only
    // when its first block has arrived, else false and `connection` is left
    // as it was.
    bool serve(UniqueFd& connection, IoDeadline deadline, FirstRead mode);
    void drop_expired();
    void forget(size_t index);
};

// Serves one connection waiting on `listener`, held in `connection` meanwhile:
// a manager keeps its clients in its process record, where its ending and its
// fatal-signal handlers find them.
void serve_one_request(int listener, UniqueFd& connection, const RequestService& service,
                       const RequestHandler& handler);
// The same with a connection of its own.
void serve_one_request(int listener, const RequestService& service, const RequestHandler& handler);

#include "request_server.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "server_loop.h"

// Whether the first read waits for the client (up to the deadline) or takes
// only what has arrived.
enum class FirstRead { Wait, IfArrived };

namespace {

void end_connection(UniqueFd& connection, bool shut_down) {
    if (connection && shut_down) shutdown(connection.get(), SHUT_RDWR);
    connection.reset();
}

enum class Accept { Accepted, Refused, Empty, Failed };

// Longest wait for a request right after its connect, when nothing else is
// ready (see ServerLoop::wait_readable_alone).
constexpr std::chrono::milliseconds kMomentAfterConnect{10};

// Accepts one connection into `connection`.
Accept accept_one(int listener, UniqueFd& connection, const RequestService& service) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int accept_errno = errno;
    connection.reset(fd);
    if (!connection) {
        if (accept_errno == EAGAIN || accept_errno == EWOULDBLOCK) return Accept::Empty;
        if (service.accept_failed) service.accept_failed(accept_errno);
        return Accept::Failed;
    }
    if (service.accepted && !service.accepted(connection.get())) {
        connection.reset();
        return Accept::Refused;
    }
    return Accept::Accepted;
}

// Reads the first block (waiting no later than `deadline`, or not at all with
// IfArrived) and hands the request over; the connection is ended afterwards.
// False, with the connection untouched, when IfArrived found nothing yet.
bool read_and_handle(UniqueFd& connection, IoDeadline deadline, const RequestService& service,
                     const RequestHandler& handler, FirstRead mode) {
    // A first block of the usual size is read on the stack: the core forks
    // per request, and each heap page it writes afterwards is a page copied
    // away from the servants that share it.
    constexpr size_t kOnStack = 1024;
    char on_stack[kOnStack];
    std::string on_heap;
    char* block = on_stack;
    if (service.first_read > kOnStack) {
        on_heap.resize(service.first_read);
        block = on_heap.data();
    }
    size_t length = 0;
    if (service.first_read > 0) {
        const ssize_t n = mode == FirstRead::IfArrived
                              ? recv_arrived(connection.get(), block, service.first_read)
                              : recv_before(connection.get(), block, service.first_read, deadline);
        if (n < 0 && mode == FirstRead::IfArrived && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (n < 0 && service.read_failed) service.read_failed(errno);
        if (n < 0 || (n == 0 && !service.empty_is_request)) {
            end_connection(connection, service.shut_down);
            return true;
        }
        length = static_cast<size_t>(n);
    }
    ReceivedRequest request{connection, std::string_view(block, length), deadline};
    handler(request);
    end_connection(connection, service.shut_down);
    return true;
}

}  // namespace

RequestListener::RequestListener(ServerLoop& loop, int listener, RequestService service, RequestHandler handler,
                                 UniqueFd* current, size_t limit)
    : loop_(loop),
      listener_(listener),
      service_(std::move(service)),
      handler_(std::move(handler)),
      current_(current),
      limit_(limit > 0 ? limit : 1) {
    // A wake-up without a client (another process took it) must not block.
    fcntl(listener_, F_SETFL, fcntl(listener_, F_GETFL) | O_NONBLOCK);
    watch_listener();
    loop_.add_deadlines(
        this,
        [this]() -> std::optional<IoDeadline> {
            if (pending_.empty()) return std::nullopt;
            IoDeadline earliest = pending_.front().deadline;
            for (const Pending& p : pending_) earliest = std::min(earliest, p.deadline);
            return earliest;
        },
        [this] { drop_expired(); });
}

void RequestListener::forget_after_fork() {
    for (const Pending& p : pending_) loop_.unwatch(p.connection.get());
    pending_.clear();
}

void RequestListener::watch_listener() { loop_.watch(listener_, [this] { accept_next(); }); }

RequestListener::~RequestListener() {
    loop_.remove_deadlines(this);
    loop_.unwatch(listener_);
    for (const Pending& p : pending_) loop_.unwatch(p.connection.get());
}

void RequestListener::forget(size_t index) {
    // Unwatched before it is closed: a loop that waits with epoll must not
    // hold a closed descriptor.
    loop_.unwatch(pending_[index].connection.get());
    UniqueFd connection = std::move(pending_[index].connection);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
    end_connection(connection, service_.shut_down);
}

void RequestListener::drop_expired() {
    // Every wake-up of the loop asks: with none waiting, not even the clock.
    if (pending_.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < pending_.size();) {
        if (pending_[i].deadline > now) {
            ++i;
            continue;
        }
        if (service_.read_failed) service_.read_failed(ETIMEDOUT);
        forget(i);
    }
}

void RequestListener::accept_next() {
    drop_expired();
    // One connection a turn: the listener stays readable while others wait,
    // so the loop comes back for them at once, after its other descriptors
    // had their turn; and the usual lone client costs no accept that finds
    // the queue empty.
    UniqueFd connection;
    if (accept_one(listener_, connection, service_) != Accept::Accepted) return;
    const IoDeadline deadline = std::chrono::steady_clock::now() + service_.timeout;
    // Nothing to wait for (no first read, or a client that sent its request
    // with the connect, as most do): served at once, without a turn of the
    // loop to watch the connection first.
    if (serve(connection, deadline, FirstRead::IfArrived)) return;
    // A client still between its connect and its send: its connect woke this
    // process, which then took the processor from it. It sends next, so the
    // processor goes back to whoever is ready first, and the request is
    // taken after that if it came; that costs far less than the waits below.
    // No wait comes of it: with nobody ready, the call returns at once.
    sched_yield();
    if (serve(connection, deadline, FirstRead::IfArrived)) return;
    // Still nothing: the request is waited for a moment in one call, which
    // anything else the loop serves ends at once, rather than through a turn
    // of the loop that watches the connection and then forgets it.
    if (loop_.waits_with_epoll()) {
        const auto moment = std::min(kMomentAfterConnect, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              deadline - std::chrono::steady_clock::now()));
        if (loop_.wait_readable_alone(connection.get(), moment) && serve(connection, deadline, FirstRead::IfArrived))
            return;
    }
    if (pending_.size() >= limit_) forget(0);
    const int fd = connection.get();
    pending_.push_back({std::move(connection), deadline});
    loop_.watch(fd, [this, fd] { read_first(fd); });
}

void RequestListener::read_first(int fd) {
    size_t index = 0;
    while (index < pending_.size() && pending_[index].connection.get() != fd) ++index;
    if (index == pending_.size()) return;
    UniqueFd connection = std::move(pending_[index].connection);
    const IoDeadline deadline = pending_[index].deadline;
    loop_.unwatch(fd);
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(index));
    drop_expired();
    // Readable: the first read returns at once, whatever the deadline.
    serve(connection, deadline, FirstRead::Wait);
}

bool RequestListener::serve(UniqueFd& connection, IoDeadline deadline, FirstRead mode) {
    UniqueFd& held = current_ ? *current_ : connection;
    if (current_) *current_ = std::move(connection);
    if (read_and_handle(held, deadline, service_, handler_, mode)) return true;
    if (current_) connection = std::move(*current_);
    return false;
}

void serve_one_request(int listener, UniqueFd& connection, const RequestService& service,
                       const RequestHandler& handler) {
    if (accept_one(listener, connection, service) != Accept::Accepted) return;
    const IoDeadline deadline = std::chrono::steady_clock::now() + service.timeout;
    read_and_handle(connection, deadline, service, handler, FirstRead::Wait);
}

void serve_one_request(int listener, const RequestService& service, const RequestHandler& handler) {
    UniqueFd connection;
    serve_one_request(listener, connection, service, handler);
}

// Serving one connection: what the handler is handed, which clients never
// reach it, how the connection ends, and a connection that a forked child
// goes on serving after the parent has closed its copy (the core's servants).
// In a server's loop: every queued client is served, one a turn.
#include "request_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server_loop.h"

namespace {

using namespace std::chrono_literals;

// A listener on an abstract local address of its own, and clients of it.
class Listener {
public:
    Listener() {
        static int serial = 0;
        const std::string name = "hvra-request-server-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        address_.sun_family = AF_UNIX;
        memcpy(address_.sun_path + 1, name.data(), name.size());
        length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        fd_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(bind(fd_.get(), reinterpret_cast<sockaddr*>(&address_), length_), 0) << strerror(errno);
        EXPECT_EQ(listen(fd_.get(), 4), 0);
    }
    int fd() const { return fd_.get(); }

    UniqueFd connect_client() const {
        UniqueFd client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(connect(client.get(), reinterpret_cast<const sockaddr*>(&address_), length_), 0);
        return client;
    }

private:
    UniqueFd fd_;
    sockaddr_un address_{};
    socklen_t length_ = 0;
};

// Everything the client receives up to the end of the stream.
std::string read_all(int fd) {
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

RequestService reading(size_t first_read, std::chrono::milliseconds timeout) {
    RequestService service;
    service.first_read = first_read;
    service.timeout = timeout;
    return service;
}

struct Served {
    std::optional<std::string> bytes;  // none: the handler was not called
    std::vector<int> read_errors;
    std::string client_got;
};

// One client: sends `sent` (closing its side after it when `then_close`),
// then the server serves one request with `service`; the handler echoes what
// it was handed.
Served serve(RequestService service, const std::string& sent, bool then_close) {
    Listener listener;
    UniqueFd client = listener.connect_client();
    if (!sent.empty()) {
        EXPECT_EQ(send(client.get(), sent.data(), sent.size(), MSG_NOSIGNAL), ssize_t(sent.size()));
    }
    if (then_close) shutdown(client.get(), SHUT_WR);
    Served out;
    service.read_failed = [&out](int err) { out.read_errors.push_back(err); };
    serve_one_request(listener.fd(), service, [&out](ReceivedRequest& r) {
        out.bytes = std::string(r.bytes);
        send(r.connection.get(), "got:", 4, MSG_NOSIGNAL);
        send(r.connection.get(), r.bytes.data(), r.bytes.size(), MSG_NOSIGNAL);
    });
    out.client_got = read_all(client.get());
    return out;
}

TEST(RequestServer, HandsTheFirstReadToTheHandlerOrDropsTheClient) {
    struct Case {
        const char* name;
        size_t first_read;
        bool empty_is_request;
        std::string sent;
        bool then_close;
        std::optional<std::string> handed;
        std::vector<int> read_errors;
    };
    const Case cases[] = {
        {"a request", 64, false, "Request: X\n\n", false, "Request: X\n\n", {}},
        {"cut to the first read", 4, false, "Request: X\n\n", false, "Requ", {}},
        {"silent until the deadline", 64, false, "", false, std::nullopt, {ETIMEDOUT}},
        {"gone before a byte", 64, false, "", true, std::nullopt, {}},
        {"gone before a byte, as a request", 64, true, "", true, "", {}},
        {"refused unread", 0, false, "", false, "", {}},
    };
    for (const Case& c : cases) {
        RequestService service = reading(c.first_read, 50ms);
        service.empty_is_request = c.empty_is_request;
        const Served s = serve(service, c.sent, c.then_close);
        EXPECT_EQ(s.bytes, c.handed) << c.name;
        EXPECT_EQ(s.read_errors, c.read_errors) << c.name;
        // The client always sees the end of the stream.
        EXPECT_EQ(s.client_got, c.handed ? "got:" + *c.handed : "") << c.name;
    }
}

TEST(RequestServer, DeadlineCoversTheWholeRequestAndHooksSeeTheConnection) {
    Listener listener;
    UniqueFd client = listener.connect_client();
    send(client.get(), "part", 4, MSG_NOSIGNAL);

    RequestService service = reading(64, 100ms);
    int accepted_fd = -1;
    service.accepted = [&](int fd) {
        accepted_fd = fd;
        return true;
    };
    const auto before = std::chrono::steady_clock::now();
    serve_one_request(listener.fd(), service, [&](ReceivedRequest& r) {
        EXPECT_EQ(r.connection.get(), accepted_fd);
        EXPECT_LE(r.deadline, std::chrono::steady_clock::now() + 100ms);
        EXPECT_GE(r.deadline, before + 100ms);
        // The rest never comes: a further read ends at the same deadline.
        char more[16];
        EXPECT_EQ(recv_before(r.connection.get(), more, sizeof more, r.deadline), -1);
        EXPECT_EQ(errno, ETIMEDOUT);
    });
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);

    // A hook that refuses the connection keeps it from the handler.
    UniqueFd refused = listener.connect_client();
    send(refused.get(), "x", 1, MSG_NOSIGNAL);
    service.accepted = [](int) { return false; };
    bool handled = false;
    serve_one_request(listener.fd(), service, [&](ReceivedRequest&) { handled = true; });
    EXPECT_FALSE(handled);
    EXPECT_EQ(read_all(refused.get()), "");

    // A failed accept reaches its hook with the cause.
    int accept_error = 0;
    service.accept_failed = [&](int err) { accept_error = err; };
    serve_one_request(-1, service, [&](ReceivedRequest&) { handled = true; });
    EXPECT_EQ(accept_error, EBADF);
    EXPECT_FALSE(handled);
}

// The core's shape: the whole request read, then a fork; the child answers
// after the parent has closed its copy. A shutdown there would have ended the
// child's connection too.
TEST(RequestServer, ChildKeepsTheConnectionUnlessItIsShutDown) {
    for (const bool shut_down : {false, true}) {
        Listener listener;
        UniqueFd client = listener.connect_client();
        send(client.get(), "ask", 3, MSG_NOSIGNAL);
        RequestService service = reading(64, 1s);
        service.shut_down = shut_down;
        pid_t child = -1;
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        serve_one_request(listener.fd(), service, [&](ReceivedRequest& r) {
            child = fork();
            if (child == 0) {
                // Answers once the parent has closed its copy.
                close(go[1]);
                char byte;
                [[maybe_unused]] const ssize_t n = read(go[0], &byte, 1);
                send(r.connection.get(), "answer", 6, MSG_NOSIGNAL);
                _exit(0);
            }
        });
        close(go[1]);
        close(go[0]);
        EXPECT_EQ(read_all(client.get()), shut_down ? "" : "answer") << shut_down;
        waitpid(child, nullptr, 0);
    }
}

// Clients queued before the loop runs, one of them silent until the others
// were answered: each is answered with its own bytes, the silent one last,
// and the loop's other descriptor has a turn between two connections.
class RequestListenerEitherWait : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(RequestListener, RequestListenerEitherWait, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "Epoll" : "Poll"; });

TEST_P(RequestListenerEitherWait, ServesEveryQueuedClientOneATurn) {
    Listener listener;
    ServerLoop loop;
    if (GetParam()) loop.wait_with_epoll();
    std::vector<std::string> served;
    int other_turns = 0;
    int turns_between = -1;

    // Stays readable: its handler runs at every wake-up.
    int other[2];
    ASSERT_EQ(pipe2(other, O_CLOEXEC), 0);
    const UniqueFd other_read(other[0]), other_write(other[1]);
    ASSERT_EQ(write(other_write.get(), "x", 1), 1);
    loop.watch(other_read.get(), [&] { ++other_turns; });

    std::vector<UniqueFd> clients;
    for (const char* text : {"a", "", "c", "d"}) {
        clients.push_back(listener.connect_client());
        if (*text != '\0') send(clients.back().get(), text, 1, MSG_NOSIGNAL);
    }
    UniqueFd& silent = clients[1];

    RequestListener requests(loop, listener.fd(), reading(8, 5s), [&](ReceivedRequest& r) {
        served.emplace_back(r.bytes);
        send(r.connection.get(), r.bytes.data(), r.bytes.size(), MSG_NOSIGNAL);
        if (served.size() == 1) turns_between = other_turns;
        if (served.size() == 2) turns_between = other_turns - turns_between;
        if (served.size() == 3) send(silent.get(), "b", 1, MSG_NOSIGNAL);
        if (served.size() == 4) loop.stop();
    });
    loop.set_timeout(5s);
    loop.on_idle([&] { loop.stop(); });
    ASSERT_EQ(loop.run(), 0);

    EXPECT_EQ(served, (std::vector<std::string>{"a", "c", "d", "b"}));
    EXPECT_GE(turns_between, 1);
    const char* expected[] = {"a", "b", "c", "d"};
    for (size_t i = 0; i < clients.size(); ++i) EXPECT_EQ(read_all(clients[i].get()), expected[i]) << i;
}

// A client whose request comes a moment after its connect, and one that
// stays silent while nothing else is ready: each is served with its own
// bytes, the silent one once it speaks (the loop watched it meanwhile).
TEST_P(RequestListenerEitherWait, ServesARequestThatComesAfterItsConnect) {
    Listener listener;
    ServerLoop loop;
    if (GetParam()) loop.wait_with_epoll();
    std::vector<std::string> served;
    // The client speaks once its connection was accepted, as a slow client
    // does: told by the accept hook through a pipe.
    int accepted[2];
    ASSERT_EQ(pipe2(accepted, O_CLOEXEC), 0);
    const UniqueFd accepted_read(accepted[0]), accepted_write(accepted[1]);
    RequestService service = reading(8, 5s);
    service.accepted = [&](int) { return write(accepted_write.get(), "a", 1) == 1; };
    RequestListener requests(loop, listener.fd(), service, [&](ReceivedRequest& r) {
        served.emplace_back(r.bytes);
        send(r.connection.get(), r.bytes.data(), r.bytes.size(), MSG_NOSIGNAL);
        loop.stop();
    });
    UniqueFd late = listener.connect_client();
    std::thread sender([&late, &accepted_read] {
        char byte;
        if (read(accepted_read.get(), &byte, 1) == 1) send(late.get(), "late", 4, MSG_NOSIGNAL);
    });
    ASSERT_EQ(loop.run(), 0);
    sender.join();
    EXPECT_EQ(read_all(late.get()), "late");

    UniqueFd silent = listener.connect_client();
    int idles = 0;
    loop.set_timeout(50ms);
    loop.on_idle([&] {
        if (++idles == 1) send(silent.get(), "spoke", 5, MSG_NOSIGNAL);
    });
    ASSERT_EQ(loop.run(), 0);
    EXPECT_EQ(idles, 1);
    EXPECT_EQ(read_all(silent.get()), "spoke");
    EXPECT_EQ(served, (std::vector<std::string>{"late", "spoke"}));
}

// A client that never speaks ends at its time, in a quiet loop and in one
// where another descriptor keeps every wait short (which may never leave the
// loop a quiet moment).
TEST_P(RequestListenerEitherWait, EndsASilentClientAtItsTime) {
    for (const bool busy : {false, true}) {
        Listener listener;
        ServerLoop loop;
        if (GetParam()) loop.wait_with_epoll();
        int other[2];
        ASSERT_EQ(pipe2(other, O_CLOEXEC), 0);
        const UniqueFd other_read(other[0]), other_write(other[1]);
        // Bounds the test when the time-out is never seen.
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        if (busy) {
            ASSERT_EQ(write(other_write.get(), "x", 1), 1);
            loop.watch(other_read.get(), [&] {
                if (std::chrono::steady_clock::now() > give_up) loop.stop();
            });
        }
        // Long past the client's time: an idle step would mean the client
        // ended only with the loop's own time-out.
        bool idled = false;
        loop.set_timeout(10s);
        loop.on_idle([&] {
            idled = true;
            loop.stop();
        });
        std::vector<int> read_errors;
        RequestService service = reading(8, 100ms);
        service.read_failed = [&](int err) {
            read_errors.push_back(err);
            loop.stop();
        };
        bool served = false;
        RequestListener requests(loop, listener.fd(), service, [&](ReceivedRequest&) { served = true; });
        UniqueFd silent = listener.connect_client();
        ASSERT_EQ(loop.run(), 0);
        EXPECT_EQ(read_errors, std::vector<int>{ETIMEDOUT}) << busy;
        EXPECT_FALSE(served) << busy;
        EXPECT_FALSE(idled) << busy;
        EXPECT_EQ(read_all(silent.get()), "") << busy;
    }
}

}  // namespace

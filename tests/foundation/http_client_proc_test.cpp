// The one HTTP exchange against a peer on loopback that answers each
// connection with a set reply: the status and body come back whatever the
// status, an answer past 1 MiB fails the exchange, the request carries its
// JSON header, the extra header and the body, a client of plain HTTP
// refuses an https address, and a peer that never answers costs the
// exchange its time limit, not the caller's thread.
#include "http_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "sockets.h"
#include "unique_fd.h"

namespace {

// A listener on a loopback port the system chooses.
UniqueFd loopback_listener(uint16_t& port) {
    int chosen = 0;
    UniqueFd listener(make_internet_socket_randomport(chosen, 1, "127.0.0.1"));
    if (!listener) throw std::runtime_error("no loopback listener");
    port = static_cast<uint16_t>(chosen);
    return listener;
}

// Accepts one connection, reads its request (the head and a Content-Length
// body) and writes `reply`.
class OneReplyPeer {
public:
    explicit OneReplyPeer(std::string reply) : reply_(std::move(reply)) {
        listener_ = loopback_listener(port_);
        serving_ = std::thread([this] { serve(); });
    }
    ~OneReplyPeer() {
        if (serving_.joinable()) serving_.join();
    }
    std::string url(const std::string& path = "/x") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // What came, once the exchange is over.
    const std::string& request() {
        if (serving_.joinable()) serving_.join();
        return request_;
    }

private:
    void serve() {
        UniqueFd peer(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer) return;
        char bytes[4096];
        for (;;) {
            const size_t head = request_.find("\r\n\r\n");
            if (head != std::string::npos) {
                const size_t at = request_.find("Content-Length: ");
                const size_t body = at == std::string::npos ? 0 : std::stoul(request_.substr(at + 16));
                if (request_.size() >= head + 4 + body) break;
            }
            const ssize_t n = read(peer.get(), bytes, sizeof bytes);
            if (n <= 0) return;
            request_.append(bytes, static_cast<size_t>(n));
        }
        for (size_t sent = 0; sent < reply_.size();) {
            const ssize_t n = send(peer.get(), reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    std::string reply_;
    UniqueFd listener_;
    uint16_t port_ = 0;
    std::string request_;
    std::thread serving_;
};

// Accepts one connection and never answers: it reads whatever comes and
// holds the connection until the client gives up, or at most `hold`, so
// that a client without a limit of its own is let go at last and its test
// fails instead of hanging.
class SilentPeer {
public:
    explicit SilentPeer(std::chrono::milliseconds hold) : hold_(hold) {
        listener_ = loopback_listener(port_);
        serving_ = std::thread([this] { serve(); });
    }
    ~SilentPeer() { serving_.join(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

private:
    void serve() {
        const UniqueFd peer(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer) return;
        const auto end = std::chrono::steady_clock::now() + hold_;
        char bytes[4096];
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            pollfd p{peer.get(), POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
            if (poll(&p, 1, static_cast<int>(left.count()) + 1) < 0) return;
            if (p.revents != 0 && read(peer.get(), bytes, sizeof bytes) <= 0) return;
        }
    }

    std::chrono::milliseconds hold_;
    UniqueFd listener_;
    uint16_t port_ = 0;
    std::thread serving_;
};

std::string reply(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

constexpr size_t kMiB = 1024 * 1024;

TEST(HttpClient, TheStatusAndBodyOfAnyAnswerUpTo1MiB) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        bool answered;
    };
    const Case cases[] = {
        {"a small answer", 200, "{\"ok\":1}", true},
        {"another status is an answer too", 404, "[]", true},
        {"1 MiB at the most", 200, std::string(kMiB, 'a'), true},
        {"a byte more fails the exchange", 200, std::string(kMiB + 1, 'a'), false},
    };
    HttpClient client("http");
    ASSERT_TRUE(client.ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OneReplyPeer peer(reply(c.status, c.body));
        const HttpClient::Answer got = client.send("GET", peer.url(), "");
        EXPECT_EQ(got.answered, c.answered) << got.error;
        if (c.answered) {
            EXPECT_EQ(got.status, c.status);
            EXPECT_EQ(got.body.size(), c.body.size());
            EXPECT_EQ(got.body == c.body, true);
        } else {
            EXPECT_TRUE(got.body.empty());
            EXPECT_FALSE(got.error.empty());
        }
    }
}

TEST(HttpClient, TheRequestCarriesItsMethodHeadersAndBody) {
    HttpClient client("http,https");
    {
        OneReplyPeer peer(reply(200, "{}"));
        ASSERT_TRUE(client.send("PUT", peer.url("/api/state"), "{\"on\":true}", "X-Key", "v1").answered);
        const std::string request = peer.request();
        EXPECT_EQ(request.rfind("PUT /api/state HTTP/1.1\r\n", 0), 0u) << request;
        EXPECT_NE(request.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << request;
        EXPECT_NE(request.find("\r\nX-Key: v1\r\n"), std::string::npos) << request;
        EXPECT_EQ(request.substr(request.size() - 11), "{\"on\":true}") << request;
    }
    {
        // A GET sends no body, and no extra header when none is given.
        OneReplyPeer peer(reply(200, "{}"));
        ASSERT_TRUE(client.send("GET", peer.url(), "ignored", "", "v2").answered);
        const std::string request = peer.request();
        EXPECT_EQ(request.rfind("GET /x HTTP/1.1\r\n", 0), 0u) << request;
        EXPECT_EQ(request.find("ignored"), std::string::npos) << request;
        EXPECT_EQ(request.find("v2"), std::string::npos) << request;
    }
}

TEST(HttpClient, AClientOfPlainHttpRefusesAnHttpsAddress) {
    HttpClient client("http");
    const HttpClient::Answer got = client.send("GET", "https://127.0.0.1:1/", "");
    EXPECT_FALSE(got.answered);
    EXPECT_NE(got.error.find("https"), std::string::npos) << got.error;
}

// The exchange's whole limit is 5 s, or what its caller has left when that
// is less: a peer that takes the connection and the request and then stays
// silent ends the exchange as a time-out at that limit. Held three times as
// long, the peer lets a client without the limit go with an empty answer
// instead, and the exchange took the hold's time.
TEST(HttpClient, APeerThatNeverAnswersEndsTheExchangeAtItsLimit) {
    using std::chrono::milliseconds;
    const struct {
        const char* what;
        std::optional<milliseconds> asked;  // none: the default
        milliseconds limit;
    } cases[] = {
        {"the default", std::nullopt, milliseconds(5000)},
        {"a caller with 1 s left", milliseconds(1000), milliseconds(1000)},
        {"a caller asking for more than the limit", milliseconds(30000), milliseconds(5000)},
    };
    HttpClient client("http");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SilentPeer peer(3 * c.limit);
        const auto asked = std::chrono::steady_clock::now();
        const HttpClient::Answer got = c.asked ? client.send("PUT", peer.url(), "{\"on\":true}", {}, {}, *c.asked)
                                               : client.send("PUT", peer.url(), "{\"on\":true}");
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_FALSE(got.answered);
        EXPECT_NE(got.error.find("timed out"), std::string::npos) << got.error;
        EXPECT_GE(took, c.limit - milliseconds(100)) << "the peer had its whole time";
        EXPECT_LT(took, 2 * c.limit) << "the exchange ended at its own limit, not when the peer let go";
    }
}

}  // namespace

// One message to every connection of a stream, over socket pairs whose far
// ends the test holds: each that takes it whole keeps its place in order; one
// whose peer went, one whose buffer is full and one that takes only part of
// it are let go with their line, and the connections after them are still
// served.
#include "connection_fanout.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "connection_places.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace {

// What the far end of a connection has been sent, without waiting.
std::string received(const UniqueFd& far) {
    std::string got;
    char bytes[65536];
    for (ssize_t n; (n = recv(far.get(), bytes, sizeof bytes, MSG_DONTWAIT)) > 0;)
        got.append(bytes, static_cast<size_t>(n));
    return got;
}

TEST(ConnectionFanout, EachConnectionTakesTheMessageWholeOrGoes) {
    // Large enough that a send buffer cut down to its least takes only part of it.
    const std::string message(65536, 'm');
    enum class Kind { Reads, PeerGone, Full, TakesPart };
    const struct {
        const char* name;
        Kind kind;
    } kinds[] = {{"first", Kind::Reads},        {"gone", Kind::PeerGone}, {"middle", Kind::Reads},
                 {"full", Kind::Full},          {"part", Kind::TakesPart}, {"last", Kind::Reads}};
    std::vector<UniqueFd> near_ends, far_ends;
    std::map<int, std::string> names;
    for (const auto& k : kinds) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        UniqueFd near(ends[0]);
        UniqueFd far(ends[1]);
        if (k.kind == Kind::PeerGone) far.reset();
        if (k.kind == Kind::Full || k.kind == Kind::TakesPart) {
            const int least = 1;  // the kernel raises it to its floor
            ASSERT_EQ(setsockopt(near.get(), SOL_SOCKET, SO_SNDBUF, &least, sizeof least), 0);
        }
        if (k.kind == Kind::Full)
            while (send(near.get(), message.data(), message.size(), MSG_DONTWAIT) > 0) {
            }
        names[near.get()] = k.name;
        near_ends.push_back(std::move(near));
        far_ends.push_back(std::move(far));
    }
    // The newest first: the last taken is the first sent to.
    PeerPlaces<UniqueFd> connections(near_ends.size(), PeerKind::MayOnlyListen, [](const std::string&) {});
    for (size_t i = near_ends.size(); i-- > 0;) {
        const std::string name = names[near_ends[i].get()];
        connections.admit(std::move(near_ends[i]), name, std::chrono::steady_clock::now());
    }
    std::vector<std::string> left, sent;
    const std::string out = hvratest::capture_stdout([&] {
        for (const UniqueFd& gone : send_to_every(connections, message, "H", [&](int fd) { sent.push_back(names[fd]); }))
            left.push_back(names[gone.get()]);
    });
    EXPECT_EQ(left, (std::vector<std::string>{"gone", "full", "part"}));
    EXPECT_EQ(sent, (std::vector<std::string>{"first", "middle", "last"}));
    std::vector<std::string> kept;
    connections.each([&](const UniqueFd& c) { kept.push_back(names[c.get()]); });
    EXPECT_EQ(kept, (std::vector<std::string>{"first", "middle", "last"}));
    for (size_t i : {0u, 2u, 5u}) EXPECT_EQ(received(far_ends[i]), message) << kinds[i].name;

    EXPECT_NE(out.find("H send writing request failed with error 'Broken pipe'"), std::string::npos) << out;
    EXPECT_NE(out.find("H send writing request failed with error 'Resource temporarily unavailable'"),
              std::string::npos)
        << out;
    const std::string part = received(far_ends[4]);
    ASSERT_GT(part.size(), 0u);
    ASSERT_LT(part.size(), message.size());
    EXPECT_NE(out.find("H send writing request failed with error 'only " + std::to_string(part.size()) +
                       " of 65536 bytes taken'"),
              std::string::npos)
        << out;
}

}  // namespace

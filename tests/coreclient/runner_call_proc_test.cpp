// gtwtech_requeststatic against a fake script runner on a loopback TCP port:
// the request text it sends, how it reads a reply that arrives in pieces or
// from a runner that keeps the connection open, the replies it refuses, and
// a runner that is not there.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "FSMCoreutil.h"
#include "deadline_io.h"
#include "request_codec.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"
#include "utility.h"

using namespace hvratest;

namespace {

constexpr int kPort = 45310;
const std::string kRecord = "/tmp/fake-runner-received";

// Reads one request up to its closing empty line, records it, writes the
// chunks one send each, then closes or (with `hold`) keeps the connection
// open until the client goes, as a runner that serves on may do.
Process fake_runner(const std::vector<std::string>& chunks, bool hold) {
    return Process::fork_function([chunks, hold]() -> int {
        const UniqueFd listener(socket(AF_INET, SOCK_STREAM, 0));
        const int on = 1;
        setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener.get(), 8) != 0)
            return 1;
        for (;;) {
            const UniqueFd conn(accept(listener.get(), nullptr, nullptr));
            if (!conn) continue;
            std::string received;
            char buffer[2048];
            const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (received.find("\n\n") == std::string::npos) {
                const ssize_t n = recv_before(conn.get(), buffer, sizeof buffer, deadline);
                if (n <= 0) break;
                received.append(buffer, static_cast<size_t>(n));
            }
            if (received.empty()) continue;
            write_file(kRecord, received);
            for (const auto& chunk : chunks) send_whole(conn.get(), chunk);
            if (hold)
                while (recv_before(conn.get(), buffer, sizeof buffer,
                                   std::chrono::steady_clock::now() + std::chrono::seconds(60)) > 0) {
                }
        }
    });
}

std::array<hvrad_fsmparam, 2> two_slots() {
    std::array<hvrad_fsmparam, 2> slots{};
    slots[0].assign("10");
    slots[1].assign("RUN");
    return slots;
}

TEST(RunnerCall, RepliesAsTheRunnerGivesThem) {
    ghvra_log_level = 1;
    const struct {
        const char* what;
        std::vector<std::string> chunks;
        bool hold;
        int result;
        std::vector<std::string> params;
    } cases[] = {
        {"accepted, in pieces, connection kept open",
         {"Response Status: FSMC-000\nParam", "eter Count: 0\n\n"}, true, 0, {}},
        {"with a parameter", {"Response Status: FSMC-000\nParameter Count: 1\nParam000 Length: 2\nParam000:\nok\n\n"},
         true, 0, {"ok"}},
        {"another status", {"Response Status: FSMC-005\nParameter Count: 0\n\n"}, false, 5, {}},
        {"another component's prefix", {"Response Status: EIBG-000\nParameter Count: 0\n\n"}, false, 8, {}},
        {"a letter behind the status", {"Response Status: FSMC-00x\nParameter Count: 0\n\n"}, false, 8, {}},
        {"an extra line", {"Response Status: FSMC-000\nParameter Count: 0\nextra\n\n"}, false, 8, {}},
        {"closed without a reply", {}, false, 8, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Process runner = fake_runner(c.chunks, c.hold);
        ASSERT_TRUE(wait_until([] {
            const UniqueFd probe(make_internettcpclient_socket("127.0.0.1", kPort));
            return probe.valid();
        }));
        int count = -1;
        std::vector<std::string> params{"untouched"};
        EXPECT_EQ(gtwtech_requeststatic(kPort, "SERVICE_RUNONELEMENT", two_slots(), &count, &params, "5"), c.result);
        if (c.result == 8) {
            EXPECT_EQ(count, -1);
        } else {
            EXPECT_EQ(count, static_cast<int>(c.params.size()));
            EXPECT_EQ(params, c.params);
        }
        EXPECT_EQ(read_file(kRecord), fsmcodec::plain_request("SERVICE_RUNONELEMENT", {"10", "RUN"}, "5"));
        runner.stop();
    }
}

TEST(RunnerCall, NoRunnerGives6) {
    ghvra_log_level = 1;
    EXPECT_EQ(gtwtech_requeststatic(kPort, "SERVICE_RUNONELEMENT", two_slots(), nullptr, nullptr, "5"),
              FSMCORE_CLIENT_NOCONNECTION);
    EXPECT_TRUE(wait_for_syslog("gtwtech_requeststatic error opening socket FSMCore clientside for function "
                                "'SERVICE_RUNONELEMENT' on port 45310"));
}

}  // namespace

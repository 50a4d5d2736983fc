// gtwtech_requeststatic against a fake script runner on a loopback TCP port:
// the request text it sends, how it reads a reply that arrives in pieces or
// from a runner that keeps the connection open, the replies it refuses, and
// a runner that is not there.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "recording_tcp_peer.h"
#include "request_codec.h"
#include "testsupport.h"
#include "logging.h"

using namespace hvratest;

namespace {

constexpr int kRunnerPort = 45310;
const std::string kRunnerRecord = "/tmp/fake-runner-received";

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
        // A runner that serves on may keep the connection open after its reply.
        RecordingTcpPeer runner = RecordingTcpPeer::start(kRunnerPort, kRunnerRecord, {c.chunks, c.hold});
        int count = -1;
        std::vector<std::string> params{"untouched"};
        EXPECT_EQ(gtwtech_requeststatic(kRunnerPort, "SERVICE_RUNONELEMENT", two_slots(), &count, &params, "5"), c.result);
        if (c.result == 8) {
            EXPECT_EQ(count, -1);
        } else {
            EXPECT_EQ(count, static_cast<int>(c.params.size()));
            EXPECT_EQ(params, c.params);
        }
        EXPECT_EQ(runner.received(),
                  std::vector<std::string>{fsmcodec::plain_request("SERVICE_RUNONELEMENT", {"10", "RUN"}, "5")});
        runner.stop();
    }
}

TEST(RunnerCall, NoRunnerGives6) {
    ghvra_log_level = 1;
    EXPECT_EQ(gtwtech_requeststatic(kRunnerPort, "SERVICE_RUNONELEMENT", two_slots(), nullptr, nullptr, "5"),
              FSMCORE_CLIENT_NOCONNECTION);
    EXPECT_TRUE(wait_for_syslog("gtwtech_requeststatic error opening socket FSMCore clientside for function "
                                "'SERVICE_RUNONELEMENT' on port 45310"));
}

}  // namespace

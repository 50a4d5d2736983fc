// fsmcore_m2mrequeststatic against a recording neighbour on a loopback TCP
// port: the request text it sends (no wait-time line), the addresses and
// ports it refuses without dialling, replies in pieces or with another
// prefix, a neighbour that closes early, and one that is not there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FSMCoreutil.h"
#include "recording_tcp_peer.h"
#include "request_codec.h"
#include "testsupport.h"
#include "utility.h"

using namespace hvratest;

namespace {

constexpr int kPort = 45311;
const std::string kRecord = "/tmp/neighbour-received";

std::vector<hvrad_fsmparam> slots(const std::vector<std::string>& values) {
    std::vector<hvrad_fsmparam> out(values.size());
    for (size_t i = 0; i < values.size(); ++i) out[i].assign(values[i]);
    return out;
}

const std::vector<std::string> kFive{"31", "SETVALUE", "1", "CLIENTSIDE", "127.0.0.1"};

TEST(NeighbourClient, RepliesAsTheNeighbourGivesThem) {
    ghvra_log_level = 1;
    const struct {
        const char* what;
        RecordingTcpPeer::Script script;
        int result;
        std::vector<std::string> params;
    } cases[] = {
        {"accepted, in pieces, connection kept open", {{"Response Status: FSMC-0", "00\nParameter Count: 0\n\n"}, true},
         0, {}},
        {"with a parameter",
         {{"Response Status: FSMC-000\nParameter Count: 1\nParam000 Length: 2\nParam000:\nok\n\n"}, false}, 0, {"ok"}},
        {"a refusal", {{"Response Status: FSMC-012\nParameter Count: 0\n\n"}, false}, 12, {}},
        {"another prefix", {{"Response Status: DBMG-000\nParameter Count: 0\n\n"}, false}, 8, {}},
        {"closed half way", {{"Response Status: FSMC-000\nParameter Count: 1\nParam000 Length: 2\n"}, false}, 8, {}},
        {"closed without a reply", {{}, false}, 8, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingTcpPeer peer = RecordingTcpPeer::start(kPort, kRecord, c.script);
        int count = -1;
        std::vector<std::string> params{"untouched"};
        EXPECT_EQ(fsmcore_m2mrequeststatic("127.0.0.1", std::to_string(kPort), "M2MRUNONELEMENT", slots(kFive), &count,
                                           &params),
                  c.result);
        if (c.result == 8) {
            EXPECT_EQ(count, -1);
            EXPECT_EQ(params, std::vector<std::string>{"untouched"});
        } else {
            EXPECT_EQ(count, static_cast<int>(c.params.size()));
            EXPECT_EQ(params, c.params);
        }
        EXPECT_EQ(peer.received(), std::vector<std::string>{
                                       "Request: M2MRUNONELEMENT\nParameter Count: 5\nParam000 Length: 2\nParam000:\n31\n"
                                       "Param001 Length: 8\nParam001:\nSETVALUE\nParam002 Length: 1\nParam002:\n1\n"
                                       "Param003 Length: 10\nParam003:\nCLIENTSIDE\nParam004 Length: 9\nParam004:\n"
                                       "127.0.0.1\n\n"});
        peer.stop();
    }
}

// Addresses and ports that are not a neighbour's request port, and a text
// beyond the plain block, are refused before anything is dialled.
TEST(NeighbourClient, RefusesBeforeConnecting) {
    ghvra_log_level = 1;
    RecordingTcpPeer peer = RecordingTcpPeer::start(kPort, kRecord, {{"Response Status: FSMC-000\nParameter Count: 0\n\n"}});
    const std::string port = std::to_string(kPort);
    const struct {
        const char* host;
        std::string port;
        std::vector<std::string> values;
        int result;
        const char* line;
    } cases[] = {
        {"localhost", port, kFive, 6, "error hostip parameter 'localhost' is not in a valid numbers-and-dots notation"},
        {"", port, kFive, 6, "error hostip parameter '' is not in a valid numbers-and-dots notation"},
        {"127.0.0.1", "1024", kFive, 6, "strtol error on converting '1024' into numeric remote port number"},
        {"127.0.0.1", "80", kFive, 6, "strtol error on converting '80' into numeric remote port number"},
        {"127.0.0.1", "45311x", kFive, 6, "strtol error on converting '45311x' into numeric remote port number"},
        {"127.0.0.1", "", kFive, 6, "strtol error on converting '' into numeric remote port number"},
        {"127.0.0.1", "111311", kFive, 6, "strtol error on converting '111311' into numeric remote port number"},
        {"127.0.0.1", port, {std::string(500, 'a'), std::string(500, 'b')}, 7,
         "send writing request failed with error 'Message too long' for function 'M2MRUNONELEMENT'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(fsmcore_m2mrequeststatic(c.host, c.port, "M2MRUNONELEMENT", slots(c.values), nullptr, nullptr),
                  c.result);
        EXPECT_TRUE(wait_for_syslog(std::string("FSMCoreutil->fsmcore_m2mrequeststatic ") + c.line));
    }
    EXPECT_TRUE(peer.received().empty());
}

TEST(NeighbourClient, NoNeighbourGives6) {
    ghvra_log_level = 1;
    EXPECT_EQ(fsmcore_m2mrequeststatic("127.0.0.1", std::to_string(kPort), "M2MRUNONELEMENT", slots(kFive), nullptr,
                                       nullptr),
              FSMCORE_CLIENT_NOCONNECTION);
    EXPECT_TRUE(wait_for_syslog("FSMCoreutil->fsmcore_m2mrequeststatic error opening remote socket FSMCore clientside "
                                "for function 'M2MRUNONELEMENT'"));
}

}  // namespace

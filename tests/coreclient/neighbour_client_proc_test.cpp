// The neighbour clients against a recording neighbour on a loopback TCP
// port: the request texts they send (the plain one without a wait-time line,
// the length-framed one), the addresses and ports they refuse without
// dialling, replies in pieces or with another prefix, a neighbour that closes
// early, and one that is not there; and the length-framed reply writer.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "recording_tcp_peer.h"
#include "request_codec.h"
#include "testsupport.h"
#include "unique_fd.h"
#include "logging.h"

using namespace hvratest;

namespace {

constexpr int kNeighbourPort = 45311;
const std::string kNeighbourRecord = "/tmp/neighbour-received";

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
        RecordingTcpPeer peer = RecordingTcpPeer::start(kNeighbourPort, kNeighbourRecord, c.script);
        int count = -1;
        std::vector<std::string> params{"untouched"};
        EXPECT_EQ(fsmcore_m2mrequeststatic("127.0.0.1", std::to_string(kNeighbourPort), "M2MRUNONELEMENT", slots(kFive), &count,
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
    RecordingTcpPeer peer = RecordingTcpPeer::start(kNeighbourPort, kNeighbourRecord, {{"Response Status: FSMC-000\nParameter Count: 0\n\n"}});
    const std::string port = std::to_string(kNeighbourPort);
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
    EXPECT_EQ(fsmcore_m2mrequeststatic("127.0.0.1", std::to_string(kNeighbourPort), "M2MRUNONELEMENT", slots(kFive), nullptr,
                                       nullptr),
              FSMCORE_CLIENT_NOCONNECTION);
    EXPECT_TRUE(wait_for_syslog("FSMCoreutil->fsmcore_m2mrequeststatic error opening remote socket FSMCore clientside "
                                "for function 'M2MRUNONELEMENT'"));
}

// The length-framed request and the replies it gathers: the length line may
// arrive alone, the reply text in pieces; a peer that closes before the
// announced length, another prefix or no length line give 8.
TEST(NeighbourClient, LengthFramedRepliesAsTheNeighbourGivesThem) {
    ghvra_log_level = 1;
    const std::string body = "Response Status: FSMC-000\nParameter Count:   1\nParam000 Length:      5\nParam000:\nA|B|C\n";
    const struct {
        const char* what;
        RecordingTcpPeer::Script script;
        int result;
        std::vector<std::string> params;
    } cases[] = {
        {"whole", {{"LengthResponseIs: 000000087\n" + body}, false}, 0, {"A|B|C"}},
        {"length line alone, then the text in pieces",
         {{"LengthResponseIs: 000000087\n", body.substr(0, 30), body.substr(30)}, true}, 0, {"A|B|C"}},
        {"no parameters", {{"LengthResponseIs: 000000047\nResponse Status: FSMC-016\nParameter Count:   0\n"}, false},
         16, {}},
        {"closed before the announced length", {{"LengthResponseIs: 000000200\n" + body}, false}, 8, {}},
        {"another prefix",
         {{"LengthResponseIs: 000000047\nResponse Status: DBMG-000\nParameter Count:   0\n"}, false}, 8, {}},
        {"no length line", {{body}, false}, 8, {}},
        {"a length beyond the assembly buffer", {{"LengthResponseIs: 000070000\n" + body}, true}, 8, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingTcpPeer peer = RecordingTcpPeer::start(kNeighbourPort, kNeighbourRecord, c.script);
        int count = -1;
        std::vector<std::string> params{"untouched"};
        EXPECT_EQ(fsmcore_m2mrequest_lengthmgm("127.0.0.1", std::to_string(kNeighbourPort), "M2MDISCOVER2NEIGHBOUR", {"U1"},
                                               &count, &params, "5"),
                  c.result);
        if (c.result == 8) {
            EXPECT_EQ(params, std::vector<std::string>{"untouched"});
        } else {
            EXPECT_EQ(count, static_cast<int>(c.params.size()));
            EXPECT_EQ(params, c.params);
        }
        EXPECT_EQ(peer.received(),
                  std::vector<std::string>{"LengthRequestIs: 000000102\nRequest: M2MDISCOVER2NEIGHBOUR\n"
                                           "Parameter Count: 001\nParam000 Length: 000002\nParam000:\nU1\n"
                                           "Waittime: 5\n\n"});
        peer.stop();
    }
}

TEST(NeighbourClient, LengthFramedRefusesBeforeConnecting) {
    ghvra_log_level = 1;
    RecordingTcpPeer peer = RecordingTcpPeer::start(kNeighbourPort, kNeighbourRecord, {{"LengthResponseIs: 000000047\n"}});
    EXPECT_EQ(fsmcore_m2mrequest_lengthmgm("box-b", std::to_string(kNeighbourPort), "M2MDISCOVER2NEIGHBOUR", {"U1"}, nullptr,
                                           nullptr, "5"),
              6);
    EXPECT_EQ(fsmcore_m2mrequest_lengthmgm("127.0.0.1", "1024", "M2MDISCOVER2NEIGHBOUR", {"U1"}, nullptr, nullptr, "5"),
              6);
    EXPECT_TRUE(wait_for_syslog("FSMCoreutil->fsmcore_m2mrequeststatic strtol error on converting '1024' into numeric "
                                "remote port number"));
    EXPECT_TRUE(peer.received().empty());
}

// Without parameters the reply is three lines; the length counts the two
// after the length line.
TEST(NeighbourClient, LengthFramedReplyWriter) {
    ghvra_log_level = 1;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    UniqueFd ours(pair[0]);
    UniqueFd theirs(pair[1]);
    const auto read_all = [&](size_t expected) {
        std::string got(expected + 16, '\0');
        size_t filled = 0;
        while (filled < expected) {
            const ssize_t n = recv(theirs.get(), got.data() + filled, got.size() - filled, 0);
            if (n <= 0) break;
            filled += static_cast<size_t>(n);
        }
        got.resize(filled);
        return got;
    };
    ASSERT_EQ(fsmcore_m2mresponse_lengthmgm(ours.get(), 0), 0);
    EXPECT_EQ(read_all(75), "LengthResponseIs: 000000047\nResponse Status: FSMC-000\nParameter Count:   0\n");
    ASSERT_EQ(fsmcore_m2mresponse_lengthmgm(ours.get(), 0, {"A|B|C"}), 0);
    EXPECT_EQ(read_all(115), "LengthResponseIs: 000000087\nResponse Status: FSMC-000\nParameter Count:   1\n"
                             "Param000 Length:      5\nParam000:\nA|B|C\n");
    theirs.reset();
    EXPECT_EQ(fsmcore_m2mresponse_lengthmgm(ours.get(), 0), FSMCORE_CLIENT_SENDFAILED);
}

}  // namespace

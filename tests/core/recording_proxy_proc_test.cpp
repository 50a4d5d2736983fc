// The recording proxy in front of a real core: requests pass and are answered
// as without it, each is recorded with its parameters, a servant's own request
// to the core passes while its caller's connection is still open, and the
// core's socket is back at its path once the proxy is gone. Scripted, the
// proxy's record loses no request that arrives while a test takes them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fsmcore_client.h"
#include "core_fixture.h"
#include "emulation.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "recording_proxy.h"
#include "dbsettings_core.h"

using namespace coretest;

namespace {

int core_request(std::string_view name, const std::vector<std::string>& params = {},
            std::vector<std::string>* out = nullptr) {
    return fsmcore_request(ghvra_fsmcommand_socket_file, name, params, out, FSMCORE_WAITTIME);
}

class RecordingProxyTest : public CoreFixture {};

TEST_F(RecordingProxyTest, RecordsWhatPassesAndRelaysTheAnswers) {
    start_core();
    {
        auto proxy = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, "/tmp/proxy-record");
        std::vector<std::string> out;
        EXPECT_EQ(core_request(fsmreq::SERVICE_VERSIONINFO, {}, &out), 0);
        EXPECT_EQ(out, std::vector<std::string>{"- HVRAD Version: 3.0.18_pellix [rev.821], "});
        EXPECT_EQ(core_request("NOSUCHREQUEST", {"a b", "NO-VALUE"}), 1);
        // Longer than one block, answered framed: with no database manager
        // here its handler cannot load the object.
        const std::vector<std::string> wide = {"17", std::string(3000, 'w'), "1", "NO-VALUE"};
        EXPECT_EQ(fsmcore_request_lengthmgm(ghvra_fsmcommand_socket_file,
                                            fsmreq::SERVICE_QUESSACLIMATEEVENTSETTIMESCHEDULE, wide, nullptr,
                                            FSMCORE_WAITTIME),
                  FSMC_DATABASE_FAILED);

        // The servant of PROCESSKEEPALIVEREQUEST sends UPDATEPROCESSSTATUS to
        // the core (through the proxy) and answers its caller only after the
        // core answered it: the two connections are open together, and the
        // inner one is recorded first. Under qemu-user it cannot signal the
        // supervisor's group (SIGRTMAX-1) and answers FSMC-027.
        EXPECT_EQ(core_request(fsmreq::PROCESSKEEPALIVEREQUEST),
                  hvratest::under_emulation() ? FSMC_SUPERVISOR_NOT_SIGNALLED : 0);

        const auto recorded = proxy.requests();
        ASSERT_EQ(recorded.size(), 5u) << testing::PrintToString(proxy.texts());
        EXPECT_EQ(recorded[0].name, fsmreq::SERVICE_VERSIONINFO);
        EXPECT_EQ(recorded[1].name, "NOSUCHREQUEST");
        EXPECT_EQ(recorded[1].params, (std::vector<std::string>{"a b", "NO-VALUE"}));
        EXPECT_EQ(recorded[2].name, fsmreq::SERVICE_QUESSACLIMATEEVENTSETTIMESCHEDULE);
        EXPECT_EQ(recorded[2].form, fsmcodec::RequestForm::LengthManaged);
        EXPECT_EQ(recorded[2].params, wide);
        EXPECT_EQ(recorded[3].name, fsmreq::UPDATEPROCESSSTATUS);
        EXPECT_EQ(recorded[3].params.at(0), "FSMCore");
        EXPECT_EQ(recorded[4].name, fsmreq::PROCESSKEEPALIVEREQUEST);
        EXPECT_EQ(proxy.count(fsmreq::UPDATEPROCESSSTATUS), 1u);
    }
    // The proxy is gone and the core serves at its own path again.
    EXPECT_EQ(core_request(fsmreq::SERVICE_TEST), 0);
}

// A client keeps sending while the test takes the requests as fast as it can,
// as a test waiting for one report among many does: each request is in
// exactly one take, in the order sent.
TEST(ScriptedProxy, TakingWhileRequestsArriveLosesNone) {
    const std::string socket = "/tmp/scripted-core.socket";
    const auto proxy = hvratest::RecordingProxy::start_scripted(socket, "/tmp/scripted-record",
                                                                "/tmp/scripted-answers", {fsmcodec::plain_reply(0, {})});
    constexpr int kRequests = 300;
    std::vector<std::string> sent, seen;
    for (int i = 0; i < kRequests; ++i) sent.push_back(std::to_string(i));
    std::thread client([&] {
        for (const auto& n : sent) fsmcore_request(socket, fsmreq::SERVICE_TEST, {n}, nullptr, FSMCORE_WAITTIME);
    });
    const auto take = [&] {
        for (const auto& s : proxy.taken()) seen.push_back(s.params.empty() ? "" : s.params[0]);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen.size() < sent.size() && std::chrono::steady_clock::now() < deadline) take();
    client.join();
    take();
    EXPECT_EQ(seen, sent);
}

}  // namespace

// The Elkron gateway's client against a fake gateway: any request name goes
// out as it is, only "LINT-" answers are read, and its own failures.
#include <gtest/gtest.h>

#include <string>

#include "fake_gateway.h"
#include "gateway_clients.h"

namespace {

using namespace hvratest;

// The fake gateway is started on this path and the client is given the same one; SetUp makes only
// the directory, so a test that starts no gateway has nothing to connect to.
const std::string kElkronSocket = "/tmp/hvra_variables/sockets/hvra_elkrongateway.socket";
const std::string kHead = "ELKRONGatewayutil->elkrongateway_local_request";

class ElkronClient : public testing::Test {
protected:
    void SetUp() override { make_dirs("/tmp/hvra_variables/sockets"); }
};

TEST_F(ElkronClient, AnswersByTable) {
    struct Case {
        std::string answer;
        int result;
        std::string line;  // the failure line, "" for none
    };
    // The number in an accepted answer comes back as the result, read as decimal: LINT-0012 gives
    // 12, where octal would give 10. An answer the client cannot read gives 1007, which stays
    // apart from the small numbers sent here.
    const Case cases[] = {
        {"Response Status: LINT-0000\n\n", 0, ""},
        {"response status: LINT-0012\n", 12, ""},
        {"Response Status: ELKG-0000\n\n", 1007,
         kHead + " error: ELKRONGateway response not in the ELKG-XXX format for function 'ANYWORD'"},
        {"Response Status: lint-0000\n\n", 1007, "response not in the ELKG-XXX format"},
        {"Response Status: LINT-00x\n", 1007, "error strtol with error 'Invalid argument' for function 'ANYWORD'"},
        {"Response Status: LINT-0000\nPayload: 1\n", 1007,
         "response tag failed, not a well formed response from ELKRONGateway for function 'ANYWORD'"},
        {"Status: LINT-0000\n", 1007,
         kHead + " strtok parsing 'Response Status: ' response tag failed for function 'ANYWORD'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        FakeGateway gateway;
        ASSERT_NO_FATAL_FAILURE(gateway.start(kElkronSocket, c.answer));
        // No case expects -1, so a result that was never assigned cannot pass.
        int result = -1;
        const std::string console = capture_stdout(
            [&] { result = elkrongateway_local_request(kElkronSocket, "ANYWORD", "ELKRONDEFAULT", "3", "ARM", "1"); });
        EXPECT_EQ(result, c.result);
        // An accepted answer must print nothing at all, the nonzero LINT-0012 included; for a
        // refused one it is enough that the listed text occurs somewhere in the output.
        if (c.line.empty()) {
            EXPECT_EQ(console, "");
        } else {
            EXPECT_NE(console.find(c.line), std::string::npos) << console;
        }
        ASSERT_TRUE(gateway.received(1));
        // The request has left before any answer is judged, so the same single text is expected
        // for the refused answers too.
        EXPECT_EQ(gateway.requests(),
                  std::vector<std::string>{
                      "Request: ANYWORD\nSectionName: ELKRONDEFAULT\nDevice: 3\nCommand: ARM\nPayload: 1\n\n"});
        gateway.stop();
    }
}

// No gateway is started in this test, so the failure comes from the connect and not from an
// answer.
TEST_F(ElkronClient, NoGatewaySocketIs1005) {
    int result = -1;
    const std::string console = capture_stdout(
        [&] { result = elkrongateway_local_request(kElkronSocket, "ANYWORD", "ELKRONDEFAULT", "3", "ARM", "1"); });
    EXPECT_EQ(result, 1005);
    EXPECT_NE(console.find(kHead + " error opening socket ELKRONGateway clientside for function 'ANYWORD'"),
              std::string::npos)
        << console;
}

}  // namespace

// The gateway client against a fake gateway at the EIB gateway's socket: the
// request text it sends, the answers it accepts and refuses, and its own
// failures (nothing sent where the request never leaves).
#include <gtest/gtest.h>

#include <string>

#include "fake_gateway.h"
#include "gateway_request_client.h"

namespace {

using namespace std::chrono_literals;

const std::string kSocket = "/tmp/hvra_variables/sockets/hvra_eibgateway.socket";

class GatewayClient : public testing::Test {
protected:
    void SetUp() override { hvratest::make_dirs("/tmp/hvra_variables/sockets"); }
    hvratest::FakeGateway gateway_;
};

int set_request(std::string_view payload = "1") {
    return eibgateway_local_request(kSocket, "SENDEIBUSSETDATAGRAM", "ABBIGS", "1/1/1", "1", payload);
}

TEST_F(GatewayClient, SendsOneBlockWithTheTagsInOrder) {
    ASSERT_NO_FATAL_FAILURE(gateway_.start(kSocket, "Response Status: EIBG-000\n\n"));
    EXPECT_EQ(eibgateway_local_request(kSocket, "sendeibusgetdatagram", "ABBIGS", "1/2/3", "EIS_5_Value", "0"), 0);
    ASSERT_TRUE(gateway_.received(1));
    EXPECT_EQ(gateway_.requests()[0],
              "Request: sendeibusgetdatagram\nSectionName: ABBIGS\nDestination: 1/2/3\nEISType: EIS_5_Value\n"
              "Payload: 0\n\n");
}

TEST_F(GatewayClient, ReadsTheAnswer) {
    struct Case {
        std::string answer;
        int expected;
    };
    const Case cases[] = {
        {"Response Status: EIBG-110\n\n", 110},
        {"Response Status: EIBG-000\n", 0},
        {"response status: EIBG-000\n\n", 0},  // the tag in any case
        {"\n\nResponse Status: EIBG-113\n\n\n", 113},  // empty lines around it
        {"Response Status: eibg-000\n\n", 107},  // the prefix with its case
        {"Response Status: EIBG-000x\n\n", 107},
        {"Response Status: EIBG-\n\n", 107},
        {"Response Status: DBMG-000\n\n", 107},
        {"Response: EIBG-000\n\n", 107},
        {"Response Status: EIBG-000\nPayload: 1\n", 107},  // a second non-empty line
        {"", 107},  // only an empty line, then closed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_NO_FATAL_FAILURE(gateway_.start(kSocket, c.answer.empty() ? std::string("\n") : c.answer));
        EXPECT_EQ(set_request(), c.expected);
        gateway_.stop();
    }
}

TEST_F(GatewayClient, OwnFailures) {
    // No gateway: 105, and nothing was sent anywhere.
    EXPECT_EQ(set_request(), 105);

    ASSERT_NO_FATAL_FAILURE(gateway_.start(kSocket, "Response Status: EIBG-000\n\n"));
    // A name the gateway does not serve: the connection opens and closes empty.
    EXPECT_EQ(eibgateway_local_request(kSocket, "SENDLJMARTINDATAGRAM", "A", "1/1/1", "1", "1"), 101);
    // A request longer than the gateway's one read is not sent cut.
    EXPECT_EQ(set_request(std::string(1000, '7')), 106);
    ASSERT_TRUE(gateway_.received(2));
    EXPECT_EQ(gateway_.requests(), (std::vector<std::string>{"", ""}));
}

TEST_F(GatewayClient, SilentGatewayEndsInTime) {
    ASSERT_NO_FATAL_FAILURE(gateway_.start(kSocket, hvratest::FakeGateway::kSilent));
    const std::string_view values[] = {"ABBIGS", "1/1/1", "1", "1"};
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(gwclient::local_request(gwclient::kEibGateway, kSocket, "SENDEIBUSSETDATAGRAM", values, 300ms), 107);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_TRUE(gateway_.received(1));
}

}  // namespace

// The SAI's services through the real core and main manager, the gateway a
// fake at its built-in socket: a PIN's user grants end to end (the test plays
// the gateway's report of the SAI's answer, as the gateway sends it) and the
// stop alarm. No PIN may reach the core's console or syslog.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <future>
#include <string>
#include <vector>

#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recording_proxy.h"
#include "sai_services.h"

using namespace coretest;
using hvratest::Reply;
using hvratest::wait_until;

namespace {

constexpr const char* kSaiOk = "Response Status: SAIG-0000\n\n";
const std::vector<std::string> kPins = {"918273", "564738"};

std::string pin_request(const std::string& request, const std::string& pin) {
    return "Request: " + request + "\nSectionName: SAIEIBD\nPin: " + pin + "\n\n";
}

class SaiServices : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    }
    void TearDown() override {
        gateway_.stop();
        ModelFixture::TearDown();
    }

    static Reply ask(std::string_view name, const std::vector<std::string>& params) {
        Reply r;
        r.code = fsmcore_request(ghvra_fsmcommand_socket_file, name, params, &r.params, "5");
        return r;
    }
    static std::future<Reply> grants_later(const std::string& pin) {
        return std::async(std::launch::async, [pin] { return ask(fsmreq::SERVICE_QUESSASAIGETUSERGRANTS, {pin}); });
    }
    static ::testing::AssertionResult replied(std::future<Reply>& reply, const Reply& expected) {
        if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return ::testing::AssertionFailure() << "no reply";
        const Reply got = reply.get();
        if (got == expected) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "replied " << got << ", want " << expected;
    }
    // The gateway's report of the SAI's answer, as sai_notify_partializations_status sends it.
    static int sai_answers(const std::string& grants, const std::string& accepted) {
        return request(fsmreq::CHECKSAIGETUSERGRANTSREQUESTS, {"SAIPIN", grants, accepted});
    }
    static ::testing::AssertionResult waiting(int rows) {
        return eventually("SELECT COUNT(*) FROM HVRAD_REQUEST WHERE STATUS_ID = 100 AND TYPE = 'SAIPIN';",
                          std::to_string(rows) + "\n");
    }
    // No PIN in the core's console or in syslog.
    ::testing::AssertionResult no_pin_shown() const {
        EXPECT_TRUE(hvratest::syslog_caught_up());
        for (const auto& pin : kPins) {
            if (core_.printed(pin)) return ::testing::AssertionFailure() << pin << " on the console";
            if (hvratest::syslog_contains(pin)) return ::testing::AssertionFailure() << pin << " in syslog";
        }
        return ::testing::AssertionSuccess();
    }

    hvratest::FakeGateway gateway_;
};

// The PIN reaches the gateway as its "Pin:" line; the SAI's answer comes
// back as the grants, a refusal as 2223; the rows of the check go either way.
TEST_F(SaiServices, GrantsOfAnAnsweredPin) {
    ASSERT_NO_FATAL_FAILURE(gateway_.start(ghvra_saicommand_socket_file, kSaiOk));
    const struct {
        const char* what;
        const char* accepted;
        Reply reply;
    } cases[] = {
        {"accepted", "1", {0, {"110000000"}}},
        {"refused", "0", {2223, {kUnknownGrants}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gateway_.clear();
        auto reply = grants_later(kPins[0]);
        ASSERT_TRUE(gateway_.received(1));
        EXPECT_EQ(gateway_.requests(), std::vector<std::string>{pin_request("SENDSAIPIN", kPins[0])});
        ASSERT_TRUE(waiting(1));
        EXPECT_EQ(sai_answers("110000000", c.accepted), 0);
        EXPECT_TRUE(replied(reply, c.reply));
        EXPECT_TRUE(eventually("SELECT (SELECT COUNT(*) FROM HVRAD_REQUEST) + (SELECT COUNT(*) FROM HVRAD_RESPONSE);",
                               "0\n"));
    }
    EXPECT_TRUE(no_pin_shown());
}

// Two users' checks at once: the SAI answers them in the order they were
// sent, and each user receives the answer to their own PIN.
TEST_F(SaiServices, ConcurrentChecksKeepTheirOwnGrants) {
    ASSERT_NO_FATAL_FAILURE(gateway_.start(ghvra_saicommand_socket_file, kSaiOk));
    auto first = grants_later(kPins[0]);
    ASSERT_TRUE(gateway_.received(1));
    auto second = grants_later(kPins[1]);
    ASSERT_TRUE(gateway_.received(2));
    EXPECT_EQ(gateway_.requests(),
              (std::vector<std::string>{pin_request("SENDSAIPIN", kPins[0]), pin_request("SENDSAIPIN", kPins[1])}));
    ASSERT_TRUE(waiting(2));
    EXPECT_EQ(sai_answers("110000000", "1"), 0);
    EXPECT_EQ(sai_answers("001100000", "1"), 0);
    EXPECT_TRUE(replied(first, {0, {"110000000"}}));
    EXPECT_TRUE(replied(second, {0, {"001100000"}}));
    EXPECT_TRUE(no_pin_shown());
}

// No answer in time: 20. An answer that comes after the wait has ended
// finds no running check and is dropped: no response row, and the next
// user's check still gets its own answer.
TEST_F(SaiServices, LateAnswerIsDropped) {
    ASSERT_NO_FATAL_FAILURE(gateway_.start(ghvra_saicommand_socket_file, kSaiOk));
    auto late = grants_later(kPins[0]);
    ASSERT_TRUE(waiting(1));
    const time_t expire = std::stol(sql("SELECT EXPIREDATETIME FROM HVRAD_REQUEST;"));
    ASSERT_TRUE(wait_until([&] { return time(nullptr) > expire; }, std::chrono::seconds(10)));
    EXPECT_EQ(request(fsmreq::TICKER), 0);
    EXPECT_TRUE(replied(late, {20, {kUnknownGrants}}));
    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST;", "0\n"));

    EXPECT_EQ(sai_answers("110000000", "1"), 0);
    EXPECT_TRUE(core_.printed("[hvrad] No pending REQUEST matching with type = 'SAIPIN'"));
    auto next = grants_later(kPins[1]);
    ASSERT_TRUE(waiting(1));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM HVRAD_RESPONSE;"), "0\n");
    EXPECT_EQ(sai_answers("000011000", "1"), 0);
    EXPECT_TRUE(replied(next, {0, {"000011000"}}));
}

// The gateway down: its client's 2205, and the servant did not wait.
// Another count than the PIN alone: 11, the gateway not asked.
TEST_F(SaiServices, GrantsRefusedBeforeTheSai) {
    ::unlink(ghvra_saicommand_socket_file.c_str());
    auto down = grants_later(kPins[0]);
    EXPECT_TRUE(replied(down, {2205, {kUnknownGrants}}));

    ASSERT_NO_FATAL_FAILURE(gateway_.start(ghvra_saicommand_socket_file, kSaiOk));
    for (const auto& params : {std::vector<std::string>{}, std::vector<std::string>{"ws", kPins[0], "x"}}) {
        SCOPED_TRACE(params.size());
        EXPECT_EQ(ask(fsmreq::SERVICE_QUESSASAIGETUSERGRANTS, params), (Reply{11, {kUnknownGrants}}));
    }
    EXPECT_EQ(ask(fsmreq::SERVICE_QUESSASAISTOPALARM, {}), (Reply{11, {}}));
    EXPECT_EQ(ask(fsmreq::CHECKSAIGETUSERGRANTSREQUESTS, {"SAIPIN", "1"}), (Reply{11, {}}));
    EXPECT_TRUE(hvratest::wait_for_syslog("FSMCoreFunctions->fsm_servicequessasaigetusergrants error too few or too "
                                          "much parameters: Pin is needed"));
    EXPECT_TRUE(gateway_.requests().empty());
    EXPECT_TRUE(no_pin_shown());
}

// The stop alarm passes the gateway's code on, with the peer there or not;
// its closing line is written whatever the code.
TEST_F(SaiServices, StopAlarm) {
    ::unlink(ghvra_saicommand_socket_file.c_str());
    EXPECT_EQ(ask(fsmreq::SERVICE_QUESSASAISTOPALARM, {kPins[0]}).code, 2205);
    // The servant writes its closing line after it answered.
    EXPECT_TRUE(hvratest::wait_until(
        [&] { return core_.printed("[hvrad] (SAI) Stop alarm operation completed successfully"); }));
    for (const char* answer : {kSaiOk, "Response Status: SAIG-2213\n\n"}) {
        SCOPED_TRACE(answer);
        gateway_.stop();
        ASSERT_NO_FATAL_FAILURE(gateway_.start(ghvra_saicommand_socket_file, answer));
        gateway_.clear();
        EXPECT_EQ(ask(fsmreq::SERVICE_QUESSASAISTOPALARM, {kPins[1]}).code, answer == kSaiOk ? 0 : 2213);
        EXPECT_EQ(gateway_.requests(), std::vector<std::string>{pin_request("SENDSAISTOPALARM", kPins[1])});
    }
    EXPECT_TRUE(core_.printed("[hvrad] (SAI) Stop alarm with PIN '<NOT PRINTED>'... "));
    EXPECT_TRUE(no_pin_shown());
}

}  // namespace

// The blocking requests through the real core and main database manager:
// a servant asks a Solvo device or the SAI through a fake gateway at its
// built-in socket, the test plays the device's answer (the gateway's report
// to the core) or the SAI's check, and the servant replies with what came.
// The services that will call the blocking requests are not built yet: rows
// of this test program alone run them in a core servant.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <span>
#include <string>
#include <vector>

#include "blocking_requests.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "dispatch_table.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recording_proxy.h"

namespace {

// Kind, object id, request type, response type, caller id, destination,
// object index, property id, payload, payload length.
int test_solvofunctionproperty(int connection, int /*count*/, const fsmcodec::Slots& p) {
    std::string answer = "none";
    const int rc = fsmcore_requestoverblockingenvironment_solvofunctionproperties(
        p[0].view(), std::stol(p[1].str()), p[2].view(), p[3].view(), p[4].view(), p[5].view(), p[6].view(),
        p[7].view(), p[8].view(), std::stoi(p[9].str()), &answer);
    return fsmcore_response(connection, rc, {answer});
}

int test_saipin(int connection, int /*count*/, const fsmcodec::Slots& p) {
    int count = 0;
    std::string text = "none";
    const int rc = fsmcore_requestoverblockingenvironment_saipin(p[0].view(), static_cast<int>(p[0].view().size()),
                                                                 &count, &text);
    return fsmcore_response(connection, rc, {std::to_string(count), text});
}

int test_checkpending(int connection, int /*count*/, const fsmcodec::Slots& p) {
    return fsmcore_response(
        connection, 0, {std::to_string(fsmcore_requestoverblockingenvironment_checkpendingsolvofunctionproperties(p[0].view()))});
}

}  // namespace

namespace fsmdispatch {

std::span<const Entry> test_only_entries() {
    static const Entry rows[] = {
        {"TESTSOLVOFUNCTIONPROPERTY", Servant{test_solvofunctionproperty}, 10, {}},
        {"TESTSAIPIN", Servant{test_saipin}, 1, {}},
        {"TESTCHECKPENDINGSOLVOFP", Servant{test_checkpending}, 1, {}},
    };
    return rows;
}

}  // namespace fsmdispatch

using namespace coretest;
using hvratest::Reply;
using hvratest::wait_until;

namespace {

const std::string kNameService = "/tmp/RWmvxs/hvrad/nameservice.conf";
const std::string kDeviceAnswer = "3298000204";  // event timing of event 4, return code 0

class BlockingRequests : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        hvratest::make_dirs("/tmp/RWmvxs/hvrad");
        // The box's own address 1.1.250, as the KNX daemon's name service keeps it.
        hvratest::write_file(kNameService, "EIB_HW_NAME=box EIB_HW_ADDRESS=11FA\n");
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    }

    static Reply ask(std::string_view name, const std::vector<std::string>& params) {
        Reply r;
        r.code = fsmcore_request(ghvra_fsmcommand_socket_file, name, params, &r.params, "5");
        return r;
    }
    static std::future<Reply> ask_later(std::string_view name, std::vector<std::string> params) {
        return std::async(std::launch::async, [name, params = std::move(params)] { return ask(name, params); });
    }
    static ::testing::AssertionResult replied(std::future<Reply>& reply, const Reply& expected) {
        if (reply.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return ::testing::AssertionFailure() << "no reply";
        const Reply got = reply.get();
        if (got == expected) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "replied " << got << ", want " << expected;
    }

    // A Solvo request of event timing 4 on `object`.
    static std::future<Reply> timing_request(int object, std::string_view kind = kFuncPropCommand) {
        return ask_later("TESTSOLVOFUNCTIONPROPERTY",
                         {std::string(kind), std::to_string(object), "SOLVOSETEVENTTIMING",
                          "SOLVOSETEVENTTIMINGRESPONSE", "04", "1.1.7", "50", "152", "000204", "3"});
    }
    // The device's answer as the Solvo gateway reports it.
    static int device_answers(const std::string& datagram) {
        return request(fsmreq::RECEIVESOLVODATAGRAMFP,
                       {"1.1.7", "1.1.250", std::to_string(datagram.size() / 2), datagram});
    }
    // The waiting rows as "OBJECT|TYPE|STATUS|CALLER", in ID order.
    static std::string requests() {
        return sql("SELECT OBJECT_ID || '|' || TYPE || '|' || STATUS_ID || '|' || IFNULL(CALLER_ID, '') FROM "
                   "HVRAD_REQUEST ORDER BY ID;");
    }
    static std::string responses() {
        return sql("SELECT REQUEST_ID || '|' || TYPE || '|' || PARAM_NUM || '|' || PARAMETERS FROM HVRAD_RESPONSE "
                   "ORDER BY ID;");
    }
    static ::testing::AssertionResult pending(const std::string& type, int rows = 1) {
        return eventually("SELECT COUNT(*) FROM HVRAD_REQUEST WHERE STATUS_ID = 100 AND TYPE = '" + type + "';",
                          std::to_string(rows) + "\n");
    }
    // ID and SERVANT_PID of the one pending request of `type`.
    static std::pair<std::string, std::string> pending_row(const std::string& type) {
        const std::string row =
            sql("SELECT ID || ' ' || SERVANT_PID FROM HVRAD_REQUEST WHERE STATUS_ID = 100 AND TYPE = '" + type + "';");
        const size_t blank = row.find(' ');
        return {row.substr(0, blank), row.substr(blank + 1, row.size() - blank - 2)};
    }
    static std::string function_property(std::string_view request, std::string_view payload = "000204") {
        return "Request: " + std::string(request) +
               "\nSectionName: SOLVOEIBD\nSource: 1.1.250\nDestination: 1.1.7\nObjectIndex: 50\nPropertyID: 152\n"
               "DataLength: 3\nPayload: " +
               std::string(payload) + "\n\n";
    }

    hvratest::FakeGateway gateway_;
};

// ---- Solvo ------------------------------------------------------------------------------

// The device answers with code 0, or with its own code: the servant replies
// the code with the answer, and its request and response rows go either way.
TEST_F(BlockingRequests, SolvoDeviceAnswers) {
    ASSERT_NO_FATAL_FAILURE(gateway_.start(ghvra_solvocommand_socket_file, "Response Status: SOLVOG-0000\n\n"));
    const struct {
        const char* kind;
        const char* request;
        std::string answer;
        int code;
    } rows[] = {
        {"FUNCPROPCOMMAND", "SENDSOLVOFUNCTIONPROPERTYCOMMANDDATAGRAM", kDeviceAnswer + "0102661E00003C", 0},
        {"FUNCPROPSTATEREAD", "SENDSOLVOFUNCTIONPROPERTYSTATEREADDATAGRAM", "3298030204", 3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kind);
        gateway_.clear();
        auto reply = timing_request(70, r.kind);
        ASSERT_TRUE(gateway_.received(1));
        EXPECT_EQ(gateway_.requests(), std::vector<std::string>{function_property(r.request)});
        ASSERT_TRUE(pending("SOLVOSETEVENTTIMING"));
        EXPECT_EQ(device_answers(r.answer), 0);
        EXPECT_TRUE(replied(reply, {r.code, {r.answer}}));
        EXPECT_TRUE(eventually("SELECT (SELECT COUNT(*) FROM HVRAD_REQUEST) + (SELECT COUNT(*) FROM HVRAD_RESPONSE);",
                               "0\n"));
    }
}

// No answer: the request expires, and the core's expiry pass (the ticker's
// TICKER) marks it, resumes the servant, which replies 20, and clears it.
TEST_F(BlockingRequests, SolvoDeviceSilent) {
    ASSERT_NO_FATAL_FAILURE(gateway_.start(ghvra_solvocommand_socket_file, "Response Status: SOLVOG-0000\n\n"));
    auto reply = timing_request(70);
    ASSERT_TRUE(gateway_.received(1));
    ASSERT_TRUE(pending("SOLVOSETEVENTTIMING"));
    const time_t expire = std::stol(sql("SELECT EXPIREDATETIME FROM HVRAD_REQUEST;"));
    const std::string pending_id = pending_row("SOLVOSETEVENTTIMING").first;
    ASSERT_TRUE(wait_until([&] { return time(nullptr) > expire; }, std::chrono::seconds(10)));
    EXPECT_EQ(request(fsmreq::TICKER), 0);
    EXPECT_TRUE(replied(reply, {20, {"none"}}));
    EXPECT_TRUE(core_.printed("[hvrad] Updating Halvora request status: Id->'" + pending_id + "', Status_Id->'101'"));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST;", "0\n"));
}

// The gateway's refusal, its absence, or no own address: the code at once;
// a refused command leaves its request to expire.
TEST_F(BlockingRequests, SolvoCommandNotSent) {
    {
        SCOPED_TRACE("gateway refuses");
        ASSERT_NO_FATAL_FAILURE(gateway_.start(ghvra_solvocommand_socket_file, "Response Status: SOLVOG-2044\n\n"));
        auto reply = timing_request(70, kFuncPropStateRead);
        EXPECT_TRUE(replied(reply, {2044, {"none"}}));
        EXPECT_EQ(gateway_.requests(),
                  std::vector<std::string>{function_property("SENDSOLVOFUNCTIONPROPERTYSTATEREADDATAGRAM")});
        EXPECT_EQ(requests(), "70|SOLVOSETEVENTTIMING|100|04\n");
        gateway_.stop();
    }
    {
        SCOPED_TRACE("no gateway");
        ::unlink(ghvra_solvocommand_socket_file.c_str());
        auto reply = timing_request(71);
        EXPECT_TRUE(replied(reply, {2005, {"none"}}));
    }
    {
        SCOPED_TRACE("no own address");
        ASSERT_EQ(sql("DELETE FROM HVRAD_REQUEST;"), "");
        for (const char* text : {"", "EIB_HW_NAME=box\n"}) {
            hvratest::write_file(kNameService, text);
            auto reply = timing_request(72);
            EXPECT_TRUE(replied(reply, {13, {"none"}}));
        }
        ::unlink(kNameService.c_str());
        auto reply = timing_request(72);
        EXPECT_TRUE(replied(reply, {13, {"none"}}));
        EXPECT_EQ(requests(), "");
    }
}

// The answer overtakes the gateway's own reply: the check resumes the
// servant before it waits, and the servant takes that resume at once.
TEST_F(BlockingRequests, SolvoAnswerBeforeTheServantWaits) {
    ASSERT_NO_FATAL_FAILURE(gateway_.start(
        ghvra_solvocommand_socket_file, "Response Status: SOLVOG-0000\n\n", [](const std::string&) {
            ASSERT_EQ(device_answers(kDeviceAnswer), 0);
            // The resume is pending at the servant, which still waits for this reply.
            const std::string pid = sql("SELECT SERVANT_PID FROM HVRAD_REQUEST;");
            ASSERT_TRUE(wait_until([&] {
                const std::string status = hvratest::read_file("/proc/" + pid.substr(0, pid.size() - 1) + "/status");
                for (const char* line : {"\nSigPnd:\t", "\nShdPnd:\t"}) {
                    const size_t at = status.find(line);
                    if (at != std::string::npos &&
                        (std::stoull(status.substr(at + std::strlen(line), 16), nullptr, 16) & (1ull << (SIGCONT - 1))))
                        return true;
                }
                return false;
            }));
        }));
    auto reply = timing_request(70);
    EXPECT_TRUE(replied(reply, {0, {kDeviceAnswer}}));
    EXPECT_TRUE(core_.printed("[hvrad] FSMCore servant has received a CONT signal for a pending task"));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST;", "0\n"));
}

// ---- The check of function-property answers ------------------------------------------------

// One answer of event timing 4 answers every servant waiting for it; rows of
// another type, index or state stay as they were.
TEST_F(BlockingRequests, CheckAnswersEveryMatchingServant) {
    ASSERT_NO_FATAL_FAILURE(gateway_.start(ghvra_solvocommand_socket_file, "Response Status: SOLVOG-0000\n\n"));
    ASSERT_EQ(sql("INSERT INTO HVRAD_REQUEST (OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, PARAM_NUM, "
                  "CALLER_ID) VALUES (80, 'SOLVOSETEVENTTIMING', 100, 4102444800, 1, 0, '05'),"
                  "(81, 'SOLVOSETEVENTSTATE', 100, 4102444800, 1, 0, '04'),"
                  "(82, 'SOLVOSETEVENTTIMING', 101, 4102444800, 1, 0, '04');"),
              "");
    auto first = timing_request(71);
    auto second = timing_request(72);
    ASSERT_TRUE(gateway_.received(2));
    ASSERT_TRUE(pending("SOLVOSETEVENTTIMING", 3));
    EXPECT_EQ(device_answers(kDeviceAnswer), 0);
    EXPECT_TRUE(replied(first, {0, {kDeviceAnswer}}));
    EXPECT_TRUE(replied(second, {0, {kDeviceAnswer}}));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST WHERE OBJECT_ID IN (71, 72);", "0\n"));
    EXPECT_EQ(requests(), "80|SOLVOSETEVENTTIMING|100|05\n81|SOLVOSETEVENTSTATE|100|04\n82|SOLVOSETEVENTTIMING|101|04\n");
    EXPECT_EQ(responses(), "");
}

// Answers the check refuses or leaves alone: the types without a response
// type stay pending, an answer that does not decode is 32, a bad request row
// 12, the counts 11; no row changes and no response is written.
TEST_F(BlockingRequests, CheckRefusalsAndPendingOnlyTypes) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_REQUEST (OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, PARAM_NUM, "
                  "CALLER_ID) VALUES (90, 'SOLVOSETCLIMATEINFO', 100, 4102444800, 1, 0, '03'),"
                  "(91, 'SOLVOSETEVENTNAME', 100, 4102444800, 1, 0, '02'),"
                  "(92, 'SOLVOSETTEMPERATURE', 100, 4102444800, -5, 0, '07');"),
              "");
    const std::string before = requests();
    const struct {
        const char* name;
        std::vector<std::string> params;
        int code;
    } rows[] = {
        {"climate info", {"SOLVOALL", "1.1.7", "1.1.250", "5", "3135000003"}, 0},
        {"event name", {"SOLVOALL", "1.1.7", "1.1.250", "5", "3296000002"}, 0},
        {"nobody waits", {"SOLVOALL", "1.1.7", "1.1.250", "5", "3297000105"}, 0},
        {"three bytes", {"SOLVOALL", "1.1.7", "1.1.250", "3", "329800"}, 32},
        {"not hex", {"SOLVOALL", "1.1.7", "1.1.250", "5", "32980002X4"}, 32},
        {"no request type", {"SOLVOALL", "1.1.7", "1.1.250", "5", "3399000101"}, 32},
        {"bad servant pid", {"SOLVOALL", "1.1.7", "1.1.250", "5", "3133000007"}, 12},
        {"four parameters", {"SOLVOALL", "1.1.7", "1.1.250", "5"}, 11},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(request(fsmreq::CHECKSOLVOFUNCTIONPROPERTYREQUESTS, r.params), r.code);
    }
    EXPECT_EQ(request(fsmreq::RECEIVESOLVODATAGRAMFP, {"1.1.7", "1.1.250", "5"}), 11);
    ASSERT_TRUE(idle());
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(responses(), "");
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_checksolvofunctionpropertyrequests error processing object id "
                              "SOLVOALL: request number '0' has SERVANT_PID < 0 [-5]"));
}

TEST_F(BlockingRequests, PendingCheckOfAType) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_REQUEST (OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, PARAM_NUM, "
                  "CALLER_ID) VALUES (90, 'SOLVOSETCLIMATEINFO', 100, 4102444800, 1, 0, '03'),"
                  "(91, 'SOLVOSETEVENTNAME', 101, 4102444800, 1, 0, '02');"),
              "");
    EXPECT_EQ(ask("TESTCHECKPENDINGSOLVOFP", {"SOLVOSETCLIMATEINFO"}), (Reply{0, {"-1"}}));
    EXPECT_EQ(ask("TESTCHECKPENDINGSOLVOFP", {"SOLVOSETEVENTNAME"}), (Reply{0, {"0"}}));
}

// ---- SAI PIN --------------------------------------------------------------------------------

class SaiPin : public BlockingRequests {
protected:
    // What the SAI's check does with the SAI's answer for the waiting request.
    static void sai_answers(const std::string& flag, const std::string& grants) {
        ASSERT_TRUE(pending("SAIPIN"));
        const auto [id, pid] = pending_row("SAIPIN");
        ASSERT_EQ(request(fsmreq::UPDATEREQUESTSTATUS, {id, "102"}), 0);
        ASSERT_EQ(request(fsmreq::INSERTRESPONSEHAVINGPARAMETERS, {id, "0", "SAIPINRESPONSE", "104", flag, grants}), 0);
        // A response of another request, written after this one: not this servant's answer.
        ASSERT_EQ(request(fsmreq::INSERTRESPONSEHAVINGPARAMETERS, {"999", "0", "SAIPINRESPONSE", "104", "1", "STALE"}),
                  0);
        ASSERT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_RESPONSE;", "2\n"));
        ASSERT_EQ(request(fsmreq::RESUMEPROCESS, {pid}), 0);
    }
};

TEST_F(SaiPin, AnswersOfTheSai) {
    ASSERT_NO_FATAL_FAILURE(gateway_.start(ghvra_saicommand_socket_file, "Response Status: SAIG-0000\n\n"));
    const struct {
        const char* flag;
        Reply reply;
    } rows[] = {
        {"1", {0, {"1", "0F0F0000"}}},
        {"0", {2223, {"1", "000000000"}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.flag);
        gateway_.clear();
        ASSERT_EQ(sql("DELETE FROM HVRAD_RESPONSE;"), "");
        auto reply = ask_later("TESTSAIPIN", {"918273"});
        ASSERT_TRUE(gateway_.received(1));
        EXPECT_EQ(gateway_.requests(), std::vector<std::string>{"Request: SENDSAIPIN\nSectionName: SAIEIBD\nPin: 918273\n\n"});
        ASSERT_NO_FATAL_FAILURE(sai_answers(r.flag, "0F0F0000"));
        EXPECT_TRUE(replied(reply, r.reply));
        // Its own rows go whatever the flag; the other request's response stays.
        EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST;", "0\n"));
        EXPECT_TRUE(eventually("SELECT REQUEST_ID || '|' || PARAMETERS FROM HVRAD_RESPONSE;", "999|STALE\n"));
    }
    EXPECT_FALSE(core_.printed("918273"));
}

TEST_F(SaiPin, NoGateway) {
    ::unlink(ghvra_saicommand_socket_file.c_str());
    auto reply = ask_later("TESTSAIPIN", {"918273"});
    EXPECT_TRUE(replied(reply, {2205, {"1", "000000000"}}));
    EXPECT_EQ(requests(), "0|SAIPIN|100|NO-VALUE\n");
}

}  // namespace

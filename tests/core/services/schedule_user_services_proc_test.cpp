// The daily-schedule services through the real core, with a fake peer as the
// schedule manager; the VoIP call and the user redirect called the way the
// run-on-element engine calls them (in its servant, with its client's
// connection): the VoIP call runs the real PHP interpreter on a recording
// stand-in of the PBX script at its built-in web path, the redirect asks the
// real main manager and sends to a fake core that records each request.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client_services.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "deadline_io.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recording_proxy.h"
#include "schedule_user_services.h"
#include "unique_fd.h"

using namespace coretest;
using hvratest::FakeGateway;

namespace {

using hvratest::Reply;

using Handler = int (*)(int, int, const fsmcodec::Slots&);

// Calls `handler` with a connection of its own and reads what it answered.
Reply call(Handler handler, const std::vector<std::string>& params) {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UniqueFd ours(pair[0]);
    const auto slots = fsmcodec::to_slots(params);
    EXPECT_NE(slots, nullptr);
    {
        const UniqueFd theirs(pair[1]);
        handler(theirs.get(), static_cast<int>(params.size()), *slots);
    }
    std::string text;
    char buffer[1024];
    ssize_t n;
    while ((n = recv_before(ours.get(), buffer, sizeof buffer, std::chrono::steady_clock::now() + 5s)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    const fsmcodec::ReplyParse parsed = fsmcodec::parse_reply(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return {parsed.status, parsed.params};
}

class ScheduleAndUserServices : public ModelFixture {};

TEST_F(ScheduleAndUserServices, DailySchedulesArePassedToTheScheduleManager) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    // No schedule manager: its client's own code.
    EXPECT_EQ(request(fsmreq::SERVICE_RELOADDAILYSCHEDULE, {"12"}), 2705);

    FakeGateway manager;
    ASSERT_NO_FATAL_FAILURE(manager.start(ghvra_schedulemanagercommand_socket_file, "Response Status: HSMG-0000\n\n"));
    EXPECT_EQ(request(fsmreq::SERVICE_RUNDAILYSCHEDULE), 0);
    EXPECT_EQ(request(fsmreq::SERVICE_RELOADALLDAILYSCHEDULE), 0);
    EXPECT_EQ(request(fsmreq::SERVICE_RELOADDAILYSCHEDULE, {"12"}), 0);
    EXPECT_EQ(manager.requests(), (std::vector<std::string>{"Request: SCHEDULEMANAGERRUN\n\n",
                                                              "Request: SCHEDULEMANAGERRELOADALLREQUEST\n\n",
                                                              "Request: SCHEDULEMANAGERRELOADREQUEST\nObjectID: 12\n\n"}));
    EXPECT_TRUE(core_.printed("[hvrad] (Schedule Manager) Reloading daily schedules for object ID '12' completed "
                              "successfully"));
    // Refusals are passed on as they are; wrong counts never reach the manager.
    manager.stop();
    FakeGateway refusing;
    ASSERT_NO_FATAL_FAILURE(refusing.start(ghvra_schedulemanagercommand_socket_file, "Response Status: HSMG-2716\n\n"));
    EXPECT_EQ(request(fsmreq::SERVICE_RUNDAILYSCHEDULE), 2716);
    EXPECT_EQ(request(fsmreq::SERVICE_RUNDAILYSCHEDULE, {"1"}), 11);
    EXPECT_EQ(request(fsmreq::SERVICE_RELOADALLDAILYSCHEDULE, {"1"}), 11);
    EXPECT_EQ(request(fsmreq::SERVICE_RELOADDAILYSCHEDULE), 11);
    EXPECT_EQ(refusing.requests().size(), 1u);
}

TEST_F(ScheduleAndUserServices, VoipCallRunsThePbxScript) {
    const std::string calls = "/var/run/hvracliaction.calls";
    hvratest::make_dirs("/web/html/smarthalvora/modules/pbx");
    hvratest::install_standin("hvracliaction.php", kVoipScript);

    // Source and destination go as arguments of their own, unchanged.
    const std::string source = "201; touch /tmp/owned";
    const std::string destination = "+39 02 'x' \"y\"";
    EXPECT_EQ(call(fsm_startvoipcall, {source, destination}), (Reply{0, {}}));
    EXPECT_EQ(hvratest::read_file(calls), "<-op><calloriginate><-c><" + source + "><-e><" + destination + ">\n");
    EXPECT_FALSE(hvratest::path_exists("/tmp/owned"));

    hvratest::write_file("/var/run/hvracliaction.exit", "1\n");
    EXPECT_EQ(call(fsm_startvoipcall, {"201", "202"}), (Reply{25, {}}));
    hvratest::write_file("/var/run/hvracliaction.exit", "0\n");

    hvratest::write_file(calls, "");
    const struct {
        std::vector<std::string> params;
        int code;
    } refused[] = {
        {{"no-value", "NO-VALUE"}, 12},  // the source is reported first
        {{"201", "No-Value"}, 12},
        {{"201"}, 11},
        {{"201", "202", "203"}, 11},
    };
    for (const auto& r : refused) EXPECT_EQ(call(fsm_startvoipcall, r.params).code, r.code);
    EXPECT_EQ(hvratest::read_file(calls), "");

    // No PBX script: the interpreter fails.
    unlink(kVoipScript);
    EXPECT_EQ(call(fsm_startvoipcall, {"201", "202"}), (Reply{25, {}}));
}

TEST_F(ScheduleAndUserServices, UserRedirectDrivesEveryBrowserOfTheUser) {
    ASSERT_NO_FATAL_FAILURE(start_manager());
    // User 50 with browsers 60 and 61; 62 is no browser; 63 is another kind of relation.
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE) VALUES (50, 'alice', 'USER'), (51, 'bob', 'USER'),"
                  "(60, 'b1', 'CLIENTBROWSER'), (61, 'b2', 'CLIENTBROWSER'), (62, 'lamp', 'EIBGROUP'),"
                  "(63, 'b3', 'CLIENTBROWSER');"
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_WEB_TIPOLOGY) VALUES "
                  "(50, 60, 'USER_RELATION'), (50, 61, 'USER_RELATION'), (50, 62, 'USER_RELATION'),"
                  "(50, 63, 'LOGIC_RELATION');"),
              "");
    const std::vector<std::string> params = {"50", "REDIRECT", "http://box/page?a=1&b='2'", "NO-OPTIONALS",
                                             "NO-HASHCODE", "WEB"};
    FakeGateway core;
    ASSERT_NO_FATAL_FAILURE(core.start(ghvra_fsmcommand_socket_file, fsmcodec::plain_reply(0, {})));
    EXPECT_EQ(call(fsm_userredirect, params), (Reply{0, {}}));
    std::vector<std::string> sent;
    for (const auto& text : core.requests()) {
        const auto parsed = fsmcodec::parse_request(text, fsmcodec::RequestForm::Plain);
        ASSERT_TRUE(parsed.ok()) << text;
        EXPECT_EQ(parsed.request.name, fsmreq::SERVICE_RUNONELEMENT);
        std::string joined;
        for (size_t i = 0; i < parsed.request.params.size(); ++i) joined += (i ? "|" : "") + parsed.request.params[i];
        sent.push_back(joined);
    }
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"60|REDIRECT|http://box/page?a=1&b='2'|NO-OPTIONALS|NO-HASHCODE|SERVICE",
                                              "61|REDIRECT|http://box/page?a=1&b='2'|NO-OPTIONALS|NO-HASHCODE|SERVICE"}));

    // No browser: nothing to do.
    EXPECT_EQ(call(fsm_userredirect, {"51", "REDIRECT", "u", "NO-OPTIONALS", "NO-HASHCODE", "WEB"}), (Reply{0, {}}));
    EXPECT_EQ(core.requests().size(), 2u);
    EXPECT_EQ(call(fsm_userredirect, {"5x", "REDIRECT", "u", "NO-OPTIONALS", "NO-HASHCODE", "WEB"}).code, 12);
    EXPECT_EQ(call(fsm_userredirect, {"50", "REDIRECT", "u"}).code, 11);

    // The first refused request ends the loop and becomes the answer.
    core.stop();
    FakeGateway refusing;
    ASSERT_NO_FATAL_FAILURE(refusing.start(ghvra_fsmcommand_socket_file, fsmcodec::plain_reply(19, {})));
    EXPECT_EQ(call(fsm_userredirect, params).code, 19);
    EXPECT_EQ(refusing.requests().size(), 1u);
    refusing.stop();
    // No core: the client's code.
    EXPECT_EQ(call(fsm_userredirect, params).code, FSMCORE_CLIENT_NOCONNECTION);
    // No manager: the query failed.
    manager_.stop();
    EXPECT_EQ(call(fsm_userredirect, params).code, 13);
}

}  // namespace

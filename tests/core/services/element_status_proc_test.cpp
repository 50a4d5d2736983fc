// Status, change and redirect services, the EIB senders and the request
// checkers through the real core and main database manager, with a fake EIB
// gateway at its built-in socket. The waits are answered the way the EIB
// receiver and the browser front end answer them: a value posted to the
// object, then the check request; no ticker runs, so an unanswered wait ends
// by its own bound.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "dbsettings_core.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recording_proxy.h"

using namespace coretest;
using hvratest::wait_until;

namespace {

const std::string kEibSocket = "/tmp/hvra_variables/sockets/hvra_eibgateway.socket";

using hvratest::Reply;

class ElementStatus : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // Groups 10 (section 1) and 11 (no section); EIB objects bound to 10
        // read-write (20), read-only (21), write-only (22), and to 11 (23);
        // browsers 30 and 31; a logic object and one of no known type.
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (1, 'ABBIGS main', 'EIB');"
                      "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, VALUES_TYPE, STATUS_ID, MSP, "
                      "COMMUNICATIONSECTION_ID) VALUES "
                      "(10, 'g1', 'EIBGROUP', '0', '1', 1, '1/1/1', 1), (11, 'g2', 'EIBGROUP', '0', '1', 1, '1/1/2', 9),"
                      "(20, 'rw', 'EIBOBJECT', 'OFF', '1', 1, '', -1), (21, 'ro', 'EIBOBJECT', 'OFF', '1', 1, '', -1),"
                      "(22, 'wo', 'EIBOBJECT', 'OFF', '1', 1, '', -1), (23, 'nosec', 'EIBOBJECT', '0', '1', 1, '', -1),"
                      "(24, 'empty', 'EIBOBJECT', '', '1', 3, '', -1),"
                      "(30, 'b1', 'CLIENTBROWSER', '', '', 1, 'cid-1', -1),"
                      "(31, 'b2', 'CLIENTBROWSER', '', '', 1, 'cid-2', -1),"
                      "(40, 'logic', 'LOGIC', '1', '', 1, '', -1), (41, 'odd', 'WHATEVER', '1', '', 1, '', -1);"
                      "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, ACCESS_MODE) VALUES "
                      "(20, 11, 1, 'READ-ONLY'), (20, 10, 2, 'READ-WRITE'), (21, 10, 1, 'READ-ONLY'),"
                      "(22, 10, 1, 'WRITE-ONLY'), (23, 11, 1, 'WRITE-ONLY');"),
                  "");
    }

    static Reply ask(std::string_view name, const std::vector<std::string>& params, std::string_view waittime = "5") {
        Reply r;
        r.code = fsmcore_request(ghvra_fsmcommand_socket_file, name, params, &r.params, waittime);
        return r;
    }
    static std::future<Reply> ask_later(std::string_view name, std::vector<std::string> params,
                                        std::string waittime = "5") {
        return std::async(std::launch::async,
                          [name, params = std::move(params), waittime] { return ask(name, params, waittime); });
    }

    // The pending rows of `object` as "TYPE|STATUS".
    static std::string requests_of(int object) {
        return sql("SELECT IFNULL(TYPE, '') || '|' || STATUS_ID FROM HVRAD_REQUEST WHERE OBJECT_ID = " + std::to_string(object) +
                   " ORDER BY ID;");
    }
    // Waits until the servant's pending request of `object` is in the table.
    static ::testing::AssertionResult pending(int object, const std::string& type, int rows = 1) {
        return eventually("SELECT COUNT(*) FROM HVRAD_REQUEST WHERE OBJECT_ID = " + std::to_string(object) +
                              " AND STATUS_ID = 100 AND TYPE = '" + type + "';",
                          std::to_string(rows) + "\n");
    }
    // What the EIB receiver does for a telegram: the listener's value, then the check.
    static void telegram(int listener, const std::string& value) {
        ASSERT_EQ(ask(fsmreq::UPDATEEIBOBJECTSTATUS, {std::to_string(listener), value, "10"}).code, 0);
        ASSERT_EQ(ask(fsmreq::CHECKEIBREQUESTS, {"10", "EIBALL", value}).code, 0);
    }

    hvratest::FakeGateway gateway_;
};

const std::vector<std::string> kStatusFailure = {"Invalid-Status", "Invalid-CurrentValue"};
const std::vector<std::string> kArrayFailure = {"Invalid-State", "Invalid-Values"};

TEST_F(ElementStatus, FromTheDatabase) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    struct Case {
        std::string_view name;
        std::vector<std::string> params;
        Reply expected;
    };
    const std::string list432 = "020" + [] {
        std::string s;
        for (int i = 0; i < 143; ++i) s += ",20";
        return s;
    }();
    const Case cases[] = {
        {fsmreq::SERVICE_GETELEMENTSTATUS, {"20", "false"}, {0, {"1", "OFF"}}},
        {fsmreq::SERVICE_GETELEMENTSTATUS, {"24", "0"}, {0, {"3", "NO-ARG"}}},
        {fsmreq::SERVICE_GETELEMENTSTATUS, {"20", "yes"}, {11, kStatusFailure}},
        {fsmreq::SERVICE_GETELEMENTSTATUS, {"999", "FALSE"}, {11, kStatusFailure}},
        {fsmreq::SERVICE_GETELEMENTSTATUS, {"2x", "FALSE"}, {11, kStatusFailure}},
        {fsmreq::SERVICE_GETELEMENTSTATUS, {"20"}, {11, kStatusFailure}},
        {fsmreq::SERVICE_GETELEMENTSTATUSARRAY, {"20,24,999"}, {0, {"State: 20=1|24=3", "Values: 20=OFF|24="}}},
        {fsmreq::SERVICE_GETELEMENTSTATUSARRAY, {"998,999"}, {16, kArrayFailure}},
        {fsmreq::SERVICE_GETELEMENTSTATUSARRAY, {list432}, {0, {"State: 20=1", "Values: 20=OFF"}}},
        {fsmreq::SERVICE_GETELEMENTSTATUSARRAY, {"0" + list432}, {11, kArrayFailure}},
        {fsmreq::SERVICE_GETELEMENTSTATUSARRAY, {"20,,24"}, {11, kArrayFailure}},
        {fsmreq::SERVICE_GETELEMENTSTATUSARRAY, {"20,-24"}, {11, kArrayFailure}},
        {fsmreq::SERVICE_GETELEMENTSTATUSARRAY, {"20) OR (1=1"}, {11, kArrayFailure}},
        {fsmreq::SERVICE_GETELEMENTSTATUSARRAY, {"20", "24"}, {11, kArrayFailure}},
        {fsmreq::SERVICE_DETACHPENDINGTASKS, {"cid-1"}, {0, {}}},
        {fsmreq::SERVICE_DETACHPENDINGTASKS, {}, {11, {}}},
        {fsmreq::SENDLJMARTINDATAGRAM, {"LJ", "GO", "1", "1"}, {0, {}}},
        {fsmreq::SENDLJMARTINDATAGRAM, {"LJ"}, {11, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.params.empty() ? "" : c.params[0].substr(0, 20)));
        EXPECT_EQ(ask(c.name, c.params), c.expected);
    }
}

// A value posted through the core is read by the next query: the main
// manager serves its FIFO before its query socket, and the waits rely on it.
TEST_F(ElementStatus, PostedValueIsReadByTheNextQuery) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    for (int i = 0; i < 20; ++i) {
        const std::string value = "v" + std::to_string(i);
        ASSERT_EQ(ask(fsmreq::UPDATEEIBOBJECTSTATUS, {"21", value, "10"}).code, 0);
        ASSERT_EQ(ask(fsmreq::SERVICE_GETELEMENTSTATUS, {"21", "0"}), (Reply{0, {"1", value}}));
    }
}

TEST_F(ElementStatus, FromTheDevice) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    // No gateway: the group read fails.
    EXPECT_EQ(ask(fsmreq::SERVICE_GETELEMENTSTATUS, {"20", "TRUE"}), (Reply{12, kStatusFailure}));
    ASSERT_NO_FATAL_FAILURE(gateway_.start(kEibSocket, "Response Status: EIBG-000\n\n"));
    const struct {
        std::string id;
        Reply expected;
    } refused[] = {
        {"10", {19, kStatusFailure}},  // a group is not read from the device
        {"41", {17, kStatusFailure}},
        {"21", {12, kStatusFailure}},  // read-only: no master group
        {"23", {16, kStatusFailure}},  // its master group has no section
    };
    for (const auto& c : refused) EXPECT_EQ(ask(fsmreq::SERVICE_GETELEMENTSTATUS, {c.id, "1"}), c.expected) << c.id;

    // Answered: the telegram's check resumes the servant, which answers once
    // with the object row and deletes the requests and their responses, the
    // one left by the failed read above included.
    auto answered = ask_later(fsmreq::SERVICE_GETELEMENTSTATUS, {"20", "true"});
    ASSERT_TRUE(pending(20, "EIBSYNCREAD", 2));
    ASSERT_TRUE(gateway_.received(1));
    EXPECT_EQ(gateway_.requests().back(),
              "Request: SENDEIBUSGETDATAGRAM\nSectionName: ABBIGS\nDestination: 1/1/1\nEISType: 1\nPayload: 0\n\n");
    telegram(20, "ON");
    EXPECT_EQ(answered.get(), (Reply{0, {"1", "ON"}}));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST; SELECT COUNT(*) FROM HVRAD_RESPONSE;", "0\n0\n"));

    // Unanswered, with no ticker: the wait ends after the expiry and its margin.
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(fsmreq::SERVICE_GETELEMENTSTATUS, {"20", "1"}), (Reply{20, kStatusFailure}));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 15s);
    EXPECT_EQ(requests_of(20), "EIBSYNCREAD|100\n");
}

TEST_F(ElementStatus, ChangeWaits) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    // The value shown differs: answered at once, nothing recorded.
    EXPECT_EQ(ask(fsmreq::SERVICE_ELEMENTHASCHANGED, {"20", "cid-x", "ON"}), (Reply{0, {"OFF"}}));
    EXPECT_EQ(requests_of(20), "");
    // Only the case differs: it waits, and a telegram with a new value answers.
    auto changed = ask_later(fsmreq::SERVICE_ELEMENTHASCHANGED, {"20", "cid-x", "off"}, "30");
    ASSERT_TRUE(pending(20, "STATUSCHANGE"));
    telegram(20, "ON");
    EXPECT_EQ(changed.get(), (Reply{0, {"ON"}}));
    EXPECT_EQ(requests_of(20), "STATUSCHANGE|102\n");
    EXPECT_EQ(sql("SELECT TYPE, STATUS_ID FROM HVRAD_RESPONSE WHERE OBJECT_ID = 20;"), "STATUSCHANGERESPONSE|104\n");
    // Nothing changes before the wait ends: time-out.
    EXPECT_EQ(ask(fsmreq::SERVICE_ELEMENTHASCHANGED, {"21", "cid-y", "OFF"}, "1"), (Reply{20, {"Invalid-CurrentValue"}}));

    const struct {
        std::vector<std::string> params;
        Reply expected;
    } refused[] = {
        {{"20", "cid-x"}, {11, {"Invalid-Request"}}},
        {{"x", "cid-x", "1"}, {12, {"Invalid-ObjID"}}},
        {{"999", "cid-x", "1"}, {16, {"Invalid-ObjData"}}},
        {{"40", "cid-x", "1"}, {18, {"Invalid-Operation"}}},
        {{"41", "cid-x", "1"}, {17, {"Invalid-ObjType"}}},
    };
    for (const auto& c : refused) EXPECT_EQ(ask(fsmreq::SERVICE_ELEMENTHASCHANGED, c.params), c.expected) << c.params[0];
}

TEST_F(ElementStatus, BrowserWaits) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    // One response: the change wait answers with it and clears the caller's responses.
    auto one = ask_later(fsmreq::SERVICE_ELEMENTHASCHANGED, {"30", "cid-1", "x"}, "30");
    ASSERT_TRUE(pending(30, "BROWSERREDIRECT"));
    EXPECT_EQ(ask(fsmreq::CHECKBROWSERREQUESTS, {"30", "BROWSERREDIRECT", "http://a/1"}).code, 0);
    EXPECT_EQ(one.get(), (Reply{0, {"http://a/1"}}));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_RESPONSE;", "0\n"));

    // Two responses (an older one left behind): the change wait takes the
    // newest, the redirect service refuses them.
    const std::string older = "INSERT INTO HVRAD_RESPONSE (REQUEST_ID, OBJECT_ID, TYPE, STATUS_ID, ORDER_NUMBER, "
                              "PARAM_NUM, PARAMETERS, CALLER_ID) VALUES (0, 30, 'BROWSERREDIRECT', 104, 1, 1, "
                              "'http://old', 'cid-1');";
    ASSERT_EQ(sql(older), "");
    auto newest = ask_later(fsmreq::SERVICE_ELEMENTHASCHANGED, {"30", "cid-1", "x"}, "30");
    ASSERT_TRUE(pending(30, "BROWSERREDIRECT"));
    EXPECT_EQ(ask(fsmreq::CHECKBROWSERREQUESTS, {"30", "BROWSERREDIRECT", "http://a/2"}).code, 0);
    EXPECT_EQ(newest.get(), (Reply{0, {"http://a/2"}}));

    ASSERT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_RESPONSE;", "0\n"));
    auto single = ask_later(fsmreq::SERVICE_URLHASTOREDIRECT, {"cid-2"}, "30");
    ASSERT_TRUE(pending(31, "BROWSERREDIRECT"));
    EXPECT_EQ(ask(fsmreq::CHECKBROWSERREQUESTS, {"31", "BROWSERREDIRECT", "http://b/1"}).code, 0);
    EXPECT_EQ(single.get(), (Reply{0, {"http://b/1"}}));
    // The redirect service leaves its response; with a second one it refuses.
    auto two = ask_later(fsmreq::SERVICE_URLHASTOREDIRECT, {"cid-2"}, "30");
    ASSERT_TRUE(pending(31, "BROWSERREDIRECT"));
    EXPECT_EQ(ask(fsmreq::CHECKBROWSERREQUESTS, {"31", "BROWSERREDIRECT", "http://b/2"}).code, 0);
    EXPECT_EQ(two.get(), (Reply{12, {"Invalid-Url"}}));

    EXPECT_EQ(ask(fsmreq::SERVICE_URLHASTOREDIRECT, {"cid-none"}), (Reply{11, {"Invalid-Url"}}));
    EXPECT_EQ(ask(fsmreq::SERVICE_URLHASTOREDIRECT, {"cid-1"}, "1"), (Reply{20, {"Invalid-Url"}}));
}

TEST_F(ElementStatus, Checkers) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    // A request of a type the check does not answer stays pending beside a
    // write-only binding's wait, which is answered.
    ASSERT_EQ(sql("INSERT INTO HVRAD_REQUEST (OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, PARAM_NUM, "
                  "CALLER_ID) VALUES (20, 'SCENARIOEXECUTION', 100, 2000000000, 1, 0, 'c');"),
              "");
    auto write_only = ask_later(fsmreq::SERVICE_ELEMENTHASCHANGED, {"22", "cid-w", "OFF"}, "30");
    ASSERT_TRUE(pending(22, "STATUSCHANGE"));
    telegram(22, "1");
    EXPECT_EQ(write_only.get(), (Reply{0, {"1"}}));
    EXPECT_EQ(requests_of(20), "SCENARIOEXECUTION|100\n");
    EXPECT_EQ(requests_of(22), "STATUSCHANGE|102\n");

    // A bad field: nothing is handled.
    ASSERT_EQ(sql("DELETE FROM HVRAD_REQUEST; INSERT INTO HVRAD_REQUEST (OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, "
                  "SERVANT_PID, PARAM_NUM, CALLER_ID) VALUES (20, 'STATUSCHANGE', 100, 2000000000, 1, 0, 'c'), "
                  "(20, NULL, 100, 2000000000, 1, 0, 'c'), (30, 'BROWSERREDIRECT', 100, 2000000000, 'x1', 0, 'c');"),
              "");
    EXPECT_EQ(ask(fsmreq::CHECKEIBREQUESTS, {"10", "EIBALL", "1"}).code, 12);
    EXPECT_EQ(ask(fsmreq::CHECKBROWSERREQUESTS, {"30", "BROWSERREDIRECT", "x"}).code, 12);
    EXPECT_EQ(ask(fsmreq::CHECKBROWSERREQUESTS, {"30", "OTHER'TYPE", "x"}).code, 0);
    EXPECT_EQ(requests_of(20), "STATUSCHANGE|100\n|100\n");
    // A group with no waiting parent, a text that is no id, a wrong count.
    EXPECT_EQ(ask(fsmreq::CHECKEIBREQUESTS, {"40", "EIBALL", "1"}).code, 0);
    EXPECT_EQ(ask(fsmreq::CHECKEIBREQUESTS, {"abc", "EIBALL", "1"}).code, 0);
    EXPECT_EQ(ask(fsmreq::CHECKEIBREQUESTS, {"10", "EIBALL"}).code, 11);
    EXPECT_EQ(ask(fsmreq::CHECKBROWSERREQUESTS, {"30"}).code, 11);
    EXPECT_EQ(requests_of(20), "STATUSCHANGE|100\n|100\n");

    // A tag read gets the telegram's payload as its response's parameter;
    // its pid names no servant, so the resume is refused and logged.
    ASSERT_EQ(sql("DELETE FROM HVRAD_REQUEST; INSERT INTO HVRAD_REQUEST (OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, "
                  "SERVANT_PID, PARAM_NUM, CALLER_ID) VALUES (21, 'abbtagread', 100, 2000000000, 1, 0, 'c');"),
              "");
    EXPECT_EQ(ask(fsmreq::CHECKEIBREQUESTS, {"10", "EIBALL", "C0A1B2"}).code, 0);
    EXPECT_TRUE(eventually("SELECT TYPE, STATUS_ID, PARAM_NUM, PARAMETERS FROM HVRAD_RESPONSE WHERE OBJECT_ID = 21;",
                           "ABBTAGREADRESPONSE|104|1|C0A1B2\n"));
    EXPECT_EQ(requests_of(21), "abbtagread|102\n");
}

TEST_F(ElementStatus, Senders) {
    ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    EXPECT_EQ(ask(fsmreq::SENDEIBUSSETDATAGRAM, {"ABBIGS", "1/1/1", "1", "1"}).code, 105);
    ASSERT_NO_FATAL_FAILURE(gateway_.start(kEibSocket, "Response Status: EIBG-110\n\n"));
    EXPECT_EQ(ask(fsmreq::SENDEIBUSSETDATAGRAM, {"ABBIGS", "1/1/1", "1", "1"}).code, 110);
    EXPECT_EQ(ask(fsmreq::SENDEIBUSGETDATAGRAM, {"ABBIGS", "1/2/3", "5"}).code, 110);
    EXPECT_EQ(ask(fsmreq::SENDEIBUSGETDATAGRAM, {"ABBIGS", "1/2/3", "5", "7"}).code, 11);
    EXPECT_EQ(ask(fsmreq::SENDEIBUSSETDATAGRAM, {"ABBIGS"}).code, 11);
    ASSERT_TRUE(gateway_.received(2));
    EXPECT_EQ(gateway_.requests(),
              (std::vector<std::string>{
                  "Request: SENDEIBUSSETDATAGRAM\nSectionName: ABBIGS\nDestination: 1/1/1\nEISType: 1\nPayload: 1\n\n",
                  "Request: SENDEIBUSGETDATAGRAM\nSectionName: ABBIGS\nDestination: 1/2/3\nEISType: 5\nPayload: 0\n\n"}));
}

}  // namespace

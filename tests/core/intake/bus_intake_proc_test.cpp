// The bus intake: the engines called in this process with a socket pair as
// the gateway's connection, beside the real main manager on a seeded
// database and a scripted core that records what they send (each rule of a
// row, the request check's stages, the forwarder); then the IBS family
// through the real core and managers, driven by hvracmd as a gateway's
// script would, with a recording proxy in front of the core and the rows read
// back once the FIFO has drained.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <sstream>
#include <future>
#include <string>
#include <vector>

#include "bus_intake.h"
#include "dbsettings_core.h"
#include "dbsettings_gateways.h"
#include "emulation.h"
#include "fake_gateway.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "gateway_senders.h"
#include "intake_fixture.h"
#include "servant_wait.h"

using namespace coretest;
using hvratest::wait_until;

namespace {

using hvratest::Sent;
using hvratest::Sents;
using hvratest::fired;
using hvratest::tracked;


// Objects 300 to 303 report; 900 to 907 are acted on and have no relations.
constexpr const char* kBusSeed =
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, STATUS_ID, TRACK_FLAG, IS_BOOLEAN) VALUES "
    "(300, 'text', 'IBS_CHANNEL', 'ON', 2, 1, 0),"
    "(301, 'boolean', 'IBS_CHANNEL', '0', 2, 0, 1),"
    "(302, 'number', 'EDP_ZONE', '5', 1, 1, 0),"
    "(303, 'alone', 'IBS_CHANNEL', '1', 2, 1, 0),"
    "(900, 't0', 'TESTTARGET', '', 1, 0, 0), (901, 't1', 'TESTTARGET', '', 1, 0, 0),"
    "(902, 't2', 'TESTTARGET', '', 1, 0, 0), (903, 't3', 'TESTTARGET', '', 1, 0, 0),"
    "(904, 't4', 'TESTTARGET', '', 1, 0, 0), (905, 't5', 'TESTTARGET', '', 1, 0, 0);"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, "
    "ORDER_NUM, ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
    "(300, 900, 'no-condition', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(300, 901, 'on', 'SETVALUE', 'literal', 2, '', 'opt-x', 'LOGIC_RELATION'),"
    "(300, 902, '', 'SETVALUE', '^O', 3, '', '', 'ibsmodule_relation'),"
    "(300, 903, '', 'SETVALUE', '$VAL', 4, '', '', 'IBSMODULE_RELATION'),"
    "(300, 904, '', 'SETVALUE', 'O[N', 5, '', '', 'LOGIC_RELATION'),"
    "(301, 900, '', 'SETVALUE', '$NVAL', 1, '', '', 'LOGIC_RELATION'),"
    "(301, 901, '1', 'SETVALUE', '$VAL', 2, '', '', 'LOGIC_RELATION'),"
    "(302, 900, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION');";

// Every fixture in the document derives from this one and starts its core after this SetUp has
// returned, so the seeded objects are already in the database when a core comes up.
class IntakeBase : public hvratest::IntakeFixture {
protected:
    void SetUp() override {
        IntakeFixture::SetUp();
        // sql() returns what the statement printed, so an insert that went through compares equal
        // to the empty text, and an error text would show up in the failure message.
        ASSERT_EQ(sql(kBusSeed), "");
    }
};

// ---- The engines, called here -----------------------------------------------------------

class IntakeEngine : public IntakeBase {
protected:
    // The base SetUp must come first: it puts the seeded rows in place that the engines read
    // through the real main manager while the scripted core takes their requests.
    void SetUp() override {
        IntakeBase::SetUp();
        // An ASSERT inside the helper leaves just the helper, so the wrapper is needed to make a
        // failed start end this SetUp as well.
        ASSERT_NO_FATAL_FAILURE(start_scripted_core());
    }
};

using intake::receiver;

// A text family on object 300: the common rules, tracked on change.
constexpr intake::Receiver kText =
    receiver(2, "ObjectID, Value", "[hvrad] Receiving datagram from TESTGateway: ObjectID->'{0}', Value->'{1}'",
             "UPDATETESTSTATUS")
        .named("RECEIVETESTDATAGRAM", "fsm_receivetestdatagram")
        .tracks(intake::Track::OnChange)
        .fires_on_change("[hvrad] Automatisms ignored due to test status unchanged for test object id {id}");

// These are the three refusals of a report: 11 for a wrong number of values, 12 for an id that is
// not a plain number, 16 for an id without an object. An empty id is not refused as a number: it
// reads as 0 and then fails as an unknown object. After a refusal nothing may reach the core.
TEST_F(IntakeEngine, ReceiverAnswersOnceBeforeItsWork) {
    const struct {
        const char* what;
        std::vector<std::string> params;
        int status;
    } cases[] = {
        {"trailing letters", {"300abc", "1"}, 12},
        {"negative", {"-300", "1"}, 12},
        {"no such object", {"999", "1"}, 16},
        {"empty id reads as 0", {"", "1"}, 16},
        {"too few", {"300"}, 11},
        {"too many", {"300", "1", "2"}, 11},
    };
    // The trace puts the case's name into a failure message; without it the six cases would report
    // the same line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Called out = call(intake::run_receiver, kText, c.params);
        EXPECT_EQ(out.status, c.status);
        // taken() hands over the recorded requests and clears the record, so each case starts from
        // an empty one and this comparison covers this call alone.
        EXPECT_EQ(taken(), Sents{});
    }
    // The refusal text is built from the row: the function name comes from named(), the list of
    // values from the first text given to receiver().
    const Called out = call(intake::run_receiver, kText, {"300"});
    EXPECT_NE(out.console.find("FSMCoreFunctions->fsm_receivetestdatagram error too few or too much parameters, "
                               "ObjectID, Value are needed"),
              std::string::npos)
        << out.console;
}

// The rules of a report: the comparison, the track entry, the firing rule's
// line, the conditions, "$VAL" and "$NVAL", the regular expressions, and the
// relation filter; each by the row's choice.
TEST_F(IntakeEngine, ReceiverRulesFollowTheRow) {
    // Each of these rows copies kText and changes a few of its rules, so a difference between two
    // cases on the same object comes from the changed rule and not from another family's settings.
    constexpr intake::Receiver kRegex = intake::Receiver(kText).regular_expressions();
    // Firing on every report lets the unchanged cases reach the relations: object 301 holds 0, and
    // a report of 0 must still send "$NVAL" as 1.
    constexpr intake::Receiver kBoolean = intake::Receiver(kText).boolean_condition().fires_on_every_report();
    // A family's own rule on IS_BOOLEAN (here one that calls every object
    // boolean) decides in place of IS_BOOLEAN = 1.
    constexpr intake::Receiver kRuled = intake::Receiver(kText)
                                            .boolean_condition("current parent's object status",
                                                               [](int64_t) { return true; })
                                            .fires_on_every_report();
    // Object 302 holds 5. Compared as text, "05" would be a change and cause an update; compared
    // as numbers it is the same value, so the track entry is written for an unchanged report and
    // no update is sent.
    constexpr intake::Receiver kNumbers =
        intake::Receiver(kText).compares_numbers().fires_on_every_report().tracks(intake::Track::EveryReport);
    // Relation 902 of object 300 carries the same tipology in small letters and is left out, which
    // shows that the list is compared letter by letter; relation 903 is the one that fires.
    constexpr intake::Receiver kOnlyModules =
        intake::Receiver(kText).fires_on_every_report().takes_only({"IBSMODULE_RELATION"});
    // The line's text is the row's own: this row speaks of a channel where kText speaks of a test
    // object, and {id} is filled with the reported object's id.
    constexpr intake::Receiver kOnce = intake::Receiver(kText).fires_on_change(
        "[hvrad] Automatisms ignored due to channel status unchanged for channel object id {id}",
        intake::Firing::OnChangeOnce);
    // The expected requests stand in the order they are sent: the update, the track entry, then
    // the firings by ORDER_NUM. For 300 with "OFF", relation 901 is skipped because its condition
    // 'on' does not hold, while an empty condition and 'no-condition' both let a relation fire.
    // Objects 300, 302 and 303 have TRACK_FLAG 1 and get track entries; object 301 has 0 and gets
    // none.
    const struct {
        const char* what;
        // A pointer, so that several cases can share one of the rows declared above without
        // copying it.
        const intake::Receiver* row;
        std::vector<std::string> params;
        Sents sent;
        // Where a case leaves this empty, the test makes no claim about further console output.
        std::string line;  // on the console, when given
    } cases[] = {
        {"unchanged apart from case: no update, no track, nothing fires", &kText, {"300", "on"}, {},
         "[hvrad] Automatisms ignored due to test status unchanged for test object id 300"},
        {"changed: update, track, the relations whose conditions hold", &kText, {"300", "OFF"},
         {{"UPDATETESTSTATUS", {"300", "OFF"}},
          {"INSERTTRACKMESSAGE", {"300", "OFF", "*", "*", "*", "NO-OPTIONALS"}},
          fired("900", "OFF"), fired("902", "^O"), fired("903", "OFF"), fired("904", "O[N")},
         "[hvrad] Founded 5 releted objects: Manage them one by one"},
        {"the id text goes on as received", &kText, {"0300", "OFF"},
         {{"UPDATETESTSTATUS", {"0300", "OFF"}},
          {"INSERTTRACKMESSAGE", {"300", "OFF", "*", "*", "*", "NO-OPTIONALS"}},
          fired("900", "OFF"), fired("902", "^O"), fired("903", "OFF"), fired("904", "O[N")},
         "[hvrad] Releted object ignored due to relation condition 'on' different from current parent's object status "
         "'OFF' treated as boolean processing object id 300"},
        {"regular expressions: 1 on a match, 0 without, as written when they do not compile", &kRegex, {"300", "OFF"},
         {{"UPDATETESTSTATUS", {"300", "OFF"}},
          {"INSERTTRACKMESSAGE", {"300", "OFF", "*", "*", "*", "NO-OPTIONALS"}},
          fired("900", "OFF"), fired("902", "1"), fired("903", "OFF"), fired("904", "O[N")},
         "FSMCoreFunctions->evaluate_actionvalue_as_regularexpression error: impossibile to compile regular "
         "expression"},
        {"a literal is itself an expression", &kRegex, {"300", "ZAP"},
         {{"UPDATETESTSTATUS", {"300", "ZAP"}},
          {"INSERTTRACKMESSAGE", {"300", "ZAP", "*", "*", "*", "NO-OPTIONALS"}},
          fired("900", "ZAP"), fired("902", "0"), fired("903", "ZAP"), fired("904", "O[N")},
         ""},
        {"$NVAL of 1", &kBoolean, {"301", "1"}, {{"UPDATETESTSTATUS", {"301", "1"}}, fired("900", "0"), fired("901", "1")},
         ""},
        {"$NVAL of 0", &kBoolean, {"301", "0"}, {fired("900", "1")}, ""},
        {"$NVAL of 2: NO-VALUE after the line", &kBoolean, {"301", "2"},
         {{"UPDATETESTSTATUS", {"301", "2"}}, fired("900", "NO-VALUE")},
         "FSMCoreFunctions->fsm_receivetestdatagram error processing object id 301: cannot validate '$NVAL' tag with "
         "no-boolean value '2'"},
        {"a condition on a value that is not boolean", &kBoolean, {"300", "on"},
         {fired("900", "on"), fired("902", "^O"), fired("903", "on"), fired("904", "O[N")},
         "different from current parent's object status 'on' treated as boolean processing object id 300"},
        {"the family's rule makes the object boolean: its condition holds", &kRuled, {"300", "on"},
         {fired("900", "on"), fired("901", "literal", "opt-x"), fired("902", "^O"), fired("903", "on"),
          fired("904", "O[N")},
         ""},
        {"numbers: 05 is 5, tracked on every report", &kNumbers, {"302", "05"},
         {{"INSERTTRACKMESSAGE", {"302", "05", "*", "*", "*", "NO-OPTIONALS"}}, fired("900", "05")}, ""},
        {"numbers: 6 is a change", &kNumbers, {"302", "6"},
         {{"UPDATETESTSTATUS", {"302", "6"}}, {"INSERTTRACKMESSAGE", {"302", "6", "*", "*", "*", "NO-OPTIONALS"}},
          fired("900", "6")},
         ""},
        {"only the listed tipology, exactly", &kOnlyModules, {"300", "ON"}, {fired("903", "ON")}, ""},
        {"once for the report", &kOnce, {"300", "ON"}, {},
         "[hvrad] Automatisms ignored due to channel status unchanged for channel object id 300"},
        {"no relations: nothing after the comparison", &kText, {"303", "2"},
         {{"UPDATETESTSTATUS", {"303", "2"}}, {"INSERTTRACKMESSAGE", {"303", "2", "*", "*", "*", "NO-OPTIONALS"}}},
         ""},
    };
    // The scripted core records an update but writes nothing, so each case compares with the
    // seeded value and the cases do not depend on their order. Object 301 reported as 1 and then
    // as 0 shows it: the second report sends no update, because the row still holds 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The status is 0 in every case, including the one where "$NVAL" cannot be worked out: the
        // answer is given before the relations are handled, and later trouble shows on the console
        // alone.
        const Called out = call(intake::run_receiver, *c.row, c.params);
        EXPECT_EQ(out.status, 0);
        // The whole list is compared, so an extra request, a missing one or a different order
        // fails the case, not just a wrong value.
        EXPECT_EQ(taken(), c.sent);
        // The line must show both values as received, before any reading of them: "0300" appears
        // as '0300' here although the track entry carries 300.
        EXPECT_NE(out.console.find("[hvrad] Receiving datagram from TESTGateway: ObjectID->'" + c.params[0] +
                                   "', Value->'" + c.params[1] + "'"),
                  std::string::npos);
        if (!c.line.empty()) {
            EXPECT_NE(out.console.find(c.line), std::string::npos) << out.console;
        }
    }
}

// A value that cannot be written ends the report: no track entry, no
// related events. A refused reset or firing is logged and the work goes on.
TEST_F(IntakeEngine, RefusedRequestsEndOrContinueTheReport) {
    // The reset is one more request per report, sent before the comparison with the stored value.
    // Its error text is part of the row, with {id} filled in when the reset is refused.
    constexpr intake::Receiver kResets = intake::Receiver(kText).resets(
        "RESETTESTSTATUSID", "FSMCoreFunctions->fsm_receivetestdatagram error resetting status_id for {id}");
    // From here on the scripted core answers each request with 13, so the record shows how far the
    // engine goes when nothing it asks for is granted.
    answer_all(13);
    Called out = call(intake::run_receiver, kResets, {"300", "OFF"});
    EXPECT_EQ(out.status, 0);
    // The refused reset does not stop the report, since the update follows it. The refused update
    // does: object 300 is tracked and has relations that would hold for "OFF", yet neither an
    // INSERTTRACKMESSAGE nor a firing appears.
    EXPECT_EQ(taken(), (Sents{{"RESETTESTSTATUSID", {"300"}}, {"UPDATETESTSTATUS", {"300", "OFF"}}}));
    EXPECT_NE(out.console.find("FSMCoreFunctions->fsm_receivetestdatagram error resetting status_id for 300"),
              std::string::npos);
    EXPECT_NE(out.console.find("FSMCoreFunctions->fsm_receivetestdatagram error processing object id 300: cannot send "
                               "request 'UPDATETESTSTATUS' onto fsmcommand socket. The return value is 13"),
              std::string::npos)
        << out.console;

    // Unchanged: no update to refuse; every firing is tried.
    out = call(intake::run_receiver, intake::Receiver(kResets).fires_on_every_report(), {"301", "0"});
    EXPECT_EQ(out.status, 0);
    // "$NVAL" turns the reported 0 into 1 for relation 900. Relation 901 has the condition '1',
    // which does not hold for 0, so a single firing is expected.
    EXPECT_EQ(taken(), (Sents{{"RESETTESTSTATUSID", {"301"}}, fired("900", "1")}));
    EXPECT_NE(out.console.find("cannot send request 'SERVICE_RUNONELEMENT' onto fsmcommand socket. The return value "
                               "is 13"),
              std::string::npos);
}

// The panels' receivers name the object's kind and their own source file
// when the new value was refused, and drop the change whole: no track
// entry, no child, no related event.
TEST_F(IntakeEngine, PanelReceiversDropARefusedChange) {
    // The refusal is set once for both cases: it stays in force until the test calls answer_all
    // again.
    answer_all(13);
    const struct {
        const char* what;
        // These receivers are called as complete functions with no row passed in, so the table
        // holds the function itself, where the cases above hold a row for the common engine.
        std::function<int(int, int, const fsmcodec::Slots&)> receiver;
        std::string update;
        std::string line;
    } cases[] = {
        {"EDP zone", fsm_receiveedpzonestatuschange, "UPDATEEDPZONESTATUS",
         "FSMCoreFunctions->fsm_receiveedpzonestatuschange error processing zone id 302: cannot send request "
         "'UPDATEEDPZONESTATUS' onto fsmcommand socket. The return value is 13"},
        {"PESS H24 alarm", fsm_receivepessh24alarmstatuschange, "UPDATEPESSH24ALARMSTATUS",
         "FSMCoreH24Alarms->fsm_receivepessh24alarmstatuschange error processing h24alarm id 302: cannot send "
         "request 'UPDATEPESSH24ALARMSTATUS' onto fsmcommand socket. The return value is 13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Object 302 holds 5, so 6 is a change for both receivers. The same object serves both
        // cases because the scripted core never writes the new value.
        const Called out = call(c.receiver, {"302", "6"});
        EXPECT_EQ(out.status, 0);
        // The object has TRACK_FLAG 1 and a relation without a condition to 900. Had the refused
        // change been carried on, both an INSERTTRACKMESSAGE and a firing would stand after the
        // update.
        EXPECT_EQ(taken(), (Sents{{c.update, {"302", "6"}}}));
        EXPECT_NE(out.console.find(c.line), std::string::npos) << out.console;
    }
}

// The check's stages: the own stage answers nothing when it succeeds; the
// last stage answers once, before it handles its requests.
constexpr intake::RequestCheck kCheck =
    intake::request_check({"RQ.OBJECT_ID = {id};", "TESTSET", "TESTSETRESPONSE",
                           "[hvrad] Checking for request matching with: ObjId->'{0}'"},
                          {"RQ.OBJECT_ID IN ( SELECT RO.PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION RO WHERE "
                           "RO.CHILDOBJ_ID = {id} AND RO.RELATION_WEB_TIPOLOGY = 'TESTMODULE_RELATION');",
                           "TESTGET", "TESTGETRESPONSE",
                           "[hvrad] Checking for request matching with parent of: ObjId->'{0}'", " (parent)"})
        .named("CHECKTESTREQUESTS", "fsm_checktestrequests");

TEST_F(IntakeEngine, RequestCheckAnswersEachStagesRequests) {
    // Channel 311 is the child of module 310. Requests 1 and 3 can be answered in the first stage,
    // 3 with its type in small letters; 2 has a type no stage handles, 4 is already at status 102
    // and so not pending, and 5 waits on the parent. The expiry lies far ahead so that none of
    // them drops out during the test.
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, STATUS_ID) VALUES "
                  "(310, 'module', 'TESTMODULE', '', 1), (311, 'channel', 'TESTCHANNEL', '', 1);"
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, RELATION_WEB_TIPOLOGY) "
                  "VALUES (310, 311, 1, 'TESTMODULE_RELATION');"
                  "INSERT INTO HVRAD_REQUEST (ID, OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, "
                  "PARAM_NUM, CALLER_ID) VALUES "
                  "(1, 311, 'TESTSET', 100, 2000000000, 4001, 0, 'x'),"
                  "(2, 311, 'OTHER', 100, 2000000000, 4002, 0, 'x'),"
                  "(3, 311, 'testset', 100, 2000000000, 4003, 0, 'x'),"
                  "(4, 311, 'TESTSET', 102, 2000000000, 4004, 0, 'x'),"
                  "(5, 310, 'TESTGET', 100, 2000000000, 4005, 0, 'x');"),
              "");
    // The first value alone chooses the requests. The other two must be present for the count but
    // their content plays no part here.
    Called out = call(intake::run_request_check, kCheck, {"311", "ignored", "ignored"});
    EXPECT_EQ(out.status, 0);
    // Each answered request takes three steps in a fixed order: its status goes to 102, a response
    // with 104 is stored, and the process in SERVANT_PID is resumed. Resuming earlier would wake a
    // servant that finds no response yet. The response names the request's own object, so request
    // 5 is answered for 310 although the check was asked for 311.
    EXPECT_EQ(taken(), (Sents{{"UPDATEREQUESTSTATUS", {"1", "102"}},
                              {"INSERTRESPONSE", {"1", "311", "TESTSETRESPONSE", "104"}},
                              {"RESUMEPROCESS", {"4001"}},
                              {"UPDATEREQUESTSTATUS", {"3", "102"}},
                              {"INSERTRESPONSE", {"3", "311", "TESTSETRESPONSE", "104"}},
                              {"RESUMEPROCESS", {"4003"}},
                              {"UPDATEREQUESTSTATUS", {"5", "102"}},
                              {"INSERTRESPONSE", {"5", "310", "TESTGETRESPONSE", "104"}},
                              {"RESUMEPROCESS", {"4005"}}}));
    // The count of 3 includes request 2: the stage selects by object and status and looks at the
    // type afterwards, which is why the unsupported type gets a line of its own. The "(parent)"
    // suffix tells the second stage's lines from the first's.
    for (const char* line : {"[hvrad] Founded 3 pending REQUESTS: Manage them one by one",
                             "FSMCoreFunctions->fsm_checktestrequests error: unsupported pending request type 'OTHER' "
                             "for object 311",
                             "[hvrad] Founded 1 pending REQUESTS: Manage them one by one (parent)",
                             "[hvrad] Pending REQUESTS managed successfully (parent)"})
        EXPECT_NE(out.console.find(line), std::string::npos) << line << "\n" << out.console;

    // Nothing pending, or an ObjId that is no number: 0, nothing sent.
    for (const char* obj : {"310", "abc"}) {
        // Request 5 is still pending on object 310 because the scripted core wrote nothing, but
        // the first stage answers TESTSET requests and this one is a TESTGET. Object 310 is not
        // the child of any object, so the parent stage finds nothing either.
        out = call(intake::run_request_check, kCheck, {obj, "", ""});
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(taken(), Sents{});
        EXPECT_NE(out.console.find(std::string("[hvrad] No pending REQUEST matching with object id = '") + obj +
                                   "' (parent)"),
                  std::string::npos);
    }
    // Two values where three are needed: the count is checked before the object is looked up, even
    // though the missing value would have been ignored.
    EXPECT_EQ(call(intake::run_request_check, kCheck, {"311", ""}).status, 11);

    // A refused step ends its stage; the next stage still runs and answers.
    answer_all(7);
    out = call(intake::run_request_check, kCheck, {"311", "", ""});
    EXPECT_EQ(out.status, 0);
    // Request 1 fails at its first step, so it gets no response and no wake-up, and request 3 is
    // not tried. Request 5 is the parent stage's own first attempt, refused in the same way.
    EXPECT_EQ(taken(), (Sents{{"UPDATEREQUESTSTATUS", {"1", "102"}}, {"UPDATEREQUESTSTATUS", {"5", "102"}}}));
    EXPECT_NE(out.console.find("FSMCoreFunctions->fsm_checktestrequests error processing object id 311: cannot send "
                               "request 'UPDATEREQUESTSTATUS' onto fsmcommand socket (parent). The return value is 7"),
              std::string::npos)
        << out.console;

    // A row with an invalid field answers 12 and handles none of its stage.
    ASSERT_EQ(sql("UPDATE HVRAD_REQUEST SET TYPE = '' WHERE ID = 3;"), "");
    // Granting every request again makes the empty record below meaningful: nothing is sent
    // because the check stopped, not because a step was refused.
    answer_all(0);
    out = call(intake::run_request_check, kCheck, {"311", "", ""});
    // Request 1 is valid and comes first, yet it is not answered: the rows of a stage are all read
    // before the first one is handled. Request 5 stays unanswered too, so the invalid row ends the
    // whole check and not the first stage alone.
    EXPECT_EQ(out.status, 12);
    EXPECT_EQ(taken(), Sents{});
    EXPECT_NE(out.console.find("FSMCoreFunctions->fsm_checktestrequests error processing object id 311: Invalid "
                               "request field 'type' value 'null'"),
              std::string::npos);
}

// A servant waiting after January 2038 stores an expiry beyond 32 bits (now +
// a few seconds); the check reads it and answers like any other.
TEST_F(IntakeEngine, RequestExpiringAfter2038IsAnswered) {
    // 2147483653 is six more than 2147483647, the largest signed 32-bit number, so the value
    // survives only where the expiry is read as a wider number. Object 312 has no parent, which
    // leaves the second stage nothing to add.
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, STATUS_ID) VALUES "
                  "(312, 'channel', 'TESTCHANNEL', '', 1);"
                  "INSERT INTO HVRAD_REQUEST (ID, OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, "
                  "PARAM_NUM, CALLER_ID) VALUES (6, 312, 'TESTSET', 100, 2147483653, 4006, 0, 'x');"),
              "");
    const Called out = call(intake::run_request_check, kCheck, {"312", "", ""});
    EXPECT_EQ(out.status, 0) << out.console;
    EXPECT_EQ(taken(), (Sents{{"UPDATEREQUESTSTATUS", {"6", "102"}},
                              {"INSERTRESPONSE", {"6", "312", "TESTSETRESPONSE", "104"}},
                              {"RESUMEPROCESS", {"4006"}}}));
}

// The forwarder answers with its request's result, after the request.
TEST_F(IntakeEngine, ForwarderPassesItsRequestsResultBack) {
    // The values after the log line are the request's own, in the order they are sent. "{1}" and
    // "{0}" are filled from the received values, so the message goes out before the time stamp
    // although it arrives after it.
    constexpr intake::Forwarder kForward =
        intake::forwarder(2, "TimeStamp, Msg", "[hvrad] Receiving new log entry from TESTGateway: Timestamp->'{0}', "
                                               "Message->'{1}'",
                          "INSERTTESTLOGRECORD", "[hvrad] Log entry forwarded", "TEST_LOG_RECORD", "0", "{1}", "{0}",
                          "SERVICE", "AUTOMATIC")
            .named("RECEIVETESTNEWLOGENTRY", "fsm_receivetestnewlogentry");
    // One success and two different refusals, so that a fixed error code in place of the request's
    // own result would be noticed.
    for (const int code : {0, 13, 7}) {
        SCOPED_TRACE(code);
        answer_all(code);
        // The message itself contains "{1}" and a quote. It must arrive unchanged: a received
        // value is put into the request once and is not searched for placeholders again.
        const Called out = call(intake::run_forwarder, kForward, {"1700000000", "it's {1}"});
        // Unlike the receivers, which have already answered 0 when a request is refused, the
        // forwarder waits for its request, and that result is the status its caller sees.
        EXPECT_EQ(out.status, code);
        EXPECT_EQ(taken(), (Sents{{"INSERTTESTLOGRECORD",
                                   {"TEST_LOG_RECORD", "0", "it's {1}", "1700000000", "SERVICE", "AUTOMATIC"}}}));
        // The success line is tied to code 0 in both directions: it must appear then and must be
        // missing for any other code.
        EXPECT_EQ(out.console.find("[hvrad] Log entry forwarded") != std::string::npos, code == 0);
        if (code != 0) {
            EXPECT_NE(out.console.find("FSMCoreFunctions->fsm_receivetestnewlogentry error: cannot send request "
                                       "'INSERTTESTLOGRECORD' onto fsmcommand socket. The return value is " +
                                       std::to_string(code)),
                      std::string::npos);
        }
    }
    // A missing value is refused with 11 before the request is built, so the record stays empty.
    EXPECT_EQ(call(intake::run_forwarder, kForward, {"1"}).status, 11);
    EXPECT_EQ(taken(), Sents{});
}

// The senders: the answering form answers the gateway's number, the
// returning form returns it; a wrong count reaches no gateway.
TEST_F(IntakeEngine, SendersHandTheGatewaysNumberOn) {
    hvratest::FakeGateway ibs;
    // The gateway's answer is fixed text. The sender takes the number behind the dash as its
    // result: "IBSG-1410" becomes 1410 and, for the other gateway, "ECHG-000" becomes 0.
    ASSERT_NO_FATAL_FAILURE(ibs.start(ghvra_ibscommand_socket_file, "Response Status: IBSG-1410\n\n"));
    hvratest::FakeGateway echobus;
    ASSERT_NO_FATAL_FAILURE(echobus.start(ghvra_echobuscommand_socket_file, "Response Status: ECHG-000\n\n"));
    // The six values match the six names in the refusal text below, from SectionName to Payload.
    // The last one holds a quote, to show that the payload is passed on without any quoting.
    const std::vector<std::string> six = {"main", "2", "3", "OUT", "BOOL", "it's"};
    EXPECT_EQ(call(fsm_sendibssetdatagram, six).status, 1410);
    ASSERT_TRUE(ibs.received(1));
    EXPECT_NE(ibs.requests()[0].find("Payload: it's"), std::string::npos) << ibs.requests()[0];
    EXPECT_EQ(call(fsm_sendechobusdatagram, six).status, 0);
    // The returning form is called directly and not through call(), so its values have to be
    // packed into slots here; the result is checked before it is dereferenced.
    const auto slots = fsmcodec::to_slots(six);
    ASSERT_TRUE(slots);
    // The form without a reply is given -1 as its connection and must not need one: its result
    // comes back as the return value.
    EXPECT_EQ(fsm_sendechobusdatagram_noreply(-1, 6, *slots), 0);
    // The count is a separate argument and is what gets checked: the slots still hold six values,
    // but a count of 5 is refused with 11.
    EXPECT_EQ(fsm_sendechobusdatagram_noreply(-1, 5, *slots), 11);
    // Two of the three calls reached this gateway, one by each form. The refused one must not add
    // a third, which the size check at the end confirms.
    ASSERT_TRUE(echobus.received(2));
    const Called wrong = call(fsm_sendibssetdatagram, {"main"});
    EXPECT_EQ(wrong.status, 11);
    EXPECT_NE(wrong.console.find("FSMCoreFunctions->fsm_sendibssetdatagram error too few or too much parameters, "
                                 "SectionName, DestinationDevice, DestinationChannel, DestinationType, DataType, "
                                 "Payload are needed"),
              std::string::npos);
    EXPECT_EQ(ibs.requests().size(), 1u);
    EXPECT_EQ(echobus.requests().size(), 2u);

    // The EDP request name travels as the first value; the command goes before the object.
    hvratest::FakeGateway edp;
    // This gateway answers with a number that is not zero, so 2808 can have come from nowhere but
    // its reply.
    ASSERT_NO_FATAL_FAILURE(edp.start(ghvra_edpcommand_socket_file, "Response Status: EDPG-2808\n\n"));
    EXPECT_EQ(call(fsm_sendedpcommanddatagram, {"SENDEDPAREACOMMANDDATAGRAM", "EDP1", "91", "4", "0"}).status, 2808);
    ASSERT_TRUE(edp.received(1));
    // The values arrive as name, section, object id, object number, command. In the message the
    // fifth value, 0, is written as Command ahead of ObjectID 91 and ObjectNUM 4, so the order of
    // the values is not the order of the lines.
    EXPECT_EQ(edp.requests()[0], "Request: SENDEDPAREACOMMANDDATAGRAM\nSectionName: EDP1\nCommand: 0\nObjectID: 91\n"
                                 "ObjectNUM: 4\n\n");
    // The request name counts as one of the values, so a name alone is too few and the gateway's
    // record stays at one request.
    EXPECT_EQ(call(fsm_sendedpcommanddatagram, {"SENDEDPAREACOMMANDDATAGRAM"}).status, 11);
    EXPECT_EQ(edp.requests().size(), 1u);
}

// The other half of the wait: a waiter's pending request counts only once
// the manager has written it, so that the answer its command causes cannot
// reach the check before the request does. The scripted core here takes
// INSERTREQUEST and writes nothing; the test writes the row itself.
TEST_F(IntakeEngine, PendingRequestCountsOnceACheckCanFindIt) {
    // The expiry is one second away here because the row never appears, so this half must end in
    // failure. The second half uses thirty seconds, because there the call must still be waiting
    // when the row is written.
    const time_t soon = time(nullptr) + 1;
    EXPECT_EQ(insert_pending_request(300, "TESTSET", soon, 4242, "x"), FSMC_DATABASE_FAILED);
    // The request was sent and taken, so the failure above does not come from a refusal: a granted
    // INSERTREQUEST is not enough while the row cannot be found. The 100 is the status of a
    // pending request.
    EXPECT_EQ(taken(), (Sents{{"INSERTREQUEST", {"300", "TESTSET", "100", std::to_string(soon), "4242", "x"}}}));

    const time_t later = time(nullptr) + 30;
    // The call blocks until the row can be read, so it runs on a thread of its own while the test
    // plays the manager. The future's destructor waits for that thread, so it cannot outlive the
    // fixture even when an assertion below ends the test early.
    auto inserted = std::async(std::launch::async,
                               [later] { return insert_pending_request(300, "TESTSET", later, 4242, "x"); });
    // Waiting for the recorded request makes sure that the call has passed its sending step; the
    // row written before that would not show that the call waits for it.
    ASSERT_TRUE(wait_until([this] { return proxy_.requests().size() == 1; }));
    // A wait of zero seconds just asks for the state: the request has gone out, but the call has
    // not returned because there is no row yet.
    EXPECT_NE(inserted.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // The row repeats the object, type, status, expiry, process and caller of the request, so that
    // the waiting call can recognise it as its own.
    ASSERT_EQ(sql("INSERT INTO HVRAD_REQUEST (OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, PARAM_NUM, "
                  "CALLER_ID) VALUES (300, 'TESTSET', 100, " + std::to_string(later) + ", 4242, 0, 'x');"),
              "");
    // The wait has a limit, so a call that never notices the row fails this assertion before get()
    // could block on it.
    ASSERT_EQ(inserted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(inserted.get(), 0);
}

// A Securforce zone whose value cannot be written drops the report whole:
// no record, no child hears it, nothing fires. Refused child requests and
// firings are logged with their kind, and the next relation follows.
TEST_F(IntakeEngine, SecurforceRefusalsDropTheReportOrGoOn) {
    // Zone 320 has one relation for each way a report travels on: an alarm child, a status byte
    // child and a logic relation, ordered 1 to 3. Both the zone and the alarm child are tracked,
    // so a missing track entry below is a result and not a setting.
    ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, STATUS_ID, TRACK_FLAG, IS_BOOLEAN) VALUES "
                  "(320, 'zone', 'SECURFORCE_ZONE', '0', 1, 1, 0), (321, 'alarm', 'SECURFORCE_ZONE_CHILD', '0', 1, 1, 0);"
                  "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                  "ACTION_VALUE, ORDER_NUM, ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
                  "(320, 321, '', '', '', 1, '', '', 'SECURFORCE_ZONEALARM_RELATION'),"
                  "(320, 901, '', '', '', 2, '', '', 'SECURFORCE_ZONESTATUSBYTE_RELATION'),"
                  "(320, 900, '', 'SETVALUE', '$VAL', 3, '', '', 'LOGIC_RELATION');"),
              "");
    answer_all(13);
    Called out = call(fsm_receivesecurforcezonerchange, {"1", "320", "14"});
    EXPECT_EQ(out.status, 0);
    // The zone holds 0, so 14 is a change and has to be written first. The refusal of that write
    // ends the report although three relations are waiting. The value is sent as received, in
    // hexadecimal.
    EXPECT_EQ(taken(), (Sents{{"UPDATESECURFORCEZONESTATUS", {"320", "14"}}}));
    EXPECT_NE(out.console.find("FSMCoreFunctions->fsm_receivesecurforcezonerchange error processing zone id 320: cannot "
                               "send request 'UPDATESECURFORCEZONESTATUS' onto fsmcommand socket. The return value is 13"),
              std::string::npos)
        << out.console;

    // The byte the zone holds (20 is 0x14): nothing to write, every child and relation tried.
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET CURRENT_VALUE = '20' WHERE ID = 320;"), "");
    out = call(fsm_receivesecurforcezonefchange, {"1", "320", "14"});
    EXPECT_EQ(out.status, 0);
    // The three requests follow ORDER_NUM, and the second and third are sent although the one
    // before was refused with 13. The status byte child and "$VAL" both carry the received text
    // 14, not the decimal 20 that the row holds. No track entry appears, because the value has not
    // changed.
    EXPECT_EQ(taken(), (Sents{{"RECEIVESECURFORCEZONEALARM", {"321", "320", "3"}},
                              {"UPDATESECURFORCEZONESTATUSBYTESTATUS", {"901", "14"}}, fired("900", "14")}));
    // The texts are compared letter by letter, so the two spaces after "onto" in the last one
    // belong to the expectation and must survive any reformatting.
    for (const char* line :
         {"FSMCoreFunctions->fsm_receivesecurforcezonefchange error notifying zone f ALARM change to fsmcore - exit "
          "code 13",
          "FSMCoreFunctions->fsm_receivesecurforcezonefchange error processing zone F statusbyte child(object id 901): "
          "cannot send request 'UPDATESECURFORCEZONESTATUSBYTESTATUS' onto fsmcommand socket. The return value is 13",
          "FSMCoreFunctions->fsm_receivesecurforcezonefchange error processing object id 320: cannot send request "
          "'SERVICE_RUNONELEMENT' onto  fsmcommand socket. The return value is 13"})
        EXPECT_NE(out.console.find(line), std::string::npos) << line << "\n" << out.console;

    out = call(fsm_receivesecurforcezonealarm, {"321", "320", "3"});
    EXPECT_EQ(out.status, 0);
    // The alarm child holds 0, so 3 is a change. Its refused write ends this report as well:
    // object 321 is tracked, but no track entry follows.
    EXPECT_EQ(taken(), (Sents{{"UPDATESECURFORCEZONEALARMSTATUS", {"321", "3"}}}));
    EXPECT_NE(out.console.find("FSMCoreFunctions->fsm_receivesecurforcezonealarm error processing zone id 321: cannot "
                               "send request 'UPDATESECURFORCEZONEALARMSTATUS' onto fsmcommand socket. The return value "
                               "is 13"),
              std::string::npos);
}

// ---- IBS through the real core -------------------------------------------------------

class IbsIntake : public IntakeBase {
protected:
    // The seed comes first and the core after it, because the core sets the channels' status when
    // it starts and can do so just for rows that exist by then.
    void SetUp() override {
        IntakeBase::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    }
};

// Each report marks the channel idle, writes a changed value and fires every
// relation whose condition holds, changed or not; "IBSMODULE_RELATION"
// (exactly) never fires, and no track entry is written.
TEST_F(IbsIntake, ReportsResetUpdateAndFireOnEveryReport) {
    // Here the core really writes, so the order of the cases matters. Object 300 goes from ON to
    // OFF to "it's"; object 301 goes from 0 to 1, back to 0 and on to 2. The report of 0 causes an
    // update because the case before it left 1.
    const struct {
        const char* what;
        // The report's values in one text, separated by '|', as hvracmd takes them.
        std::string items;
        Sents sent;
        std::string row;  // CURRENT_VALUE|STATUS_ID afterwards
    } cases[] = {
        {"same value in other case: unchanged, still fires", "300|on",
         {{"RESETIBSCHANNELOBJECTSTATUSID", {"300"}}, fired("900", "on"), fired("901", "literal", "opt-x"),
          fired("902", "^O"), fired("904", "O[N")},
         "ON|1"},
        {"changed", "300|OFF",
         {{"RESETIBSCHANNELOBJECTSTATUSID", {"300"}}, {"UPDATEIBSCHANNELOBJECTSTATUS", {"300", "OFF"}},
          fired("900", "OFF"), fired("902", "^O"), fired("904", "O[N")},
         "OFF|1"},
        {"a quote stays a quote", "300|it's",
         {{"RESETIBSCHANNELOBJECTSTATUSID", {"300"}}, {"UPDATEIBSCHANNELOBJECTSTATUS", {"300", "it's"}},
          fired("900", "it's"), fired("902", "^O"), fired("904", "O[N")},
         "it's|1"},
        {"$NVAL of 1", "301|1",
         {{"RESETIBSCHANNELOBJECTSTATUSID", {"301"}}, {"UPDATEIBSCHANNELOBJECTSTATUS", {"301", "1"}},
          fired("900", "0"), fired("901", "1")},
         "1|1"},
        {"$NVAL of 0", "301|0",
         {{"RESETIBSCHANNELOBJECTSTATUSID", {"301"}}, {"UPDATEIBSCHANNELOBJECTSTATUS", {"301", "0"}},
          fired("900", "1")},
         "0|1"},
        {"$NVAL of 2", "301|2",
         {{"RESETIBSCHANNELOBJECTSTATUSID", {"301"}}, {"UPDATEIBSCHANNELOBJECTSTATUS", {"301", "2"}},
          fired("900", "NO-VALUE")},
         "2|1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The id is taken from the front of the items, which works because the objects reported
        // here have ids of three digits.
        const std::string id = c.items.substr(0, 3);
        // The status is set to 2 before each report, so the 1 expected afterwards has to come from
        // this report's reset and not from the start-up or from an earlier case.
        ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET STATUS_ID = 2 WHERE ID = " + id + ";"), "");
        EXPECT_EQ(hvracmd(fsmreq::RECEIVEIBSDATAGRAM, c.items), 0);
        // hvracmd returns with the answer, which a receiver gives before its work. Without this
        // wait the record could be read while relations are still being fired.
        ASSERT_TRUE(idle());
        // Naming the report's own request leaves it out of the list, so the expectation holds just
        // what the report caused.
        EXPECT_EQ(taken(fsmreq::RECEIVEIBSDATAGRAM), c.sent);
        // The requests have been answered by now, but their writes pass through the FIFO; the row
        // may be read once it is empty.
        ASSERT_TRUE(drained());
        EXPECT_EQ(sql("SELECT CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID = " + id + ";"), c.row + "\n");
    }
    EXPECT_TRUE(core_.printed("[hvrad] Receiving datagram from IBSGateway: ObjectID->'300', Current_Value->'it's'"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receiveibsdatagram error processing object id 301: cannot "
                              "validate '$NVAL' tag with no-boolean value '2'"));
}

// Refused reports and status requests answer their code and change nothing.
// (An empty ObjectID does not travel on the socket: the engine's own test has it.)
TEST_F(IbsIntake, RefusalsChangeNothing) {
    // The core's start-up has set every channel idle.
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET STATUS_ID = 2 WHERE ID = 300;"), "");
    // The codes are those of the engine's own tests, seen from a client of the real core: 11 for
    // the count, 12 for the id, 16 for an unknown object. The three status handlers are included
    // because they too must refuse before writing.
    const struct {
        std::string_view request;
        std::vector<std::string> params;
        int code;
    } cases[] = {
        {fsmreq::RECEIVEIBSDATAGRAM, {"12abc", "1"}, 12},
        {fsmreq::RECEIVEIBSDATAGRAM, {"999", "1"}, 16},
        {fsmreq::RECEIVEIBSDATAGRAM, {"300"}, 11},
        {fsmreq::RECEIVEIBSDATAGRAM, {"300", "1", "2"}, 11},
        {fsmreq::UPDATEIBSCHANNELOBJECTSTATUSID, {"300", "2"}, 11},
        {fsmreq::UPDATEIBSCHANNELOBJECTSTATUSID, {"12abc"}, 12},
        {fsmreq::RESETIBSCHANNELOBJECTSTATUSID, {"abc"}, 12},
        {fsmreq::UPDATEIBSCHANNELOBJECTSTATUS, {"x", "y"}, 12},
        {fsmreq::UPDATEIBSCHANNELOBJECTSTATUS, {"300"}, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " " + (c.params.empty() ? "" : c.params[0]));
        EXPECT_EQ(request(c.request, c.params), c.code);
        ASSERT_TRUE(idle());
        EXPECT_EQ(taken(c.request), Sents{});
    }
    ASSERT_TRUE(drained());
    // Id 0 is asked for as well: had a text such as "abc" or "x" been read as 0 and written to, a
    // row with that id could show here. Object 300 keeps its value and the status 2 set at the
    // start.
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID IN (0, 300) ORDER BY ID;"),
              "300|ON|2\n");
    // The status handlers write what they are asked.
    EXPECT_EQ(hvracmd(fsmreq::UPDATEIBSCHANNELOBJECTSTATUS, "300|it's new"), 0);
    EXPECT_EQ(hvracmd(fsmreq::RESETIBSCHANNELOBJECTSTATUSID, "300"), 0);
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID = 300;"), "it's new|1\n");
    // This comes after the previous writes have drained and been read, because it changes the same
    // STATUS_ID column; sent together with the reset, it would leave just the later of the two
    // results to see.
    EXPECT_EQ(hvracmd(fsmreq::UPDATEIBSCHANNELOBJECTSTATUSID, "300"), 0);
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT STATUS_ID FROM HVRAD_OBJECT WHERE ID = 300;"), "2\n");
}

// ---- Request checks through the real core, with real waiting servants --------------------

class WaitsAnswered : public IntakeBase {
protected:
    // Module 50 of section ECHO1 with its channel 52; the module's read
    // and the channel's write each wait for a report.
    void SetUp() override {
        // The relation makes channel 52 the child of module 50, which is how the second stage of a
        // check on 52 finds a request waiting on 50. Both objects belong to the same section.
        IntakeBase::SetUp();
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (5, 'ECHO1', 'BUS');"
                      "INSERT INTO HVRAD_OBJECT (ID, TYPE, CURRENT_VALUE, MSP, VALUES_TYPE, COMMUNICATIONSECTION_ID, "
                      "IS_BOOLEAN) VALUES (50, 'ECHOBUS_MODULE', '', '7', '', 5, 1),"
                      "(52, 'ECHOBUS_CHANNEL', '0', '3', 'ECHOBUS_DIGITAL_OUT', 5, 1);"
                      "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, RELATION_WEB_TIPOLOGY) "
                      "VALUES (50, 52, 1, 'ECHOBUSMODULE_RELATION');"),
                  "");
    }
    // Starting the core is left to the test, so that its gateway is already listening when the
    // first command goes out.
    void start_all() { ASSERT_NO_FATAL_FAILURE(start_recorded_core()); }
    // The steps of the check as it answered the waits.
    Sents check_steps() {
        // taken() empties the record, so this can be called once for a set of steps. The order of
        // the three kinds is kept, and other requests recorded meanwhile, such as those of the
        // servants, are dropped.
        Sents out;
        for (auto& s : taken())
            if (s.name == "UPDATEREQUESTSTATUS" || s.name == "INSERTRESPONSE" || s.name == "RESUMEPROCESS")
                out.push_back(std::move(s));
        return out;
    }
    // Returns "id|pid" of the request of this type at status 100, or an empty text while there is
    // none, which lets wait_until poll it. It expects at most one such row.
    std::string pending(const std::string& type) const {
        const std::string row = sql("SELECT ID, SERVANT_PID FROM HVRAD_REQUEST WHERE TYPE = '" + type +
                                    "' AND STATUS_ID = 100;");
        // Cuts the newline that ends the row. The check for an empty result is needed, since
        // size() - 1 would wrap round on an empty text.
        return row.empty() ? row : row.substr(0, row.size() - 1);
    }
};

// A channel report answers the channel's write in the first stage and the
// module's read in the second: each request 102, its response 104, each
// waiting servant resumed and answering its client 0. A request of another
// type stays pending.
TEST_F(WaitsAnswered, BothStagesResumeTheirServants) {
    // Both requests must still be pending when the check runs: each ECHOBUS
    // attempt expires after two seconds, and under qemu-user the two run-on-
    // element requests and hvracmd take longer than that to start.
    if (hvratest::under_emulation())
        GTEST_SKIP() << "the ECHOBUS attempts expire before the emulated check runs";
    hvratest::FakeGateway echobus;
    ASSERT_NO_FATAL_FAILURE(echobus.start(ghvra_echobuscommand_socket_file, "Response Status: ECHG-000\n\n"));
    ASSERT_NO_FATAL_FAILURE(start_all());
    // This request is on the same channel but of a type the check does not handle. With its
    // distant expiry it stays pending throughout, so it can prove that the check leaves it alone.
    ASSERT_EQ(sql("INSERT INTO HVRAD_REQUEST (OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, PARAM_NUM, "
                  "CALLER_ID) VALUES (52, 'ECHOBUSREAD', 100, 2000000000, 1, 0, '52');"),
              "");
    auto write = act("52", "SETVALUE");
    std::string own;
    // The row is kept from the poll itself, because the id and process are needed later and the
    // request is gone once its servant has been answered.
    ASSERT_TRUE(wait_until([&] { return !(own = pending("ECHOBUSSETVALUE")).empty(); }));
    // Started after the write's request has been seen, so the two are pending at the same time and
    // each can be identified by its type.
    auto read = act("50", "GETVALUE");
    std::string parent;
    ASSERT_TRUE(wait_until([&] { return !(parent = pending("ECHOBUSGETVALUE")).empty(); }));
    ASSERT_TRUE(echobus.received(2));
    // Throws away what the two servants have sent so far; from here on the steps recorded are
    // those of the check.
    taken();

    EXPECT_EQ(hvracmd(fsmreq::CHECKECHOBUSREQUESTS, "52|ECHOBUSSETVALUE|52"), 0);
    // An answer of 0 to the client means that the servant was resumed and found its response, not
    // just that the check ran.
    EXPECT_TRUE(answered(write, 0));
    EXPECT_TRUE(answered(read, 0));
    const auto id = [](const std::string& row) { return row.substr(0, row.find('|')); };
    const auto pid = [](const std::string& row) { return row.substr(row.find('|') + 1); };
    // The channel's own request comes first and the module's second. The ids and processes are
    // those read while the requests were waiting, so a wake-up sent to the wrong servant would
    // fail here.
    EXPECT_EQ(check_steps(), (Sents{{"UPDATEREQUESTSTATUS", {id(own), "102"}},
                                    {"INSERTRESPONSE", {id(own), "52", "ECHOBUSSETVALUERESPONSE", "104"}},
                                    {"RESUMEPROCESS", {pid(own)}},
                                    {"UPDATEREQUESTSTATUS", {id(parent), "102"}},
                                    {"INSERTRESPONSE", {id(parent), "50", "ECHOBUSGETVALUERESPONSE", "104"}},
                                    {"RESUMEPROCESS", {pid(parent)}}}));
    // The servants took their answers away; the other type waits on.
    EXPECT_TRUE(eventually("SELECT TYPE, STATUS_ID FROM HVRAD_REQUEST ORDER BY ID;", "ECHOBUSREAD|100\n"));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_RESPONSE;", "0\n"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_checkechobusrequests error: unsupported pending request type "
                              "'ECHOBUSREAD' for object 52"));
}

// The report overtakes the gateway's answer to the command: the check runs
// while the servant has not yet started to wait. The wake-up it sends is
// kept and ends the wait as soon as it begins.
TEST_F(WaitsAnswered, ReportBeforeTheServantWaits) {
    // The function given to the gateway runs when the command arrives and before the gateway's
    // answer goes out. That is what places the check in the gap where the servant has sent its
    // command but is still waiting for the reply.
    hvratest::FakeGateway echobus;
    ASSERT_NO_FATAL_FAILURE(echobus.start(ghvra_echobuscommand_socket_file, "Response Status: ECHG-000\n\n",
                                          [](const std::string&) {
                                              // The check can already find the request at this
                                              // point: the command goes out after the pending row
                                              // has been written, so this call answers it and
                                              // sends the wake-up early.
                                              const int rc = fsmcore_request(ghvra_fsmcommand_socket_file,
                                                                             fsmreq::CHECKECHOBUSREQUESTS,
                                                                             {"52", "ECHOBUSSETVALUE", "52"}, nullptr,
                                                                             FSMCORE_WAITTIME);
                                              // The function runs on the gateway's side, so the
                                              // result is left in a file and compared in the test
                                              // body after the servant has answered.
                                              hvratest::write_file("/tmp/early-check", std::to_string(rc));
                                          }));
    ASSERT_NO_FATAL_FAILURE(start_all());
    auto write = act("52", "SETVALUE");
    EXPECT_TRUE(answered(write, 0));
    EXPECT_EQ(hvratest::read_file("/tmp/early-check"), "0");
    // One command was enough. A lost wake-up would leave the servant waiting until its attempt
    // expires, and a further attempt would show as a second request.
    EXPECT_EQ(echobus.requests().size(), 1u);
    EXPECT_TRUE(core_.printed("[hvrad] FSMCore servant has received a CONT signal for a pending task"));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST;", "0\n"));
}

// ---- ECHOBUS and Tecnoalarm through the real core ----------------------------------------

// Channels 60 (boolean, tracked) and 61 (not boolean), zone 62 (tracked)
// driving channel 60; Tecnoalarm zone 70, output 71 and the section object 72.
// Bentel zone 80 in partitions 82 and 83 (armed) and 84 (not armed), output
// 85, the section object 87. EDP area 95 (tracked) with its zone 97 (tracked,
// boolean) and panel flag 96.
constexpr const char* kFamilies =
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, STATUS_ID, TRACK_FLAG, IS_BOOLEAN) VALUES "
    "(80, 'z80', 'BENTEL_ZONE', '0', 1, 0, 0), (82, 'a82', 'BENTEL_AREA', '1', 1, 0, 0),"
    "(83, 'a83', 'BENTEL_AREA', '1', 1, 0, 0), (84, 'a84', 'BENTEL_AREA', '0', 1, 0, 0),"
    "(85, 'o85', 'BENTEL_OUTPUT', '0', 1, 0, 0), (87, 's87', 'BENTEL_CENTRAL', '0', 1, 0, 0),"
    "(95, 'a95', 'EDP_AREA', '0', 2, 1, 0), (96, 'f96', 'EDP_PANELFLAG', '0', 2, 0, 0),"
    "(97, 'z97', 'EDP_ZONE', '5', 1, 1, 1),"
    "(60, 'c60', 'ECHOBUS_CHANNEL', '0', 1, 1, 1), (61, 'c61', 'ECHOBUS_CHANNEL', '0', 1, 0, 0),"
    "(62, 'z62', 'ECHOBUS_ZONE', '0', 1, 1, 0), (63, 'v63', 'VIRTUALOBJECT', '', 1, 0, 0),"
    "(70, 'z70', 'TECNOALARM_ZONE', '0', 1, 1, 0), (71, 'o71', 'TECNOALARM_OUTPUT', '0', 1, 0, 0),"
    "(72, 's72', 'TECNOALARM_TP256', '0', 1, 0, 0);"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, "
    "ORDER_NUM, ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
    "(60, 900, '1', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(61, 900, '1', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(61, 901, '', 'SETVALUE', '$NVAL', 2, '', '', 'LOGIC_RELATION'),"
    "(62, 60, '', '', '', 1, '', '', 'ECHOBUSZONE_RELATION'),"
    "(62, 901, '1', 'SETVALUE', 'lit', 2, '', '', 'LOGIC_RELATION'),"
    "(70, 900, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(70, 901, '', 'SETVALUE', '$VAL', 2, '', '', 'logic_relation'),"
    "(70, 902, '', 'SETVALUE', '$VAL', 3, '', '', 'LOGIC_IMPLICIT_RELATION'),"
    "(71, 900, '', 'SETVALUE', '^1', 1, '', '', 'LOGIC_CONDITION_RELATION'),"
    "(71, 901, '', 'SETVALUE', 'x[', 2, '', '', 'LOGIC_RELATION'),"
    "(82, 80, '', '', '', 1, '', '', 'BENTEL_AREAZONE_RELATION'),"
    "(83, 80, '', '', '', 2, '', '', 'BENTEL_AREAZONE_RELATION'),"
    "(84, 80, '', '', '', 3, '', '', 'BENTEL_AREAZONE_RELATION'),"
    "(80, 900, '', 'SETVALUE', '^1$', 1, '', '', 'LOGIC_RELATION'),"
    "(80, 901, '', 'SETVALUE', '$VAL', 2, '', '', 'Logic_Relation'),"
    "(82, 902, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_CONDITION_RELATION'),"
    "(85, 900, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(85, 901, '', 'SETVALUE', '$VAL', 2, '', '', 'LOGIC_IMPLICIT_RELATION'),"
    "(95, 900, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(95, 97, '', 'SETVALUE', '$VAL', 2, '', '', 'EDP_AREA_ZONE_RELATION'),"
    "(95, 901, '', 'SETVALUE', '$VAL', 3, '', '', 'EIBGROUPOBJECT_RELATION'),"
    "(95, 95, '', 'SETVALUE', '$VAL', 4, '', '', 'LOGIC_RELATION'),"
    "(95, 902, '3', 'SETVALUE', '$VAL', 5, '', '', 'LOGIC_RELATION'),"
    "(97, 900, '', 'SETVALUE', '$NVAL', 1, '', '', 'EDP_AREA_ZONE_RELATION'),"
    "(97, 901, '1', 'SETVALUE', '$VAL', 2, '', '', 'LOGIC_RELATION'),"
    "(96, 900, '', 'SETVALUE', '$VAL', 1, '', '', 'eibgroupobject_relation');";

// Takes the fixture of the IBS tests but replaces its SetUp, and adds a table runner for reports
// whose effects build on one another.
class FamilyIntake : public IbsIntake {
protected:
    void SetUp() override {
        // Calls the base's SetUp and passes over IbsIntake's, which would start the core at once,
        // before the family rows are in the database.
        IntakeBase::SetUp();
        ASSERT_EQ(sql(kFamilies), "");
        ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    }
    struct Report {
        const char* what;
        std::string_view request;
        std::string items;
        Sents sent;
        // Servants running side by side have no fixed order between their requests, so such a case
        // compares which requests were sent and not how often or in what order.
        bool any_order = false;  // the report drives servants of its own alongside, repeats counted once
    };
    // The cases run in sequence on one database, and each starts from the values the one before
    // has left. Adding, removing or moving a case changes what the later ones count as a change.
    void run(const std::vector<Report>& reports) {
        for (const auto& c : reports) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(hvracmd(c.request, c.items), 0);
            ASSERT_TRUE(idle());
            // Requests are left out by the name of the report. A report that a receiver passes on
            // under another name, as a zone does to its channel, stays in the list.
            Sents sent = taken(c.request);
            Sents want = c.sent;
            if (c.any_order) {
                // Both lists are treated alike. Sorting has to come first, because unique()
                // removes equal entries just where they stand next to each other.
                for (Sents* list : {&sent, &want}) {
                    *list = hvratest::in_text_order(std::move(*list));
                    list->erase(std::unique(list->begin(), list->end()), list->end());
                }
            }
            EXPECT_EQ(sent, want);
            // Waits for the writes before the next case starts, since that one compares its report
            // with the stored value.
            ASSERT_TRUE(drained());
        }
    }
};

// The check carries the object id twice, around the request type; a channel report sends it
// whether or not its value has changed.
Sent echobus_check(const std::string& id) { return {"CHECKECHOBUSREQUESTS", {id, "ECHOBUSSETVALUE", id}}; }

// Channels are tracked and checked on every report and fire only on a
// change, a condition only on a boolean channel; a zone passes every report
// on to its channels and fires its own relations only on a change.
TEST_F(FamilyIntake, Echobus) {
    // Channel 60 goes from 0 to 1 and stays there, so when zone 62 passes 1 on to it, the channel
    // is tracked and checked but does not fire 900 again. Channel 61 is not boolean, so its
    // condition '1' fails even for the value 1, while "$NVAL" on its other relation still gives 0.
    // The zone is not boolean either, yet its own condition '1' holds.
    run({
        {"unchanged channel", fsmreq::RECEIVEECHOBUSDATAGRAM, "60|0", {tracked("60", "0"), echobus_check("60")}},
        {"changed boolean channel", fsmreq::RECEIVEECHOBUSDATAGRAM, "60|1",
         {{"UPDATEECHOBUSCHANNELSTATUS", {"60", "1"}}, tracked("60", "1"), echobus_check("60"), fired("900", "1")}},
        {"a channel that is not boolean fires no condition", fsmreq::RECEIVEECHOBUSDATAGRAM, "61|1",
         {{"UPDATEECHOBUSCHANNELSTATUS", {"61", "1"}}, echobus_check("61"), fired("901", "0")}},
        {"changed zone", fsmreq::RECEIVEECHOBUSZONECHANGE, "4|62|1",
         {{"UPDATEECHOBUSZONESTATUS", {"62", "1"}}, tracked("62", "1"), {"RECEIVEECHOBUSDATAGRAM", {"60", "1"}},
          tracked("60", "1"), echobus_check("60"), fired("901", "lit")},
         true},
        {"unchanged zone: the channels still hear it", fsmreq::RECEIVEECHOBUSZONECHANGE, "4|62|1",
         {tracked("62", "1"), {"RECEIVEECHOBUSDATAGRAM", {"60", "1"}}, tracked("60", "1"), echobus_check("60")},
         true},
    });
    EXPECT_TRUE(core_.printed("[hvrad] Automatisms ignored due to channel status unchanged for channel object id 60"));
    EXPECT_TRUE(core_.printed("[hvrad] Automatisms ignored due to zone status unchanged for zone object id 62"));
    EXPECT_TRUE(core_.printed("[hvrad] Releted object ignored due to relation condition '1' different from current "
                              "object status '1' treated as boolean processing object id 61"));
    EXPECT_EQ(hvracmd(fsmreq::UPDATEVIRTUALOBJECTSTATUS, "63|it's"), 0);
    EXPECT_EQ(request(fsmreq::UPDATEVIRTUALOBJECTSTATUS, {"63"}), 11);
    // The zone report needs three values, with the zone's id in second place; two are refused with
    // 11 and do not pass for an id and a value.
    EXPECT_EQ(request(fsmreq::RECEIVEECHOBUSZONECHANGE, {"62", "1"}), 11);
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID BETWEEN 60 AND 63 ORDER BY ID;"),
              "60|1\n61|1\n62|1\n63|it's\n");
}

// Only the logic relations, by their exact names, on a change only; an
// output's literal value tests its status byte. The forwarders' rows, and
// the status-id requests that write nothing.
TEST_F(FamilyIntake, Tecnoalarm) {
    // Relation 901 of zone 70 is written in small letters and does not fire, while 900 and 902 do.
    // The zone has TRACK_FLAG 1, but no track entry is sent in this family. For output 71 the
    // expression '^1' gives 1 on the value 12 and 0 on 21; 'x[' does not compile and is sent as
    // written.
    run({
        {"unchanged zone", fsmreq::RECEIVETECNOUTZONECHANGE, "3|70|0", {}},
        {"changed zone", fsmreq::RECEIVETECNOUTZONECHANGE, "3|70|5",
         {{"UPDATETECNOUTZONESTATUS", {"70", "5"}}, fired("900", "5"), fired("902", "5")}},
        {"output matching", fsmreq::RECEIVETECNOUTOUTPUTCHANGE, "1|71|12",
         {{"UPDATETECNOUTOUTPUTSTATUS", {"71", "12"}}, fired("900", "1"), fired("901", "x[")}},
        {"output not matching", fsmreq::RECEIVETECNOUTOUTPUTCHANGE, "1|71|21",
         {{"UPDATETECNOUTOUTPUTSTATUS", {"71", "21"}}, fired("900", "0"), fired("901", "x[")}},
        {"log entry", fsmreq::RECEIVETECNOUTNEWLOGENTRY,
         "1700000000|_HVRA_DBCONSTANT_TECNOALARM_ZONE_LOG_MESSAGE_WRONG_PIN 3",
         {{"INSERTTECNOALARMLOGRECORD",
           {"TECNOALARM_LOG_RECORD", "0", "_HVRA_DBCONSTANT_TECNOALARM_ZONE_LOG_MESSAGE_WRONG_PIN 3", "1700000000",
            "SERVICE", "AUTOMATIC"}}}},
        {"link down", fsmreq::RECEIVETECNOUTCOMMUNICATIONSECTIONSTATUSCHANGE, "72|1",
         {{"UPDATETECNOALARMCENTRALSTATUS", {"72", "1"}}}},
    });
    EXPECT_TRUE(core_.printed("[hvrad] Automatisms ignored due to zone status unchanged for zone object id 70"));
    EXPECT_TRUE(core_.printed("[hvrad] Central communication status changed successfully"));
    EXPECT_EQ(request(fsmreq::RECEIVETECNOUTNEWLOGENTRY, {"1", "2", "3"}), 11);
    // Answered with 0 although nothing is written: the rows read below still show status 1 for
    // zone 70 and not the 2 asked for here.
    EXPECT_EQ(request(fsmreq::UPDATETECNOUTZONEIDSTATUS, {"70", "2"}), 0);
    EXPECT_EQ(request(fsmreq::RESETTECNOUTZONEIDSTATUS, {"70"}), 11);
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID BETWEEN 70 AND 72 ORDER BY ID;"),
              "70|5|1\n71|21|1\n72|1|1\n");
    // The log entry is stored with the message as it was received, the constant's name included,
    // and with the time stamp of the report as its posting time.
    EXPECT_EQ(sql("SELECT TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE FROM HVRA_LOG WHERE TYPE = "
                  "'TECNOALARM_LOG_RECORD';"),
              "TECNOALARM_LOG_RECORD|0|_HVRA_DBCONSTANT_TECNOALARM_ZONE_LOG_MESSAGE_WRONG_PIN 3|1700000000|SERVICE|"
              "AUTOMATIC\n");
}

// A zone gone into alarm raises its armed partitions (each then fires with
// "2"); the same report again sends nothing. A partition with a zone in
// alarm is set to "2" by any report unless it already holds "2".
TEST_F(FamilyIntake, Bentel) {
    // Raising a partition is an ordinary partition report sent by the zone's receiver, with
    // NO-VALUE in the first place where a panel's report has a number.
    const Sent raise82 = {"RECEIVEBENTELPARTITIONCHANGE", {"NO-VALUE", "82", "2"}};
    const Sent raise83 = {"RECEIVEBENTELPARTITIONCHANGE", {"NO-VALUE", "83", "2"}};
    // Zone 80 belongs to three partitions; 82 and 83 hold 1 and are raised, 84 holds 0 and is not.
    // Partition 82 then holds 2 and accepts the reported 0. Partition 84 still holds 0 when 0 is
    // reported, and because zone 80 is in alarm it is set to 2. Zone 80's value 1 matches '^1$',
    // so 900 receives 1; its relation to 901 differs in letter case and stays silent.
    run({
        {"zone into alarm", fsmreq::RECEIVEBENTELZONECHANGE, "5|80|1",
         {{"UPDATEBENTELZONESTATUS", {"80", "1"}}, raise82, raise83,
          {"UPDATEBENTELPARTITIONSTATUS", {"82", "2"}}, {"UPDATEBENTELPARTITIONSTATUS", {"83", "2"}},
          fired("902", "2"), fired("900", "1")},
         true},
        {"the same report again", fsmreq::RECEIVEBENTELZONECHANGE, "5|80|1", {}},
        {"a partition not armed: any report is an alarm", fsmreq::RECEIVEBENTELPARTITIONCHANGE, "3|84|0",
         {{"UPDATEBENTELPARTITIONSTATUS", {"84", "2"}}}},
        {"a partition in alarm takes the panel's byte", fsmreq::RECEIVEBENTELPARTITIONCHANGE, "1|82|0",
         {{"UPDATEBENTELPARTITIONSTATUS", {"82", "0"}}, fired("902", "0")}},
        {"an output takes the implicit relations only", fsmreq::RECEIVEBENTELOUTPUTCHANGE, "6|85|1",
         {{"UPDATEBENTELOUTPUTSTATUS", {"85", "1"}}, fired("901", "1")}},
        {"link down", fsmreq::RECEIVEBENTELCOMMUNICATIONSECTIONSTATUSCHANGE, "87|1",
         {{"UPDABENTELCENTRALSTATUS", {"87", "1"}}}},
    });
    EXPECT_TRUE(core_.printed("[hvrad] No bentel video notify created, setting disabled"));
    EXPECT_TRUE(core_.printed("[hvrad] Automatisms ignored due to zone status unchanged for zone object id 80"));
    // The rows confirm the chain of cases: 82 took the byte 0 after its alarm, 83 keeps the 2 it
    // was raised to, and 84 has become 2 from a report of 0.
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID BETWEEN 80 AND 87 ORDER BY ID;"),
              "80|1\n82|0\n83|2\n84|2\n85|1\n87|1\n");
    // Neither object 86 nor an output id needs to exist for these: the number of values is refused
    // first.
    EXPECT_EQ(request(fsmreq::RECEIVEBENTELCENTRALWARNINGCHANGE, {"1", "86"}), 11);
    EXPECT_EQ(request(fsmreq::RESETBENTELOUTPUTIDSTATUS, {}), 11);
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivebentelwarningchange error too few or too much "
                              "parameters, CentralWarningNumber, ObjectID, StatusByte are needed"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_resetbenteloutputstatus_id error too few or too much "
                              "parameters, Output ID are needed"));
    EXPECT_EQ(hvracmd(fsmreq::UPDATEBENTELZONEIDSTATUS, "80|2"), 0);
    // Sent while none of the seeded partitions has status 2: the reset takes no id and answers 0
    // even when it has nothing to change.
    EXPECT_EQ(hvracmd(fsmreq::RESETBENTELPARTITIONIDSTATUS, ""), 0);
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET STATUS_ID = 2 WHERE ID IN (82, 85);"), "");
    // Without an id this covers the partitions alone. Output 85 was set to 2 in the same statement
    // and needs the reset below, which names it.
    EXPECT_EQ(hvracmd(fsmreq::RESETBENTELPARTITIONIDSTATUS, ""), 0);
    EXPECT_EQ(hvracmd(fsmreq::RESETBENTELOUTPUTIDSTATUS, "85"), 0);
    ASSERT_TRUE(drained());
    // Zone 80 keeps the 2 it was given, so neither of the two resets spreads to the zones.
    EXPECT_EQ(sql("SELECT ID, STATUS_ID FROM HVRAD_OBJECT WHERE ID IN (80, 82, 85) ORDER BY ID;"),
              "80|2\n82|1\n85|1\n");
}

// EDP reports are numbers, recorded and fired on a change only, never onto
// the object itself or a group object (that tipology exactly); an area never
// fires its zones, a zone fires the same tipology; a condition needs a
// boolean object.
TEST_F(FamilyIntake, EdpReceivers) {
    // Of area 95's five relations one fires: 97 is its zone, 901 a group object, 95 the area
    // itself, and the condition '3' fails because the area is not boolean. Zone 97 is boolean, so
    // "$NVAL" gives 0 and its condition '1' holds for the value 1. "03" after 3 and "05" against
    // the seeded 5 are the same numbers and cause nothing at all.
    run({
        {"area changed", fsmreq::RECEIVEEDPAREASTATUSCHANGE, "95|3",
         {{"UPDATEEDPAREASTATUS", {"95", "3"}}, tracked("95", "3"), fired("900", "3")}},
        {"03 against 3", fsmreq::RECEIVEEDPAREASTATUSCHANGE, "95|03", {}},
        {"05 against 5", fsmreq::RECEIVEEDPZONESTATUSCHANGE, "97|05", {}},
        {"zone changed", fsmreq::RECEIVEEDPZONESTATUSCHANGE, "97|1",
         {{"UPDATEEDPZONESTATUS", {"97", "1"}}, tracked("97", "1"), fired("900", "0"), fired("901", "1")}},
        {"a group relation in other letters is none", fsmreq::RECEIVEEDPPANELFLAGSTATUSCHANGE, "96|1",
         {{"UPDATEEDPPANELFLAGSTATUS", {"96", "1"}}, fired("900", "1")}},
    });
    // The texts are expected exactly, the two spaces after "onto" included. A firing refused with
    // 17 does not stop the zone's report: relation 901 is logged after 900 was refused.
    for (const char* line :
         {"[hvrad] Receiving datagram from EDPGateway: AreaID->'95', Status->'03'",
          "[hvrad] Found 5 releted objects: Manage them one by one",
          "[hvrad] Releted object ignored due to relation condition '3' different from current parent's object status "
          "'3' treated as boolean processing object id 95",
          // The targets have no action of their own: the engine refuses them with 17.
          "[hvrad] Id->'900', Condition->'NO-CONDITION', Action->'SETVALUE', Action_Value->'$NVAL', Order->'1', "
          "Optional->'NO-VALUE' => ret 17",
          "[hvrad] Id->'901', Condition->'1', Action->'SETVALUE', Action_Value->'$VAL', Order->'2', "
          "Optional->'NO-VALUE' => ret 17",
          "FSMCoreFunctions->fsm_receiveedpzonestatuschange error processing object id 97: cannot send request "
          "'SERVICE_RUNONELEMENT' onto  fsmcommand socket. The return value is 17"})
        EXPECT_TRUE(core_.printed(line)) << line;
    EXPECT_EQ(request(fsmreq::RECEIVEEDPZONESTATUSCHANGE, {"97"}), 11);
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receiveedpzonestatuschange error too few or too much "
                              "parameters, ZoneID, Status are needed"));
    EXPECT_EQ(request(fsmreq::RECEIVEEDPAREASTATUSCHANGE, {"95x", "1"}), 12);
    EXPECT_EQ(request(fsmreq::RECEIVEEDPPANELFLAGSTATUSCHANGE, {"98", "1"}), 16);
    ASSERT_TRUE(idle());
    // Nothing but the refused reports themselves.
    EXPECT_EQ(taken(), (Sents{{"RECEIVEEDPZONESTATUSCHANGE", {"97"}},
                              {"RECEIVEEDPAREASTATUSCHANGE", {"95x", "1"}},
                              {"RECEIVEEDPPANELFLAGSTATUSCHANGE", {"98", "1"}}}));
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID BETWEEN 95 AND 97 ORDER BY ID;"),
              "95|3\n96|1\n97|1\n");
}

// EDP's status handlers write what they are given, the id as sent; the
// reset reaches panels, areas and zones, not panel flags.
TEST_F(FamilyIntake, EdpStatusHandlers) {
    EXPECT_EQ(hvracmd(fsmreq::UPDATEEDPAREASTATUS, "95|3"), 0);
    EXPECT_EQ(hvracmd(fsmreq::UPDATEEDPPANELFLAGSTATUS, "96|it's"), 0);
    // The id contains a quote and a second statement. It is handled as one text that matches no
    // object, so area 95 keeps the 3 written above.
    EXPECT_EQ(hvracmd(fsmreq::UPDATEEDPZONESTATUS, "95'; DELETE FROM HVRAD_OBJECT; --|9"), 0);
    EXPECT_EQ(request(fsmreq::UPDATEEDPAREASTATUSID, {"95"}), 11);
    EXPECT_EQ(hvracmd(fsmreq::RESETEDPALLSTATUSID, ""), 0);
    ASSERT_TRUE(drained());
    // The reset brings area 95 from 2 to 1, while panel flag 96 stays at 2, although its value was
    // written by the handler just before.
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID IN (95, 96) ORDER BY ID;"),
              "95|3|1\n96|it's|2\n");
    // The comparison is made in the query, so the answer is 1 as long as the objects are still
    // there and the text in the id has not run as a statement.
    EXPECT_EQ(sql("SELECT COUNT(*) > 10 FROM HVRAD_OBJECT;"), "1\n");
}

}  // namespace

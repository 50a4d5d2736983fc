// The PESS panel through the real core and main manager on a seeded
// database, driven as the PESS gateway's script would drive it (hvracmd -t
// FSMCORE), with a recording proxy in front of the core: the children that
// hear of a status by their bits, the parent's own relations, the status
// handlers and the reset, the event log; then the commands, through the
// run-on-element service, to a recording stand-in at the PESS gateway's
// socket, with the panel's supervisor code checked and never logged.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "intake_fixture.h"
#include "object_loading.h"
#include "pess_actions.h"
#include "runonelement.h"
#include "unique_fd.h"

using namespace coretest;
using hvratest::Sent;
using hvratest::Sents;
using hvratest::fired;
using hvratest::tracked;

namespace {

constexpr const char* kPanelCode = "PanelCode9";


// Panel 400 of section 12 holds the supervisor code. Area 401 (tracked),
// function 402, H24 alarm 403 and input 404 show their fields on children
// 411-415, 421-422, 431-432, 441-444; output 405 (with a grant), panel flag
// 406 (boolean), panel flag 409 whose relations cannot be loaded; area 407
// belongs to no panel, its child 451 asks for the code; child 452 has no
// parent. Objects 900 to 902 are acted on.
constexpr const char* kPessSeed =
    "INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (12, 'PESSSEC', 'PESS');"
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, VALUES_TYPE, STATUS_ID, TRACK_FLAG, IS_BOOLEAN, "
    "COMMUNICATIONSECTION_ID, HAS_GRANT, GRANT_HASHCODE) VALUES "
    "(400, 'panel', 'PESS_PANEL', '0', '', 1, 0, 0, 12, 0, 'PanelCode9'),"
    "(401, 'area', 'PESS_AREA', '1', '', 1, 1, 0, 12, 0, NULL),"
    "(402, 'function', 'PESS_FUNCTION', '0', '', 1, 0, 0, 12, 0, NULL),"
    "(403, 'h24', 'PESS_H24ALARM', '0', '', 1, 0, 0, 12, 0, NULL),"
    "(404, 'input', 'PESS_INPUT', '0', '', 1, 0, 0, 12, 0, NULL),"
    "(405, 'output', 'PESS_OUTPUT', '7', 'PESS_OUTPUT', 1, 0, 0, 12, 1, NULL),"
    "(406, 'flag', 'PESS_PANELFLAG', '0', '', 1, 0, 1, 12, 0, NULL),"
    "(407, 'lone area', 'PESS_AREA', '0', '', 1, 0, 0, 12, 0, NULL),"
    "(409, 'flag', 'PESS_PANELFLAG', '0', '', 1, 0, 0, 12, 0, NULL),"
    "(411, 'a-status', 'PESS_AREA_CHILD', '1', 'PESS_AREA_STATUS', 1, 0, 1, 12, 1, NULL),"
    "(412, 'a-memory', 'PESS_AREA_CHILD', '0', 'PESS_AREA_MEMORYALARM', 1, 0, 1, 12, 0, NULL),"
    "(413, 'a-ready', 'PESS_AREA_CHILD', '0', 'pess_area_ready', 1, 0, 1, 12, 0, NULL),"
    "(414, 'a-lock', 'PESS_AREA_CHILD', '0', 'PESS_AREA_LOCK', 1, 0, 1, 12, 0, NULL),"
    "(415, 'a-odd', 'PESS_AREA_CHILD', '0', 'PESS_BOGUS', 1, 0, 1, 12, 0, NULL),"
    "(421, 'f-status', 'PESS_FUNCTION_CHILD', '0', 'PESS_FUNCTION_STATUS', 1, 0, 1, 12, 0, NULL),"
    "(422, 'f-lock', 'PESS_FUNCTION_CHILD', '0', 'PESS_FUNCTION_LOCK', 1, 0, 1, 12, 0, NULL),"
    "(431, 'h-status', 'PESS_H24ALARM_CHILD', '0', 'PESS_H24ALARM_STATUS', 1, 0, 1, 12, 0, NULL),"
    "(432, 'h-enable', 'PESS_H24ALARM_CHILD', '0', 'PESS_H24ALARM_ENABLE', 1, 0, 1, 12, 0, NULL),"
    "(441, 'i-status', 'PESS_INPUT_CHILD', '0', 'PESS_INPUT_STATUS', 1, 0, 0, 12, 0, NULL),"
    "(442, 'i-memory', 'PESS_INPUT_CHILD', '0', 'PESS_INPUT_MEMORYALARM', 1, 0, 1, 12, 0, NULL),"
    "(443, 'i-enable', 'PESS_INPUT_CHILD', '0', 'PESS_INPUT_ENABLE', 1, 0, 1, 12, 0, NULL),"
    "(444, 'i-exclude', 'PESS_INPUT_CHILD', '0', 'PESS_INPUT_EXCLUDE', 1, 0, 1, 12, 0, NULL),"
    "(451, 'lone status', 'PESS_AREA_CHILD', '0', 'PESS_AREA_STATUS', 1, 0, 1, 12, 1, NULL),"
    "(452, 'orphan', 'PESS_AREA_CHILD', '0', 'PESS_AREA_STATUS', 1, 0, 1, 12, 0, NULL),"
    "(900, 't0', 'TESTTARGET', '', '', 1, 0, 0, -1, 0, NULL), (901, 't1', 'TESTTARGET', '', '', 1, 0, 0, -1, 0, NULL),"
    "(902, 't2', 'TESTTARGET', '', '', 1, 0, 0, -1, 0, NULL);"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, "
    "ORDER_NUM, ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
    "(400, 401, '', '', '', 1, '', '', 'PESS_PANEL_AREA_RELATION'),"
    "(400, 402, '', '', '', 2, '', '', 'PESS_PANEL_FUNCTION_RELATION'),"
    "(400, 405, '', '', '', 3, '', '', 'PESS_PANEL_OUTPUT_RELATION'),"
    "(401, 411, '', '', '', 1, '', '', 'PESS_AREA_CHILD_RELATION'),"
    "(401, 412, '', '', '', 2, '', '', 'PESS_AREA_CHILD_RELATION'),"
    "(401, 413, '', '', '', 3, '', '', 'pess_area_child_relation'),"
    "(401, 414, '', '', '', 4, '', '', 'PESS_AREA_CHILD_RELATION'),"
    "(401, 415, '', '', '', 5, '', '', 'PESS_AREA_CHILD_RELATION'),"
    "(401, 999, '', '', '', 6, '', '', 'PESS_AREA_CHILD_RELATION'),"
    "(401, 900, '', 'SETVALUE', '$VAL', 7, '', '', 'LOGIC_RELATION'),"
    "(401, 901, '', 'SETVALUE', '$VAL', 8, '', '', 'EIBGROUPOBJECT_RELATION'),"
    "(401, 401, '', 'SETVALUE', '$VAL', 9, '', '', 'LOGIC_RELATION'),"
    "(401, 902, '5', 'SETVALUE', '$VAL', 10, '', '', 'LOGIC_RELATION'),"
    "(402, 421, '', '', '', 1, '', '', 'PESS_FUNCTION_CHILD_RELATION'),"
    "(402, 422, '', '', '', 2, '', '', 'PESS_FUNCTION_CHILD_RELATION'),"
    "(403, 431, '', '', '', 1, '', '', 'PESS_H24ALARM_CHILD_RELATION'),"
    "(403, 432, '', '', '', 2, '', '', 'PESS_H24ALARM_CHILD_RELATION'),"
    "(404, 441, '', '', '', 1, '', '', 'PESS_INPUT_CHILD_RELATION'),"
    "(404, 442, '', '', '', 2, '', '', 'PESS_INPUT_CHILD_RELATION'),"
    "(404, 443, '', '', '', 3, '', '', 'PESS_INPUT_CHILD_RELATION'),"
    "(404, 444, '', '', '', 4, '', '', 'PESS_INPUT_CHILD_RELATION'),"
    "(406, 900, '1', 'SETVALUE', '$NVAL', 1, '', '', 'LOGIC_RELATION'),"
    "(409, NULL, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(407, 451, '', '', '', 1, '', '', 'PESS_AREA_CHILD_RELATION');";

// The requests a status report sends, in the order one servant sends them
// or, where a child's servant runs beside its parent's, compared as sets.
class PessIntake : public hvratest::IntakeFixture {
protected:
    void SetUp() override {
        IntakeFixture::SetUp();
        ASSERT_EQ(sql(kPessSeed), "");
        ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    }

    static Sents sorted(Sents list) { return hvratest::in_text_order(std::move(list)); }
    // What the report sent (the report itself left out), once the servants are done.
    Sents report(std::string_view request, const std::string& items) {
        EXPECT_EQ(hvracmd(request, items), 0);
        EXPECT_TRUE(idle());
        return taken(request);
    }
};

const std::string kChildRequests[] = {"RECEIVEPESSAREACHILDSTATUSCHANGE", "RECEIVEFUNCTIONCHILDSTATUSCHANGE",
                                      "RECEIVEPESSH24ALARMCHILDSTATUSCHANGE", "RECEIVEPESSINPUTCHILDSTATUSCHANGE"};

// A child hears of its parent's report only when its own bits changed, and
// then with those bits shifted down; "02" is the 2 stored before. Other
// bits reach no child. Each report starts from the status the last one left.
TEST_F(PessIntake, ChildrenHearOnlyTheirOwnBits) {
    const auto area = [](const std::string& child, const std::string& value) -> Sent {
        return {"RECEIVEPESSAREACHILDSTATUSCHANGE", {child, value}};
    };
    const auto function = [](const std::string& child, const std::string& value) -> Sent {
        return {"RECEIVEFUNCTIONCHILDSTATUSCHANGE", {child, value}};
    };
    const auto h24 = [](const std::string& child, const std::string& value) -> Sent {
        return {"RECEIVEPESSH24ALARMCHILDSTATUSCHANGE", {child, value}};
    };
    const auto input = [](const std::string& child, const std::string& value) -> Sent {
        return {"RECEIVEPESSINPUTCHILDSTATUSCHANGE", {child, value}};
    };
    const struct {
        const char* what;
        std::string_view request;
        std::string items;
        Sents children;
    } cases[] = {
        {"area 1 to 5: ready (its relation in lower case)", fsmreq::RECEIVEPESSAREASTATUSCHANGE, "401|5",
         {area("413", "1")}},
        {"area 5 to 13: lock", fsmreq::RECEIVEPESSAREASTATUSCHANGE, "401|13", {area("414", "1")}},
        {"area 13 to 2: every field", fsmreq::RECEIVEPESSAREASTATUSCHANGE, "401|2",
         {area("411", "0"), area("412", "1"), area("413", "0"), area("414", "0")}},
        {"area 02 against 2: no change", fsmreq::RECEIVEPESSAREASTATUSCHANGE, "401|02", {}},
        {"area 2 to 18: a bit no child shows", fsmreq::RECEIVEPESSAREASTATUSCHANGE, "401|18", {}},
        {"function 0 to 3", fsmreq::RECEIVEFUNCTIONSTATUSCHANGE, "402|3", {function("421", "1"), function("422", "1")}},
        {"function 3 to 2", fsmreq::RECEIVEFUNCTIONSTATUSCHANGE, "402|2", {function("421", "0")}},
        {"h24 alarm 0 to 2", fsmreq::RECEIVEPESSH24ALARMSTATUSCHANGE, "403|2", {h24("432", "1")}},
        {"h24 alarm 2 to 3", fsmreq::RECEIVEPESSH24ALARMSTATUSCHANGE, "403|3", {h24("431", "1")}},
        {"input 0 to 3: two bits of state", fsmreq::RECEIVEPESSINPUTSTATUSCHANGE, "404|3", {input("441", "3")}},
        {"input 3 to 1", fsmreq::RECEIVEPESSINPUTSTATUSCHANGE, "404|1", {input("441", "1")}},
        {"input 1 to 17: excluded", fsmreq::RECEIVEPESSINPUTSTATUSCHANGE, "404|17", {input("444", "1")}},
        {"input 17 to 12", fsmreq::RECEIVEPESSINPUTSTATUSCHANGE, "404|12",
         {input("441", "0"), input("442", "1"), input("443", "1"), input("444", "0")}},
        {"input 12 to 44: a bit no child shows", fsmreq::RECEIVEPESSINPUTSTATUSCHANGE, "404|44", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sents children;
        for (auto& s : report(c.request, c.items))
            if (std::find(std::begin(kChildRequests), std::end(kChildRequests), s.name) != std::end(kChildRequests))
                children.push_back(std::move(s));
        EXPECT_EQ(children, c.children);
        ASSERT_TRUE(drained());
    }
    // Each child stored what it heard; the parents keep the last change.
    EXPECT_EQ(sql("SELECT group_concat(ID || '=' || CURRENT_VALUE, ' ') FROM (SELECT * FROM HVRAD_OBJECT WHERE ID "
                  "BETWEEN 401 AND 444 AND ID <> 405 AND ID <> 406 AND ID <> 407 AND ID <> 409 AND ID <> 415 ORDER "
                  "BY ID);"),
              "401=18 402=2 403=3 404=44 411=0 412=1 413=0 414=0 421=0 422=1 431=1 432=1 441=0 442=1 443=1 444=0\n");
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivepessareastatuschange error: unknown child type "
                              "'PESS_BOGUS' (ID 415)"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivepessareastatuschange relation ( Id->'999', "
                              "Condition->'NO-CONDITION', Action->'NO-VALUE', Action_Value->'NO-VALUE', Order->'6', "
                              "Optional->'NO-VALUE' ) error: related object not found!"));
}

// One report whole: the update, one track entry and no log entry, the child
// whose bits changed (in its own servant, which stores its value), the
// relations that fire; none to the object itself, to a group object, or
// whose condition needs a boolean object. The same status again, or the
// same number written otherwise, sends nothing.
TEST_F(PessIntake, AReportUpdatesTracksNotifiesAndFires) {
    EXPECT_EQ(sorted(report(fsmreq::RECEIVEPESSAREASTATUSCHANGE, "401|5")),
              sorted({{"UPDATEPESSAREASTATUS", {"401", "5"}},
                      tracked("401", "5"),
                      {"RECEIVEPESSAREACHILDSTATUSCHANGE", {"413", "1"}},
                      {"UPDATEPESSAREACHILDSTATUS", {"413", "1"}},
                      fired("900", "5")}));
    EXPECT_TRUE(core_.printed("[hvrad] Receiving datagram from PESSGateway: AreaID->'401', Status->'5'"));
    EXPECT_TRUE(core_.printed("[hvrad] Found 10 releted objects: Manage them one by one"));
    EXPECT_TRUE(core_.printed("[hvrad] Releted object ignored due to relation condition '5' different from current "
                              "parent's object status '5' treated as boolean processing object id 401"));
    ASSERT_TRUE(drained());
    const struct {
        const char* what;
        std::string_view request;
        std::string items;
        Sents sent;
    } cases[] = {
        {"the same status again", fsmreq::RECEIVEPESSAREASTATUSCHANGE, "401|5", {}},
        {"07 against 7", fsmreq::RECEIVEPESSOUTPUTSTATUSCHANGE, "405|07", {}},
        {"an output that changed, untracked, without relations", fsmreq::RECEIVEPESSOUTPUTSTATUSCHANGE, "405|8",
         {{"UPDATEPESSOUTPUTSTATUS", {"405", "8"}}}},
        {"a boolean flag fires its condition", fsmreq::RECEIVEPESSPANELFLAGSTATUSCHANGE, "406|1",
         {{"UPDATEPESSPANELFLAGSTATUS", {"406", "1"}}, fired("900", "0")}},
        {"the condition does not hold", fsmreq::RECEIVEPESSPANELFLAGSTATUSCHANGE, "406|0",
         {{"UPDATEPESSPANELFLAGSTATUS", {"406", "0"}}}},
        {"relations that cannot be loaded: the change stands", fsmreq::RECEIVEPESSPANELFLAGSTATUSCHANGE, "409|1",
         {{"UPDATEPESSPANELFLAGSTATUS", {"409", "1"}}}},
        {"a child reported by itself", fsmreq::RECEIVEPESSINPUTCHILDSTATUSCHANGE, "441|2",
         {{"UPDATEPESSINPUTCHILDSTATUS", {"441", "2"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(report(c.request, c.items), c.sent);
        ASSERT_TRUE(drained());
    }
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivepesspanelflagstatuschange no children found for "
                              "panelflag 409"));
    EXPECT_TRUE(core_.printed("[hvrad] Found 0 releted objects: Manage them one by one"));
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (401, 405, 406, 409, 441) ORDER BY ID;"),
              "401|5\n405|8\n406|0\n409|1\n441|2\n");
}

// Refused reports answer their code and send nothing; the count lines name
// the source file each receiver is known by.
TEST_F(PessIntake, RefusedReports) {
    const struct {
        std::string_view request;
        std::vector<std::string> params;
        int code;
        std::string line;
    } cases[] = {
        {fsmreq::RECEIVEPESSAREASTATUSCHANGE, {"401"}, 11,
         "FSMCoreFunctions->fsm_receivepessareastatuschange error too few or too much parameters, AreaID, Status are "
         "needed"},
        {fsmreq::RECEIVEFUNCTIONCHILDSTATUSCHANGE, {"421", "1", "2"}, 11,
         "FSMCoreFunctions->fsm_receivepessfunctionchildstatuschange error too few or too much parameters, "
         "FunctionchildID, Status are needed"},
        {fsmreq::RECEIVEPESSH24ALARMSTATUSCHANGE, {"403"}, 11,
         "FSMCoreH24Alarms->fsm_receivepessh24alarmstatuschange error too few or too much parameters, H24AlarmID, "
         "Status are needed"},
        {fsmreq::RECEIVEPESSH24ALARMCHILDSTATUSCHANGE, {"431"}, 11,
         "FSMCoreFunctions->fsm_receivepessh24alarmchildstatuschange error too few or too much parameters, "
         "AlarmChildID, Status are needed"},
        {fsmreq::RECEIVEPESSNEWLOGENTRY, {"1700000000", "12", "3"}, 11,
         "FSMCoreFunctions->fsm_receivepessnewlogentry error too few or too much parameters, TimeStamp, EventID, "
         "TargetID, CauseID are needed"},
        {fsmreq::RECEIVEPESSINPUTSTATUSCHANGE, {"12abc", "1"}, 12, ""},
        {fsmreq::RECEIVEPESSOUTPUTSTATUSCHANGE, {"999", "1"}, 16, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " " + c.params[0]);
        EXPECT_EQ(request(c.request, c.params), c.code);
        ASSERT_TRUE(idle());
        EXPECT_EQ(taken(c.request), Sents{});
        if (!c.line.empty()) {
            EXPECT_TRUE(core_.printed(c.line));
        }
    }
}

// The status handlers store the texts they are given, the id as sent; the
// reset reaches panels, areas, functions, H24 alarms, inputs and outputs,
// never panel flags or children.
TEST_F(PessIntake, StatusHandlersAndTheReset) {
    const struct {
        std::string_view request;
        std::string items;
    } writes[] = {
        {fsmreq::UPDATEPESSPANELSTATUS, "400|p'0"},        {fsmreq::UPDATEPESSPANELSTATUSID, "400|7"},
        {fsmreq::UPDATEPESSAREASTATUS, "0401|a'1"},        {fsmreq::UPDATEPESSAREASTATUSID, "401|7"},
        {fsmreq::UPDATEPESSAREACHILDSTATUS, "411|c'1"},    {fsmreq::UPDATEPESSFUNCTIONSTATUS, "402|f'2"},
        {fsmreq::UPDATEPESSFUNCTIONSTATUSID, "402|7"},     {fsmreq::UPDATEPESSFUNCTIONCHILDSTATUS, "421|c'2"},
        {fsmreq::UPDATEPESSH24ALARMSTATUS, "403|h'3"},     {fsmreq::UPDATEPESSH24ALARMSTATUSID, "403|7"},
        {fsmreq::UPDATEPESSH24ALARMCHILDSTATUS, "431|c'3"}, {fsmreq::UPDATEPESSINPUTSTATUS, "404|i'4"},
        {fsmreq::UPDATEPESSINPUTSTATUSID, "404|7"},        {fsmreq::UPDATEPESSINPUTCHILDSTATUS, "441|c'4"},
        {fsmreq::UPDATEPESSOUTPUTSTATUS, "405|o'5"},       {fsmreq::UPDATEPESSOUTPUTSTATUSID, "405|7"},
        {fsmreq::UPDATEPESSPANELFLAGSTATUS, "406|g'6"},
    };
    for (const auto& w : writes) EXPECT_EQ(hvracmd(w.request, w.items), 0) << w.request;
    EXPECT_EQ(hvracmd(fsmreq::UPDATEPESSOUTPUTSTATUS, "405' OR '1'='1|x"), 0);
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID IN (400, 401, 402, 403, 404, 405, "
                  "406, 411, 421, 431, 441) ORDER BY ID;"),
              "400|p'0|7\n401|a'1|7\n402|f'2|7\n403|h'3|7\n404|i'4|7\n405|o'5|7\n406|g'6|1\n411|c'1|1\n421|c'2|1\n"
              "431|c'3|1\n441|c'4|1\n");
    EXPECT_TRUE(core_.printed("[hvrad] Updating Halvora object (PESSINPUT) current status ID to 7 to input with id "
                              "404"));
    EXPECT_TRUE(core_.printed("[hvrad] Updating Halvora object (PESSDH24ALARMCHILD) current state to c'3 to "
                              "h24alarmchild with id 431"));
    EXPECT_EQ(request(fsmreq::UPDATEPESSAREASTATUS, {"401"}), 11);
    EXPECT_EQ(request(fsmreq::RESETPESSALLSTATUSID, {"1"}), 11);

    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET STATUS_ID = 2 WHERE TYPE LIKE 'PESS%';"), "");
    EXPECT_EQ(hvracmd(fsmreq::RESETPESSALLSTATUSID, ""), 0);
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT TYPE, group_concat(DISTINCT STATUS_ID) FROM HVRAD_OBJECT WHERE TYPE LIKE 'PESS%' GROUP BY "
                  "TYPE ORDER BY TYPE;"),
              "PESS_AREA|1\nPESS_AREA_CHILD|2\nPESS_FUNCTION|1\nPESS_FUNCTION_CHILD|2\nPESS_H24ALARM|1\n"
              "PESS_H24ALARM_CHILD|2\nPESS_INPUT|1\nPESS_INPUT_CHILD|2\nPESS_OUTPUT|1\nPESS_PANEL|1\n"
              "PESS_PANELFLAG|2\n");
    EXPECT_TRUE(core_.printed("[hvrad] Updating Halvora object (ALL PESS OBJECTS) current status ID to 1"));
}

// A panel event becomes one log row: the event id is the message, the panel's
// time stamp a number, the target and cause ids are kept nowhere. A message
// with a quote is stored as it came and not written to the console.
TEST_F(PessIntake, EventLogRows) {
    EXPECT_EQ(report(fsmreq::RECEIVEPESSNEWLOGENTRY, "1700000000|12|3|1"),
              (Sents{{"INSERTPESSLOGRECORD", {"PESS_LOG_RECORD", "0", "12", "1700000000", "SERVICE", "AUTOMATIC"}}}));
    EXPECT_EQ(hvracmd(fsmreq::INSERTPESSLOGRECORD, "PESS_LOG_RECORD|0|it's armed|1700000001|SERVICE|AUTOMATIC"), 0);
    EXPECT_EQ(request(fsmreq::INSERTPESSLOGRECORD, {"PESS_LOG_RECORD", "0", "x"}), 11);
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, typeof(POST_TIMESTAMP), POSTER, POSTER_TYPE FROM "
                  "HVRA_LOG ORDER BY ID;"),
              "PESS_LOG_RECORD|0|12|1700000000|integer|SERVICE|AUTOMATIC\n"
              "PESS_LOG_RECORD|0|it's armed|1700000001|integer|SERVICE|AUTOMATIC\n");
    EXPECT_TRUE(core_.printed("[hvrad] Receiving new log entry from PESSGateway: Timestamp->'1700000000', "
                              "Message->'12'"));
    EXPECT_TRUE(core_.printed("[hvrad] New pess new log record created successfully"));
    EXPECT_TRUE(core_.printed("[hvrad] Inserting Halvora PESS LOG RECORD: Type->'PESS_LOG_RECORD', Level->'0', "
                              "Message->Not-printed, TimeStamp->'1700000001', Poster->'SERVICE', "
                              "Poster_Type->'AUTOMATIC'"));
    EXPECT_FALSE(core_.printed("it's armed"));
}

// ---- Commands ------------------------------------------------------------------------------

constexpr const char* kWeb = "WEB-HALVORA_SOAP";

class PessCommands : public PessIntake {
protected:
    void SetUp() override {
        PessIntake::SetUp();
        ASSERT_NO_FATAL_FAILURE(gateway("Response Status: PESG-0000\n\n"));
    }
    void gateway(const std::string& answer) {
        pess_.stop();
        pess_.start(ghvra_pesscommand_socket_file, answer);
    }
    // The FSMC code that `serve` answered on its connection, -1 for none;
    // what it wrote to the console is kept for the log checks.
    int answered_here(const std::function<void(int connection)>& serve) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
        const UniqueFd engine(pair[0]);
        const UniqueFd caller_end(pair[1]);
        in_process_ += hvratest::capture_stdout([&] { serve(engine.get()); });
        char reply[256] = {};
        const ssize_t n = recv(caller_end.get(), reply, sizeof reply - 1, MSG_DONTWAIT);
        const char* code = n > 0 ? strstr(reply, "FSMC-") : nullptr;
        return code != nullptr ? atoi(code + 5) : -1;
    }
    // A SETVALUE as a client sends it; an empty hash code, which the core's
    // socket cannot carry, runs the engine here as a servant would. `direct`
    // hands the loaded object to the PESS step itself, as the engine does
    // for the objects it knows to be PESS commands.
    int setvalue(const std::string& id, const std::string& value, const std::string& hash, const std::string& caller,
                 bool direct) {
        const std::vector<std::string> params{id, "SETVALUE", value, "NO-OPTIONALS", hash, caller};
        if (!hash.empty() && !direct) return request(fsmreq::SERVICE_RUNONELEMENT, params);
        fsmcodec::Slots slots{};
        for (size_t i = 0; i < params.size(); ++i) slots[i].assign(params[i]);
        if (!direct) return answered_here([&](int connection) { fsm_servicerunonelement(connection, 6, slots); });
        std::unique_ptr<hvrad_object> object;
        if (find_hvradobject_by_id(std::stol(id), object) != 0) return -1;
        return answered_here(
            [&](int connection) { fsm_receivepesscommandrequest(connection, 6, slots, object.get()); });
    }
    static std::string sent(const std::string& request, const std::string& id, const std::string& value) {
        return "Request: " + request + "\nSectionName: PESSSEC\nObjectID: " + id + "\nPayload: " + value + "\n\n";
    }
    struct Command {
        const char* what;
        std::string id;
        std::string value;
        std::string hash;
        std::string caller;
        int code;
        std::string gateway_got;  // empty: nothing reaches the gateway
        bool direct = false;
    };
    void run(const std::vector<Command>& commands) {
        for (const auto& c : commands) {
            SCOPED_TRACE(c.what);
            const size_t before = pess_.requests().size();
            EXPECT_EQ(setvalue(c.id, c.value, c.hash, c.caller, c.direct), c.code);
            const auto all = pess_.requests();
            const std::vector<std::string> fresh(all.begin() + static_cast<long>(before), all.end());
            EXPECT_EQ(fresh, c.gateway_got.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{c.gateway_got});
        }
    }
    // No code a caller or the panel holds shows in any log.
    void expect_unlogged(const std::vector<std::string>& secrets) {
        ASSERT_TRUE(hvratest::syslog_caught_up());
        std::string syslog;
        for (const auto& line : hvratest::syslog_lines()) syslog += line + "\n";
        for (const auto& secret : secrets) {
            EXPECT_EQ(core_.output().find(secret), std::string::npos) << secret << " in the core's output";
            EXPECT_EQ(manager_.output().find(secret), std::string::npos) << secret << " in the manager's output";
            EXPECT_EQ(in_process_.find(secret), std::string::npos) << secret << " in the engine's output";
            EXPECT_EQ(syslog.find(secret), std::string::npos) << secret << " in syslog";
        }
    }

    hvratest::FakeGateway pess_;
    std::string in_process_;
};

// A child's command addresses its parent, by the child's VALUES_TYPE; an
// output and a panel flag address themselves, whatever their VALUES_TYPE.
TEST_F(PessCommands, EachObjectSendsItsRequestForItsParent) {
    run({
        {"area status", "411", "1", "NO-HASHCODE", "SERVICE", 0,
         sent("SENDPESSAREASTATUSCOMMANDDATAGRAM", "401", "1")},
        {"area lock", "414", "0", "NO-HASHCODE", "SERVICE", 0, sent("SENDPESSAREALOCKCOMMANDDATAGRAM", "401", "0")},
        {"function status", "421", "1", "NO-HASHCODE", "SERVICE", 0,
         sent("SENDPESSFUNCTIONSTATUSCOMMANDDATAGRAM", "402", "1")},
        {"function lock", "422", "1", "NO-HASHCODE", "SERVICE", 0,
         sent("SENDPESSFUNCTIONLOCKCOMMANDDATAGRAM", "402", "1")},
        {"h24 alarm enable", "432", "0", "NO-HASHCODE", "SERVICE", 0,
         sent("SENDPESSH24ALARMENABLECOMMANDDATAGRAM", "403", "0")},
        {"input enable", "443", "1", "NO-HASHCODE", "SERVICE", 0,
         sent("SENDPESSINPUTENABLECOMMANDDATAGRAM", "404", "1")},
        {"output", "405", "it's", "NO-HASHCODE", "SERVICE", 0,
         sent("SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM", "405", "it's")},
        {"panel flag", "406", "1", "NO-HASHCODE", "SERVICE", 0, sent("SENDPESSPANELFLAGCOMMANDDATAGRAM", "406", "1")},
        // The engine hands over only the objects that have a command.
        {"ready has no command", "413", "1", "NO-HASHCODE", "SERVICE", 17, "", true},
        {"an H24 alarm's status has none either", "431", "1", "NO-HASHCODE", "SERVICE", 17, "", true},
        {"a child without its parent", "452", "1", "NO-HASHCODE", "SERVICE", 16, ""},
    });
    EXPECT_NE(in_process_.find("FSMCoreFunctionPESS->fsm_receivepesscommandrequest error: obj values type "
                               "'pess_area_ready' for object ID '413' unknown"),
              std::string::npos)
        << in_process_;
    EXPECT_NE(in_process_.find("PESSutil->retrieve_commandtype error: unknown/unimplemented object values type "
                               "'PESS_H24ALARM_STATUS'"),
              std::string::npos);
    EXPECT_TRUE(core_.printed("FSMCoreFunctionPESS->fsm_receivepesscommandrequest error processing object id 452: no "
                              "parent area object defined for area status child id '452'"));
    EXPECT_TRUE(core_.printed("[hvrad] Executed SETVALUE operation on PESS object Id = '405'"));
    // The gateway's refusal reaches the client as its number.
    ASSERT_NO_FATAL_FAILURE(gateway("Response Status: PESG-3114\n\n"));
    run({{"refused", "406", "0", "NO-HASHCODE", "SERVICE", 3114, sent("SENDPESSPANELFLAGCOMMANDDATAGRAM", "406", "0")}});
}

// An object with a grant asks the caller for the code of the panel above
// the object its command addresses, in any letter case; the core's own
// commands are not asked. Neither code ever reaches a log.
TEST_F(PessCommands, TheHashCodeIsThePanelsCode) {
    const std::string area_status = sent("SENDPESSAREASTATUSCOMMANDDATAGRAM", "401", "1");
    run({
        {"the panel's code", "411", "1", kPanelCode, kWeb, 0, area_status},
        {"in other case", "411", "1", "PANELCODE9", kWeb, 0, area_status},
        {"the output's own panel", "405", "1", "panelcode9", kWeb, 0,
         sent("SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM", "405", "1")},
        {"a wrong code", "411", "1", "WrongCode", kWeb, 29, ""},
        {"no code", "411", "1", "NO-HASHCODE", kWeb, 29, ""},
        {"an empty code", "411", "1", "", kWeb, 29, ""},
        {"an area of no panel", "451", "1", kPanelCode, kWeb, 29, ""},
        {"the core's own command", "411", "1", "WrongCode", "SERVICE", 0, area_status},
        {"the core's own command in other case", "451", "1", "", "service", 0,
         sent("SENDPESSAREASTATUSCOMMANDDATAGRAM", "407", "1")},
        {"no grant, no question", "414", "1", "WrongCode", kWeb, 0, sent("SENDPESSAREALOCKCOMMANDDATAGRAM", "401", "1")},
    });
    EXPECT_TRUE(core_.printed("FSMCoreFunctionPESS->fsm_receivepesscommandrequest error processing object id 411: "
                              "Wrong hashcode!"));
    expect_unlogged({kPanelCode, "PANELCODE9", "panelcode9", "WrongCode"});
}

}  // namespace

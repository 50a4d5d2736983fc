// The Tutondo intake. The status writers' rows against the names and lines
// the family's description gives them; the ten control receivers
// and the supersource receiver through the real core and managers, driven by
// hvracmd as the gateways' scripts would, with a recording proxy in front of
// the core and the rows read back once the FIFO has drained; the lines only a
// refusing core brings out, with the receivers called in this process; and the
// program action, whose new source blanks the source state of its zone.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "bus_intake.h"
#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "inline_statements.h"
#include "intake_fixture.h"

namespace {

using hvratest::Sent;
using hvratest::Sents;
using hvratest::fired;
using hvratest::tracked;

// ---- The status writers' rows ------------------------------------------------------------

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string progress(const std::string& request, const std::vector<std::string_view>& params) {
    const inlinesql::InlineRow* row = inlinesql::find_row(request);
    return row == nullptr ? std::string() : inlinesql::progress_line(*row, params);
}

// Each current-value and status-id row as the family's tables name it: the
// request, the handler, the count and its line, the progress line (their
// statements are among the composer's golden texts).
TEST(TutondoStatusRows, FollowTheFamilyTables) {
    struct Labelled {
        const char* kind;
        const char* label;
    };
    const Labelled values[] = {
        {"ONOFF", "TUTONDO ON OFF"},   {"STANDBY", "TUTONDO STANDBY"},   {"MUTE", "TUTONDO MUTE"},
        {"SLEEP", "TUTONDO SLEEP"},    {"LOUD", "TUTONDO LOUD"},         {"VOLUME", "TUTONDO VOLUME"},
        {"HIGH", "TUTONDO HIGH"},      {"LOW", "TUTONDO LOW"},           {"BALANCE", "TUTONDO BALANCE"},
        {"PROGRAM", "TUTONDO PROGRAM"}, {"SUPERSOURCE", "TUTONDO SUPERSOURCE"},
    };
    for (const auto& v : values) {
        const std::string request = std::string("UPDATETUTONDO") + v.kind + "OBJECTSTATUS";
        SCOPED_TRACE(request);
        const inlinesql::InlineRow* row = inlinesql::find_row(request);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->handler, "fsm_updatetutondo" + lower(v.kind) + "objectstatus");
        EXPECT_EQ(row->count, 2);
        EXPECT_EQ(std::string(row->needed_separator) + std::string(row->needed), ", Id, Value are needed");
        EXPECT_EQ(progress(request, {"57", "it's"}), std::string("[hvrad] Updating Halvora object (") + v.label +
                                  ") status: Id->'57', CurrentValue->'it's'");
    }
    const Labelled ids[] = {
        {"ONOFF", "TUTONDO ON-OFF"}, {"STANDBY", "TUTONDO STANDBY"}, {"MUTE", "TUTONDO MUTE"},
        {"SLEEP", "TUTONDO SLEEP"},  {"LOUD", "TUTONDO LOUD"},       {"VOLUME", "TUTONDO VOLUME"},
        {"HIGH", "TUTONDO HIGH"},    {"LOW", "TUTONDO LOW"},         {"BALANCE", "TUTONDO BALANCE"},
        {"PROGRAM", "TUTONDO PROGRAM"},
    };
    for (const auto& k : ids) {
        for (const auto& [verb, word] : {std::pair{"UPDATE", "Setting"}, {"RESET", "Resetting"}}) {
            const std::string request = std::string(verb) + "TUTONDO" + k.kind + "OBJECTIDSTATUS";
            SCOPED_TRACE(request);
            const inlinesql::InlineRow* row = inlinesql::find_row(request);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->handler, "fsm_" + lower(verb) + "tutondo" + lower(k.kind) + "objectstatus_id");
            // One parameter, unlike the other audio family's update.
            EXPECT_EQ(row->count, 1);
            EXPECT_EQ(std::string(row->needed_separator) + std::string(row->needed), ": Id is needed");
            EXPECT_EQ(progress(request, {"57"}),
                      std::string("[hvrad] ") + word + " Halvora object (" + k.label + ") status (ObjId 57)");
        }
    }
    // The source state: the supersource's report sends two values.
    const inlinesql::InlineRow* update = inlinesql::find_row("UPDATETUTONDOSOURCESTATEOBJECTSTATUS");
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->handler, "fsm_updatetutondosourcestateobjectstatus");
    EXPECT_EQ(update->count, 2);
    EXPECT_EQ(std::string(update->needed_separator) + std::string(update->needed), ", Value, SourceNumber are needed");
    EXPECT_EQ(progress("UPDATETUTONDOSOURCESTATEOBJECTSTATUS", {"it's on", "3"}),
              "[hvrad] Updating Halvora object (TUTONDO SOURCESTATE) status: CurrentValue->'it's on', Source->'3'");
    const inlinesql::InlineRow* reset = inlinesql::find_row("RESETTUTONDOSOURCESTATEOBJECTSTATUS");
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->handler, "fsm_resettutondosourcestateobjectstatus");
    EXPECT_EQ(reset->count, 1);
    EXPECT_EQ(std::string(reset->needed_separator) + std::string(reset->needed), ": Id is needed");
    EXPECT_EQ(progress("RESETTUTONDOSOURCESTATEOBJECTSTATUS", {"219"}),
              "[hvrad] Resetting Halvora object (TUTONDO SOURCESTATE) status (Program ObjId 219)");
}

// ---- The receivers ---------------------------------------------------------------------------

using Handler = int (*)(int connection, int count, const fsmcodec::Slots& params);

// The receivers' table: the request as the protocol spells it, the
// handler, the control's object, K of its status requests, its kind in the
// reset line and in the unchanged line, the gateway its console line names,
// and whether a condition equal to the report fires (else only
// "NO-CONDITION" does).
struct Control {
    const char* request;
    const char* handler_name;
    Handler handler;
    const char* id;
    const char* kind;
    const char* reset_kind;
    const char* unchanged_kind;
    const char* gateway;
    bool equal_condition;
};
const Control kControls[] = {
    {"RECEIVETUTONDOONOFFDATAGRAM", "fsm_receivetutondoonoffdatagram", fsm_receivetutondoonoffdatagram, "210",
     "ONOFF", "on-off", "on/off", "TUTONDOGateway", true},
    {"RECEIVETUTONDOSTANDBYDATAGRAM", "fsm_receivetutondostandbydatagram", fsm_receivetutondostandbydatagram, "211",
     "STANDBY", "standby", "standby", "TUTONDOGateway", true},
    {"RECEIVETUTONDOMUTEDATAGRAM", "fsm_receivetutondomutedatagram", fsm_receivetutondomutedatagram, "212", "MUTE",
     "mute", "mute", "TUTONDOGateway", true},
    {"RECEIVETUTONDOSLEEPDATAGRAM", "fsm_receivetutondosleepdatagram", fsm_receivetutondosleepdatagram, "213",
     "SLEEP", "sleep", "sleep", "TUTONDOGateway", true},
    {"RECEIVETUTONDLOUDDATAGRAM", "fsm_receivetutondolouddatagram", fsm_receivetutondolouddatagram, "214", "LOUD",
     "loud", "loud", "TUTONDOMondoTGateway", true},
    {"RECEIVETUTONDOVOLUMEDATAGRAM", "fsm_receivetutondovolumedatagram", fsm_receivetutondovolumedatagram, "215",
     "VOLUME", "volume", "volume", "TUTONDOGateway", false},
    {"RECEIVETUTONDOHIGHDATAGRAM", "fsm_receivetutondohighdatagram", fsm_receivetutondohighdatagram, "216", "HIGH",
     "high", "high", "TUTONDOGateway", false},
    {"RECEIVETUTONDOLOWDATAGRAM", "fsm_receivetutondolowdatagram", fsm_receivetutondolowdatagram, "217", "LOW", "low",
     "low", "TUTONDOGateway", false},
    {"RECEIVETUTONDOBALANCEDATAGRAM", "fsm_receivetutondobalancedatagram", fsm_receivetutondobalancedatagram, "218",
     "BALANCE", "balance", "balance", "TUTONDOGateway", false},
    {"RECEIVETUTONDOPROGRAMDATAGRAM", "fsm_receivetutondoprogramdatagram", fsm_receivetutondoprogramdatagram, "219",
     "PROGRAM", "program", "program", "TUTONDOGateway", false},
};


// Zones 200 (program 219 on source 3, source states 220 and 221), 201
// (program 230 on source 3, source state 222) and 202 (program 231 on
// source 4, source state 223); the controls 210 to 219, each at "0",
// tracked, with the same relations; supersource 240, tracked, whose own
// relation must never fire; 900 to 905 are acted on. The controls are not
// boolean: the conditions do not read it.
std::string seed() {
    std::string objects =
        "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, STATUS_ID, TRACK_FLAG, IS_BOOLEAN, "
        "COMMUNICATIONSECTION_ID) VALUES "
        "(200, 'zone a', 'TUTONDO_ZONE', '3', '', 1, 0, 0, 10), (201, 'zone b', 'TUTONDO_ZONE', '4', '', 1, 0, 0, 10),"
        "(202, 'zone c', 'TUTONDO_ZONE', '5', '', 1, 0, 0, 10),"
        "(220, 'state a1', 'TUTONDO_SOURCESTATE', '', 'Playing', 1, 0, 0, 10),"
        "(221, 'state a2', 'TUTONDO_SOURCESTATE', '', 'Playing', 1, 0, 0, 10),"
        "(222, 'state b', 'TUTONDO_SOURCESTATE', '', 'Playing', 1, 0, 0, 10),"
        "(223, 'state c', 'TUTONDO_SOURCESTATE', '', 'Playing', 1, 0, 0, 10),"
        "(230, 'program b', 'TUTONDO_PROGRAM', '', '3', 1, 0, 0, 10),"
        "(231, 'program c', 'TUTONDO_PROGRAM', '', '4', 1, 0, 0, 10),"
        "(240, 'source 3', 'TUTONDO_SUPERSOURCE', '', 'Playing', 1, 1, 0, 10),"
        "(900, 't0', 'TESTTARGET', '', '', 1, 0, 0, 0), (901, 't1', 'TESTTARGET', '', '', 1, 0, 0, 0),"
        "(902, 't2', 'TESTTARGET', '', '', 1, 0, 0, 0), (903, 't3', 'TESTTARGET', '', '', 1, 0, 0, 0),"
        "(904, 't4', 'TESTTARGET', '', '', 1, 0, 0, 0), (905, 't5', 'TESTTARGET', '', '', 1, 0, 0, 0)";
    std::string relations =
        "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, "
        "ORDER_NUM, ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
        "(200, 219, '', '', '', 1, '', '', 'TUTONDO_ZONE_RELATION'), (200, 220, '', '', '', 2, '', '', 'X'),"
        "(200, 221, '', '', '', 3, '', '', 'X'), (201, 230, '', '', '', 1, '', '', 'TUTONDO_ZONE_RELATION'),"
        "(201, 222, '', '', '', 2, '', '', 'X'), (202, 231, '', '', '', 1, '', '', 'TUTONDO_ZONE_RELATION'),"
        "(202, 223, '', '', '', 2, '', '', 'X'),"
        "(240, 900, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION')";
    for (const Control& c : kControls) {
        const std::string id = c.id;
        const std::string type = std::string(c.kind) == "ONOFF" ? "TUTONDO_ONOFF" : std::string("TUTONDO_") + c.kind;
        objects += ",(" + id + ", 'control', '" + type + "', '', " + (id == "219" ? "'3'" : "'0'") +
                   ", 1, 1, 0, 10)";
        if (id != "219") relations += ",(200, " + id + ", '', '', '', 9, '', '', 'TUTONDO_ZONE_RELATION')";
        relations += ",(" + id + ", 900, '1', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION')"
                     ",(" + id + ", 901, '0', 'SETVALUE', '$VAL', 2, '', '', 'LOGIC_RELATION')"
                     ",(" + id + ", 902, 'no-condition', 'SETVALUE', '$NVAL', 3, '', '', 'LOGIC_IMPLICIT_RELATION')"
                     ",(" + id + ", 903, '', 'SETVALUE', 'lit', 4, '', '', 'LOGIC_CONDITION_RELATION')"
                     ",(" + id + ", 904, '', 'SETVALUE', '$VAL', 5, '', '', 'logic_relation')"
                     ",(" + id + ", 905, '', 'SETVALUE', '$VAL', 6, '', '', 'TUTONDO_ZONE_RELATION')";
    }
    return objects + ";" + relations + ";";
}

class TutondoIntake : public hvratest::IntakeFixture {
protected:
    void SetUp() override {
        IntakeFixture::SetUp();
        ASSERT_EQ(sql(seed()), "");
    }
};

class TutondoThroughTheCore : public TutondoIntake {
protected:
    void SetUp() override {
        TutondoIntake::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_recorded_core());
    }
    // One report through the core: its answer, then what it sent.
    Sents report(std::string_view request, const std::string& items, int answer = 0) {
        EXPECT_EQ(hvracmd(request, items), answer);
        EXPECT_TRUE(idle());
        return taken(request);
    }
};

// Each report marks its control idle; a changed value is written and
// tracked, and fires the logic relations (exactly those names): a two-state
// control a condition equal to the report, a level control only
// "NO-CONDITION". The same report again writes nothing and fires nothing.
TEST_F(TutondoThroughTheCore, ControlsFollowTheFamilyTable) {
    for (const Control& c : kControls) {
        SCOPED_TRACE(c.request);
        const std::string id = c.id;
        const std::string value = "1";
        ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET STATUS_ID = 2 WHERE ID = " + id + ";"), "");
        const Sent reset = {std::string("RESETTUTONDO") + c.kind + "OBJECTIDSTATUS", {id}};
        Sents changed = {reset, {std::string("UPDATETUTONDO") + c.kind + "OBJECTSTATUS", {id, value}},
                         tracked(id, value)};
        if (c.equal_condition) changed.push_back(fired("900", value));
        changed.push_back(fired("902", "0"));
        changed.push_back(fired("903", "lit"));
        EXPECT_EQ(report(c.request, id + "|" + value), changed);
        ASSERT_TRUE(drained());
        EXPECT_EQ(sql("SELECT CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID = " + id + ";"), value + "|1\n");

        ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET STATUS_ID = 2 WHERE ID = " + id + ";"), "");
        EXPECT_EQ(report(c.request, id + "|" + value), Sents{reset});
        ASSERT_TRUE(drained());
        EXPECT_EQ(sql("SELECT CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID = " + id + ";"), value + "|1\n");

        EXPECT_TRUE(core_.printed(std::string("[hvrad] Receiving datagram from ") + c.gateway + ": ObjectID->'" + id +
                                  "', Payload->'" + value + "'"));
        EXPECT_TRUE(core_.printed(std::string("[hvrad] Automatisms ignored due to ") + c.unchanged_kind +
                                  " status unchanged for object id " + id));
        if (!c.equal_condition) {
            EXPECT_TRUE(core_.printed("[hvrad] Releted object ignored due to relation condition '1' different from "
                                      "current parent's object status '" + value +
                                      "' treated as boolean processing object id " + id));
        }
        EXPECT_EQ(report(c.request, id, 11), Sents{}) << "a wrong count";
    }
}

// A value with a quote is stored as it came; the status requests take one
// Id, and the source-state update the supersource's two values.
TEST_F(TutondoThroughTheCore, StatusWritersStoreWhatTheyAreGiven) {
    EXPECT_EQ(report("RECEIVETUTONDOVOLUMEDATAGRAM", "215|it's 40"),
              (Sents{{"RESETTUTONDOVOLUMEOBJECTIDSTATUS", {"215"}},
                     {"UPDATETUTONDOVOLUMEOBJECTSTATUS", {"215", "it's 40"}},
                     tracked("215", "it's 40"), fired("902", "NO-VALUE"), fired("903", "lit")}));
    EXPECT_EQ(request(fsmreq::UPDATETUTONDOVOLUMEOBJECTIDSTATUS, {"215", "2"}), 11);
    EXPECT_EQ(request(fsmreq::RESETTUTONDOSOURCESTATEOBJECTSTATUS, {}), 11);
    EXPECT_EQ(request(fsmreq::UPDATETUTONDOSOURCESTATEOBJECTSTATUS, {"216", "x", "3"}), 11);
    EXPECT_EQ(hvracmd(fsmreq::UPDATETUTONDOHIGHOBJECTIDSTATUS, "216"), 0);
    EXPECT_EQ(hvracmd(fsmreq::UPDATETUTONDOSUPERSOURCEOBJECTSTATUS, "240|it's \"on\""), 0);
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID IN (215, 216, 240) ORDER BY ID;"),
              "215|it's 40|1\n216|0|2\n240|it's \"on\"|1\n");
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_updatetutondovolumeobjectstatus_id error too few or too much "
                              "parameters: Id is needed"));
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_updatetutondosourcestateobjectstatus error too few or too much "
                              "parameters, Value, SourceNumber are needed"));
}

// A supersource's report reaches the source state of every zone whose
// program holds its number, changed or not; only a change is written to the
// supersource and tracked, and its relations never fire.
TEST_F(TutondoThroughTheCore, SupersourceReachesTheZonesListening) {
    const auto states = [] {
        return sql("SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (220, 221, 222, 223, 240) ORDER BY ID;");
    };
    EXPECT_EQ(report("RECEIVETUTONDOSUPERSOURCESTATUSDATAGRAM", "240|it's on|3"),
              (Sents{{"UPDATETUTONDOSUPERSOURCEOBJECTSTATUS", {"240", "it's on"}}, tracked("240", "it's on"),
                     {"UPDATETUTONDOSOURCESTATEOBJECTSTATUS", {"it's on", "3"}}}));
    ASSERT_TRUE(drained());
    EXPECT_EQ(states(), "220|it's on\n221|it's on\n222|it's on\n223|Playing\n240|it's on\n");

    // Unchanged (apart from case): the zones still hear it; nothing else.
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET CURRENT_VALUE = 'stale' WHERE ID IN (220, 221, 222);"), "");
    EXPECT_EQ(report("RECEIVETUTONDOSUPERSOURCESTATUSDATAGRAM", "240|IT'S ON|3"),
              (Sents{{"UPDATETUTONDOSOURCESTATEOBJECTSTATUS", {"IT'S ON", "3"}}}));
    ASSERT_TRUE(drained());
    EXPECT_EQ(states(), "220|IT'S ON\n221|IT'S ON\n222|IT'S ON\n223|Playing\n240|it's on\n");

    // A source no program holds reaches no zone.
    EXPECT_EQ(report("RECEIVETUTONDOSUPERSOURCESTATUSDATAGRAM", "240|it's on|9"),
              (Sents{{"UPDATETUTONDOSOURCESTATEOBJECTSTATUS", {"it's on", "9"}}}));
    ASSERT_TRUE(drained());
    EXPECT_EQ(states(), "220|IT'S ON\n221|IT'S ON\n222|IT'S ON\n223|Playing\n240|it's on\n");

    EXPECT_TRUE(core_.printed("[hvrad] Receiving datagram from TUTONDOGateway: ObjectID->'240', Payload->'it's on', "
                              "SourceNumber->'3'"));
    EXPECT_EQ(report("RECEIVETUTONDOSUPERSOURCESTATUSDATAGRAM", "240|x", 11), Sents{});
    EXPECT_EQ(report("RECEIVETUTONDOSUPERSOURCESTATUSDATAGRAM", "999|x|3", 16), Sents{});
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivetutondosupersourcestatusdatagram error too few or too "
                              "much parameters, ObjectID, Payload, SourceNumber are needed"));
}

// A new source chosen for a zone: the program is marked awaited, then every
// source state of its zone is blanked (another zone keeps its text). A
// program in no zone changes nothing; a refused command sends neither.
TEST_F(TutondoThroughTheCore, ProgramBlanksItsZonesSourceStates) {
    ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (10, 'TUTONDOSERIAL', 'BUS');"
                  "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, STATUS_ID, COMMUNICATIONSECTION_ID) "
                  "VALUES (232, 'alone', 'TUTONDO_PROGRAM', '', '3', 1, 10);"),
              "");
    hvratest::FakeGateway tutondo;
    ASSERT_NO_FATAL_FAILURE(tutondo.start(ghvra_tutondocommand_socket_file, "Response Status: TUTG-0000\n\n"));
    EXPECT_EQ(request(fsmreq::SERVICE_RUNONELEMENT,
                      {"219", "SETVALUE", "4", "NO-OPTIONALS", "NO-HASHCODE", "WEB-HALVORA_SOAP"}),
              0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(taken(fsmreq::SERVICE_RUNONELEMENT), (Sents{{"UPDATETUTONDOPROGRAMOBJECTIDSTATUS", {"219"}},
                                                          {"RESETTUTONDOSOURCESTATEOBJECTSTATUS", {"219"}}}));
    ASSERT_TRUE(tutondo.received(1));
    EXPECT_EQ(tutondo.requests()[0],
              "Request: SENDTUTONDOSETDATAGRAM\nSectionName: TUTONDOSERIAL\nCommand: 19\nZone_Number: 3\nPayload: 4\n\n");
    EXPECT_EQ(hvracmd(fsmreq::RESETTUTONDOSOURCESTATEOBJECTSTATUS, "232"), 0);
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID IN (219, 220, 221, 222, 223) "
                  "ORDER BY ID;"),
              "219|3|2\n220| |1\n221| |1\n222|Playing|1\n223|Playing|1\n");
    EXPECT_TRUE(core_.printed("[hvrad] Resetting Halvora object (TUTONDO SOURCESTATE) status (Program ObjId 232)"));

    // A source the gateway refused is not awaited: the zone keeps its text.
    taken();
    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET CURRENT_VALUE = 'Playing', STATUS_ID = 1 WHERE ID IN (219, 220, 221);"), "");
    tutondo.stop();
    ASSERT_NO_FATAL_FAILURE(tutondo.start(ghvra_tutondocommand_socket_file, "Response Status: TUTG-1512\n\n"));
    EXPECT_EQ(request(fsmreq::SERVICE_RUNONELEMENT,
                      {"219", "SETVALUE", "4", "NO-OPTIONALS", "NO-HASHCODE", "WEB-HALVORA_SOAP"}),
              1512);
    ASSERT_TRUE(idle());
    EXPECT_EQ(taken(fsmreq::SERVICE_RUNONELEMENT), Sents{});
    ASSERT_TRUE(drained());
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE, STATUS_ID FROM HVRAD_OBJECT WHERE ID IN (219, 220, 221) ORDER BY ID;"),
              "219|Playing|1\n220|Playing|1\n221|Playing|1\n");
}

// ---- The lines of a refusing core, the receivers called here ----------------------------

class TutondoInProcess : public TutondoIntake {
protected:
    void SetUp() override {
        TutondoIntake::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_scripted_core());
    }
};

// A refused reset is logged with the control's kind and the report goes
// on; a refused write ends it before the track entry and the relations.
TEST_F(TutondoInProcess, RefusalsNameTheControl) {
    answer_all(13);
    for (const Control& c : kControls) {
        SCOPED_TRACE(c.request);
        const std::string id = c.id;
        const std::string update = std::string("UPDATETUTONDO") + c.kind + "OBJECTSTATUS";
        const Called out = call(c.handler, {id, "7"});
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(taken(), (Sents{{std::string("RESETTUTONDO") + c.kind + "OBJECTIDSTATUS", {id}}, {update, {id, "7"}}}));
        for (const std::string& line :
             {std::string("FSMCoreFunctions->") + c.handler_name + " error resetting status_id for incoming tutondo " +
                  c.reset_kind + " object " + id,
              std::string("FSMCoreFunctions->") + c.handler_name + " error processing object id " + id +
                  ": cannot send request '" + update + "' onto fsmcommand socket. The return value is 13"})
            EXPECT_NE(out.console.find(line), std::string::npos) << line << "\n" << out.console;
        const Called wrong = call(c.handler, {id, "7", "8"});
        EXPECT_EQ(wrong.status, 11);
        EXPECT_NE(wrong.console.find(std::string("FSMCoreFunctions->") + c.handler_name +
                                     " error too few or too much parameters, ObjectID, Payload are needed"),
                  std::string::npos);
    }
    EXPECT_EQ(taken(), Sents{});

    // The supersource: a refused write ends the report before the zones; a
    // refused zone update is only logged.
    Called out = call(fsm_receivetutondosupersourcestatusdatagram, {"240", "Stopped", "3"});
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(taken(), (Sents{{"UPDATETUTONDOSUPERSOURCEOBJECTSTATUS", {"240", "Stopped"}}}));
    out = call(fsm_receivetutondosupersourcestatusdatagram, {"240", "playing", "3"});
    EXPECT_EQ(taken(), (Sents{{"UPDATETUTONDOSOURCESTATEOBJECTSTATUS", {"playing", "3"}}}));
    EXPECT_NE(out.console.find("FSMCoreFunctions->fsm_receivetutondosupersourcestatusdatagram error processing object "
                               "id 240: cannot send request 'UPDATETUTONDOSOURCESTATEOBJECTSTATUS' onto fsmcommand "
                               "socket. The return value is 13"),
              std::string::npos)
        << out.console;
}

}  // namespace

// The Vivaldi intake: the family's rows read against their texts; the
// reports of the room controls through the real core and managers, driven by
// hvracmd as the gateway's script would, with a recording proxy in front of
// the core and the rows read back once the FIFO has drained; the infrared
// record check over seeded pending requests; and the whole RECORD of an
// infrared code against a fake Vivaldi gateway.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "bus_intake.h"
#include "dbsettings_gateways.h"
#include "fake_gateway.h"
#include "fsmcore_requests.h"
#include "inline_statements.h"
#include "intake_fixture.h"

using namespace coretest;
using hvratest::Sent;
using hvratest::Sents;
using hvratest::fired;
using hvratest::tracked;

namespace {

// ---- The rows against their texts ------------------------------------------------------

// The six receivers differ in their kind's words and their condition rule.
TEST(VivaldiRows, ReceiversFollowTheirFamily) {
    // On/off stands apart twice: it is the only kind with two spellings, "on-off" in the reset
    // line and "on/off" in the unchanged line, and the only one whose condition rule is Equality.
    // The other five use one word in both lines and fire only relations without a condition.
    const struct {
        std::string_view request;
        const char* handler;
        const char* kind;       // as the reset line names it
        const char* unchanged;  // as the unchanged line names it
        std::string_view reset;
        std::string_view update;
        intake::Condition condition;
    } rows[] = {
        {fsmreq::RECEIVEVIVALDIONOFFDATAGRAM, "fsm_receivevivaldionoffdatagram", "on-off", "on/off",
         fsmreq::RESETVIVALDIONOFFOBJECTIDSTATUS, fsmreq::UPDATEVIVALDIONOFFOBJECTSTATUS, intake::Condition::Equality},
        {fsmreq::RECEIVEVIVALDIVOLUMEDATAGRAM, "fsm_receivevivaldivolumedatagram", "volume", "volume",
         fsmreq::RESETVIVALDIVOLUMEOBJECTIDSTATUS, fsmreq::UPDATEVIVALDIVOLUMEOBJECTSTATUS,
         intake::Condition::NoConditionOnly},
        {fsmreq::RECEIVEVIVALDIHIGHDATAGRAM, "fsm_receivevivaldihighdatagram", "high", "high",
         fsmreq::RESETVIVALDIHIGHOBJECTIDSTATUS, fsmreq::UPDATEVIVALDIHIGHOBJECTSTATUS,
         intake::Condition::NoConditionOnly},
        {fsmreq::RECEIVEVIVALDILOWDATAGRAM, "fsm_receivevivaldilowdatagram", "low", "low",
         fsmreq::RESETVIVALDILOWOBJECTIDSTATUS, fsmreq::UPDATEVIVALDILOWOBJECTSTATUS,
         intake::Condition::NoConditionOnly},
        {fsmreq::RECEIVEVIVALDICHANNELDATAGRAM, "fsm_receivevivaldichanneldatagram", "channel", "channel",
         fsmreq::RESETVIVALDICHANNELOBJECTIDSTATUS, fsmreq::UPDATEVIVALDICHANNELOBJECTSTATUS,
         intake::Condition::NoConditionOnly},
        {fsmreq::RECEIVEVIVALDITUNERDATAGRAM, "fsm_receivevivalditunerdatagram", "tuner", "tuner",
         fsmreq::RESETVIVALDITUNEROBJECTIDSTATUS, fsmreq::UPDATEVIVALDITUNEROBJECTSTATUS,
         intake::Condition::NoConditionOnly},
    };
    for (const auto& want : rows) {
        SCOPED_TRACE(std::string(want.request));
        // A name without a row gives null, so the ASSERT below has to come before the field
        // checks. It ends the whole test at the first missing row, and the kinds after it are then
        // not looked at.
        const intake::Receiver* row = intake::find_receiver(want.request);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->log(), want.handler);
        EXPECT_EQ(row->count, 2);
        EXPECT_EQ(row->parameters, "ObjectID, Payload");
        // The text is compared as a template, with {0} and {1} still unfilled. The filled form is
        // looked for in the reports test, for example ObjectID->'11', Payload->'it's'.
        EXPECT_EQ(row->receiving, "[hvrad] Receiving datagram from VIVALDIGateway: ObjectID->'{0}', Payload->'{1}'");
        EXPECT_EQ(row->answer, intake::AnswerPoint::AfterLoad);
        EXPECT_EQ(row->reset_request, want.reset);
        // {id} is likewise the literal placeholder of the row, not a value put in by this test.
        EXPECT_EQ(row->reset_failed, std::string("FSMCoreFunctions->") + want.handler +
                                         " error resetting status_id for incoming vivaldi " + want.kind +
                                         " object {id}");
        // Letter case does not count as a change: the reports test sends ABC to control 13, which
        // holds Abc, and expects the reset request alone.
        EXPECT_EQ(row->comparison, intake::Comparison::TextNoCase);
        EXPECT_EQ(row->update_request, want.update);
        EXPECT_EQ(row->track, intake::Track::OnChange);
        // The filter lets through the relations whose tipology is not in the list, here one name
        // followed by an empty entry. The match is exact: in the seed below, VIVALDI_RC_RELATION
        // from 10 to 903 is held back, while vivaldi_rc_relation from 10 to 904 passes and fires.
        EXPECT_EQ(row->filter, intake::Filter::AllBut);
        EXPECT_EQ(row->tipologies[0], "VIVALDI_RC_RELATION");
        EXPECT_EQ(row->tipologies[1], "");
        // The comparison is acted on relation by relation, so an unchanged report logs its line
        // once for each relation that passes the filter rather than once for the report.
        EXPECT_EQ(row->firing, intake::Firing::OnChangePerRelation);
        EXPECT_EQ(row->unchanged, std::string("[hvrad] Automatisms ignored due to ") + want.unchanged +
                                      " status unchanged for object id {id}");
        // With NoConditionOnly even a condition equal to the report does not fire: volume 40
        // leaves the relation with condition '40' alone. With Equality, on/off 1 fires condition
        // '1' and skips '0'.
        EXPECT_EQ(row->condition, want.condition);
        EXPECT_EQ(row->value_rule, intake::ValueRule::Plain);
        EXPECT_EQ(row->firing_code, intake::FiringCode::Receiver);
        // The room controls need neither a check request nor a step of their own. The infrared
        // answer is the one that goes on to send CHECKVIVALDIREQUESTS, as the record check test
        // shows.
        EXPECT_TRUE(row->check_request.empty());
        EXPECT_EQ(row->family_step, nullptr);
    }
    // The CD and the track report nothing.
    EXPECT_EQ(intake::find_receiver("RECEIVEVIVALDICDDATAGRAM"), nullptr);
    // Both kinds still have status handlers, which the next test covers; what they lack is a
    // receiver, so their rows change only through direct status requests.
    EXPECT_EQ(intake::find_receiver("RECEIVEVIVALDITRACKDATAGRAM"), nullptr);
}

// What one row logs for `values`, as the handler's lines give it (its
// statements: the composer's golden test).
struct Written {
    std::string progress;
    std::string count_line;
    // Stays -1 when the request has no row. A real row carries a parameter count, so -1 serves the
    // callers as the sign that the request is unknown.
    int count = -1;
};
// Looks the request up and builds both console lines without a running core. For an unknown
// request the two strings stay empty and the count stays -1, so a missing row shows up as a failed
// comparison instead of a null dereference.
Written written(std::string_view request, const std::vector<std::string_view>& values) {
    Written out;
    const inlinesql::InlineRow* row = inlinesql::find_row(request);
    if (row == nullptr) return out;
    out.count = row->count;
    out.progress = inlinesql::progress_line(*row, values);
    // The row stores the separator apart from the names, because the two forms differ: ", " gives
    // "parameters, Id, Value are needed" and ": " gives "parameters: Id is needed".
    out.count_line = "FSMCoreFunctions->" + std::string(row->log()) + " error too few or too much parameters" +
                     std::string(row->needed_separator) + std::string(row->needed);
    return out;
}

// The status handlers' lines for each kind, with a value holding a quote.
TEST(VivaldiRows, StatusHandlersFollowTheirFamily) {
    // Only ONOFF needs two labels, "ON OFF" for its value and "ON-OFF" for its status. The future
    // flag marks the kinds that have a pair of FUTUREVALUE requests: volume, high, low, channel
    // and tuner, but not on/off, CD or track.
    const struct {
        const char* kind;
        const char* value_label;   // current value
        const char* status_label;  // status id
        bool future;
    } kinds[] = {
        {"ONOFF", "VIVALDI ON OFF", "VIVALDI ON-OFF", false},  {"VOLUME", "VIVALDI VOLUME", "VIVALDI VOLUME", true},
        {"HIGH", "VIVALDI HIGH", "VIVALDI HIGH", true},        {"LOW", "VIVALDI LOW", "VIVALDI LOW", true},
        {"CHANNEL", "VIVALDI CHANNEL", "VIVALDI CHANNEL", true}, {"CD", "VIVALDI CD", "VIVALDI CD", false},
        {"TRACK", "VIVALDI TRACK", "VIVALDI TRACK", false},    {"TUNER", "VIVALDI TUNER", "VIVALDI TUNER", true},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        const std::string kind = k.kind;
        std::string lower = kind;
        // The handler names carry the kind in small letters. The cast to unsigned char is needed
        // because tolower is undefined for negative character values other than EOF.
        for (auto& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        const std::string head = "FSMCoreFunctions->fsm_";

        Written w = written("UPDATEVIVALDI" + kind + "OBJECTSTATUS", {"7", "it's"});
        EXPECT_EQ(w.count, 2);
        // The quote must show up single in the console line: any doubling done for the SQL text
        // must not leak into what is logged.
        EXPECT_EQ(w.progress, std::string("[hvrad] Updating Halvora object (") + k.value_label +
                                  ") status: Id->'7', CurrentValue->'it's'");
        EXPECT_EQ(w.count_line, head + "updatevivaldi" + lower +
                                    "objectstatus error too few or too much parameters, Id, Value are needed");

        // The engine sends the central number after the id: two, the second unread.
        w = written("UPDATEVIVALDI" + kind + "OBJECTIDSTATUS", {"7", "it's"});
        EXPECT_EQ(w.count, 2);
        EXPECT_EQ(w.progress, std::string("[hvrad] Setting Halvora object (") + k.status_label + ") status (ObjId 7)");
        EXPECT_EQ(w.count_line,
                  head + "updatevivaldi" + lower + "objectstatus_id error too few or too much parameters: Id is needed");

        // Unlike the update of the status id, the reset takes the id alone; a second parameter is
        // refused with 11, as {"11", "2"} shows in the refusals test.
        w = written("RESETVIVALDI" + kind + "OBJECTIDSTATUS", {"7"});
        EXPECT_EQ(w.count, 1);
        EXPECT_EQ(w.progress, std::string("[hvrad] Resetting Halvora object (") + k.status_label + ") status (ObjId 7)");
        EXPECT_EQ(w.count_line,
                  head + "resetvivaldi" + lower + "objectstatus_id error too few or too much parameters: Id is needed");

        for (const char* way : {"UPDATE", "RESET"}) {
            // One operand must be a std::string for the + to join text, since way is a plain
            // character pointer. The result is, for example,
            // UPDATEVIVALDICHANNELOBJECTFUTUREVALUE.
            const std::string request = way + std::string("VIVALDI") + kind + "OBJECTFUTUREVALUE";
            SCOPED_TRACE(request);
            w = written(request, {"7", "it's"});
            // For these kinds the absence of the row is itself the expectation. The loop must then
            // go on, because the lines of a missing row are empty and would fail the comparisons
            // below.
            if (!k.future) {
                EXPECT_EQ(w.count, -1) << "no future value for this kind";
                continue;
            }
            const bool reset = std::string(way) == "RESET";
            // Only the resets of channel and tuner name the value in their progress line: "(ObjId
            // 7, Value it's)". The reset of volume, high or low, and the update of any kind, end
            // at "(ObjId 7)", although they take two parameters as well.
            const bool value_named = reset && (kind == "CHANNEL" || kind == "TUNER");
            EXPECT_EQ(w.count, 2);
            EXPECT_EQ(w.progress, std::string("[hvrad] ") + (reset ? "Resetting" : "Setting") +
                                      " Halvora object (VIVALDI FUTURE " + kind + ") status (ObjId 7" +
                                      (value_named ? ", Value it's" : "") + ")");
            EXPECT_EQ(w.count_line, head + (reset ? "reset" : "update") + "vivaldi" + lower +
                                        "objectfuturevalue error too few or too much parameters: Id, Value are "
                                        "needed");
        }
    }
}

// ---- Reports through the real core ---------------------------------------------------------

Sent reset(const std::string& kind, const std::string& id) { return {"RESETVIVALDI" + kind + "OBJECTIDSTATUS", {id}}; }
// Together with reset() this spells the requests a receiver is expected to send. A report that
// changes the value sends the reset first and the update after it, and the lists are compared in
// that order.
Sent update(const std::string& kind, const std::string& id, const std::string& value) {
    return {"UPDATEVIVALDI" + kind + "OBJECTSTATUS", {id, value}};
}

// Controls 10 (on/off, tracked) to 15 (tuner), all awaiting a confirmation;
// CD 16 and track 17; infrared codes 20 (code 33) and 21 (code 34); 900 to
// 904 are acted on.
constexpr const char* kVivaldiSeed =
    "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, CURRENT_VALUE, STATUS_ID, TRACK_FLAG, IS_BOOLEAN, MSP, VALUES_TYPE) "
    "VALUES "
    "(10, 'onoff', 'VIVALDI_ONOFF', '0', 2, 1, 1, '', ''), (11, 'volume', 'VIVALDI_VOLUME', '30', 2, 0, 0, '', '35'),"
    "(12, 'high', 'VIVALDI_HIGH', '50', 2, 0, 0, '', ''), (13, 'low', 'VIVALDI_LOW', 'Abc', 2, 0, 0, '', ''),"
    "(14, 'channel', 'VIVALDI_CHANNEL', '3', 2, 0, 0, '', '4'),"
    "(15, 'tuner', 'VIVALDI_TUNER', '90.0', 2, 0, 0, '', '91.0'),"
    "(16, 'cd', 'VIVALDI_CD', '', 2, 0, 0, '', ''), (17, 'track', 'VIVALDI_TRACK', '', 2, 0, 0, '', ''),"
    "(20, 'ir33', 'VIVALDI_IRCODE', '', 1, 0, 0, '33', ''), (21, 'ir34', 'VIVALDI_IRCODE', '', 1, 0, 0, '34', ''),"
    "(900, 't0', 'TESTTARGET', '', 1, 0, 0, '', ''), (901, 't1', 'TESTTARGET', '', 1, 0, 0, '', ''),"
    "(902, 't2', 'TESTTARGET', '', 1, 0, 0, '', ''), (903, 't3', 'TESTTARGET', '', 1, 0, 0, '', ''),"
    "(904, 't4', 'TESTTARGET', '', 1, 0, 0, '', '');"
    "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, ACTION_VALUE, "
    "ORDER_NUM, ACCESS_MODE, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES "
    "(10, 900, '1', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(10, 901, '0', 'SETVALUE', '$VAL', 2, '', '', 'LOGIC_RELATION'),"
    "(10, 902, '', 'SETVALUE', '$NVAL', 3, '', '', 'LOGIC_RELATION'),"
    "(10, 903, '', 'SETVALUE', '$VAL', 4, '', '', 'VIVALDI_RC_RELATION'),"
    "(10, 904, '', 'SETVALUE', '$VAL', 5, '', '', 'vivaldi_rc_relation'),"
    "(11, 900, '40', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION'),"
    "(11, 901, 'NO-CONDITION', 'SETVALUE', '$NVAL', 2, '', '', 'LOGIC_RELATION'),"
    "(11, 902, 'no-condition', 'SETVALUE', 'literal', 3, '', 'opt-x', 'LOGIC_RELATION'),"
    "(11, 903, '', 'SETVALUE', '$VAL', 4, '', '', 'VIVALDI_RC_RELATION'),"
    "(15, 900, '', 'SETVALUE', '$VAL', 1, '', '', 'LOGIC_RELATION');";

// Runs the seeded controls behind the recording proxy. Statuses go back to 2 only after the core
// has started, so that a later 1 in STATUS_ID proves that a request reset it. Tests compare the
// sent requests first and then, after drained(), the rows.
class VivaldiIntake : public hvratest::IntakeFixture {
protected:
    void SetUp() override {
        IntakeFixture::SetUp();
        // The statements return no rows, so empty output is what success looks like. ASSERT stops
        // the set-up here, as the tests would mean nothing without the seed.
        ASSERT_EQ(sql(kVivaldiSeed), "");
        ASSERT_NO_FATAL_FAILURE(start_recorded_core());
        // The core's start has set the controls idle.
        ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET STATUS_ID = 2 WHERE ID BETWEEN 10 AND 17;"), "");
    }
    // What the request's servant sent, once every servant has ended.
    Sents sent_by(std::string_view request, const std::string& items) {
        EXPECT_EQ(hvracmd(request, items), 0);
        EXPECT_TRUE(idle());
        // The request that was asked for is not part of the expected lists, only what came after
        // it: a CHECKVIVALDIREQUESTS sent by the test starts with UPDATEREQUESTSTATUS, while one
        // sent by a receiver is listed.
        return taken(request);
    }
    // Counts the occurrences in the whole output so far, without overlap, because the search
    // resumes behind each match. The text must not be empty: the search would then find the same
    // position for ever. As the output is never cut, earlier cases of the same test count too.
    size_t lines(const std::string& line) const {
        const std::string all = core_.output();
        size_t n = 0;
        for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + line.size())) ++n;
        return n;
    }
};

// Every report marks the control idle; a change is written, tracked and
// fires: on/off the conditions equal to its value, the others only what has
// no condition; the room controller's own relation never, in its exact
// spelling. An unchanged report (letter case aside) fires nothing.
TEST_F(VivaldiIntake, ReportsResetUpdateAndFireByTheirKind) {
    // The cases build on one another and must keep their order. Control 10 goes from 0 to 1 in the
    // first case, which is what makes the second one unchanged; volume 11 goes from 30 to 40 and
    // then to it's.
    const struct {
        const char* what;
        std::string_view request;
        std::string items;
        Sents sent;
    } cases[] = {
        {"on/off to 1: conditions 1 and none; the RC relation in other letters fires",
         fsmreq::RECEIVEVIVALDIONOFFDATAGRAM, "10|1",
         {reset("ONOFF", "10"), update("ONOFF", "10", "1"),
          {"INSERTTRACKMESSAGE", {"10", "1", "*", "*", "*", "NO-OPTIONALS"}}, fired("900", "1"), fired("902", "0"),
          fired("904", "1")}},
        {"on/off unchanged", fsmreq::RECEIVEVIVALDIONOFFDATAGRAM, "10|1", {reset("ONOFF", "10")}},
        {"volume 40: not the condition 40, the two without one", fsmreq::RECEIVEVIVALDIVOLUMEDATAGRAM, "11|40",
         {reset("VOLUME", "11"), update("VOLUME", "11", "40"), fired("901", "NO-VALUE"),
          fired("902", "literal", "opt-x")}},
        {"volume with a quote", fsmreq::RECEIVEVIVALDIVOLUMEDATAGRAM, "11|it's",
         {reset("VOLUME", "11"), update("VOLUME", "11", "it's"), fired("901", "NO-VALUE"),
          fired("902", "literal", "opt-x")}},
        {"low in other letters: unchanged", fsmreq::RECEIVEVIVALDILOWDATAGRAM, "13|ABC", {reset("LOW", "13")}},
        {"high", fsmreq::RECEIVEVIVALDIHIGHDATAGRAM, "12|55", {reset("HIGH", "12"), update("HIGH", "12", "55")}},
        {"channel", fsmreq::RECEIVEVIVALDICHANNELDATAGRAM, "14|7",
         {reset("CHANNEL", "14"), update("CHANNEL", "14", "7")}},
        {"tuner", fsmreq::RECEIVEVIVALDITUNERDATAGRAM, "15|88.5",
         {reset("TUNER", "15"), update("TUNER", "15", "88.5"), fired("900", "88.5")}},
    };
    // Each case waits for the FIFO before the next begins. Without that, the second on/off report
    // could still be compared with the old 0 and would fire again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sent_by(c.request, c.items), c.sent);
        ASSERT_TRUE(drained());
    }
    // Once per relation that passed the filter: 900, 901, 902 and 904.
    EXPECT_EQ(lines("[hvrad] Automatisms ignored due to on/off status unchanged for object id 10"), 4u);
    EXPECT_TRUE(core_.printed("[hvrad] Receiving datagram from VIVALDIGateway: ObjectID->'11', Payload->'it's'"));
    // Condition and value are both '40' here and the relation is still passed over: volume does
    // not compare them, yet it logs the same "different from" text as on/off.
    EXPECT_TRUE(core_.printed("[hvrad] Releted object ignored due to relation condition '40' different from current "
                              "parent's object status '40' treated as boolean processing object id 11"));
    // For on/off the two are really compared: condition '0' against the reported 1. This is why
    // 901 is missing from the first expected list.
    EXPECT_TRUE(core_.printed("[hvrad] Releted object ignored due to relation condition '0' different from current "
                              "parent's object status '1' treated as boolean processing object id 10"));
    // $NVAL is the opposite of a boolean value: on/off 1 sends 0 to 902. Volume 40 has no
    // opposite, so this line is logged, and the relation still fires, with NO-VALUE as its value.
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivevivaldivolumedatagram error processing object id 11: "
                              "cannot validate '$NVAL' tag with no-boolean value '40'"));
    // The reports set no future value; the tuner's value handler does.
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE, STATUS_ID, VALUES_TYPE FROM HVRAD_OBJECT WHERE ID BETWEEN 10 AND 15 "
                  "ORDER BY ID;"),
              "10|1|1|\n11|it's|1|35\n12|55|1|\n13|Abc|1|\n14|7|1|4\n15|88.5|1|88.5\n");
}

// Refusals answer their code, send nothing and change nothing.
TEST_F(VivaldiIntake, RefusalsChangeNothing) {
    // The codes follow the kind of mistake: 11 for a wrong number of parameters, 12 for an id that
    // is not wholly a number, such as 11abc, and 16 for an id with no object, such as 999.
    const struct {
        std::string_view request;
        std::vector<std::string> params;
        int code;
    } cases[] = {
        {fsmreq::RECEIVEVIVALDIVOLUMEDATAGRAM, {"11"}, 11},
        {fsmreq::RECEIVEVIVALDIONOFFDATAGRAM, {"10", "1", "x"}, 11},
        {fsmreq::RECEIVEVIVALDIVOLUMEDATAGRAM, {"11abc", "1"}, 12},
        {fsmreq::RECEIVEVIVALDITUNERDATAGRAM, {"999", "1"}, 16},
        {fsmreq::RECEIVEVIVALDIRECORDIRCODERESPONSEDATAGRAM, {"20"}, 11},
        {fsmreq::RECEIVEVIVALDIRECORDIRCODERESPONSEDATAGRAM, {"999", "33"}, 16},
        {fsmreq::CHECKVIVALDIREQUESTS, {"20", "VIVALDIRECORDIRCODE"}, 11},
        {fsmreq::UPDATEVIVALDIVOLUMEOBJECTIDSTATUS, {"11"}, 11},
        {fsmreq::RESETVIVALDIVOLUMEOBJECTIDSTATUS, {"11", "2"}, 11},
        {fsmreq::RESETVIVALDIVOLUMEOBJECTIDSTATUS, {"abc"}, 12},
        {fsmreq::UPDATEVIVALDICHANNELOBJECTFUTUREVALUE, {"14"}, 11},
        {fsmreq::RESETVIVALDITUNEROBJECTFUTUREVALUE, {"15", "1", "2"}, 11},
        {fsmreq::UPDATEVIVALDICDOBJECTSTATUS, {"16"}, 11},
    };
    for (const auto& c : cases) {
        // Reading params[0] requires each case to have at least one parameter; a case with an
        // empty list would need another trace text.
        SCOPED_TRACE(std::string(c.request) + " " + c.params[0]);
        EXPECT_EQ(request(c.request, c.params), c.code);
        ASSERT_TRUE(idle());
        EXPECT_EQ(taken(c.request), Sents{});
    }
    // The writes travel through the FIFO after the answer has been given, so reading the rows
    // without waiting could miss a write that should not have happened and let the test pass.
    ASSERT_TRUE(drained());
    // These are the seeded values with STATUS_ID 2 from the set-up. Even the refused infrared and
    // check requests are covered, as they run in the same loop.
    EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE, STATUS_ID, VALUES_TYPE FROM HVRAD_OBJECT WHERE ID BETWEEN 10 AND 17 "
                  "ORDER BY ID;"),
              "10|0|2|\n11|30|2|35\n12|50|2|\n13|Abc|2|\n14|3|2|4\n15|90.0|2|91.0\n16||2|\n17||2|\n");
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_receivevivaldirecordircoderesponsedatagram error too few or too "
                              "much parameters, ObjectID, Payload are needed"));
    // The console line bears the handler's name, which ends in objectstatus_id, while the request
    // is spelled OBJECTIDSTATUS; a search of the log has to use the former.
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_resetvivaldivolumeobjectstatus_id error too few or too much "
                              "parameters: Id is needed"));
}

// The status handlers write what they are asked, quotes as they are; the
// update and the reset of a future value leave the same row.
TEST_F(VivaldiIntake, StatusHandlersWriteTheirColumns) {
    // Rows are read after each request and carry over to the next. Channel 14 gets 10 by reset and
    // then 10 by update, with the same row both times. The tuner's value handler fills
    // CURRENT_VALUE and VALUES_TYPE alike, and value updates leave STATUS_ID at 2.
    const struct {
        std::string_view request;
        std::string items;
        const char* row;  // ID|CURRENT_VALUE|STATUS_ID|VALUES_TYPE afterwards
    } cases[] = {
        {fsmreq::RESETVIVALDIVOLUMEOBJECTIDSTATUS, "11", "11|30|1|35"},
        {fsmreq::UPDATEVIVALDIVOLUMEOBJECTIDSTATUS, "11|1", "11|30|2|35"},
        {fsmreq::UPDATEVIVALDICHANNELOBJECTFUTUREVALUE, "14|9", "14|3|2|9"},
        {fsmreq::RESETVIVALDICHANNELOBJECTFUTUREVALUE, "14|10", "14|3|2|10"},
        {fsmreq::UPDATEVIVALDICHANNELOBJECTFUTUREVALUE, "14|10", "14|3|2|10"},
        {fsmreq::UPDATEVIVALDITUNEROBJECTSTATUS, "15|88.5", "15|88.5|2|88.5"},
        {fsmreq::UPDATEVIVALDICDOBJECTSTATUS, "16|it's", "16|it's|2|"},
        {fsmreq::RESETVIVALDICDOBJECTIDSTATUS, "16", "16|it's|1|"},
        {fsmreq::UPDATEVIVALDITRACKOBJECTSTATUS, "17|12", "17|12|2|"},
        {fsmreq::UPDATEVIVALDIONOFFOBJECTIDSTATUS, "10|1", "10|0|2|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " " + c.items);
        EXPECT_EQ(hvracmd(c.request, c.items), 0);
        ASSERT_TRUE(drained());
        // Takes the id from the first two characters, which holds only because the ids in this
        // table have two digits; a case for 900 would read row 90.
        const std::string id = c.items.substr(0, 2);
        EXPECT_EQ(sql("SELECT ID, CURRENT_VALUE, STATUS_ID, VALUES_TYPE FROM HVRAD_OBJECT WHERE ID = " + id + ";"),
                  std::string(c.row) + "\n");
    }
    // This comes from the reset with items 14|10; the update with the same items logs "Setting"
    // and leaves the value out.
    EXPECT_TRUE(core_.printed("[hvrad] Resetting Halvora object (VIVALDI FUTURE CHANNEL) status (ObjId 14, Value 10)"));
}

// The three requests that answer one pending request, in order: the request is marked 102, its
// response is inserted, and the servant is resumed last, when both writes have been sent. The pid
// is the SERVANT_PID of the request's row.
Sents record_answered(const std::string& request_id, const std::string& object_id, const std::string& pid) {
    return {{"UPDATEREQUESTSTATUS", {request_id, "102"}},
            {"INSERTRESPONSE", {request_id, object_id, "VIVALDIRECORDIRCODERESPONSE", "104"}},
            {"RESUMEPROCESS", {pid}}};
}

// The record check answers only the pending RECORD of that object whose
// code is the reported one, the code compared as a literal whatever it
// holds; a request of another type is passed over. The waiting servants
// here are none of the core's, so each resume is refused and ends the pass.
TEST_F(VivaldiIntake, RecordCheckAnswersTheRequestOfThatCode) {
    // Each row differs from request 2, the match for object 20 and code 33, in one respect: 1 in
    // type, 3 in code, 4 in object, 5 in being at 102 already, and 6 in a code holding a quote,
    // written '3''3' in SQL for 3'3. The pids end in the request's id, so a resume can be traced
    // to its row.
    ASSERT_EQ(sql("INSERT INTO HVRAD_REQUEST (ID, OBJECT_ID, TYPE, STATUS_ID, EXPIREDATETIME, SERVANT_PID, "
                  "PARAM_NUM, CALLER_ID) VALUES "
                  "(1, 20, 'VIVALDIREADCODE', 100, 2000000000, 4001, 0, '33'),"
                  "(2, 20, 'VIVALDIRECORDIRCODE', 100, 2000000000, 4002, 0, '33'),"
                  "(3, 20, 'VIVALDIRECORDIRCODE', 100, 2000000000, 4003, 0, '34'),"
                  "(4, 21, 'VIVALDIRECORDIRCODE', 100, 2000000000, 4004, 0, '33'),"
                  "(5, 20, 'VIVALDIRECORDIRCODE', 102, 2000000000, 4005, 0, '33'),"
                  "(6, 20, 'VIVALDIRECORDIRCODE', 100, 2000000000, 4006, 0, '3''3');"),
              "");
    // Request 2 is used up by the first case, as its status moves to 102. The item 34' OR '1'='1
    // equals no CALLER_ID when taken as one text, so it answers nothing, and request 3 with code
    // 34 stays pending.
    const struct {
        const char* what;
        std::string_view request;
        std::string items;
        Sents sent;
    } cases[] = {
        {"code 33 of object 20; the type sent is not what counts", fsmreq::CHECKVIVALDIREQUESTS,
         "20|ANYTHING|33", record_answered("2", "20", "4002")},
        {"a code with a quote", fsmreq::CHECKVIVALDIREQUESTS, "20|VIVALDIRECORDIRCODE|3'3",
         record_answered("6", "20", "4006")},
        {"a quote that would end the literal", fsmreq::CHECKVIVALDIREQUESTS, "20|VIVALDIRECORDIRCODE|34' OR '1'='1",
         {}},
        {"an object id that is no number", fsmreq::CHECKVIVALDIREQUESTS, "abc|VIVALDIRECORDIRCODE|34", {}},
        {"the gateway's report sends the check", fsmreq::RECEIVEVIVALDIRECORDIRCODERESPONSEDATAGRAM, "21|33",
         [] {
             // The receiver's own request comes first and the steps of the check it sets off
             // follow. The type is supplied by the receiver, since the report carries only the
             // object and the code.
             Sents s = {{"CHECKVIVALDIREQUESTS", {"21", "VIVALDIRECORDIRCODE", "33"}}};
             for (auto& step : record_answered("4", "21", "4004")) s.push_back(step);
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The sizes are compared before is_permutation because that form reads as many expected
        // entries as were sent, and a longer sent list would run past the end. With unequal sizes
        // the plain comparison below fails and prints both lists.
        Sents sent = sent_by(c.request, c.items);
        // The check answers its receiver before it answers the request: the
        // two servants' requests may interleave.
        if (c.request == fsmreq::RECEIVEVIVALDIRECORDIRCODERESPONSEDATAGRAM && sent.size() == c.sent.size())
            EXPECT_TRUE(std::is_permutation(sent.begin(), sent.end(), c.sent.begin())) << ::testing::PrintToString(sent);
        else
            EXPECT_EQ(sent, c.sent);
    }
    ASSERT_TRUE(drained());
    // Requests 2, 4 and 6 moved from 100 to 102, one for each answered case. Request 5 was at 102
    // from the seed, so it proves nothing here; its missing response below does.
    EXPECT_EQ(sql("SELECT ID, STATUS_ID FROM HVRAD_REQUEST ORDER BY ID;"), "1|100\n2|102\n3|100\n4|102\n5|102\n6|102\n");
    EXPECT_EQ(sql("SELECT REQUEST_ID, OBJECT_ID, TYPE, STATUS_ID FROM HVRAD_RESPONSE ORDER BY REQUEST_ID;"),
              "2|20|VIVALDIRECORDIRCODERESPONSE|104\n4|21|VIVALDIRECORDIRCODERESPONSE|104\n"
              "6|20|VIVALDIRECORDIRCODERESPONSE|104\n");
    // Request 1 is pending for the same object with the same code 33. Its type alone keeps it from
    // being answered, and it is logged instead of ending the search, since request 2 is still
    // reached.
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_checkvivaldirequests error: unsupported pending request type "
                              "'VIVALDIREADCODE' for object 20"));
    // The refused resume is only logged: the check itself still answered 0, which sent_by()
    // requires, and the request and response written before it remain.
    EXPECT_TRUE(core_.printed("FSMCoreFunctions->fsm_checkvivaldirequests error processing object id 20: cannot send "
                              "request 'RESUMEPROCESS' onto fsmcommand socket. The return value is 21"));
    EXPECT_TRUE(core_.printed("[hvrad] Checking for request matching with: ObjId->'20', Type->'ANYTHING', "
                              "Payload->'33'"));
    // Here a text that is no number is not refused with 12 as it is for the status requests. It
    // simply matches no request, and the answer is 0.
    EXPECT_TRUE(core_.printed("[hvrad] No pending REQUEST matching with object id = 'abc'"));
    EXPECT_TRUE(core_.printed("[hvrad] Receiving datagram from VIVALDIGateway (record IDCode response): "
                              "ObjectID->'21', Payload->'33'"));
}

// ---- The RECORD of an infrared code, and a command's status, end to end ------------------

class VivaldiWithGateway : public hvratest::IntakeFixture {
protected:
    // Central 1 and room controller 30 (RC20 7) on section VIVSEC; volume 11
    // of that controller; infrared code 20 (code 33).
    void SetUp() override {
        IntakeFixture::SetUp();
        // The MSP of object 20 is its code, which must come out as IRCode_Number at the gateway
        // and as CALLER_ID in the pending request. Volume 11 starts with 30 both as current and as
        // future value, so a later difference comes from the test's command.
        ASSERT_EQ(sql("INSERT INTO HVRAD_COMMUNICATION_SECTION (ID, NAME, TYPE) VALUES (5, 'VIVSEC', 'BUS');"
                      "INSERT INTO HVRAD_OBJECT (ID, NAME, TYPE, MSP, CURRENT_VALUE, VALUES_TYPE, STATUS_ID, "
                      "COMMUNICATIONSECTION_ID, IS_WRITABLE) VALUES "
                      "(1, 'giove', 'VIVALDI_CENTRAL', '1', '', '', 1, 5, 1),"
                      "(30, 'rc20', 'VIVALDI_RC20', '7', '', '', 1, 5, 1),"
                      "(11, 'volume', 'VIVALDI_VOLUME', '', '30', '30', 1, 5, 1),"
                      "(20, 'ir33', 'VIVALDI_IRCODE', '33', '', '', 1, 5, 1);"
                      "INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, ORDER_NUM, "
                      "RELATION_WEB_TIPOLOGY) VALUES (30, 11, 1, 'VIVALDI_RC_RELATION');"),
                  "");
        // The gateway listens before the core starts, so that the first command finds it. It
        // accepts what it receives but never reports a learned code; the tests send that report
        // themselves.
        ASSERT_NO_FATAL_FAILURE(vivaldi_.start(ghvra_vivaldicommand_socket_file, "Response Status: VIVG-0000\n\n"));
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
    }
    // The RECORD has reached the gateway, its request registered before.
    ::testing::AssertionResult recording() {
        if (!vivaldi_.received(1)) return ::testing::AssertionFailure() << "no command at the gateway";
        const std::string sent = vivaldi_.requests()[0];
        // Comparing find() with 0 demands that the command begin with these lines, whereas the
        // code's line may stand anywhere after them.
        if (sent.find("Request: SENDVIVALDIRECORDIRCODEDATAGRAM\nSectionName: VIVSEC\nCentralNumber: 1\n") != 0 ||
            sent.find("IRCode_Number: 33\n") == std::string::npos)
            return ::testing::AssertionFailure() << sent;
        // If the code were reported before this row exists, the check would find nothing pending
        // and the RECORD would run to its expiry although the right code had come.
        return eventually("SELECT OBJECT_ID, TYPE, STATUS_ID, CALLER_ID FROM HVRAD_REQUEST;",
                          "20|VIVALDIRECORDIRCODE|100|33\n");
    }

    hvratest::FakeGateway vivaldi_;
};

// The learned code answers the RECORD: 0, its request and response gone.
TEST_F(VivaldiWithGateway, LearnedCodeAnswersTheRecord) {
    // The RECORD gets its answer only once the code is reported, so it has to run beside the test:
    // act() starts it here, and answered() collects its result after the report.
    auto record = act("20", "RECORD", "NO-VALUE");
    ASSERT_TRUE(recording());
    EXPECT_EQ(hvracmd(fsmreq::RECEIVEVIVALDIRECORDIRCODERESPONSEDATAGRAM, "20|33"), 0);
    EXPECT_TRUE(answered(record, 0));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_REQUEST;", "0\n"));
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_RESPONSE;", "0\n"));
}

// A gateway that reports no code, or another one, leaves the RECORD to its
// expiry: 20.
TEST_F(VivaldiWithGateway, RecordWithoutItsCodeExpires) {
    auto record = act("20", "RECORD", "NO-VALUE");
    ASSERT_TRUE(recording());
    // The receiver answers 0 whether or not a request matched; that 34 is not the awaited 33 shows
    // only in the RECORD's own answer.
    EXPECT_EQ(hvracmd(fsmreq::RECEIVEVIVALDIRECORDIRCODERESPONSEDATAGRAM, "20|34"), 0);
    EXPECT_TRUE(answered(record, 20));
    // No response was written for the other code, so none can be left over to answer a later
    // RECORD.
    EXPECT_TRUE(eventually("SELECT COUNT(*) FROM HVRAD_RESPONSE;", "0\n"));
}

// The engine's status request reaches its handler (the id and the central
// number), and the control's next report marks it idle again without
// touching the future value the command left.
TEST_F(VivaldiWithGateway, CommandAwaitsTheNextReport) {
    auto increase = act("11", "INCREASE", "NO-VALUE");
    EXPECT_TRUE(answered(increase, 0));
    // The command writes only the future value, 30 raised to 35, and status 2; CURRENT_VALUE waits
    // for the report. Seeing this row first also ensures that the status write cannot land after
    // the reset that the report causes.
    EXPECT_TRUE(eventually("SELECT STATUS_ID, VALUES_TYPE FROM HVRAD_OBJECT WHERE ID = 11;", "2|35\n"));
    EXPECT_EQ(hvracmd(fsmreq::RECEIVEVIVALDIVOLUMEDATAGRAM, "11|35"), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE, STATUS_ID, VALUES_TYPE FROM HVRAD_OBJECT WHERE ID = 11;",
                           "35|1|35\n"));
}

}  // namespace

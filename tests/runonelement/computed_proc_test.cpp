// LOGIC, CONDITION, math, integrator, adder and trigger objects through the
// real core (whose servants run the engine), the main and track managers on
// fixture databases, and the recording proxy in front of the core: what is
// stored, what is fired, what is tracked, and what a failure after the answer
// leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DBManagerTrack.h"
#include "dbsettings_core.h"
#include "fsmcore_requests.h"
#include "model_fixture.h"
#include "recording_proxy.h"

using namespace coretest;
using hvratest::wait_until;

namespace {

class ComputedObjects : public TrackedModelFixture {
protected:
    void TearDown() override {
        proxy_ = hvratest::RecordingProxy();
        TrackedModelFixture::TearDown();
    }
    void start_all() {
        ASSERT_NO_FATAL_FAILURE(start_track_manager());
        ASSERT_NO_FATAL_FAILURE(start_manager_and_core());
        proxy_ = hvratest::RecordingProxy::start(ghvra_fsmcommand_socket_file, "/tmp/core-requests");
    }

    static int roe(const std::string& id, const std::string& operation, const std::string& payload,
                   const std::string& optionals = "NO-OPTIONALS") {
        return request(fsmreq::SERVICE_RUNONELEMENT, {id, operation, payload, optionals, "NO-HASHCODE", "WEB"});
    }
    // Objects by (id, TYPE, CURRENT_VALUE, NAME, MSP, MIN_VALUE, MAX_VALUE, VALUES_TYPE, TRACK_FLAG).
    static void objects(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT (ID, TYPE, CURRENT_VALUE, NAME, MSP, MIN_VALUE, MAX_VALUE, "
                      "VALUES_TYPE, TRACK_FLAG) VALUES " +
                      rows + ";"),
                  "");
    }
    // Relations by (parent, child, condition, action, value, order, optional, web tipology).
    static void relations(const std::string& rows) {
        ASSERT_EQ(sql("INSERT INTO HVRAD_OBJECT_RELATION (PARENTOBJ_ID, CHILDOBJ_ID, RELATION_CONDITION, ACTION, "
                      "ACTION_VALUE, ORDER_NUM, OPTIONAL, RELATION_WEB_TIPOLOGY) VALUES " +
                      rows + ";"),
                  "");
    }
    static std::string values_of(const std::string& ids) {
        return "SELECT ID, CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID IN (" + ids + ") ORDER BY ID;";
    }
    std::vector<std::string> fired_to(const std::string& id) const {
        return proxy_.joined_for(fsmreq::SERVICE_RUNONELEMENT, id);
    }
    // The recorded requests `name` whose first value is `id`.
    size_t sent_for(std::string_view name, const std::string& id) const {
        size_t n = 0;
        for (const auto& r : proxy_.named(name))
            if (!r.params.empty() && r.params[0] == id) ++n;
        return n;
    }
    static std::string tracks() {
        if (dbmanager_track_flush_request(ghvra_database_trk_internet_port, "DB-FLUSH", "0", 2) != 0) return "flush failed";
        return sql("SELECT TRACKED_OBJID, TRACKED_OBJVALUE FROM HVRAD_TRACK ORDER BY ID;", kWorkingTrackDb);
    }

    hvratest::RecordingProxy proxy_;
};

// Operands bound with "$VAL", "$NVAL" and a regular expression; the result is
// stored, tracked and fired on every evaluation, also when it does not change.
TEST_F(ComputedObjects, LogicStoresAndCascadesEveryEvaluation) {
    ASSERT_NO_FATAL_FAILURE(objects("(50, 'LOGIC', '', 'logic', '51 AND  52 AND 53', '', '', '', 1), "
                                    "(51, 'CLOCK', '1', 'a', '', '', '', '', 0), "
                                    "(52, 'CLOCK', '0', 'b', '', '', '', '', 0), "
                                    "(53, 'CLOCK', 'on', 'c', '', '', '', '', 0), "
                                    "(54, 'CLOCK', '-', 'child', '', '', '', '', 0), "
                                    "(55, 'CLOCK', '1', 'unbound', '', '', '', '', 0), "
                                    "(56, 'LOGIC', 'old', 'broken', '51 AND 55', '', '', '', 0)"));
    ASSERT_NO_FATAL_FAILURE(relations("(51, 50, 'NO-CONDITION', 'EVALUATE', '$VAL', 0, '', 'LOGIC_RELATION'), "
                                      "(52, 50, 'NO-CONDITION', 'EVALUATE', '$NVAL', 0, '', 'LOGIC_RELATION'), "
                                      "(53, 50, 'NO-CONDITION', 'EVALUATE', 'ON|on', 0, '', 'LOGIC_RELATION'), "
                                      "(51, 56, 'NO-CONDITION', 'EVALUATE', '$VAL', 0, '', 'LOGIC_RELATION'), "
                                      "(55, 56, 'NO-CONDITION', 'EVALUATE', '$VAL', 0, '', 'EIBGROUPOBJECT_RELATION'), "
                                      "(50, 54, 'NO-CONDITION', 'SETVALUE', '$NVAL', 0, '', 'LOGIC_RELATION')"));
    ASSERT_NO_FATAL_FAILURE(start_all());

    EXPECT_EQ(roe("50", "EVALUATE", "NO-PAYLOAD"), 0);
    EXPECT_TRUE(eventually(values_of("50, 54"), "50|1\n54|0\n"));
    EXPECT_EQ(roe("50", "EVALUATE", "NO-PAYLOAD"), 0);
    EXPECT_TRUE(wait_until([&] { return fired_to("54").size() == 2; }));
    EXPECT_EQ(sent_for(fsmreq::UPDATELOGICOBJECTVALUE, "50"), 2u);

    ASSERT_EQ(sql("UPDATE HVRAD_OBJECT SET CURRENT_VALUE = 'off' WHERE ID = 53;"), "");
    EXPECT_EQ(roe("50", "EVALUATE", "NO-PAYLOAD"), 0);
    EXPECT_TRUE(eventually(values_of("50, 54"), "50|0\n54|1\n"));
    EXPECT_EQ(fired_to("54").back(), "54|SETVALUE|1|NO-OPTIONALS|NO-HASHCODE|SERVICE");

    // An operand without its LOGIC_RELATION row: answered 0, nothing written.
    EXPECT_EQ(roe("56", "EVALUATE", "NO-PAYLOAD"), 0);
    EXPECT_TRUE(hvratest::wait_for_syslog("error processing object id 56: operator value not found for logic operator "
                                          "#55#, the logic evaluation cannot continue"));
    EXPECT_EQ(sent_for(fsmreq::UPDATELOGICOBJECTVALUE, "56"), 0u);
    EXPECT_EQ(sql(values_of("56")), "56|old\n");
    EXPECT_TRUE(wait_until([&] { return tracks() == "50|1\n50|1\n50|0\n"; })) << tracks();
}

// A condition stores and fires only on a change, and tracks every calculation.
TEST_F(ComputedObjects, ConditionFiresOnChangeAndTracksEveryCalculation) {
    ASSERT_NO_FATAL_FAILURE(objects("(60, 'CONDITION', '0', 'warm', '>(', '21', '', '', 1), "
                                    "(61, 'CLOCK', '-', 'child', '', '', '', '', 0), "
                                    "(62, 'CONDITION', '0', 'range', '$63.VAL []', '10', '$64.VAL', '', 0), "
                                    "(63, 'CLOCK', '20', 'x', '', '', '', '', 0), "
                                    "(64, 'CLOCK', '20', 'r', '', '', '', '', 0), "
                                    "(65, 'CONDITION', '0', 'no r', '$63.VAL ()', '10', '', '', 0)"));
    ASSERT_NO_FATAL_FAILURE(relations("(60, 61, 'NO-CONDITION', 'SETVALUE', '$VAL', 0, '', 'LOGIC_RELATION')"));
    ASSERT_NO_FATAL_FAILURE(start_all());

    EXPECT_EQ(roe("60", "CALCULATE", "21.5"), 0);
    EXPECT_TRUE(eventually(values_of("60, 61"), "60|1\n61|1\n"));
    EXPECT_EQ(roe("60", "CALCULATE", "22"), 0);
    EXPECT_TRUE(wait_until([&] { return tracks() == "60|1\n60|1\n"; }));
    EXPECT_EQ(fired_to("61").size(), 1u);
    EXPECT_EQ(sent_for(fsmreq::UPDATELOGICCONDITIONOBJECTVALUE, "60"), 1u);

    EXPECT_EQ(roe("60", "CALCULATE", "NO-PAYLOAD"), 0);
    EXPECT_TRUE(hvratest::wait_for_syslog("error processing object id 60: cannot convert current value 'NO-PAYLOAD' "
                                          "(cvalue) into numeric value to make a comparison"));

    EXPECT_EQ(roe("62", "CALCULATE", "NO-PAYLOAD"), 0);  // references for the value and both limits
    EXPECT_TRUE(eventually(values_of("62"), "62|1\n"));
    EXPECT_EQ(roe("65", "CALCULATE", "NO-PAYLOAD"), 0);
    EXPECT_TRUE(hvratest::wait_for_syslog("error processing object id 65: empty reference value into Max_Value: "
                                          "impossible to make the request comparison"));
    EXPECT_EQ(sent_for(fsmreq::UPDATELOGICCONDITIONOBJECTVALUE, "65"), 0u);
}

// Math objects: checks before the answer, a division by zero after it
// leaving a user-log entry, a reference rounded first, and only the logic
// typologies fired, judged against the request's Payload.
TEST_F(ComputedObjects, MathObjects) {
    ASSERT_NO_FATAL_FAILURE(objects("(70, 'COMBINATORIALMATHOBJECT', '7', 'it''s math', '5 / 0', '', '', 'NUMERIC', 0), "
                                    "(71, 'COMBINATORIALMATHOBJECT', '0', 'm', '$72.VAL * 2', '', '', 'NUMERIC', 1), "
                                    "(72, 'CLOCK', '21.5', 'operand', '', '', '', '', 0), "
                                    "(73, 'COMBINATORIALMATHOBJECT', '0', 'word', '5 x 2', '', '', 'NUMERIC', 0), "
                                    "(74, 'COMBINATORIALMATHOBJECT', '0', 'type', '1 + 1', '', '', 'REAL', 0), "
                                    "(75, 'COMBINATORIALMATHOBJECT', '0', 'f', '10 / 4', '', '', 'floating', 0), "
                                    "(76, 'CLOCK', '-', 'logic child', '', '', '', '', 0), "
                                    "(77, 'CLOCK', '-', 'group child', '', '', '', '', 0), "
                                    "(78, 'CLOCK', '-', 'conditioned', '', '', '', '', 0), "
                                    "(79, 'COMBINATORIALMATHOBJECT', '0', 'empty', '', '', '', 'NUMERIC', 0)"));
    ASSERT_NO_FATAL_FAILURE(relations("(71, 76, 'NO-CONDITION', 'SETVALUE', '$VAL', 0, '', 'LOGIC_RELATION'), "
                                      "(71, 77, 'NO-CONDITION', 'SETVALUE', '$VAL', 1, '', 'EIBGROUPOBJECT_RELATION'), "
                                      "(71, 78, '1', 'SETVALUE', '$NVAL', 2, '', 'LOGIC_CONDITION_RELATION')"));
    ASSERT_NO_FATAL_FAILURE(start_all());

    EXPECT_EQ(roe("73", "EVALUATE", "x"), 12);
    EXPECT_EQ(roe("74", "EVALUATE", "x"), 12);
    EXPECT_EQ(roe("79", "EVALUATE", "x"), 16);
    EXPECT_EQ(roe("70", "EVALUATE", "x"), 0);
    EXPECT_TRUE(eventually("SELECT TYPE, MESSAGE, POSTER FROM HVRA_LOG;",
                           "NOTIFY_VIDEO|_HVRA_DBCONSTANT_MATHOPERATOR_ERROR_DIVISIONBYZERO it's math|70\n"));
    EXPECT_EQ(roe("75", "EVALUATE", "x"), 0);
    EXPECT_TRUE(eventually(values_of("75"), "75|    2.500\n"));

    EXPECT_EQ(roe("71", "EVALUATE", "0"), 0);  // the condition "1" is judged against the Payload
    EXPECT_TRUE(eventually(values_of("71, 76"), "71|44\n76|44\n"));
    EXPECT_EQ(roe("71", "EVALUATE", "1"), 0);
    EXPECT_TRUE(eventually(values_of("78"), "78|$NVAL\n"));
    EXPECT_TRUE(fired_to("77").empty());

    EXPECT_EQ(roe("71", "RESET", "1"), 0);  // RESET fires with the Payload, "$NVAL" negating it
    EXPECT_TRUE(eventually(values_of("71, 76, 78"), "71|0\n76|1\n78|0\n"));
    EXPECT_EQ(sql(values_of("70, 73, 74")), "70|7\n73|0\n74|0\n");
    EXPECT_TRUE(wait_until([&] { return tracks() == "71|44\n71|44\n71|0\n"; })) << tracks();
}

// Integrators and adders: the rectangle rule with the old f(t), "NO-CHANGE"
// keeping MSP, the 32-bit range refused with 30, and relations with a
// condition or "$NVAL" skipped while the others fire with their Optional.
TEST_F(ComputedObjects, IntegratorsAndAdders) {
    ASSERT_NO_FATAL_FAILURE(
        objects("(80, 'INTEGRATOR', '10', 'i', '3', CAST(strftime('%s', 'now') AS INTEGER) - 100, 'NO-VALUE', "
                "'INTEGER', 0), "
                "(81, 'CLOCK', '-', 'conditioned', '', '', '', '', 0), "
                "(82, 'CLOCK', '-', 'negated', '', '', '', '', 0), "
                "(83, 'CLOCK', '-', 'fired', '', '', '', '', 0), "
                "(84, 'INTEGRATOR', '0', 'big', '2', '0', 'NO-VALUE', 'INTEGER', 0), "
                "(85, 'ADDER', '7', 'adder', '', '', '', '', 1), "
                "(86, 'ADDER', '2147483647', 'full', '', '', '', '', 0), "
                "(87, 'ADDER', '7.5', 'bad', '', '', '', '', 0), "
                "(88, 'INTEGRATOR', '0', 'real', '1.5', CAST(strftime('%s', 'now') AS INTEGER) - 10, '0.5', "
                "'REAL', 0), "
                "(89, 'INTEGRATOR', '0', 'typeless', '1', '0', 'NO-VALUE', 'integer', 0)"));
    ASSERT_NO_FATAL_FAILURE(relations("(80, 81, '1', 'SETVALUE', '$VAL', 0, '', ''), "
                                      "(80, 82, 'NO-CONDITION', 'SETVALUE', '$NVAL', 1, '', ''), "
                                      "(80, 83, 'NO-CONDITION', 'SETVALUE', '$VAL', 2, 'opt', ''), "
                                      "(85, 83, 'NO-CONDITION', 'SETVALUE', '$VAL', 0, '', '')"));
    ASSERT_NO_FATAL_FAILURE(start_all());

    EXPECT_EQ(roe("84", "INTEGRATE", "NO-CHANGE"), 30);
    EXPECT_EQ(roe("89", "INTEGRATE", "NO-CHANGE"), 12);
    EXPECT_EQ(roe("80", "INTEGRATE", "x"), 12);
    // The last integration's time, set just before the request: a slow start
    // (under emulation) must not lengthen the interval.
    const auto integrated_ago = [](const std::string& id, int seconds) {
        return sql("UPDATE HVRAD_OBJECT SET MIN_VALUE = CAST(strftime('%s', 'now') AS INTEGER) - " +
                   std::to_string(seconds) + " WHERE ID = " + id + ";");
    };
    ASSERT_EQ(integrated_ago("80", 100), "");
    EXPECT_EQ(roe("80", "INTEGRATE", "5"), 0);
    // 100 s (or one more when the second turned) at f(t) 3 on top of 10.
    EXPECT_TRUE(wait_until([&] {
        const std::string v = sql("SELECT CURRENT_VALUE, MSP FROM HVRAD_OBJECT WHERE ID = 80;");
        return v == "310.000|5\n" || v == "313.000|5\n";
    }));
    const std::string integral = sql("SELECT CURRENT_VALUE FROM HVRAD_OBJECT WHERE ID = 80;").substr(0, 7);
    EXPECT_TRUE(eventually(values_of("83"), "83|" + integral + "\n"));
    EXPECT_EQ(fired_to("83"), std::vector<std::string>{"83|SETVALUE|" + integral + "|opt|NO-HASHCODE|SERVICE"});
    EXPECT_TRUE(fired_to("81").empty());
    EXPECT_TRUE(fired_to("82").empty());
    EXPECT_TRUE(hvratest::wait_for_syslog("Boolean filter (1) inserted onto automatism with object 81, but unsupported "
                                          "for integrators"));
    ASSERT_EQ(integrated_ago("88", 10), "");
    EXPECT_EQ(roe("88", "INTEGRATE", "NO-CHANGE"), 0);
    EXPECT_TRUE(wait_until([&] {
        const std::string v = sql("SELECT CURRENT_VALUE, MSP FROM HVRAD_OBJECT WHERE ID = 88;");
        return v == "7.500|1.5\n" || v == "8.250|1.5\n";
    }));

    EXPECT_EQ(roe("86", "ADD", "1"), 30);
    EXPECT_EQ(roe("87", "ADD", "1"), 12);
    EXPECT_EQ(roe("85", "ADD", "2.9"), 0);
    EXPECT_TRUE(eventually(values_of("85, 86, 87"), "85|9\n86|2147483647\n87|7.5\n"));
    EXPECT_TRUE(eventually(values_of("83"), "83|9\n"));
    EXPECT_EQ(roe("85", "RESET", "-4"), 0);
    EXPECT_TRUE(eventually(values_of("85"), "85|-4\n"));
    EXPECT_EQ(roe("80", "RESET", "0", "1700000000"), 0);
    EXPECT_TRUE(eventually("SELECT CURRENT_VALUE, MIN_VALUE, MSP FROM HVRAD_OBJECT WHERE ID = 80;",
                           "0|1700000000|5\n"));
    EXPECT_TRUE(wait_until([&] { return tracks() == "85|9\n85|-4\n"; })) << tracks();
}

TEST_F(ComputedObjects, TriggerStoresItsPayload) {
    ASSERT_NO_FATAL_FAILURE(objects("(90, 'TRIGGER_OBJECT', '', 'trigger', '', '', '', '', 1), "
                                    "(91, 'CLOCK', 'untouched', 'other', '', '', '', '', 0)"));
    ASSERT_NO_FATAL_FAILURE(relations("(90, 91, 'NO-CONDITION', 'SETVALUE', '$VAL', 0, '', '')"));
    ASSERT_NO_FATAL_FAILURE(start_all());
    EXPECT_EQ(roe("90", "SETVALUE", "it's on"), 0);
    EXPECT_TRUE(eventually(values_of("90, 91"), "90|it's on\n91|untouched\n"));
    EXPECT_EQ(request(fsmreq::UPDATETRIGGEROBJECTVALUE, {"90"}), 11);
    EXPECT_TRUE(fired_to("91").empty());
}

}  // namespace

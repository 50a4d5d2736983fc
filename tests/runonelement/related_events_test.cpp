// The decision for one relation under each firing policy, and the small
// checks of the related-events share (no processes: what is sent is read
// from the decision).
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "related_events.h"
#include "utility.h"

namespace {

hvrad_object_relation relation(int child, std::string condition, std::string action_value,
                               std::string typology = "NO-VALUE", std::string optional = "NO-VALUE",
                               std::string action = "SETVALUE") {
    hvrad_object_relation r;
    r.Obj_Id = child;
    r.Relation_Condition = std::move(condition);
    r.Action = std::move(action);
    r.Action_Value = std::move(action_value);
    r.Web_Tipology = std::move(typology);
    r.Optional = std::move(optional);
    return r;
}

RelatedFiringInput input(std::string_view value, bool boolean = true, std::string_view caller = "SERVICE") {
    RelatedFiringInput in;
    in.object_id = 10;
    in.new_value = value;
    in.val_value = value;
    in.call_source = caller;
    in.parent_boolean = boolean;
    return in;
}

using Values = std::array<std::string, 6>;

struct Case {
    const char* what;
    RelatedFiringPolicy policy;
    hvrad_object_relation relation;
    RelatedFiringInput input;
    RelationVerdict verdict;
    Values values = {};  // when the verdict is Fire
    bool nval_not_boolean = false;
};

TEST(RelatedFiring, DecisionsByPolicy) {
    RelatedFiringPolicy logic;
    logic.relations = RelationsTaken::LogicTypologies;
    RelatedFiringPolicy not_caller;
    not_caller.skip_caller = true;
    RelatedFiringPolicy equality;
    equality.condition = ConditionRule::Equality;
    RelatedFiringPolicy no_condition_only;
    no_condition_only.condition = ConditionRule::NoConditionOnly;
    no_condition_only.values = ValueRule::ValNvalRefused;
    no_condition_only.optionals = OptionalsRule::RelationOptional;
    RelatedFiringPolicy exact;
    exact.condition = ConditionRule::ExactCaseKept;
    exact.values = ValueRule::Unchanged;
    RelatedFiringPolicy val_only;
    val_only.values = ValueRule::ValOnly;
    RelatedFiringPolicy virtual_object;
    virtual_object.skip_caller = true;
    virtual_object.condition = ConditionRule::Equality;
    virtual_object.values = ValueRule::NvalWhenBoolean;
    virtual_object.optionals = OptionalsRule::FromVirtualObject;
    virtual_object.call_source = CallSourceRule::ObjectId;
    RelatedFiringPolicy pattern;
    pattern.values = ValueRule::CanonicalPattern;
    RelatedFiringPolicy stoppable;
    stoppable.condition = ConditionRule::None;
    stoppable.values = ValueRule::Unchanged;
    stoppable.optionals = OptionalsRule::CanStopBy;
    RelatedFiringPolicy remotable;
    remotable.relations = RelationsTaken::NotRemotableInterface;
    RelatedFiringPolicy echobus;
    echobus.relations = RelationsTaken::NotEchobusZone;

    const Values fired_val = {"11", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"};
    const Case cases[] = {
        {"canonical $VAL", kCanonicalFiring, relation(11, "NO-CONDITION", "$VAL"), input("1"), RelationVerdict::Fire,
         fired_val},
        {"condition word in another case", kCanonicalFiring, relation(11, "no-condition", "$val"), input("1"),
         RelationVerdict::Fire, fired_val},
        {"condition on a non-boolean parent", kCanonicalFiring, relation(11, "1", "$VAL"), input("1", false),
         RelationVerdict::ConditionFails},
        {"condition differs", kCanonicalFiring, relation(11, "1", "$VAL"), input("0"), RelationVerdict::ConditionFails},
        {"condition in another case", kCanonicalFiring, relation(11, "on", "x"), input("ON"), RelationVerdict::Fire,
         {"11", "SETVALUE", "x", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}},
        {"$NVAL of 0", kCanonicalFiring, relation(11, "NO-CONDITION", "$NVAL"), input("0"), RelationVerdict::Fire,
         {"11", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}},
        {"$NVAL of 1", kCanonicalFiring, relation(11, "NO-CONDITION", "$NVAL"), input("1"), RelationVerdict::Fire,
         {"11", "SETVALUE", "0", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}},
        {"$NVAL of 2", kCanonicalFiring, relation(11, "NO-CONDITION", "$NVAL"), input("2"), RelationVerdict::Fire,
         {"11", "SETVALUE", "NO-VALUE", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}, true},
        {"logic typology taken", logic, relation(11, "NO-CONDITION", "$VAL", "LOGIC_RELATION"), input("1"),
         RelationVerdict::Fire, fired_val},
        {"logic typologies compared with case kept", logic, relation(11, "NO-CONDITION", "$VAL", "logic_relation"),
         input("1"), RelationVerdict::NotTaken},
        {"the caller is left out", not_caller, relation(11, "NO-CONDITION", "$VAL"), input("1", true, "11"),
         RelationVerdict::NotTaken},
        {"another caller is not", not_caller, relation(11, "NO-CONDITION", "$VAL"), input("1", true, "12"),
         RelationVerdict::Fire, fired_val},
        {"equality without the boolean test", equality, relation(11, "abc", "$VAL"), input("ABC", false),
         RelationVerdict::Fire, {"11", "SETVALUE", "ABC", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}},
        {"only NO-CONDITION: another is refused", no_condition_only, relation(11, "1", "$VAL"), input("1"),
         RelationVerdict::ConditionRefused},
        {"only NO-CONDITION: $NVAL refused", no_condition_only, relation(11, "NO-CONDITION", "$NVAL"), input("1"),
         RelationVerdict::NvalRefused},
        {"only NO-CONDITION: the relation's optional", no_condition_only,
         relation(11, "NO-CONDITION", "$VAL", "NO-VALUE", "opt=1"), input("5"), RelationVerdict::Fire,
         {"11", "SETVALUE", "5", "opt=1", "NO-HASHCODE", "SERVICE"}},
        {"exact condition, case kept", exact, relation(11, "Open", "$VAL"), input("OPEN"),
         RelationVerdict::ConditionFails},
        {"exact condition sends Action_Value unchanged", exact, relation(11, "Open", "$VAL"), input("Open"),
         RelationVerdict::Fire, {"11", "SETVALUE", "$VAL", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}},
        {"$VAL only: $NVAL travels as written", val_only, relation(11, "NO-CONDITION", "$NVAL"), input("1"),
         RelationVerdict::Fire, {"11", "SETVALUE", "$NVAL", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}},
        {"virtual object: its id as caller and optionals", virtual_object, relation(11, "NO-CONDITION", "$NVAL"),
         input("1"), RelationVerdict::Fire, {"11", "SETVALUE", "0", "FROM-VIRTUALOBJ-10", "NO-HASHCODE", "10"}},
        {"virtual object: no negation when not boolean", virtual_object, relation(11, "NO-CONDITION", "$NVAL"),
         input("1", false), RelationVerdict::Fire,
         {"11", "SETVALUE", "NO-VALUE", "FROM-VIRTUALOBJ-10", "NO-HASHCODE", "10"}, true},
        {"pattern that matches", pattern, relation(11, "NO-CONDITION", "^1"), input("12"), RelationVerdict::Fire,
         {"11", "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}},
        {"pattern that does not match", pattern, relation(11, "NO-CONDITION", "^2"), input("12"),
         RelationVerdict::Fire, {"11", "SETVALUE", "0", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}},
        {"pattern that does not compile is sent as written", pattern, relation(11, "NO-CONDITION", "("),
         input("12"), RelationVerdict::Fire, {"11", "SETVALUE", "(", "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}},
        {"stoppable scenario", stoppable, relation(11, "7", "ON"), input("x"), RelationVerdict::Fire,
         {"11", "SETVALUE", "ON", "CAN-STOP-BY-10", "NO-HASHCODE", "SERVICE"}},
        {"remotable: CHANGEVALUE left out", remotable,
         relation(11, "NO-CONDITION", "$VAL", "NO-VALUE", "NO-VALUE", "CHANGEVALUE"), input("1"),
         RelationVerdict::NotTaken},
        {"remotable: its own typology left out", remotable,
         relation(11, "NO-CONDITION", "$VAL", "REMOTABLEINTERFACE_RELATION"), input("1"), RelationVerdict::NotTaken},
        {"echobus zone typology left out", echobus, relation(11, "NO-CONDITION", "$VAL", "ECHOBUSZONE_RELATION"),
         input("1"), RelationVerdict::NotTaken},
        {"a value beyond a slot is refused, not cut", kCanonicalFiring,
         relation(11, "NO-CONDITION", std::string(512, 'v')), input("1"), RelationVerdict::ValueTooLong},
        {"the longest value a slot holds", kCanonicalFiring, relation(11, "NO-CONDITION", std::string(511, 'v')),
         input("1"), RelationVerdict::Fire,
         {"11", "SETVALUE", std::string(511, 'v'), "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RelationDecision d = decide_related_firing(c.policy, c.relation, c.input);
        EXPECT_EQ(d.verdict, c.verdict);
        if (c.verdict == RelationVerdict::Fire) {
            EXPECT_EQ(d.values, c.values);
            EXPECT_EQ(d.nval_not_boolean, c.nval_not_boolean);
        }
    }
}

TEST(RelatedFiring, TypeChecksAndPatterns) {
    EXPECT_FALSE(check_objecttypeneedstrack("notify_video"));
    EXPECT_FALSE(check_objecttypeneedstrack(""));
    EXPECT_TRUE(check_objecttypeneedstrack("EIBGROUP"));
    EXPECT_TRUE(check_objecttypeneedslog("securforce_zone"));
    EXPECT_TRUE(check_objecttypeneedslog("TECHNOLIFEsec_CENTRALWARNING"));
    EXPECT_FALSE(check_objecttypeneedslog("SECURFORCE_CENTRAL"));
    EXPECT_FALSE(check_objecttypeneedslog(""));

    int matched = -1;
    EXPECT_EQ(evaluate_actionvalue_as_regularexpression("12", "^1", matched), 0);
    EXPECT_EQ(matched, 1);
    EXPECT_EQ(evaluate_actionvalue_as_regularexpression("12", "^2", matched), 0);
    EXPECT_EQ(matched, 0);
    EXPECT_EQ(evaluate_actionvalue_as_regularexpression("12", "(", matched), -1);
}

TEST(RelatedFiring, TrackMessageValues) {
    const auto v = track_message_values(42, "O'N");
    EXPECT_EQ(v[0], "42");
    EXPECT_EQ(v[1], "O'N");
    EXPECT_EQ(v[2].size(), 8u);
    EXPECT_EQ(v[2][2], ':');
    EXPECT_EQ(v[3].size(), 10u);
    EXPECT_EQ(v[3][4], '-');
    EXPECT_GE(std::stoi(v[4]), 0);
    EXPECT_LE(std::stoi(v[4]), 6);
    EXPECT_EQ(v[5], "NO-OPTIONALS");
}

}  // namespace

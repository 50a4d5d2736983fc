// The core's calls as panel commands: each (command kind, parent kind) row
// with an arm and a disarm value, the sector exclusion walking its inputs,
// the area's log-only row, and the kinds that do nothing or restart.
#include <gtest/gtest.h>

#include "alarmbusd_core_calls.h"
#include "elmo_tree.h"

namespace {

using alarmbusd::CoreCallPlan;
using alarmbusd::PanelCommand;
using alarmbusd::PlanCoreCall;

struct Expected {
    std::string log;
    std::optional<PanelCommand> command;
};

std::vector<Expected> steps(const CoreCallPlan& plan) {
    std::vector<Expected> out;
    for (const auto& step : plan.steps)
        out.push_back({step.log, step.has_command ? std::optional(step.command) : std::nullopt});
    return out;
}

bool operator==(const Expected& a, const Expected& b) { return a.log == b.log && a.command == b.command; }
void PrintTo(const Expected& e, std::ostream* os) {
    *os << '"' << e.log << '"';
    if (e.command) *os << " (" << e.command->value << ", " << e.command->type << ", " << e.command->number << ")";
}

CoreCallPlan plan(ElMo_Tree& tree, int32_t kind, int32_t parent_kind, int32_t parent_tag, const char* value) {
    ElMo_Object& parent = tree.Create();
    parent.TAG_TYPE = parent_kind;
    parent.TAG_ID = parent_tag;
    ElMo_Object& object = tree.Create();
    object.TAG_TYPE = kind;
    object.PARENT_OBJ = &parent;
    return PlanCoreCall(object, value, [] { return false; });
}

TEST(AlarmbusdCoreCalls, Table) {
    struct Case {
        int32_t kind;
        int32_t parent;
        const char* value;
        std::vector<Expected> steps;
        char poll;
    };
    const Case cases[] = {
        {4, 0, "0", {{"Comando DISInserimento -> Centrale", PanelCommand{2, 1, 1}}}, '?'},
        {4, 0, "1", {{"Comando Inserimento -> Centrale", PanelCommand{1, 1, 1}}}, '?'},
        // Only the one character "0" disarms.
        {4, 2, "0", {{"Comando DISInserimento M-> Settore[3]", PanelCommand{2, 9, 3}}}, '?'},
        {4, 2, "", {{"Comando Inserimento M-> Settore[3]", PanelCommand{1, 9, 3}}}, '?'},
        {4, 2, "00", {{"Comando Inserimento M-> Settore[3]", PanelCommand{1, 9, 3}}}, '?'},
        {4, 2, "true", {{"Comando Inserimento M-> Settore[3]", PanelCommand{1, 9, 3}}}, '?'},
        {4, 1, "0", {{"Comando DISInserimento -> Area[3]", std::nullopt}}, '?'},
        {4, 20, "1", {{"", PanelCommand{1, 12, 3}}}, '?'},
        {4, 19, "1", {}, '?'},
        {24, 0, "0", {{"Comando DISInserimento MAX Sicurezza -> Centrale", PanelCommand{25, 1, 1}}}, '?'},
        {24, 2, "1", {{"Comando Inserimento MAX Sicurezza -> Settore[3]", PanelCommand{24, 9, 3}}}, '?'},
        {24, 1, "1", {{"Comando Inserimento MAX Sicurezza -> Area[3]", std::nullopt}}, '?'},
        {24, 20, "1", {}, '?'},
        {17, 19, "1", {{"Comando Escludi -> Ingresso[3]", PanelCommand{1, 10, 3}}}, ','},
        {17, 19, "0", {{"Comando Escludi -> Ingresso[3]", PanelCommand{2, 10, 3}}}, ','},
        {17, 20, "1", {}, ','},
        {5, 0, "1", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " under " << c.parent << " value \"" << c.value << '"');
        ElMo_Tree tree;
        const CoreCallPlan p = plan(tree, c.kind, c.parent, 3, c.value);
        EXPECT_EQ(steps(p), c.steps);
        EXPECT_EQ(p.poll, c.poll);
        EXPECT_FALSE(p.restart);
    }
}

TEST(AlarmbusdCoreCalls, ResetModuleRestartsWithNothingSent) {
    ElMo_Tree tree;
    const CoreCallPlan p = plan(tree, 27, 0, 1, "1");
    EXPECT_TRUE(p.restart);
    EXPECT_TRUE(p.steps.empty());
    EXPECT_EQ(p.poll, 0);
}

TEST(AlarmbusdCoreCalls, SectorExclusionWalksItsInputs) {
    ElMo_Tree tree;
    ElMo_Object& sector = tree.Create();
    sector.TAG_TYPE = Tag_PellixElmo_Settore;
    sector.TAG_ID = 2;
    // Keys order by text: "70" before "9"; the status object is no input.
    for (const auto& [key, kind, tag] : {std::tuple{"9", Tag_PellixElmo_Ingresso, 5},
                                         std::tuple{"70", Tag_PellixElmo_Ingresso, 7},
                                         std::tuple{"80", Tag_PellixElmo_Stato_Escluso, 8}}) {
        ElMo_Object& child = tree.Create();
        child.TAG_TYPE = kind;
        child.TAG_ID = tag;
        sector.CHILD[key] = &child;
    }
    ElMo_Object& command = tree.Create();
    command.TAG_TYPE = Tag_PellixElmo_CMD_Inc_Escludi;
    command.PARENT_OBJ = &sector;
    sector.CHILD["90"] = &command;

    const std::vector<Expected> want = {
        {"Comando Escludi -> Settore[2]", std::nullopt},
        {"Comando Escludi -> Settore[2] --- Ingresso[7]", PanelCommand{1, 10, 7}},
        {"Comando Escludi -> Settore[2] --- Ingresso[5]", PanelCommand{1, 10, 5}},
    };
    EXPECT_EQ(steps(PlanCoreCall(command, "1", [] { return false; })), want);

    // A stop ends the walk; the sector line and the poll remain.
    const CoreCallPlan stopped = PlanCoreCall(command, "1", [] { return true; });
    EXPECT_EQ(stopped.steps.size(), 1u);
    EXPECT_EQ(stopped.poll, ',');

    sector.CHILD.clear();
    EXPECT_EQ(steps(PlanCoreCall(command, "0", [] { return false; })).size(), 1u);
}

TEST(AlarmbusdCoreCalls, NoParentIsAnyOtherParent) {
    ElMo_Tree tree;
    ElMo_Object& object = tree.Create();
    object.TAG_TYPE = Tag_PellixElmo_CMD_Dis_Inserimento;
    const CoreCallPlan p = PlanCoreCall(object, "1", [] { return false; });
    EXPECT_TRUE(p.steps.empty());
    EXPECT_EQ(p.poll, '?');
}

}  // namespace

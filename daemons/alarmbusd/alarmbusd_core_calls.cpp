#include "alarmbusd_core_calls.h"

#include <array>
#include <cstdio>

namespace alarmbusd {

namespace {

constexpr int kAnyParent = -2;

// Where the command's element number comes from.
enum class Number { None, One, ParentTag, EachInput };

struct CallRow {
    int32_t object;
    int32_t parent;  // kAnyParent: every other parent
    int on;          // the command value unless the call's value is "0"
    int off;
    int type;
    Number number;
    const char* log;  // "%s" the DIS text or "Escludi", "%d" the parent's TAG_ID
    char poll;
};

// Rows of one object kind in order, its any-parent row last. An area's
// command logs but sends nothing: what the panel should get for an area is
// not known.
constexpr std::array<CallRow, 13> kCalls = {{
    {Tag_PellixElmo_CMD_Dis_Inserimento, Tag_PellixElmo_Centrale, 1, 2, 1, Number::One,
     "Comando %sInserimento -> Centrale", '?'},
    {Tag_PellixElmo_CMD_Dis_Inserimento, Tag_PellixElmo_Area, 1, 2, 0, Number::None,
     "Comando %sInserimento -> Area[%d]", '?'},
    {Tag_PellixElmo_CMD_Dis_Inserimento, Tag_PellixElmo_Settore, 1, 2, 9, Number::ParentTag,
     "Comando %sInserimento M-> Settore[%d]", '?'},
    {Tag_PellixElmo_CMD_Dis_Inserimento, Tag_PellixElmo_Uscita, 1, 2, 12, Number::ParentTag, nullptr, '?'},
    {Tag_PellixElmo_CMD_Dis_Inserimento, kAnyParent, 0, 0, 0, Number::None, nullptr, '?'},
    {Tag_PellixElmo_CMD_Dis_Ins_MaxSicurezza, Tag_PellixElmo_Centrale, 24, 25, 1, Number::One,
     "Comando %sInserimento MAX Sicurezza -> Centrale", '?'},
    {Tag_PellixElmo_CMD_Dis_Ins_MaxSicurezza, Tag_PellixElmo_Area, 24, 25, 0, Number::None,
     "Comando %sInserimento MAX Sicurezza -> Area[%d]", '?'},
    {Tag_PellixElmo_CMD_Dis_Ins_MaxSicurezza, Tag_PellixElmo_Settore, 24, 25, 9, Number::ParentTag,
     "Comando %sInserimento MAX Sicurezza -> Settore[%d]", '?'},
    {Tag_PellixElmo_CMD_Dis_Ins_MaxSicurezza, kAnyParent, 0, 0, 0, Number::None, nullptr, '?'},
    {Tag_PellixElmo_CMD_Inc_Escludi, Tag_PellixElmo_Ingresso, 1, 2, 10, Number::ParentTag,
     "Comando %s -> Ingresso[%d]", ','},
    {Tag_PellixElmo_CMD_Inc_Escludi, Tag_PellixElmo_Settore, 1, 2, 10, Number::EachInput,
     "Comando %s -> Settore[%d]", ','},
    {Tag_PellixElmo_CMD_Inc_Escludi, kAnyParent, 0, 0, 0, Number::None, nullptr, ','},
    {Tag_PellixElmo_ResetModule, kAnyParent, 0, 0, 0, Number::None, nullptr, 0},
}};

int command_value(const CallRow& row, std::string_view value) { return value == "0" ? row.off : row.on; }

// "DIS" for a disarm, nothing for an arm; the exclusion lines always say
// "Escludi".
const char* verb(const CallRow& row, int command) {
    if (row.object == Tag_PellixElmo_CMD_Inc_Escludi) return "Escludi";
    return command == row.off ? "DIS" : "";
}

std::string format(const char* pattern, const char* text, int number) {
    char line[160];
    std::snprintf(line, sizeof line, pattern, text, number);
    return line;
}

const CallRow* find_row(int32_t object, int32_t parent) {
    for (const CallRow& row : kCalls)
        if (row.object == object && (row.parent == parent || row.parent == kAnyParent)) return &row;
    return nullptr;
}

}  // namespace

namespace detail {

CoreCallPlan plan_fixed(const ElMo_Object& object, std::string_view value, bool& walk_inputs) {
    CoreCallPlan plan;
    const ElMo_Object* parent = object.PARENT_OBJ;
    const CallRow* row = find_row(object.TAG_TYPE, parent ? parent->TAG_TYPE : Tag_None);
    if (!row) return plan;
    if (row->object == Tag_PellixElmo_ResetModule) {
        plan.restart = true;
        return plan;
    }
    plan.poll = row->poll;
    const int command = command_value(*row, value);
    CoreCallPlan::Step step;
    if (row->log) step.log = format(row->log, verb(*row, command), parent ? parent->TAG_ID : 0);
    switch (row->number) {
        case Number::None: break;
        case Number::One: step = {step.log, true, {command, row->type, 1}}; break;
        case Number::ParentTag: step = {step.log, true, {command, row->type, parent->TAG_ID}}; break;
        case Number::EachInput: walk_inputs = true; break;
    }
    if (!step.log.empty() || step.has_command) plan.steps.push_back(std::move(step));
    return plan;
}

void add_sector_input(CoreCallPlan& plan, const ElMo_Object& sector, const ElMo_Object& input,
                      std::string_view value) {
    const CallRow& row = *find_row(Tag_PellixElmo_CMD_Inc_Escludi, Tag_PellixElmo_Settore);
    char line[160];
    std::snprintf(line, sizeof line, "Comando %s -> Settore[%d] --- Ingresso[%d]", "Escludi",
                  static_cast<int>(sector.TAG_ID), static_cast<int>(input.TAG_ID));
    plan.steps.push_back({line, true, {command_value(row, value), row.type, input.TAG_ID}});
}

}  // namespace detail

}  // namespace alarmbusd

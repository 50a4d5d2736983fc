// alarmbusd's calls from the core, as a table: the kind of the command
// object the call names and the kind of its parent choose the panel
// commands, the log lines and the status poll that follows. Pure: the
// daemon's loop sends what the plan lists (SendELMOCommand, then
// AsyncCommand with the poll byte) and logs its lines at info level.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ElMo_Object.h"

namespace alarmbusd {

struct PanelCommand {
    int value;
    int type;
    int number;
    bool operator==(const PanelCommand&) const = default;
};

struct CoreCallPlan {
    // In order: each log line goes before the command it introduces.
    struct Step {
        std::string log;  // empty: no line
        bool has_command = false;
        PanelCommand command{};
    };
    std::vector<Step> steps;
    char poll = 0;  // '?' general status, ',' exclusions, 0 none
    bool restart = false;
};

// The plan for a call with `value` on `object`. A sector's inputs are
// walked with the sector's child cursor until `stopped` says so.
template <class Stopped>
CoreCallPlan PlanCoreCall(ElMo_Object& object, std::string_view value, Stopped stopped);

namespace detail {
CoreCallPlan plan_fixed(const ElMo_Object& object, std::string_view value, bool& walk_inputs);
void add_sector_input(CoreCallPlan& plan, const ElMo_Object& sector, const ElMo_Object& input, std::string_view value);
}  // namespace detail

template <class Stopped>
CoreCallPlan PlanCoreCall(ElMo_Object& object, std::string_view value, Stopped stopped) {
    bool walk_inputs = false;
    CoreCallPlan plan = detail::plan_fixed(object, value, walk_inputs);
    if (walk_inputs)
        ElMo_Walk(*object.PARENT_OBJ, stopped, [&](ElMo_Object& child) {
            if (child.TAG_TYPE == Tag_PellixElmo_Ingresso)
                detail::add_sector_input(plan, *object.PARENT_OBJ, child, value);
        });
    return plan;
}

}  // namespace alarmbusd

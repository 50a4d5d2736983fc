// The action table, built from runonelement_actions.def: the rows declare
// their handlers first, then list them.
#include "runonelement_actions.h"

#define HVRA_ROE_ACTION(code, handler) void handler(RoeRequest& request);
#include "runonelement_actions.def"

namespace {

constexpr RoeActionRow kActions[] = {
#define HVRA_ROE_ACTION(code, handler) {code, handler},
#include "runonelement_actions.def"
};

}  // namespace

std::span<const RoeActionRow> roe_action_table() { return kActions; }

RoeAction roe_action_of(int code) {
    for (const auto& row : kActions)
        if (row.code == code) return row.action;
    return nullptr;
}

// The action table of the run-on-element engine: which handler serves an
// internal operation code. The rows live in runonelement_actions.def.
#pragma once

#include <span>

#include "runonelement.h"

using RoeAction = void (*)(RoeRequest& request);

struct RoeActionRow {
    int code;
    RoeAction action;
};

// The handler of `code`, or none: the code has no action (yet).
RoeAction roe_action_of(int code);
std::span<const RoeActionRow> roe_action_table();

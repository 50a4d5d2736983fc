// The request names of the core, one constant per name, made from the same
// rows as the dispatch table (fsmcore_requests.def): a client writes
// fsmreq::SERVICE_TEST, and the name it sends is the name the core routes.
#pragma once

#include <string_view>

namespace fsmreq {

#define HVRA_FSMREQ(name, form, count, handler) inline constexpr std::string_view name{#name};
#define HVRA_FSMREQ_PENDING HVRA_FSMREQ
#define HVRA_FSMREQ_NEIGHBOUR HVRA_FSMREQ
#define HVRA_FSMREQ_NEIGHBOUR_PENDING HVRA_FSMREQ
#include "fsmcore_requests.def"

}  // namespace fsmreq

// The request names of the core, one constant per name (fsmcore_request_names.def):
// a client writes fsmreq::SERVICE_TEST, and the core's dispatch rows name the
// same constants, so the name a client sends is a name the core routes.
#pragma once

#include <string_view>

namespace fsmreq {

#define HVRA_FSMREQ_NAME(name) inline constexpr std::string_view name{#name};
#define HVRA_FSMREQ_NEIGHBOUR_NAME HVRA_FSMREQ_NAME
#include "fsmcore_request_names.def"

}  // namespace fsmreq

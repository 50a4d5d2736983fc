// The request names of the gateways' command sockets, one constant per name
// (gateway_request_names.def).
#pragma once

#include <string_view>

namespace gwreq {

#define HVRA_GWREQ_NAME(name) inline constexpr std::string_view name{#name};
#include "gateway_request_names.def"

}  // namespace gwreq

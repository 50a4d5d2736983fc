// The traits the line gateways share (see line_gateway_traits.h).
#include "line_gateway_traits.h"

namespace linegw {

gwskel::Traits traits(std::span<const gwskel::LinkKind> kinds, std::span<const std::string_view> restart_counters,
                      std::span<const gwskel::ListenerKind> listener_kinds) {
    gwskel::Traits t;
    t.kinds = kinds;
    t.restart_rule = gwskel::RestartRule::EveryRestart;
    t.restart_counters = restart_counters;
    t.digits = 4;
    t.listener_kinds = listener_kinds;
    t.reassembly_bytes = 16384;
    t.handles_sigchld = false;
    return t;
}

}  // namespace linegw

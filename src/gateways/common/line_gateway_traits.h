// The traits on the skeleton that the gateways of one device per section,
// whose listeners send short lines and whose requests become a frame or a
// line to the speaker (Lintronic, Tutondo, Tutondo MondoT, Vivaldi), set
// alike. Each family then adds its names, settings, tables and hooks.
#pragma once

#include <span>
#include <string_view>

#include "gateway_skeleton.h"

namespace linegw {

// The family's link kinds, the words of its restart limit line and its
// listener kinds, with what these gateways share: restarts counted on every
// restart, four-digit answers, 16 KiB of a listener line at most and no
// SIGCHLD line of their own (a child found gone waits for the suite check).
gwskel::Traits traits(std::span<const gwskel::LinkKind> kinds, std::span<const std::string_view> restart_counters,
                      std::span<const gwskel::ListenerKind> listener_kinds);

}  // namespace linegw

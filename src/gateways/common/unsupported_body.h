// The body of a gateway process that a build does not carry (the ECHOBUS
// and lighting-desk gateways in every build; the x86 loops elsewhere): it
// says so once at error level ("entering <source>-><function>: unsupported
// in this version") and then sleeps for ever in periods of the core's
// child-kill time-out's built-in 30 seconds. It installs no handler, reads no
// setting and opens no socket, so the supervisor's SIGTERM ends it and a
// client of its socket finds nobody. Distinct from the supervisor's "not
// built yet" stand-in, which stands for a body no work has made so far.
#pragma once

#include <string_view>

namespace gwskel {

inline constexpr unsigned kUnsupportedSleepSeconds = 30;

// `source_function`: "ECHOBUSGatewayutil->perform_ECHOBUSGateway".
[[noreturn]] void unsupported_in_this_version(std::string_view source_function);

}  // namespace gwskel

// Stand-in bodies for bus children where a gateway's own children are not
// the point (the skeleton's own tests), so that a gateway with such sections
// runs: the listener holds its pipe open and reports nothing, the speaker
// reads its pipe and drops each command line with a console line. Both end with status 0 on SIGTERM; the speaker ends with
// status 1 when its pipe fails or its gateway has gone, as a real speaker
// does, so that the gateway's suite check starts a new one.
#pragma once

#include <string>
#include <string_view>

namespace gwskel {

// `body` and `section` name the child in its lines.
[[noreturn]] void standin_listener(std::string_view body, const std::string& section, int notify_endpoint);
[[noreturn]] void standin_speaker(std::string_view body, const std::string& section, int notify_endpoint);

}  // namespace gwskel

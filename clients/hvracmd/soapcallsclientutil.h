// hvracmd's calls of the web service (kind SOAP): the -f name picks the
// operation, the -p items fill its request members, the answer's data
// members are shown when verbose, and its result member becomes the result
// number. Transport and SOAP faults are printed on standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hvracmd {

// The web service's address on the box itself, through the front proxy.
bool is_local_endpoint(std::string_view endpoint);

// One call; the result number (the service's, or the client's 502, 503, 505, 508).
int make_webservice_request(const std::string& endpoint, std::string_view function,
                            const std::optional<std::string>& parameters, int waittime);

// Time-outs of one call. A service that accepts and never answers must end
// the call like one that is down; the receive time-out leaves the service
// the waittime the caller gave the core on top.
inline constexpr int kConnectTimeoutSeconds = 10;
inline constexpr int kSendTimeoutSeconds = 30;
inline constexpr int kReceiveTimeoutSeconds = 30;

}  // namespace hvracmd

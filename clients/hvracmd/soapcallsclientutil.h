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
// the call like one that is down, about when the caller expects its answer:
// the waittime it gave (which the service hands on to the core) and a margin
// for the service's own work (the web server's start of the CGI, the session
// check, the core's servant). A fixed half minute on top made `-w 5` wait 35 s.
inline constexpr int kConnectTimeoutSeconds = 10;
inline constexpr int kSendTimeoutSeconds = 30;
inline constexpr int kAnswerMarginSeconds = 5;

}  // namespace hvracmd

// hvracmd's local requests: one builder per local kind checks the function
// name and the -p items and calls the gateway's own client, or the core's
// request client, with the -s socket path. A builder's number (the gateway's
// or the core's answer, a client failure, or the client's own 502, 503, 505)
// is the program's result.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hvracmd {

int make_eibuslocal_request(const std::string& socket, std::string_view function,
                            const std::optional<std::string>& parameters);
int make_smstoollocal_request(const std::string& socket, std::string_view function,
                              const std::optional<std::string>& parameters);
int make_lintroniclocal_request(const std::string& socket, std::string_view function,
                                const std::optional<std::string>& parameters);
int make_tecnoutlocal_request(const std::string& socket, std::string_view function,
                              const std::optional<std::string>& parameters);
int make_vivaldilocal_request(const std::string& socket, std::string_view function,
                              const std::optional<std::string>& parameters);
int make_bentellocal_request(const std::string& socket, std::string_view function,
                             const std::optional<std::string>& parameters);
int make_tutondolocal_request(const std::string& socket, std::string_view function,
                              const std::optional<std::string>& parameters);
int make_fsmcorelocal_request(const std::string& socket, std::string_view function,
                              const std::optional<std::string>& parameters);

// What main runs for a kind code of parse_cmd_line, with the options it read:
// a builder for a local kind, 507 for a kind this client does not carry out,
// 505 for a malformed command line.
int run_request(int kind);

}  // namespace hvracmd

// One GET request: the query read, the command-line client run once for it,
// the page made from what the client wrote.
#pragma once

#include <string>

namespace hvracgi {

inline constexpr const char* kClientPath = "/usr/local/bin/hvracmd";
// The web service on this box's own web server.
inline constexpr const char* kServiceEndpoint = "http://127.0.0.1/cgi-bin/hvraws";

struct CgiAnswer {
    std::string page;
    int exit_status = 1;
};

// The answer to `query` (QUERY_STRING; null when the server set none) for
// `caller`, the address the request comes from (client_address.h; empty when
// the program runs outside a web server, and then remote like any caller not
// known to be on the box).
CgiAnswer answer_query(const char* query, const std::string& caller);

// The usage on standard error: any option at all, since the program takes none.
void usage(const char* program_name);

}  // namespace hvracgi

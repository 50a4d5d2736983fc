// Whom a web request comes from (the web service's callers, and the GET
// CGI's, which the CGI passes on to the service). The web server gives the address
// that opened the connection (REMOTE_ADDR); forwarding proxies append the
// address they received the request from to HTTP_X_FORWARDED_FOR. Two proxies
// are trusted: the box's front proxy, which connects from the loopback
// address and appends last, and the remote-access relay, whose addresses
// begin "10.8.". The walk leftwards through the list stops at the first
// address that neither of them owns, so addresses a caller writes into the
// header itself are never reached, and no caller makes itself local.
//
// Only a caller known to be on the box is local. An address the walk reaches
// and cannot read (an empty item, as a trailing comma or a header of its own
// gives, one too long for its slot and so cut, one with a blank or a control
// character in it) names nobody: the caller is then "unknown", which is never
// local, so it meets the session rule of remote callers and the login manager
// is told a caller it cannot take for the box.
//
// Pure, for the web service, the GET CGI, their tests and the fuzzer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hvraws {

// The client address never exceeds this: it travels in a 512-byte slot.
inline constexpr size_t kClientAddressMax = 511;

// The environment variable in which the GET CGI names its caller to the
// command-line client it runs: the client sends it to the web service as the
// forwarded address, so that the service judges that caller (its session rule
// for remote callers), not the CGI's own call from the box.
inline constexpr const char* kForwardedForVariable = "HVRACMD_FORWARDED_FOR";

// The client address of a caller whose address could not be read (the
// identifier the Forwarded header uses for a hop it cannot name).
inline constexpr const char* kUnknownClient = "unknown";

// "127.0.0.1" or "localhost", case ignored.
bool is_loopback_address(std::string_view address);

// `remote_addr` and `forwarded_for` as the environment gives them (null when
// unset). The result has no blanks around it and at most 511 characters; it
// is empty only when REMOTE_ADDR names nobody (unset or blank: not started by
// a web server), and kUnknownClient for an address it cannot read.
std::string derive_client_address(const char* remote_addr, const char* forwarded_for);

}  // namespace hvraws

// The gateway framework's base functions ("Cstylecode->" lines): what the
// framework has beside the foundation it shares with the daemon. The shared
// ones are the daemon's own and keep their names: the memory and text
// helpers (memory.h), the socket creators and clients (sockets.h), the log
// functions and openlogfile/closelogfile (logging.h), which write the
// framework's lines once the process named its edition (framework_editions.h).
//
// Command endpoints of a gateway daemon are called by the core on 127.0.0.1
// only: the TCP listeners made here bind the loopback address.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "logging.h"

// The system-log facility of every line (LOG_LOCAL0): the daemon's own
// setting under the framework's name.
inline int& ovm_log_facility = ghvra_log_facility;

// A TCP listener on 127.0.0.1 at a port the system chooses, stored in `port`
// before listening starts; the descriptor, or -1 (logged).
int make_internet_socket_randomport(int* port, int backlog);
// A TCP listener on 127.0.0.1 at `port`; the descriptor, or -1 (logged).
int make_internet_socket(int port, int backlog);

// The framework's classes keep their last error as the printf text of the
// call, cut to `limit` - 1 characters: this sets `last_error` so (a null
// format leaves it as it was).
void format_last_error(std::optional<std::string>& last_error, size_t limit, const char* format, va_list ap)
    __attribute__((format(printf, 3, 0)));

// "0.0.5 [rev.16094]" (the process's edition's text).
std::string libcbase_get_version();

// The first `len` bytes of `payload` as upper-case hexadecimal pairs ("0AFF");
// a `len` of 0 is taken as 1. None for a null payload.
std::optional<std::string> convert_bytearraytohexstring(uint8_t len, const unsigned char* payload);

// The standard Base64 text (RFC 4648 alphabet, "=" padding, no line breaks)
// of `text` in `encoded`; always 0.
int base64_encode(std::string_view text, std::string& encoded);

// 0 and the six bytes of eth0's hardware address, or -1 (logged) and none.
int getlocalrawmac(std::optional<std::array<unsigned char, 6>>& localrawmac);

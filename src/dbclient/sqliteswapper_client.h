// Clients of the SQLite swapper's request socket, used by the ticker, the
// neighbour attach and the web service.
#pragma once

#include <string>

#include "deadline_io.h"

// One request with a payload line on the swapper's socket at `socket_path`.
// The request is "SWAPONDEMAND" or "FLUSHONDEMAND" (without regard to case).
// Returns the SQLS number of the reply, or 702 (no connection), 701 (another
// request name), 703 (send failed), 704 (no reply, or one that does not parse).
int sqliteswapper_local_request_withpayload(const std::string& socket_path, const std::string& request,
                                            const std::string& payload);
// The same, waiting for the reply until `deadline` only (704 after it), for a
// caller that has a bound of its own: a stop that must end in time.
int sqliteswapper_local_request_withpayload(const std::string& socket_path, const std::string& request,
                                            const std::string& payload, IoDeadline deadline);
// The same without the payload line; only "SWAPONDEMAND". The swapper serves
// it as a swap of the main database to flash.
int sqliteswapper_local_request(const std::string& socket_path, const std::string& request);

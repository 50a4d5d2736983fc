// The two client families of the managers' TCP request protocol, written once
// and driven by a traits record per member: the socket-request family (a
// DDL/DML statement and its reply text) and the status-only family (swap,
// flush, upload: one status line back). The main manager's members are in
// DBManagerutil; the general, track and energy-guard managers add a traits
// row and a thin function each.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "unique_fd.h"

namespace dbmclient {

// Where a member connects: TCP on 127.0.0.1 and `port`, or the local socket `path`.
struct Endpoint {
    int port = -1;
    std::string path;
};

struct Traits {
    std::string_view head;        // message head, e.g. "DBManagerutil->dbmanager_socket_request"
    std::string_view clientside;  // "DBManager clientside", "DBManagerGEN clientside" ...
    bool quote_function = true;   // status family: "for function '%s'" or "for function %s"
    // Buffer sizes of the member; 0 sizes the text to its contents.
    size_t request_limit = 0;
    size_t statement_line_limit = 0;
    size_t reply_limit = 0;
    // A connection attempt that timed out (or is still in progress) returns
    // 328 without a message instead of 308.
    bool timeout_is_328 = false;
};

// Connects to `endpoint`; on failure the code to return (308 or 328) in `code`.
UniqueFd connect_to(const Traits& traits, const Endpoint& endpoint, int& code);

// The manager at `port` on the loopback address accepts connections (within
// `wait`): asked without a log line, so that a caller may repeat it while the
// manager starts. A manager drops the empty connection without a word.
bool port_accepts(int port, std::chrono::milliseconds wait);

// Receive time-out of a client waiting for a manager's reply: a manager serves
// one connection at a time and may run a swap or upload script meanwhile, so
// the wait is long, but never endless.
inline constexpr int kReplyTimeoutSeconds = 300;
void set_reply_timeout(int fd);
// Only the receive half: for a client whose one request fits the socket's
// buffer, so that its send never waits.
void set_receive_timeout(int fd);

// recv() of what the manager sent, waiting no longer than the socket's receive
// time-out; interruptions are retried.
ssize_t recv_some(int fd, char* buffer, size_t size);

// Socket-request family: see dbmanager_socket_request.
int socket_request(const Traits& traits, const Endpoint& endpoint, const std::string& request,
                   const std::string& type, const std::string& statement_length, const std::string& statement,
                   std::string& response_length, std::string& response_status,
                   std::string& response_payload_length, std::string& response_payload);

// Status-only family: `request` must equal `served_name` (without regard to
// case); `text` is the request text built from the codec.
int status_request(const Traits& traits, const Endpoint& endpoint, const std::string& request,
                   std::string_view served_name, const std::string& text);

}  // namespace dbmclient

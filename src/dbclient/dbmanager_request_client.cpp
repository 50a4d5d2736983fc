// Clients of the managers' TCP request protocol: the two families written
// once, and the main manager's members.
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "dbmanager_clients.h"
#include "dbmanager_family_clients.h"
#include "deadline_io.h"
#include "envutil.h"
#include "sockets.h"
#include "logging.h"

using namespace dbmcodec;

namespace dbmclient {

namespace {

// Both the TCP connect and the port probe use this address, so a port number alone names a manager
// on the same host.
constexpr const char* kLoopback = "127.0.0.1";
// The two limits are compared differently but let through the same size: a status request is
// refused at 1024 bytes or more, an insert request above 1023, so 1023 bytes is the longest text
// of either kind.
constexpr size_t kStatusRequestLimit = 1024;
constexpr size_t kInsertRequestLimit = 1023;
// Bound of a reply whose member sizes it to its contents.
constexpr size_t kUnboundedReplyLimit = 64u * 1024 * 1024;

// Reads until a newline has arrived (within `limit` bytes) or the stream
// ended. false with errno on a failed read.
bool read_first_line(int fd, std::string& received, size_t limit) {
    // True does not promise a newline: it also covers a stream that ended early and a full
    // `limit`, and the parser that gets `received` has to tell these apart. Bytes that came behind
    // the newline in the same read stay in `received`, so callers must take them as the start of
    // the payload.
    char buffer[kReadPiece];
    for (;;) {
        // `received` may not be longer than `limit` on entry, because the unsigned difference
        // would wrap. Callers pass an empty string, and each read is capped to the room left,
        // which keeps this true through the loop.
        const size_t room = std::min(sizeof buffer, limit - received.size());
        if (room == 0) return true;
        const ssize_t n = recv_some(fd, buffer, room);
        if (n < 0) return false;
        if (n == 0) return true;
        received.append(buffer, static_cast<size_t>(n));
        if (received.find('\n') != std::string::npos) return true;
    }
}

// The name as the log lines show it: x becomes 'x' when the traits ask for quotes and stays x
// otherwise. Only the status family uses it; socket_request logs the bare request name.
std::string function_text(const Traits& traits, const std::string& name) {
    return traits.quote_function ? "'" + name + "'" : name;
}

// connect_to for a request of either family: a refused connection is logged
// with the function's name; a timed-out one (328) is answered without a line.
UniqueFd connect_for(const Traits& traits, const Endpoint& endpoint, const std::string& function, int& code) {
    // `code` is set by connect_to on success and on failure, so the caller can return it as it
    // stands whenever the descriptor is empty.
    UniqueFd fd = connect_to(traits, endpoint, code);
    if (!fd && code == dbmg::connect_failed)
        error("%s error opening socket %s for function %s", traits.head.data(), traits.clientside.data(),
              function.c_str());
    return fd;
}

// Sends the request and reads the reply up to its first newline into
// `received`: 0, or 310 or 311 after the line that names the function.
int send_and_read_first_line(int fd, const char* head, const std::string& function, const std::string& text,
                             std::string& received) {
    // strerror(errno) belongs to the call that has just failed, so nothing that may change errno
    // can go between a failed send or read and its log line.
    if (!send_whole(fd, text)) {
        error("%s send writing request failed with error '%s' for function %s", head, strerror(errno),
              function.c_str());
        return dbmg::send_failed;
    }
    if (!read_first_line(fd, received, kReadPiece)) {
        error("%s recv reading response failed with error '%s' for function %s", head, strerror(errno),
              function.c_str());
        return dbmg::reply_failed;
    }
    return 0;
}

}  // namespace

// Returns the byte count, 0 at the end of the stream, or -1 with errno. Only EINTR is retried: an
// expired receive time-out comes back as -1 with EAGAIN, which callers treat as a failed read. The
// time-out bounds each recv, not the whole reply, so a manager that keeps sending small pieces can
// take longer than 300 seconds in total.
ssize_t recv_some(int fd, char* buffer, size_t size) {
    ssize_t n;
    while ((n = recv(fd, buffer, size, 0)) < 0 && errno == EINTR) {
    }
    return n;
}

void set_receive_timeout(int fd) {
    timeval tv{kReplyTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Bounds both directions: a request may be larger than the socket's buffer, and its send would
// then wait on a manager that is busy with another connection.
void set_reply_timeout(int fd) {
    set_receive_timeout(fd);
    timeval tv{kReplyTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

namespace {

// One switch for the whole process, off at the start. It is read at each connect, so it affects
// connections made after it is turned on and not those already open.
bool through_local_sockets = false;

// The unix request socket of the manager whose port is `port`, or "".
std::string local_request_socket(int port) {
    if (port == ghvra_database_internet_port) return request_socket_path(ghvra_database_socket_file);
    if (port == ghvra_database_trk_internet_port) return request_socket_path(ghvra_database_trk_socket_file);
    if (port == ghvra_database_qeg_internet_port) return request_socket_path(ghvra_database_qeg_socket_file);
    // Empty tells connect_to that no local socket belongs to this port.
    return {};
}

}  // namespace

// The way in is chosen in order: an explicit endpoint path wins, then the local socket that
// belongs to the port if the switch is on, and otherwise TCP to the loopback address. On success
// the descriptor already carries both time-outs and `code` is 0.
UniqueFd connect_to(const Traits& traits, const Endpoint& endpoint, int& code) {
    std::string path = endpoint.path;
    if (path.empty() && through_local_sockets) {
        path = local_request_socket(endpoint.port);
        if (path.empty()) {
            // With the switch on, an unknown port fails here and does not fall back to TCP. No
            // system call has failed at this point, so errno is filled in for a caller that
            // reports it.
            errno = ENOENT;
            code = dbmg::connect_failed;
            return UniqueFd();
        }
    }
    UniqueFd fd(path.empty() ? make_internettcpclient_socket(kLoopback, endpoint.port)
                             : make_localtcpclient_socket(path));
    if (!fd) {
        // errno still holds the reason of the failed connect. For a member with timeout_is_328,
        // ETIMEDOUT gives 328 and ECONNREFUSED gives 308; for the others both give 308.
        code = traits.timeout_is_328 && (errno == ETIMEDOUT || errno == EINPROGRESS) ? dbmg::track_timeout
                                                                                     : dbmg::connect_failed;
        return fd;
    }
    set_reply_timeout(fd.get());
    code = 0;
    return fd;
}

// The probe is made over TCP even when requests go through the local sockets.
bool port_accepts(int port, std::chrono::milliseconds wait) { return internettcp_port_accepts(kLoopback, port, wait); }

int socket_request(const Traits& traits, const Endpoint& endpoint, const std::string& request,
                   const std::string& type, const std::string& statement_length, const std::string& statement,
                   std::string& response_length, std::string& response_status,
                   std::string& response_payload_length, std::string& response_payload) {
    // The head is printed through %s, so the view in the traits must cover a whole null-terminated
    // string, as a literal does.
    const char* head = traits.head.data();
    int code = 0;
    // The connection comes before the checks of request and type, so with the manager down even an
    // unsupported request returns the connection code. A request refused after this point just
    // closes the connection unused.
    UniqueFd fd = connect_for(traits, endpoint, request, code);
    if (!fd) return code;
    if (!equals_nocase(request, kDdlSql) && !equals_nocase(request, kDmlSql)) {
        error("%s error function %s not supported", head, request.c_str());
        return dbmg::not_served_by_client;
    }
    // The client checks that the type exists; which request serves it is the
    // manager's business (a DDL-SQL INSERT is answered 307 there).
    if (find_statement_type(type) == nullptr) {
        error("%s error type %s not supported", head, type.c_str());
        return dbmg::not_served_by_client;
    }
    const std::string text = statement_request(request, type, statement_length, statement);
    // Length of the statement's line in the request: tag, statement and the closing newline. Both
    // limits refuse at equality, so with a limit of 1024 a text of 1023 bytes still passes.
    const size_t statement_line = kTagStatement.size() + statement.size() + 1;
    if ((traits.request_limit && text.size() >= traits.request_limit) ||
        (traits.statement_line_limit && statement_line >= traits.statement_line_limit)) {
        error("%s error request for function %s does not fit %zu bytes", head, request.c_str(),
              traits.request_limit);
        return dbmg::not_served_by_client;
    }
    std::string received;
    if (const int failed = send_and_read_first_line(fd.get(), head, request, text, received); failed != 0)
        return failed;
    PayloadHeader header;
    if (parse_payload_header(received, header) != HeaderError::None) {
        error("%s strtok parsing 'Response payload length: ' response tag failed for function %s", head,
              request.c_str());
        return dbmg::reply_failed;
    }
    const size_t limit = traits.reply_limit ? traits.reply_limit : kUnboundedReplyLimit;
    const size_t wanted = static_cast<size_t>(header.length);
    // The announced length is checked before the payload is collected, so a huge number in the
    // header cannot make `reply` grow without bound.
    if (wanted > limit) {
        error("%s recv reading response failed with error '%s' for function %s", head,
              "reply longer than the reply buffer", request.c_str());
        return dbmg::reply_failed;
    }
    // The first read may already have brought part or all of the payload. If the header line is 28
    // bytes and 40 arrived, `reply` starts with 12 bytes and the loop fetches the rest.
    std::string reply = received.substr(header.line_bytes);
    char buffer[kReadPiece];
    while (reply.size() < wanted) {
        const ssize_t n = recv_some(fd.get(), buffer, sizeof buffer);
        // Unlike dbmanager_receive_reply, which accepts a reply cut short, this treats an early
        // close as a failure. errno has a meaning only when n is negative, hence the fixed text
        // for 0.
        if (n <= 0) {
            error("%s recv reading response failed with error '%s' for function %s", head,
                  n < 0 ? strerror(errno) : "connection closed before the whole reply", request.c_str());
            return dbmg::reply_failed;
        }
        reply.append(buffer, static_cast<size_t>(n));
    }
    shutdown(fd.get(), SHUT_RDWR);

    // The four results are written only here, after the whole reply has arrived, so an earlier
    // return leaves the caller's strings untouched. line_bytes counts the newline, and the -1
    // drops it: "Response payload length: 20" is kept without its line end.
    response_length = received.substr(0, header.line_bytes - 1);
    // A fixed value that says the exchange was completed. The payload is not examined, so an error
    // reported by the manager has to be looked for in response_payload.
    response_status = "FSMC-000";
    response_payload = std::move(reply);
    // Taken from response_payload because `reply` has been moved from. It counts the bytes kept,
    // which can be more than the header announced, since the loop reads whole buffers.
    response_payload_length = std::to_string(response_payload.size());
    return 0;
}

int status_request(const Traits& traits, const Endpoint& endpoint, const std::string& request,
                   std::string_view served_name, const std::string& text) {
    const char* head = traits.head.data();
    const std::string function = function_text(traits, request);
    int code = 0;
    UniqueFd fd = connect_for(traits, endpoint, function, code);
    if (!fd) return code;
    if (!equals_nocase(request, served_name)) {
        error("%s error function %s not supported", head, function.c_str());
        return dbmg::not_served_by_client;
    }
    if (text.size() >= kStatusRequestLimit) {
        error("%s error request for function %s does not fit %zu bytes", head, function.c_str(), kStatusRequestLimit);
        return dbmg::not_served_by_client;
    }
    std::string reply;
    if (const int failed = send_and_read_first_line(fd.get(), head, function, text, reply); failed != 0)
        return failed;
    int number = 0;
    switch (parse_status_reply(reply, number)) {
        case StatusError::None:
            // The manager's number is returned as it is, whether it reports success or a failure
            // of its own. The other cases log what was malformed and share the reply_failed return
            // below the switch.
            return number;
        case StatusError::Tag:
            error("%s strtok parsing 'Response: ' response tag failed for function %s", head, function.c_str());
            break;
        case StatusError::Prefix:
            error("%s error: DBManager response not in the %s format for function %s", head, "DBMG-NNN",
                  function.c_str());
            break;
        case StatusError::Number:
            error("%s error strtol with error '%s' for function %s", head, strerror(EINVAL), function.c_str());
            break;
        case StatusError::ExtraLine:
            error("%s strtok parsing '\\n' response tag failed, not a well formed response from DBManager for "
                  "function %s",
                  head, function.c_str());
            break;
    }
    return dbmg::reply_failed;
}

}  // namespace dbmclient

namespace {

// The limits left at 0 mean that the main manager's requests are not capped here and its replies
// are capped at 64 MiB. timeout_is_328 stays false, so a timed-out connection is reported as 308
// like a refused one.
constexpr dbmclient::Traits kSocketRequest{"DBManagerutil->dbmanager_socket_request", "DBManager clientside"};
constexpr dbmclient::Traits kSwapRequest{"DBManagerutil->dbmanager_swap_request", "DBManager clientside"};
constexpr dbmclient::Traits kUploadRequest{"DBManagerutil->dbmanager_uploadhvral_request", "DBManager clientside",
                                           false};

// The empty path leaves the choice between TCP and the local socket to connect_to.
dbmclient::Endpoint tcp(int port) { return {port, {}}; }

}  // namespace

// Nothing here turns the switch off again. From then on, requests to a port other than the three
// known ones fail with 308.
void dbmanager_requests_through_local_sockets() { dbmclient::through_local_sockets = true; }

int dbmanager_socket_request(int port, const std::string& request, const std::string& type,
                             const std::string& statement_length, const std::string& statement,
                             std::string& response_length, std::string& response_status,
                             std::string& response_payload_length, std::string& response_payload) {
    return dbmclient::socket_request(kSocketRequest, tcp(port), request, type, statement_length, statement,
                                     response_length, response_status, response_payload_length, response_payload);
}

int dbmanager_swap_request(int port, const std::string& request, const std::string& previous_file,
                           const std::string& next_file, const std::string& attach_to_file,
                           const std::string& remount) {
    // `request` serves twice: it is written into the text and compared with the served name. The
    // text is built before the call, but it is sent only if the names match.
    return dbmclient::status_request(kSwapRequest, tcp(port), request, kDbSwap,
                                     swap_request(request, previous_file, next_file, attach_to_file, remount));
}

int dbmanager_uploadhvral_request(int port, const std::string& request, const std::string& path) {
    return dbmclient::status_request(kUploadRequest, tcp(port), request, kUploadHvralFile,
                                     upload_request(request, path));
}

int dbmanager_insert_request(int port, const std::string& statement, int& last_inserted_id) {
    constexpr const char* head = "DBManagerutil->dbmanager_insert_request";
    // Cleared first so that every failing return leaves 0 and not an id from an earlier insert.
    last_inserted_id = 0;
    int code = 0;
    // Borrows the socket-request traits for the connection only; the messages use this function's
    // own head. As those traits never yield 328, returning connect_failed below agrees with
    // `code`.
    UniqueFd fd = dbmclient::connect_to(kSocketRequest, tcp(port), code);
    if (!fd) {
        error("%s error opening socket DBManager clientside for INSERT", head);
        return dbmg::connect_failed;
    }
    // The length field is the statement's size in bytes. The limit applies to the whole text, so
    // the longest statement that fits is shorter than 1023 bytes by the lines around it.
    const std::string text = statement_request(kDmlSql, "INSERT", std::to_string(statement.size()), statement);
    // The request is kept to one 1023-byte block; a longer statement is refused
    // whole rather than cut.
    if (text.size() > dbmclient::kInsertRequestLimit) {
        error("%s error: INSERT request of %zu bytes does not fit %zu bytes", head, text.size(), dbmclient::kInsertRequestLimit);
        return dbmg::not_served_by_client;
    }
    if (!send_whole(fd.get(), text)) {
        error("%s send writing request failed with error '%s'", head, strerror(errno));
        return dbmg::send_failed;
    }
    std::string received;
    if (!dbmclient::read_first_line(fd.get(), received, kReadPiece)) {
        error("%s recv reading response-payload-length failed with error '%s'", head, strerror(errno));
        return dbmg::reply_failed;
    }
    PayloadHeader header;
    if (parse_payload_header(received, header) != HeaderError::None) {
        error("%s strtok parsing 'Response payload length: ' response tag failed", head);
        return dbmg::reply_failed;
    }
    std::string reply = received.substr(header.line_bytes);
    char buffer[kReadPiece];
    while (reply.size() < static_cast<size_t>(header.length)) {
        const ssize_t n = dbmclient::recv_some(fd.get(), buffer, sizeof buffer);
        if (n <= 0) {
            error("%s recv reading response failed with error '%s'", head,
                  n < 0 ? strerror(errno) : "connection closed before the whole reply");
            return dbmg::reply_failed;
        }
        reply.append(buffer, static_cast<size_t>(n));
        // Also bounds the loop against a large announced length: once more than one read piece is
        // held, the parser works on what has arrived and the rest is dropped with the connection.
        if (reply.size() > kReadPiece) break;  // an insert reply is a few lines
    }

    InsertReply parsed;
    switch (parse_insert_reply(reply, parsed)) {
        case InsertError::None:
            break;
        case InsertError::ResponseTag:
            error("%s strtok parsing 'Response: ' response tag failed", head);
            return dbmg::reply_failed;
        case InsertError::Prefix:
            error("%s error: DBManager response not in the %s format", head, "DBMG-NNN");
            return dbmg::reply_failed;
        case InsertError::Number:
            error("%s error strtol with error '%s'", head, strerror(EINVAL));
            return dbmg::reply_failed;
        case InsertError::NextRowsTag:
            error("%s strtok parsing 'NextRows: ' response tag failed", head);
            return dbmg::reply_failed;
        case InsertError::LastIdTag:
            error("%s strtok parsing 'LastInsertedID: ' response tag failed", head);
            return dbmg::reply_failed;
        // Has its own code, so a caller can tell an unreadable id from a reply that is malformed
        // elsewhere. last_inserted_id is still 0 here.
        case InsertError::LastIdNumber:
            error("%s error: invalid numeric argument for LastInsertedID='%s'", head, parsed.id_text.c_str());
            return dbmg::bad_last_inserted_id;
    }
    // Only a successful insert has an id of its own.
    last_inserted_id = parsed.code == dbmg::success ? static_cast<int>(parsed.last_inserted_id) : 0;
    // A refusal by the manager is a normal return: a well-formed reply with a code other than
    // success gives that code and an id of 0, even if the reply carried the id 42.
    return parsed.code;
}

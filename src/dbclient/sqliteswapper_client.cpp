// The swapper's clients: one request, one reply, on the swapper's socket.
#include "sqliteswapper_client.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>

#include "dbmanager_family_clients.h"
#include "dbmanager_codec.h"
#include "deadline_io.h"
#include "sockets.h"
#include "sqliteswapper_codec.h"
#include "unique_fd.h"
#include "logging.h"

namespace {

// Sends one request to the swapper over a fresh connection and turns the reply into an SQLS
// number. The three public functions differ only in payload and deadline and all end in
// local_request, which connects, checks the name, sends, receives once and parses. Failures on
// this side are logged here and come back as numbers of the same block as the swapper's own codes.
constexpr const char* kClientHead = "SQLiteSwapperutil->sqliteswapper_local_request";

using dbmcodec::equals_nocase;

int local_request(const std::string& socket_path, const std::string& request,
                  std::optional<std::string_view> payload, IoDeadline deadline) {
    // Connecting comes before the name check, so an unsupported name gives 702 rather than 701
    // when the connection fails.
    UniqueFd fd(make_localtcpclient_socket(socket_path));
    if (!fd) {
        error("%s error opening socket SQLiteSwapper clientside for function '%s'", kClientHead, request.c_str());
        return sqls::connect_failed;
    }
    // FLUSHONDEMAND travels only with its payload word.
    if (!equals_nocase(request, sqlscodec::kSwapOnDemand) &&
        !(payload && equals_nocase(request, sqlscodec::kFlushOnDemand))) {
        error("%s error function '%s' not supported", kClientHead, request.c_str());
        return sqls::not_supported;
    }
    // The name goes out in the caller's own case, for example "Request: SWAPONDEMAND\nPayload:
    // lock\n\n".
    if (!send_whole(fd.get(), sqlscodec::request_text(request, payload))) {
        error("%s send writing request failed with error '%s' for function '%s'", kClientHead, strerror(errno),
              request.c_str());
        return sqls::manager_unreachable;
    }
    char buffer[sqlscodec::kBlock];
    // The deadline is handed to this receive only; connecting and sending do not get it.
    const ssize_t n = recv_before(fd.get(), buffer, sizeof buffer, deadline);
    if (n < 0) {
        error("%s recv reading response failed with error '%s' for function '%s'", kClientHead, strerror(errno),
              request.c_str());
        return sqls::reply_failed;
    }
    // A failed parse leaves this at 0, which equals sqls::done, so the fault cases must end in
    // reply_failed and never return it.
    int code = 0;
    switch (sqlscodec::parse_reply(std::string_view(buffer, static_cast<size_t>(n)), code)) {
        case sqlscodec::ReplyError::None:
            // "SQLS-705" returns 705; a 701 may therefore come from the swapper as well as from
            // the name check above.
            return code;
        case sqlscodec::ReplyError::Tag:
            error("%s strtok parsing 'Response Status: ' response tag failed for function '%s'", kClientHead,
                  request.c_str());
            break;
        case sqlscodec::ReplyError::Prefix:
            error("%s error: SqliteSwapper response not in the SQLS-XXX format for function '%s'", kClientHead,
                  request.c_str());
            break;
        case sqlscodec::ReplyError::Number:
            error("%s error strtol with error '%s' for function '%s'", kClientHead, strerror(EINVAL),
                  request.c_str());
            break;
        case sqlscodec::ReplyError::ExtraLine:
            error("%s strtok parsing '\\n' response tag failed, not a well formed response from DBManager for "
                  "function '%s'",
                  kClientHead, request.c_str());
            break;
    }
    return sqls::reply_failed;
}

// The swapper answers after its swaps, and after a client's lock was broken
// by the ticker's signals: the wait is long, but never endless.
IoDeadline reply_deadline() {
    // The steady clock keeps a change of the system time from moving the deadline.
    return std::chrono::steady_clock::now() + std::chrono::seconds(dbmclient::kReplyTimeoutSeconds);
}

}  // namespace

int sqliteswapper_local_request_withpayload(const std::string& socket_path, const std::string& request,
                                            const std::string& payload) {
    // An empty payload still counts as present, so its line is sent.
    return local_request(socket_path, request, payload, reply_deadline());
}

int sqliteswapper_local_request_withpayload(const std::string& socket_path, const std::string& request,
                                            const std::string& payload, IoDeadline deadline) {
    return local_request(socket_path, request, payload, deadline);
}

int sqliteswapper_local_request(const std::string& socket_path, const std::string& request) {
    // Without a payload FLUSHONDEMAND is refused with 701 before anything is sent.
    return local_request(socket_path, request, std::nullopt, reply_deadline());
}

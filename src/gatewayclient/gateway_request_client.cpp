// The gateways' command-socket client (see gateway_request_client.h).
#include "gateway_request_client.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "deadline_io.h"
#include "line_protocol.h"
#include "sockets.h"
#include "unique_fd.h"
#include "logging.h"

namespace gwclient {

// Linear scan of the row's names without regard to case. A row with no names serves nothing, so
// exchange refuses each request on it unless any_function is set.
bool serves(const GatewayRow& row, std::string_view function) {
    for (const auto name : row.requests)
        if (lineproto::equals_nocase(name, function)) return true;
    return false;
}

namespace {

// Joins the two names with an arrow: the EIB row gives "EIBGatewayutil->eibgateway_request".
std::string log_head(const GatewayRow& row, std::string_view file) {
    return std::string(file) + "->" + std::string(row.log_function);
}

// The answer's number, or base + 7 after the line that names the fault.
int answer_code(const GatewayRow& row, std::string_view answer, const std::string& head, const char* fn) {
    const AnswerRead read = read_answer(row, answer);
    const std::string gateway(row.gateway_name);
    // Only the Number and ExtraLine lines below start with this head; Tag and Prefix keep the
    // row's ordinary one. With reply_log_file empty the two heads are the same.
    const std::string reply_head = row.reply_log_file.empty() ? head : log_head(row, row.reply_log_file);
    switch (read.fault) {
        case AnswerFault::None: return read.code;
        case AnswerFault::Tag:
            error("%s strtok parsing 'Response Status: ' response tag failed for function '%s'", head.c_str(), fn);
            break;
        case AnswerFault::Prefix:
            // Without a format word the text is built from prefix and digits: "EIBG-" and 3 give
            // "EIBG-NNN". The temporary strings behind c_str() live until the error call has
            // returned, so they must stay inside this one expression.
            error("%s error: %s response not in the %s format for function '%s'", head.c_str(), gateway.c_str(),
                  row.format_word.empty()
                      ? (std::string(row.prefix) + std::string(static_cast<size_t>(row.digits), 'N')).c_str()
                      : std::string(row.format_word).c_str(),
                  fn);
            break;
        case AnswerFault::Number:
            // A Number fault can arrive with error 0, for which strerror would describe success;
            // EINVAL is named instead.
            error("%s error strtol with error '%s' for function '%s'", reply_head.c_str(),
                  strerror(read.error != 0 ? read.error : EINVAL), fn);
            break;
        case AnswerFault::ExtraLine:
            error("%s strtok parsing '\\n' response tag failed, not a well formed response from %s for function '%s'",
                  reply_head.c_str(), gateway.c_str(), fn);
            break;
    }
    return failure_code(row, kBadAnswer);
}

}  // namespace

// Maps the k... constants to the two numbering schemes. With code_base 100, kBadAnswer gives 107,
// or 104 when consecutive_codes is set. kNotServed needs no case of its own: it is base + 1 in
// both schemes and goes through the default.
int failure_code(const GatewayRow& row, int failure) {
    if (!row.consecutive_codes) return row.code_base + failure;
    switch (failure) {
        case kNoConnection: return row.code_base + 2;
        case kSendFailed: return row.code_base + 3;
        case kBadAnswer: return row.code_base + 4;
        default: return row.code_base + failure;
    }
}

AnswerRead read_answer(const GatewayRow& row, std::string_view answer) {
    AnswerRead out;
    lineproto::LineCursor lines(answer, lineproto::EmptyLines::Skip);
    const auto first = lines.next();
    // An answer without a non-empty line has no first line; an empty view stands in for it, so the
    // empty optional is not dereferenced and the same status check judges it.
    const lineproto::StatusRead status =
        lineproto::read_status_line(first.value_or(std::string_view()), lineproto::kTagResponseStatus, row.prefix,
                                    NumberRule::Strtol32NotEmpty);
    switch (status.fault) {
        case lineproto::StatusFault::None: break;
        case lineproto::StatusFault::Tag: out.fault = AnswerFault::Tag; return out;
        case lineproto::StatusFault::Prefix: out.fault = AnswerFault::Prefix; return out;
        // Both faults lie in what follows the prefix, so they are reported as one Number fault,
        // and the errno value goes along for the log line.
        case lineproto::StatusFault::Number:
        case lineproto::StatusFault::ExtraLine:
            out.fault = AnswerFault::Number;
            out.error = status.error;
            return out;
    }
    // The cursor skips empty lines, so trailing newlines after the status line are accepted and
    // only further text is a fault. The code is stored after this test, which leaves it 0 in each
    // faulty result.
    if (lines.next()) {
        out.fault = AnswerFault::ExtraLine;
        return out;
    }
    out.code = status.code;
    return out;
}

namespace {

// One request on an opened connection (none when the open failed);
// `endpoint` is what the connect-failure line names for a row that names it.
int exchange(const GatewayRow& row, UniqueFd connection, const std::string& endpoint, std::string_view function,
             std::span<const std::string_view> values, std::chrono::milliseconds answer_timeout) {
    const std::string head = log_head(row, row.log_file);
    const std::string fn(function);
    const char* quote = row.bare_function ? "" : "'";
    // The connection is judged before the request name: a name that is not served, on a gateway
    // that cannot be reached, gives the no-connection code. `connection` is owned here by value,
    // so each return below closes the socket.
    if (!connection) {
        const std::string socket = row.names_socket ? "'" + endpoint + "' " : std::string();
        error("%s error opening socket %s%s clientside for function %s%s%s", head.c_str(), socket.c_str(),
              std::string(row.gateway_name).c_str(), quote, fn.c_str(), quote);
        return failure_code(row, kNoConnection);
    }
    // any_function waives the name test but not the count. The count must match because the loop
    // below indexes values by the position of the tag; a wrong count is logged and coded like a
    // name that is not served.
    if ((!row.any_function && !serves(row, function)) || values.size() != row.tags.size()) {
        error("%s error function %s%s%s not supported", head.c_str(), quote, fn.c_str(), quote);
        return failure_code(row, kNotServed);
    }
    std::vector<lineproto::TagLine> lines;
    lines.reserve(row.tags.size());
    for (size_t i = 0; i < row.tags.size(); ++i) lines.push_back({row.tags[i], values[i]});
    const std::string request = lineproto::request_block(function, lines);
    // The gateway reads one block of this size: a longer request would reach
    // it cut and be dropped as malformed, so it is not sent at all.
    if (request.size() > kRequestLimit) {
        error("%s send writing request failed with error '%s' for function '%s'", head.c_str(), strerror(EMSGSIZE),
              fn.c_str());
        return failure_code(row, kSendFailed);
    }
    if (!send_whole(connection.get(), request)) {
        error("%s send writing request failed with error '%s' for function '%s'", head.c_str(), strerror(errno),
              fn.c_str());
        return failure_code(row, kSendFailed);
    }
    char answer[kRequestLimit];
    // The limit is passed as a point on the steady clock, so setting the system time does not
    // stretch or shorten the wait.
    const ssize_t n = recv_before(connection.get(), answer, sizeof answer,
                                  std::chrono::steady_clock::now() + answer_timeout);
    // Only a negative count is a receive failure. A count of 0 goes on as an empty answer and is
    // judged by read_answer.
    if (n < 0) {
        error("%s recv reading response failed with error '%s' for function '%s'", head.c_str(), strerror(errno),
              fn.c_str());
        return failure_code(row, kBadAnswer);
    }
    // The buffer has no terminating zero, so the received length must go with it.
    return answer_code(row, std::string_view(answer, static_cast<size_t>(n)), head, fn.c_str());
}

}  // namespace

int local_request(const GatewayRow& row, const std::string& socket_path, std::string_view function,
                  std::span<const std::string_view> values, std::chrono::milliseconds answer_timeout) {
    // The new descriptor passes straight into a UniqueFd, and exchange tests whether the open
    // succeeded. The path is passed a second time only for the log line.
    return exchange(row, UniqueFd(make_localtcpclient_socket(socket_path)), socket_path, function, values,
                    answer_timeout);
}

int internet_request(const GatewayRow& row, const std::string& address, int port, std::string_view function,
                     std::span<const std::string_view> values, std::chrono::milliseconds answer_timeout) {
    return exchange(row, UniqueFd(make_internettcpclient_socket(address, port)),
                    address + ":" + std::to_string(port), function, values, answer_timeout);
}

}  // namespace gwclient

int eibgateway_local_request(const std::string& eibgatewaysocket, std::string_view function,
                             std::string_view sectionname, std::string_view destination, std::string_view eistype,
                             std::string_view payload) {
    // The order must be that of kEibTags, since values are matched to tags by position alone; a
    // swap would send a destination as a section name without an error here. The views need to
    // last only for this blocking call.
    const std::string_view values[] = {sectionname, destination, eistype, payload};
    return gwclient::local_request(gwclient::kEibGateway, eibgatewaysocket, function, values);
}

int eibgateway_internet_request(const std::string& eibgatewayaddress, int eibgatewayport, std::string_view function,
                                std::string_view sectionname, std::string_view destination, std::string_view eistype,
                                std::string_view payload) {
    // Same order as in the local form. The internet row differs from the local one in the function
    // name its log lines carry, so codes and accepted names are equal.
    const std::string_view values[] = {sectionname, destination, eistype, payload};
    return gwclient::internet_request(gwclient::kEibGatewayInternet, eibgatewayaddress, eibgatewayport, function,
                                      values);
}

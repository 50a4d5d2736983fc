// The gateways' command-socket client (see gateway_client.h).
#include "gateway_client.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "deadline_io.h"
#include "line_protocol.h"
#include "sockets.h"
#include "unique_fd.h"
#include "utility.h"

namespace gwclient {

namespace {

bool served(const GatewayRow& row, std::string_view function) {
    for (const auto name : row.requests)
        if (lineproto::equals_nocase(name, function)) return true;
    return false;
}

// The answer's number, or base + 7 after the line that names the fault.
int read_answer(const GatewayRow& row, std::string_view answer, const char* fn) {
    const std::string head = std::string(row.log_file) + "->" + std::string(row.log_function);
    lineproto::LineCursor lines(answer, lineproto::EmptyLines::Skip);
    const auto first = lines.next();
    const lineproto::StatusRead status =
        lineproto::read_status_line(first.value_or(std::string_view()), lineproto::kTagResponseStatus, row.prefix,
                                    NumberRule::Strtol32NotEmpty);
    switch (status.fault) {
        case lineproto::StatusFault::None: break;
        case lineproto::StatusFault::Tag:
            error("%s strtok parsing 'Response Status: ' response tag failed for function '%s'", head.c_str(), fn);
            return row.code_base + kBadAnswer;
        case lineproto::StatusFault::Prefix:
            error("%s error: %s response not in the %sNNN format for function '%s'", head.c_str(),
                  std::string(row.gateway_name).c_str(), std::string(row.prefix).c_str(), fn);
            return row.code_base + kBadAnswer;
        case lineproto::StatusFault::Number:
        case lineproto::StatusFault::ExtraLine:
            error("%s error strtol with error '%s' for function '%s'", head.c_str(),
                  strerror(status.error != 0 ? status.error : EINVAL), fn);
            return row.code_base + kBadAnswer;
    }
    if (lines.next()) {
        error("%s strtok parsing '\\n' response tag failed, not a well formed response from %s for function '%s'",
              head.c_str(), std::string(row.gateway_name).c_str(), fn);
        return row.code_base + kBadAnswer;
    }
    return status.code;
}

}  // namespace

namespace {

// One request on an opened connection (none when the open failed).
int exchange(const GatewayRow& row, UniqueFd connection, std::string_view function,
             std::span<const std::string_view> values, std::chrono::milliseconds answer_timeout) {
    const std::string head = std::string(row.log_file) + "->" + std::string(row.log_function);
    const std::string fn(function);
    if (!connection) {
        error("%s error opening socket %s clientside for function '%s'", head.c_str(),
              std::string(row.gateway_name).c_str(), fn.c_str());
        return row.code_base + kNoConnection;
    }
    if (!served(row, function) || values.size() != row.tags.size()) {
        error("%s error function '%s' not supported", head.c_str(), fn.c_str());
        return row.code_base + kNotServed;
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
        return row.code_base + kSendFailed;
    }
    if (!send_whole(connection.get(), request)) {
        error("%s send writing request failed with error '%s' for function '%s'", head.c_str(), strerror(errno),
              fn.c_str());
        return row.code_base + kSendFailed;
    }
    char answer[kRequestLimit];
    const ssize_t n = recv_before(connection.get(), answer, sizeof answer,
                                  std::chrono::steady_clock::now() + answer_timeout);
    if (n < 0) {
        error("%s recv reading response failed with error '%s' for function '%s'", head.c_str(), strerror(errno),
              fn.c_str());
        return row.code_base + kBadAnswer;
    }
    return read_answer(row, std::string_view(answer, static_cast<size_t>(n)), fn.c_str());
}

}  // namespace

int local_request(const GatewayRow& row, const std::string& socket_path, std::string_view function,
                  std::span<const std::string_view> values, std::chrono::milliseconds answer_timeout) {
    return exchange(row, UniqueFd(make_localtcpclient_socket(socket_path)), function, values, answer_timeout);
}

int internet_request(const GatewayRow& row, const std::string& address, int port, std::string_view function,
                     std::span<const std::string_view> values, std::chrono::milliseconds answer_timeout) {
    return exchange(row, UniqueFd(make_internettcpclient_socket(address, port)), function, values, answer_timeout);
}

}  // namespace gwclient

int eibgateway_local_request(const std::string& eibgatewaysocket, std::string_view function,
                             std::string_view sectionname, std::string_view destination, std::string_view eistype,
                             std::string_view payload) {
    const std::string_view values[] = {sectionname, destination, eistype, payload};
    return gwclient::local_request(gwclient::kEibGateway, eibgatewaysocket, function, values);
}

int eibgateway_internet_request(const std::string& eibgatewayaddress, int eibgatewayport, std::string_view function,
                                std::string_view sectionname, std::string_view destination, std::string_view eistype,
                                std::string_view payload) {
    const std::string_view values[] = {sectionname, destination, eistype, payload};
    return gwclient::internet_request(gwclient::kEibGatewayInternet, eibgatewayaddress, eibgatewayport, function,
                                      values);
}

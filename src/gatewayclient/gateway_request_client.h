// The one client of the gateways' command sockets. A request is a "Request:"
// line, the gateway's tag lines and an empty line, sent in one piece on a new
// connection; the answer is one status line "Response Status: PREFIX-NNN".
// What differs between gateways (socket, request names, tags, prefix, code
// block, the names its log lines carry) is one row; each gateway's named
// client (`eibgateway_local_request` ...) is that row and a call.
//
// Results: the gateway's number, or the client's own failures in the
// gateway's block: base + 1 request name not served, base + 5 no connection,
// base + 6 send failed (also a request longer than the gateway reads),
// base + 7 no answer in time, or an answer that is not one status line.
// Every failure is logged at error level; none ends the caller.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include "gateway_requests.h"

namespace gwclient {

struct GatewayRow {
    std::string_view log_file;      // "EIBGatewayutil": heads every log line
    std::string_view log_function;  // "eibgateway_request"
    std::string_view gateway_name;  // "EIBGateway"
    std::string_view prefix;        // "EIBG-", compared with its case
    int code_base = 0;              // 100: failures are 101, 105, 106, 107
    std::span<const std::string_view> requests;  // served names, compared without case
    std::span<const std::string_view> tags;      // the tag lines in order, each with its ": "
    // Quirks of a gateway's log lines, kept because scripts and people search
    // for the lines as they are.
    int digits = 3;                      // the "N"s of the format word ("BENG-NNNN")
    bool names_socket = false;           // the connect failure names the socket path ("EDPG", "PESG")
    bool bare_function = false;          // the connect and not-served lines leave the name unquoted ("ECHG")
    std::string_view reply_log_file = {};  // heads the number and extra-line failures when not log_file ("LINT")
    std::string_view format_word = {};     // the prefix failure's format word when not prefix and digits ("ELKG-XXX")
    bool any_function = false;             // the request name is sent untested (no base + 1)
    // The failures follow one another (base + 1 not served, + 2 no connection,
    // + 3 send, + 4 answer) instead of base + 1/5/6/7 ("ECHP").
    bool consecutive_codes = false;
};

inline constexpr int kNotServed = 1;
inline constexpr int kNoConnection = 5;
inline constexpr int kSendFailed = 6;
inline constexpr int kBadAnswer = 7;
// The row's code of one of the failures above.
int failure_code(const GatewayRow& row, int failure);

// The gateway reads a request with one receive of this size.
inline constexpr size_t kRequestLimit = 1024;
// How long a client waits for the answer. A gateway answers from its loop once
// the command is in its speaker's pipe; it can be held up by a core request of
// its own, never for long, and a gateway that hangs must not hold a servant or
// a command-line call for ever.
inline constexpr std::chrono::seconds kAnswerTimeout{30};

// Reading a gateway's answer: pure, for the client and the fuzzer. The first
// non-empty line must be "Response Status: " (any case), the row's prefix
// (with its case) and a whole number; no further non-empty line may follow.
enum class AnswerFault { None, Tag, Prefix, Number, ExtraLine };
struct AnswerRead {
    AnswerFault fault = AnswerFault::None;
    int code = 0;
    int error = 0;  // errno value of a Number fault
};
AnswerRead read_answer(const GatewayRow& row, std::string_view answer);

// `function` is one of the row's request names (case ignored).
bool serves(const GatewayRow& row, std::string_view function);

// One request on the local socket at `socket_path`; `values` go with the
// row's tags in order (as many as there are tags).
int local_request(const GatewayRow& row, const std::string& socket_path, std::string_view function,
                  std::span<const std::string_view> values,
                  std::chrono::milliseconds answer_timeout = kAnswerTimeout);

// The same over TCP to `address` (IPv4 text) and `port`, for a gateway whose
// command endpoint is a TCP server.
int internet_request(const GatewayRow& row, const std::string& address, int port, std::string_view function,
                     std::span<const std::string_view> values,
                     std::chrono::milliseconds answer_timeout = kAnswerTimeout);

// The EIB gateway's row.
inline constexpr std::string_view kEibRequests[] = {gwreq::SENDEIBUSSETDATAGRAM, gwreq::SENDEIBUSGETDATAGRAM};
inline constexpr std::string_view kEibTags[] = {"SectionName: ", "Destination: ", "EISType: ", "Payload: "};
inline constexpr GatewayRow kEibGateway{.log_file = "EIBGatewayutil",
                                        .log_function = "eibgateway_request",
                                        .gateway_name = "EIBGateway",
                                        .prefix = "EIBG-",
                                        .code_base = 100,
                                        .requests = kEibRequests,
                                        .tags = kEibTags};
// Its TCP row: the same protocol; the lines name the internet form.
inline constexpr GatewayRow kEibGatewayInternet = [] {
    GatewayRow row = kEibGateway;
    row.log_function = "eibgateway_internet_request";
    return row;
}();

}  // namespace gwclient

// SENDEIBUSSETDATAGRAM or SENDEIBUSGETDATAGRAM on the EIB gateway's local socket.
int eibgateway_local_request(const std::string& eibgatewaysocket, std::string_view function,
                             std::string_view sectionname, std::string_view destination, std::string_view eistype,
                             std::string_view payload);

// The same over TCP (no program of the suite calls it: the EIB gateway
// serves its local socket only).
int eibgateway_internet_request(const std::string& eibgatewayaddress, int eibgatewayport, std::string_view function,
                                std::string_view sectionname, std::string_view destination, std::string_view eistype,
                                std::string_view payload);

// Clients and reply writers of the core's request protocol (see FSMCoreutil.h).
#include "fsmcore_client.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "deadline_io.h"
#include "fsmcore_codes.h"
#include "sockets.h"
#include "unique_fd.h"
#include "logging.h"
#include "whole_number.h"

namespace {

using fsmcodec::ReplyFault;

constexpr int kConnectAttempts = 5;
constexpr useconds_t kConnectRetryPause = 500;

// Five attempts, each failure followed by the pause: a core that is being
// restarted gets a few milliseconds to bind again.
UniqueFd connect_core(const std::string& socket_path) {
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        UniqueFd fd(make_localtcpclient_socket(socket_path));
        if (fd) return fd;
        usleep(kConnectRetryPause);
    }
    return {};
}

IoDeadline reply_deadline() { return std::chrono::steady_clock::now() + FSMCORE_CLIENT_REPLY_TIMEOUT; }

std::vector<std::string_view> views_of(const std::vector<std::string>& params) {
    return {params.begin(), params.end()};
}

std::vector<std::string_view> views_of(std::span<const hvrad_fsmparam> params) {
    std::vector<std::string_view> views;
    views.reserve(params.size());
    for (const auto& slot : params) views.push_back(slot.view());
    return views;
}

// Which client speaks: its name heads every log line, and the slot client
// writes its status-conversion line without quotes around the request name.
enum class Client { Plain, Static, LengthManaged, Runner, Neighbour };

const char* client_name(Client client) {
    switch (client) {
        case Client::Plain: return "fsmcore_request";
        case Client::Static: return "fsmcore_requeststatic";
        case Client::LengthManaged: return "fsmcore_request_lengthmgm";
        case Client::Runner: return "gtwtech_requeststatic";
        case Client::Neighbour: return "fsmcore_m2mrequeststatic";
    }
    return "fsmcore_request";
}

void log_reply_fault(Client client, const fsmcodec::ReplyParse& reply, const std::string& name) {
    const char* fn = client_name(client);
    const char* req = name.c_str();
    switch (reply.fault) {
        case ReplyFault::None: break;
        case ReplyFault::StatusTag:
            error("FSMCoreutil->%s strtok parsing 'Response Status: ' response tag failed for function '%s'", fn, req);
            break;
        case ReplyFault::StatusPrefix:
            error("FSMCoreutil->%s error: FSMCore response not in the %s format for function '%s'", fn, "FSMC-NNN",
                  req);
            break;
        case ReplyFault::StatusNumber:
            if (client == Client::Static || client == Client::Runner || client == Client::Neighbour)
                error("FSMCoreutil->%s error strtol with error '%s' for function %s", fn, reply.errno_text.c_str(),
                      req);
            else
                error("FSMCoreutil->%s error strtol with error '%s' for function '%s'", fn, reply.errno_text.c_str(),
                      req);
            break;
        case ReplyFault::CountTag:
            error("FSMCoreutil->%s strtok parsing 'Parameter Count: ' response tag failed for function '%s'", fn, req);
            break;
        case ReplyFault::CountNumber:
            error("FSMCoreutil->%s number of parameters after 'Parameter Count: ' response statement is not a valid "
                  "number for function '%s'",
                  fn, req);
            break;
        case ReplyFault::LengthTag:
            error("FSMCoreutil->%s strtok parsing 'ParamNNN Length: ' response tag failed, not a well formed response "
                  "from FSMCore for function '%s'",
                  fn, req);
            break;
        case ReplyFault::LengthNumber:
            error("FSMCoreutil->%s parameter length after 'ParamNNN Length: ' response statement is not a valid "
                  "number, not a well formed response from FSMCore for function '%s'",
                  fn, req);
            break;
        case ReplyFault::ValueTag:
            error("FSMCoreutil->%s strtok parsing 'ParamNNN: ' response tag failed, not a well formed response from "
                  "FSMCore for function '%s'",
                  fn, req);
            break;
        case ReplyFault::TrailingLine:
            error("FSMCoreutil->%s strtok parsing '\\n' response tag failed, not a well formed response from FSMCore "
                  "for function '%s'",
                  fn, req);
            break;
    }
}

int finish(Client client, const fsmcodec::ReplyParse& reply, const std::string& name,
           std::vector<std::string>* out_params) {
    if (!reply.ok()) {
        log_reply_fault(client, reply, name);
        return FSMCORE_CLIENT_BADREPLY;
    }
    if (out_params != nullptr) *out_params = reply.params;
    return reply.status;
}

// The plain exchange shared by the text and the slot client.
int plain_exchange(Client client, const std::string& socket_path, std::string_view request_name,
                   const std::vector<std::string_view>& params, std::vector<std::string>* out_params,
                   std::string_view waittime) {
    const char* fn = client_name(client);
    const std::string name(request_name);
    const std::string text = fsmcodec::plain_request(request_name, params, waittime);
    // A plain request travels in one 1024-byte block; rather than cut it, the
    // client refuses it before it bothers the core.
    if (!fsmcodec::fits_plain_block(text)) {
        error("FSMCoreutil->%s send writing request failed with error '%s' for function '%s'", fn,
              strerror(EMSGSIZE), name.c_str());
        return FSMCORE_CLIENT_SENDFAILED;
    }
    UniqueFd fd = connect_core(socket_path);
    if (!fd) {
        error("FSMCoreutil->%s error opening socket FSMCore clientside for function '%s'", fn, name.c_str());
        return FSMCORE_CLIENT_NOCONNECTION;
    }
    if (!send_whole(fd.get(), text)) {
        error("FSMCoreutil->%s send writing request failed with error '%s' for function '%s'", fn, strerror(errno),
              name.c_str());
        return FSMCORE_CLIENT_SENDFAILED;
    }
    char buffer[fsmcodec::kPlainBlock] = {};
    const ssize_t n = recv_before(fd.get(), buffer, sizeof buffer - 1, reply_deadline());
    if (n < 0) {
        error("FSMCoreutil->%s recv reading response failed with error '%s' for function '%s'", fn, strerror(errno),
              name.c_str());
        return FSMCORE_CLIENT_BADREPLY;
    }
    return finish(client, fsmcodec::parse_reply(std::string_view(buffer, static_cast<size_t>(n))), name, out_params);
}

// A reply is complete once it parses and ends with its closing empty line; a
// runner may keep the connection open after answering, so the end of the
// stream is not the only sign.
bool reply_complete(std::string_view text) {
    return text.size() >= 2 && text.substr(text.size() - 2) == "\n\n" && fsmcodec::parse_reply(text).ok();
}

// A plain reply from a peer over TCP, which may arrive in pieces: read until
// it is complete, the peer closes, or the 1024-byte block is full, within
// `bound`. The out values are set only when both are given and the reply
// parsed.
int read_whole_plain_reply(Client client, int fd, std::chrono::seconds bound, const std::string& name,
                           int* out_count, std::vector<std::string>* out_params) {
    const IoDeadline deadline = std::chrono::steady_clock::now() + bound;
    char buffer[fsmcodec::kPlainBlock] = {};
    size_t filled = 0;
    while (filled < sizeof buffer - 1) {
        const ssize_t n = recv_before(fd, buffer + filled, sizeof buffer - 1 - filled, deadline);
        if (n < 0) {
            error("FSMCoreutil->%s recv reading response failed with error '%s' for function '%s'",
                  client_name(client), strerror(errno), name.c_str());
            return FSMCORE_CLIENT_BADREPLY;
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
        if (reply_complete(std::string_view(buffer, filled))) break;
    }
    fsmcodec::ReplyParse reply = fsmcodec::parse_reply(std::string_view(buffer, filled));
    const int rc = finish(client, reply, name, nullptr);
    if (reply.ok() && out_count != nullptr && out_params != nullptr) {
        *out_count = static_cast<int>(reply.params.size());
        *out_params = std::move(reply.params);
    }
    return rc;
}

// The length-managed exchange on a connected socket, shared by the local and
// the neighbour client: send the framed request, then gather the framed
// reply up to its announced length. The out values are set only when the
// reply parsed (`out_count` also needs `out_params`).
int lengthmgm_exchange(int fd, IoDeadline deadline, std::string_view request_name,
                       const std::vector<std::string_view>& params, int* out_count,
                       std::vector<std::string>* out_params, std::string_view waittime) {
    const std::string name(request_name);
    if (!send_whole(fd, fsmcodec::lengthmgm_request(request_name, params, waittime))) {
        error("FSMCoreutil->fsmcore_request_lengthmgm send writing request failed with error '%s' for function '%s'",
              strerror(errno), name.c_str());
        return FSMCORE_CLIENT_SENDFAILED;
    }
    auto recv_failed = [](const char* cause) {
        error("FSMCoreutil->fsmcore_request_lengthmgm recv reading request failed with error '%s', continuing for "
              "the next request",
              cause);
        return FSMCORE_CLIENT_BADREPLY;
    };
    char chunk[fsmcodec::kPlainBlock] = {};
    ssize_t n = recv_before(fd, chunk, sizeof chunk, deadline);
    if (n < 0) return recv_failed(strerror(errno));
    const std::string_view first(chunk, static_cast<size_t>(n));
    const auto header = fsmcodec::read_reply_length_header(first);
    if (!header.present) {
        error("FSMCoreutil->fsmcore_request_lengthmgm strtok parsing 'LengthResponseIs: ' response tag failed for "
              "function '%s'",
              name.c_str());
        return FSMCORE_CLIENT_BADREPLY;
    }
    // The announced length is checked against the collection buffer before
    // anything is collected: a peer cannot make the client grow without bound.
    if (!header.length || *header.length < 0 ||
        static_cast<size_t>(*header.length) >= fsmcodec::kAssemblyBuffer) {
        error("FSMCoreutil->fsmcore_request_lengthmgm length of request after 'LengthResponseIs: ' response "
              "statement is not a valid number '%s', continuing for the next request",
              header.text.c_str());
        return FSMCORE_CLIENT_BADREPLY;
    }
    const size_t announced = static_cast<size_t>(*header.length);
    std::string body;
    // A first chunk that ends before "Response Status: " holds nothing of the
    // reply text; the chunks after it carry it whole.
    if (header.body_offset != std::string_view::npos) body.assign(first.substr(header.body_offset));
    while (body.size() < announced) {
        n = recv_before(fd, chunk, sizeof chunk, deadline);
        if (n < 0) return recv_failed(strerror(errno));
        // The peer closed before the announced length: it will never come.
        if (n == 0) return recv_failed("connection closed before the announced length");
        body.append(chunk, static_cast<size_t>(n));
    }
    if (body.size() > fsmcodec::kAssemblyBuffer - 1) body.resize(fsmcodec::kAssemblyBuffer - 1);
    fsmcodec::ReplyParse reply = fsmcodec::parse_reply(body);
    const int rc = finish(Client::LengthManaged, reply, name, nullptr);
    if (reply.ok() && out_params != nullptr) {
        if (out_count != nullptr) *out_count = static_cast<int>(reply.params.size());
        *out_params = std::move(reply.params);
    }
    return rc;
}

// Host and port of a neighbour checked before any connection (a row naming a
// host by name or a privileged port never makes the box dial out), then one
// attempt: a neighbour that does not answer the first time is offline, and
// retrying would only hold the caller longer. 0, or 6 with its line logged.
int connect_neighbour(const std::string& host, const std::string& port, const std::string& name, UniqueFd& out) {
    const char* fn = client_name(Client::Neighbour);
    in_addr address{};
    if (inet_aton(host.c_str(), &address) == 0) {
        error("FSMCoreutil->%s error hostip parameter '%s' is not in a valid numbers-and-dots notation", fn,
              host.c_str());
        return FSMCORE_CLIENT_NOCONNECTION;
    }
    const NumberRead port_number = whole_number(port, NumberRule::Strtol32);
    if (!port_number || port_number.value < FSMCORE_M2M_LOWEST_PORT || port_number.value > 65535) {
        error("FSMCoreutil->%s strtol error on converting '%s' into numeric remote port number", fn, port.c_str());
        return FSMCORE_CLIENT_NOCONNECTION;
    }
    out = UniqueFd(make_internettcpclient_socket(host, static_cast<int>(port_number.value)));
    if (!out) {
        error("FSMCoreutil->%s error opening remote socket FSMCore clientside for function '%s'", fn, name.c_str());
        return FSMCORE_CLIENT_NOCONNECTION;
    }
    return 0;
}

// Shuts the connection down instead of closing it: the dispatcher owns the
// descriptor and closes it when the handler returns, and a second close could
// hit a descriptor that has been reused in between.
int send_failed(int connection, const char* writer) {
    error("FSMCoreutil->%s send writing response failed with error '%s'", writer, strerror(errno));
    shutdown(connection, SHUT_RDWR);
    return FSMCORE_CLIENT_SENDFAILED;
}

int send_reply(int connection, std::string_view text, bool plain, const char* writer) {
    if (plain && !fsmcodec::fits_plain_block(text)) errno = EMSGSIZE;
    else if (send_whole(connection, text)) return 0;
    return send_failed(connection, writer);
}

// A plain reply is built on the stack: most are a servant's, and a servant's
// heap allocation would copy pages it shares with the core.
int send_plain_reply(int connection, int result_code, const std::vector<std::string_view>& params,
                     const char* writer) {
    fsmcodec::PlainReplyText text;
    fsmcodec::plain_reply(text, result_code, params);
    if (!text.fits()) errno = EMSGSIZE;
    else if (send_whole(connection, text.view())) return 0;
    return send_failed(connection, writer);
}

}  // namespace

int fsmcore_request(const std::string& socket_path, std::string_view request_name,
                    const std::vector<std::string>& params, std::vector<std::string>* out_params,
                    std::string_view waittime) {
    return plain_exchange(Client::Plain, socket_path, request_name, views_of(params), out_params, waittime);
}

int fsmcore_requeststatic(const std::string& socket_path, std::string_view request_name,
                          std::span<const hvrad_fsmparam> params, std::vector<std::string>* out_params,
                          std::string_view waittime) {
    return plain_exchange(Client::Static, socket_path, request_name, views_of(params), out_params, waittime);
}

int fsmcore_request_lengthmgm(const std::string& socket_path, std::string_view request_name,
                              const std::vector<std::string>& params, std::vector<std::string>* out_params,
                              std::string_view waittime) {
    const std::string name(request_name);
    UniqueFd fd = connect_core(socket_path);
    if (!fd) {
        error("FSMCoreutil->fsmcore_request_lengthmgm error opening socket FSMCore clientside for function '%s'",
              name.c_str());
        return FSMCORE_CLIENT_NOCONNECTION;
    }
    return lengthmgm_exchange(fd.get(), reply_deadline(), request_name, views_of(params), nullptr, out_params,
                              waittime);
}

int gtwtech_requeststatic(int port, std::string_view request_name, std::span<const hvrad_fsmparam> params,
                          int* out_count, std::vector<std::string>* out_params, std::string_view waittime) {
    const char* fn = client_name(Client::Runner);
    const std::string name(request_name);
    const std::string text = fsmcodec::plain_request(request_name, views_of(params), waittime);
    if (!fsmcodec::fits_plain_block(text)) {
        error("FSMCoreutil->%s send writing request failed with error '%s' for function '%s'", fn, strerror(EMSGSIZE),
              name.c_str());
        return FSMCORE_CLIENT_SENDFAILED;
    }
    UniqueFd fd;
    for (int attempt = 0; attempt < kConnectAttempts && !fd; ++attempt) {
        fd = UniqueFd(make_internettcpclient_socket("127.0.0.1", port));
        if (!fd) usleep(kConnectRetryPause);
    }
    if (!fd) {
        error("FSMCoreutil->%s error opening socket FSMCore clientside for function '%s' on port %d", fn, name.c_str(),
              port);
        return FSMCORE_CLIENT_NOCONNECTION;
    }
    if (!send_whole(fd.get(), text)) {
        error("FSMCoreutil->%s send writing request failed with error '%s' for function '%s'", fn, strerror(errno),
              name.c_str());
        return FSMCORE_CLIENT_SENDFAILED;
    }
    return read_whole_plain_reply(Client::Runner, fd.get(), GTWTECH_REPLY_TIMEOUT, name, out_count, out_params);
}

int fsmcore_m2mrequeststatic(const std::string& host, const std::string& port, std::string_view request_name,
                             std::span<const hvrad_fsmparam> params, int* out_count,
                             std::vector<std::string>* out_params) {
    const char* fn = client_name(Client::Neighbour);
    const std::string name(request_name);
    const std::string text = fsmcodec::neighbour_plain_request(request_name, views_of(params));
    if (!fsmcodec::fits_plain_block(text)) {
        error("FSMCoreutil->%s send writing request failed with error '%s' for function '%s'", fn, strerror(EMSGSIZE),
              name.c_str());
        return FSMCORE_CLIENT_SENDFAILED;
    }
    UniqueFd fd;
    if (const int rc = connect_neighbour(host, port, name, fd); rc != 0) return rc;
    if (!send_whole(fd.get(), text)) {
        error("FSMCoreutil->%s send writing request failed with error '%s' for function '%s'", fn, strerror(errno),
              name.c_str());
        return FSMCORE_CLIENT_SENDFAILED;
    }
    return read_whole_plain_reply(Client::Neighbour, fd.get(), FSMCORE_M2M_REPLY_TIMEOUT, name, out_count,
                                  out_params);
}

int fsmcore_m2mrequest_lengthmgm(const std::string& host, const std::string& port, std::string_view request_name,
                                 const std::vector<std::string>& params, int* out_count,
                                 std::vector<std::string>* out_params, std::string_view waittime) {
    const std::string name(request_name);
    UniqueFd fd;
    if (const int rc = connect_neighbour(host, port, name, fd); rc != 0) return rc;
    return lengthmgm_exchange(fd.get(), std::chrono::steady_clock::now() + FSMCORE_M2M_REPLY_TIMEOUT, request_name,
                              views_of(params), out_count, out_count != nullptr ? out_params : nullptr, waittime);
}

int fsmcore_response(int connection, int result_code, const std::vector<std::string>& params) {
    return send_plain_reply(connection, result_code, views_of(params), "fsmcore_response");
}

int fsmcore_answer(int connection, int result_code) {
    fsmcore_response(connection, result_code);
    return result_code;
}

void fsmcore_wrong_count_line(std::string_view head, std::string_view needed) {
    error("%.*s error too few or too much parameters%.*s", static_cast<int>(head.size()), head.data(),
          static_cast<int>(needed.size()), needed.data());
}

std::optional<int> fsmcore_refuse_count(int connection, int count, int expected, std::string_view head,
                                        std::string_view needed) {
    if (count == expected) return std::nullopt;
    fsmcore_wrong_count_line(head, needed);
    return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
}

int fsmcore_responsestatic(int connection, int result_code, std::span<const hvrad_fsmparam> params) {
    return send_plain_reply(connection, result_code, views_of(params), "fsmcore_responsestatic");
}

int fsmcore_response_lengthmgm(int connection, int result_code, const std::vector<std::string>& params) {
    return send_reply(connection, fsmcodec::lengthmgm_reply(result_code, views_of(params)), false,
                      "fsmcore_response");
}

int fsmcore_m2mresponse_lengthmgm(int connection, int result_code, const std::vector<std::string>& params) {
    const std::string text = fsmcodec::lengthmgm_reply(result_code, views_of(params));
    const int rc = send_reply(connection, text, false, "fsmcore_response");
    if (rc == 0) info("%s", text.c_str());
    return rc;
}

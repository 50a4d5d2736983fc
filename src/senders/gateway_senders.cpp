// The sender engine, the gateways the rows name, and one sender per row of
// gateway_sender_rows.def (see gateway_senders.h).
#include "gateway_senders.h"

#include <optional>
#include <utility>

#include "fsmcore_client.h"
#include "box_places.h"
#include "dbsettings_eib.h"
#include "dbsettings_gateways.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "gateway_request_client.h"
#include "gateway_requests.h"
#include "gateway_clients.h"
#include "inline_statements.h"
#include "logging.h"
#include "whole_number.h"

namespace senders {
namespace {

// Slot N for a "{N}" template; none for any other text.
std::optional<size_t> slot_of(std::string_view text) {
    if (text.size() < 3 || text.front() != '{' || text.back() != '}') return std::nullopt;
    const NumberRead n = whole_number(text.substr(1, text.size() - 2), NumberRule::Digits32);
    if (n.fault != NumberFault::None || n.value < 0 || n.value >= static_cast<long long>(fsmcodec::kSlotCount))
        return std::nullopt;
    return static_cast<size_t>(n.value);
}

// A value template as sent: slot N as received (empty past the count), or the text as written.
std::string_view value_of(std::string_view text, int count, const fsmcodec::Slots& params) {
    const auto slot = slot_of(text);
    if (!slot) return text;
    return *slot < static_cast<size_t>(count) ? params[*slot].view() : std::string_view();
}

// "{token}", built in one string: GCC 12 at -O2 and above takes a
// concatenation with a one-character literal for an overlapping copy.
std::string braced(std::string_view token) {
    std::string out;
    out.reserve(token.size() + 2);
    out.push_back('{');
    out.append(token);
    out.push_back('}');
    return out;
}

// A line with its "{N}" replaced by slot N as received.
std::string fill(std::string_view line, const fsmcodec::Slots& params) {
    return inlinesql::expand_template(line,
                                      [&](std::string_view token) -> std::optional<std::string> {
                                          std::string kept = braced(token);
                                          const auto slot = slot_of(kept);
                                          if (!slot) return kept;
                                          return params[*slot].str();
                                      })
        .value_or(std::string(line));
}

int send(const Sender& row, int count, const fsmcodec::Slots& params) {
    if (!row.sending.empty()) info("%s", fill(row.sending, params).c_str());
    if (row.gateway == nullptr) return FSMC_SUCCESS;
    std::array<std::string_view, kMaxValues> values{};
    const size_t n = row.value_count != 0 ? row.value_count
                     : row.slots_sent != 0  ? row.slots_sent
                                            : static_cast<size_t>(count);
    for (size_t i = 0; i < n; ++i)
        values[i] = row.value_count != 0 ? value_of(row.values[i], count, params) : params[i].view();
    return row.gateway->client(*row.gateway->socket, value_of(row.request, count, params),
                               Values(values.data(), n));
}

// ---- The gateways ---------------------------------------------------------------------------

std::string_view at(Values values, size_t i) { return i < values.size() ? values[i] : std::string_view(); }

template <auto Client, size_t... I>
int call_client(const std::string& socket, std::string_view function, Values values, std::index_sequence<I...>) {
    return Client(socket, function, at(values, I)...);
}
// A named client that takes the socket, the request name and `N` values.
template <auto Client, size_t N>
int client_of(const std::string& socket, std::string_view function, Values values) {
    return call_client<Client>(socket, function, values, std::make_index_sequence<N>{});
}

// The PESS client takes the section before the request name.
int pess_client(const std::string& socket, std::string_view function, Values values) {
    return pessgateway_local_request(socket, at(values, 0), function, at(values, 1), at(values, 2));
}

// Settings are per process: the core never reads the gateways' keys, so a
// socket here is the gateway's built-in path. The TECHNOLIFEsec path is not
// even a setting of the core's: only the gateway reads it.
const std::string kTechnolifesecSocket = HVRA_TECHNOLIFESECGATEWAY_SOCKET;

constexpr Gateway kEib{&ghvra_eibcommand_socket_file, client_of<eibgateway_local_request, 4>};
constexpr Gateway kEchobus{&ghvra_echobuscommand_socket_file, client_of<echobusgateway_local_request, 6>};
constexpr Gateway kIbs{&ghvra_ibscommand_socket_file, client_of<ibsgateway_local_request, 6>};
constexpr Gateway kLintronic{&ghvra_lintroniccommand_socket_file, client_of<lintronicgateway_local_request, 4>};
constexpr Gateway kSmsTool{&ghvra_smstoolcommand_socket_file, client_of<smstoolgateway_local_request, 3>};
constexpr Gateway kTecnout{&ghvra_tecnoutcommand_socket_file, client_of<tecnoutgateway_local_request, 4>};
constexpr Gateway kBentel{&ghvra_bentelcommand_socket_file, client_of<bentelgateway_local_request, 4>};
constexpr Gateway kHesanx{&ghvra_hesanxcommand_socket_file, client_of<hesanxgateway_local_request, 5>};
constexpr Gateway kHesaevo{&ghvra_hesaevocommand_socket_file, client_of<hesaevogateway_local_request, 6>};
constexpr Gateway kTechnolifesec{&kTechnolifesecSocket, client_of<technolifesecgateway_local_request, 4>};
constexpr Gateway kSecurforce{&ghvra_securforcecommand_socket_file, client_of<securforcegateway_local_request, 4>};
constexpr Gateway kEdp{&ghvra_edpcommand_socket_file, client_of<edpgateway_local_request, 4>};
constexpr Gateway kPess{&ghvra_pesscommand_socket_file, pess_client};
constexpr Gateway kVivaldi{&ghvra_vivaldicommand_socket_file, client_of<vivaldigateway_local_request, 11>};
constexpr Gateway kTutondo{&ghvra_tutondocommand_socket_file, client_of<tutondogateway_local_request, 4>};
constexpr Gateway kTutondoMondot{&ghvra_tutondomondotcommand_socket_file,
                                 client_of<tutondomondotgateway_local_request, 4>};
constexpr Gateway kTechnolifedom{&ghvra_technolifedomcommand_socket_file,
                                 client_of<technolifedomgateway_local_request, 6>};
constexpr Gateway kSolvo{&ghvra_solvocommand_socket_file, client_of<solvogateway_local_request, 7>};
constexpr Gateway kSolvoAudio{&ghvra_solvoaudiocommand_socket_file, client_of<solvoaudiogateway_local_request, 4>};
constexpr Gateway kSai{&ghvra_saicommand_socket_file, client_of<saigateway_local_request, 4>};

// Every count fits the slots, a row's count line has its names, and a row
// that sends has its gateway and its request.
constexpr bool fits(const Sender& s) {
    const auto in_slots = [](int c) { return c == -1 || (c >= 0 && c <= static_cast<int>(fsmcodec::kSlotCount)); };
    if (!in_slots(s.counts[0]) || !in_slots(s.counts[1]) || s.counts[0] < 0) return false;
    if (s.parameters.empty() && s.count_line.empty()) return false;
    if (s.gateway == nullptr) return s.value_count == 0 && s.request.empty();
    return !s.request.empty() && s.gateway->socket != nullptr && s.gateway->client != nullptr &&
           s.value_count <= kMaxValues && s.slots_sent <= kMaxValues &&
           (s.value_count != 0 || s.slots_sent != 0 || s.counts[0] <= static_cast<int>(kMaxValues));
}

}  // namespace

int run_sender(const Sender& row, int connection, int count, const fsmcodec::Slots& params) {
    int number = FSMC_WRONG_PARAMETER_COUNT;
    if (row.takes(count))
        number = send(row, count, params);
    else if (!row.count_line.empty())
        error("%s", std::string(row.count_line).c_str());
    else
        error("FSMCoreFunctions->%s error too few or too much parameters, %s are needed",
              std::string(row.log()).c_str(), std::string(row.parameters).c_str());
    if (connection < 0) return number;
    switch (row.answer) {
        case Answer::Caller: return fsmcore_response(connection, number);
        case Answer::CallerAndAction: return fsmcore_answer(connection, number);
        case Answer::Nobody: break;
    }
    return number;
}

}  // namespace senders

// Each sender holds its row; a row that does not fit fails the build.
#define HVRA_GATEWAY_SENDER(handler, definition)                            \
    int handler(int connection, int count, const fsmcodec::Slots& params) { \
        using namespace senders;                                            \
        static constexpr auto row = (definition).named(#handler);           \
        static_assert(fits(row));                                           \
        return run_sender(row, connection, count, params);                  \
    }
#include "gateway_sender_rows.def"

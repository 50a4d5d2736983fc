#include "neighbour_endpoints.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EIButil.h"
#include "M2Mutil.h"
#include "db_select.h"
#include "fsmcore_codes.h"
#include "host_identity.h"
#include "inline_updates.h"
#include "request_codec.h"
#include "server_loop.h"
#include "sockets.h"
#include "sql_quote.h"
#include "unique_fd.h"
#include "logging.h"
#include "whole_number.h"

namespace {

void answer_search_request(std::span<const uint8_t> datagram, int socket) {
    M2MSearchRequest request;
    if (buildM2MSearchRequestfromM2Mdatagram(datagram, request) < 0) {
        error("FSMCoreutil->perform_FSMCore cannot build Search4Neighbours Request struct from multicast datagram "
              "received");
        return;
    }
    verbose_info("[hvrad] Search4Neighbours request received onto M2M multicast endpoint <%d>, starting needed "
                 "operations...",
                 socket);
    const std::string address = m2m_own_address();
    int tag_id = 0;
    if (retrieve_dynamicproductortagid(&tag_id) < 0) {
        error("FSMCoreutil->perform_FSMCore error on building M2M search response, dynamic tag producer id not found");
        return;
    }
    const int port = ghvra_fsmcore_remoting_communication_internet_port;
    verbose_info("[hvrad] Search4Neighbours build response as %s, %d", address.c_str(), port);
    std::vector<uint8_t> response;
    const int built = buildM2Msearchresponsedatagram(tag_id, kHvradSoftwareVersion, address, port, response);
    if (built < 0) {
        error("FSMCoreutil->perform_FSMCore error on building M2M search response");
        return;
    }
    verbose_info("[hvrad] Search4Neighbours built, ret is %d, buflen is %d", built, static_cast<int>(response.size()));
    for (size_t i = 0; i < response.size(); ++i)
        verbose_info("[hvrad] Search4Neighbours built, buf is [%02d]=%02X", static_cast<int>(i), response[i]);

    const std::string& group = ghvra_fsmcore_remoting_discovery_internet_address;
    const int group_port = ghvra_fsmcore_remoting_discovery_internet_port;
    const UniqueFd out(make_localudpclient_socket_outgoing(group, group_port, 1, 0));
    if (!out) {
        error("FSMCoreutil->perform_FSMCore error: cannot connect to M2M multicast address '%s', port %d",
              group.c_str(), group_port);
        return;
    }
    verbose_info("[hvrad] Search4Neighbours send response to %s, %d", group.c_str(), group_port);
    const long sent = send_M2Mdatagram(out.get(), group, group_port, response);
    if (sent < 0) {
        error("FSMCoreutil->perform_FSMCore sendto failed with error '%s'", strerror(errno));
        return;
    }
    verbose_info("[hvrad] Search4Neighbours sent, ret is %d", static_cast<int>(sent));
    verbose_info("[hvrad] Search4Neighbours request operations performed successfully");
}

// The lines of the neighbour lookup's three failures.
SelectLines lookup_lines() {
    return {error_line("FSMCoreutil->perform_FSMCore error: make_DBManager_local_query failed evaluating neighbour list "
                       "elements"),
            error_line("FSMCoreutil->perform_FSMCore error: cannot evaluate neighbour list elements count"),
            error_line("FSMCoreutil->perform_FSMCore error: dbmanager_parse_query_rows failed")};
}

// The neighbour row of a search response, once the lookup of its address answered.
void record_search_response(const M2MSearchResponse& response, long now, SelectOutcome outcome, const queryrows& rows,
                            int nonquery_fifo) {
    if (logged_select(outcome, rows, lookup_lines()) != SelectOutcome::Rows) return;
    const std::string count_text = rows.value(1, 0);
    const NumberRead count = whole_number(count_text, NumberRule::StrtolLong);
    if (!count.ok()) {
        error("FSMCoreutil->perform_FSMCore error: invalid numeric argument for COUNT(*)='%s' from neighbour list "
              "table",
              count_text.c_str());
        return;
    }
    fsmcodec::Slots slots{};
    const std::string values[] = {std::to_string(response.TagId), response.SoftwareVersion, response.IpAddress,
                                  std::to_string(response.IpPort), "OFFLINE", std::to_string(now), "NO-VALUE",
                                  "SERVICE", "NO-VALUE", rows.value(1, 1)};
    for (size_t i = 0; i < std::size(values); ++i) slots[i].assign(values[i]);
    const int result = count.value < 1 ? fsm_insertneighbourlistelement(-1, 9, slots, nonquery_fifo)
                                       : fsm_updateneighbourlistelement(-1, 10, slots, nonquery_fifo);
    if (result == FSMC_SUCCESS) verbose_info("[hvrad] Search4Neighbours response operations performed successfully");
}

}  // namespace

int open_m2m_discovery_endpoint() {
    const int fd = make_localudpclient_socket_incoming(ghvra_fsmcore_remoting_discovery_internet_address,
                                                       ghvra_fsmcore_remoting_discovery_internet_port);
    if (fd < 0) error("FSMCoreutil->perform_FSMCore error: cannot initialize internet m2m discovery endpoint");
    verbose_info("[hvrad] Internet socket endpoint for m2m discoveries created as <%d>", fd);
    return fd;
}

// ---- The endpoint in the core's loop -------------------------------------------------------

// A search response whose address is being looked up.
struct DiscoveryEndpoint::Lookup {
    M2MSearchResponse response;
    long now;
    LocalQuery query;
};

DiscoveryEndpoint::DiscoveryEndpoint(ServerLoop& loop, UniqueFd socket, int nonquery_fifo)
    : loop_(loop), socket_(std::move(socket)), nonquery_fifo_(nonquery_fifo), watched_(socket_.get()) {
    loop_.watch(watched_, [this] { ready(); });
    // A manager that never answers costs the lookup, as a blocking receive
    // would have given up on it, not the endpoint.
    loop_.add_deadlines(
        this,
        [this]() -> std::optional<ServerLoop::TimePoint> {
            if (!lookup_) return std::nullopt;
            return lookup_->query.deadline();
        },
        [this] {
            if (lookup_ && std::chrono::steady_clock::now() >= lookup_->query.deadline()) lookup_answered(true);
        });
}

DiscoveryEndpoint::~DiscoveryEndpoint() {
    loop_.remove_deadlines(this);
    loop_.unwatch(watched_);
}

void DiscoveryEndpoint::forget_after_fork() {
    if (lookup_) lookup_->query.forget();
    socket_.reset();
}

// The entry keeps its place in the loop's order whichever descriptor it waits on.
void DiscoveryEndpoint::watch(int fd) {
    loop_.replace(watched_, fd);
    watched_ = fd;
}

void DiscoveryEndpoint::ready() {
    if (lookup_)
        lookup_answered(false);
    else
        receive_datagram();
}

void DiscoveryEndpoint::receive_datagram() {
    static std::vector<uint8_t> buffer(65536);
    std::fill(buffer.begin(), buffer.end(), 0);
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t n = recvfrom(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n < 0) {
        error("FSMCoreutil->perform_FSMCore recvfrom with error '%s'", strerror(errno));
        return;
    }
    if (n == 0) {
        debug("FSMCoreutil->perform_FSMCore error the peer has performed an unexpected shutdown");
        return;
    }
    const std::span<const uint8_t> datagram(buffer.data(), static_cast<size_t>(n));
    debug("FSMCoreutil->perform_FSMCore Received M2M datagram '%s'", convert_eibdatagramtohexstring(datagram).c_str());
    switch (get_M2Mdatagramtype(datagram)) {
        case 0: answer_search_request(datagram, socket_.get()); return;
        case 1: break;
        default: error("FSMCoreutil->perform_FSMCore unknown multicast datagram received, ignore it"); return;
    }
    M2MSearchResponse response;
    if (buildM2MSearchResponsefromM2Mdatagram(datagram, response) < 0) {
        error("FSMCoreutil->perform_FSMCore cannot build Search4Neighbours Response struct from multicast datagram "
              "received");
        return;
    }
    verbose_info("[hvrad] Search4Neighbours response received onto M2M multicast endpoint <%d>, starting needed "
                 "operations...",
                 socket_.get());
    const long now = static_cast<long>(time(nullptr));
    const std::string query = "SELECT COUNT(*) AS RECCOUNT, NL.ID FROM HVRAD_NEIGHBOUR NL WHERE NL.HOST_IP_ADDRESS=" +
                              sql_text_literal(response.IpAddress) + ";";
    auto lookup = std::make_unique<Lookup>(Lookup{std::move(response), now, LocalQuery(query)});
    if (lookup->query.start() != 0) {
        queryrows rows;
        record_search_response(lookup->response, now, judge_select(-1, nullptr, 2, rows), rows, nonquery_fifo_);
        return;
    }
    lookup_ = std::move(lookup);
    watch(lookup_->query.fd());
}

void DiscoveryEndpoint::lookup_answered(bool expired) {
    if (expired) lookup_->query.stop_waiting();
    int rc = -1;
    std::unique_ptr<queryresults> results;
    if (lookup_->query.receive(rc, results) == LocalQuery::Step::Again) {
        // Closed without a reply: asked again on a new connection.
        watch(lookup_->query.fd());
        return;
    }
    const std::unique_ptr<Lookup> done = std::move(lookup_);
    watch(socket_.get());
    queryrows rows;
    const SelectOutcome outcome = judge_select(rc, results, 2, rows);
    record_search_response(done->response, done->now, outcome, rows, nonquery_fifo_);
}

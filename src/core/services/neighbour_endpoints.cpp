#include "neighbour_endpoints.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "EIButil.h"
#include "M2Mutil.h"
#include "db_select.h"
#include "fsmcore_codes.h"
#include "host_identity.h"
#include "inline_updates.h"
#include "request_codec.h"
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

void record_search_response(std::span<const uint8_t> datagram, int socket, int nonquery_fifo) {
    M2MSearchResponse response;
    if (buildM2MSearchResponsefromM2Mdatagram(datagram, response) < 0) {
        error("FSMCoreutil->perform_FSMCore cannot build Search4Neighbours Response struct from multicast datagram "
              "received");
        return;
    }
    verbose_info("[hvrad] Search4Neighbours response received onto M2M multicast endpoint <%d>, starting needed "
                 "operations...",
                 socket);
    const long now = static_cast<long>(time(nullptr));
    queryrows rows;
    const std::string query = "SELECT COUNT(*) AS RECCOUNT, NL.ID FROM HVRAD_NEIGHBOUR NL WHERE NL.HOST_IP_ADDRESS=" +
                              sql_text_literal(response.IpAddress) + ";";
    if (select_rows_logged(query, 2, rows,
                           {error_line("FSMCoreutil->perform_FSMCore error: make_DBManager_local_query failed "
                                       "evaluating neighbour list elements"),
                            error_line("FSMCoreutil->perform_FSMCore error: cannot evaluate neighbour list elements "
                                       "count"),
                            error_line("FSMCoreutil->perform_FSMCore error: dbmanager_parse_query_rows failed")}) !=
        SelectOutcome::Rows)
        return;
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

void handle_m2m_datagram(std::span<const uint8_t> datagram, int socket, int nonquery_fifo) {
    debug("FSMCoreutil->perform_FSMCore Received M2M datagram '%s'",
          convert_eibdatagramtohexstring(datagram).c_str());
    switch (get_M2Mdatagramtype(datagram)) {
        case 0: answer_search_request(datagram, socket); break;
        case 1: record_search_response(datagram, socket, nonquery_fifo); break;
        default: error("FSMCoreutil->perform_FSMCore unknown multicast datagram received, ignore it"); break;
    }
}

void serve_m2m_discovery_datagram(int socket, int nonquery_fifo) {
    static std::vector<uint8_t> buffer(65536);
    std::fill(buffer.begin(), buffer.end(), 0);
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t n = recvfrom(socket, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                               &from_length);
    if (n < 0) {
        error("FSMCoreutil->perform_FSMCore recvfrom with error '%s'", strerror(errno));
        return;
    }
    if (n == 0) {
        debug("FSMCoreutil->perform_FSMCore error the peer has performed an unexpected shutdown");
        return;
    }
    handle_m2m_datagram(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)), socket, nonquery_fifo);
}

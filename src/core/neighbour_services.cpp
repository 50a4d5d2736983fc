#include "neighbour_services.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FSMCoreutil.h"
#include "M2Mutil.h"
#include "db_select.h"
#include "fsmcore_codes.h"
#include "m2m_datagrams.h"
#include "sockets.h"
#include "unique_fd.h"
#include "utility.h"
#include "whole_number.h"

namespace {

constexpr const char* kUnknownList = "Unknown-NeighbourList";

int reply_list(int connection, int code, const std::string& list) {
    fsmcore_response(connection, code, {code == FSMC_SUCCESS ? list : std::string(kUnknownList)});
    return code;
}

// The rows in the order returned, each "address|port|status|last access,";
// a row that would not leave the list within its 511 characters (ended with
// "..." when rows follow it) is replaced by "...." and the list stops; then
// the last character goes (the final "," or one of the dots).
std::string neighbour_list(const queryrows& rows) {
    std::string list;
    for (int r = 1; r < rows.nrows; ++r) {
        const std::string entry =
            rows.value(r, 0) + "|" + rows.value(r, 1) + "|" + rows.value(r, 2) + "|" + rows.value(r, 3) + ",";
        const bool last = r + 1 == rows.nrows;
        const size_t final_size = list.size() + entry.size() + (last ? 0 : 4) - 1;
        if (final_size > fsmcodec::kSlotValueMax) {
            list += "....";
            break;
        }
        list += entry;
    }
    if (!list.empty()) list.pop_back();
    return list;
}

// Sleeps the whole time: SIGCONT and the other signals a servant takes
// interrupt a sleep, not the wait.
void wait_seconds(int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

}  // namespace

int fsm_servicesearch4neighbours(int connection, int count, const fsmcodec::Slots& params, int waittime) {
    if (count != 2) {
        error("FSMCoreFunctions->fsm_servicesearch4neighbours error too few or too much parameters: IPM2MMulticast, "
              "M2MPort are needed");
        return reply_list(connection, FSMC_WRONG_PARAMETER_COUNT, {});
    }
    const std::string group = params[0].c_str();
    const std::string port_text = params[1].c_str();
    if (!m2m::is_dotted_ipv4(group)) {
        error("FSMCoreFunctions->fsm_servicesearch4neighbours error IPMulticast parameter '%s' is not in a valid "
              "numbers-and-dots notation",
              group.c_str());
        return reply_list(connection, FSMC_INVALID_VALUE, {});
    }
    // A port beyond 65535 would wrap into another port on the wire.
    const NumberRead port = whole_number(port_text, NumberRule::Digits32);
    if (!port.ok() || port.value <= 1024 || port.value > 65535) {
        error("FSMCoreFunctions->fsm_servicesearch4neighbours error Port parameter '%s' is not a valid port number",
              port_text.c_str());
        return reply_list(connection, FSMC_INVALID_VALUE, {});
    }
    if (waittime < 0) {
        error("FSMCoreFunctions->fsm_servicesearch4neighbours error Waittime %d is not a valid number of seconds",
              waittime);
        return reply_list(connection, FSMC_INVALID_VALUE, {});
    }

    int tag_id = 0;
    retrieve_dynamicproductortagid(&tag_id);
    std::vector<uint8_t> request;
    if (buildM2Msearchrequestdatagram(tag_id, kHvradSoftwareVersion, request) < 0) {
        error("FSMCoreFunctions->fsm_servicesearch4neighbours error: cannot build the search request");
        return reply_list(connection, FSMC_INVALID_VALUE, {});
    }
    const int group_port = static_cast<int>(port.value);
    {
        const UniqueFd out(make_localudpclient_socket_outgoing(group, group_port, 1, 0));
        if (!out) {
            error("FSMCoreFunctions->fsm_servicesearch4neighbours error: cannot connect to M2M multicast address "
                  "'%s', port %d",
                  group.c_str(), group_port);
            return reply_list(connection, FSMC_INVALID_VALUE, {});
        }
        if (send_M2Mdatagram(out.get(), group, group_port, request) < 0) {
            error("FSMCoreFunctions->fsm_servicesearch4neighbours sendto failed with error '%s'", strerror(errno));
            return reply_list(connection, FSMC_INVALID_VALUE, {});
        }
    }
    wait_seconds(std::min(waittime, kSearchWaitMaxSeconds));

    queryrows rows;
    switch (select_rows("SELECT NL.HOST_IP_ADDRESS, NL.HOST_PORT, NL.HOST_STATUS, NL.LAST_ACCESS FROM HVRAD_NEIGHBOUR "
                        "NL;",
                        4, rows)) {
        case SelectOutcome::QueryFailed:
            error("FSMCoreFunctions->fsm_servicesearch4neighbours error: make_DBManager_local_query failed");
            return reply_list(connection, FSMC_DATABASE_FAILED, {});
        case SelectOutcome::NoRows:
            debug("FSMCoreFunctions->fsm_servicesearch4neighbours: No neighbour record founded");
            return reply_list(connection, FSMC_NOT_FOUND, {});
        case SelectOutcome::SplitFailed:
            error("FSMCoreFunctions->fsm_servicesearch4neighbours error: dbmanager_parse_query_rows failed");
            return reply_list(connection, FSMC_ROWS_NOT_PARSABLE, {});
        case SelectOutcome::Rows: break;
    }
    return reply_list(connection, FSMC_SUCCESS, neighbour_list(rows));
}

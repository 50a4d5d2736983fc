#include "neighbour_services.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fsmcore_client.h"
#include "child_process.h"
#include "dbsettings_swapper.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "related_events.h"
#include "sql_quote.h"
#include "sqliteswapper_client.h"
#include "M2Mutil.h"
#include "db_select.h"
#include "fsmcore_codes.h"
#include "m2m_datagrams.h"
#include "sockets.h"
#include "unique_fd.h"
#include "logging.h"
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


constexpr const char* kNoValue = "NO-VALUE";

std::string now_text() { return std::to_string(static_cast<long long>(time(nullptr))); }


bool valid_port(const std::string& text) {
    const NumberRead port = whole_number(text, NumberRule::Digits32);
    return port.ok() && port.value > 1024 && port.value <= 65535;
}

// A neighbour row as the pairing handlers look it up: how many rows match,
// and the values of one of them.
struct RowLookup {
    SelectOutcome outcome = SelectOutcome::QueryFailed;
    NumberRead count;
    std::vector<std::string> values;  // the columns after the count
};

RowLookup look_up_rows(const std::string& where, const std::vector<std::string>& columns) {
    std::string query = "SELECT COUNT(*)";
    for (const auto& c : columns) query += ", " + c;
    query += " FROM HVRAD_NEIGHBOUR WHERE " + where + ";";
    RowLookup out;
    queryrows rows;
    out.outcome = select_rows(query, static_cast<int>(columns.size()) + 1, rows);
    if (out.outcome != SelectOutcome::Rows) return out;
    out.count = whole_number(rows.value(1, 0), NumberRule::Digits32);
    for (size_t i = 0; i < columns.size(); ++i) out.values.push_back(rows.value(1, static_cast<int>(i) + 1));
    return out;
}


// 0 when a look-up by UID came back with a readable count, else its failure
// code, its line written.
int uid_lookup_failure(const char* fn, const std::string& uid, const RowLookup& found) {
    if (found.outcome == SelectOutcome::QueryFailed) {
        error("FSMCoreFunctions->%s error: make_DBManager_local_query failed", fn);
        return FSMC_DATABASE_FAILED;
    }
    if (found.outcome != SelectOutcome::Rows || !found.count.ok()) {
        error("FSMCoreFunctions->%s error: neighbour with UID <%s> cannot be looked up", fn, uid.c_str());
        return FSMC_ROWS_NOT_PARSABLE;
    }
    return 0;
}

// The service's own row of the neighbour (by UID when one is given, else by
// address): 0 and the count and row id, or the failure code.
int find_service_row(const char* fn, const std::string& uid, const std::string& ip, long& count, std::string& id) {
    const bool by_uid = !fsmcodec::equals_nocase(uid, kNoValue);
    const RowLookup found =
        look_up_rows(by_uid ? "HOST_UID = " + sql_text_literal(uid) : "HOST_IP_ADDRESS = " + sql_text_literal(ip), {"MAX(ID)"});
    switch (found.outcome) {
        case SelectOutcome::QueryFailed:
            error("FSMCoreFunctions->%s error: make_DBManager_local_query failed", fn);
            return FSMC_DATABASE_FAILED;
        case SelectOutcome::NoRows:
            error("FSMCoreFunctions->%s error: no neighbour count returned", fn);
            return FSMC_INVALID_VALUE;
        case SelectOutcome::SplitFailed:
            error("FSMCoreFunctions->%s error: dbmanager_parse_query_rows failed", fn);
            return FSMC_ROWS_NOT_PARSABLE;
        case SelectOutcome::Rows: break;
    }
    if (!found.count.ok()) {
        error("FSMCoreFunctions->%s error: neighbour count is not a number", fn);
        return FSMC_DATABASE_FAILED;
    }
    count = found.count.value;
    id = found.values[0];
    return FSMC_SUCCESS;
}

}  // namespace

int answer_neighbour_list_failure(int connection, int code) { return reply_list(connection, code, {}); }

bool same_address(const std::string& a, const std::string& b) {
    in_addr x{};
    in_addr y{};
    return inet_aton(a.c_str(), &x) != 0 && inet_aton(b.c_str(), &y) != 0 && x.s_addr == y.s_addr;
}

int check_service_target(const char* fn, const std::string& ip, const std::string& port, const char* myself) {
    if (!m2m::is_dotted_ipv4(ip)) {
        error("FSMCoreFunctions->%s error IP parameter '%s' is not in a valid numbers-and-dots notation", fn,
              ip.c_str());
        return FSMC_INVALID_VALUE;
    }
    if (!valid_port(port)) {
        error("FSMCoreFunctions->%s error Port parameter '%s' is not a valid port number", fn, port.c_str());
        return FSMC_INVALID_VALUE;
    }
    if (same_address(ip, m2m_own_address())) {
        error("FSMCoreFunctions->%s error processing m2m request: cannot %s", fn, myself);
        return FSMC_INVALID_VALUE;
    }
    return FSMC_SUCCESS;
}

int to_neighbour(const char* fn, const std::string& ip, const std::string& port, std::string_view request,
                 const std::vector<std::string>& values) {
    std::vector<hvrad_fsmparam> slots(values.size());
    bool fits = true;
    for (size_t i = 0; i < values.size(); ++i) fits = slots[i].assign(values[i]) && fits;
    return fsmcore_logged(fits ? fsmcore_m2mrequeststatic(ip, port, request, slots, nullptr, nullptr) : FSMC_INVALID_VALUE,
                          "FSMCoreFunctions->%s error processing m2m request: cannot send request '%s' onto fsmcommand "
                          "socket. The return value is %d",
                          fn, std::string(request).c_str());
}

int fsm_servicesearch4neighbours(int connection, int /*count*/, const fsmcodec::Slots& params, int waittime) {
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
    const SelectOutcome found = select_rows_logged(
        "SELECT NL.HOST_IP_ADDRESS, NL.HOST_PORT, NL.HOST_STATUS, NL.LAST_ACCESS FROM HVRAD_NEIGHBOUR NL;", 4, rows,
        {error_line("FSMCoreFunctions->fsm_servicesearch4neighbours error: make_DBManager_local_query failed"),
         debug_line("FSMCoreFunctions->fsm_servicesearch4neighbours: No neighbour record founded"),
         error_line("FSMCoreFunctions->fsm_servicesearch4neighbours error: dbmanager_parse_query_rows failed")});
    if (found != SelectOutcome::Rows)
        return reply_list(connection,
                          SelectCodes{FSMC_DATABASE_FAILED, FSMC_NOT_FOUND, FSMC_ROWS_NOT_PARSABLE}.of(found), {});
    return reply_list(connection, FSMC_SUCCESS, neighbour_list(rows));
}

int fsm_serviceattach2neighbour(int connection, int /*count*/, const fsmcodec::Slots& params) {
    constexpr const char* fn = "fsm_serviceattach2neighbour";
    const std::string ip = params[0].c_str();
    const std::string port = params[1].c_str();
    const std::string uid = params[2].c_str();
    const bool no_uid = fsmcodec::equals_nocase(uid, kNoValue);
    const std::string name = no_uid ? "SERVICE" : params[3].c_str();
    const std::string optionals = no_uid ? kNoValue : params[4].c_str();
    if (const int rc = check_service_target(fn, ip, port, "attach to myself"); rc != 0)
        return fsmcore_answer(connection, rc);

    const int sent = to_neighbour(
        fn, ip, port, fsmreq::ATTACH2NEIGHBOUR,
        {"0", kHvradSoftwareVersion, m2m_own_address(),
         std::to_string(ghvra_fsmcore_remoting_communication_internet_port), no_uid ? m2m_own_uid() : uid, name,
         optionals});
    if (sent != 0) return fsmcore_answer(connection, sent);
    info("[hvrad] Executed SERVICE_ATTACH2NEIGHBOUR operation on Remote Ip '%s'", ip.c_str());
    long rows = 0;
    std::string id;
    if (const int rc = find_service_row(fn, uid, ip, rows, id); rc != 0) return fsmcore_answer(connection, rc);

    // The row keeps "NO-VALUE" as its UID when none was given: it is found by
    // address again, and the next start of the core drops it.
    const std::string row_uid = no_uid ? kNoValue : uid;
    const std::string_view request = rows == 0 ? fsmreq::INSERTNEIGHBOURELEMENT : fsmreq::UPDATENEIGHBOURELEMENT;
    std::vector<std::string> values = rows == 0 ? std::vector<std::string>{kNoValue, kNoValue}
                                                : std::vector<std::string>{"NO-CHANGE", "NO-CHANGE"};
    values.insert(values.end(), {ip, port, "ONLINE", now_text(), row_uid, name, optionals});
    if (rows != 0) values.push_back(id);
    const int rc = send_core_request(request, values);
    if (rc != 0)
        error("FSMCoreFunctions->%s error: request '%s' failed with %d", fn, std::string(request).c_str(), rc);
    return fsmcore_answer(connection, rc);
}

int fsm_servicedetach2neighbour(int connection, int /*count*/, const fsmcodec::Slots& params) {
    constexpr const char* fn = "fsm_servicedetach2neighbour";
    const std::string ip = params[0].c_str();
    const std::string port = params[1].c_str();
    const std::string uid = params[2].c_str();
    if (const int rc = check_service_target(fn, ip, port, "detach from myself"); rc != 0)
        return fsmcore_answer(connection, rc);
    const int sent =
        to_neighbour(fn, ip, port, fsmreq::DETACH2NEIGHBOUR, {fsmcodec::equals_nocase(uid, kNoValue) ? m2m_own_uid() : uid});
    if (sent != 0) return fsmcore_answer(connection, sent);
    info("[hvrad] Executed SERVICE_DETACH2NEIGHBOUR operation on Remote Ip '%s'", ip.c_str());
    long rows = 0;
    std::string id;
    if (const int rc = find_service_row(fn, uid, ip, rows, id); rc != 0) return fsmcore_answer(connection, rc);
    if (rows == 0) return fsmcore_answer(connection, FSMC_SUCCESS);
    const int rc = send_core_request(fsmreq::DELETENEIGHBOURELEMENT, {id});
    if (rc != 0) error("FSMCoreFunctions->%s error: request 'DELETENEIGHBOURELEMENT' failed with %d", fn, rc);
    return fsmcore_answer(connection, rc);
}

int run_permission_task(std::chrono::seconds bound) {
    ChildProcess task = ChildProcess::fork_function([] {
        setpgid(0, 0);
        return 0;
    });
    if (!task.started()) {
        error("FSMCoreFunctions->fsm_attach2neighbour error: cannot create the permission's task");
        return 22;
    }
    // The task is looked at once a second, the first time after one second.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    bool timed_out = false;
    const ChildStatus status = task.wait_for(bound - std::chrono::seconds(1), timed_out);
    if (timed_out) {
        error("FSMCoreFunctions->fsm_attach2neighbour error: permission's task still running, killed");
        return FSMC_RESUME_FAILED;
    }
    if (status.kind == ChildStatus::Kind::Unknown) {
        error("FSMCoreFunctions->fsm_attach2neighbour error: waiting for the permission's task failed");
        return 22;
    }
    if (!status.succeeded()) {
        error("FSMCoreFunctions->fsm_attach2neighbour error: permission's task ended with %d", status.value);
        return 25;
    }
    info("[hvrad] Permission's task executed successfully");
    return FSMC_SUCCESS;
}

int fsm_attach2neighbour(int connection, int /*count*/, const fsmcodec::Slots& params, const std::string& peer_ip) {
    constexpr const char* fn = "fsm_attach2neighbour";
    std::vector<std::string> values;
    for (int i = 0; i < 7; ++i) values.emplace_back(params[static_cast<size_t>(i)].c_str());
    const std::string& tag_text = values[0];
    const std::string& ip = values[2];
    const std::string& uid = values[4];
    const NumberRead tag = whole_number(tag_text, NumberRule::Digits32);
    if (!tag.ok()) {
        error("FSMCoreFunctions->%s error ProductorTagID '%s' is not a valid number", fn, tag_text.c_str());
        return fsmcore_answer(connection, FSMC_INVALID_VALUE);
    }
    const m2m::VersionRead version = m2m::read_version(values[1]);
    if (!version.ok()) {
        static const char* const part_names[] = {"major_version", "intermediate_version", "minor_version"};
        const char* part = part_names[static_cast<int>(version.part)];
        if (version.fault == m2m::VersionFault::OutOfRange)
            error("FSMCoreFunctions->%s %s %d must be in the range [ 0..%d ]", fn, part, version.value,
                  version.part == m2m::VersionPart::Minor ? 255 : 15);
        else
            error("FSMCoreFunctions->%s error SoftwareVersion '%s' is not valid", fn, values[1].c_str());
        return fsmcore_answer(connection, FSMC_INVALID_VALUE);
    }
    if (!m2m::is_dotted_ipv4(ip)) {
        error("FSMCoreFunctions->%s error NeighbourIpAddress '%s' is not in a valid numbers-and-dots notation", fn,
              ip.c_str());
        return fsmcore_answer(connection, FSMC_INVALID_VALUE);
    }
    if (!whole_number(values[3], NumberRule::Digits32).ok()) {
        error("FSMCoreFunctions->%s error NeighbourPort '%s' is not a valid number", fn, values[3].c_str());
        return fsmcore_answer(connection, FSMC_INVALID_VALUE);
    }
    if (!same_address(ip, peer_ip)) {
        error("FSMCoreFunctions->%s error: sender '%s' is not the connection's peer '%s'", fn, ip.c_str(),
              peer_ip.c_str());
        return fsmcore_answer(connection, FSMC_INVALID_VALUE);
    }

    const RowLookup found = look_up_rows("HOST_UID = " + sql_text_literal(uid), {"MAX(ID)"});
    if (const int rc = uid_lookup_failure(fn, uid, found)) return fsmcore_answer(connection, rc);
    if (found.count.value >= 2) {
        error("FSMCoreFunctions->%s error: more than one neighbour found with UID <%s>, check database", fn,
              uid.c_str());
        return fsmcore_answer(connection, FSMC_INCONSISTENT_DATA);
    }
    const bool panel = tag.value == 8;
    std::vector<std::string> element{tag_text, values[1], ip, values[3], "ONLINE", now_text(), uid, values[5],
                                     values[6]};
    const std::vector<std::string> panel_values{ip, uid, values[5]};
    int rc = 0;
    bool swap = false;
    if (found.count.value == 1) {
        element.push_back(found.values[0]);
        rc = send_core_request(fsmreq::UPDATENEIGHBOURELEMENT, element);
        if (rc != 0)
            error("FSMCoreFunctions->%s error: request 'UPDATENEIGHBOURELEMENT' failed with %d", fn, rc);
        else if (panel)
            rc = send_core_request(fsmreq::UPDATEPNL10USERANDGROUP4NEIGHBOURELEMENT, panel_values);
    } else {
        rc = send_core_request(fsmreq::INSERTNEIGHBOURELEMENT, element);
        if (rc != 0) {
            error("FSMCoreFunctions->%s error: request 'INSERTNEIGHBOURELEMENT' failed with %d", fn, rc);
        } else if (panel) {
            rc = send_core_request(fsmreq::INSERTPNL10USERANDGROUP4NEIGHBOURELEMENT, panel_values);
            if (rc != 0) {
                error("FSMCoreFunctions->%s error: request 'INSERTPNL10USERANDGROUP4NEIGHBOURELEMENT' failed with %d",
                      fn, rc);
            } else {
                rc = run_permission_task();
                swap = rc != 22;
            }
        }
    }
    info("[hvrad] M2M Attach request performed successfully");
    fsmcore_answer(connection, rc);
    if (swap) {
        const int swapped =
            sqliteswapper_local_request_withpayload(ghvra_sqliteswapper_socket_file, "SWAPONDEMAND", "database-now-external");
        if (swapped != 0) error("FSMCoreFunctions->%s error: swap request failed with %d", fn, swapped);
    }
    return rc;
}

int fsm_detach2neighbour(int connection, int /*count*/, const fsmcodec::Slots& params, const std::string& peer_ip) {
    constexpr const char* fn = "fsm_detach2neighbour";
    const std::string uid = params[0].c_str();
    const RowLookup found = look_up_rows("HOST_UID = " + sql_text_literal(uid), {"ID", "PRODUCTOR_TAG_ID", "HOST_IP_ADDRESS"});
    if (const int rc = uid_lookup_failure(fn, uid, found)) return fsmcore_answer(connection, rc);
    if (found.count.value == 0) return fsmcore_answer(connection, FSMC_SUCCESS);
    const NumberRead tag = whole_number(found.values[1], NumberRule::Digits32);
    if (!tag.ok()) {
        error("FSMCoreFunctions->%s error: neighbour with UID <%s> has no valid tag id", fn, uid.c_str());
        return fsmcore_answer(connection, FSMC_ROWS_NOT_PARSABLE);
    }
    if (!same_address(found.values[2], peer_ip)) {
        error("FSMCoreFunctions->%s error: neighbour with UID <%s> is not the connection's peer '%s'", fn, uid.c_str(),
              peer_ip.c_str());
        return fsmcore_answer(connection, FSMC_INVALID_VALUE);
    }
    if (tag.value == 8) {
        const int removed = send_core_request(fsmreq::DELETEPNL10USERANDGROUP4NEIGHBOURELEMENT, {uid});
        if (removed != 0)
            error("FSMCoreFunctions->%s error: request 'DELETEPNL10USERANDGROUP4NEIGHBOURELEMENT' failed with %d", fn,
                  removed);
    }
    const int rc = send_core_request(fsmreq::DELETENEIGHBOURELEMENT, {found.values[0]});
    if (rc != 0) error("FSMCoreFunctions->%s error: request 'DELETENEIGHBOURELEMENT' failed with %d", fn, rc);
    info("[hvrad] M2M Detach request performed successfully");
    return fsmcore_answer(connection, rc);
}

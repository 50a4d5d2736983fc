#include "remotable_interfaces.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "M2Mutil.h"
#include "db_select.h"
#include "dbsettings_core.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "m2m_datagrams.h"
#include "neighbour_services.h"
#include "object_loading.h"
#include "related_events.h"
#include "sql_quote.h"
#include "logging.h"
#include "whole_number.h"

namespace {

// A reply whose parameters are not the ones the request expects.
constexpr int kUnexpectedReply = 28;

constexpr const char* kInterfaceType = "REMOTABLEINTERFACE";

// An object id as a request carries it: a whole decimal number above 0
// (an empty text names no object), else -1.
int64_t object_id(const std::string& text) {
    if (text.empty()) return -1;
    const int64_t id = validate_hvradobject_id(text);
    return id > 0 ? id : -1;
}

// The codes of the neighbour row look-up that differ between its callers.
struct RowCodes {
    int bad_id;  // an ID that is not a whole number
};

// The one ONLINE neighbour row with the address `ip`: 0 and its id, or the
// code (13 query failed, 12 none, 14 rows not parsable or more than one).
int online_neighbour(const char* fn, const std::string& ip, RowCodes codes, std::string& id) {
    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        "SELECT ID FROM HVRAD_NEIGHBOUR WHERE HOST_IP_ADDRESS = " + sql_text_literal(ip) + " AND HOST_STATUS = 'ONLINE';",
        1, rows,
        {error_line("FSMCoreFunctions->%s error: make_DBManager_local_query failed for neighbour ip '%s'", fn,
                    ip.c_str()),
         error_line("FSMCoreFunctions->%s error: cannot evaluate neighbour list elements id for neighbour ip '%s'", fn,
                    ip.c_str()),
         error_line("FSMCoreFunctions->%s error: dbmanager_parse_query_rows failed", fn)});
    if (found != SelectOutcome::Rows)
        return SelectCodes{FSMC_DATABASE_FAILED, FSMC_INVALID_VALUE, FSMC_ROWS_NOT_PARSABLE}.of(found);
    if (rows.nrows > 2) {
        error("FSMCoreFunctions->%s error: more than one Neighbour with same Ip address found on database, check data",
              fn);
        return FSMC_ROWS_NOT_PARSABLE;
    }
    const NumberRead number = whole_number(rows.value(1, 0), NumberRule::Digits32);
    if (!number.ok()) {
        error("FSMCoreFunctions->%s error: neighbour id '%s' is not a number", fn, rows.value(1, 0).c_str());
        return codes.bad_id;
    }
    id = std::to_string(number.value);
    return FSMC_SUCCESS;
}

// The sender of a served request: RemoteIp names the TCP peer and one ONLINE
// neighbour row. 0 and the row's id, or the code.
int check_sender(const char* fn, const std::string& remote_ip, const std::string& peer_ip, std::string& row_id) {
    if (!m2m::is_dotted_ipv4(remote_ip)) {
        error("FSMCoreFunctions->%s error RemoteIp parameter '%s' is not in a valid numbers-and-dots notation", fn,
              remote_ip.c_str());
        return FSMC_INVALID_VALUE;
    }
    if (!same_address(remote_ip, peer_ip)) {
        error("FSMCoreFunctions->%s error: sender '%s' is not the connection's peer '%s'", fn, remote_ip.c_str(),
              peer_ip.c_str());
        return FSMC_INVALID_VALUE;
    }
    return online_neighbour(fn, remote_ip, {FSMC_ROWS_NOT_PARSABLE}, row_id);
}

// The object `id`, loaded and a remotable interface: pairing any other
// object would overwrite its status, MSP and OPTIONALP, which mean something
// else for every other type. 0, or the code.
int interface_object(const char* fn, int64_t id, std::unique_ptr<hvrad_object>& object) {
    if (const int rc = find_hvradobject_by_id(id, object); rc != FSMC_SUCCESS) return rc;
    if (!fsmcodec::equals_nocase(object->Type, kInterfaceType)) {
        error("FSMCoreFunctions->%s error: local obj %ld is not of remotable interface type", fn,
              static_cast<long>(id));
        return FSMC_INVALID_VALUE;
    }
    return FSMC_SUCCESS;
}

// The local interface a served request names: loaded, a remotable interface
// in the status `status` (0 free, 1 busy). 0, or the code.
int served_interface(const char* fn, int64_t id, int status, const char* state_word) {
    std::unique_ptr<hvrad_object> object;
    if (const int rc = interface_object(fn, id, object); rc != FSMC_SUCCESS) return rc;
    if (object->Status_Id != status) {
        error("FSMCoreFunctions->%s error: local obj %ld is not a %s remotable interface", fn, static_cast<long>(id),
              state_word);
        return FSMC_INVALID_VALUE;
    }
    return FSMC_SUCCESS;
}

int update_interface(const char* fn, const std::string& id, const std::string& peer_interface,
                     const std::string& neighbour_row) {
    return fsmcore_logged(send_core_request(fsmreq::UPDATEREMOTABLEINTERFACE, {id, "1", peer_interface, neighbour_row}),
                          "FSMCoreFunctions->%s error: cannot send request 'UPDATEREMOTABLEINTERFACE' onto fsmcommand "
                          "socket. The return value is %d",
                          fn);
}

bool supported_meta_type(const std::string& type) {
    return fsmcodec::equals_nocase(type, "BOOLEAN") || fsmcodec::equals_nocase(type, "NUMERIC") ||
           fsmcodec::equals_nocase(type, "STRING");
}

// The local interface of a channel being opened: a new one named like the
// remote interface, or the one named. 0 and its id, or the code.
int local_interface(const char* fn, const std::string& local, const std::string& name, const std::string& type,
                    std::string& id) {
    if (fsmcodec::equals_nocase(local, "NEW")) {
        std::vector<std::string> reply;
        if (const int rc = fsmcore_logged(fsmcore_request(ghvra_fsmcommand_socket_file, fsmreq::INSERTREMOTABLEINTERFACE,
                                                          {name, kInterfaceType, type, "0"}, &reply, FSMCORE_WAITTIME),
                                          "FSMCoreFunctions->%s error: cannot send request 'INSERTREMOTABLEINTERFACE' "
                                          "onto fsmcommand socket. The return value is %d",
                                          fn);
            rc != 0)
            return rc;
        if (reply.size() != 1) {
            error("FSMCoreFunctions->%s error: INSERTREMOTABLEINTERFACE answered %zu parameters instead of the new id",
                  fn, reply.size());
            return kUnexpectedReply;
        }
        const int64_t created = object_id(reply[0]);
        if (created < 0) return FSMC_INVALID_VALUE;
        id = std::to_string(created);
        return FSMC_SUCCESS;
    }
    const int64_t named = object_id(local);
    if (named < 0) return FSMC_INVALID_VALUE;
    std::unique_ptr<hvrad_object> object;
    if (const int rc = interface_object(fn, named, object); rc != FSMC_SUCCESS) return rc;
    id = std::to_string(named);
    return FSMC_SUCCESS;
}

int reply_lists(int connection, int code, const std::vector<std::string>& lists) {
    fsmcore_response_lengthmgm(connection, code, code == FSMC_SUCCESS ? lists : discovery_placeholders());
    return code;
}

int reply_m2m_lists(int connection, int code, const std::vector<std::string>& lists = {}) {
    fsmcore_m2mresponse_lengthmgm(connection, code, code == FSMC_SUCCESS ? lists : discovery_placeholders());
    return code;
}

// "%", "|" and control characters as "%XX"; everything else as it is.
std::string list_entry(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '%' || c == '|' || byte < 0x20 || byte == 0x7f) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

const char* access_mode(bool readable, bool writable) {
    if (readable && writable) return "READ-WRITE";
    if (writable) return "WRITE-ONLY";
    return "READ-ONLY";
}

// The sender check of a served discovery: the peer's attached row carries
// the UID. 0, or the code.
int check_discovery_sender(const char* fn, const std::string& uid, const std::string& peer_ip) {
    queryrows rows;
    const SelectLine unreadable =
        error_line("FSMCoreFunctions->%s error: dbmanager_parse_query_rows failed checking UID '%s'", fn, uid.c_str());
    const SelectOutcome asked = select_rows_logged(
        "SELECT COUNT(*) FROM HVRAD_NEIGHBOUR WHERE HOST_IP_ADDRESS = " + sql_text_literal(peer_ip) +
            " AND HOST_UID = " + sql_text_literal(uid) + " AND HOST_STATUS = 'ONLINE';",
        1, rows,
        {error_line("FSMCoreFunctions->%s error: make_DBManager_local_query failed checking UID '%s'", fn, uid.c_str()),
         unreadable, unreadable});
    if (asked != SelectOutcome::Rows)
        return SelectCodes{FSMC_DATABASE_FAILED, FSMC_ROWS_NOT_PARSABLE, FSMC_ROWS_NOT_PARSABLE}.of(asked);
    const NumberRead found = whole_number(rows.value(1, 0), NumberRule::Digits32);
    if (!found.ok()) return FSMC_ROWS_NOT_PARSABLE;
    if (found.value < 1) {
        error("FSMCoreFunctions->%s error: UID '%s' is not the one of neighbour '%s'", fn, uid.c_str(),
              peer_ip.c_str());
        return FSMC_INVALID_VALUE;
    }
    return FSMC_SUCCESS;
}

}  // namespace

int answer_discovery_failure(int connection, int code) { return reply_lists(connection, code, {}); }
int answer_m2m_discovery_failure(int connection, int code) { return reply_m2m_lists(connection, code); }

std::vector<std::string> discovery_placeholders() {
    return {"Unknown-InterfacesIDList", "Unknown-InterfacesNameList", "Unknown-InterfacesTypeList",
            "Unknown-InterfacesValueList", "Unknown-InterfacesAccessModeList"};
}

DiscoveryLists discovery_lists(const std::vector<OfferedObject>& objects) {
    DiscoveryLists out;
    std::vector<std::string> lists(5);
    for (const auto& object : objects) {
        if (!object.readable && !object.writable) continue;
        std::string meta;
        if (convert_hvradobjecttype2M2Mmetatype(object.type.c_str(), object.values_type.c_str(), meta) != 0) continue;
        const std::string entry[5] = {object.id, object.name, meta, object.current_value,
                                      access_mode(object.readable, object.writable)};
        for (size_t i = 0; i < 5; ++i) {
            if (out.entries > 0) lists[i] += '|';
            lists[i] += list_entry(entry[i]);
        }
        ++out.entries;
    }
    if (out.entries > 0) out.lists = std::move(lists);
    return out;
}

int fsm_serviceopenobjectchannel(int connection, int /*count*/, const fsmcodec::Slots& params) {
    constexpr const char* fn = "fsm_serviceopenobjectchannel";
    const std::string ip = params[0].c_str();
    const std::string port = params[1].c_str();
    const std::string remote = params[2].c_str();
    const std::string remote_name = params[3].c_str();
    const std::string remote_type = params[4].c_str();
    const std::string local = params[5].c_str();
    if (const int rc = check_service_target(fn, ip, port, "open an object channel with myself"); rc != 0)
        return fsmcore_answer(connection, rc);
    std::string neighbour_row;
    if (const int rc = online_neighbour(fn, ip, {FSMC_DATABASE_FAILED}, neighbour_row); rc != 0)
        return fsmcore_answer(connection, rc);
    const int64_t remote_id = object_id(remote);
    if (remote_id < 0) return fsmcore_answer(connection, FSMC_INVALID_VALUE);
    if (remote_name.empty() || remote_type.empty()) {
        error("FSMCoreFunctions->%s error: empty remote interface name or type", fn);
        return fsmcore_answer(connection, FSMC_INVALID_VALUE);
    }
    if (!supported_meta_type(remote_type)) {
        error("FSMCoreFunctions->%s error: unsupported argument for remote interface type", fn);
        return fsmcore_answer(connection, FSMC_INVALID_VALUE);
    }
    std::string local_id;
    if (const int rc = local_interface(fn, local, remote_name, remote_type, local_id); rc != 0)
        return fsmcore_answer(connection, rc);

    const std::string remote_text = std::to_string(remote_id);
    if (const int rc = to_neighbour(fn, ip, port, fsmreq::M2MOPENOBJECTCHANNEL, {remote_text, local_id, m2m_own_address()});
        rc != 0)
        return fsmcore_answer(connection, rc);
    // The neighbour's side stays open when this one fails: there is no
    // request that would close it again.
    if (const int rc = update_interface(fn, local_id, remote_text, neighbour_row); rc != 0)
        return fsmcore_answer(connection, rc);
    info("[hvrad] Executed SERVICE_OPENOBJECTCHANNEL operation on Remote Ip '%s'", ip.c_str());
    return fsmcore_answer(connection, FSMC_SUCCESS);
}

int fsm_servicediscover2neighbour(int connection, int /*count*/, const std::vector<std::string>& params) {
    constexpr const char* fn = "fsm_servicediscover2neighbour";
    const std::string& ip = params[0];
    const std::string& port = params[1];
    const std::string& uid = params[2];
    if (const int rc = check_service_target(fn, ip, port, "discover myself"); rc != 0)
        return reply_lists(connection, rc, {});

    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        "SELECT COUNT(*) FROM HVRAD_NEIGHBOUR WHERE HOST_IP_ADDRESS = " + sql_text_literal(ip) +
            " AND HOST_STATUS = 'ONLINE';",
        1, rows,
        {error_line("FSMCoreFunctions->%s error: make_DBManager_local_query failed for neighbour ip '%s'", fn,
                    ip.c_str()),
         error_line("FSMCoreFunctions->%s error: no neighbour count returned for neighbour ip '%s'", fn, ip.c_str()),
         error_line("FSMCoreFunctions->%s error: dbmanager_parse_query_rows failed", fn)});
    if (found != SelectOutcome::Rows)
        return reply_lists(connection,
                           SelectCodes{FSMC_DATABASE_FAILED, FSMC_INVALID_VALUE, FSMC_ROWS_NOT_PARSABLE}.of(found), {});
    const NumberRead online = whole_number(rows.value(1, 0), NumberRule::Digits32);
    if (!online.ok()) return reply_lists(connection, FSMC_DATABASE_FAILED, {});
    if (online.value == 0) {
        error("FSMCoreFunctions->%s error: neighbour ip '%s' not found in neighbour's list table", fn, ip.c_str());
        return reply_lists(connection, FSMC_NOT_FOUND, {});
    }

    const std::string sent_uid = fsmcodec::equals_nocase(uid, "NO-VALUE") ? m2m_own_uid() : uid;
    int reply_count = 0;
    std::vector<std::string> lists;
    if (const int rc = fsmcore_logged(fsmcore_m2mrequest_lengthmgm(ip, port, fsmreq::M2MDISCOVER2NEIGHBOUR, {sent_uid},
                                                                   &reply_count, &lists, FSMCORE_WAITTIME),
                                      "FSMCoreFunctions->%s error processing m2m request: cannot send request '%s' "
                                      "onto fsmcommand socket. The return value is %d",
                                      fn, fsmreq::M2MDISCOVER2NEIGHBOUR.data());
        rc != 0)
        return reply_lists(connection, rc, {});
    info("[hvrad] Executed SERVICE_DISCOVER2NEIGHBOUR operation on Remote Ip '%s'", ip.c_str());
    if (lists.size() != 5) {
        error("FSMCoreFunctions->%s error: the neighbour answered %zu lists instead of 5", fn, lists.size());
        return reply_lists(connection, kUnexpectedReply, {});
    }
    return reply_lists(connection, FSMC_SUCCESS, lists);
}

int fsm_openobjectchannel(int connection, int /*count*/, const fsmcodec::Slots& params, const std::string& peer_ip) {
    constexpr const char* fn = "fsm_openobjectchannel";
    info("[hvrad] M2M OpenObjectChannel request received, perform needed operations...");
    const int64_t local = object_id(params[0].c_str());
    const int64_t remote = object_id(params[1].c_str());
    if (local < 0 || remote < 0) return fsmcore_answer(connection, FSMC_INVALID_VALUE);
    if (const int rc = served_interface(fn, local, 0, "FREE"); rc != 0) return fsmcore_answer(connection, rc);
    std::string neighbour_row;
    if (const int rc = check_sender(fn, params[2].c_str(), peer_ip, neighbour_row); rc != 0)
        return fsmcore_answer(connection, rc);
    if (const int rc = update_interface(fn, std::to_string(local), std::to_string(remote), neighbour_row); rc != 0)
        return fsmcore_answer(connection, rc);
    info("[hvrad] M2M OpenObjectChannel performed successfully");
    return fsmcore_answer(connection, FSMC_SUCCESS);
}

int fsm_m2mrunonelement(int connection, int /*count*/, const fsmcodec::Slots& params, const std::string& peer_ip) {
    constexpr const char* fn = "fsm_m2mrunonelement";
    info("[hvrad] M2M RunOnElement request received, perform needed operations...");
    const int64_t local = object_id(params[0].c_str());
    if (local < 0) return fsmcore_answer(connection, FSMC_INVALID_VALUE);
    if (const int rc = served_interface(fn, local, 1, "BUSY"); rc != 0) return fsmcore_answer(connection, rc);
    std::string neighbour_row;
    if (const int rc = check_sender(fn, params[4].c_str(), peer_ip, neighbour_row); rc != 0)
        return fsmcore_answer(connection, rc);

    // The sender has its answer before the action runs; the sender's own
    // side word is replaced: this box is the server side.
    fsmcore_answer(connection, FSMC_SUCCESS);
    const int rc = send_runonelement(std::to_string(local), params[1].view(), params[2].view(), "SERVERSIDE",
                                     "NO-HASHCODE", "SERVICE");
    if (rc != 0)
        error("FSMCoreFunctions->%s error running remotable interface: cannot send request '%s' onto fsmcommand "
              "socket. The return value is %d",
              fn, fsmreq::SERVICE_RUNONELEMENT.data(), rc);
    else
        info("[hvrad] M2M RunOnElement performed successfully");
    return FSMC_SUCCESS;
}

int fsm_discover2neighbour(int connection, int /*count*/, const std::vector<std::string>& params,
                           const std::string& peer_ip) {
    constexpr const char* fn = "fsm_discover2neighbour";
    info("[hvrad] M2M Discover request received, perform needed operations...");
    info("[hvrad] M2M Discover: Retrieve remotable objects informations");
    const std::string& uid = params[0];
    if (const int rc = check_discovery_sender(fn, uid, peer_ip); rc != 0) return reply_m2m_lists(connection, rc);

    // instr() matches the UID literally: "%" and "_" in it are no wildcards.
    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        "SELECT ID, NAME, TYPE, VALUES_TYPE, CURRENT_VALUE, IS_READABLE, IS_WRITABLE FROM HVRAD_OBJECT WHERE "
        "IS_REMOTABLE = 1 AND (REMOTABLE_FILTER = '*' OR instr(REMOTABLE_FILTER, " +
            sql_text_literal(uid) + ") > 0) ORDER BY ID;",
        7, rows,
        {error_line("FSMCoreFunctions->%s error: make_DBManager_local_query failed evaluating remotable objects for "
                    "UID '%s'",
                    fn, uid.c_str()),
         info_line("[hvrad] M2M Discover: No remotable objects found"),
         error_line("FSMCoreFunctions->%s error: dbmanager_parse_query_rows failed", fn)});
    if (found != SelectOutcome::Rows)
        return reply_m2m_lists(connection,
                               SelectCodes{FSMC_DATABASE_FAILED, FSMC_NOT_FOUND, FSMC_ROWS_NOT_PARSABLE}.of(found));
    std::vector<OfferedObject> objects;
    for (int r = 1; r < rows.nrows; ++r) {
        OfferedObject o;
        const int64_t id = object_id(rows.value(r, 0));
        if (id < 0) return reply_m2m_lists(connection, FSMC_WRONG_PARAMETER_COUNT);
        o.id = std::to_string(id);
        o.name = rows.value(r, 1);
        o.type = rows.value(r, 2);
        o.values_type = rows.value(r, 3);
        o.current_value = rows.value(r, 4);
        o.readable = rows.value(r, 5) == "1";
        o.writable = rows.value(r, 6) == "1";
        objects.push_back(std::move(o));
    }
    const DiscoveryLists lists = discovery_lists(objects);
    if (lists.entries == 0) {
        info("[hvrad] M2M Discover: No remotable objects found");
        return reply_m2m_lists(connection, FSMC_NOT_FOUND);
    }
    return reply_m2m_lists(connection, FSMC_SUCCESS, lists.lists);
}

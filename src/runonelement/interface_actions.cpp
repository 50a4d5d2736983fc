// REMOTABLEINTERFACE SETVALUE and CHANGEVALUE, VIRTUALOBJECT SETVALUE and
// UPDATEDBONLY.
//
// A remotable interface is one end of a value shared with an interface on a
// neighbour box. Each request plays one side, named by its Optionals: the
// client side passes the value on to the neighbour (M2MRUNONELEMENT, the
// plain neighbour client), the server side stores it here and fires the
// interface's relations towards local objects. The relations that lead back
// to the interface (CHANGEVALUE, REMOTABLEINTERFACE_RELATION) are never fired
// from the server side, so a value does not bounce between the boxes.
//
// A virtual object is a value held only in the database: its value type
// decides what it accepts; SETVALUE fires its relations, with the object's
// own id as the caller, and never back to the object that sent the value.
#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "core_send.h"
#include "db_select.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "related_events.h"
#include "runonelement.h"
#include "logging.h"
#include "whole_number.h"

namespace {

constexpr int kSetValueCode = 120;
constexpr int kVirtualSetValueCode = 250;


using lineproto::equals_nocase;

void log_fire_failed(long id, const hvrad_object_relation& r, int rc) {
    error("%s %ld: cannot send request '%s' onto fsmcommand socket for object '%d'. The return value is %d", kRoeErrorHead, id,
          fsmreq::SERVICE_RUNONELEMENT.data(), r.Obj_Id, rc);
}

// ---- Remotable interfaces ---------------------------------------------------------------

enum class Side { Server, Client, Unknown };

Side side_of(std::string_view optionals) {
    if (equals_nocase(optionals, "SERVERSIDE")) return Side::Server;
    if (equals_nocase(optionals, "CLIENTSIDE")) return Side::Client;
    return Side::Unknown;
}

void refuse_side(const RoeRequest& request) {
    error("FSMCoreFunctions->fsm_runonelement error processing object id %ld: cannot recognize '%s' as side parameter "
          "(client/server)",
          request.object_id, request.params[ROE_OPTIONALS].c_str());
    roe_reply(request, FSMC_INVALID_VALUE);
}

struct Neighbour {
    std::string host;
    std::string port;
};

// The neighbour the interface's Optionalp names: 0 with its address, or the
// code already answered.
int neighbour_of(const RoeRequest& request, Neighbour& neighbour) {
    const std::string& text = request.object->Optionalp;
    const NumberRead id = whole_number(text, NumberRule::StrtolLong);
    if (!id) {
        error("FSMCoreFunctions->fsm_runonelement strtol failed with error '%s' for neighbour list id, cannot convert "
              "into numeric value '%s'",
              strerror(id.errno_value()), text.c_str());
        roe_reply(request, FSMC_DATABASE_FAILED);
        return FSMC_DATABASE_FAILED;
    }
    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        "SELECT NL.HOST_IP_ADDRESS, NL.HOST_PORT FROM HVRAD_NEIGHBOUR NL WHERE ID=" + std::to_string(id.value), 2, rows,
        {error_line("FSMCoreFunctions->fsm_runonelement error: make_DBManager_local_query failed for neighbour object "
                    "of hvrad_object id %ld",
                    request.object_id),
         error_line("FSMCoreFunctions->fsm_runonelement error processing object id %ld: neighbour object's interface "
                    "not found",
                    request.object_id),
         error_line("FSMCoreFunctions->fsm_runonelement error processing object id %ld:  dbmanager_parse_query_rows "
                    "failed",
                    request.object_id)});
    if (found != SelectOutcome::Rows) {
        const int code = SelectCodes{FSMC_DATABASE_FAILED, FSMC_NOT_FOUND, FSMC_ROWS_NOT_PARSABLE}.of(found);
        roe_reply(request, code);
        return code;
    }
    neighbour.host = rows.value(1, 0);
    neighbour.port = rows.value(1, 1);
    return FSMC_SUCCESS;
}

// M2MRUNONELEMENT to the neighbour: the peer interface's id, the operation,
// the value, `side` and this box's address. The client's result, or 12 when a
// value does not fit its slot (nothing is sent: a cut value would set
// something nobody asked for).
int send_to_neighbour(const RoeRequest& request, const Neighbour& neighbour, std::string_view side) {
    const std::string own_address = ghvra_ipaddress.value_or("NO-VALUE");
    const std::vector<std::string_view> values{request.object->Msp, request.param(ROE_OPERATION),
                                               request.param(ROE_PAYLOAD), side, own_address};
    std::vector<hvrad_fsmparam> slots(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (!slots[i].assign(values[i])) {
            error("%s %ld: parameter %zu of request '%s' holds %zu characters, more than the %zu a parameter holds; "
                  "request not sent",
                  kRoeErrorHead, request.object_id, i, fsmreq::M2MRUNONELEMENT.data(), values[i].size(),
                  fsmcodec::kSlotValueMax);
            return FSMC_INVALID_VALUE;
        }
    }
    return fsmcore_logged(
        fsmcore_m2mrequeststatic(neighbour.host, neighbour.port, fsmreq::M2MRUNONELEMENT, slots, nullptr, nullptr),
        "FSMCoreFunctions->fsm_servicerunonelement error processing m2m request for interface object %ld: cannot "
        "send request '%s' onto  fsmcommand socket. The return value is %d",
        request.object_id, fsmreq::M2MRUNONELEMENT.data());
}

// UPDATEREMOTABLEINTERFACE_VALUE with the Payload; the result (logged when not 0).
int store_interface_value(const RoeRequest& request, const char* failure_head) {
    return fsmcore_logged(roe_send_to_core(fsmreq::UPDATEREMOTABLEINTERFACE_VALUE,
                                           {std::to_string(request.object_id), request.param(ROE_PAYLOAD)},
                                           "fsm_servicerunonelement", request.object_id),
                          "FSMCoreFunctions->fsm_servicerunonelement %s: cannot send request '%s' onto fsmcommand "
                          "socket. The return value is %d",
                          failure_head, fsmreq::UPDATEREMOTABLEINTERFACE_VALUE.data());
}

void serverside_store_and_fire(RoeRequest& request) {
    const long id = request.object_id;
    if (const int rc = store_interface_value(request, "error updating remotable interface value"); rc != 0) {
        roe_reply(request, rc);
        return;
    }
    verbose_info("[hvrad] Local interface value changed successfully");
    roe_reply(request, FSMC_SUCCESS);

    FiringPolicy policy;
    policy.handler = "fsm_servicerunonelement";
    policy.log_id = id;
    policy.list_relations = false;
    // The interface's value counts as boolean as the engine's other loops
    // judge it: by the object's Is_Boolean.
    policy.parent_is_boolean = request.object->Is_Boolean != 0;
    policy.take = [](const hvrad_object_relation& r) {
        return !equals_nocase(r.Action, "CHANGEVALUE") && !equals_nocase(r.Web_Tipology, "REMOTABLEINTERFACE_RELATION");
    };
    policy.optionals = "NO-OPTIONALS";
    policy.firing_words = "Remotable Interface Action";
    policy.fired_words = "Remotable Interface action";
    policy.on_send_failed = [id](const hvrad_object_relation& r, int rc) { log_fire_failed(id, r, rc); };
    if (fire_related_objects(id, std::string(request.param(ROE_PAYLOAD)), policy) != FSMC_SUCCESS) return;
    verbose_info(request.code == kSetValueCode ? "[hvrad] Remotable interface value set successfully"
                                               : "[hvrad] Remotable interface value changed successfully");
}

// ---- Virtual objects --------------------------------------------------------------------

// The whole text as a decimal number (strtol's blanks and sign allowed).
NumberRead whole_decimal(std::string_view text) { return whole_number(text, NumberRule::Strtol32NotEmpty); }

bool is_floating(const std::string& text) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && errno != ERANGE && std::isfinite(value);
}

// Checks the Payload against the value type; false after answering 12.
// `boolean` tells whether the value counts as boolean.
bool accept_virtual_value(const RoeRequest& request, bool setvalue, bool& boolean) {
    const std::string& type = request.object->Values_Type;
    const std::string payload(request.param(ROE_PAYLOAD));
    const auto refuse = [&](const char* kind, int err) {
        error("FSMCoreFunctions->fsm_runonelement strtol failed with error '%s' for virtual value, cannot convert into "
              "%s value '%s'",
              strerror(err), kind, payload.c_str());
        roe_reply(request, FSMC_INVALID_VALUE);
        return false;
    };
    const NumberRead number = whole_decimal(payload);
    const bool zero_or_one = number && (number.value == 0 || number.value == 1);
    boolean = false;
    if (equals_nocase(type, "BOOLEAN")) {
        if (!zero_or_one) return refuse("boolean", number ? EINVAL : number.errno_value());
        boolean = true;
        return true;
    }
    if (equals_nocase(type, "NUMERIC")) {
        if (!number) return refuse("numeric", number.errno_value());
        if (number.value < -32768 || number.value > 32767) return refuse("numeric", ERANGE);
        return true;
    }
    if (equals_nocase(type, "STRING")) return true;
    if (equals_nocase(type, "FLOATING")) {
        if (!is_floating(payload)) return refuse("floating", errno == ERANGE ? ERANGE : EINVAL);
        return true;
    }
    if (!setvalue) {
        error("FSMCoreFunctions->fsm_runonelement error: unsupported virtual object type '%s' for object id %ld",
              type.c_str(), request.object_id);
        roe_reply(request, FSMC_INVALID_VALUE);
        return false;
    }
    if (!number) {
        verbose_info("Virtual incoming value <%s> not numeric", payload.c_str());
        return true;
    }
    verbose_info("Virtual incoming value <%s> is numeric", payload.c_str());
    if (zero_or_one) {
        verbose_info("Virtual incoming value <%s> is boolean", payload.c_str());
        boolean = true;
    }
    return true;
}

}  // namespace

void roe_remotableinterface_setvalue(RoeRequest& request) {
    const std::string payload(request.param(ROE_PAYLOAD));
    verbose_info("[hvrad] Setting value to interface object '%ld' as '%s' from %s... ", request.object_id,
                 payload.c_str(), request.params[ROE_OPTIONALS].c_str());
    if (strcasecmp(request.object->Current_Value.c_str(), payload.c_str()) == 0) {
        verbose_info("[hvrad] Remotable Interface value to set is the same to the current value: unchanged");
        roe_reply(request, FSMC_SUCCESS);
        return;
    }
    Neighbour neighbour;
    if (neighbour_of(request, neighbour) != FSMC_SUCCESS) return;
    switch (side_of(request.param(ROE_OPTIONALS))) {
        case Side::Unknown: return refuse_side(request);
        case Side::Server: return serverside_store_and_fire(request);
        case Side::Client: break;
    }
    // The local value follows only when the neighbour reports it back.
    if (const int rc = send_to_neighbour(request, neighbour, request.param(ROE_OPTIONALS)); rc != 0) {
        roe_reply(request, rc);
        return;
    }
    verbose_info("[hvrad] Remotable interface value set successfully");
    roe_reply(request, FSMC_SUCCESS);
}

void roe_remotableinterface_changevalue(RoeRequest& request) {
    verbose_info("[hvrad] Changing value to interface object '%ld' as '%s' from %s... ", request.object_id,
                 request.params[ROE_PAYLOAD].c_str(), request.params[ROE_OPTIONALS].c_str());
    switch (side_of(request.param(ROE_OPTIONALS))) {
        case Side::Unknown: return refuse_side(request);
        case Side::Server: return serverside_store_and_fire(request);
        case Side::Client: break;
    }
    Neighbour neighbour;
    if (neighbour_of(request, neighbour) != FSMC_SUCCESS) return;
    if (const int rc = store_interface_value(request, "error updating remotable interface"); rc != 0) {
        roe_reply(request, rc);
        return;
    }
    verbose_info("[hvrad] Local interface value changed successfully");
    roe_reply(request, FSMC_SUCCESS);
    // The caller has its answer: a neighbour that fails is only logged.
    if (send_to_neighbour(request, neighbour, "SERVERSIDE") == 0)
        verbose_info("[hvrad] Remote interface value changed successfully");
}

void roe_virtualobject_setvalue(RoeRequest& request) {
    const long id = request.object_id;
    const bool setvalue = request.code == kVirtualSetValueCode;
    verbose_info(setvalue ? "[hvrad] Setting value to Virtual object '%ld'... "
                          : "[hvrad] Update-db-only to Virtual object '%ld'... ",
                 id);
    bool boolean = false;
    if (!accept_virtual_value(request, setvalue, boolean)) return;
    roe_reply(request, FSMC_SUCCESS);

    const std::string payload(request.param(ROE_PAYLOAD));
    roe_core_request(request, fsmreq::UPDATEVIRTUALOBJECTSTATUS, {request.param(ROE_OBJECTID), payload});
    if (request.object->Track_Flag == 1) fsmcore_inserttrack(id, payload);
    if (!setvalue) return;

    FiringPolicy policy;
    policy.handler = "fsm_servicerunonelement";
    policy.log_id = id;
    policy.list_relations = false;
    policy.condition = ConditionRule::Equality;
    policy.value_words = boolean ? ValueWords::Canonical : ValueWords::NvalNoValue;
    // The value never returns to the object that sent it.
    const std::string caller(request.param(ROE_CALLSOURCE));
    policy.take = [caller](const hvrad_object_relation& r) { return !equals_nocase(std::to_string(r.Obj_Id), caller); };
    policy.optionals = "FROM-VIRTUALOBJ-" + std::to_string(id);
    policy.call_source = std::to_string(id);
    policy.firing_words = "Virtual object Action";
    policy.fired_words = "Virtual object action";
    policy.on_send_failed = [id](const hvrad_object_relation& r, int rc) { log_fire_failed(id, r, rc); };
    const int loaded = fire_related_objects(id, payload, policy);
    if (loaded != FSMC_SUCCESS && loaded != FSMC_NOT_FOUND) return;
    verbose_info("[hvrad] Virtual object value set successfully");
}

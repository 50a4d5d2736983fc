// The ECHOBUS, IBS, infrared and lighting actions. Each hands its command to
// the core's sender for its bus, which answers the caller with the gateway's
// number; the ECHOBUS channel and module instead wait for the module's own
// report and answer with the outcome of the wait.
#include <strings.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "core_send.h"
#include "db_select.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "gateway_senders.h"
#include "object_loading.h"
#include "related_events.h"
#include "response_rows.h"
#include "roe_wait.h"
#include "runonelement.h"
#include "servant_wait.h"
#include "logging.h"

namespace {

constexpr int kEchobusAttempts = 3;
constexpr time_t kEchobusExpiry = 2;


struct EchobusWait {
    std::string_view request_type;
    std::string_view response_type;
};
constexpr EchobusWait kChannelWait{"ECHOBUSSETVALUE", "ECHOBUSSETVALUERESPONSE"};
constexpr EchobusWait kModuleWait{"ECHOBUSGETVALUE", "ECHOBUSGETVALUERESPONSE"};

// One attempt: a fresh pending request, the command, the wait, then the
// response that answered it. What the gateway answers is not looked at: the
// outcome is the module's report.
int echobus_attempt(const RoeRequest& request, const EchobusWait& kind, const fsmcodec::Slots& slots, int filled) {
    const RoeWait wait{kind.request_type, kind.response_type, kind.response_type, kEchobusExpiry,
                       std::to_string(request.object_id)};
    return roe_wait_for_answer(request, wait, [&] {
               fsm_sendechobusdatagram_noreply(request.connection, filled, slots);
           }).code;
}

// Up to three attempts, up to the first that ends with 0; the last result stands.
int echobus_wait(const RoeRequest& request, const EchobusWait& kind, std::initializer_list<std::string_view> values) {
    fsmcodec::Slots slots{};
    int filled = 0;
    if (!roe_fill_slots(request, values, slots, filled)) return FSMC_INVALID_VALUE;
    int result = FSMC_NO_ANSWER;
    for (int attempt = 0; attempt < kEchobusAttempts; ++attempt) {
        result = echobus_attempt(request, kind, slots, filled);
        if (result == 0) break;
    }
    return result;
}

struct ModuleParent {
    std::string msp;
    std::string second;  // IS_BOOLEAN (ECHOBUS) or VALUES_TYPE (IBS)
};

// The first parent of `type` of the acting object; false after replying the failure.
bool module_parent(const RoeRequest& request, std::string_view type, std::string_view second_column,
                   std::string_view words, ModuleParent& parent) {
    const std::string query = "SELECT O.MSP, O." + std::string(second_column) +
                              " FROM HVRAD_OBJECT O WHERE O.ID IN ( SELECT PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION RO "
                              "WHERE RO.CHILDOBJ_ID = " +
                              std::to_string(request.object_id) + " ) AND O.TYPE='" + std::string(type) + "';";
    const std::string w(words);
    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        query, 2, rows,
        {error_line("%s error processing object id %ld: make_DBManager_local_query failed retriving information about "
                    "%s module parent",
                    kRoeHead, request.object_id, w.c_str()),
         error_line("%s error processing object id %ld: no parent %s module defined", kRoeHead, request.object_id,
                    w.c_str()),
         error_line("FSMCoreFunctions->fsm_runonelement error processing object id %ld:  dbmanager_parse_query_rows "
                    "failed",
                    request.object_id)},
        DataRow::Needed);
    if (found != SelectOutcome::Rows) {
        roe_reply(request, SelectCodes{FSMC_DATABASE_FAILED, FSMC_NOT_FOUND, FSMC_ROWS_NOT_PARSABLE}.of(found));
        return false;
    }
    parent = {rows.value(1, 0), rows.value(1, 1)};
    return true;
}

}  // namespace

void roe_echobus_channel_setvalue(RoeRequest& request) {
    verbose_info("[hvrad] Sending echobus channel setvalue command for object '%d'... ",
                 static_cast<int>(request.object_id));
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    ModuleParent module;
    if (!module_parent(request, "ECHOBUS_MODULE", "IS_BOOLEAN", "echobus", module)) return;
    const hvrad_object& channel = *request.object;
    // The channel's new value is written by the report that answers the wait.
    roe_reply(request, echobus_wait(request, kChannelWait,
                                    {section, module.second == "1" ? "DIGITAL" : "ANALOGIC", module.msp,
                                     channel.Values_Type, channel.Msp, request.param(ROE_PAYLOAD)}));
}

void roe_echobus_module_getvalue(RoeRequest& request) {
    verbose_info("[hvrad] Sending echobus module getvalue command for object '%d'... ",
                 static_cast<int>(request.object_id));
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    const hvrad_object& module = *request.object;
    const bool digital = module.Is_Boolean == 1;
    auto poll = [&](std::string_view port) {
        return echobus_wait(request, kModuleWait,
                            {section, digital ? "DIGITAL" : "ANALOGIC", module.Msp, "ECHOBUS_POLLING", port, "NO-VALUE"});
    };
    if (digital) {
        roe_reply(request, poll("0"));
        return;
    }
    // An analog module has two ports; a silent first one ends the poll.
    const int first = poll("1");
    roe_reply(request, first != 0 ? first : poll("2"));
}

void roe_echobus_zone_setvalue(RoeRequest& request) {
    verbose_info("[hvrad] Sending echobus zone setvalue command for object '%d'... ",
                 static_cast<int>(request.object_id));
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    const hvrad_object& zone = *request.object;
    if (strcasecmp(zone.Values_Type.c_str(), "ECHOBUSZONE_NCMD") != 0 &&
        strcasecmp(zone.Values_Type.c_str(), "ECHOBUSZONE_FORCE") != 0) {
        error("%s error processing object id %ld: Values_Type '%s' not valid for echobus zone command", kRoeHead,
              request.object_id, zone.Values_Type.c_str());
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    const std::string payload(request.param(ROE_PAYLOAD));
    roe_gateway_command(request, fsm_sendechobusdatagram,
                        {section, "DIGITAL", zone.Values_Type, "ECHOBUS_ZONE", zone.Msp, payload});
    verbose_info("[hvrad] Echobus zone command sended successfully");

    const bool changed = strcasecmp(payload.c_str(), zone.Current_Value.c_str()) != 0;
    if (changed && roe_core_request(request, fsmreq::UPDATEECHOBUSZONESTATUS, {request.param(ROE_OBJECTID), payload}) != 0)
        return;

    int count = 0;
    hvrad_recordarray<hvrad_object_relation> relations;
    const int loaded = extract_hvradreletedobject(request.object_id, count, relations);
    if ((loaded != FSMC_SUCCESS && loaded != FSMC_NOT_FOUND) || count <= 0) return;
    verbose_info("[hvrad] Founded %d releted objects: Manage them one by one", count);
    for (int i = 0; i < count && i < static_cast<int>(relations.size()); ++i) {
        if (!relations[i]) continue;
        const hvrad_object_relation& r = *relations[i];
        const std::string child = std::to_string(r.Obj_Id);
        if (r.Web_Tipology == "ECHOBUSZONE_RELATION") {
            // A member takes the zone's value as if its own module had reported it.
            if (roe_send_to_core(fsmreq::RECEIVEECHOBUSDATAGRAM, {child, payload}, "fsm_servicerunonelement",
                                 request.object_id) != 0)
                error("%s error notifying pseudo-incoming datagram to fsmcore", kRoeHead);
            continue;
        }
        if (!changed) {
            verbose_info("[hvrad] Automatisms ignored due to zone status unchanged for zone object id %ld",
                         request.object_id);
            continue;
        }
        verbose_info("[hvrad] Id->'%ld', Condition->'%s', Action->'%s', Action_Value->'%s', Order->'%d', Optional->'%s'",
                     static_cast<long>(r.Obj_Id), r.Relation_Condition.c_str(), r.Action.c_str(),
                     r.Action_Value.c_str(), r.ChildObj_Order, r.Optional.c_str());
        if (!relation_fires(r.Relation_Condition, ConditionRule::Canonical, true, payload)) {
            verbose_info("[hvrad] Releted object ignored due to relation condition '%s' different from current parent's "
                         "object status '%s' treated as boolean processing object id %ld",
                         r.Relation_Condition.c_str(), payload.c_str(), request.object_id);
            continue;
        }
        const std::string value = resolve_action_value(r.Action_Value, payload, [&] {
            error("%s error processing object id %ld: cannot validate '%s' tag with no-boolean value '%s'", kRoeHead,
                  request.object_id, r.Action_Value.c_str(), payload.c_str());
        });
        const int rc = send_runonelement(child, r.Action, value, r.Optional.empty() ? "NO-OPTIONALS" : r.Optional,
                                         "NO-HASHCODE", "SERVICE");
        if (rc != 0) roe_log_not_sent(request.object_id, fsmreq::SERVICE_RUNONELEMENT, rc);
    }
}

void roe_ibs_channel_setvalue(RoeRequest& request) {
    ModuleParent module;
    if (!module_parent(request, "IBS_MODULE", "VALUES_TYPE", "ibs", module)) return;
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    const hvrad_object& channel = *request.object;
    roe_gateway_command(request, fsm_sendibssetdatagram,
                        {section, module.msp, channel.Msp, module.second, channel.Values_Type,
                         request.param(ROE_PAYLOAD)});
    verbose_info("[hvrad] Executed SETVALUE operation on IBSCHANNEL Id = '%d'", static_cast<int>(request.object_id));
    // Marked pending whatever the gateway answered; the channel's next report clears it.
    if (roe_send_to_core(fsmreq::UPDATEIBSCHANNELOBJECTSTATUSID, {request.param(ROE_OBJECTID)},
                         "fsm_servicerunonelement", request.object_id) != 0)
        error("%s error setting status_id to ibs object %ld", kRoeHead, request.object_id);
}

void roe_ircommand_sendir(RoeRequest& request) {
    verbose_info("[hvrad] Sending ir command object '%d'... ", static_cast<int>(request.object_id));
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    const hvrad_object& ir = *request.object;
    roe_gateway_command(request, fsm_sendlintronicdatagram, {section, ir.Values_Type, "039", ir.Msp});
    verbose_info("[hvrad] Executed SENDIR operation on object Id = '%d'", static_cast<int>(request.object_id));
    verbose_info("[hvrad] Ir command sended successfully");
    if (ir.Track_Flag == 1) {
        const auto v = track_message(request.object_id, std::string(request.param(ROE_PAYLOAD)), time(nullptr));
        roe_core_request(request, fsmreq::INSERTTRACKMESSAGE, {v[0], v[1], v[2], v[3], v[4], v[5]});
    }
}

void roe_martin_load(RoeRequest& request) {
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    const hvrad_object& martin = *request.object;
    roe_gateway_command(request, fsm_sendljmartindatagram,
                        {section, request.param(ROE_OPERATION), martin.Values_Type, martin.Msp});
    verbose_info("[hvrad] Executed LOAD operation on object Id = '%d'", static_cast<int>(request.object_id));
}

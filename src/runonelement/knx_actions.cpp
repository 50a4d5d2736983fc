// The KNX actions. A group only sends: its new state is written when the
// telegram comes back from the bus and the core's EIB receiver takes it. An
// EIB object forwards to the groups bound to it, each forward a request of
// its own that the core runs as the group's action. A device hands its value
// to the core's device handler, which writes it at once.
//
// These bodies also carry the device commands of other KNX makers later, so
// they stay plain actions of the engine.
#include <strings.h>

#include <string>

#include "db_select.h"
#include "device_states.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "gateway_senders.h"
#include "related_events.h"
#include "runonelement.h"
#include "logging.h"

namespace {


void group_command(RoeRequest& request, bool set) {
    std::string section;
    if (roe_section_name(request, section) != 0) return;
    const hvrad_object& group = *request.object;
    if (set) {
        roe_gateway_command(request, fsm_sendeibussetdatagram,
                            {section, group.Msp, group.Values_Type, request.param(ROE_PAYLOAD)});
        verbose_info("[hvrad] Executed SETVALUE operation on EIBGROUP Id = '%d'", group.Id);
    } else {
        roe_gateway_command(request, fsm_sendeibusgetdatagram, {section, group.Msp, group.Values_Type});
        verbose_info("[hvrad] Executed GETVALUE operation on EIBGROUP Id = '%d'", group.Id);
    }
}

// The object's group bindings: rows 1.. of (CHILDOBJ_ID, ACCESS_MODE) in
// ORDER_NUM, then relation ID. false after replying the failure.
bool read_bindings(RoeRequest& request, queryrows& rows) {
    const std::string query = "SELECT CHILDOBJ_ID, ACCESS_MODE FROM HVRAD_OBJECT_RELATION AS RO WHERE RO.PARENTOBJ_ID=" +
                              std::to_string(request.object_id) +
                              " AND RO.RELATION_WEB_TIPOLOGY='EIBGROUPOBJECT_RELATION' ORDER BY RO.ORDER_NUM, RO.ID ASC;";
    const SelectOutcome found = select_rows_logged(
        query, 2, rows,
        {error_line("%s error: make_DBManager_local_query failed retriving information about writable childs of "
                    "hvrad_object with id '%d'",
                    kRoeHead, static_cast<int>(request.object_id)),
         warning_line("[hvrad] The operation cannot be performed because the object '%ld' has no valid relations "
                      "with eibgroups",
                      request.object_id),
         error_line("%s error processing object id %ld: dbmanager_parse_query_rows failed", kRoeHead,
                    request.object_id)},
        DataRow::Needed);
    if (found == SelectOutcome::Rows) return true;
    // A split failure answers 13 as this action always answered, where other
    // readers answer 14.
    roe_reply(request, SelectCodes{FSMC_DATABASE_FAILED, FSMC_NOT_FOUND, FSMC_DATABASE_FAILED}.of(found));
    return false;
}

// The group's own action, run by the core in a servant of its own: its reply code.
int forward_to_group(const RoeRequest& request, const std::string& group_id) {
    return fsmcore_logged(send_runonelement(group_id, request.param(ROE_OPERATION), request.param(ROE_PAYLOAD),
                                            "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"),
                          "%s error processing object id %ld: cannot send request '%s' onto fsmcommand socket for "
                          "EIBGROUP object '%s'. The return value is %d",
                          kRoeHead, request.object_id, fsmreq::SERVICE_RUNONELEMENT.data(), group_id.c_str());
}

}  // namespace

void roe_eibgroup_setvalue(RoeRequest& request) { group_command(request, true); }
void roe_eibgroup_getvalue(RoeRequest& request) { group_command(request, false); }

// Writes through the first group the object may write; later groups are not written.
void roe_eibobject_setvalue(RoeRequest& request) {
    queryrows rows;
    if (!read_bindings(request, rows)) return;
    for (int r = 1; r < rows.nrows; ++r) {
        if (strcasecmp(rows.value(r, 1).c_str(), "READ-ONLY") == 0) {
            warning("[hvrad] The operation cannot be performed because the object '%ld' is read-only",
                    request.object_id);
            continue;
        }
        const int rc = forward_to_group(request, rows.value(r, 0));
        if (rc != 0) {
            roe_reply(request, rc);
            return;
        }
        verbose_info("[hvrad] Executed SETVALUE operation on EIBOBJECT Id = '%ld'", request.object_id);
        roe_reply(request, FSMC_SUCCESS);
        return;
    }
    error("[hvrad] The operation cannot be performed because the object '%ld' is read-only", request.object_id);
    roe_reply(request, FSMC_NOT_FOUND);
}

// Reads through every READ-WRITE group; with Track_Flag_OnRead the object is
// marked tracked before each read, so that the value read back is recorded.
void roe_eibobject_getvalue(RoeRequest& request) {
    queryrows rows;
    if (!read_bindings(request, rows)) return;
    bool read_one = false;
    const std::string id = std::to_string(request.object_id);
    for (int r = 1; r < rows.nrows; ++r) {
        if (strcasecmp(rows.value(r, 1).c_str(), "READ-WRITE") != 0) {
            warning("[hvrad] The operation cannot be performed because the object '%ld' is not read-write",
                    request.object_id);
            continue;
        }
        if (request.object->Track_Flag_OnRead != 0) roe_core_request(request, fsmreq::UPDATETRACKFLAGONREAD, {id, "1"});
        const int rc = forward_to_group(request, rows.value(r, 0));
        if (rc != 0) {
            roe_reply(request, rc);
            return;
        }
        read_one = true;
    }
    if (!read_one) {
        error("[hvrad] The operation cannot be performed because the object '%ld' is not read-write",
              request.object_id);
        roe_reply(request, FSMC_NOT_FOUND);
        return;
    }
    verbose_info("[hvrad] Executed GETVALUE operation on EIBOBJECT Id = '%ld'", request.object_id);
    roe_reply(request, FSMC_SUCCESS);
}

void roe_eibdevice_setvalue(RoeRequest& request) {
    verbose_info("[hvrad] Setting value to eibdevice object '%d'... ", static_cast<int>(request.object_id));
    roe_gateway_command(request, fsm_sendeibdevicecurrentstatechange,
                        {std::to_string(request.object_id), request.param(ROE_PAYLOAD)});
    verbose_info("[hvrad] Executed SETVALUE operation on EIBDEVICE OBJECT Id = '%d'",
                 static_cast<int>(request.object_id));
}

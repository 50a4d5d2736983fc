// The two custom handlers of Technolife domotics (see technolifedom_intake.h):
// one procedure, a row each for the season and the thermostat mode.
#include "technolifedom_intake.h"

#include <memory>
#include <string>
#include <string_view>

#include "db_select.h"
#include "fsmcore_client.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "logging.h"
#include "object_loading.h"
#include "related_events.h"
#include "user_log.h"
#include "whole_number.h"

namespace {

struct CustomObject {
    std::string_view handler;
    std::string_view count_source;  // the wrong-count line's head; the season handler's says FSMCoreFunctions
    std::string_view word;          // in the arrival line
    std::string_view tipology;      // the property's relation to its custom object
    std::string_view query_word;    // in the query-failure and no-object lines
    std::string_view update;
};

constexpr CustomObject kSeason{"fsm_receivetechnolifedomcustomseason", "FSMCoreFunctions", "season",
                               "TECHNOLIFEdom_CUSTOMOBJECT_SEASON_RELATION", "season",
                               fsmreq::UPDATETECHNOLIFEdomCUSTOMSEASONSTATUS};
constexpr CustomObject kMode{"fsm_receivetechnolifedomcustommode", "FSMCoreFunctions2", "mode",
                             "TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE_RELATION", "thermomode",
                             fsmreq::UPDATETECHNOLIFEdomCUSTOMMODESTATUS};

// What the relation loader gives for an empty OPTIONAL column.
constexpr std::string_view kNoValue = "NO-VALUE";

bool is_logic(const std::string& tipology) {
    return tipology == "LOGIC_IMPLICIT_RELATION" || tipology == "LOGIC_CONDITION_RELATION" ||
           tipology == "LOGIC_RELATION";
}

// The first custom object related to the property, loaded; null (logged)
// when there is none.
std::unique_ptr<hvrad_object> custom_object_of(const CustomObject& row, long property_id) {
    const std::string handler(row.handler);
    const std::string word(row.query_word);
    const std::string query = "SELECT RO.CHILDOBJ_ID FROM 'HVRAD_OBJECT_RELATION' RO WHERE RO.PARENTOBJ_ID = " +
                              std::to_string(property_id) + " AND RO.RELATION_WEB_TIPOLOGY = '" +
                              std::string(row.tipology) + "';";
    queryrows rows;
    if (select_rows_logged(
            query, 1, rows,
            {error_line("FSMCoreFunctions2->%s error: make_DBManager_local_query failed for technolifedom_custom %s",
                        handler.c_str(), word.c_str()),
             warning_line("No Halvora - Object found in technolifedom related for custom %s", word.c_str()),
             error_line("FSMCoreFunctions2->%s error: dbmanager_parse_query_rows failed", handler.c_str())},
            DataRow::Needed) != SelectOutcome::Rows)
        return nullptr;
    // Row 0 holds the column names; with two custom objects the first one counts.
    const NumberRead id = whole_number(rows.value(1, 0), NumberRule::StrtolLong);
    std::unique_ptr<hvrad_object> custom;
    if (!id || find_hvradobject_by_id(id.value, custom) != FSMC_SUCCESS) return nullptr;
    return custom;
}

int receive_custom(const CustomObject& row, int connection, int count, const fsmcodec::Slots& params) {
    const std::string handler(row.handler);
    if (count != 2) {
        fsmcore_wrong_count_line(std::string(row.count_source) + "->" + handler, ", ObjectID, Payload are needed");
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    const std::string payload = params[1].str();
    verbose_info("[hvrad] Receiving %s from TECHNOLIFEdomGateway (property parse): ParentObjectID->'%s', "
                 "Payload->'%s'",
                 std::string(row.word).c_str(), params[0].c_str(), payload.c_str());
    const int64_t property_id = validate_hvradobject_id(params[0].str());
    if (property_id < 0) return fsmcore_response(connection, FSMC_INVALID_VALUE);
    std::unique_ptr<hvrad_object> property;
    if (const int rc = find_hvradobject_by_id(property_id, property); rc != FSMC_SUCCESS || !property)
        return fsmcore_response(connection, rc != FSMC_SUCCESS ? rc : FSMC_NOT_FOUND);
    const int replied = fsmcore_response(connection, FSMC_SUCCESS);

    std::unique_ptr<hvrad_object> custom = custom_object_of(row, property->Id);
    if (!custom) return replied;
    info("[hvrad] Custom object id %ld takes the %s '%s'", static_cast<long>(custom->Id),
         std::string(row.word).c_str(), payload.c_str());
    if (!lineproto::equals_nocase(custom->Current_Value, payload)) {
        if (const int rc = send_core_request(row.update, {std::to_string(custom->Id), payload}); rc != 0) {
            error("FSMCoreFunctions2->%s error processing object id %ld: cannot send request '%s' onto fsmcommand "
                  "socket. The return value is %d",
                  handler.c_str(), static_cast<long>(custom->Id), std::string(row.update).c_str(), rc);
            return replied;
        }
        custom->Current_Value = payload;
        if (custom->Track_Flag == 1)
            fsm_performinserttrack(custom.get(), nullptr, "techno-bus", "", std::nullopt, "0", "AUTOMATIC");
    }

    // An unchanged value still drives the custom object's logic: the
    // property's datagram said the plant was heard again.
    int relation_count = -1;
    hvrad_recordarray<hvrad_object_relation> relations;
    if (extract_hvradreletedobject(custom->Id, relation_count, relations) != FSMC_SUCCESS || relations.empty())
        return replied;
    const long parent_id = property->Id;
    custom.reset();
    property.reset();
    verbose_info("[hvrad] Found %d releted objects: Manage them one by one", static_cast<int>(relations.size()));
    for (const auto& owned : relations) {
        const hvrad_object_relation& r = *owned;
        if (!is_logic(r.Web_Tipology)) continue;
        verbose_info("[hvrad] Id->'%ld', Condition->'%s', Action->'%s', Action_Value->'%s', Order->'%d', "
                     "Optional->'%s'",
                     static_cast<long>(r.Obj_Id), r.Relation_Condition.c_str(), r.Action.c_str(),
                     r.Action_Value.c_str(), r.ChildObj_Order, r.Optional.c_str());
        const int rc = fsm_performrelatedevent(r.Obj_Id, r.Relation_Condition, r.Action, r.Action_Value,
                                               r.Optional == kNoValue ? std::string() : r.Optional, true, parent_id,
                                               payload);
        // Two blanks before "fsmcommand": the line's established text.
        if (rc > 0)
            error("FSMCoreFunctions->%s error processing object id %ld: cannot send request '%s' onto  fsmcommand "
                  "socket. The return value is %d",
                  handler.c_str(), parent_id, fsmreq::SERVICE_RUNONELEMENT.data(), rc);
    }
    return replied;
}

}  // namespace

int fsm_receivetechnolifedomcustomseason(int connection, int count, const fsmcodec::Slots& params) {
    return receive_custom(kSeason, connection, count, params);
}

int fsm_receivetechnolifedomcustommode(int connection, int count, const fsmcodec::Slots& params) {
    return receive_custom(kMode, connection, count, params);
}

// The merge of an audio source object (see solvoaudio_intake.h).
#include "solvoaudio_intake.h"

#include <algorithm>
#include <climits>
#include <set>
#include <string>

#include "db_select.h"
#include "fsmcore_client.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "logging.h"
#include "object_loading.h"
#include "related_events.h"
#include "whole_number.h"

namespace {

constexpr const char* kMerge = "FSMCoreFunctions->fsm_receivesolvoaudiomerge";

// The input kinds of an audio index object and the source values they give.
struct InputKind {
    std::string_view values_type;
    int off;
    int on;
};
constexpr InputKind kInputKinds[] = {
    {"CH_RCAInput", 0, 1},       {"CH_RCA_IR", 2, 3},   {"CH_RadioFM", 4, 5},
    {"CH_DockingStation", 6, 7}, {"CH_Chiamata", 8, 9},
};

// The parents' columns; the merge reads the id, the value and the name.
constexpr int kParentColumns = 13;
constexpr int kParentId = 0;
constexpr int kParentValue = 11;
constexpr int kParentName = 12;

// A parent's value as the merge reads it: the leading decimal digits, 0 without.
int leading_int(const std::string& text) {
    const int64_t value = whole_number(text, NumberRule::LeadingLong).value;
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

std::optional<int> solvoaudio_source_value(std::string_view values_type, bool on) {
    for (const InputKind& kind : kInputKinds)
        if (lineproto::equals_nocase(values_type, kind.values_type)) return on ? kind.on : kind.off;
    return std::nullopt;
}

int fsm_receivesolvoaudiomerge(int connection, int count, const fsmcodec::Slots& params) {
    if (count != 3) {
        fsmcore_wrong_count_line(kMerge, ", SolvoObjectID child, SolvoObjectID father, Value are needed");
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    info("[hvrad] Receiving merge request from SOLVOAUDIOGateway: SolvoObject child ID->'%s', SolvoObject father ID "
         "-> '%s', Value->%s",
         params[0].c_str(), params[1].c_str(), params[2].c_str());
    const int64_t child_id = validate_hvradobject_id(params[0].str());
    if (child_id < 0 || child_id > INT32_MAX) return fsmcore_response(connection, FSMC_INVALID_VALUE);
    std::unique_ptr<hvrad_object> child;
    if (const int rc = find_hvradobject_by_id(child_id, child); rc != FSMC_SUCCESS)
        return fsmcore_response(connection, rc);
    const long id = static_cast<long>(child_id);

    // Its SOLVOOBJ parents, in the order the manager gives them.
    const std::string query =
        "SELECT RO.PARENTOBJ_ID, RO.RELATION_CONDITION, RO.ACTION, RO.ACTION_VALUE, RO.ORDER_NUM, RO.ACCESS_MODE, "
        "RO.OPTIONAL, O.TYPE, O.TRACK_FLAG, O.MSP, O.TRACK_FLAG_ONREAD, O.CURRENT_VALUE, O.NAME FROM "
        "HVRAD_OBJECT_RELATION RO, HVRAD_OBJECT O WHERE RO.CHILDOBJ_ID = " +
        std::to_string(id) + " AND O.ID = RO.PARENTOBJ_ID AND O.TYPE = 'SOLVOOBJ';";
    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        query, kParentColumns, rows,
        {error_line("%s error: make_DBManager_local_query failed for releted objects of hvrad_object id %ld", kMerge,
                    id),
         verbose_info_line("[hvrad] No hvrad_object backrelated to object id %ld, no more object status to update "
                           "onto database",
                           id),
         error_line("%s error processing object id %ld: dbmanager_parse_query_rows failed", kMerge, id)},
        DataRow::Needed);
    if (found == SelectOutcome::QueryFailed || found == SelectOutcome::SplitFailed)
        return fsmcore_response(connection, FSMC_DATABASE_FAILED);

    int on_off = -1;
    int channel = -1;
    std::set<int64_t> seen;
    for (int row = 1; found == SelectOutcome::Rows && row < rows.nrows; ++row) {
        const std::string parent = rows.value(row, kParentId);
        if (parent.empty()) {
            error("%s error processing object id %ld: Invalid relation field 'parentobj_id' value 'null'", kMerge, id);
            return fsmcore_response(connection, FSMC_NOT_FOUND);
        }
        const int64_t parent_id = validate_hvradobject_id(parent);
        if (parent_id < 0) return fsmcore_response(connection, FSMC_NOT_FOUND);
        if (!seen.insert(parent_id).second) continue;
        const std::string name = rows.value(row, kParentName);
        if (lineproto::equals_nocase(name, "on/off"))
            on_off = leading_int(rows.value(row, kParentValue));
        else if (lineproto::equals_nocase(name, "channel"))
            channel = leading_int(rows.value(row, kParentValue));
    }

    // Only a source object is recomputed; its volume and the like are not.
    if (!lineproto::equals_nocase(child->Name, "source")) return fsmcore_response(connection, FSMC_SUCCESS);
    if (on_off < 0 || channel < 0) {
        error("%s error processing object id %ld '%s': cannot retrieve values for '%s' and/or '%s'", kMerge, id,
              "source", "on/off", "channel");
        return fsmcore_response(connection, FSMC_NOT_FOUND);
    }
    std::unique_ptr<hvrad_object> index;
    if (const int rc = find_solvoaudioindex_by_audiochannel(channel, index); rc != FSMC_SUCCESS) {
        error("%s error retrieving solvo index for audio with audio channel %ld: return value %d", kMerge,
              static_cast<long>(channel), rc);
        return fsmcore_response(connection, FSMC_NOT_FOUND);
    }
    const std::optional<int> value = solvoaudio_source_value(index->Values_Type, on_off != 0);
    if (!value) {
        error("%s error solvo index for audio with audio channel %ld: unknown channel '%s'", kMerge,
              static_cast<long>(channel), index->Values_Type.c_str());
        return fsmcore_response(connection, FSMC_NOT_FOUND);
    }
    const std::string text = std::to_string(*value);
    if (!lineproto::equals_nocase(text, child->Current_Value)) {
        if (const int rc = send_core_request(fsmreq::UPDATETESOLVOOBJECTSTATUS, {std::to_string(id), text}); rc != 0) {
            error("%s error processing object id %ld: cannot send request '%s' onto fsmcommand socket. The return "
                  "value is %d",
                  kMerge, id, fsmreq::UPDATETESOLVOOBJECTSTATUS.data(), rc);
            return fsmcore_response(connection, FSMC_NOT_FOUND);
        }
    }
    return fsmcore_response(connection, FSMC_SUCCESS);
}

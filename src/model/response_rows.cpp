#include "response_rows.h"

#include <climits>

#include "db_select.h"
#include "object_loading.h"
#include "sql_quote.h"
#include "logging.h"
#include "whole_number.h"

namespace {

constexpr int kColumns = 10;

// The checks give -1 (logged) for a text that is not a number; a number
// outside the record's 32-bit field is no valid id either.
bool checked(int64_t value, int32_t& field) {
    if (value < 0 || value > INT32_MAX) return false;
    field = static_cast<int32_t>(value);
    return true;
}

bool read_row(const queryrows& cells, int row, hvrad_response& r, const char* head, const char* handler,
              long log_id) {
    if (!checked(validate_hvradresponse_id(cells.value(row, 0)), r.Id)) return false;
    if (!checked(validate_hvradrequest_id(cells.value(row, 1)), r.Request_Id)) return false;
    if (!checked(validate_hvradobject_id(cells.value(row, 2)), r.Object_Id)) return false;
    r.Type = cells.value(row, 3);
    if (r.Type.empty()) {
        error("%s%s error processing object id %ld: Invalid request field 'type' value 'null'", head, handler,
              log_id);
        return false;
    }
    if (!checked(validate_hvradresponse_statusid(cells.value(row, 4)), r.Status_Id)) return false;
    if (!checked(validate_hvradresponse_ordernumber(cells.value(row, 5)), r.Order_Number)) return false;
    // Read as the request reader reads it: the leading digits, 0 without any.
    r.Param_Num = static_cast<int32_t>(whole_number(cells.value(row, 6), NumberRule::Leading32).value);
    r.Parameters = cells.value(row, 7);
    r.Optional = cells.value(row, 8);
    r.Caller_Id = cells.value(row, 9);
    return true;
}

}  // namespace

std::string hvradresponse_query(const ResponseMatch& match) {
    std::string where;
    if (match.object_id >= 0) where += "RS.OBJECT_ID = " + std::to_string(match.object_id) + " AND ";
    if (match.request_id >= 0) where += "RS.REQUEST_ID = " + std::to_string(match.request_id) + " AND ";
    return "SELECT RS.ID, RS.REQUEST_ID, RS.OBJECT_ID, RS.TYPE, RS.STATUS_ID, RS.ORDER_NUMBER, RS.PARAM_NUM, "
           "RS.PARAMETERS, RS.OPTIONAL, RS.CALLER_ID FROM HVRAD_RESPONSE RS WHERE " +
           where + "RS.TYPE = " + sql_text_literal(match.type) + " AND RS.STATUS_ID = " +
           std::to_string(match.status_id) + (match.oldest_first ? " ORDER BY ID ASC;" : ";");
}

ResponseRows read_hvradresponses(const ResponseMatch& match, const char* handler, long log_id, const char* head) {
    ResponseRows out;
    queryrows cells;
    switch (select_rows_logged(
        hvradresponse_query(match), kColumns, cells,
        {error_line("%s%s error: make_DBManager_local_query failed response of hvrad_object id %d", head, handler,
                    static_cast<int>(log_id)),
         {},
         error_line("%s%s error processing object id %ld: dbmanager_parse_query_rows failed", head, handler, log_id)},
        DataRow::Needed)) {
        case SelectOutcome::QueryFailed: out.outcome = ResponseOutcome::QueryFailed; return out;
        case SelectOutcome::NoRows: out.outcome = ResponseOutcome::NoRows; return out;
        case SelectOutcome::SplitFailed: out.outcome = ResponseOutcome::SplitFailed; return out;
        case SelectOutcome::Rows: break;
    }
    auto loaded = hvrad_responsearrayinit(cells.nrows - 1);
    for (int row = 1; row < cells.nrows; ++row) {
        auto record = hvrad_responseinit();
        if (!read_row(cells, row, *record, head, handler, log_id)) {
            out.outcome = ResponseOutcome::BadField;
            return out;
        }
        loaded[static_cast<size_t>(row - 1)] = std::move(record);
    }
    out.responses = std::move(loaded);
    out.outcome = ResponseOutcome::Rows;
    return out;
}

// HVRAD_RESPONSE rows read into records: the answers that a request checker
// stored for a waiting servant. One query by object, type and status, each
// field checked as it is read; the failures are logged with the calling
// handler's name (log texts "FSMCoreFunctions-><handler> ...", or another
// head the caller gives).
#pragma once

#include <string>
#include <string_view>

#include "object_records.h"

// Which responses: those of `object_id` (any object when it is below 0) with
// `type` and `status_id`, and only those of `request_id` when it is given;
// with `oldest_first` in ascending ID (the newest last), else in the order
// the database gives.
struct ResponseMatch {
    long object_id = -1;
    long request_id = -1;
    std::string_view type;
    int status_id = 104;
    bool oldest_first = false;
};

enum class ResponseOutcome {
    QueryFailed,  // logged: "... make_DBManager_local_query failed response of hvrad_object id %d"
    NoRows,       // not logged: each caller has its own line
    SplitFailed,  // logged: "... dbmanager_parse_query_rows failed"
    BadField,     // logged by the field's check (an empty TYPE by "Invalid request field 'type' value 'null'")
    Rows,
};

struct ResponseRows {
    ResponseOutcome outcome = ResponseOutcome::QueryFailed;
    hvrad_recordarray<hvrad_response> responses;  // filled for Rows only
};

// `handler` names the caller in the log lines, after `head`; `log_id` is
// the object id those lines give.
ResponseRows read_hvradresponses(const ResponseMatch& match, const char* handler, long log_id,
                                 const char* head = "FSMCoreFunctions->");

// The statement of a match (the ten columns of the record).
std::string hvradresponse_query(const ResponseMatch& match);

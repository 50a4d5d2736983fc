// The blocking requests of a servant (see blocking_requests.h).
//
// Two faults of a wait that reads "the last response of this type" are
// mended here: a servant resumed after its own request timed out could take
// a late answer meant for a later request of the same object as its own, and
// a PIN check could read the answer of another servant's check. Each servant
// reads only the responses of the request it recorded, and removes them and
// the request whatever the answer says, so no answer outlives its reader.
#include "blocking_requests.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <string>

#include "EIBDutil.h"
#include "Solvoutil.h"
#include "db_select.h"
#include "dbsettings_gateways.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "gateway_clients.h"
#include "gateway_senders.h"
#include "logging.h"
#include "related_events.h"
#include "response_rows.h"
#include "servant_wait.h"
#include "sql_quote.h"
#include "process_kit.h"

namespace {

constexpr const char* kSolvoFp = "fsmcore_requestoverblockingenvironment_solvofunctionproperties";
constexpr const char* kSaiPin = "fsmcore_requestoverblockingenvironment_saipin";
constexpr const char* kHead = "FSMCoreutil->";

// A request waits this long for its answer; the ticker expires it then.
constexpr time_t kBlockingExpiry = 5;
constexpr std::chrono::milliseconds kLongestPause{50};

// The responses of the servant's own request once it was resumed. The check
// posts the response before it resumes the servant, but the manager may not
// have written it yet when the servant reads: a resumed servant reads again,
// with growing pauses, until the request's expiry. A wait that ended without
// a resume reads once.
ResponseRows own_responses(ServantWait& hold, bool resumed, time_t expire, const ResponseMatch& match,
                           const char* handler, long log_id) {
    std::chrono::milliseconds pause{1};
    for (;;) {
        ResponseRows read = read_hvradresponses(match, handler, log_id, kHead);
        if (read.outcome != ResponseOutcome::NoRows || !resumed || time(nullptr) > expire) return read;
        hold.wait_for(pause);
        pause = std::min(pause * 2, kLongestPause);
    }
}

// Removes the request with each of its responses; the result of the last
// removal, each failure logged.
int remove_rows(const hvrad_recordarray<hvrad_response>& responses, const char* handler, long object_id) {
    int result = FSMC_SUCCESS;
    for (const auto& response : responses) {
        result = send_core_request(fsmreq::DELETEREQUESTRESPONSE,
                                   {std::to_string(response->Request_Id), std::to_string(response->Id)});
        if (result != 0)
            error("FSMCoreutil->%s error processing object id %ld: cannot send request '%s' onto fsmcommand socket. "
                  "The return value is %d",
                  handler, object_id, fsmreq::DELETEREQUESTRESPONSE.data(), result);
    }
    return result;
}

}  // namespace

int fsmcore_requestoverblockingenvironment_solvofunctionproperties(
    std::string_view kind, long object_id, std::string_view request_type, std::string_view response_type,
    std::string_view caller_id, std::string_view destination, std::string_view object_index,
    std::string_view property_id, std::string_view payload, int payload_length, std::string* answer) {
    const std::string type(request_type);
    verbose_info("[hvrad] Blocking Environment operation of type <%s> on object '%ld'... ", type.c_str(), object_id);
    const std::optional<std::string> own = eibd_read_sourceaddress();
    if (!own || convert_hexstringtosolvophysicaladdress(own->c_str()) < 0) {
        error("FSMCoreutil->%s error: no webserver address defined", kSolvoFp);
        return FSMC_DATABASE_FAILED;
    }
    // SIGCONT is held from before the request is written, so that a resume
    // that comes before the wait is not lost.
    ServantWait hold;
    const time_t expire = time(nullptr) + kBlockingExpiry;
    long request_id = -1;
    if (const int rc = insert_pending_request(object_id, type, expire, getpid(), caller_id, &request_id); rc != 0) {
        error("FSMCoreutil->%s error processing object id %ld: cannot send request '%s' onto fsmcommand socket. The "
              "return value is %d",
              kSolvoFp, object_id, fsmreq::INSERTREQUEST.data(), rc);
        return FSMC_DATABASE_FAILED;
    }
    prockit::short_pause(std::chrono::microseconds{5});
    fsmcodec::Slots slots{};
    // Named, so the views below point at a text that outlives them.
    const std::string length_text = std::to_string(payload_length);
    const std::array<std::string_view, 7> values = {"SOLVOEIBD",  *own,         destination, object_index,
                                                    property_id,  length_text, payload};
    for (size_t i = 0; i < values.size(); ++i) slots[i].assign(values[i]);
    const bool read = kind == kFuncPropStateRead;
    const int sent = kind == kFuncPropCommand ? fsm_sendsolvofpsetdatagram(-1, 6, slots)
                     : read                   ? fsm_sendsolvofpgetdatagram(-1, 6, slots)
                                              : 0;
    if (sent != 0 || (!read && kind != kFuncPropCommand)) {
        error("FSMCoreutil->%s error processing object id %ld (%s). The return value is %d", kSolvoFp, object_id,
              read ? "get" : "set", sent);
        return sent;
    }
    const bool resumed = hold.wait(expire);
    verbose_info("[hvrad] Process %i resumed, check for responses and reply to client for object id %d", getpid(),
                 static_cast<int>(object_id));
    usleep(25000);
    verbose_info("[hvrad] Checking for response matching with: ObjId->'%ld', Type->'%s'", object_id, type.c_str());
    const ResponseRows found = own_responses(hold, resumed, expire,
                                             {.object_id = object_id,
                                              .request_id = request_id,
                                              .type = response_type,
                                              .status_id = kResponseWaiting,
                                              .oldest_first = true},
                                             kSolvoFp, object_id);
    switch (found.outcome) {
        case ResponseOutcome::QueryFailed: return FSMC_DATABASE_FAILED;
        case ResponseOutcome::NoRows:
            verbose_info("[hvrad] No RESPONSE matching with object id = %ld, replying timeout to client...", object_id);
            return FSMC_NO_ANSWER;
        case ResponseOutcome::SplitFailed: return FSMC_ROWS_NOT_PARSABLE;
        case ResponseOutcome::BadField: return FSMC_INVALID_VALUE;
        case ResponseOutcome::Rows: break;
    }
    verbose_info("[hvrad] Founded %d RESPONSE: Manage only the last in this case",
                 static_cast<int>(found.responses.size()));
    const hvrad_response& last = *found.responses.back();
    if (answer != nullptr) *answer = last.Parameters;
    const int removed = remove_rows(found.responses, kSolvoFp, object_id);
    // The device's own code is the answer, whether or not the rows went.
    return last.Param_Num != 0 ? last.Param_Num : removed;
}

int fsmcore_requestoverblockingenvironment_saipin(std::string_view pin, int /*pin_length*/, int* out_count,
                                                  std::string* out_text) {
    const auto reply = [&](std::string_view text, int code) {
        if (out_text != nullptr) *out_text = text;
        if (out_count != nullptr) *out_count = 1;
        return code;
    };
    verbose_info("[hvrad] Blocking Environment operation of type <SAIPIN>... ");
    ServantWait hold;
    const time_t expire = time(nullptr) + kBlockingExpiry;
    long request_id = -1;
    // The request names no object: stored as object 0.
    if (const int rc = insert_pending_request(0, "SAIPIN", expire, getpid(), "NO-VALUE", &request_id); rc != 0) {
        error("FSMCoreutil->%s error: cannot send request '%s' onto fsmcommand socket. The return value is %d", kSaiPin,
              fsmreq::INSERTREQUEST.data(), rc);
        return FSMC_DATABASE_FAILED;
    }
    prockit::short_pause(std::chrono::microseconds{5});
    if (const int rc = saigateway_local_request(ghvra_saicommand_socket_file, "SENDSAIPIN", "SAIEIBD", pin); rc != 0) {
        error("FSMCoreutil->%s error processing saigateway_local_request. The return value is %d", kSaiPin, rc);
        return reply(kSaiNoAnswer, rc);
    }
    const bool resumed = hold.wait(expire);
    verbose_info("[hvrad] Process %i resumed, check for responses and reply to client", getpid());
    verbose_info("[hvrad] Checking for response matching with: Type->'%s'", "SAIPIN");
    const ResponseRows found = own_responses(
        hold, resumed, expire,
        {.request_id = request_id, .type = "SAIPINRESPONSE", .status_id = kResponseWaiting, .oldest_first = true},
        kSaiPin, 0);
    switch (found.outcome) {
        case ResponseOutcome::QueryFailed: return reply(kSaiNoAnswer, FSMC_DATABASE_FAILED);
        case ResponseOutcome::NoRows:
            verbose_info("[hvrad] No RESPONSE matching for Type '%s', replying timeout to client...", "SAIPIN");
            return reply(kSaiNoAnswer, FSMC_NO_ANSWER);
        case ResponseOutcome::SplitFailed: return FSMC_ROWS_NOT_PARSABLE;
        case ResponseOutcome::BadField: return reply(kSaiNoAnswer, FSMC_INVALID_VALUE);
        case ResponseOutcome::Rows: break;
    }
    if (out_count != nullptr) *out_count = 0;
    verbose_info("[hvrad] Founded %d RESPONSE: Manage only the last in this case",
                 static_cast<int>(found.responses.size()));
    for (size_t i = 0; i + 1 < found.responses.size(); ++i) info("--- not last response ---");
    const hvrad_response& last = *found.responses.back();
    remove_rows(found.responses, kSaiPin, 0);
    if (last.Param_Num == 0) return reply(kSaiNoAnswer, kSaiPinRefused);
    info("--- return code %d, outparameter %s - outparameter num %d ---", FSMC_SUCCESS, last.Parameters.c_str(), 1);
    return reply(last.Parameters, FSMC_SUCCESS);
}

int fsmcore_requestoverblockingenvironment_checkpendingsolvofunctionproperties(std::string_view request_type) {
    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        "SELECT RQ.ID FROM HVRAD_REQUEST RQ WHERE RQ.STATUS_ID = 100 AND RQ.TYPE = " +
            sql_text_literal(std::string(request_type)) + ";",
        1, rows,
        {error_line("FSMCoreFunctions->fsmcore_requestoverblockingenvironment_checkpendingsolvofunctionproperties "
                    "error: make_DBManager_local_query failed for pending requests of type"),
         verbose_info_line("[hvrad] No pending REQUEST matching with type = '%s'", std::string(request_type).c_str()),
         {}},
        DataRow::Needed);
    return found == SelectOutcome::NoRows ? 0 : -1;
}

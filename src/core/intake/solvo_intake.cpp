// The Solvo function-property answers (see solvo_intake.h). The device
// answers the index of a climate zone or event, not the servant that asked:
// every pending request of that type and index is answered, whoever sent it.
#include "solvo_intake.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "SOLVOClimateEventutil.h"
#include "db_select.h"
#include "fsmcore_client.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "logging.h"
#include "related_events.h"
#include "request_rows.h"
#include "servant_wait.h"
#include "sql_quote.h"
#include "process_kit.h"

namespace {

constexpr const char* kCheck = "FSMCoreFunctions->fsm_checksolvofunctionpropertyrequests";

// The answer that names no servant: 32.
constexpr int kNotDecodable = 32;

// The request types whose answer a servant reads; the others (the climate
// info and the event name) have no response type and stay pending.
constexpr std::string_view kAnswered[] = {"SOLVOSETEVENTSTATE", "SOLVOSETEVENTTIMING", "SOLVOSETEVENTOUTPUT",
                                          "SOLVOSETTEMPERATURE", "SOLVOSETCLIMATEPROGRAM"};

bool has_response_type(const std::string& type) {
    for (const auto t : kAnswered)
        if (type == t) return true;
    return false;
}

}  // namespace

int read_pending_requests(const queryrows& rows, const std::string& processing,
                          hvrad_recordarray<hvrad_request>& requests) {
    const RequestRowTexts texts{
        processing + ": Invalid request field 'type' value 'null'",
        [&](int row, const char* column, int64_t value) {
            const std::string shown = std::string(column) == "EXPIREDATETIME" ? "EXPIRATIONDATETIME" : column;
            error("%s: request number '%d' has %s < 0 [%d]", processing.c_str(), row, shown.c_str(),
                  static_cast<int>(value));
        }};
    return read_request_rows(rows, texts, requests);
}

int fsm_receivesolvodatagramFP(int connection, int /*count*/, const fsmcodec::Slots& params) {
    info("[hvrad] Receiving datagram (FUNCTIONPROPERTYRESPONSE) from SolvoGateway: Source->'%s', "
         "Destination->'%s', Datalength->'%s', Payload->'%s'",
         params[0].c_str(), params[1].c_str(), params[2].c_str(), params[3].c_str());
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);
    const int rc = send_core_request(fsmreq::CHECKSOLVOFUNCTIONPROPERTYREQUESTS,
                                     {"SOLVOALL", params[0].str(), params[1].str(), params[2].str(), params[3].str()});
    if (rc != 0)
        error("FSMCoreFunctions->fsm_receivesolvodatagramFP error processing request '%s' onto fsmcommand socket. The "
              "return value is %d",
              fsmreq::CHECKSOLVOFUNCTIONPROPERTYREQUESTS.data(), rc);
    return sent;
}

int fsm_checksolvofunctionpropertyrequests(int connection, int /*count*/, const fsmcodec::Slots& params) {
    const std::string type = params[0].str();
    const std::string payload = params[4].str();
    verbose_info("[hvrad] Checking for SOLVO-FUNCTIONPROPERTY request matching with: Type->'%s', Source->'%s', "
                 "Destination->'%s', Datalength->'%s', Payload->'%s'",
                 type.c_str(), params[1].c_str(), params[2].c_str(), params[3].c_str(), payload.c_str());
    const auto fp = solvoclimateevent_get_fp_info_fromdatagram(payload.c_str());
    std::string request_type;
    if (!fp || solvoclimateevent_get_fp_requesttype(fp->OI, fp->PId, request_type) != 0) {
        error("%s error cannot build function property structure to manage pending responses", kCheck);
        return fsmcore_response(connection, kNotDecodable);
    }
    // The servant wrote its climate zone or event as CALLER_ID, in the
    // parser's "%02d" form; source and destination take no part.
    const std::string query = std::string(kRequestRowColumns) + " WHERE RQ.STATUS_ID = " +
                              std::string(kRequestPending) + " AND RQ.CALLER_ID = " +
                              sql_text_literal(fp->c_ClimaEvent_Inx) + " AND RQ.TYPE = " +
                              sql_text_literal(request_type) + ";";
    const std::string processing = std::string(kCheck) + " error processing object id " + type;
    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        query, kRequestRowColumnCount, rows,
        {error_line("%s error: make_DBManager_local_query failed requests of hvrad_object id %ld", kCheck, 0L),
         verbose_info_line("[hvrad] No pending REQUEST matching with type = '%s'", type.c_str()),
         error_line("%s: dbmanager_parse_query_rows failed", processing.c_str())},
        DataRow::Needed);
    if (found != SelectOutcome::Rows)
        return fsmcore_response(connection,
                                SelectCodes{FSMC_DATABASE_FAILED, FSMC_SUCCESS, FSMC_ROWS_NOT_PARSABLE}.of(found));
    hvrad_recordarray<hvrad_request> requests;
    if (read_pending_requests(rows, processing, requests) != FSMC_SUCCESS)
        return fsmcore_response(connection, FSMC_INVALID_VALUE);
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);
    verbose_info("[hvrad] Founded %d pending REQUESTS: Manage them one by one", static_cast<int>(requests.size()));
    const auto step = [&](std::string_view name, const std::vector<std::string>& values, const char* suffix) {
        const int rc = send_core_request(name, values);
        if (rc != 0)
            error("%s: cannot send request '%s' onto fsmcommand socket. The return value is %d%s", processing.c_str(),
                  std::string(name).c_str(), rc, suffix);
        return rc == 0;
    };
    for (const auto& owned : requests) {
        const hvrad_request& r = *owned;
        if (!has_response_type(r.Type)) {
            debug("%s error: unsupported pending request type '%s' for object %ld", kCheck, r.Type.c_str(),
                  static_cast<long>(r.Object_Id));
            continue;
        }
        if (!step(fsmreq::UPDATEREQUESTSTATUS, {std::to_string(r.Id), std::string(kRequestAnswered)}, "")) return sent;
        prockit::short_pause(std::chrono::microseconds{10});
        // The response goes before the resume, so the servant finds it when it reads.
        if (!step(fsmreq::INSERTRESPONSEHAVINGPARAMETERS,
                  {std::to_string(r.Id), std::to_string(r.Object_Id), r.Type + "RESPONSE",
                   std::string(kResponseWaitingText), std::to_string(fp->ReturnCode), payload},
                  " for response having parameters"))
            return sent;
        if (!step(fsmreq::RESUMEPROCESS, {std::to_string(r.Servant_Pid)}, "")) return sent;
    }
    verbose_info("[hvrad] Pending REQUESTS managed successfully");
    return sent;
}

// The SAI gateway's reports (see sai_intake.h).
#include "sai_intake.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "db_select.h"
#include "fsmcore_client.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "logging.h"
#include "object_loading.h"
#include "related_events.h"
#include "request_rows.h"
#include "servant_wait.h"
#include "solvo_intake.h"
#include "sql_quote.h"
#include "process_kit.h"

namespace {

constexpr const char* kSaiCheck = "FSMCoreFunctions->fsm_checksaigetusergrantsrequests";

constexpr std::chrono::milliseconds kLongestPause{50};

// Waits until request `id` reads as answered, at most until its expiry.
void marked_answered(long id, int64_t expire) {
    const std::string query = "SELECT RQ.STATUS_ID FROM HVRAD_REQUEST RQ WHERE RQ.ID = " + std::to_string(id) + ";";
    std::chrono::milliseconds pause{1};
    for (;;) {
        queryrows rows;
        if (select_rows(query, 1, rows) != SelectOutcome::Rows || rows.nrows < 2 ||
            rows.value(1, 0) == kRequestAnswered || time(nullptr) > expire)
            return;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLongestPause);
    }
}

}  // namespace

int fsm_checksaigetusergrantsrequests(int connection, int /*count*/, const fsmcodec::Slots& params) {
    const std::string type = params[0].str();
    verbose_info("[hvrad] Checking for SAI request matching with: Type->'%s', Payload->'%s', Status->'%s'",
                 type.c_str(), params[1].c_str(), params[2].c_str());
    // The SAI answers the checks in the order they were sent, so an answer
    // belongs to the oldest check that still waits. A check whose wait has
    // ended is no longer asked for: its late answer finds no request and is
    // dropped, rather than being handed to the next user's check.
    const std::string query = std::string(kRequestRowColumns) + " WHERE RQ.STATUS_ID = " +
                              std::string(kRequestPending) + " AND RQ.TYPE = " + sql_text_literal(type) +
                              " AND RQ.EXPIREDATETIME >= " + std::to_string(static_cast<long long>(time(nullptr))) +
                              " ORDER BY RQ.ID;";
    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        query, kRequestRowColumnCount, rows,
        {error_line("%s error: make_DBManager_local_query failed for requests of type %s", kSaiCheck, type.c_str()),
         verbose_info_line("[hvrad] No pending REQUEST matching with type = '%s'", type.c_str()),
         error_line("%s error: dbmanager_parse_query_rows failed", kSaiCheck)},
        DataRow::Needed);
    if (found != SelectOutcome::Rows)
        return fsmcore_response(connection,
                                SelectCodes{FSMC_DATABASE_FAILED, FSMC_SUCCESS, FSMC_ROWS_NOT_PARSABLE}.of(found));
    const std::string processing = std::string(kSaiCheck) + " error processing object id " + type;
    hvrad_recordarray<hvrad_request> requests;
    if (read_pending_requests(rows, processing, requests) != FSMC_SUCCESS)
        return fsmcore_response(connection, FSMC_INVALID_VALUE);
    verbose_info("[hvrad] Founded %d pending REQUESTS: Manage them one by one", static_cast<int>(requests.size()));
    const hvrad_request& r = *requests.front();
    if (requests.size() > 1)
        verbose_info("[hvrad] SAI answer given to the oldest of them (request %ld); the others wait for their own",
                     static_cast<long>(r.Id));
    const std::string id = std::to_string(r.Id);
    if (const int rc = send_core_request(fsmreq::UPDATEREQUESTSTATUS, {id, std::string(kRequestAnswered)}); rc != 0) {
        error("%s: cannot send request '%s' onto fsmcommand socket. The return value is %d", processing.c_str(),
              fsmreq::UPDATEREQUESTSTATUS.data(), rc);
        return fsmcore_response(connection, FSMC_SUCCESS);
    }
    // The gateway sends its next answer once this one is answered: answered
    // only when the mark is in the table, the next check cannot take this
    // request for the oldest one still waiting.
    marked_answered(r.Id, r.ExpireDateTime);
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);
    prockit::short_pause(std::chrono::microseconds{10});
    // The response goes before the resume, so the servant finds it when it reads.
    if (const int rc = send_core_request(fsmreq::INSERTRESPONSEHAVINGPARAMETERS,
                                         {id, std::to_string(r.Object_Id), "SAIPINRESPONSE",
                                          std::string(kResponseWaitingText), params[2].str(), params[1].str()});
        rc != 0) {
        error("%s error: cannot send request '%s' onto fsmcommand socket. The return value is %d for response having "
              "parameters",
              kSaiCheck, fsmreq::INSERTRESPONSEHAVINGPARAMETERS.data(), rc);
        return sent;
    }
    if (const int rc = send_core_request(fsmreq::RESUMEPROCESS, {std::to_string(r.Servant_Pid)}); rc != 0) {
        error("%s error: cannot send request '%s' onto fsmcommand socket. The return value is %d", kSaiCheck,
              fsmreq::RESUMEPROCESS.data(), rc);
        return sent;
    }
    verbose_info("[hvrad] Pending REQUESTS managed successfully");
    return sent;
}

int fsm_receivesaipartializationchange(int connection, int /*count*/, const fsmcodec::Slots& params) {
    const std::string new_value = params[3].str();
    info("[hvrad] Receiving datagram from SAIGateway: Partialization ID->'%s', Partialization Number->'%s', "
         "Partialization Status ID->'%s', New Value->'%s'",
         params[0].c_str(), params[1].c_str(), params[2].c_str(), new_value.c_str());
    const int64_t partialization_id = validate_hvradobject_id(params[0].str());
    const int64_t status_id = validate_hvradobject_id(params[2].str());
    if (partialization_id < 0 || status_id < 0) return fsmcore_response(connection, FSMC_INVALID_VALUE);
    std::unique_ptr<hvrad_object> partialization;
    if (const int rc = find_hvradobject_by_id(partialization_id, partialization); rc != FSMC_SUCCESS || !partialization)
        return fsmcore_response(connection, rc != FSMC_SUCCESS ? rc : FSMC_NOT_FOUND);
    std::unique_ptr<hvrad_object> status;
    if (const int rc = find_hvradobject_by_id(status_id, status); rc != FSMC_SUCCESS || !status)
        return fsmcore_response(connection, rc != FSMC_SUCCESS ? rc : FSMC_NOT_FOUND);
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);
    if (lineproto::equals_nocase(status->Current_Value, new_value)) return sent;
    if (const int rc = send_core_request(fsmreq::UPDATESAIPARTIALIZATIONSTATUSVALUE,
                                         {std::to_string(status->Id), new_value});
        rc != 0)
        error("FSMCoreFunctions->fsm_receivesaipartializationchange error processing partialization status object id "
              "%ld: cannot send request '%s' onto fsmcommand socket. The return value is %d",
              static_cast<long>(status->Id), fsmreq::UPDATESAIPARTIALIZATIONSTATUSVALUE.data(), rc);
    return sent;
}

int fsm_receivesaieventnotification(int connection, int /*count*/, const fsmcodec::Slots& params) {
    info("[hvrad] Receiving datagram from SAIGateway: TimeStamp -> '%s', ZoneID -> '%s', ZoneNumber -> '%s', "
         "ZoneName -> '%s', PartializationID -> '%s', PartializationNumber -> '%s', PartializationName -> '%s', "
         "DeviceID -> '%s', DeviceAddress -> '%s', DeviceName -> '%s', Message -> '%s', EventType -> '%s', "
         "Category -> '%s'",
         params[0].c_str(), params[1].c_str(), params[2].c_str(), params[3].c_str(), params[4].c_str(),
         params[5].c_str(), params[6].c_str(), params[7].c_str(), params[8].c_str(), params[9].c_str(),
         params[10].c_str(), params[11].c_str(), params[12].c_str());
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);
    std::vector<std::string> fields;
    for (size_t i = 0; i < 13; ++i) fields.push_back(params[i].str());
    if (const int rc = send_core_request(fsmreq::INSERTSAIEVENTNOTIFICATION, fields); rc != 0)
        error("FSMCoreFunctions->fsm_receivesaieventnotification error processing event type '%s', timestamp '%s': "
              "cannot send request '%s' onto fsmcommand socket. The return value is %d",
              params[11].c_str(), params[0].c_str(), fsmreq::INSERTSAIEVENTNOTIFICATION.data(), rc);
    return sent;
}

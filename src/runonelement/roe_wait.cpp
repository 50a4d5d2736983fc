#include "roe_wait.h"

#include <strings.h>
#include <unistd.h>

#include "core_send.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "response_rows.h"
#include "servant_wait.h"
#include "logging.h"
#include "process_kit.h"

namespace {

void log_not_sent(long object_id, std::string_view name, int rc) {
    error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: cannot send request '%s' onto "
          "fsmcommand socket. The return value is %d",
          object_id, std::string(name).c_str(), rc);
}

}  // namespace

RoeWaitResult roe_wait_for_answer(const RoeRequest& request, const RoeWait& wait, const std::function<void()>& send) {
    // Held from before the request is written, so that an answer that comes
    // before the servant waits is not lost.
    ServantWait hold;
    const time_t expire = time(nullptr) + wait.expiry;
    if (const int rc = insert_pending_request(request.object_id, wait.request_type, expire, getpid(), wait.caller_id);
        rc != 0) {
        log_not_sent(request.object_id, fsmreq::INSERTREQUEST, rc);
        return {false, rc};
    }
    prockit::short_pause(std::chrono::microseconds{5});
    send();
    hold.wait(expire);
    verbose_info("[hvrad] Process %i resumed, check for responses and reply to client for object id %d", getpid(),
                 static_cast<int>(request.object_id));
    verbose_info("[hvrad] Checking for response matching with: ObjId->'%ld', Type->'%s'", request.object_id,
                 std::string(wait.checked_type).c_str());
    auto read = read_hvradresponses({.object_id = request.object_id, .type = wait.response_type, .status_id = 104},
                                    "service_runonelement", request.object_id);
    switch (read.outcome) {
        case ResponseOutcome::QueryFailed: return {true, FSMC_DATABASE_FAILED};
        case ResponseOutcome::NoRows:
            verbose_info("[hvrad] No RESPONSE matching with object id = %ld, replying timeout to client...",
                         request.object_id);
            return {true, ROE_NO_ANSWER};
        case ResponseOutcome::SplitFailed: return {true, FSMC_ROWS_NOT_PARSABLE};
        case ResponseOutcome::BadField: return {true, FSMC_INVALID_VALUE};
        case ResponseOutcome::Rows: break;
    }
    verbose_info("[hvrad] Founded %d RESPONSE: Manage them one by one", static_cast<int>(read.responses.size()));
    int result = ROE_NO_ANSWER;
    for (const auto& response : read.responses) {
        if (!response || strcasecmp(response->Type.c_str(), std::string(wait.response_type).c_str()) != 0) continue;
        result = roe_send_to_core(fsmreq::DELETEREQUESTRESPONSE,
                                  {std::to_string(response->Request_Id), std::to_string(response->Id)},
                                  "fsm_servicerunonelement", request.object_id);
        if (result == 0) break;
        log_not_sent(request.object_id, fsmreq::DELETEREQUESTRESPONSE, result);
    }
    return {true, result};
}

// The request frame of SERVICE_RUNONELEMENT and the steps its actions share.
#include "runonelement.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "fsmcore_client.h"
#include "child_process.h"
#include "core_send.h"
#include "dbmanager_clients.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "memory.h"
#include "object_loading.h"
#include "related_events.h"
#include "request_rows.h"
#include "runonelement_actions.h"
#include "runonelement_mapping.h"
#include "single_cell.h"
#include "logging.h"

namespace {

constexpr int FSMC_UNKNOWN_TYPE = 17;
constexpr int FSMC_UNKNOWN_OPERATION = 18;
constexpr int FSMC_NO_ACTION = 19;
constexpr int FSMC_GRANT_REFUSED = 29;

constexpr std::string_view kCanStopBy = "CAN-STOP-BY-";

// The grant refuses a request only when all of its conditions hold.
// "NO-HASHCODE" passes: the start-up auto-run, the runners and the virtual
// objects send it, and the core socket is open to the suite's group only.
bool grant_refuses(const hvrad_object& object, const RoeRequest& request) {
    using lineproto::equals_nocase;
    const std::string_view hash = request.param(ROE_HASHCODE);
    return object.Has_Grant != 0 && !lineproto::starts_with_nocase(object.Type, "PESS_") &&
           !equals_nocase(request.param(ROE_CALLSOURCE), "SERVICE") && !equals_nocase(hash, object.Grant_HashCode) &&
           !equals_nocase(hash, "NO-HASHCODE");
}

// Registers the servant as stoppable by the object after the prefix: an
// HVRAD_REQUEST row of TYPE SCENARIOEXECUTION carrying this servant's pid.
// 0, or the code already answered.
int register_stoppable(RoeRequest& request) {
    std::string stopper(request.param(ROE_OPTIONALS));
    cutparamto(stopper, kCanStopBy.size());
    request.params[ROE_OPTIONALS].assign(stopper);
    const int64_t stopper_id = validate_hvradobject_id(stopper);
    if (stopper_id < 0) {
        roe_reply(request, FSMC_INVALID_VALUE);
        return FSMC_INVALID_VALUE;
    }
    const std::string id = std::to_string(request.object_id);
    const std::string pid = std::to_string(getpid());
    const std::string caller = std::to_string(stopper_id);
    const int rc = fsmcore_logged(
        roe_send_to_core(fsmreq::INSERTREQUEST,
                         {id, "SCENARIOEXECUTION", "100", std::string(kRequestNeverExpires), pid, caller},
                         "fsm_servicerunonelement", request.object_id),
        "FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: cannot send request '%s' onto "
        "fsmcommand socket. The return value is %d",
        request.object_id, fsmreq::INSERTREQUEST.data());
    if (rc != 0) {
        roe_reply(request, rc);
        return rc;
    }
    return 0;
}

// Mapping and dispatch: the action, or the frame's answer for a code without one.
int dispatch(RoeRequest& request) {
    const hvrad_object& object = *request.object;
    const std::string operation(request.param(ROE_OPERATION));
    request.code = roe_map_operation(object, operation);
    if (request.code == ROE_CODE_UNKNOWN_TYPE) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: unknown 'Object_Type' for "
              "current hvrad_object -> type = '%s'",
              request.object_id, object.Type.c_str());
        return roe_reply(request, FSMC_UNKNOWN_TYPE);
    }
    if (request.code == ROE_CODE_UNKNOWN_OPERATION) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: unknown operation '%s' "
              "matching with ones supported for current hvrad_object type '%s' ",
              request.object_id, operation.c_str(), object.Type.c_str());
        return roe_reply(request, FSMC_UNKNOWN_OPERATION);
    }
    const RoeAction action = roe_action_of(request.code);
    if (action == nullptr) {
        warning("FSMCoreFunctions->fsm_servicerunonelement unimplemented operation '%s' for current hvrad_object id "
                "'%ld' and operation (numeric code) '%d' ",
                operation.c_str(), request.object_id, request.code);
        return roe_reply(request, FSMC_NO_ACTION);
    }
    action(request);
    return 0;
}

}  // namespace

int fsm_servicerunonelement(int connection, int count, const fsmcodec::Slots& params) {
    RoeRequest request;
    request.connection = connection;
    request.count = count;
    if (count != ROE_PARAM_COUNT) {
        error("FSMCoreFunctions->fsm_servicerunonelement error too few or too much parameters <%d>, ObjectId, "
              "Operation, Payload, Optionals, HashCode, CallSource are needed",
              count);
        return roe_reply(request, FSMC_WRONG_PARAMETER_COUNT);
    }
    std::copy_n(params.begin(), ROE_PARAM_COUNT, request.params.begin());
    // Looked up whole: an id beyond the box's long must not find another object.
    const int64_t object_id = validate_hvradobject_id(std::string(request.param(ROE_OBJECTID)));
    if (object_id < 0) return roe_reply(request, FSMC_INVALID_VALUE);
    if (const int rc = find_hvradobject_by_id(object_id, request.object); rc != 0) return roe_reply(request, rc);
    request.object_id = request.object->Id;

    if (grant_refuses(*request.object, request)) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: cannot run current request "
              "bacause the grant doesen't match",
              request.object_id);
        return roe_reply(request, FSMC_GRANT_REFUSED);
    }
    if (lineproto::starts_with_nocase(request.param(ROE_OPTIONALS), kCanStopBy)) {
        if (register_stoppable(request) != 0) return 0;
    }
    return dispatch(request);
}

// ---- Shared steps -------------------------------------------------------------------

std::unique_ptr<fsmcodec::Slots> RoeRequest::all_slots() const {
    auto slots = std::make_unique<fsmcodec::Slots>();
    std::copy(params.begin(), params.end(), slots->begin());
    return slots;
}

int roe_reply(const RoeRequest& request, int code) { return fsmcore_response(request.connection, code); }

int roe_lookup_section(long log_id, int section_id, std::string& name, const char* failed_line) {
    const int rc = lookup_single_cell(
        "SELECT CS.NAME FROM HVRAD_COMMUNICATION_SECTION CS WHERE CS.ID = " + std::to_string(section_id) + ";",
        6,  // the quoted header 'NAME'
        name);
    if (rc == FSMC_DATABASE_FAILED) {
        error(failed_line != nullptr ? failed_line
                                     : "FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: "
                                       "make_DBManager_local_query failed retriving information about "
                                       "hvrad_communication_section with id '%d'",
              log_id, section_id);
        return FSMC_DATABASE_FAILED;
    }
    if (rc == FSMC_NOT_FOUND) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: no Communication_Section "
              "defined with id '%d'",
              log_id, section_id);
        return FSMC_NOT_FOUND;
    }
    return 0;  // an id names one section; the first row stands
}

int roe_section_name(const RoeRequest& request, std::string& name, const char* failed_line) {
    const int section = request.object ? request.object->CommunicationSection_Id : -1;
    const int rc = roe_lookup_section(request.object_id, section, name, failed_line);
    if (rc != 0) roe_reply(request, rc);
    return rc;
}

void roe_track(const RoeRequest& request, const std::string& value) {
    const auto v = track_message(request.object_id, value, time(nullptr));
    roe_core_request(request, fsmreq::INSERTTRACKMESSAGE, {v[0], v[1], v[2], v[3], v[4], v[5]});
}

void roe_track_flagged(const RoeRequest& request, const std::string& value) {
    if (request.object->Track_Flag == 1) roe_track(request, value);
}

void roe_log_not_sent(long object_id, std::string_view name, int rc) {
    error("%s %ld: cannot send request '%s' onto fsmcommand socket. The return value is %d", kRoeErrorHead, object_id,
          std::string(name).c_str(), rc);
}

int roe_core_request(const RoeRequest& request, std::string_view name, std::initializer_list<std::string_view> values) {
    const int rc = roe_send_to_core(name, values, "fsm_servicerunonelement", request.object_id);
    if (rc != 0) roe_log_not_sent(request.object_id, name, rc);
    return rc;
}

std::optional<std::string> roe_child_failure(const ChildStatus& status, const char* function, const char* id_words,
                                             long id, const char* what, const std::string& name) {
    switch (status.kind) {
        case ChildStatus::Kind::Exited:
            if (status.value == 0) return std::nullopt;
            error("FSMCoreFunctions->%s error processing %s %ld: %s '%s' exit with status='%d'", function, id_words, id,
                  what, name.c_str(), status.value);
            return "Error for exit status " + std::to_string(status.value);
        case ChildStatus::Kind::Signaled:
            error("FSMCoreFunctions->%s error processing %s %ld: %s '%s' failed due to signal='%d'", function, id_words,
                  id, what, name.c_str(), status.value);
            return "Error for exit signal " + std::to_string(status.value);
        case ChildStatus::Kind::Stopped:
            error("FSMCoreFunctions->%s error processing %s %ld: %s '%s' failed due to command stop", function,
                  id_words, id, what, name.c_str());
            return std::string("Error for command stopped");
        case ChildStatus::Kind::Unknown: break;
    }
    error("FSMCoreFunctions->%s error processing %s %ld: waitpid with error '%s'", function, id_words, id,
          strerror(status.wait_errno));
    return std::string("Error for exit status -1");
}

bool roe_fill_slots(const RoeRequest& request, std::initializer_list<std::string_view> values, fsmcodec::Slots& slots,
                    int& filled) {
    slots = {};
    filled = 0;
    for (const auto value : values) {
        if (filled >= fsmcodec::kSlotCount || !slots[filled].assign(value)) {
            error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: parameter %d of the "
                  "gateway command does not fit a request parameter of %zu characters; command not sent",
                  request.object_id, filled, fsmcodec::kSlotValueMax);
            return false;
        }
        ++filled;
    }
    return true;
}

int roe_gateway_command(const RoeRequest& request, RoeGatewaySender sender,
                        std::initializer_list<std::string_view> values) {
    fsmcodec::Slots slots{};
    int filled = 0;
    if (!roe_fill_slots(request, values, slots, filled)) return roe_reply(request, FSMC_INVALID_VALUE);
    return sender(request.connection, filled, slots);
}

// CLOCK and TIMESET SETVALUE: the value is stored as text and passed on to
// the related objects; nothing is computed from it. Both answer 0 before they
// work, so every later failure only reaches the log.
//
// A clock fires only when its value changes, so that a schedule that sets the
// same time again does not drive its listeners again; a time set stores,
// tracks and fires every time it is set.
#include <strings.h>

#include <ctime>

#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "related_events.h"
#include "runonelement.h"
#include "logging.h"

namespace {

// Both walk every relation with the canonical rule, the parent treated as
// boolean, towards the children as "SERVICE" with "NO-OPTIONALS".
FiringPolicy firing_policy(const RoeRequest& request, std::string_view firing_words, std::string_view fired_words) {
    FiringPolicy policy;
    policy.handler = "fsm_servicerunonelement";
    policy.log_id = request.object_id;
    policy.list_relations = false;
    policy.optionals = "NO-OPTIONALS";
    policy.firing_words = firing_words;
    policy.fired_words = fired_words;
    const long id = request.object_id;
    policy.on_send_failed = [id](const hvrad_object_relation& r, int rc) {
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: cannot send request '%s' "
              "onto fsmcommand socket for object '%d'. The return value is %d",
              id, fsmreq::SERVICE_RUNONELEMENT.data(), r.Obj_Id, rc);
    };
    return policy;
}

}  // namespace

void roe_clock_setvalue(RoeRequest& request) {
    roe_reply(request, FSMC_SUCCESS);
    const std::string payload(request.param(ROE_PAYLOAD));
    verbose_info("[hvrad] Changing value to clock object '%ld' as '%s'... ", request.object_id, payload.c_str());
    if (strcasecmp(request.object->Current_Value.c_str(), payload.c_str()) == 0) {
        verbose_info("[hvrad] Clock value to set is the same to the current value: unchanged");
        return;
    }
    if (roe_core_request(request, fsmreq::UPDATECLOCKOBJECTSTATUS, {request.param(ROE_OBJECTID), payload}) != 0)
        return;
    if (!roe_fired(fire_related_objects(request.object_id, payload,
                                    firing_policy(request, "Clock Hanlder", "Clock handler"))))
        return;
    verbose_info("[hvrad] Clock value changed successfully");
}

void roe_timeset_setvalue(RoeRequest& request) {
    roe_reply(request, FSMC_SUCCESS);
    const std::string payload(request.param(ROE_PAYLOAD));
    verbose_info("[hvrad] Changing value to timeset object '%ld' as '%s'... ", request.object_id, payload.c_str());
    if (strcasecmp(request.object->Current_Value.c_str(), payload.c_str()) == 0)
        logged_info("[hvrad] Timeset value to set is the same to the current value: in this case we usually not raise "
                    "events. Obj %ld, ObjCurrentValue <%s>, IncomingValue <%s>",
                    request.object_id, request.object->Current_Value.c_str(), payload.c_str());
    roe_core_request(request, fsmreq::UPDATETIMESETOBJECTSTATUS, {request.param(ROE_OBJECTID), payload});
    if (request.object->Track_Flag == 1) {
        const auto v = track_message(request.object_id, payload, time(nullptr));
        roe_core_request(request, fsmreq::INSERTTRACKMESSAGE, {v[0], v[1], v[2], v[3], v[4], v[5]});
    }
    if (!roe_fired(fire_related_objects(request.object_id, payload,
                                    firing_policy(request, "TimeSet Action", "TimeSet action"))))
        return;
    verbose_info("[hvrad] Timeset value changed successfully");
}

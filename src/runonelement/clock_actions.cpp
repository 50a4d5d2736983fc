// CLOCK and TIMESET SETVALUE: the value is stored as text and passed on to
// the related objects; nothing is computed from it. Both answer 0 before they
// work, so every later failure only reaches the log.
//
// A clock fires only when its value changes, so that a schedule that sets the
// same time again does not drive its listeners again; a time set stores,
// tracks and fires every time it is set.
#include <strings.h>

#include "core_send.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "related_events.h"
#include "runonelement.h"
#include "utility.h"

namespace {

constexpr RelatedFiringPolicy kClockFiring{.firing_words = "Clock Hanlder", .fired_words = "Clock handler"};
constexpr RelatedFiringPolicy kTimesetFiring{.firing_words = "TimeSet Action", .fired_words = "TimeSet action"};

RelatedFiringInput firing_input(const RoeRequest& request) {
    RelatedFiringInput input;
    input.object_id = request.object_id;
    input.new_value = request.param(ROE_PAYLOAD);
    input.val_value = request.param(ROE_PAYLOAD);
    input.call_source = request.param(ROE_CALLSOURCE);
    return input;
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
    if (fire_related_objects(kClockFiring, firing_input(request)) != 0) return;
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
        const auto v = track_message_values(request.object_id, payload);
        roe_core_request(request, fsmreq::INSERTTRACKMESSAGE, {v[0], v[1], v[2], v[3], v[4], v[5]});
    }
    if (fire_related_objects(kTimesetFiring, firing_input(request)) != 0) return;
    verbose_info("[hvrad] Timeset value changed successfully");
}

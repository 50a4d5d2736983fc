// Device and PBX element state changes (see device_states.h).
#include "device_states.h"

#include <strings.h>

#include <string>

#include "fsmcore_client.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "object_intake.h"
#include "object_loading.h"
#include "related_events.h"
#include "logging.h"

namespace {

// What tells the two state changes apart.
struct StateChange {
    // The public function's name, used only in log lines, so that the shared code reports under
    // the handler that called it.
    const char* handler;
    const char* id_name;       // in the first line
    const char* object_word;   // "device" or "object" in the no-children line
    std::string_view update;   // the core's inline update of the value
};

// The update named here must belong to the same kind of object as the handler, since `store` sends
// it without looking at the object's type.
constexpr StateChange kDevice{"fsm_sendeibdevicecurrentstatechange", "DeviceID", "device",
                              fsmreq::UPDATEEIBDEVICESURRENTSTATE};
constexpr StateChange kPbx{"fsm_sendpbxelementcurrentstatechange", "PBXElementID", "object",
                           fsmreq::UPDATEPBXELEMENTSURRENTSTATE};

// Exact, case-sensitive match: a relation whose tipology is spelled in another case is not a logic
// relation and will not fire.
bool is_logic_relation(const std::string& tipology) {
    return tipology == "LOGIC_IMPLICIT_RELATION" || tipology == "LOGIC_CONDITION_RELATION" ||
           tipology == "LOGIC_RELATION";
}

// The front both share: the lines, the check, the load and the answer.
// Null when the answer was a failure.
std::unique_ptr<hvrad_object> receive(const StateChange& s, int connection, const std::string& id_text,
                                      const std::string& value, int& replied) {
    info("[hvrad] Receiving current state request: %s->'%s', value->'%s'", s.id_name, id_text.c_str(),
         value.c_str());
    info("FSMCoreFunctions->%s validating object id %s", s.handler, id_text.c_str());
    const long id = validate_hvradobject_id(id_text);
    // `long` can be wider than 32 bits, so the upper bound is checked separately: 2147483647
    // passes, 2147483648 is answered with FSMC_INVALID_VALUE. The number serves only this check,
    // as the load below takes the text again.
    if (id < 0 || id > INT32_MAX) {
        replied = fsmcore_response(connection, FSMC_INVALID_VALUE);
        return nullptr;
    }
    info("FSMCoreFunctions->%s searching object id %s", s.handler, id_text.c_str());
    // The client gets its answer here, before anything is stored or fired. From then on the
    // handlers only return `replied` and must not answer a second time.
    return load_and_answer(connection, id_text, replied);
}

// Stores and tracks a new value; false (logged) when the update could not be sent.
bool store(const StateChange& s, const hvrad_object& object, const std::string& value) {
    // The object's Id and the new value go to the core as the two parameters of the update.
    if (const int rc = send_core_request(s.update, {std::to_string(object.Id), value}); rc != 0) {
        error("FSMCoreFunctions->%s error processing central warning id %ld: cannot send request '%s' onto fsmcommand "
              "socket. The return value is %d",
              s.handler, static_cast<long>(object.Id), std::string(s.update).c_str(), rc);
        return false;
    }
    // Tracking comes after the update has succeeded, so a value that could not be sent is not
    // recorded. The tracking call's own result does not affect the return value.
    if (object.Track_Flag != 0) fsmcore_inserttrack(object.Id, value);
    return true;
}

}  // namespace

int fsm_sendeibdevicecurrentstatechange(int connection, int count, const fsmcodec::Slots& params) {
    // The count is checked before `params` is indexed; a wrong count ends the handler with the
    // code held in `refused`.
    if (const auto refused =
            fsmcore_refuse_count(connection, count, 2, "FSMCoreFunctions->fsm_sendeibdevicecurrentstatechange",
                                 ", DeviceID, value are needed"))
        return *refused;
    const std::string id_text(params[0].view());
    const std::string value(params[1].view());
    int replied = 0;
    const auto device = receive(kDevice, connection, id_text, value, replied);
    if (!device) return replied;
    // The comparison is of text and ignores case: "ON" against a stored "on" is unchanged, so
    // nothing is stored, tracked or fired, while "1" against "1.0" counts as a change.
    if (strcasecmp(device->Current_Value.c_str(), value.c_str()) == 0) return replied;
    // With the update unsent the relations do not fire, but the client has already been answered,
    // so the return value is still that answer.
    if (!store(kDevice, *device, value)) return replied;
    FiringPolicy policy;
    policy.handler = kDevice.handler;
    policy.log_id = device->Id;
    policy.condition = ConditionRule::Equality;
    const long self = device->Id;
    // Leaves out a relation that points back at the device, so its own change does not set off an
    // action on itself. The id is captured by value.
    policy.take = [self](const hvrad_object_relation& r) { return r.Obj_Id != self; };
    const int rc = fire_related_objects(self, value, policy);
    if (rc != FSMC_SUCCESS && rc != FSMC_NOT_FOUND)
        info("FSMCoreFunctions->%s no children found for %s %s", kDevice.handler, kDevice.object_word, id_text.c_str());
    return replied;
}

int fsm_sendpbxelementcurrentstatechange(int connection, int count, const fsmcodec::Slots& params) {
    if (const auto refused =
            fsmcore_refuse_count(connection, count, 2, "FSMCoreFunctions->fsm_sendpbxelementcurrentstatechange",
                                 ", PBXElementID, value are needed"))
        return *refused;
    const std::string id_text(params[0].view());
    const std::string value(params[1].view());
    int replied = 0;
    const auto element = receive(kPbx, connection, id_text, value, replied);
    if (!element) return replied;
    // The order of the && matters: `store` runs only for a changed value, and the handler stops
    // here only if that store fails. An unchanged value skips the store and goes on to the
    // relations.
    if (strcasecmp(element->Current_Value.c_str(), value.c_str()) != 0 && !store(kPbx, *element, value))
        return replied;
    // An element's relations fire on every report, changed or not.
    int count_loaded = -1;
    hvrad_recordarray<hvrad_object_relation> relations;
    const int rc = extract_hvradreletedobject(element->Id, count_loaded, relations);
    if (rc != FSMC_SUCCESS) {
        // FSMC_NOT_FOUND simply means there is nothing to fire and leaves no line in the log.
        if (rc != FSMC_NOT_FOUND)
            info("FSMCoreFunctions->%s no children found for %s %s", kPbx.handler, kPbx.object_word, id_text.c_str());
        return replied;
    }
    verbose_info("[hvrad] Founded %d releted objects: Manage them one by one", count_loaded);
    for (const auto& owned : relations) {
        const hvrad_object_relation& r = *owned;
        // Two filters apply before firing: the element is never its own target, and relations
        // other than the logic ones are passed over.
        if (r.Obj_Id == element->Id || !is_logic_relation(r.Web_Tipology)) continue;
        verbose_info("[hvrad] Id->'%ld', Condition->'%s', Action->'%s', Action_Value->'%s', Order->'%d', "
                     "Optional->'%s'",
                     static_cast<long>(r.Obj_Id), r.Relation_Condition.c_str(), r.Action.c_str(),
                     r.Action_Value.c_str(), r.ChildObj_Order, r.Optional.c_str());
        // The reported `value` is passed rather than the element's Current_Value, because
        // `element` was loaded before the store and still holds the old one.
        const int sent = fsm_performrelatedevent(r.Obj_Id, r.Relation_Condition, r.Action, r.Action_Value, r.Optional,
                                                 element->Is_Boolean != 0, element->Id, value);
        // A positive result is logged and the loop carries on, so one relation that cannot be sent
        // does not hold back those after it.
        if (sent > 0)
            error("FSMCoreFunctions->%s error processing object id %ld: cannot send request '%s' for related object "
                  "<Id->'%ld', Condition->'%s', Action->'%s', Action_Value->'%s', Order->'%d', Optional->'%s'> onto "
                  "fsmcommand socket. The return value is %d",
                  kPbx.handler, static_cast<long>(element->Id), fsmreq::SERVICE_RUNONELEMENT.data(),
                  static_cast<long>(r.Obj_Id), r.Relation_Condition.c_str(), r.Action.c_str(),
                  r.Action_Value.c_str(), r.ChildObj_Order, r.Optional.c_str(), sent);
    }
    // This is the code given to the client when the element was loaded; failures while firing do
    // not change it.
    return replied;
}

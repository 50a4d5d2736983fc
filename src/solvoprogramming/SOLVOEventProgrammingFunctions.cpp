// The event programming wrappers (see SOLVOEventProgrammingFunctions.h).
#include "SOLVOEventProgrammingFunctions.h"

#include <strings.h>

#include <optional>

#include "SOLVOClimateEventJSONutil.h"
#include "SOLVOClimateEventutil.h"
#include "climateevent_calls.h"
#include "db_select.h"
#include "logging.h"
#include "programming_checks.h"
#include "whole_number.h"

using namespace solvoprogramming;

namespace {

constexpr const char* kEventRoe = "SOLVOEventProgrammingFunctions->solvoeventprogramming_runonelementwrap";
constexpr const char* kEventSet = "SOLVOEventProgrammingFunctions->solvoeventprogramming_settimeschedulewrap";
constexpr const char* kEventGet = "SOLVOEventProgrammingFunctions->solvoeventprogramming_gettimeschedulewrap";
// The event schedule's walk and reading share their lines with the climate's.
constexpr const char* kEventSetWalk = "SOLVOClimaProgrammingFunctions->solvoclimateprogramming_settimeschedulewrap";
constexpr const char* kEventGetWalk = "SOLVOClimaProgrammingFunctions->solvoeventprogramming_gettimeschedulewrap";

// The event index's schedule operations: named, not carried out.
struct IndexOperation {
    const char* name;
    size_t length;
    int code;
};
constexpr IndexOperation kIndexOperations[] = {
    {"SETTIMESCHEDULEASWEEKLYTIMING", 29, 10001},   {"GETTIMESCHEDULEASWEEKLYTIMING", 29, 10002},
    {"SETTIMESCHEDULEASCYCLICTIMING", 29, 10003},   {"GETTIMESCHEDULEASCYCLICTIMING", 29, 10004},
    {"SETTIMESCHEDULEASPERIODICTIMING", 31, 10005}, {"GETTIMESCHEDULEASPERIODICTIMING", 31, 10006},
    {"SETTIMESCHEDULEASSNOOZETIMING", 29, 10007},   {"GETTIMESCHEDULEASSNOOZETIMING", 29, 10008},
};

// The name of the object's communication section: 0, or 13 / 16 (logged).
// The name itself is not needed: an event object without a section is not
// wired to a device.
int has_section(long object_id, const hvrad_object& object) {
    const std::string query = "SELECT CS.NAME FROM HVRAD_COMMUNICATION_SECTION CS WHERE CS.ID = " +
                              std::to_string(object.CommunicationSection_Id) + ";";
    queryrows rows;
    const SelectLine failed = error_line("%s error processing object id %ld: make_DBManager_local_query failed "
                                         "retriving information about hvrad_communication_section with id '%d'",
                                         kEventRoe, object_id, static_cast<int>(object.CommunicationSection_Id));
    const SelectOutcome found = select_rows_logged(
        query, 1, rows,
        {failed,
         error_line("%s error processing object id %ld: no Communication_Section defined with id '%d'", kEventRoe,
                    object_id, static_cast<int>(object.CommunicationSection_Id)),
         failed},
        DataRow::Needed);
    return SelectCodes{kQueryFailed, kNoSection, kQueryFailed}.of(found);
}

// A Payload that is a whole decimal number; -1 (logged) otherwise.
bool numeric_payload(const hvrad_fsmparam& payload) {
    if (whole_number(payload.view(), NumberRule::Strtol32NotEmpty)) return true;
    error("%s error processing incoming parameter value '%s'. it is not numeric", kEventRoe, payload.c_str());
    return false;
}

}  // namespace

int solvoeventprogramming_runonelementwrap(long object_id, const hvrad_object* object, int count,
                                           const fsmcodec::Slots& params) {
    if (const int rc = check_call(kEventRoe, "ObjectId, Operation, Payload, Optionals, HashCode, CallSource", count, 6,
                                  object_id, object);
        rc != 0)
        return rc;
    if (const int rc = has_section(object_id, *object); rc != 0) return rc;
    const std::string_view operation = params[1].view();
    const std::string op(operation);
    const std::string& type = object->Type;
    const bool set = is_operation(operation, "SETVALUE", 8);
    const bool get = is_operation(operation, "GETVALUE", 8);
    if (type == "SOLVOEVENTINDEX") {
        for (const auto& o : kIndexOperations) {
            if (!is_operation(operation, o.name, o.length)) continue;
            warning("FSMCoreFunctions->fsm_servicerunonelement unimplemented operation '%s' for current hvrad_object id "
                    "'%d' and operation (numeric code) '%d' ",
                    op.c_str(), static_cast<int>(object_id), o.code);
            return kNotCarriedOut;
        }
    } else if (type == "SOLVOEVS") {
        if (set) {
            if (!numeric_payload(params[2])) return -1;
            return solvoclimateevent_functionpropertycall_seteventstate(*object, params[2].c_str());
        }
        if (get) return solvoclimateevent_functionpropertycall_geteventstate(*object);
    } else if (type == "SOLVOEVT") {
        if (get) return solvoclimateevent_functionpropertycall_geteventtimingtype(*object);
    } else if (type == "SOLVOEVF") {
        if (set) {
            if (!numeric_payload(params[2])) return -1;
            return solvoclimateevent_functionpropertycall_seteventforceoutput(*object, params[2].c_str());
        }
    } else {
        error("%s error processing object id %ld: unknown 'Object_Type' for current hvrad_object -> type = '%s'", kEventRoe,
              object_id, type.c_str());
        return kUnknownType;
    }
    error("%s error processing object id %ld: unknown operation '%s' matching with ones supported for current "
          "hvrad_object type '%s' ",
          kEventRoe, object_id, op.c_str(), type.c_str());
    return kUnknownOperation;
}

int solvoeventprogramming_settimeschedulewrap(long object_id, const hvrad_object* object, int count,
                                              const std::vector<std::string>& params) {
    if (const int rc = check_call(kEventSet, "ObjectId, Mode, Type, Schedule", count, 4, object_id, object); rc != 0)
        return rc;
    schedulefield schedule;
    if (solvoclimateevent_json2schedule(params[3].c_str(), &schedule) != 0) {
        error("%s error calling solvoclimateevent_json2schedule function", kEventSet);
        return -1;
    }
    const std::string& timing = params[2];
    const auto is_timing = [&](const char* name) { return strcasecmp(timing.c_str(), name) == 0; };
    int first_failure = 0;
    const auto failed = [&](const char* call, int rc) {
        if (rc == 0) return;
        error("%s error calling solvoclimateevent_functionpropertycall_%s function, return value is %d", kEventSetWalk, call,
              rc);
        // The rest of the day is still written; the caller learns that it is incomplete.
        if (first_failure == 0) first_failure = rc;
    };
    DeviceDay day{schedule.i_Weekday, schedule.i_Season};
    // The periodical timing takes the first two active intervals of the day.
    const intervalfield* active[2] = {nullptr, nullptr};
    int walked = 0;
    for (const intervalfield& it : schedule.Intervals) {
        if (const int rc = device_day(kEventSetWalk, schedule, day); rc != 0) return rc;
        if (is_timing("WEEKLY")) {
            failed("seteventtimingasweekly", solvoclimateevent_functionpropertycall_seteventtimingasweekly(
                                                 *object, day.weekday, it.i_Start, it.i_Duration, it.i_Value));
        } else if (is_timing("PERIODICAL")) {
            if (it.i_Value == 1) {
                if (active[0] == nullptr)
                    active[0] = &it;
                else if (active[1] == nullptr)
                    active[1] = &it;
            }
        } else if (is_timing("CYCLIC")) {
            failed("seteventtimingascyclic",
                   solvoclimateevent_functionpropertycall_seteventtimingascyclic(*object, it.i_Duration, it.i_Value));
        } else if (is_timing("SNOOZE")) {
            failed("seteventtimingassnooze",
                   solvoclimateevent_functionpropertycall_seteventtimingassnooze(*object, it.i_Duration));
        }
        ++walked;
    }
    if (is_timing("PERIODICAL")) {
        if (active[0] == nullptr) {
            error("%s error timing type '%s' without active intervals", kEventSetWalk, "PERIODICAL");
        } else {
            const int s2 = active[1] != nullptr ? active[1]->i_Start : 0;
            const int d2 = active[1] != nullptr ? active[1]->i_Duration : 0;
            failed("seteventtimingasperiodic",
                   solvoclimateevent_functionpropertycall_seteventtimingasperiodic(
                       *object, day.weekday, active[0]->i_Start, active[0]->i_Duration, s2, d2));
        }
    }
    if (walked != schedule.IntervalCount) {
        error("%s error: %d expected setrangetemperature but only %d processed", kEventSetWalk, schedule.IntervalCount,
              walked);
        return -1;
    }
    if (first_failure != 0) return first_failure;
    verbose_info("[hvrad] SetTimeSchedule processed successfully for day %d and %d edges", day.weekday, walked);
    return 0;
}

int solvoeventprogramming_gettimeschedulewrap(long object_id, const hvrad_object* object, int count,
                                              const std::vector<std::string>& params, std::string* json) {
    if (const int rc = check_call(kEventGet, "ObjectId, Mode, Type, WeekDay, Season", count, 5, object_id, object); rc != 0)
        return rc;
    const std::string& type_text = params[2];
    std::string type, weekday, value;
    if (solvoclimateevent_translate_fp_timingtype2char(type_text.c_str(), &type) != 0) {
        error("%s error translating timingtype '%s' into function property notation (char)", kEventGetWalk,
              type_text.c_str());
        return kNotTranslated;
    }
    if (solvoclimateevent_translate_fp_weekday2char(params[3].c_str(), &weekday) != 0) {
        error("%s error translating weekday '%s' into function property notation (char)", kEventGetWalk, params[3].c_str());
        return kNotTranslated;
    }
    if (solvoclimateevent_translate_fp_season2char(params[4].c_str(), &value) != 0) {
        error("%s error translating season (eventvalue) '%s' into function property notation (char)", kEventGetWalk,
              params[4].c_str());
        return kNotTranslated;
    }
    schedulefield schedule;
    int rc = -1;  // NONE: there is no timing to read
    switch (solvoclimateevent_translate_fp_timingtype2int(type_text.c_str())) {
        case 1:
            rc = solvoclimateevent_functionpropertycall_geteventtimingasweekly(*object, weekday.c_str(), value.c_str(),
                                                                               schedule);
            break;
        case 2:
            rc = solvoclimateevent_functionpropertycall_geteventtimingasperiodic(*object, weekday.c_str(),
                                                                                 value.c_str(), schedule);
            break;
        case 3: rc = solvoclimateevent_functionpropertycall_geteventtimingascyclic(*object, value.c_str(), schedule); break;
        case 4: rc = solvoclimateevent_functionpropertycall_geteventtimingassnooze(*object, value.c_str(), schedule); break;
        default: break;
    }
    if (rc != 0) {
        error("%s error calling solvoclimateevent_functionpropertycall_geteventtimingas(%s) function, return value is %d",
              kEventGetWalk, type_text.c_str(), rc);
        return rc;
    }
    if (const int translated = schedule_numbers(kEventGetWalk, schedule, "season (eventvalue)"); translated != 0)
        return translated;
    std::string text;
    if (solvoclimateevent_schedule2json(&schedule, &text) != 0 || json == nullptr) {
        error("%s error calling solvoclimateevent_schedule2json function", kEventGetWalk);
        return -1;
    }
    *json = text;
    return 0;
}

// The climate programming wrappers (see SOLVOClimaProgrammingFunctions.h).
#include "SOLVOClimaProgrammingFunctions.h"

#include <strings.h>

#include "SOLVOClimateEventJSONutil.h"
#include "SOLVOClimateEventutil.h"
#include "climateevent_calls.h"
#include "logging.h"
#include "programming_checks.h"

using namespace solvoprogramming;

namespace {

constexpr const char* kClimaRoe = "SOLVOClimaProgrammingFunctions->solvoclimaprogramming_runonelementwrap";
constexpr const char* kClimaSet = "SOLVOClimaProgrammingFunctions->solvoclimateprogramming_settimeschedulewrap";
constexpr const char* kClimaGet = "SOLVOClimaProgrammingFunctions->solvoclimateprogramming_gettimeschedulewrap";

constexpr const char* kClimaRoeNeeded = "ObjectId, Operation, Payload, Optionals, HashCode, CallSource";
constexpr int kClimaRoeCount = 6;

}  // namespace

int solvoclimateprogramming_runonelementwrap(long object_id, const hvrad_object* object, int count,
                                             const fsmcodec::Slots& params) {
    if (const int rc = check_call(kClimaRoe, kClimaRoeNeeded, count, kClimaRoeCount, object_id, object); rc != 0) return rc;
    const std::string_view operation = params[1].view();
    const std::string op(operation);
    if (object->Type == "SOLVOCLIMAINDEX") {
        int code = 0;
        if (is_operation(operation, "GETTIMESCHEDULE", 15)) code = 20002;
        if (is_operation(operation, "SETTIMESCHEDULE", 15)) code = 20001;
        if (code != 0) {
            warning("SOLVOClimaProgrammingFunctions->solvoclimaprogramming_runonelementwrap unimplemented operation "
                    "'%s' for current hvrad_object id '%d' and operation (numeric code) '%d' ",
                    op.c_str(), static_cast<int>(object_id), code);
            return kNotCarriedOut;
        }
    } else if (object->Type == "SOLVOTVAL") {
        const char* season = params[3].c_str();
        if (is_operation(operation, "SETVALUE", 8)) {
            const int rc = solvoclimateevent_functionpropertycall_settemperaturevalue(*object, season, params[2].c_str());
            if (rc != 0)
                error("%s error calling solvoclimateevent_functionpropertycall_settemperaturevalue function, return "
                      "value is %d",
                      kClimaRoe, rc);
            return rc;
        }
        if (is_operation(operation, "GETVALUE", 8)) {
            const int rc = solvoclimateevent_functionpropertycall_gettemperaturevalue(*object, season);
            if (rc != 0)
                error("%s error calling solvoclimateevent_functionpropertycall_gettemperaturevalue function, return "
                      "value is %d",
                      kClimaRoe, rc);
            return rc;
        }
    } else {
        error("%s error processing object id %ld: unknown 'Object_Type' for current hvrad_object -> type = '%s'", kClimaRoe,
              object_id, object->Type.c_str());
        return kUnknownType;
    }
    error("%s error processing object id %ld: unknown operation '%s' matching with ones supported for current "
          "hvrad_object type '%s' ",
          kClimaRoe, object_id, op.c_str(), object->Type.c_str());
    return kUnknownOperation;
}

int solvoclimateprogramming_settimeschedulewrap(long object_id, const hvrad_object* object, int count,
                                                const std::vector<std::string>& params) {
    if (const int rc = check_call(kClimaSet, "ObjectId, Mode, Type, Schedule", count, 4, object_id, object); rc != 0)
        return rc;
    const std::string& json = params[3];
    info("clima (set) -> json len %d, json #%s#", static_cast<int>(json.size()), json.c_str());
    schedulefield schedule;
    if (solvoclimateevent_json2schedule(json.c_str(), &schedule) != 0) {
        error("%s error calling solvoclimateevent_json2schedule function", kClimaSet);
        return -1;
    }
    DeviceDay day{schedule.i_Weekday, schedule.i_Season};
    int walked = 0;
    int first_failure = 0;
    for (const intervalfield& it : schedule.Intervals) {
        if (const int rc = device_day(kClimaSet, schedule, day); rc != 0) return rc;
        const int rc = solvoclimateevent_functionpropertycall_setrangetemperature(*object, day.weekday, day.season,
                                                                                 it.i_Start, it.i_Duration, it.i_Value);
        if (rc != 0) {
            error("%s error calling solvoclimateevent_functionpropertycall_setrangetemperature function, return value "
                  "is %d",
                  kClimaSet, rc);
            // The other intervals are still written; the caller learns that the day is incomplete.
            if (first_failure == 0) first_failure = rc;
        }
        ++walked;
    }
    if (walked != schedule.IntervalCount) {
        error("%s error: %d expected setrangetemperature but only %d processed", kClimaSet, schedule.IntervalCount, walked);
        return -1;
    }
    if (first_failure != 0) return first_failure;
    verbose_info("[hvrad] SetTimeSchedule processed successfully for day %d and %d edges", day.weekday, walked);
    info("[hvrad] SetTimeSchedule processed successfully for day %d and %d edges", day.weekday, walked);
    return 0;
}

int solvoclimateprogramming_gettimeschedulewrap(long object_id, const hvrad_object* object, int count,
                                                const std::vector<std::string>& params, std::string* json) {
    if (const int rc = check_call(kClimaGet, "ObjectId, Mode, Type, Weekday, Season", count, 5, object_id, object);
        rc != 0)
        return rc;
    std::string type, weekday, season;
    // The timing type only has to be one: a climate day is always read as a week's day.
    if (solvoclimateevent_translate_fp_timingtype2char(params[2].c_str(), &type) != 0) {
        error("%s error translating timingtype '%s' into function property notation (char)", kClimaGet, params[2].c_str());
        return kNotTranslated;
    }
    if (solvoclimateevent_translate_fp_weekday2char(params[3].c_str(), &weekday) != 0) {
        error("%s error translating weekday '%s' into function property notation (char)", kClimaGet, params[3].c_str());
        return kNotTranslated;
    }
    if (solvoclimateevent_translate_fp_season2char(params[4].c_str(), &season) != 0) {
        error("%s error translating season '%s' into function property notation (char)", kClimaGet, params[4].c_str());
        return kNotTranslated;
    }
    schedulefield schedule;
    const int rc =
        solvoclimateevent_functionpropertycall_getrangetemperature(*object, weekday.c_str(), season.c_str(), schedule);
    if (rc != 0) {
        error("%s error calling solvoclimateevent_functionpropertycall_getrangetemperature function, return value is %d",
              kClimaGet, rc);
        return rc;
    }
    if (const int translated = schedule_numbers(kClimaGet, schedule); translated != 0) return translated;
    std::string text;
    if (solvoclimateevent_schedule2json(&schedule, &text) != 0 || json == nullptr) {
        error("%s error calling solvoclimateevent_schedule2json function", kClimaGet);
        return -1;
    }
    info("clima (get) -> json len %d, json #%s#", static_cast<int>(text.size()), text.c_str());
    *json = text;
    return 0;
}

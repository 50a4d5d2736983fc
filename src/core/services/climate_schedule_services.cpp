// The climate and event time-schedule services (see climate_schedule_services.h).
#include "climate_schedule_services.h"

#include <strings.h>

#include <memory>

#include "SOLVOClimaProgrammingFunctions.h"
#include "SOLVOEventProgrammingFunctions.h"
#include "fsmcore_client.h"
#include "fsmcore_codes.h"
#include "logging.h"
#include "object_loading.h"

namespace {

constexpr const char* kScheduleSet = "FSMCoreFunctions->fsm_servicequessaclimateeventsettimeschedule";
constexpr const char* kScheduleGet = "FSMCoreFunctions->fsm_servicequessaclimateeventgettimeschedule";
constexpr const char* kUnknownSchedule = "Unknown-Schedule";

enum class Mode { Climate, Event, Other };
Mode mode_of(const std::string& text) {
    if (strcasecmp(text.c_str(), "CLIMATE") == 0) return Mode::Climate;
    if (strcasecmp(text.c_str(), "EVENT") == 0) return Mode::Event;
    return Mode::Other;
}

// The object the request names: 0 with the record, or the code to answer
// (12 an invalid id, the loader's code).
int load(const std::string& id_text, long& id, std::unique_ptr<hvrad_object>& object) {
    const int64_t checked = validate_hvradobject_id(id_text);
    if (checked < 0) return FSMC_INVALID_VALUE;
    id = static_cast<long>(checked);
    return find_hvradobject_by_id(checked, object);
}

}  // namespace

int answer_unknown_schedule(int connection, int code) {
    return fsmcore_response_lengthmgm(connection, code, {kUnknownSchedule});
}

int fsm_servicequessaclimateeventsettimeschedule(int connection, int count, const std::vector<std::string>& params) {
    long id = -1;
    std::unique_ptr<hvrad_object> object;
    if (const int rc = load(params[0], id, object); rc != 0) return fsmcore_response_lengthmgm(connection, rc);
    const std::string& mode = params[1];
    info("SetTimeSchedule mode '%s'", mode.c_str());
    const Mode m = mode_of(mode);
    if (m == Mode::Other) {
        error("%s error: unsupported mode parameter <%s>", kScheduleSet, mode.c_str());
        return fsmcore_response_lengthmgm(connection, FSMC_INVALID_VALUE);
    }
    const bool climate = m == Mode::Climate;
    verbose_info("[hvrad] (SOLVO) %s schedule set operation on object '%d'... ", climate ? "Climate" : "Event",
                 static_cast<int>(id));
    const int rc = climate ? solvoclimateprogramming_settimeschedulewrap(id, object.get(), count, params)
                           : solvoeventprogramming_settimeschedulewrap(id, object.get(), count, params);
    if (rc != 0) {
        error("%s error processing object id %ld: cannot execute %s. The return value is %d", kScheduleSet, id,
              climate ? "solvoclimateprogramming_settimeschedulewrap" : "solvoeventprogramming_settimeschedulewrap",
              rc);
        return fsmcore_response_lengthmgm(connection, rc);
    }
    verbose_info("[hvrad] (SOLVO) %s schedule set operation completed successfully", climate ? "Climate" : "Event");
    info("[hvrad] (SOLVO) %s schedule set operation completed successfully", climate ? "Climate" : "Event");
    return fsmcore_response_lengthmgm(connection, FSMC_SUCCESS);
}

int fsm_servicequessaclimateeventgettimeschedule(int connection, int count, const std::vector<std::string>& params) {
    long id = -1;
    std::unique_ptr<hvrad_object> object;
    if (const int rc = load(params[0], id, object); rc != 0) return answer_unknown_schedule(connection, rc);
    const std::string& mode = params[1];
    const Mode m = mode_of(mode);
    if (m == Mode::Other) {
        error("%s error: unsupported mode parameter <%s>", kScheduleGet, mode.c_str());
        return answer_unknown_schedule(connection, FSMC_INVALID_VALUE);
    }
    const bool climate = m == Mode::Climate;
    verbose_info("[hvrad] (SOLVO) %s schedule get operation on object '%d'... ", climate ? "Climate" : "Event",
                 static_cast<int>(id));
    std::string json;
    const int rc = climate ? solvoclimateprogramming_gettimeschedulewrap(id, object.get(), count, params, &json)
                           : solvoeventprogramming_gettimeschedulewrap(id, object.get(), count, params, &json);
    if (rc != 0) {
        error("%s error processing object id %ld: cannot execute %s. The return value is %d", kScheduleGet, id,
              climate ? "solvoclimateprogramming_gettimeschedulewrap" : "solvoeventprogramming_gettimeschedulewrap",
              rc);
        return answer_unknown_schedule(connection, rc);
    }
    verbose_info("[hvrad] (SOLVO) %s schedule get operation completed successfully", climate ? "Climate" : "Event");
    info("[hvrad] (SOLVO) %s schedule get operation completed successfully", climate ? "Climate" : "Event");
    return fsmcore_response_lengthmgm(connection, FSMC_SUCCESS, {json});
}

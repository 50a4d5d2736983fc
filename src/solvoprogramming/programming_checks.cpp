// The wrappers' shared checks (see programming_checks.h).
#include "programming_checks.h"

#include "SOLVOClimateEventutil.h"
#include "logging.h"

namespace solvoprogramming {

int check_call(const char* head, const char* needed, int count, int expected, long object_id,
               const hvrad_object* object) {
    if (count != expected) {
        error("%s error too few or too much parameters <%d>, %s are needed", head, count, needed);
        return kWrongCall;
    }
    if (object_id < 0) {
        error("%s error incoming object id negative", head);
        return kWrongCall;
    }
    if (object == nullptr) {
        error("%s error incoming structure object NULL", head);
        return kWrongCall;
    }
    return 0;
}

int device_day(const char* head, const schedulefield& schedule, DeviceDay& day) {
    day.weekday = solvoclimateevent_translate_fp_weekday2int(schedule.c_Weekday.c_str());
    if (day.weekday < 0) {
        error("%s error translating weekday '%s' into function property notation (int)", head,
              schedule.c_Weekday.c_str());
        return kNotTranslated;
    }
    day.season = solvoclimateevent_translate_fp_season2int(schedule.c_Season.c_str());
    if (day.season < 0) {
        error("%s error translating season '%s' into function property notation (int)", head,
              schedule.c_Season.c_str());
        return kNotTranslated;
    }
    return 0;
}

int schedule_numbers(const char* head, schedulefield& schedule, const char* season_name) {
    const struct {
        const char* name;
        const std::string& text;
        int (*translate)(const char*);
        int* out;
    } fields[] = {
        {"weekday", schedule.c_Weekday, solvoclimateevent_translate_fp_weekday2int, &schedule.i_Weekday},
        {season_name, schedule.c_Season, solvoclimateevent_translate_fp_season2int, &schedule.i_Season},
        {"timingtype", schedule.c_TType, solvoclimateevent_translate_fp_timingtype2int, &schedule.i_TType},
    };
    for (const auto& f : fields) {
        const int n = f.translate(f.text.c_str());
        if (n < 0) {
            error("%s error translating %s '%s' into function property notation (int)", head, f.name, f.text.c_str());
            return kNotTranslated;
        }
        *f.out = n;
    }
    return 0;
}

}  // namespace solvoprogramming

// The day of a climate program or event timing as JSON (see
// SOLVOClimateEventJSONutil.h). Reading and writing go through the suite's
// JSON kit; the text form it writes is the one the clients expect.
#include "SOLVOClimateEventJSONutil.h"

#include <climits>
#include <optional>

#include "json_text.h"
#include "logging.h"

namespace {

constexpr const char* kRead = "SOLVOClimateEventJSONutil->solvoclimateevent_json2schedule error: ";
constexpr const char* kWrite = "SOLVOClimateEventJSONutil->solvoclimateevent_schedule2json error: ";

// A member that is a JSON integer within 32 bits. A real number (1.0
// included) is no integer, and a wider one would be cut on its way into the
// record and reach the device as another number.
std::optional<int> integer_member(const JsonValue& object, const char* key) {
    const auto member = object.member(key);
    if (!member) return std::nullopt;
    const auto number = member->integer();
    if (!number || *number < INT_MIN || *number > INT_MAX) return std::nullopt;
    return static_cast<int>(*number);
}

}  // namespace

void schedulefield_append(schedulefield& schedule, int start, int duration, int value) {
    schedule.Intervals.push_back(
        {start, duration, value, std::to_string(start), std::to_string(duration), std::to_string(value)});
    ++schedule.IntervalCount;
}

int solvoclimateevent_json2schedule(const char* schedulejson, schedulefield* schedule) {
    if (schedulejson == nullptr || *schedulejson == '\0') {
        error("%sschedulejson input parameter is null or empty", kRead);
        return -1;
    }
    if (schedule == nullptr) {
        error("%sschedulefield input parameter is null", kRead);
        return -1;
    }
    info("JSON -> SCHEDULE  : json to parse %s", schedulejson);
    schedule->IsValid = 0;
    schedule->IntervalCount = 0;
    schedule->Intervals.clear();

    std::string why;
    const auto root = JsonValue::parse(schedulejson, &why);
    if (!root) {
        error("%scson_parse exit with error <%s> for json format parameter %s", kRead, why.c_str(), schedulejson);
        return -1;
    }
    if (!root->is_object()) {
        error("%scson_value_is_object has detected a unsupported format (not root-object) for json format parameter %s",
              kRead, schedulejson);
        return -20;
    }
    const auto weekday = integer_member(*root, "wd");
    if (!weekday) {
        error("%scson_value_is_integer has detected a unsupported format (not weekday-integer) for json format "
              "parameter %s",
              kRead, schedulejson);
        return -19;
    }
    const auto season = integer_member(*root, "sn");
    if (!season) {
        error("%scson_value_is_integer has detected a unsupported format (not season-integer) for json format "
              "parameter %s",
              kRead, schedulejson);
        return -18;
    }
    const auto intervals = root->member("it");
    if (!intervals || !intervals->is_array()) {
        error("%scson_value_is_array has detected a unsupported format (not intervals-array) for json format "
              "parameter %s",
              kRead, schedulejson);
        return -17;
    }
    schedule->IsValid = 1;
    schedule->i_Weekday = *weekday;
    schedule->c_Weekday = std::to_string(*weekday);
    schedule->i_Season = *season;
    schedule->c_Season = std::to_string(*season);
    for (size_t n = 0; n < intervals->size(); ++n) {
        // An element that is no object has no member: it fails like a missing one.
        const JsonValue element = *intervals->element(n);
        const auto start = integer_member(element, "s");
        const auto duration = integer_member(element, "d");
        const auto value = integer_member(element, "v");
        if (!start || !duration || !value) {
            error("%scson_value_is_integer has detected a  unsupported format (not start-integer or "
                  "duration-integer or value-integer) for json format parameter %s",
                  kRead, schedulejson);
            return -16;
        }
        schedulefield_append(*schedule, *start, *duration, *value);
    }
    return 0;
}

int solvoclimateevent_schedule2json(const schedulefield* schedule, std::string* json) {
    if (schedule == nullptr || json == nullptr) {
        error("%sschedulefield input parameter is null", kWrite);
        return -1;
    }
    if (schedule->IsValid == 0) {
        error("%sschedulefield input is not valid", kWrite);
        return -1;
    }
    JsonValue intervals = JsonValue::array();
    const size_t count = schedule->IntervalCount < 0 ? 0 : static_cast<size_t>(schedule->IntervalCount);
    for (size_t n = 0; n < count && n < schedule->Intervals.size(); ++n) {
        const intervalfield& it = schedule->Intervals[n];
        intervals.append(JsonValue::object().set("s", it.i_Start).set("d", it.i_Duration).set("v", it.i_Value));
    }
    const std::string text = JsonValue::object()
                                 .set("wd", schedule->i_Weekday)
                                 .set("sn", schedule->i_Season)
                                 .set("it", std::move(intervals))
                                 .text();
    *json = text;
    info("SOLVOClimateEventJSONutil->solvoclimateevent_schedule2json json returned '%s'", json->c_str());
    return 0;
}

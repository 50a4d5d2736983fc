// A day of a climate program or event timing as a time-schedule client sends
// it: read into the record, then written back and read again unchanged.
#include "SOLVOClimateEventJSONutil.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);
    schedulefield day;
    const int rc = solvoclimateevent_json2schedule(text.c_str(), &day);
    FUZZ_CHECK(rc == 0 || rc == -1 || (rc >= -20 && rc <= -16));
    FUZZ_CHECK(day.IntervalCount == static_cast<int>(day.Intervals.size()));
    FUZZ_CHECK(day.IsValid == (rc == 0 || rc == -16 ? 1 : 0));
    if (rc != 0) return 0;
    std::string json;
    FUZZ_CHECK(solvoclimateevent_schedule2json(&day, &json) == 0);
    schedulefield again;
    FUZZ_CHECK(solvoclimateevent_json2schedule(json.c_str(), &again) == 0);
    std::string twice;
    FUZZ_CHECK(solvoclimateevent_schedule2json(&again, &twice) == 0);
    FUZZ_CHECK(twice == json);
    return 0;
}

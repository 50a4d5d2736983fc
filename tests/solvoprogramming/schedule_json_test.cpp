// A day of a climate program or event timing between its JSON text and the
// record: every result code, members in any order or beside others, numbers
// that are not JSON integers, the exact text written back, and a record whose
// count claims more intervals than it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SOLVOClimateEventJSONutil.h"

namespace {

struct Interval {
    int s, d, v;
    bool operator==(const Interval&) const = default;
};

std::vector<Interval> intervals_of(const schedulefield& day) {
    std::vector<Interval> out;
    for (const auto& it : day.Intervals) {
        EXPECT_EQ(it.c_Start, std::to_string(it.i_Start));
        EXPECT_EQ(it.c_Duration, std::to_string(it.i_Duration));
        EXPECT_EQ(it.c_Value, std::to_string(it.i_Value));
        out.push_back({it.i_Start, it.i_Duration, it.i_Value});
    }
    return out;
}

TEST(ScheduleJson, ReadingResultCodes) {
    const struct {
        const char* json;
        int rc;
        int valid;
        std::vector<Interval> intervals;
    } rows[] = {
        {R"({"wd":0,"sn":1,"it":[]})", 0, 1, {}},
        {R"({"wd":1, "sn":1, "it":[{"s":0, "d":360, "v":1}, {"s":360, "d":1080, "v":2}]})", 0, 1,
         {{0, 360, 1}, {360, 1080, 2}}},
        // Any order, extra members at both levels.
        {R"({"it":[{"v":3,"tt":"x","d":60,"s":5}],"tt":4,"sn":0,"wd":6})", 0, 1, {{5, 60, 3}}},
        {"{\"wd\":1,", -1, 0, {}},
        {R"({"wd":1,"sn":1,"it":[]} trailing)", -1, 0, {}},
        {"[]", -20, 0, {}},
        {"7", -20, 0, {}},
        {R"({"sn":1,"it":[]})", -19, 0, {}},
        {R"({"wd":1.5,"sn":1,"it":[]})", -19, 0, {}},
        {R"({"wd":1.0,"sn":1,"it":[]})", -19, 0, {}},
        {R"({"wd":"1","sn":1,"it":[]})", -19, 0, {}},
        {R"({"wd":4294967297,"sn":1,"it":[]})", -19, 0, {}},
        {R"({"wd":1,"it":[]})", -18, 0, {}},
        {R"({"wd":1,"sn":true,"it":[]})", -18, 0, {}},
        {R"({"wd":1,"sn":1})", -17, 0, {}},
        {R"({"wd":1,"sn":1,"it":{"s":0,"d":1,"v":1}})", -17, 0, {}},
        // A bad interval after two good ones: the good ones stay, the day is marked valid.
        {R"({"wd":1,"sn":1,"it":[{"s":0,"d":60,"v":1},{"s":60,"d":60,"v":2},{"s":120,"d":60}]})", -16, 1,
         {{0, 60, 1}, {60, 60, 2}}},
        {R"({"wd":1,"sn":1,"it":[{"s":0,"d":60,"v":1e0}]})", -16, 1, {}},
        {R"({"wd":1,"sn":1,"it":[5]})", -16, 1, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.json);
        schedulefield day;
        day.c_TType = "CYCLIC";
        day.Intervals.push_back({});  // left over from an earlier use
        day.IntervalCount = 1;
        EXPECT_EQ(solvoclimateevent_json2schedule(r.json, &day), r.rc);
        EXPECT_EQ(day.IsValid, r.valid);
        EXPECT_EQ(intervals_of(day), r.intervals);
        EXPECT_EQ(day.IntervalCount, static_cast<int>(r.intervals.size()));
        EXPECT_EQ(day.c_TType, "CYCLIC") << "the timing type is not part of the text";
    }
    // Refused before the record is touched.
    schedulefield day;
    day.IntervalCount = 1;
    day.Intervals.push_back({});
    EXPECT_EQ(solvoclimateevent_json2schedule("", &day), -1);
    EXPECT_EQ(day.IntervalCount, 1);
    EXPECT_EQ(solvoclimateevent_json2schedule(nullptr, nullptr), -1);
    EXPECT_EQ(solvoclimateevent_json2schedule(R"({"wd":0,"sn":1,"it":[]})", nullptr), -1);
}

TEST(ScheduleJson, WeekdayAndSeasonTexts) {
    schedulefield day;
    ASSERT_EQ(solvoclimateevent_json2schedule(R"({"wd":-1,"sn":0,"it":[]})", &day), 0);
    EXPECT_EQ(day.i_Weekday, -1);
    EXPECT_EQ(day.c_Weekday, "-1");
    EXPECT_EQ(day.c_Season, "0");
}

TEST(ScheduleJson, WrittenForm) {
    schedulefield day;
    ASSERT_EQ(solvoclimateevent_json2schedule(R"({"it":[{"v":1,"d":360,"s":0},{"s":360,"d":1080,"v":2}],"sn":1,"wd":1})",
                                              &day),
              0);
    std::string json;
    ASSERT_EQ(solvoclimateevent_schedule2json(&day, &json), 0);
    EXPECT_EQ(json, R"({"wd":1, "sn":1, "it":[{"s":0, "d":360, "v":1}, {"s":360, "d":1080, "v":2}]})");

    schedulefield empty;
    ASSERT_EQ(solvoclimateevent_json2schedule(R"({"wd":0,"sn":1,"it":[]})", &empty), 0);
    ASSERT_EQ(solvoclimateevent_schedule2json(&empty, &json), 0);
    EXPECT_EQ(json, R"({"wd":0, "sn":1, "it":[]})");

    // The count claims three, the list holds two: two are written. A count
    // below the list's length writes that many.
    day.IntervalCount = 3;
    ASSERT_EQ(solvoclimateevent_schedule2json(&day, &json), 0);
    EXPECT_EQ(json, R"({"wd":1, "sn":1, "it":[{"s":0, "d":360, "v":1}, {"s":360, "d":1080, "v":2}]})");
    day.IntervalCount = 1;
    ASSERT_EQ(solvoclimateevent_schedule2json(&day, &json), 0);
    EXPECT_EQ(json, R"({"wd":1, "sn":1, "it":[{"s":0, "d":360, "v":1}]})");

    // An invalid record gives no text.
    json = "untouched";
    day.IsValid = 0;
    EXPECT_EQ(solvoclimateevent_schedule2json(&day, &json), -1);
    EXPECT_EQ(json, "untouched");
    EXPECT_EQ(solvoclimateevent_schedule2json(nullptr, &json), -1);
}

}  // namespace

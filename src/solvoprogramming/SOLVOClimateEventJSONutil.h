// One day of a Solvo climate program or event timing, and its JSON text
// ("SOLVOClimateEventJSONutil->"): the time-schedule services take a day to
// write from their client as JSON and hand a day read from the device back as
// JSON. The day record is what the device calls fill and the wrappers walk.
//
// The text of a day: {"wd":1, "sn":1, "it":[{"s":0, "d":360, "v":1}, ...]}
// with integer members only; other members are ignored when reading. Written
// back, members come in that order with ", " between them and no blank after
// ":" (the clients compare texts).
//
// No I/O besides the log: a refusal is logged where it happens.
#pragma once

#include <string>
#include <vector>

// One interval of the day, minutes since 00:00.
struct intervalfield {
    int i_Start = 0;
    int i_Duration = 0;
    int i_Value = 0;  // temperature level (Tx) of a climate program, output value of an event
    std::string c_Start;
    std::string c_Duration;
    std::string c_Value;
};
using t_intervalfield = intervalfield;

struct schedulefield {
    int IsValid = 0;
    int i_Weekday = 0;  // 0 Sunday, 1 Monday to 6 Saturday; 7 and -1 no day
    std::string c_Weekday;
    int i_Season = 0;  // Heat/Cool, or an event's value
    std::string c_Season;
    int i_TType = 0;
    std::string c_TType;
    // The number of intervals the day claims; writing walks at most this many
    // of `Intervals`, and stops early at its end.
    int IntervalCount = 0;
    std::vector<intervalfield> Intervals;
};
using t_schedulefield = schedulefield;

// The interval {start, duration, value} with its texts, appended to the day.
void schedulefield_append(schedulefield& schedule, int start, int duration, int value);

// Fills `schedule` from a day's JSON text. 0; -1 an absent or empty text, an
// absent record or a text that is no JSON; -20 the root is no object, -19
// "wd", -18 "sn" no integer, -17 "it" no array; -16 an interval whose "s",
// "d" or "v" is no integer (the intervals before it stay in the record,
// which is marked valid). A number written with a fraction or exponent is
// no integer, and neither is one beyond 32 bits. The timing type is left
// as it was.
int solvoclimateevent_json2schedule(const char* schedulejson, schedulefield* schedule);

// The JSON text of a valid day. 0 with the text in `json`; -1 for an absent
// or invalid record or an absent `json`.
int solvoclimateevent_schedule2json(const schedulefield* schedule, std::string* json);

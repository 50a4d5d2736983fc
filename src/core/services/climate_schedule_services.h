// The time-schedule services of Solvo thermostats and event devices: a
// client writes one day of a climate program or event timing as schedule
// JSON, or reads one back. The services check the request and load the
// object; the programming wrappers (src/solvoprogramming) talk to the device.
// Both run in a servant and answer length-framed; the read's one parameter
// is the JSON text, or "Unknown-Schedule" on any failure.
#pragma once

#include <string>
#include <vector>

// ObjectID, Mode ("CLIMATE" or "EVENT", any case), Type, Schedule.
int fsm_servicequessaclimateeventsettimeschedule(int connection, int count, const std::vector<std::string>& params);
// ObjectID, Mode, Type, WeekDay, Season.
int fsm_servicequessaclimateeventgettimeschedule(int connection, int count, const std::vector<std::string>& params);
// The read's answer to a request it refuses before it runs: `code` with "Unknown-Schedule".
int answer_unknown_schedule(int connection, int code);

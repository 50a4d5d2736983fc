// The device calls of Solvo climate and event programming
// ("SOLVOClimateEventutil->"): each reads or writes one function property of
// a thermostat or event device for one object of the model. A call finds the
// property's record and the climate-zone or event number in the database,
// encodes the data block, asks the device through the servant's blocking
// request, reads the answer and, where the object's value changed, has the
// core write the new one.
//
// Callers run only in a forked servant of the core (the run-on-element
// engine and the time-schedule services, through the programming wrappers):
// the blocking request stops the servant until the answer comes.
//
// Results: 0; -1 a local failure (no property, a data block that does not
// encode, an answer that does not read); otherwise the blocking request's
// result (20 no answer in time, a gateway's code) or the core's to a status
// request.
#pragma once

#include <memory>
#include <string>

#include "SOLVOClimateEventJSONutil.h"
#include "SOLVOClimateEventutil.h"
#include "object_records.h"

// The function property of `object` (through its SOLVO_*FP_RELATION
// children of TYPE SOLVODEVFP), taking only relations whose condition is
// `filter` when one is given. None (logged) when the database has none, a
// column is not a whole number, or every relation was set aside because its
// condition names another timing type than the event's.
std::unique_ptr<solvo_fp> solvoclimateevent_get_fp_info(const hvrad_object* object, const char* filter);

// The climate-zone or event number of `object`: its own CURRENT_VALUE for an
// index object (SOLVOIDX), otherwise that of the index object its MIN_VALUE,
// VALUES_TYPE or MSP names, by TYPE; -1 (logged) for none.
int solvoclimateevent_get_climazoneevent_index(const hvrad_object* object);

// Temperature level MIN_VALUE of a SOLVOTVAL object.
int solvoclimateevent_functionpropertycall_settemperaturevalue(const hvrad_object& object, const char* season,
                                                               const char* value);
int solvoclimateevent_functionpropertycall_gettemperaturevalue(const hvrad_object& object, const char* season);

// One interval of a climate program, and a whole day read back.
int solvoclimateevent_functionpropertycall_setrangetemperature(const hvrad_object& object, int weekday, int season,
                                                               int start, int duration, int value);
int solvoclimateevent_functionpropertycall_getrangetemperature(const hvrad_object& object, const char* weekday,
                                                               const char* season, schedulefield& schedule);

// Event state, timing type and forced output.
int solvoclimateevent_functionpropertycall_seteventstate(const hvrad_object& object, const char* value);
int solvoclimateevent_functionpropertycall_geteventstate(const hvrad_object& object);
int solvoclimateevent_functionpropertycall_geteventtimingtype(const hvrad_object& object);
int solvoclimateevent_functionpropertycall_seteventforceoutput(const hvrad_object& object, const char* value);

// Event timings, written an interval or a period at a time and read back as a day.
int solvoclimateevent_functionpropertycall_seteventtimingasweekly(const hvrad_object& object, int weekday, int start,
                                                                  int duration, int value);
int solvoclimateevent_functionpropertycall_geteventtimingasweekly(const hvrad_object& object, const char* weekday,
                                                                  const char* value, schedulefield& schedule);
int solvoclimateevent_functionpropertycall_seteventtimingascyclic(const hvrad_object& object, int duration, int value);
int solvoclimateevent_functionpropertycall_geteventtimingascyclic(const hvrad_object& object, const char* value,
                                                                  schedulefield& schedule);
int solvoclimateevent_functionpropertycall_seteventtimingassnooze(const hvrad_object& object, int duration);
int solvoclimateevent_functionpropertycall_geteventtimingassnooze(const hvrad_object& object, const char* value,
                                                                  schedulefield& schedule);
int solvoclimateevent_functionpropertycall_seteventtimingasperiodic(const hvrad_object& object, int weekday,
                                                                    int start1, int duration1, int start2,
                                                                    int duration2);
int solvoclimateevent_functionpropertycall_geteventtimingasperiodic(const hvrad_object& object, const char* weekday,
                                                                    const char* value, schedulefield& schedule);

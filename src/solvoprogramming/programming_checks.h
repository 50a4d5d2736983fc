// What the climate and the event programming wrappers share: the checks every
// wrapper starts with, the operation names matched on their first
// characters, and the schedule walk's translation of the day's weekday and
// season into the devices' notation.
#pragma once

#include <strings.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "SOLVOClimateEventJSONutil.h"
#include "object_records.h"

namespace solvoprogramming {

// Wrong parameter count, negative object id, no object record.
inline constexpr int kWrongCall = 11;
// A weekday, season or timing type that does not translate.
inline constexpr int kNotTranslated = 12;
inline constexpr int kQueryFailed = 13;
inline constexpr int kNoSection = 16;
inline constexpr int kUnknownType = 17;
inline constexpr int kUnknownOperation = 18;
inline constexpr int kNotCarriedOut = 19;

// Count, id and record, each failure logged with `head` and `needed` (the
// count line's list of parameters). 0 or kWrongCall.
int check_call(const char* head, const char* needed, int count, int expected, long object_id,
               const hvrad_object* object);

// Operations are told apart by their first `length` characters, letter
// case ignored: "setvalue" and "SETVALUE_NOW" are both SETVALUE. A shorter
// operation never matches.
inline bool is_operation(std::string_view operation, const char* name, size_t length) {
    return operation.size() >= length && strncasecmp(operation.data(), name, length) == 0;
}

// The schedule's weekday and season in the devices' notation; kNotTranslated
// (logged with `head`) when either does not translate.
struct DeviceDay {
    int weekday = 0;
    int season = 0;
};
int device_day(const char* head, const schedulefield& schedule, DeviceDay& day);

// The day read from a device back in the schedule's numbers (weekday, season,
// timing type); kNotTranslated (logged with `head`, the season called
// `season_name`) when one does not read.
int schedule_numbers(const char* head, schedulefield& schedule, const char* season_name = "season");

}  // namespace solvoprogramming

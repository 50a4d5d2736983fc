// Reading the clock telegrams of the KNX groups that set the controller's
// clock: a time ("%H:%M:%S", EIS 3), a date ("%d-%m-%Y", EIS 4) or both
// ("%d-%m-%Y %H:%M:%S", DPT date-time). Pure: the payload text comes from the
// EIB gateway, so this is fuzzed; the current moment is given by the caller.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

enum class KnxClockKind { Time, Date, DateTime };

struct KnxClockChange {
    enum class Outcome {
        Unreadable,  // the payload is not a moment of its kind
        Unchanged,   // the clock already shows it (to the minute, or the day for a date)
        Set,         // the clock is to be set to `next`
    };
    Outcome outcome = Outcome::Unreadable;
    struct tm current {};
    struct tm next {};
};

// The kind a group's EIS type text ("3", "4", "301") sets, or false.
bool knx_clock_kind(std::string_view values_type, KnxClockKind& kind);

// What a telegram of `kind` with `payload` asks of a clock that shows `now`
// (local time). A time keeps today's date; a date keeps the time of day.
KnxClockChange read_knx_clock_telegram(KnxClockKind kind, std::string_view payload, time_t now);

// `moment` as "%Y-%m-%d %H:%M:%S" split at the blank; false when it cannot be formatted.
bool format_knx_clock(const struct tm& moment, std::string& date, std::string& time);

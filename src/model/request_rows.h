// Reading HVRAD_REQUEST rows into request records: the one reader behind every
// service that looks for waiting requests (the ticker's expiry pass and the
// request checkers of each bus). Each caller runs its own SELECT with the ten
// columns below and its own WHERE, judges the reply itself, and hands the
// split rows here; the log line for an empty TYPE names the caller, so the
// caller gives it.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "dbmanager_codec.h"  // queryrows
#include "object_records.h"

// The ten columns in the record's order; the caller appends its WHERE.
inline constexpr const char* kRequestRowColumns =
    "SELECT RQ.ID, RQ.OBJECT_ID, RQ.TYPE, RQ.STATUS_ID, RQ.EXPIREDATETIME, RQ.SERVANT_PID, RQ.PARAM_NUM, "
    "RQ.PARAMETERS, RQ.OPTIONAL, RQ.CALLER_ID FROM HVRAD_REQUEST RQ";
inline constexpr int kRequestRowColumnCount = 10;

// The expiry of a request that waits for no answer (a scenario's
// registration): the last second of 32-bit time. The expiry passes leave it
// alone, also once the clock has passed it in January 2038.
inline constexpr std::string_view kRequestNeverExpires = "2147483647";

// The WHERE of the expiry passes: the pending requests whose expiry is
// before `now`, those that never expire left out.
std::string expired_requests_where(time_t now);

// The caller's own log texts.
struct RequestRowTexts {
    // Logged at error level, as it stands, for an empty TYPE.
    std::string empty_type;
    // Called for a numeric field that its validator refused (the validator has
    // already logged its own line), with the row's place among the data rows
    // (from 0), the column name and the value read; for callers that add a
    // line of their own. May be empty.
    std::function<void(int row, const char* column, int64_t value)> bad_number = nullptr;
};

// Reads data rows 1 .. rows.nrows-1 (row 0 is the header). ID, OBJECT_ID,
// STATUS_ID, EXPIREDATETIME and SERVANT_PID go through their validators and
// must be 0 or more and fit the record (the ids and pids 32 bits, the expiry
// 64); TYPE must not be empty; PARAM_NUM is read as strtol reads it (leading
// digits, 0 when there are none); PARAMETERS, OPTIONAL and CALLER_ID are
// copied. Returns 0 with one record per data row, or 12 (FSMC_INVALID_VALUE)
// at the first bad field, with `requests` empty: callers handle all the rows
// or none.
int read_request_rows(const queryrows& rows, const RequestRowTexts& texts, hvrad_recordarray<hvrad_request>& requests);

// The panel's event log as rows of HVRA_LOG: the event's English text (the
// event table is data; its misspellings are the texts users know), the
// record's date as a time stamp, and the row itself.
#pragma once

#include <ctime>
#include <string>

// The event text of `type` (taken as an unsigned byte) into `message`; its
// length, always above 0.
int logmessage(char type, int P1, int P2, std::string& message);

// Seconds since 1970-01-01 00:00 UTC of a local date: `cmonth` counts from
// 0, `chour` is one less than the hour of the day. Fields out of range are
// limited (month 13 is December), never refused.
time_t time2timestamp(int cyear, int cmonth, int cday, int chour, int cminute, int csecond);

// The year of a record dated `month` (1 to 12; the record carries none),
// seen at `now`: this year, or the one before when the month lies after the
// current one (a December record read in January).
int hai_record_year(int month, const std::tm& now);

// One row of HVRA_LOG of type LEVITON_LOG_RECORD on the main database. 1;
// a failed insert is lost.
int PubblicateMessage(int level, time_t timestamp, const std::string& Message);

// The schedule manager process: keeps today's schedules in memory, sends the
// operations due in each new minute to the core as SERVICE_RUNONELEMENT
// (caller "SERVICE", hash code "NO-HASHCODE"), and serves the run and reload
// requests that the core's daily-schedule services pass on through its local
// socket. Started by the supervisor's launcher; it never returns. A failing
// signal set-up or listening socket ends it with status 1, SIGTERM with 0.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "schedule_records.h"

// Sends the due list to the core, drops what was accepted, rebuilds the due
// list for the minute after now. Always "Response Status: HSMG-0000\n\n".
std::string shedulemanager_perform_nextoperations(const ScheduleObjects& objects, ScheduleDueList* due);

// Reloads every schedule, sends the operations of the minutes the reload
// spanned, and rebuilds the due list: HSMG-0000, or HSMG-2712 when the due
// list could not be built.
std::string schedulemanager_reload_allschedules(ScheduleDueList* due, ScheduleObjects* objects, int* isreloading);

// The turn counter, set back to 0 once it reached INT32_MAX.
int32_t get_schedulemanager_request_id();

[[noreturn]] void perform_ScheduleManager(pid_t parent, int process_id);

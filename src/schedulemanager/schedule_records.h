// The schedule manager's data: today's schedules as an object list (object ->
// schedules -> operations), loaded from the schedule view through the main
// database manager; the JSON text in which a schedule keeps its operations;
// and the due list, the operations that start in one minute.
//
// Every list adds at its head (linkedlist.h), and the due-list walk adds at
// the head again, so the due list runs in the order of the view's rows and of
// each schedule's JSON array. The due list's entries point into the records
// the object list owns: whoever releases object records rebuilds the due list
// before it is used again.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "linkedlist.h"

struct schedulemanageroperation {
    std::string Action;
    std::string Value;
    std::string Optionals;
    int StartAt = -1;  // hour x 60 + minute; -1 once released
};

struct schedulemanagerschedule {
    int ScheduleID = -1;
    std::string ScheduleType;
    std::string Dates;
    linkedlist_ptr<schedulemanageroperation> Operations;
};

struct schedulemanagerobject {
    int ObjectID = -1;
    linkedlist_ptr<schedulemanagerschedule> Schedules;
};

struct schedulemanagernextoperation {
    schedulemanagerobject* Object = nullptr;        // not owned
    schedulemanageroperation* Operation = nullptr;  // not owned
    int Done = 0;
};

using ScheduleObjects = linkedlist_ptr<schedulemanagerobject>;
using ScheduleDueList = linkedlist_ptr<schedulemanagernextoperation>;

inline constexpr std::string_view HVRA_SCHEDULEMANAGER_TODAYSCHEDULES = "HVRA_SCHEDULEMANAGER_TODAYSCHEDULES";
inline constexpr std::string_view SCHEDULEMANAGER_YEARLY = "DAILYSCHEDULE_YEARLY_RELATION";
// An operation's texts travel in one parameter slot of the core's request.
inline constexpr size_t SCHEDULEMANAGER_SLOT_TEXT = 511;

void schedulemanagerutil_object_deinit(schedulemanagerobject* object);
void schedulemanagerutil_schedule_deinit(schedulemanagerschedule* schedule);
void schedulemanagerutil_operation_deinit(schedulemanageroperation* operation);

// 0 done (also for an empty text), -1 no text or not JSON, -20 the root is not
// an array, -16 an element without integer "h" and "m" (earlier elements kept).
// `list` is created before parsing.
int schedulemanager_json2schedule(const char* schedulejson, linkedlist_ptr<schedulemanageroperation>& list);

// 0 done (also for no rows), -1 the query or its rows failed. An id below 0
// replaces the whole list; 0 or more adds that object's rows.
int retrieve_schedulemanager_scheduleconfiguration(std::string_view view, ScheduleObjects& objects, int object_id);

// The due list for `startAt`: 0, or -1 (startAt outside 0..1439 or no object
// list; the due list is then left absent).
int retrieve_schedulemanager_nextoperations(const ScheduleObjects& objects, ScheduleDueList& due, int startAt);
// Releases the due list, then builds it for `minute`.
int schedulemanager_load_nextoperationlist(const ScheduleObjects& objects, ScheduleDueList* due, int minute);

// The wall clock as the schedule manager reads it: the minute of the day of
// local time (hour x 60 + minute), none when the time cannot be read. One
// process-wide reader, so that a test can choose the minutes it runs in.
using ScheduleClock = std::function<std::optional<int>()>;
void set_schedulemanager_clock(ScheduleClock clock);
std::optional<int> schedulemanager_clock_minute();

// The due list for the minute after now; an unreadable clock gives an empty
// list and 0, and 23:59 no list and 0 (tomorrow's 00:00 is sent by the
// midnight reload). -1 when `due` is absent or the build fails.
int schedulemanager_reload_nextoperationlist(const ScheduleObjects& objects, ScheduleDueList* due);

// The process-wide id that schedulemanager_objectID_isequal compares with.
extern int schedulemanager_reloading_objectid;
int schedulemanager_objectID_isequal(schedulemanagerobject* object);
int schedulemanager_nextoperation_isdone(schedulemanagernextoperation* entry);
extern schedulemanagernextoperation* schedulemanager_compared_nextoperation;
int schedulemanager_nextoperation_isequal(schedulemanagernextoperation* entry);

// The state dump at info level, console only; an absent list is left out.
void out_map_schedulemanager(const ScheduleObjects& objects, const ScheduleDueList& due);

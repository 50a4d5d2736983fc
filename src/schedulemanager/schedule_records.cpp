// Loading today's schedules, building the due list, and the state dump.
#include "schedule_records.h"

#include <strings.h>

#include <ctime>
#include <memory>

#include "dbmanager_clients.h"
#include "line_protocol.h"
#include "logging.h"
#include "whole_number.h"

using lineproto::equals_nocase;

// ---- Records ------------------------------------------------------------------------------
void schedulemanagerutil_object_deinit(schedulemanagerobject* object) {
    if (object == nullptr) return;
    verbose_info("Deinit Schedule Manager object '%d'", object->ObjectID);
    object->ObjectID = -1;
    linkedlist_deinit(object->Schedules);
}

void schedulemanagerutil_schedule_deinit(schedulemanagerschedule* schedule) {
    if (schedule == nullptr) return;
    verbose_info("Deinit Schedule Manager schedule '%d', '%s', '%s'", schedule->ScheduleID,
                 schedule->ScheduleType.c_str(), schedule->Dates.c_str());
    schedule->ScheduleID = -1;
    schedule->ScheduleType.clear();
    schedule->Dates.clear();
    linkedlist_deinit(schedule->Operations);
}

void schedulemanagerutil_operation_deinit(schedulemanageroperation* operation) {
    if (operation == nullptr) return;
    verbose_info("Deinit Schedule Manager operation '%s', '%s', '%s', '%d'", operation->Action.c_str(),
                 operation->Value.c_str(), operation->Optionals.c_str(), operation->StartAt);
    operation->Action.clear();
    operation->Value.clear();
    operation->Optionals.clear();
    operation->StartAt = -1;
}

// ---- Loading --------------------------------------------------------------------------------
namespace {

std::optional<int> view_number(const std::string& text) {
    const NumberRead n = whole_number(text, NumberRule::Strtol32);
    if (!n) return std::nullopt;
    return static_cast<int>(n.value);
}

void add_object(ScheduleObjects& objects, std::unique_ptr<schedulemanagerobject>& current) {
    if (current) linkedlist_add(objects, std::move(current), schedulemanagerutil_object_deinit);
}

}  // namespace

int retrieve_schedulemanager_scheduleconfiguration(std::string_view view, ScheduleObjects& objects, int object_id) {
    std::string query = "SELECT O.OBJECT_ID AS OBJECT_ID, O.SCHEDULE_ID AS SCHEDULE_ID, O.SCHEDULE AS SCHEDULE, "
                        "O.TIPOLOGY AS TIPOLOGY, O.ENABLED_DATES AS ENABLED_DATES FROM '" +
                        std::string(view) + "' O ";
    if (object_id < 0) {
        objects = linkedlist_init<schedulemanagerobject>();
    } else {
        query += " WHERE O.OBJECT_ID='" + std::to_string(object_id) + "'";
        info("Object ID %d - query '%s' - objects <%p>", object_id, query.c_str(), static_cast<void*>(objects.get()));
        if (!objects) objects = linkedlist_init<schedulemanagerobject>();
    }
    verbose_info("%s", query.c_str());
    std::unique_ptr<queryresults> results;
    if (make_DBManager_local_query(query, results) != 0 || !results) {
        error("ScheduleManagerutil->retrieve_schedulemanager_scheduleconfiguration error: make_DBManager_local_query "
              "failed for SCHEDULE MANAGER objects");
        return -1;
    }
    if (results->TotalRows < 1 || results->ResponseStatus.size() < 8 ||
        strncasecmp(results->ResponseStatus.c_str(), "DBMG-000", 8) != 0) {
        warning("ScheduleManagerutil->retrieve_schedulemanager_scheduleconfiguration error: no information about "
                "objects, the schedule manager will do nothing! Error from DBManager %s",
                results->ResponseStatus.c_str());
        return 0;
    }
    queryrows rows;
    if (dbmanager_parse_query_rows(results->Rows, results->TotalRows, 5, rows) != 0) {
        error("ScheduleManagerutil->retrieve_schedulemanager_scheduleconfiguration error: dbmanager_parse_query_rows "
              "failed for objects");
        return -1;
    }
    verbose_info("Found %d rows", results->TotalRows);

    std::unique_ptr<schedulemanagerobject> current;
    bool yearly = false;
    for (int row = 1; row < results->TotalRows; ++row) {
        const std::string object_text = rows.value(row, 0);
        const std::string schedule_text = rows.value(row, 1);
        const auto id = view_number(object_text);
        if (!id) {
            error("ScheduleManagerutil->retrieve_schedulemanager_scheduleconfiguration error: Object ID '%s' is not "
                  "numeric, skip the schedule '%s'",
                  object_text.c_str(), schedule_text.c_str());
            continue;
        }
        if (!current || current->ObjectID != *id) {
            add_object(objects, current);
            yearly = false;
            current = std::make_unique<schedulemanagerobject>();
            current->ObjectID = *id;
            current->Schedules = linkedlist_init<schedulemanagerschedule>();
        }
        if (yearly) continue;
        auto schedule = std::make_unique<schedulemanagerschedule>();
        const auto schedule_id = view_number(schedule_text);
        if (!schedule_id) {
            error("ScheduleManagerutil->retrieve_schedulemanager_scheduleconfiguration error: Schedule ID '%s' is not "
                  "numeric, skip the schedule",
                  schedule_text.c_str());
            schedulemanagerutil_object_deinit(current.get());
            current.reset();
            continue;
        }
        schedule->ScheduleID = *schedule_id;
        schedule->ScheduleType = rows.value(row, 3);
        schedule->Dates = rows.value(row, 4);
        // Built anew rather than replaced in place: GCC 12 at -O2 and above
        // takes the in-place replace for an overlapping copy.
        const std::string stored = rows.value(row, 2);
        std::string json;
        json.reserve(stored.size());
        for (size_t from = 0;;) {
            const size_t at = stored.find("[COMMA]", from);
            json.append(stored, from, at == std::string::npos ? std::string::npos : at - from);
            if (at == std::string::npos) break;
            json.push_back(',');
            from = at + 7;
        }
        // A schedule whose text fails keeps what parsed before the fault.
        (void)schedulemanager_json2schedule(json.c_str(), schedule->Operations);
        if (equals_nocase(schedule->ScheduleType, SCHEDULEMANAGER_YEARLY)) {
            linkedlist_deinit(current->Schedules);
            current->Schedules = linkedlist_init<schedulemanagerschedule>();
            yearly = true;
        }
        linkedlist_add(current->Schedules, std::move(schedule), schedulemanagerutil_schedule_deinit);
    }
    add_object(objects, current);
    return 0;
}

// ---- The due list --------------------------------------------------------------------------
int retrieve_schedulemanager_nextoperations(const ScheduleObjects& objects, ScheduleDueList& due, int startAt) {
    if (startAt < 0 || startAt > 1439) {
        warning("ScheduleManagerutil->retrieve_schedulemanager_nextoperations error: parameter 'startAt' value '%d' is "
                "invalid! Value must be 0<= value < 1440",
                startAt);
        return -1;
    }
    if (!objects) {
        verbose_info("ScheduleManagerutil->retrieve_schedulemanager_nextoperations object list is empty -> No "
                     "operations loaded!");
        verbose_info("ScheduleManagerutil->retrieve_schedulemanager_nextoperations Loading nextoperation list end - "
                     "return code %d",
                     -1);
        return -1;
    }
    due = linkedlist_init<schedulemanagernextoperation>();
    for (auto* o = objects->Head.get(); o != nullptr; o = o->NextElement.get()) {
        schedulemanagerobject* object = o->Element.get();
        if (object == nullptr || !object->Schedules) continue;
        for (auto* s = object->Schedules->Head.get(); s != nullptr; s = s->NextElement.get()) {
            schedulemanagerschedule* schedule = s->Element.get();
            if (schedule == nullptr || !schedule->Operations) continue;
            for (auto* p = schedule->Operations->Head.get(); p != nullptr; p = p->NextElement.get()) {
                schedulemanageroperation* operation = p->Element.get();
                if (operation == nullptr || operation->StartAt != startAt) continue;
                verbose_info("ScheduleManagerutil->retrieve_schedulemanager_nextoperations object %d schedule %d "
                             "operation %s due at %02d:%02d",
                             object->ObjectID, schedule->ScheduleID, operation->Action.c_str(), startAt / 60,
                             startAt % 60);
                auto entry = std::make_unique<schedulemanagernextoperation>();
                entry->Object = object;
                entry->Operation = operation;
                linkedlist_add(due, std::move(entry), nullptr);
            }
        }
    }
    return 0;
}

int schedulemanager_load_nextoperationlist(const ScheduleObjects& objects, ScheduleDueList* due, int minute) {
    if (due == nullptr) return -1;
    linkedlist_deinit(*due);
    return retrieve_schedulemanager_nextoperations(objects, *due, minute);
}

namespace {

std::optional<int> local_minute() {
    const time_t now = time(nullptr);
    struct tm local{};
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) return std::nullopt;
    return local.tm_hour * 60 + local.tm_min;
}

ScheduleClock& clock_reader() {
    static ScheduleClock reader = local_minute;
    return reader;
}

}  // namespace

void set_schedulemanager_clock(ScheduleClock clock) { clock_reader() = clock ? std::move(clock) : local_minute; }
std::optional<int> schedulemanager_clock_minute() { return clock_reader()(); }

int schedulemanager_reload_nextoperationlist(const ScheduleObjects& objects, ScheduleDueList* due) {
    if (due == nullptr) return -1;
    const auto now = schedulemanager_clock_minute();
    if (!now) {
        error("ScheduleManagerutil->schedulemanager_reload_nextoperationlist: error retrieving current time! No "
              "operation scheduled!");
        linkedlist_deinit(*due);
        *due = linkedlist_init<schedulemanagernextoperation>();
        return 0;
    }
    // At 23:59 the next minute is 00:00 of tomorrow, whose schedules the
    // first tick after midnight reads and sends with a reload of all of them:
    // no due list is needed until then, and a reload at 23:59 has not failed.
    if (*now == 1439) {
        linkedlist_deinit(*due);
        return 0;
    }
    return schedulemanager_load_nextoperationlist(objects, due, *now + 1);
}

// ---- Predicates --------------------------------------------------------------------------
int schedulemanager_reloading_objectid = -1;
schedulemanagernextoperation* schedulemanager_compared_nextoperation = nullptr;

int schedulemanager_objectID_isequal(schedulemanagerobject* object) {
    return object != nullptr && schedulemanager_reloading_objectid > 0 &&
                   object->ObjectID == schedulemanager_reloading_objectid
               ? 1
               : 0;
}

int schedulemanager_nextoperation_isdone(schedulemanagernextoperation* entry) { return entry ? entry->Done : 0; }

int schedulemanager_nextoperation_isequal(schedulemanagernextoperation* entry) {
    const schedulemanagernextoperation* other = schedulemanager_compared_nextoperation;
    if (entry == nullptr || other == nullptr || !entry->Object || !entry->Operation || !other->Object ||
        !other->Operation)
        return 0;
    const auto* a = entry->Operation;
    const auto* b = other->Operation;
    return entry->Object->ObjectID == other->Object->ObjectID && equals_nocase(a->Action, b->Action) &&
                   equals_nocase(a->Value, b->Value) && equals_nocase(a->Optionals, b->Optionals) &&
                   a->StartAt == b->StartAt
               ? 1
               : 0;
}

// ---- State dump ------------------------------------------------------------------------------
void out_map_schedulemanager(const ScheduleObjects& objects, const ScheduleDueList& due) {
    info(" --- Schedule Manager internal data struct ---");
    if (objects) {
        info(" --- Objects and schedules list ---");
        for (auto* o = objects->Head.get(); o != nullptr; o = o->NextElement.get()) {
            const schedulemanagerobject* object = o->Element.get();
            if (object == nullptr) continue;
            info("  Object [ %d ] ( pointer <%p> )", object->ObjectID, static_cast<const void*>(object));
            if (!object->Schedules) continue;
            for (auto* s = object->Schedules->Head.get(); s != nullptr; s = s->NextElement.get()) {
                const schedulemanagerschedule* schedule = s->Element.get();
                if (schedule == nullptr) continue;
                info("   - Schedule [ %d ] - type '%s' - dates '%s' ( pointer <%p> )", schedule->ScheduleID,
                     schedule->ScheduleType.c_str(), schedule->Dates.c_str(), static_cast<const void*>(schedule));
                if (!schedule->Operations) continue;
                for (auto* p = schedule->Operations->Head.get(); p != nullptr; p = p->NextElement.get()) {
                    const schedulemanageroperation* op = p->Element.get();
                    if (op == nullptr) continue;
                    info("      - Operation RUNONELEMENT( %s, %s, %s) at %02d:%02d ( pointer <%p> )",
                         op->Action.c_str(), op->Value.c_str(), op->Optionals.c_str(), op->StartAt / 60,
                         op->StartAt % 60, static_cast<const void*>(op));
                }
            }
        }
    }
    if (due) {
        info(" --- Next operations list ---");
        for (auto* e = due->Head.get(); e != nullptr; e = e->NextElement.get()) {
            const schedulemanagernextoperation* entry = e->Element.get();
            if (entry == nullptr || !entry->Object || !entry->Operation) continue;
            const auto* op = entry->Operation;
            info(" %02d:%02d RUNONELEMENT (Object [ %d ], Action [ %s ], Value [ %s ], Optionals [ %s ] ( pointer <%p>, "
                 "object <%p>, operation <%p> )",
                 op->StartAt / 60, op->StartAt % 60, entry->Object->ObjectID, op->Action.c_str(), op->Value.c_str(),
                 op->Optionals.c_str(), static_cast<const void*>(entry), static_cast<const void*>(entry->Object),
                 static_cast<const void*>(op));
        }
    }
    info(" --- End ---");
}

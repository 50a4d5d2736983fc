// A schedule's JSON, the due list built from records, and the request texts
// of the schedule manager's socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schedule_records.h"
#include "schedule_requests.h"

namespace {

// The operations of a list oldest first (the array order) as
// "StartAt Action Value Optionals".
std::vector<std::string> in_array_order(const linkedlist_ptr<schedulemanageroperation>& list) {
    std::vector<std::string> out;
    if (!list) return out;
    for (auto* e = list->Tail; e != nullptr; e = e->PreviousElement)
        out.push_back(std::to_string(e->Element->StartAt) + " " + e->Element->Action + " " + e->Element->Value + " " +
                      e->Element->Optionals);
    return out;
}

struct JsonCase {
    const char* name;
    const char* json;
    int result;
    std::vector<std::string> operations;
};

TEST(ScheduleJson, ParsesElementsInArrayOrder) {
    const std::string long_texts = std::string(R"([{"h":1,"m":0,"v":")") + std::string(512, 'x') +
                                   R"("},{"h":1,"m":1,"v":")" + std::string(511, 'y') + R"("}])";
    const JsonCase cases[] = {
        {"one element", R"([{"h":7,"m":30,"a":"SETVALUE","v":"1"}])", 0, {"450 SETVALUE 1 NO-OPTIONALS"}},
        {"defaults for absent, empty and non-string texts", R"([{"h":0,"m":0,"a":"","v":5,"o":null}])", 0,
         {"0 NO-ACTION NO-VALUE NO-OPTIONALS"}},
        {"two elements, other members ignored",
         R"([{"h":10,"m":16,"a":"ON","x":1},{"h":10,"m":16,"a":"OFF","o":"opt"}])", 0,
         {"616 ON NO-VALUE NO-OPTIONALS", "616 OFF NO-VALUE opt"}},
        {"hour 25 kept, never due", R"([{"h":25,"m":0}])", 0, {"1500 NO-ACTION NO-VALUE NO-OPTIONALS"}},
        {"string hour stops, earlier kept", R"([{"h":1,"m":2,"a":"A"},{"h":"7","m":30},{"h":3,"m":4}])", -16,
         {"62 A NO-VALUE NO-OPTIONALS"}},
        {"real minute stops", R"([{"h":1,"m":2.5}])", -16, {}},
        {"element not an object", R"([3])", -16, {}},
        {"root object", R"({"h":7,"m":30})", -20, {}},
        {"not JSON", "h=7,m=30", -1, {}},
        {"cut text", R"([{"h":7,)", -1, {}},
        {"empty text", "", 0, {}},
        {"empty array", "[]", 0, {}},
        {"huge hour does not wrap into a day", R"([{"h":18446744073709551615,"m":0},{"h":-9223372036854775807,"m":0}])",
         0, {"2147483647 NO-ACTION NO-VALUE NO-OPTIONALS", "-2147483648 NO-ACTION NO-VALUE NO-OPTIONALS"}},
        {"text beyond one slot refused", long_texts.c_str(), 0,
         {"61 NO-ACTION " + std::string(511, 'y') + " NO-OPTIONALS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linkedlist_ptr<schedulemanageroperation> list;
        EXPECT_EQ(schedulemanager_json2schedule(c.json, list), c.result);
        ASSERT_TRUE(list);
        EXPECT_EQ(in_array_order(list), c.operations);
    }
}

TEST(ScheduleJson, NoTextCreatesNoList) {
    linkedlist_ptr<schedulemanageroperation> list;
    EXPECT_EQ(schedulemanager_json2schedule(nullptr, list), -1);
    EXPECT_FALSE(list);
}

// Objects and schedules added in the order of the view's rows, as the loader does.
struct Row {
    int object;
    const char* json;
};
ScheduleObjects objects_from(const std::vector<std::vector<Row>>& objects_rows) {
    auto objects = linkedlist_init<schedulemanagerobject>();
    int schedule_id = 100;
    for (const auto& rows : objects_rows) {
        auto object = std::make_unique<schedulemanagerobject>();
        object->ObjectID = rows.front().object;
        object->Schedules = linkedlist_init<schedulemanagerschedule>();
        for (const auto& row : rows) {
            auto schedule = std::make_unique<schedulemanagerschedule>();
            schedule->ScheduleID = ++schedule_id;
            EXPECT_EQ(schedulemanager_json2schedule(row.json, schedule->Operations), 0);
            linkedlist_add(object->Schedules, std::move(schedule), schedulemanagerutil_schedule_deinit);
        }
        linkedlist_add(objects, std::move(object), schedulemanagerutil_object_deinit);
    }
    return objects;
}

std::vector<std::string> due_order(const ScheduleDueList& due) {
    std::vector<std::string> out;
    for (auto* e = due->Head.get(); e != nullptr; e = e->NextElement.get())
        out.push_back(std::to_string(e->Element->Object->ObjectID) + ":" + e->Element->Operation->Action);
    return out;
}

TEST(ScheduleDueList, RunsInRowAndArrayOrder) {
    const auto objects = objects_from({
        {{5, R"([{"h":10,"m":16,"a":"A1"},{"h":10,"m":17,"a":"LATER"},{"h":10,"m":16,"a":"A2"}])"},
         {5, R"([{"h":10,"m":16,"a":"B1"}])"}},
        {{6, R"([{"h":10,"m":16,"a":"C1"},{"h":10,"m":16,"a":"C2"}])"}},
        {{7, R"([{"h":9,"m":0,"a":"NEVER"}])"}},
    });
    ScheduleDueList due;
    ASSERT_EQ(retrieve_schedulemanager_nextoperations(objects, due, 616), 0);
    EXPECT_EQ(due_order(due), (std::vector<std::string>{"5:A1", "5:A2", "5:B1", "6:C1", "6:C2"}));
    ASSERT_EQ(schedulemanager_load_nextoperationlist(objects, &due, 617), 0);
    EXPECT_EQ(due_order(due), std::vector<std::string>{"5:LATER"});
    ASSERT_EQ(schedulemanager_load_nextoperationlist(objects, &due, 0), 0);
    EXPECT_TRUE(due_order(due).empty());
}

TEST(ScheduleDueList, RefusesMinutesOutsideTheDayAndNoObjects) {
    const auto objects = objects_from({{{5, R"([{"h":24,"m":0,"a":"A"}])"}}});
    for (const int minute : {-1, 1440, 1500}) {
        SCOPED_TRACE(minute);
        ScheduleDueList due;
        EXPECT_EQ(retrieve_schedulemanager_nextoperations(objects, due, minute), -1);
        EXPECT_FALSE(due);
    }
    ScheduleDueList due;
    EXPECT_EQ(retrieve_schedulemanager_nextoperations(ScheduleObjects{}, due, 10), -1);
    EXPECT_FALSE(due);
    EXPECT_EQ(schedulemanager_load_nextoperationlist(objects, nullptr, 10), -1);
}

TEST(ScheduleDueList, NextMinuteFollowsTheClock) {
    const auto objects = objects_from({{{5, R"([{"h":10,"m":16,"a":"A"},{"h":0,"m":0,"a":"MIDNIGHT"}])"}}});
    ScheduleDueList due;
    set_schedulemanager_clock([] { return std::optional<int>(615); });
    ASSERT_EQ(schedulemanager_reload_nextoperationlist(objects, &due), 0);
    EXPECT_EQ(due_order(due), std::vector<std::string>{"5:A"});
    // At 23:59 the next minute belongs to tomorrow, read by the midnight reload.
    set_schedulemanager_clock([] { return std::optional<int>(1439); });
    EXPECT_EQ(schedulemanager_reload_nextoperationlist(objects, &due), 0);
    EXPECT_FALSE(due);
    set_schedulemanager_clock([] { return std::optional<int>(); });
    EXPECT_EQ(schedulemanager_reload_nextoperationlist(objects, &due), 0);
    ASSERT_TRUE(due);
    EXPECT_EQ(linkedlist_getelementcount(due), 0);
    set_schedulemanager_clock(nullptr);
}

TEST(ScheduleDueList, ObjectRemovalMatchesOnlyPositiveIds) {
    auto objects = objects_from({{{5, "[]"}}, {{6, "[]"}}, {{0, "[]"}}});
    for (const int id : {0, -1, 9}) {
        schedulemanager_reloading_objectid = id;
        EXPECT_EQ(linkedlist_delete(objects, schedulemanager_objectID_isequal), 0) << id;
    }
    schedulemanager_reloading_objectid = 6;
    EXPECT_EQ(linkedlist_delete(objects, schedulemanager_objectID_isequal), 1);
    schedulemanager_reloading_objectid = -1;
    EXPECT_EQ(linkedlist_getelementcount(objects), 2);
}

TEST(ScheduleDueList, EntriesCompareByObjectTextsIgnoringCaseAndMinute) {
    schedulemanagerobject five{5, {}}, six{6, {}};
    schedulemanageroperation op{"SetValue", "On", "NO-OPTIONALS", 616};
    schedulemanageroperation same{"SETVALUE", "on", "no-optionals", 616};
    schedulemanageroperation later{"SETVALUE", "on", "no-optionals", 617};
    schedulemanagernextoperation compared{&five, &op, 0};
    schedulemanager_compared_nextoperation = &compared;
    schedulemanagernextoperation a{&five, &same, 0}, b{&six, &same, 0}, c{&five, &later, 0}, d{&five, nullptr, 0};
    EXPECT_EQ(schedulemanager_nextoperation_isequal(&a), 1);
    EXPECT_EQ(schedulemanager_nextoperation_isequal(&b), 0);
    EXPECT_EQ(schedulemanager_nextoperation_isequal(&c), 0);
    EXPECT_EQ(schedulemanager_nextoperation_isequal(&d), 0);
    EXPECT_EQ(schedulemanager_nextoperation_isequal(nullptr), 0);
    schedulemanager_compared_nextoperation = nullptr;
    EXPECT_EQ(schedulemanager_nextoperation_isequal(&a), 0);
}

struct RequestCase {
    const char* text;
    hsmg::Fault fault;
    hsmg::Kind kind;
    const char* object_id;
};

TEST(ScheduleRequests, ParsesTheThreeRequestsAndTheirFaults) {
    using enum hsmg::Fault;
    using K = hsmg::Kind;
    const RequestCase cases[] = {
        {"Request: SCHEDULEMANAGERRUN\n\n", None, K::Run, ""},
        {"request: schedulemanagerreloadallrequest\n\n", None, K::ReloadAll, ""},
        {"Request: SCHEDULEMANAGERRELOADREQUEST\nObjectID: 12\n\n", None, K::Reload, "12"},
        {"Request: SCHEDULEMANAGERRELOADREQUEST\nobjectid: \n\n", None, K::Reload, ""},
        {"Request: SCHEDULEMANAGERRELOADREQUEST\nObject: 12\n\n", ObjectIdTag, K::Reload, ""},
        {"Request: SCHEDULEMANAGERRELOADREQUEST\n", ObjectIdTag, K::Reload, ""},
        {"Request: SCHEDULEMANAGERRELOADREQUEST\nObjectID: 12\n", NoEmptyLine, K::Reload, "12"},
        {"Request: SCHEDULEMANAGERRUN\n", NoEmptyLine, K::Run, ""},
        {"Request: SCHEDULEMANAGERRUN\nObjectID: 3\n\n", NoEmptyLine, K::Run, ""},
        {"Request: SCHEDULEMANAGERRUN\n\r\n", NoEmptyLine, K::Run, ""},
        {"Request: SCHEDULEMANAGERRUN", NoEmptyLine, K::Run, ""},
        {"Request: OTHER\n\n", None, K::Other, ""},
        {"Request: OTHER", None, K::Other, ""},
        {"Response Status: HSMG-0000\n\n", RequestTag, K::Other, ""},
        {"", RequestTag, K::Other, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = hsmg::parse_request(c.text);
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.object_id, c.object_id);
    }
}

TEST(ScheduleRequests, CompleteAtTheEmptyLineTheBoundOrAnUnparsableFirstLine) {
    EXPECT_FALSE(hsmg::request_complete(""));
    EXPECT_FALSE(hsmg::request_complete("Request: SCHEDULEMANAGERRUN\n"));
    EXPECT_FALSE(hsmg::request_complete("Request: SCHEDULEMANAGERRELOADREQUEST\nObjectID: 1\n"));
    EXPECT_TRUE(hsmg::request_complete("Request: SCHEDULEMANAGERRUN\n\n"));
    EXPECT_TRUE(hsmg::request_complete("GET / HTTP/1.0\n"));
    EXPECT_TRUE(hsmg::request_complete("Request: " + std::string(1015, 'x')));
}

TEST(ScheduleRequests, RepliesCarryFourDigits) {
    EXPECT_EQ(hsmg::reply(0), "Response Status: HSMG-0000\n\n");
    EXPECT_EQ(hsmg::reply(2723), "Response Status: HSMG-2723\n\n");
}

}  // namespace

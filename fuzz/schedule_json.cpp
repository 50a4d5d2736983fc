// A schedule's stored JSON text (the configuration front end writes it),
// parsed into operations and turned into a due list for each minute it names.
#include "fuzz_support.h"
#include "schedule_records.h"

// Parses the text, checks the size limits of each parsed operation, then places the list in one
// schedule of one object and asks for what is due at the first operation's minute. The parser must
// leave a list behind even when it returns a negative code, because the walk and the later steps
// run whatever rc is.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);
    linkedlist_ptr<schedulemanageroperation> operations;
    const int rc = schedulemanager_json2schedule(text.c_str(), operations);
    FUZZ_CHECK(rc == 0 || rc == -1 || rc == -16 || rc == -20);
    FUZZ_CHECK(operations);
    auto objects = linkedlist_init<schedulemanagerobject>();
    auto object = std::make_unique<schedulemanagerobject>();
    object->ObjectID = 1;
    object->Schedules = linkedlist_init<schedulemanagerschedule>();
    auto schedule = std::make_unique<schedulemanagerschedule>();
    for (auto* e = operations->Head.get(); e != nullptr; e = e->NextElement.get()) {
        FUZZ_CHECK(e->Element->Action.size() <= SCHEDULEMANAGER_SLOT_TEXT);
        FUZZ_CHECK(e->Element->Value.size() <= SCHEDULEMANAGER_SLOT_TEXT);
        FUZZ_CHECK(e->Element->Optionals.size() <= SCHEDULEMANAGER_SLOT_TEXT);
    }
    // Read here because the move below gives the list away. An empty list falls back to minute 0,
    // which must succeed; a StartAt of 1440 must give a non-zero result.
    const int first = operations->Head ? operations->Head->Element->StartAt : 0;
    schedule->Operations = std::move(operations);
    linkedlist_add(object->Schedules, std::move(schedule), schedulemanagerutil_schedule_deinit);
    linkedlist_add(objects, std::move(object), schedulemanagerutil_object_deinit);
    ScheduleDueList due;
    const int built = retrieve_schedulemanager_nextoperations(objects, due, first);
    FUZZ_CHECK((built == 0) == (first >= 0 && first <= 1439));
    return 0;
}

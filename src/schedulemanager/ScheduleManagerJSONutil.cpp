// A schedule's operations from its JSON text: an array of {"h", "m", "a", "v",
// "o"} elements, one operation each, added in array order.
#include <climits>
#include <string>

#include "json_text.h"
#include "schedule_records.h"
#include "logging.h"

namespace {

// A string member, or the placeholder word when absent, not a string or empty.
std::string text_member(const JsonValue& element, std::string_view key, const char* placeholder) {
    const auto member = element.member(key);
    if (!member) return placeholder;
    auto text = member->string();
    return text && !text->empty() ? *text : placeholder;
}

// h x 60 + m without range check; numbers too large for a minute of any day
// saturate instead of wrapping into one (a wrapped value could become due).
int start_minute(long long h, long long m) {
    constexpr long long kBound = INT_MAX / 2;
    if (h > kBound / 60 || h < -kBound / 60 || m > kBound || m < -kBound) return h < 0 || m < 0 ? INT_MIN : INT_MAX;
    return static_cast<int>(h * 60 + m);
}

}  // namespace

int schedulemanager_json2schedule(const char* schedulejson, linkedlist_ptr<schedulemanageroperation>& list) {
    if (schedulejson == nullptr) {
        error("ScheduleManagerJSONutil->schedulemanager_json2schedule error: schedulejson input parameter is null");
        return -1;
    }
    list = linkedlist_init<schedulemanageroperation>();
    if (*schedulejson == '\0') {
        error("ScheduleManagerJSONutil->schedulemanager_json2schedule error: schedulejson input parameter is empty");
        return 0;
    }
    std::string reason;
    const auto root = JsonValue::parse(schedulejson, &reason);
    if (!root) {
        error("ScheduleManagerJSONutil->schedulemanager_json2schedule error: cson_parse exit with error <%s> for json "
              "format parameter %s",
              reason.c_str(), schedulejson);
        return -1;
    }
    if (!root->is_array()) {
        error("ScheduleManagerJSONutil->schedulemanager_json2schedule error: cson_value_is_object has detected a "
              "unsupported format (not root-array) for json format parameter %s",
              schedulejson);
        return -20;
    }
    for (size_t i = 0; i < root->size(); ++i) {
        const JsonValue element = *root->element(i);
        const auto h = element.member("h");
        const auto m = element.member("m");
        const auto hour = h ? h->integer() : std::nullopt;
        const auto minute = m ? m->integer() : std::nullopt;
        if (!hour || !minute) {
            error("ScheduleManagerJSONutil->schedulemanager_json2schedule error: cson_value_is_integer has detected a  "
                  "unsupported format (not hour-integer or minute-integer) for json format parameter %s",
                  schedulejson);
            return -16;
        }
        auto operation = std::make_unique<schedulemanageroperation>();
        operation->StartAt = start_minute(*hour, *minute);
        operation->Action = text_member(element, "a", "NO-ACTION");
        operation->Value = text_member(element, "v", "NO-VALUE");
        operation->Optionals = text_member(element, "o", "NO-OPTIONALS");
        // Each text is one parameter slot of the request to the core. A text
        // cut to fit would run another action or value than the one stored,
        // so the operation is refused here, once, rather than at every send.
        if (operation->Action.size() > SCHEDULEMANAGER_SLOT_TEXT || operation->Value.size() > SCHEDULEMANAGER_SLOT_TEXT ||
            operation->Optionals.size() > SCHEDULEMANAGER_SLOT_TEXT) {
            error("ScheduleManagerJSONutil->schedulemanager_json2schedule error: operation %zu has a text longer than "
                  "%zu characters, operation refused",
                  i, SCHEDULEMANAGER_SLOT_TEXT);
            continue;
        }
        linkedlist_add(list, std::move(operation), schedulemanagerutil_operation_deinit);
    }
    return 0;
}

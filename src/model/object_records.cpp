// The records' constructors and destructors are one set of templates; the
// named functions stay as the thin entry points the rest of the suite calls.
#include "object_records.h"

#include <strings.h>

#include "textconv.h"
#include "logging.h"

namespace {

template <class Record>
std::unique_ptr<Record> record_init() {
    return std::make_unique<Record>();
}

template <class Record>
int record_free(std::unique_ptr<Record>& record) {
    if (!record) return -1;
    record.reset();
    return 0;
}

template <class Record>
hvrad_recordarray<Record> array_init(int count) {
    return hvrad_recordarray<Record>(count > 0 ? static_cast<size_t>(count) : 0);
}

template <class Record>
int array_free(hvrad_recordarray<Record>& array, int count) {
    if (count < 0 || static_cast<size_t>(count) > array.size()) return -1;
    array.clear();
    return 0;
}

// What stands in a leaving JSON for a secret, as in a logged SQL text.
constexpr const char* kMaskedSecret = "***";

// The kinds of object whose MSP holds a secret: a user's password, and the
// supervisor or user code of an intrusion panel's central.
bool msp_is_secret(const std::string& type) {
    static constexpr const char* kSecretMsp[] = {"USER",           "TECNOALARM_TP256",      "BENTEL_KYO320",
                                                 "HESANX_CENTRAL", "HESAEVO_CENTRAL",       "TECHNOLIFEsec_CENTRAL",
                                                 "SECURFORCE_CENTRAL", "EDP_PANEL"};
    for (const char* t : kSecretMsp)
        if (strcasecmp(type.c_str(), t) == 0) return true;
    return false;
}

// A value typed as the JSON members want it. A text that is_numeric calls a
// number but that does not convert as a whole ("1.A", a hexadecimal text
// beyond the integer range) stays a string rather than becoming the number
// of its leading part.
JsonValue typed_value(const std::string& text) {
    const int kind = is_numeric(text.c_str());
    switch (kind) {
        case 2:
        case 3: {
            int64_t value = 0;
            if (strtol_whole(text.c_str(), kind == 2 ? 10 : 16, value) == 0) return value;
            break;
        }
        case 4: {
            double value = 0;
            if (strtod_whole(text.c_str(), value) == 0) return value;
            break;
        }
        default: break;
    }
    return text;
}

}  // namespace

std::unique_ptr<hvrad_object> hvrad_objectinit() { return record_init<hvrad_object>(); }
int hvrad_objectfree(std::unique_ptr<hvrad_object>& object) { return record_free(object); }
hvrad_recordarray<hvrad_object> hvrad_objectarrayinit(int count) { return array_init<hvrad_object>(count); }
int hvrad_objectarrayfree(hvrad_recordarray<hvrad_object>& array, int count) { return array_free(array, count); }

std::unique_ptr<hvrad_object_relation> hvrad_object_relationinit() { return record_init<hvrad_object_relation>(); }
int hvrad_object_relationfree(std::unique_ptr<hvrad_object_relation>& relation) { return record_free(relation); }
hvrad_recordarray<hvrad_object_relation> hvrad_object_relationarrayinit(int count) {
    return array_init<hvrad_object_relation>(count);
}
int hvrad_object_relationarrayfree(hvrad_recordarray<hvrad_object_relation>& array, int count) {
    return array_free(array, count);
}

std::unique_ptr<hvrad_eibobject_relation> hvrad_eibobject_relationinit() {
    return record_init<hvrad_eibobject_relation>();
}
int hvrad_eibobject_relationfree(std::unique_ptr<hvrad_eibobject_relation>& relation) {
    return record_free(relation);
}
hvrad_recordarray<hvrad_eibobject_relation> hvrad_eibobject_relationarrayinit(int count) {
    return array_init<hvrad_eibobject_relation>(count);
}
int hvrad_eibobject_relationarrayfree(hvrad_recordarray<hvrad_eibobject_relation>& array, int count) {
    return array_free(array, count);
}

std::unique_ptr<hvrad_clockobject_relation> hvrad_clockobject_relationinit() {
    return record_init<hvrad_clockobject_relation>();
}
int hvrad_clockobject_relationfree(std::unique_ptr<hvrad_clockobject_relation>& relation) {
    return record_free(relation);
}
hvrad_recordarray<hvrad_clockobject_relation> hvrad_clockobject_relationarrayinit(int count) {
    return array_init<hvrad_clockobject_relation>(count);
}
int hvrad_clockobject_relationarrayfree(hvrad_recordarray<hvrad_clockobject_relation>& array, int count) {
    return array_free(array, count);
}

std::unique_ptr<hvrad_request> hvrad_requestinit() { return record_init<hvrad_request>(); }
int hvrad_requestfree(std::unique_ptr<hvrad_request>& request) { return record_free(request); }
hvrad_recordarray<hvrad_request> hvrad_requestarrayinit(int count) { return array_init<hvrad_request>(count); }
int hvrad_requestarrayfree(hvrad_recordarray<hvrad_request>& array, int count) { return array_free(array, count); }

std::unique_ptr<hvrad_response> hvrad_responseinit() { return record_init<hvrad_response>(); }
int hvrad_responsefree(std::unique_ptr<hvrad_response>& response) { return record_free(response); }
hvrad_recordarray<hvrad_response> hvrad_responsearrayinit(int count) { return array_init<hvrad_response>(count); }
int hvrad_responsearrayfree(hvrad_recordarray<hvrad_response>& array, int count) { return array_free(array, count); }

std::optional<JsonValue> hvrad_object_to_json(const hvrad_object* object) {
    if (object == nullptr) return std::nullopt;
    // Mask, not leave out: readers of the JSON find every member they expect.
    const bool secret = msp_is_secret(object->Type);
    JsonValue json = JsonValue::object();
    json.set("id", object->Id)
        .set("type", object->Type)
        .set("name", object->Name)
        .set("description", object->Description)
        .set("current_value", typed_value(object->Current_Value))
        .set("msp", secret ? JsonValue(kMaskedSecret) : typed_value(object->Msp));
    return json;
}

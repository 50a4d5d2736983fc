// The ABB access-control intake (see abbmac_intake.h).
//
// The plant code is a secret of the installation: no line here carries it,
// nor the programmer's answers, which hold the tag's own.
#include "abbmac_intake.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "fsmcore_client.h"
#include "abbmac_actions.h"
#include "abbmacutil.h"
#include "db_select.h"
#include "dbsettings_core.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "object_loading.h"
#include "related_events.h"
#include "response_rows.h"
#include "servant_wait.h"
#include "sql_quote.h"
#include "logging.h"
#include "whole_number.h"
#include "process_kit.h"

namespace {

// ---- Tag read ---------------------------------------------------------------------------

constexpr const char* kReadHead = "FSMCoreFunctions->fsm_abbmacreadtagdata";
constexpr std::string_view kTagRead = "ABBTAGREAD";
constexpr std::string_view kTagReadResponse = "ABBTAGREADRESPONSE";
constexpr time_t kTagReadExpiry = 5;
// The programmer's command object takes this value as "send the data of the
// tag lying on you".
constexpr std::string_view kReadTagCommand = "78";
constexpr int kAnswerTooShort = 31;

const std::vector<std::string> kReadFailed = {
    "Invalid-TagNumber",    "Invalid-TagType",           "Invalid-TagTypeOptionals", "Invalid-TagPlantCode",
    "Invalid-IsBlank",      "Invalid-HasValidPlantCode", "Invalid-ExpireDateTime",   "Invalid-IsPresent",
};

void log_read_not_sent(long id, std::string_view name, int rc) {
    error("%s error processing object id %ld: cannot send request '%s' onto fsmcommand socket. The return value is %d",
          kReadHead, id, std::string(name).c_str(), rc);
}

// Which of the programmer's two answers: each datagram starts with its mark.
enum class Answer { First, Second };

bool marked_as(const hvrad_response& r, Answer which) {
    return lineproto::equals_nocase(std::string_view(r.Parameters).substr(0, 2), which == Answer::First ? "D8" : "D9");
}
// A datagram marked as the other answer is left for that one: the two may be
// stored in either order, as each telegram is checked in a servant of its own.
bool may_be(const hvrad_response& r, Answer which) {
    return lineproto::equals_nocase(r.Type, kTagReadResponse) && !marked_as(r, which == Answer::First ? Answer::Second : Answer::First);
}

// The programmer answers a tag read with two datagrams back to back. The
// check of EIB requests stores a telegram for a pending tag read and for one
// answered but not yet taken (see eib_datagrams.cpp); so the second request
// is registered before the first goes with its answer, and no moment passes
// in which the second datagram finds nothing to answer. SIGCONT is held from
// before the first request until the read ends, so that no resume is lost
// whichever order the answers come in.
class TagAnswers {
public:
    TagAnswers(long programmer, long acc14) : programmer_(programmer), acc14_(acc14) {}

    // INSERTREQUEST for the next answer, with a fresh life; the code.
    int open() {
        expire_ = time(nullptr) + kTagReadExpiry;
        const int rc =
            insert_pending_request(acc14_, kTagRead, expire_, getpid(), std::to_string(acc14_), &open_request_);
        if (rc != 0) log_read_not_sent(programmer_, fsmreq::INSERTREQUEST, rc);
        return rc;
    }

    // Waits for the answer and takes it: 0 with its datagram, or the code.
    // The second answer may already have been stored while the first was
    // taken: then it is read before any wait.
    int take(Answer which, std::string& datagram) {
        const bool resumed = which == Answer::Second && second_stored_ ? true : wait();
        std::chrono::milliseconds pause{1};
        for (;;) {
            auto read = read_hvradresponses(
                {.object_id = acc14_, .type = kTagReadResponse, .status_id = kResponseWaiting, .oldest_first = true},
                "fsm_abbmacreadtagdata", programmer_);
            if (read.outcome == ResponseOutcome::QueryFailed) return FSMC_DATABASE_FAILED;
            if (read.outcome == ResponseOutcome::SplitFailed) return FSMC_ROWS_NOT_PARSABLE;
            if (read.outcome == ResponseOutcome::Rows) {
                verbose_info("[hvrad] Founded %d RESPONSE: Manage them one by one",
                             static_cast<int>(read.responses.size()));
                if (const int rc = taken(read.responses, which, datagram); rc != kNotTaken) return rc;
            }
            if (!resumed || time(nullptr) > expire_) {
                verbose_info("[hvrad] No RESPONSE matching with object id = %ld, replying timeout to client...",
                             acc14_);
                return FSMC_NO_ANSWER;
            }
            // Resumed for the other answer, or before this one reached the
            // database: the request lives on, and the next resume or a short
            // pause brings the next read.
            hold_.wait_for(pause);
            pause = std::min(pause * 2, kLongestPause);
        }
    }

private:
    static constexpr int kNotTaken = -1;
    static constexpr std::chrono::milliseconds kLongestPause{50};

    bool wait() {
        const bool resumed = hold_.wait(expire_);
        verbose_info("[hvrad] Process %i resumed, check for responses and reply to client for object id %d", getpid(),
                     static_cast<int>(programmer_));
        verbose_info("[hvrad] Checking for response matching with: ObjId->'%ld', Type->'%s'", acc14_,
                     std::string(kTagRead).c_str());
        return resumed;
    }

    // The first stored datagram that may be `which`, deleted with its
    // request (a delete that fails tries the next one): 0, kNotTaken, or the
    // code of a second request that could not be registered.
    int taken(const hvrad_recordarray<hvrad_response>& responses, Answer which, std::string& datagram) {
        bool second = false;
        for (const auto& r : responses)
            second = second || (r && lineproto::equals_nocase(r->Type, kTagReadResponse) && marked_as(*r, Answer::Second));
        for (const auto& r : responses) {
            if (!r || !may_be(*r, which)) continue;
            if (which == Answer::First && !second && !second_open_) {
                if (open() != 0) return FSMC_DATABASE_FAILED;
                second_open_ = true;
            }
            // The second answer may hang on the first request, gone with the
            // first answer; the request still open goes with it instead.
            const long request = which == Answer::First ? r->Request_Id : open_request_;
            const int rc = send_core_request(fsmreq::DELETEREQUESTRESPONSE,
                                             {std::to_string(request), std::to_string(r->Id)});
            if (rc != 0) {
                log_read_not_sent(programmer_, fsmreq::DELETEREQUESTRESPONSE, rc);
                continue;
            }
            datagram = r->Parameters;
            if (which == Answer::First) second_stored_ = second;
            return 0;
        }
        return kNotTaken;
    }

    const long programmer_;
    const long acc14_;
    ServantWait hold_;
    time_t expire_ = 0;
    long open_request_ = -1;
    bool second_open_ = false;
    bool second_stored_ = false;
};

const char* short_line(AbbTagField field) {
    switch (field) {
        case AbbTagField::TagNumber: return "cannot decode D8 datagram coming from mac for tag number";
        case AbbTagField::Type: return "cannot decode D8 datagram coming from mac for type, isblank and typeoptionals";
        case AbbTagField::PlantCode: return "cannot decode D8 datagram coming from mac for plantcode";
        case AbbTagField::Year: return "cannot decode D8 datagram coming from mac for expiration year";
        case AbbTagField::Month: return "cannot decode D9 datagram coming from mac for expiration month";
        case AbbTagField::Day: return "cannot decode D9 datagram coming from mac for expiration day";
        case AbbTagField::Hour: return "cannot decode D9 datagram coming from mac for expiration hour";
        case AbbTagField::Minute: return "cannot decode D9 datagram coming from mac for expiration minute";
        case AbbTagField::None: break;
    }
    return "";
}

// ---- Transit and room status ----------------------------------------------------------------

constexpr const char* kTransit = "fsm_checkabbmactransit";
constexpr const char* kRoom = "fsm_checkabbmacroomstatus";

// A whole decimal number of a row; logged with the field's name when it is not one.
std::optional<long> row_number(const char* handler, const char* field, const std::string& text) {
    const NumberRead n = whole_number(text, NumberRule::StrtolLong);
    if (n) return static_cast<long>(n.value);
    error("FSMCoreFunctions->%s strtol with error '%s' converting numeric field '%s' from '%s'", handler,
          strerror(n.errno_value()), field, text.c_str());
    return std::nullopt;
}

// How a device's role words the lines of its check.
struct MacRole {
    const char* check;     // "[hvrad] Checking for ABB-MAC <check> on: ..."
    const char* role;      // "... passed on mac device (<role>) ..."
    const char* meanings;  // what the validation bit's values mean
    int device_type;
};
constexpr MacRole kReader{"transit", "READER", "0 AccessDenied, 1 AccessGranted", ABBMAC_READER};
constexpr MacRole kPocket{"room status", "POCKET", "0 PutOn, 1 TakeOff", ABBMAC_POCKET};

// The four parameters of both checks, announced as they arrive.
struct MacEvent {
    const MacRole& kind;
    std::string group_address;
    std::string object_id;
    std::string payload;
    std::string parent;  // the ACC14 object of the device
    long parent_id = 0;  // as the log lines give it
    int tag = 0;
    int validation = 0;

    MacEvent(const fsmcodec::Slots& params, const MacRole& role)
        : kind(role),
          group_address(params[0].view()),
          object_id(params[1].view()),
          payload(params[2].view()),
          parent(params[3].view()),
          parent_id(static_cast<long>(whole_number(parent, NumberRule::LeadingLong).value)) {
        verbose_info("[hvrad] Checking for ABB-MAC %s on: GroupAddress->'%s', ObjectId->'%s', Payload->'%s', "
                     "ParentObjectId->'%s'",
                     kind.check, group_address.c_str(), object_id.c_str(), payload.c_str(), parent.c_str());
    }

    void read_badge() {
        tag = get_mactagid(payload);
        validation = get_macvalidationbit(payload, kind.device_type);
        verbose_info("[hvrad] Tag %d passed on mac device (%s) with validation %d (%s)", tag, kind.role, validation,
                     kind.meanings);
    }
};

struct MacDevice {
    long id = -1;
    std::string id_text;
    std::string track_flag;
};

enum class DeviceFound { Found, None, QueryFailed, SplitFailed, Several, BadId };

// The ABB_MACDEVICE whose MSP ends with the event's ACC14 object.
DeviceFound find_device(const char* handler, const MacEvent& event, MacDevice& device) {
    const std::string query = "SELECT O.ID, O.TRACK_FLAG FROM HVRAD_OBJECT O WHERE O.MSP LIKE '%;" +
                              escape_sqlquotes(event.parent) + "' AND O.TYPE = 'ABB_MACDEVICE';";
    queryrows rows;
    switch (select_rows_logged(
        query, 2, rows,
        {error_line("FSMCoreFunctions->%s error: make_DBManager_local_query failed retrieving mac device of "
                    "hvrad_object id %ld (ACC14)",
                    handler, event.parent_id),
         verbose_info_line("[hvrad] No MAC DEVICE matching with ACC14 object id = %ld", event.parent_id),
         error_line("FSMCoreFunctions->%s error processing object id %ld: dbmanager_parse_query_rows failed", handler,
                    event.parent_id)},
        DataRow::Needed)) {
        case SelectOutcome::QueryFailed: return DeviceFound::QueryFailed;
        case SelectOutcome::NoRows: return DeviceFound::None;
        case SelectOutcome::SplitFailed: return DeviceFound::SplitFailed;
        case SelectOutcome::Rows: break;
    }
    if (rows.nrows > 2) {
        error("FSMCoreFunctions->%s error: more than one MacDevice object for same ACC14 object found on database, "
              "check data",
              handler);
        return DeviceFound::Several;
    }
    device.id_text = rows.value(1, 0);
    device.track_flag = rows.value(1, 1);
    const auto id = row_number(handler, "ObjectID", device.id_text);
    if (!id) return DeviceFound::BadId;
    device.id = *id;
    return DeviceFound::Found;
}

// INSERTTRACKMESSAGE of `id` now, with `optionals` as its sixth value; false (logged) when refused.
bool track(const char* handler, long id, const std::string& value, const std::string& optionals) {
    std::vector<std::string> slots = track_message(id, value, time(nullptr));
    slots[5] = optionals;
    return fsmcore_logged(send_core_request(fsmreq::INSERTTRACKMESSAGE, slots),
                          "FSMCoreFunctions->%s error processing object id %ld: cannot send request '%s' onto "
                          "fsmcommand socket. The return value is %d",
                          handler, id, fsmreq::INSERTTRACKMESSAGE.data()) == 0;
}

bool track_flag_set(const char* handler, const MacDevice& device) {
    const auto flag = row_number(handler, "TrackFlag", device.track_flag);
    return flag && *flag == 1;
}

// A time-slot object of the transit: none, one (its value and id), or an end.
struct SlotObject {
    enum Found { None, One, End } found = None;
    std::string id;
    std::string value;

    static SlotObject ending() { return {End, {}, {}}; }
};

// `query` for one object whose two first columns are ID and CURRENT_VALUE.
// `not_sent` and `several` are the lines of their failures, `subject` the
// bracketed name of the split failure.
SlotObject slot_object(const std::string& query, int columns, long log_id, const std::string& not_sent,
                       const std::string& several, const char* subject) {
    queryrows rows;
    switch (select_rows_logged(query, columns, rows,
                               {{LineLevel::Error, not_sent},
                                {},
                                error_line("FSMCoreFunctions->%s error processing object id %ld: "
                                           "dbmanager_parse_query_rows failed %s",
                                           kTransit, log_id, subject)},
                               DataRow::Needed)) {
        case SelectOutcome::QueryFailed:
        case SelectOutcome::SplitFailed: return SlotObject::ending();
        case SelectOutcome::NoRows: return {SlotObject::None, {}, {}};
        case SelectOutcome::Rows: break;
    }
    if (rows.nrows > 2) {
        error("%s", several.c_str());
        return SlotObject::ending();
    }
    return {SlotObject::One, rows.value(1, 0), rows.value(1, 1)};
}

// The device's one child through a relation whose OPTIONAL names `element`;
// `retrieving` and `several` name it in the failure lines.
SlotObject device_child(const MacDevice& device, const char* columns, int count, const char* element,
                        const char* retrieving, const char* several, const char* subject) {
    const std::string head = std::string("FSMCoreFunctions->") + kTransit;
    const std::string id = std::to_string(device.id);
    return slot_object(std::string("SELECT ") + columns +
                           " FROM HVRAD_OBJECT O, HVRAD_OBJECT_RELATION RO WHERE RO.PARENTOBJ_ID = '" + id +
                           "' AND RO.CHILDOBJ_ID = O.ID AND RO.OPTIONAL LIKE '%" + element + "%';",
                       count, device.id,
                       head + " error: make_DBManager_local_query failed retrieving " + retrieving +
                           " of hvrad_object id " + id + " (MACDEVICE)",
                       head + " error: more than one " + several + " for same MacDevice <" + id +
                           "> object found on database, check data",
                       subject);
}

// The transit's result after the time-slot flags; none ends the check.
std::optional<int> transit_result(const MacDevice& device, int tag, int validation) {
    const std::string head = std::string("FSMCoreFunctions->") + kTransit;
    const SlotObject user = slot_object(
        "SELECT O.ID, O.CURRENT_VALUE FROM HVRAD_OBJECT O, HVRAD_OBJECT_RELATION RO WHERE RO.OPTIONAL LIKE "
        "'%tag_complex_element=time_slot_enable_flag_user%' AND RO.CHILDOBJ_ID = O.ID AND RO.PARENTOBJ_ID = (SELECT "
        "OO.ID                        FROM HVRAD_OBJECT OO                        WHERE OO.TYPE='ABB_TAGDEVICE'      "
        "                  AND OO.MSP='" +
            std::to_string(tag) + "' );",
        2, device.id,
        head + " error: make_DBManager_local_query failed retrieving timeslot enable flag of hvrad_object id " +
            std::to_string(device.id) + " (MACDEVICE)",
        head + " error: more than one TimeSlot enable flag object for same TagDevice <" + std::to_string(tag) +
            "> object found on database, check data",
        "(timeslot_enable as user)");
    if (user.found == SlotObject::End) return std::nullopt;
    if (user.found == SlotObject::One) {
        const auto value = row_number(kTransit, "CurrentValue", user.value);
        return value && *value == 0 ? 2 : validation;
    }
    verbose_info("[hvrad] No TimeSlot enable flag matching with TagDevice number = %d, continue checking for "
                 "MacDevice...",
                 tag);
    const SlotObject room = device_child(device, "O.ID, O.CURRENT_VALUE", 2,
                                         "tag_complex_element=time_slot_enable_flag_room", "timeslot enable flag",
                                         "TimeSlot enable flag object", "(timeslot_enable as room)");
    if (room.found == SlotObject::End) return std::nullopt;
    if (room.found == SlotObject::None) {
        verbose_info("[hvrad] No TimeSlot enable flag matching with MacDevice object id = %ld", device.id);
        return validation;
    }
    const auto value = row_number(kTransit, "CurrentValue", room.value);
    return value && *value == 0 ? 3 : validation;
}

// Result 1 opens the door: the device's opener is set to 1. False ends the check.
bool open_door(const MacDevice& device) {
    const SlotObject opener =
        device_child(device, "O.ID, O.CURRENT_VALUE, O.TYPE", 3, "tag_complex_element=time_slot_actuation",
                     "timeslot actuation object", "TimeSlot actuation object object", "(timeslot_actuation as room)");
    if (opener.found == SlotObject::End) return false;
    if (opener.found == SlotObject::None) {
        verbose_info("[hvrad] No TimeSlot actuation object matching with MacDevice object id = %ld", device.id);
        return true;
    }
    const auto id = row_number(kTransit, "ObjectID", opener.id);
    if (!id) return true;
    return fsmcore_logged(
               send_runonelement(std::to_string(*id), "SETVALUE", "1", "NO-OPTIONALS", "NO-HASHCODE", "NO-CALLERID"),
               "FSMCoreFunctions->%s error processing object id %ld: cannot send request '%s' onto fsmcommand socket "
               "for actuation object <%ld>. The return value is %d",
               kTransit, device.id, fsmreq::SERVICE_RUNONELEMENT.data(), *id) == 0;
}

// The room of a card holder: the parent through an ACCESSABB_ENVIRONMENT_RELATION.
std::unique_ptr<hvrad_object> find_room(const MacDevice& device) {
    queryrows rows;
    if (select_rows_logged(
            "SELECT RO.PARENTOBJ_ID FROM HVRAD_OBJECT_RELATION RO WHERE RO.CHILDOBJ_ID = '" +
                escape_sqlquotes(device.id_text) + "' AND RO.RELATION_WEB_TIPOLOGY = 'ACCESSABB_ENVIRONMENT_RELATION';",
            1, rows,
            {error_line("FSMCoreFunctions->%s error: make_DBManager_local_query failed retrieving environment of "
                        "hvrad_object id %ld (MACDEVICE)",
                        kRoom, device.id),
             verbose_info_line("[hvrad] No ENVIRONMENT matching with ABB MAC Device (POCKET) object id = %s",
                               device.id_text.c_str()),
             error_line("FSMCoreFunctions->%s error processing object id %ld: dbmanager_parse_query_rows failed",
                        kRoom, device.id)},
            DataRow::Needed) != SelectOutcome::Rows)
        return nullptr;
    if (rows.nrows > 2) {
        error("FSMCoreFunctions->%s error: more than one Environment object for same ABB MAC Device (POCKET) object "
              "found on database, check data",
              kRoom);
        return nullptr;
    }
    const int64_t id = validate_hvradobject_id(rows.value(1, 0));
    if (id < 0) return nullptr;
    std::unique_ptr<hvrad_object> room;
    if (find_hvradobject_by_id(id, room) != FSMC_SUCCESS) return nullptr;
    return room;
}

bool parameter_count(int connection, int count, const char* handler) {
    if (count == 4) return true;
    error("FSMCoreFunctions->%s error too few or too much parameters, GroupAddress, ObjectId, Payload, ParentObjectId "
          "are needed",
          handler);
    fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
    return false;
}

}  // namespace

int answer_read_failure(int connection, int code) { return fsmcore_response(connection, code, kReadFailed); }

// ---- SERVICE_ABBMACREADTAGDATA ------------------------------------------------------------------

int fsm_abbmacreadtagdata(int connection, int /*count*/, const fsmcodec::Slots& params, int /*waittime*/) {
    const int64_t id = validate_hvradobject_id(params[0].str());
    if (id < 0 || id > INT32_MAX) return answer_read_failure(connection, FSMC_WRONG_PARAMETER_COUNT);
    const long programmer_id = static_cast<long>(id);
    std::unique_ptr<hvrad_object> programmer;
    if (const int rc = find_hvradobject_by_id(id, programmer); rc != FSMC_SUCCESS)
        return answer_read_failure(connection, rc);
    verbose_info("[hvrad] Read operation on object '%d'... ", static_cast<int>(programmer_id));
    long acc1 = 0, acc14 = 0;
    if (validate_abbmacdevice_mspvalue(programmer->Msp, acc1, acc14) != 0) {
        error("%s error processing object id %ld: validate_abbmacdevice_mspvalue failed retriving information about "
              "ACC1, ACC14 of mac device",
              kReadHead, programmer_id);
        return answer_read_failure(connection, FSMC_DATABASE_FAILED);
    }
    // No built-in plant code: a tag read must say whether the tag belongs to
    // this installation, and a default would make that answer up.
    int plant_code = 0;
    std::string plant_text;
    if (const int rc = retrive_abbmac_plantcode(ghvra_abbmacconf_table, plant_code, plant_text); rc != 0) {
        error("%s error processing object id %ld: retrive_abbmac_plantcode failed retriving information about "
              "plantcode",
              kReadHead, programmer_id);
        return fsmcore_response(connection, rc);
    }

    TagAnswers answers(programmer_id, acc14);
    if (answers.open() != 0) return answer_read_failure(connection, FSMC_DATABASE_FAILED);
    prockit::short_pause(std::chrono::microseconds{5});
    const std::string acc1_text = std::to_string(acc1);
    if (const int rc = fsmcore_logged(
            send_runonelement(acc1_text, "SETVALUE", kReadTagCommand, "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"),
            "%s error processing object id %ld: cannot send request '%s' onto fsmcommand socket for EIBOBJECT object "
            "'%s'. The return value is %d",
            kReadHead, programmer_id, fsmreq::SERVICE_RUNONELEMENT.data(), acc1_text.c_str());
        rc != 0) {
        return answer_read_failure(connection, rc);
    }
    std::string d8, d9;
    if (const int rc = answers.take(Answer::First, d8); rc != 0) return answer_read_failure(connection, rc);
    if (const int rc = answers.take(Answer::Second, d9); rc != 0) return answer_read_failure(connection, rc);

    const AbbTagData tag = abbmac_decode_tagdata(d8, d9);
    if (tag.short_at != AbbTagField::None) {
        error("%s error %s", kReadHead, short_line(tag.short_at));
        return answer_read_failure(connection, kAnswerTooShort);
    }
    long tag_object = -1;
    const bool present = tag.tag_number <= INT32_MAX &&
                         retrieve_abbtagidfromtagnumber(static_cast<int>(tag.tag_number), tag_object) == 0;
    const int sent = fsmcore_response(connection, FSMC_SUCCESS,
                                      {std::to_string(tag.tag_number), tag.type, tag.options,
                                       std::to_string(tag.plant_code), tag.blank ? "1" : "0",
                                       tag.plant_code == plant_code ? "1" : "0", tag.expiry(),
                                       present ? std::to_string(tag_object) : "-1"});
    verbose_info("[hvrad] Executed READ operation on ABB TagProgrammerDevice Id = '%d'", static_cast<int>(programmer_id));
    return sent;
}

// ---- CHECKABBMACTRANSIT -------------------------------------------------------------------------

int fsm_checkabbmactransit(int connection, int count, const fsmcodec::Slots& params) {
    if (!parameter_count(connection, count, kTransit)) return FSMC_WRONG_PARAMETER_COUNT;
    MacEvent event(params, kReader);
    if (validate_hvradobject_id(event.object_id) < 0) return fsmcore_response(connection, FSMC_INVALID_VALUE);
    event.read_badge();
    const int tag = event.tag;
    MacDevice device;
    switch (find_device(kTransit, event, device)) {
        case DeviceFound::Found: break;
        case DeviceFound::None: return fsmcore_response(connection, FSMC_SUCCESS);
        case DeviceFound::SplitFailed: return fsmcore_response(connection, FSMC_ROWS_NOT_PARSABLE);
        case DeviceFound::QueryFailed:
        case DeviceFound::Several:
        case DeviceFound::BadId: return fsmcore_response(connection, FSMC_DATABASE_FAILED);
    }
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);
    const bool tracked = track_flag_set(kTransit, device);

    const auto result = transit_result(device, tag, event.validation);
    if (!result) return sent;
    if (*result == 1) {
        if (!open_door(device)) return sent;
    } else {
        verbose_info("[hvrad] No TimeSlot enable flag is <%d>, do not actuate the dooropener for MacDevice %ld (if "
                     "any)",
                     *result, device.id);
    }
    if (tracked) track(kTransit, device.id, std::to_string(tag), std::to_string(*result));
    else
        verbose_info("[hvrad] Track flag not set for MAC DEVICE (READER) matching with ACC14 object id = %ld",
                     event.parent_id);
    return sent;
}

// ---- CHECKABBMACROOMSTATUS ----------------------------------------------------------------------

int fsm_checkabbmacroomstatus(int connection, int count, const fsmcodec::Slots& params) {
    if (!parameter_count(connection, count, kRoom)) return FSMC_WRONG_PARAMETER_COUNT;
    MacEvent event(params, kPocket);
    event.read_badge();
    const int tag = event.tag;
    const int validation = event.validation;
    const int sent = fsmcore_response(connection, FSMC_SUCCESS);

    MacDevice device;
    if (find_device(kRoom, event, device) != DeviceFound::Found) return sent;
    if (track_flag_set(kRoom, device)) track(kRoom, device.id, std::to_string(tag), std::to_string(validation));
    else
        verbose_info("[hvrad] Track flag not set for MAC DEVICE (POCKET) matching with ACC14 object id = %ld",
                     event.parent_id);

    const std::unique_ptr<hvrad_object> room = find_room(device);
    if (!room) return sent;
    const long room_id = room->Id;
    int current = 0;
    if (abbmac_evaluate_currentroomstatus(room->Current_Value, current) != 0)
        error("FSMCoreFunctions->%s error processing abbmac_evaluate_currentroomstatus for Current_Value '%s', setting "
              "default value 'NOT-ASSIGNED'",
              kRoom, room->Current_Value.c_str());
    int tipology = 0;
    if (abbmac_evaluate_badgetipology(tag, tipology) != 0) {
        error("FSMCoreFunctions->%s error processing abbmac_evaluate_badgetipology for Tag Number %d", kRoom, tag);
        return sent;
    }
    // Where a badge cannot move the room (a guest while the master card is
    // in), the room stays as it is. Starting from 0 instead would write 0
    // over the room and over the status the master card keeps for its
    // return, which its TakeOff would then bring back.
    int future = current;
    abbmac_evaluate_futureroomstatus(current, tag, tipology, validation, future);
    if (future == current) {
        verbose_info("[hvrad] Automatisms ignored due to room status unchanged for environment object id %ld",
                     room_id);
        return sent;
    }
    // A master card taken off: back to the status it interrupted.
    if (future == 6) current = room->Status_Id;
    const std::string current_text = std::to_string(current);
    const std::string future_text = std::to_string(future);
    if (fsmcore_logged(send_core_request(fsmreq::UPDATEABBMACENVIRONMENTOBJECTSTATUS,
                                         {std::to_string(room_id), current_text, future_text}),
                       "FSMCoreFunctions->%s error processing object id %ld: cannot send request '%s' onto fsmcommand "
                       "socket. The return value is %d",
                       kRoom, room_id, fsmreq::UPDATEABBMACENVIRONMENTOBJECTSTATUS.data()) != 0) {
        return sent;
    }
    if (room->Track_Flag != 0 && !track(kRoom, room_id, future_text, current_text)) return sent;

    FiringPolicy policy;
    policy.handler = kRoom;
    policy.log_id = room_id;
    policy.condition = ConditionRule::Equality;
    policy.condition_value = future_text;
    policy.ignored_line_names_value = true;
    policy.unset_optional = "NO-VALUE";
    policy.take = [](const hvrad_object_relation& r) {
        return r.Web_Tipology == "LOGIC_IMPLICIT_RELATION" || r.Web_Tipology == "LOGIC_CONDITION_RELATION" ||
               r.Web_Tipology == "LOGIC_RELATION";
    };
    fire_related_objects(room_id, event.payload, policy);
    return sent;
}

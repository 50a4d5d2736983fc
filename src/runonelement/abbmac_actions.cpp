// The ABB access-control actions: a door reader's datagram (140), the device
// operations (400 to 407), badge programming and blanking (450, 451) and a
// room's status (460).
//
// A device is reached through two EIB objects of its own, ACC1 (one-byte
// commands) and ACC14 (14-byte datagrams). Every device command is a
// SERVICE_RUNONELEMENT on one of them, so it reaches the bus through the EIB
// object action and comes back once that has answered; the pauses between
// commands give the device its time. A failed command ends the action where
// it is: what was sent stays sent, and the caller learns it from the code.
//
// The plant code is a secret of the installation: no line here carries it,
// nor a datagram that holds it.
#include "abbmac_actions.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "abbmac_datagrams.h"
#include "abbmacutil.h"
#include "core_send.h"
#include "dbsettings_core.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "object_loading.h"
#include "related_events.h"
#include "response_rows.h"
#include "runonelement.h"
#include "servant_wait.h"
#include "user_log.h"
#include "logging.h"
#include "whole_number.h"
#include "process_kit.h"

namespace {

// Turns a request on an access-control object into commands for its device or updates for the
// core, and answers the caller with a result code. A device action first resolves ACC1 and ACC14
// through the validators, checks the stored fields it needs, and only then hands a list of
// commands to send_commands. A helper that takes the request and returns false has already
// replied, so its caller must return without a second reply; finish gives the reply of success.
// The firmware check also waits for a stored response, and the room action fires the related
// objects after its reply.
constexpr useconds_t kPause = 350000;
// Seconds, added to time(nullptr). That clock counts whole seconds, so the expiry lies between 4
// and 5 seconds ahead of the real moment.
constexpr time_t kFirmwareExpiry = 5;
constexpr std::string_view kFirmwareRequest = "ABBMACCHECKFIRMWAREVERSION";
// Used twice by the firmware check: to query the stored responses, and to test each row again
// before it is deleted.
constexpr std::string_view kFirmwareResponse = "ABBMACCHECKFIRMWAREVERSIONRESPONSE";

// The sizes are compared first because strncasecmp looks at no more than a.size() characters:
// without that test "WL" would equal "WLX". With it "wl" equals "WL" and nothing longer does.
bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The whole text as a decimal number of 32 bits (blanks and sign before it).
NumberRead decimal(std::string_view text) { return whole_number(text, NumberRule::Strtol32); }

// Returns true when the text is refused, so a validator returns -1 on true. Only a text of no
// characters counts: a single blank passes on to the validator's own checks.
bool null_or_empty(const char* validator, const std::string& text) {
    if (!text.empty()) return false;
    error("FSMCoreFunctions->%s error: value parameter is null or empty", validator);
    return true;
}


// Only logs; the caller still owes the reply with its own code.
void log_check_failed(const RoeRequest& request, const char* what) { error("%s %ld: %s", kRoeErrorHead, request.object_id, what); }

// ---- Device commands ------------------------------------------------------------------

struct Command {
    // An object id, not a bus address: send_commands writes it as the first parameter of the
    // request.
    long target;  // the ACC1 or ACC14 object
    std::string value;
    // Whether kPause follows the command. With false the next command, or the reply, goes out at
    // once.
    bool pause = true;
};

// Sends the commands in order; the first that fails is logged and replied
// with its code, and false ends the action.
bool send_commands(const RoeRequest& request, const std::vector<Command>& commands) {
    // The order of the vector is the order on the device, and a command is sent only after the one
    // before it returned 0. With three commands and a failure in the second, the third is never
    // sent and the caller gets the second's code.
    for (const Command& c : commands) {
        const std::string target = std::to_string(c.target);
        // The command's value is left out of this text on purpose: it can be the datagram that
        // holds the plant code.
        const int rc = fsmcore_logged(
            roe_send_to_core(fsmreq::SERVICE_RUNONELEMENT,
                             {target, "SETVALUE", c.value, "NO-OPTIONALS", "NO-HASHCODE", "SERVICE"},
                             "fsm_servicerunonelement", request.object_id),
            "%s %ld: cannot send request '%s' onto fsmcommand socket for EIBOBJECT object '%s'. The return value is %d",
            kRoeErrorHead, request.object_id, fsmreq::SERVICE_RUNONELEMENT.data(), target.c_str());
        if (rc != 0) {
            roe_reply(request, rc);
            return false;
        }
        // The pause also follows the last command unless its flag says otherwise, so a single
        // command with the default flag holds the reply back by 350000 microseconds, 0.35 seconds.
        if (c.pause) usleep(kPause);
    }
    return true;
}

// INSERTTRACKMESSAGE with the action's own sixth value.
int record_track(long object_id, const std::string& value, const std::string& sixth) {
    // track_message fills the slots for a value recorded now, and index 5, the sixth slot, is then
    // overwritten, so the vector must have at least six. A failure is logged here but not replied:
    // the reader action has replied already, while the room action replies with the returned code.
    std::vector<std::string> slots = track_message(object_id, value, time(nullptr));
    slots[5] = sixth;
    const int rc = send_core_request(fsmreq::INSERTTRACKMESSAGE, slots);
    if (rc != 0) roe_log_not_sent(object_id, fsmreq::INSERTTRACKMESSAGE, rc);
    return rc;
}

// The exact comparison is enough because validate_abbmacdevice_minvalvalue stores its own
// upper-case word: a row with "wl" arrives here as "WL". "NL" and whatever else is not one of the
// two words fall to NoList.
AbbStrategy strategy_of(const std::string& word) {
    if (word == "WL") return AbbStrategy::WhiteList;
    if (word == "BL") return AbbStrategy::BlackList;
    return AbbStrategy::NoList;
}

// The device's ACC1 and ACC14; false after replying 13.
bool device_objects(const RoeRequest& request, long& acc1, long& acc14) {
    // Both ids come out of the Msp field of the request's own object. For a badge action that
    // object is the badge, so those actions go through programmer() instead.
    if (validate_abbmacdevice_mspvalue(request.object->Msp, acc1, acc14) == 0) return true;
    log_check_failed(request, "validate_abbmacdevice_mspvalue failed retriving information about ACC1, ACC14 of mac "
                              "device");
    roe_reply(request, FSMC_DATABASE_FAILED);
    return false;
}

// On true, strategy is one of "WL", "BL" and "NL" in upper case, ready for strategy_of. On false
// the reply has gone out.
bool device_strategy(const RoeRequest& request, std::string& strategy) {
    if (validate_abbmacdevice_minvalvalue(request.object->Min_Value, strategy) == 0) return true;
    log_check_failed(request, "validate_abbmacdevice_minvalvalue failed retriving information about ACCESS STRATEGY "
                              "of mac device");
    roe_reply(request, FSMC_DATABASE_FAILED);
    return false;
}

// The programmer named by `id_text`; false after replying 13.
bool programmer(const RoeRequest& request, const std::string& id_text, long& acc1, long& acc14) {
    // The validator may return -1 or the code of a failed object lookup; the caller gets
    // FSMC_DATABASE_FAILED for either.
    if (validate_abbmacdevice_astagprogrammer(id_text, acc1, acc14) == 0) return true;
    log_check_failed(request, "validate_abbmacdevice_astagprogrammer failed retriving information about ACC1, ACC14 "
                              "of mac device");
    roe_reply(request, FSMC_DATABASE_FAILED);
    return false;
}

// The plant code; false after replying the reader's code.
bool plant_code(const RoeRequest& request, int& code) {
    // Filled by the reader as the code's text and used no further, so that the secret reaches no
    // line of the log from here.
    std::string text;
    const int rc = retrive_abbmac_plantcode(ghvra_abbmacconf_table, code, text);
    if (rc == 0) return true;
    log_check_failed(request, "retrive_abbmac_plantcode failed retriving information about plantcode");
    roe_reply(request, rc);
    return false;
}

// The two blank datagrams must precede "163", which closes badge programming in the same way. The
// last command has no pause, so the sequence pauses twice, 0.7 seconds in all.
std::vector<Command> blank_commands(long acc1, long acc14) {
    return {{acc14, abbmac_blank_datagram(1)}, {acc14, abbmac_blank_datagram(2)}, {acc1, "163", false}};
}

// closing is used as a format and must hold exactly one %d, for which the id is narrowed to int.
// Call it once, as the last step, after every command has succeeded.
void finish(const RoeRequest& request, const char* closing) {
    roe_reply(request, FSMC_SUCCESS);
    verbose_info(closing, static_cast<int>(request.object_id));
}

// The tag list operations 404 and 405.
void tag_list(RoeRequest& request, bool insert) {
    // Nothing is sent until the device, its strategy and the tag number have all been checked, so
    // a refused request leaves the device's lists as they were.
    long acc1 = 0, acc14 = 0;
    std::string strategy;
    if (!device_objects(request, acc1, acc14) || !device_strategy(request, strategy)) return;
    // This rule refuses an empty payload, which decimal() would read as tag 0. " 42" is taken as
    // 42, "42x" is refused for the character that follows, and "3000000000" is beyond 32 bits.
    const NumberRead tag = whole_number(request.param(ROE_PAYLOAD), NumberRule::Strtol32NotEmpty);
    if (!tag) {
        log_check_failed(request, "cannot validate action value parameter as valid tag number for mac device");
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    const AbbStrategy list = strategy_of(strategy);
    // Must come before the datagram is built: the tag is written to either the white or the black
    // list, and a NO-LIST device names neither.
    if (list == AbbStrategy::NoList) {
        error("%s %ld: cannot %s tag number %d for mac device with access strategy NO-LIST", kRoeErrorHead, request.object_id,
              insert ? "insert" : "delete", static_cast<int>(tag.value));
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    const std::string datagram =
        insert ? abbmac_inserttag_datagram(list, tag.value) : abbmac_deletetag_datagram(list, tag.value);
    if (!send_commands(request, {{acc14, datagram}})) return;
    finish(request, insert ? "[hvrad] Executed INSERTTAGTOMAC operation on ABB MacDevice Id = '%d'"
                           : "[hvrad] Executed DELETETAGTOMAC operation on ABB MacDevice Id = '%d'");
}

// The badge fields of 450; false after replying 13.
bool badge_fields(const RoeRequest& request, AbbTagProgram& tag) {
    // Checks every field before it writes one: tag is filled only at the end, so a false return
    // leaves it unchanged. The tag group and the plant code are not set here; the caller adds
    // them.
    const hvrad_object& badge = *request.object;
    int number = 0;
    if (validate_abbtagdevice_mspvalue(badge.Msp, number) != 0) {
        log_check_failed(request, "validate_abbtagdevice_mspvalue failed retriving information about TAG NUMBER of "
                                  "tag device");
        roe_reply(request, FSMC_DATABASE_FAILED);
        return false;
    }
    struct tm expiry {};
    if (validate_abbtagdevice_minvalvalue(badge.Min_Value, expiry) != 0) {
        log_check_failed(request, "validate_abbtagdevice_minvalvalue failed retriving information about EXPIRE "
                                  "DATETIME of tag device");
        roe_reply(request, FSMC_DATABASE_FAILED);
        return false;
    }
    // The datagram has one byte for the year after 2000.
    const int year = expiry.tm_year + 1900;
    // tm_year counts from 1900, so 126 becomes 2026. The year 2255 is 255 after 2000, the most one
    // byte holds; 2256 would need 256 and 1999 would need -1.
    if (year < 2000 || year > 2255) {
        error("%s %ld: expiry year %d of tag device cannot be programmed, it must lie from 2000 to 2255", kRoeErrorHead,
              request.object_id, year);
        roe_reply(request, FSMC_DATABASE_FAILED);
        return false;
    }
    std::string type;
    if (validate_abbtagdevice_valuestypevalue(badge.Values_Type, type) != 0) {
        log_check_failed(request, "validate_abbtagdevice_valuestypevalue failed retriving information about TYPE of "
                                  "tag device");
        roe_reply(request, FSMC_DATABASE_FAILED);
        return false;
    }
    tag.tag = number;
    // Exact comparison works since the validator has replaced the stored spelling with its own
    // "BADGE" or "MASTER".
    tag.master = type == "MASTER";
    tag.year = year;
    // tm_mon runs from 0 to 11, so December, 11, becomes 12. The day, hour and minute need no such
    // shift.
    tag.month = expiry.tm_mon + 1;
    tag.day = expiry.tm_mday;
    tag.hour = expiry.tm_hour;
    tag.minute = expiry.tm_min;
    return true;
}

// The room a Payload of "6" returns to is the one the room kept.
std::string current_status_sent(const hvrad_object& room, const std::string& payload) {
    // For a room with Current_Value "2" and Status_Id 1, a payload of "6" gives "1" and a payload
    // of "3" gives "2". The room is the object as loaded for the request, so Current_Value is
    // still the value before this change.
    if (payload == "6") return std::to_string(room.Status_Id);
    return room.Current_Value;
}

}  // namespace

// ---- Validators -----------------------------------------------------------------------

int validate_abbmacdevice_mspvalue(const std::string& msp, long& acc1, long& acc14) {
    // Expects two object ids split by ';', as in "12;15", which gives acc1 = 12 and acc14 = 15.
    // Neither output is written unless both halves are accepted, so a caller's values survive a
    // failure.
    constexpr const char* kName = "validate_abbmacdevice_mspvalue";
    if (null_or_empty(kName, msp)) return -1;
    // Only the first ';' splits the field. Whatever follows it, further separators included, goes
    // whole to the check of the second id.
    const size_t split = msp.find(';');
    if (split == std::string::npos) {
        error("FSMCoreFunctions->%s error: invalid format for msp parameter '%s' used as abb mac device ids field",
              kName, msp.c_str());
        return -1;
    }
    // A negative result means the text was refused, so the sign has to be tested before the value
    // is stored as an id.
    const int64_t first = validate_hvradobject_id(msp.substr(0, split));
    if (first < 0) {
        error("FSMCoreFunctions->%s error: invalid numeric argument for msp parameter '%s' used as abb mac device id "
              "field (ACC1)",
              kName, msp.c_str());
        return -1;
    }
    const int64_t second = validate_hvradobject_id(msp.substr(split + 1));
    if (second < 0) {
        error("FSMCoreFunctions->%s error: invalid numeric argument for msp parameter '%s' used as abb mac device id "
              "field (ACC14)",
              kName, msp.c_str());
        return -1;
    }
    acc1 = static_cast<long>(first);
    acc14 = static_cast<long>(second);
    return 0;
}

// Accepts 0 and 1 alone. On another value enable is set to 0, but the -1 still tells the caller to
// stop, so a bad row is not programmed as disabled.
int validate_abbmacdevice_statusidvalue(long status_id, int& enable) {
    if (status_id == 0 || status_id == 1) {
        enable = static_cast<int>(status_id);
        return 0;
    }
    enable = 0;
    error("FSMCoreFunctions->validate_abbmacdevice_statusidvalue error: unsupported value %ld into status id field. "
          "Supported ones are [DISABLE %d, ENABLE %d]",
          status_id, 0, 1);
    return -1;
}

// Compares without regard to case and hands back its own spelling, on which strategy_of relies. An
// empty field returns before strategy is touched; an unknown word leaves "NO-VALUE" in it.
int validate_abbmacdevice_minvalvalue(const std::string& min_value, std::string& strategy) {
    constexpr const char* kName = "validate_abbmacdevice_minvalvalue";
    if (null_or_empty(kName, min_value)) return -1;
    for (const char* word : {"WL", "BL", "NL"}) {
        if (same_word(min_value, word)) {
            // Cleared and appended: assigning draws a false overlap warning from GCC 12 at -O3.
            strategy.clear();
            strategy.append(word);
            return 0;
        }
    }
    strategy = "NO-VALUE";
    error("FSMCoreFunctions->%s error: unsupported value %s into min value field. Supported ones are [WHILELIST %s, "
          "BLACKLIST %s, NOLIST %s]",
          kName, min_value.c_str(), "WL", "BL", "NL");
    return -1;
}

namespace {

// A flag "0" or "1"; 0 on anything else, after the line for `subset`.
int read_flag(const std::string& text, const char* subset, int& flag) {
    // decimal() reads an empty text as 0, so an empty flag counts as disabled: "READER;;1" gives
    // pos 0 and pbi 1. " 1" and "+1" are taken as 1, while "2" and "1x" are refused.
    const NumberRead n = decimal(text);
    if (n && (n.value == 0 || n.value == 1)) {
        flag = static_cast<int>(n.value);
        return 0;
    }
    flag = 0;
    error("FSMCoreFunctions->validate_abbmacdevice_valuestypevalue error: unsupported value %s into values type field "
          "for %s subset. Supported ones are [DISABLE %d, ENABLE %d]",
          text.c_str(), subset, 0, 1);
    return -1;
}

}  // namespace

// Splits "type;pos;pbi": "reader;1;0" gives type "READER", pos 1 and pbi 0. The outputs are filled
// one after another, so type and pos may already be changed when a later part fails; use them only
// after a return of 0.
int validate_abbmacdevice_valuestypevalue(const std::string& values_type, std::string& type, int& pos, int& pbi) {
    constexpr const char* kName = "validate_abbmacdevice_valuestypevalue";
    if (null_or_empty(kName, values_type)) return -1;
    const size_t first = values_type.find(';');
    // Without a first ';' the second position becomes npos too, so the one test below refuses a
    // field with no separator as well as a field with one.
    const size_t second = first == std::string::npos ? first : values_type.find(';', first + 1);
    if (second == std::string::npos) {
        error("FSMCoreFunctions->%s error: invalid format for values_type parameter '%s' used as abb mac device type "
              "field",
              kName, values_type.c_str());
        return -1;
    }
    const std::string type_text = values_type.substr(0, first);
    // Doubles as the marker for "no word matched": the loop overwrites it with the upper-case word
    // it recognises, and if it is still there afterwards the type is refused.
    type = "NO-VALUE";
    for (const char* word : {"READER", "POCKET", "PROGRAMMER"})
        if (same_word(type_text, word)) type = word;
    if (type == "NO-VALUE") {
        error("FSMCoreFunctions->%s error: unsupported value %s into values type field for type subset. Supported "
              "ones are [%s, %s, %s]",
              kName, type_text.c_str(), "READER", "POCKET", "PROGRAMMER");
        return -1;
    }
    // The length leaves out both separators: in "READER;1;0" they stand at 6 and 8, so one
    // character is taken from position 7.
    if (read_flag(values_type.substr(first + 1, second - first - 1), "pos", pos) != 0) return -1;
    // Takes all that follows the second ';', so a fourth part is refused: "READER;1;0;5" hands
    // over "0;5", which is not a whole number.
    return read_flag(values_type.substr(second + 1), "pbi", pbi);
}

// Goes from the id's text to the loaded object, checks that its type is PROGRAMMER, and reads ACC1
// and ACC14 from that object's Msp. A failed lookup returns its own non-zero code and the other
// failures -1, so callers should test for 0 and not for -1.
int validate_abbmacdevice_astagprogrammer(const std::string& object_id_text, long& acc1, long& acc14) {
    constexpr const char* kName = "validate_abbmacdevice_astagprogrammer";
    if (null_or_empty(kName, object_id_text)) return -1;
    const int64_t id = validate_hvradobject_id(object_id_text);
    if (id < 0) return -1;
    // Owns the loaded object until the return; what the caller needs is copied out as two numbers.
    std::unique_ptr<hvrad_object> device;
    if (const int rc = find_hvradobject_by_id(static_cast<long>(id), device); rc != 0) return rc;
    std::string type;
    int pos = 0, pbi = 0;
    if (validate_abbmacdevice_valuestypevalue(device->Values_Type, type, pos, pbi) != 0) {
        error("FSMCoreFunctions->%s error processing object id %ld: validate_abbmacdevice_valuestypevalue failed "
              "retriving information about TYPE, POS, PBI of mac device",
              kName, static_cast<long>(id));
        return -1;
    }
    // Keeps badge datagrams away from a READER or a POCKET, which have a valid pair of ids in Msp
    // just as a programmer does.
    if (type != "PROGRAMMER") {
        error("FSMCoreFunctions->%s error processing object id %ld: mac device is not of type TAG PROGRAMMER!", kName,
              static_cast<long>(id));
        return -1;
    }
    return validate_abbmacdevice_mspvalue(device->Msp, acc1, acc14);
}

int validate_abbtagdevice_mspvalue(const std::string& msp, int& tag_number) {
    constexpr const char* kName = "validate_abbtagdevice_mspvalue";
    if (null_or_empty(kName, msp)) return -1;
    // The empty text was refused above because this rule would read it as tag 0. Blanks may stand
    // before the number but not after it: " 12" is 12 and "12 " is refused.
    const NumberRead n = decimal(msp);
    if (!n) {
        // The error text comes from the result itself, not from errno, so it is EINVAL's or
        // ERANGE's whatever was called since the conversion.
        error("FSMCoreFunctions->%s strtol failed with error '%s' for Msp of tag object, cannot convert into numeric "
              "value '%s'",
              kName, strerror(n.errno_value()), msp.c_str());
        return -1;
    }
    tag_number = static_cast<int>(n.value);
    return 0;
}

// Stores its own upper-case word, so "master" in the row becomes "MASTER" and badge_fields can
// compare it exactly. Unlike an unknown word, an empty field leaves type as it was.
int validate_abbtagdevice_valuestypevalue(const std::string& values_type, std::string& type) {
    constexpr const char* kName = "validate_abbtagdevice_valuestypevalue";
    if (null_or_empty(kName, values_type)) return -1;
    for (const char* word : {"BADGE", "MASTER"}) {
        if (same_word(values_type, word)) {
            type = word;
            return 0;
        }
    }
    type = "NO-VALUE";
    error("FSMCoreFunctions->%s error: unsupported value %s into values type field. Supported ones are [%s, %s]",
          kName, values_type.c_str(), "BADGE", "MASTER");
    return -1;
}

// The field holds seconds since the epoch and is turned into the process's local time, so the hour
// later written to the badge depends on the time zone the process runs in.
int validate_abbtagdevice_minvalvalue(const std::string& min_value, struct tm& expiry) {
    constexpr const char* kName = "validate_abbtagdevice_minvalvalue";
    if (null_or_empty(kName, min_value)) return -1;
    const NumberRead n = whole_number(min_value, NumberRule::StrtolLong);
    if (!n) {
        error("FSMCoreFunctions->%s strtol failed with error '%s' for MinValue of tag object, cannot convert into "
              "numeric value '%s'",
              kName, strerror(n.errno_value()), min_value.c_str());
        return -1;
    }
    const time_t when = static_cast<time_t>(n.value);
    // Comparing back with the 64-bit number catches a time_t that is too narrow: with 32 bits
    // 4294967296 would become 0 and pass as a date at the epoch.
    if (static_cast<int64_t>(when) != n.value || localtime_r(&when, &expiry) == nullptr) {
        error("FSMCoreFunctions->%s localtime failed converting timestamp %lld into datetime structure", kName,
              static_cast<long long>(n.value));
        return -1;
    }
    return 0;
}

// ---- Actions ----------------------------------------------------------------------------

void roe_abbmacreader_setvalue(RoeRequest& request) {
    // The reply goes out before the work, so a client never waits for the update or learns of its
    // failure; what goes wrong after this line is only logged.
    roe_reply(request, FSMC_SUCCESS);
    const std::string payload(request.param(ROE_PAYLOAD));
    verbose_info("[hvrad] Changing value to ABB MAC READER object '%d' as '%s'... ", static_cast<int>(request.object_id),
                 payload.c_str());
    // The bit goes to the core with the raw payload and is also the value tracked below, while the
    // tag id is used for the track alone.
    const int bit = get_macvalidationbit(payload, ABBMAC_READER);
    const int tag = get_mactagid(payload);
    const int rc = roe_send_to_core(fsmreq::UPDATEABBMACREADERSTATUS,
                                    {request.param(ROE_OBJECTID), payload, std::to_string(bit)},
                                    "fsm_servicerunonelement", request.object_id);
    if (rc != 0) roe_log_not_sent(request.object_id, fsmreq::UPDATEABBMACREADERSTATUS, rc);
    verbose_info("[hvrad] ABB Mac Reader value changed successfully");
    // Tracks only when the flag is exactly 1, whereas the room action tracks on any flag but 0.
    // The result is dropped because the reply has gone and record_track has logged a failure.
    if (request.object->Track_Flag == 1) record_track(request.object_id, std::to_string(bit), std::to_string(tag));
}

// Checks Msp, Status_Id, Min_Value and Values_Type before the first command, so that a bad row is
// refused while the device still has its old parameters.
void roe_abbmacdevice_programparameters(RoeRequest& request) {
    verbose_info("[hvrad] ProgramParameters operation on object '%d'... ", static_cast<int>(request.object_id));
    const hvrad_object& device = *request.object;
    long acc1 = 0, acc14 = 0;
    if (!device_objects(request, acc1, acc14)) return;
    int enable = 0;
    if (validate_abbmacdevice_statusidvalue(device.Status_Id, enable) != 0) {
        log_check_failed(request, "validate_abbmacdevice_statusidvalue failed retriving information about ENABLE "
                                  "status of mac device");
        roe_reply(request, FSMC_DATABASE_FAILED);
        return;
    }
    std::string strategy;
    if (!device_strategy(request, strategy)) return;
    std::string type;
    int pos = 0, pbi = 0;
    if (validate_abbmacdevice_valuestypevalue(device.Values_Type, type, pos, pbi) != 0) {
        log_check_failed(request, "validate_abbmacdevice_valuestypevalue failed retriving information about TYPE, POS, "
                                  "PBI of mac device");
        roe_reply(request, FSMC_DATABASE_FAILED);
        return;
    }
    const AbbStrategy list = strategy_of(strategy);
    // 138 and 141 are the codes roe_abbmacdevice_cleartaglist sends for the white and the black
    // list, so programming the parameters clears both; tags must be inserted after it. These seven
    // commands each pause, which keeps the caller waiting at least 2.45 seconds.
    std::vector<Command> commands{
        {acc1, "148"},
        {acc1, enable == 1 ? "128" : "129"},
        {acc1, "135"},
        {acc1, "138"},
        {acc1, "141"},
        {acc1, list == AbbStrategy::WhiteList ? "130" : list == AbbStrategy::BlackList ? "131" : "132"},
        {acc1, "145"},
    };
    // A programmer gets 154 whatever its pos and pbi say, though both must still be valid flags to
    // come this far.
    if (type == "PROGRAMMER") {
        commands.push_back({acc1, "154", false});
    } else {
        // These two go out back to back: neither asks for a pause, and the pause after the command
        // before them has already run.
        commands.push_back({acc1, pos == 1 ? "156" : "157", false});
        commands.push_back({acc1, pbi == 1 ? "154" : "155", false});
    }
    if (!send_commands(request, commands)) return;
    finish(request, "[hvrad] Executed PROGRAMPARAMETERS operation on ABB MacDevice Id = '%d'");
}

void roe_abbmacdevice_programplantcode(RoeRequest& request) {
    verbose_info("[hvrad] ProgramPlantCode operation on object '%d'... ", static_cast<int>(request.object_id));
    long acc1 = 0, acc14 = 0;
    int code = 0;
    // Evaluated from left to right: the plant code is not read for a device whose Msp is bad, and
    // only the helper that failed has replied.
    if (!device_objects(request, acc1, acc14) || !plant_code(request, code)) return;
    // 167 must reach ACC1 before the datagram reaches ACC14, and the pause between them gives the
    // device its time. The code is inside the second value, so these commands must not be logged.
    if (!send_commands(request, {{acc1, "167"}, {acc14, abbmac_plantcode_datagram(code)}})) return;
    finish(request, "[hvrad] Executed PROGRAMPLANTCODE operation on ABB MacDevice Id = '%d'");
}

// Shares its whole path with the deletion; the flag picks the datagram and the words of the log
// lines. The payload is the tag number and the request's object is the device.
void roe_abbmacdevice_inserttag(RoeRequest& request) {
    verbose_info("[hvrad] InsertTagToMac operation on object '%d'... ", static_cast<int>(request.object_id));
    tag_list(request, true);
}

void roe_abbmacdevice_deletetag(RoeRequest& request) {
    verbose_info("[hvrad] DeleteTagToMac operation on object '%d'... ", static_cast<int>(request.object_id));
    tag_list(request, false);
}

void roe_abbmacdevice_cleartaglist(RoeRequest& request) {
    verbose_info("[hvrad] ClearTagListToMac operation on object '%d'... ", static_cast<int>(request.object_id));
    long acc1 = 0, acc14 = 0;
    std::string strategy;
    if (!device_objects(request, acc1, acc14) || !device_strategy(request, strategy)) return;
    const AbbStrategy list = strategy_of(strategy);
    // Each of the two lists has its own clearing code and NoList has none, so the request is
    // refused instead of falling through to the black list's code below.
    if (list == AbbStrategy::NoList) {
        error("%s %ld: mac device with access strategy NO-LIST has no tag list to clear", kRoeErrorHead, request.object_id);
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    // The choice follows the strategy stored now; the device's other list is not touched.
    if (!send_commands(request, {{acc1, list == AbbStrategy::WhiteList ? "138" : "141"}})) return;
    finish(request, "[hvrad] Executed CLEARTAGLISTTOMAC operation on ABB MacDevice Id = '%d'");
}

void roe_abbmacdevice_blank(RoeRequest& request) {
    verbose_info("[hvrad] Blank tag into mac operation on object '%d'... ", static_cast<int>(request.object_id));
    long acc1 = 0, acc14 = 0;
    // Here the request's own object is the programmer, so its id is taken from ROE_OBJECTID. In
    // the two badge actions the object is the badge and the payload names the programmer.
    if (!programmer(request, std::string(request.param(ROE_OBJECTID)), acc1, acc14)) return;
    if (!send_commands(request, blank_commands(acc1, acc14))) return;
    finish(request, "[hvrad] Executed BLANK operation on ABB TagDevice Id = '%d'");
}

void roe_abbtagdevice_programparameters(RoeRequest& request) {
    verbose_info("[hvrad] ProgramParameters operation on object '%d'... ", static_cast<int>(request.object_id));
    long acc1 = 0, acc14 = 0;
    int code = 0;
    // The payload is the id of the programmer the badge lies on, checked before the plant code is
    // read.
    if (!programmer(request, std::string(request.param(ROE_PAYLOAD)), acc1, acc14) || !plant_code(request, code))
        return;
    AbbTagProgram tag;
    std::string group_text;
    retrive_abbmac_defaulttaggroup(ghvra_abbmacconf_table, tag.tag_group, group_text);
    if (!badge_fields(request, tag)) return;
    // The group is held to one byte: 255 passes, 256 is refused. A master badge is let through
    // with any group. The test needs tag.master, so it has to follow badge_fields.
    if (!tag.master && (tag.tag_group < 0 || tag.tag_group > 255)) {
        error("%s %ld: tag group %d cannot be programmed, it must lie from 0 to 255", kRoeErrorHead, request.object_id,
              tag.tag_group);
        roe_reply(request, FSMC_DATABASE_FAILED);
        return;
    }
    // From here on tag holds the installation's secret, so neither it nor the datagrams made from
    // it may appear in a log line.
    tag.plant_code = code;
    // The order matters: both halves of the badge's data on ACC14, each with its pause, and "163"
    // on ACC1 last, as when a badge is blanked.
    if (!send_commands(request, {{acc14, abbmac_tag1_datagram(tag)},
                                 {acc14, abbmac_tag2_datagram(tag)},
                                 {acc1, "163", false}}))
        return;
    finish(request, "[hvrad] Executed PROGRAMPARAMETER operation on ABB TagDevice Id = '%d'");
}

void roe_abbtagdevice_blank(RoeRequest& request) {
    verbose_info("[hvrad] Blank operation on object '%d'... ", static_cast<int>(request.object_id));
    long acc1 = 0, acc14 = 0;
    if (!programmer(request, std::string(request.param(ROE_PAYLOAD)), acc1, acc14)) return;
    int number = 0;
    // The number is read only to refuse an object whose Msp holds no tag number. The blank
    // datagrams do not carry it, so what is blanked is not chosen by it.
    if (validate_abbtagdevice_mspvalue(request.object->Msp, number) != 0) {
        log_check_failed(request, "validate_abbtagdevice_mspvalue failed retriving information about TAG NUMBER of "
                                  "tag device");
        roe_reply(request, FSMC_DATABASE_FAILED);
        return;
    }
    if (!send_commands(request, blank_commands(acc1, acc14))) return;
    finish(request, "[hvrad] Executed BLANK operation on ABB TagDevice Id = '%d'");
}

// Files a pending request, sends command 74 to ACC1, waits for the answer to be stored, then looks
// for it among the responses and deletes it. The reply carries only a result code, not the
// version.
void roe_abbmacdevice_checkfirmware(RoeRequest& request) {
    verbose_info("[hvrad] CheckFirmwareVersion operation on object '%d'... ", static_cast<int>(request.object_id));
    long acc1 = 0, acc14 = 0;
    if (!device_objects(request, acc1, acc14)) return;
    const std::string data_object = std::to_string(acc14);
    // Held from before the request is written, so that an answer that comes
    // before the servant waits is not lost.
    ServantWait hold;
    const time_t expire = time(nullptr) + kFirmwareExpiry;
    // Filed under ACC14's id, the same one the responses are looked up by, and with this process's
    // id. It has to be there before command 74 goes out, or an answer could come with no request
    // to belong to.
    if (const int rc = insert_pending_request(acc14, kFirmwareRequest, expire, getpid(), data_object); rc != 0) {
        roe_log_not_sent(request.object_id, fsmreq::INSERTREQUEST, rc);
        roe_reply(request, FSMC_DATABASE_FAILED);
        return;
    }
    prockit::short_pause(std::chrono::microseconds{5});
    // No pause is asked for, since the wait that follows gives the device its time.
    if (!send_commands(request, {{acc1, "74", false}})) return;
    // How the wait ended is not looked at: the query below decides, so an answer stored by then
    // counts even if the wait ran to its expiry.
    hold.wait(expire);
    verbose_info("[hvrad] Process %i resumed, check for responses and reply to client for object id %d", getpid(),
                 static_cast<int>(request.object_id));
    verbose_info("[hvrad] Checking for response matching with: ObjId->'%ld', Type->'%s'", acc14,
                 std::string(kFirmwareRequest).c_str());
    auto read = read_hvradresponses({.object_id = acc14, .type = kFirmwareResponse, .status_id = kResponseWaiting},
                                    "service_runonelement", request.object_id);
    // Stands when no row was found, and also when rows were found but none could be read with the
    // expected type.
    int result = FSMC_NO_ANSWER;
    switch (read.outcome) {
        case ResponseOutcome::QueryFailed: result = FSMC_DATABASE_FAILED; break;
        case ResponseOutcome::NoRows:
            verbose_info("[hvrad] No RESPONSE matching with object id = %ld, replying timeout to client...", acc14);
            break;
        case ResponseOutcome::SplitFailed: result = FSMC_ROWS_NOT_PARSABLE; break;
        case ResponseOutcome::BadField: result = FSMC_INVALID_VALUE; break;
        case ResponseOutcome::Rows:
            verbose_info("[hvrad] Founded %d RESPONSE: Manage them one by one",
                         static_cast<int>(read.responses.size()));
            for (const auto& response : read.responses) {
                // An entry may be null, so it is tested before its type is read.
                if (!response || !same_word(response->Type, kFirmwareResponse)) continue;
                // The first response that is deleted settles the reply as 0. After a failure the
                // next row is tried: if the first fails and the second succeeds the reply is 0,
                // and if all fail it is the last one's code.
                result = roe_send_to_core(fsmreq::DELETEREQUESTRESPONSE,
                                          {std::to_string(response->Request_Id), std::to_string(response->Id)},
                                          "fsm_servicerunonelement", request.object_id);
                // Leaves only the loop over the rows; the break after the loop ends the case.
                if (result == 0) break;
                roe_log_not_sent(request.object_id, fsmreq::DELETEREQUESTRESPONSE, result);
            }
            break;
    }
    roe_reply(request, result);
    verbose_info("[hvrad] Executed CHECKFIRMWAREVERSION operation on ABB MacDevice Id = '%d'",
                 static_cast<int>(request.object_id));
}

void roe_accessenvironment_setvalue(RoeRequest& request) {
    const long id = request.object_id;
    const hvrad_object& room = *request.object;
    const std::string payload(request.param(ROE_PAYLOAD));
    // A repeated status is answered as a success with no update, no track and no related object
    // fired, so the automatisms run on a change only.
    if (room.Current_Value == payload) {
        verbose_info("[hvrad] Automatisms ignored due to room status unchanged for environment object id %ld", id);
        roe_reply(request, FSMC_SUCCESS);
        return;
    }
    // Becomes the sixth value of the track message, so that the record shows the status the room
    // left beside the one it took.
    const std::string old_value = room.Current_Value;
    // The update comes before the track and the relations: if it fails, the caller gets the code
    // and neither of them happens.
    const int rc = roe_send_to_core(fsmreq::UPDATEABBMACENVIRONMENTOBJECTSTATUS,
                                    {std::to_string(id), current_status_sent(room, payload), payload},
                                    "fsm_servicerunonelement", id);
    if (rc != 0) {
        roe_log_not_sent(id, fsmreq::UPDATEABBMACENVIRONMENTOBJECTSTATUS, rc);
        roe_reply(request, rc);
        return;
    }
    if (room.Track_Flag != 0) {
        // When only the track fails, the room's status has already been updated; the caller gets
        // the track's code and the related objects are not fired.
        if (const int track = record_track(id, payload, old_value); track != 0) {
            roe_reply(request, track);
            return;
        }
    }
    verbose_info("[hvrad] Executed SETVALUE operation on ABB Environment Id = '%d'", static_cast<int>(id));
    // Replied before the related objects are fired, so the client does not wait for them and their
    // outcome does not change its answer.
    roe_reply(request, FSMC_SUCCESS);

    FiringPolicy policy;
    policy.handler = "fsm_servicerunonelement";
    policy.log_id = id;
    policy.condition = ConditionRule::Equality;
    // Picks the relations that take part: a relation of another Web_Tipology is passed over.
    policy.take = [](const hvrad_object_relation& r) {
        return r.Web_Tipology == "LOGIC_IMPLICIT_RELATION" || r.Web_Tipology == "LOGIC_CONDITION_RELATION" ||
               r.Web_Tipology == "LOGIC_RELATION";
    };
    // Any other action value is a pattern the room status is matched against;
    // one that does not compile is sent as written.
    policy.other_value = [](const hvrad_object_relation& r, const std::string& value) {
        const std::string& action_value = r.Action_Value;
        int matched = 0;
        // The test is for failure to evaluate, not for a mismatch. With status "3" the pattern
        // "^[34]$" sends "1" and with "5" it sends "0", while "[" does not compile and is sent as
        // "[".
        if (evaluate_actionvalue_as_regularexpression(value, action_value, matched) != 0) return action_value;
        return std::string(matched ? "1" : "0");
    };
    // The policy's functions capture nothing and get the relation and the value as arguments; the
    // payload passed here is the new status, not the old one.
    fire_related_objects(id, payload, policy);
}

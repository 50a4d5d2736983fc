// The device calls of climate and event programming (see climateevent_calls.h).
//
// The sixteen calls differ in a few columns (the relation condition that
// picks the property, command or state read, the pending request's type and
// caller id, how much of the answer is read, the status request that writes
// the value back), so each is a row of one table, and one exchange walks every
// row the same way. The members only build their encoder parameters and read
// the fields they need.
#include "climateevent_calls.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Solvoutil.h"
#include "blocking_requests.h"
#include "db_select.h"
#include "fsmcore_requests.h"
#include "logging.h"
#include "related_events.h"
#include "sql_quote.h"
#include "textconv.h"
#include "whole_number.h"

namespace {

// A row's `member` follows directly, so a line reads "…functionpropertycall_settemperaturevalue
// error …". Both are separate string arguments of the log format "%s%s".
constexpr const char* kCall = "SOLVOClimateEventutil->solvoclimateevent_functionpropertycall_";
constexpr const char* kLookup = "SOLVOClimateEventutil->solvoclimateevent_get_fp_info";
constexpr const char* kIndex = "SOLVOClimateEventutil->solvoclimateevent_get_climazoneevent_index";
constexpr const char* kBlocking = "fsmcore_requestoverblockingenvironment_solvofunctionproperties";

// Minutes of a day: a day reading asks from the running sum to the end of the day.
constexpr int kMinutesOfDay = 1440;

// How much of the device's answer a call reads.
enum class Answer : uint8_t {
    NotRead,    // the request's result is the call's
    SetRead,    // the answer must come with return code 0
    StateRead,  // a reading call: return code 0 or 2, then the service data
};

// Who the pending request is, for the check that matches the device's
// answer: the climate zone or event ("%02d"), or the event-state properties,
// whose answers name no event.
enum class Caller : uint8_t { Index, EventState };

// A relation condition that is the value the call writes.
constexpr const char* kFilterIsValue = "$value";

// Pass a row on by reference to its constant. ask compares the addresses of some rows (`&row ==
// &kGetEventState`) to pick special log lines and results, and a copy of the row would miss those
// cases without any error.
struct CallRow {
    const char* member;
    const char* filter;  // none, a fixed condition, or kFilterIsValue
    std::string_view kind;
    std::string_view request_type;
    Caller caller;
    Answer answer;
    // fields_of compares this number for equality. On a StateRead row 0 is a real expectation too:
    // the decoded answer of kGetEventState must hold no field at all. Rows that are not StateRead
    // do not reach that check.
    int fields;                 // fields of the service data a reading call expects
    // Only printed, and it closes the bracket that the message in fields_of opens. The check
    // itself goes by `fields`.
    const char* fields_named;   // their names in the count line
    // A row whose member ends in write_back needs a request here, because write_back sends it
    // without looking whether it is empty.
    std::string_view status;    // the write-back of the value read or set; none when empty
};

// clang-format off
constexpr CallRow kSetTemperatureValue{"settemperaturevalue", nullptr, kFuncPropCommand, "SOLVOSETTEMPERATURE", Caller::Index, Answer::SetRead, 0, "", fsmreq::UPDATESOLVOTEMPERATUREVALUESTATUS};
// A reading uses the same request type as the matching set call, so both wait for
// "SOLVOSETTEMPERATURERESPONSE"; the kind alone tells the device call apart.
constexpr CallRow kGetTemperatureValue{"gettemperaturevalue", nullptr, kFuncPropStateRead, "SOLVOSETTEMPERATURE", Caller::Index, Answer::StateRead, 3, "3: t_value, start_at, duration)", fsmreq::UPDATESOLVOTEMPERATUREVALUESTATUS};
constexpr CallRow kSetRangeTemperature{"setrangetemperature", nullptr, kFuncPropCommand, "SOLVOSETCLIMATEPROGRAM", Caller::Index, Answer::NotRead, 0, "", ""};
constexpr CallRow kGetRangeTemperature{"getrangetemperature", nullptr, kFuncPropStateRead, "SOLVOSETCLIMATEPROGRAM", Caller::Index, Answer::StateRead, 5, "3: t_value, start_at, duration)", ""};
// The value goes out as no parameter. It picks the relation, and so the property that is called,
// and the parameter list stays empty.
constexpr CallRow kSetEventState{"seteventstate", kFilterIsValue, kFuncPropCommand, "SOLVOSETEVENTSTATE", Caller::EventState, Answer::SetRead, 0, "", fsmreq::UPDATESOLVOEVENTSTATESTATUS};
constexpr CallRow kGetEventState{"geteventstate", "1", kFuncPropStateRead, "SOLVOSETEVENTSTATE", Caller::EventState, Answer::StateRead, 0, "1: value)", fsmreq::UPDATESOLVOEVENTSTATESTATUS};
// Without a fixed condition the look-up takes whichever relation fits the event's active timing
// type.
constexpr CallRow kGetEventTimingType{"geteventtimingtype", nullptr, kFuncPropStateRead, "SOLVOSETEVENTTIMING", Caller::Index, Answer::StateRead, 1, "1: value)", fsmreq::UPDATESOLVOEVENTTIMINGTYPESTATUS};
constexpr CallRow kSetEventForceOutput{"seteventforceoutput", nullptr, kFuncPropCommand, "SOLVOSETEVENTOUTPUT", Caller::Index, Answer::NotRead, 0, "", ""};
// The condition of a timing row works together with the event's active timing type. With "1" here
// and a SOLVOEVT child holding "3", the look-up finds the relation but sets it aside, and the call
// ends with -1 before anything is sent.
constexpr CallRow kSetEventTimingAsWeekly{"seteventtimingasweekly", "1", kFuncPropCommand, "SOLVOSETEVENTTIMING", Caller::Index, Answer::NotRead, 0, "", ""};
constexpr CallRow kGetEventTimingAsWeekly{"geteventtimingasweekly", "1", kFuncPropStateRead, "SOLVOSETEVENTTIMING", Caller::Index, Answer::StateRead, 4, "3: t_value, start_at, duration)", ""};
constexpr CallRow kSetEventTimingAsCyclic{"seteventtimingascyclic", "3", kFuncPropCommand, "SOLVOSETEVENTTIMING", Caller::Index, Answer::NotRead, 0, "", ""};
constexpr CallRow kGetEventTimingAsCyclic{"geteventtimingascyclic", "3", kFuncPropStateRead, "SOLVOSETEVENTTIMING", Caller::Index, Answer::StateRead, 2, "2: t_value, duration)", ""};
constexpr CallRow kSetEventTimingAsSnooze{"seteventtimingassnooze", "4", kFuncPropCommand, "SOLVOSETEVENTTIMING", Caller::Index, Answer::NotRead, 0, "", ""};
constexpr CallRow kGetEventTimingAsSnooze{"geteventtimingassnooze", "4", kFuncPropStateRead, "SOLVOSETEVENTTIMING", Caller::Index, Answer::StateRead, 1, "2: t_value, duration)", ""};
constexpr CallRow kSetEventTimingAsPeriodic{"seteventtimingasperiodic", "2", kFuncPropCommand, "SOLVOSETEVENTTIMING", Caller::Index, Answer::NotRead, 0, "", ""};
constexpr CallRow kGetEventTimingAsPeriodic{"geteventtimingasperiodic", "2", kFuncPropStateRead, "SOLVOSETEVENTTIMING", Caller::Index, Answer::StateRead, 6, "3: t_value, start_at, duration)", ""};
// clang-format on

std::optional<int> decimal(const std::string& text) {
    const NumberRead n = whole_number(text, NumberRule::Strtol32NotEmpty);
    if (!n) return std::nullopt;
    return static_cast<int>(n.value);
}

// Reads base 16, so "FF" gives 255. The 32-bit limits make the later casts to int32_t lossless; a
// text beyond them gives none, as an empty one does.
std::optional<long> hexadecimal(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const NumberRead n = whole_number(text, NumberRule::StrtolLong, 16);
    if (!n || n.value < INT32_MIN || n.value > INT32_MAX) return std::nullopt;
    return static_cast<long>(n.value);
}

// Ignores case but compares spelling, not numbers: "no-condition" equals "NO-CONDITION", while "1"
// and "01" differ.
bool same_text(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// ---- Look-ups ---------------------------------------------------------------------------

// The configurator's physical address from the property's MSP (a 16-bit
// hexadecimal number) as area.line.device.
std::optional<std::string> configurator_address(long object_id, const std::string& msp) {
    const auto number = hexadecimal(msp);
    // The range is checked before the cast, because a cast to 16 bits would wrap: 11101
    // hexadecimal would become 1101 and address another device.
    if (!number || *number < 0 || *number > 0xFFFF) {
        error("SOLVOClimateEventutil->solvoclimateevent_get_configurator_address error processing object id %ld: "
              "return value '%s' is not numeric",
              object_id, msp.c_str());
        return std::nullopt;
    }
    return convert_solvophysicaladdresstohexstring(static_cast<uint16_t>(*number));
}

// The active timing type of an event: the CURRENT_VALUE of its SOLVOEVT
// child. Empty when there is none; none when the query failed.
std::optional<std::string> timing_type(long object_id) {
    // The result has three outcomes that solvoclimateevent_get_fp_info treats differently: a text
    // restricts the relations, an empty text restricts nothing, and none ends the look-up.
    const std::string query = "SELECT T.CURRENT_VALUE AS TIMING_TYPE FROM HVRAD_OBJECT_RELATION AS R JOIN HVRAD_OBJECT AS "
                              "T ON T.ID=R.CHILDOBJ_ID WHERE R.PARENTOBJ_ID='" +
                              std::to_string(object_id) +
                              "' AND R.RELATION_WEB_TIPOLOGY ='SOLVO_EVTFP_RELATION' AND T.TYPE='SOLVOEVT';";
    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        query, 1, rows,
        {error_line("%s error processing object id %ld: make_DBManager_local_query failed retriving information about "
                    "timing type",
                    kLookup, object_id),
         {},
         error_line("%s error processing object id %ld: make_DBManager_local_query failed retriving information about "
                    "timing type",
                    kLookup, object_id)},
        DataRow::Needed);
    if (found == SelectOutcome::NoRows) return std::string();
    if (found != SelectOutcome::Rows) return std::nullopt;
    // Data rows count from 1 in a query result, as in the loop of solvoclimateevent_get_fp_info.
    // If there are several SOLVOEVT children, the first row returned decides.
    return rows.value(1, 0);
}

// A whole number from a lookup row, or none after the row's line.
std::optional<long> field(long object_id, const char* name, const std::string& text, bool hex) {
    // OI, PID and the service id are stored in hexadecimal, the record ids in decimal. The same
    // text "10" therefore means 16 for the former and 10 for the latter. Converting the optional
    // int to an optional long keeps its emptiness.
    const std::optional<long> n = hex ? hexadecimal(text) : std::optional<long>(decimal(text));
    if (!n)
        error("%s error processing object id %ld: value '%s' for functional property '%s' is not numeric", kLookup,
              object_id, name, text.c_str());
    return n;
}

// ---- The exchange ----------------------------------------------------------------------------

// One call in progress: its row, the object, the property and the number.
struct Exchange {
    // Row and object are only referred to: the object must outlive the exchange, which holds
    // because a member keeps the exchange as a local while its caller owns the object. The
    // property record is owned, and one exchange can serve several requests, as the day readings
    // do.
    const CallRow& row;
    const hvrad_object& object;
    std::unique_ptr<solvo_fp> fp;
    // Handed to the encoder as the look-up returned it; prepare does not stop on -1.
    int index = -1;
    std::string caller_id;
};

// Step 1 and the caller id: none when there is no property.
std::optional<Exchange> prepare(const CallRow& row, const hvrad_object& object, const char* value = nullptr) {
    // Compares addresses, not texts: only a row that names kFilterIsValue takes the caller's
    // value. A null or empty result adds no condition to the look-up's query.
    const char* filter = row.filter == kFilterIsValue ? value : row.filter;
    auto fp = solvoclimateevent_get_fp_info(&object, filter);
    if (!fp) {
        error("%s%s error calling solvoclimateevent_get_fp_info, return value null", kCall, row.member);
        return std::nullopt;
    }
    Exchange ex{row, object, std::move(fp), -1, {}};
    ex.index = solvoclimateevent_get_climazoneevent_index(&object);
    if (row.caller == Caller::EventState) {
        ex.caller_id = "255";
    } else {
        char text[16];
        // At least two digits: index 5 gives "05", 12 gives "12". The longest int takes eleven
        // characters with its sign, so sixteen bytes are enough.
        std::snprintf(text, sizeof text, "%02d", ex.index);
        ex.caller_id = text;
    }
    return ex;
}

// Steps 2 to 6: the data block of `params`, the request, and for the calls
// that read it the device's answer in `answer`. The call's result.
int ask(const Exchange& ex, const std::vector<std::string>& params, std::unique_ptr<solvo_fp>* answer = nullptr) {
    // Runs one request from parameters to checked answer. It can be called repeatedly on the same
    // exchange, since it changes nothing in it; each call records and waits for a request of its
    // own.
    const CallRow& row = ex.row;
    // One slot per parameter, in the order the member gives them. An empty list is allowed and
    // makes a count of 0.
    std::vector<hvrad_fsmparam> slots(params.size());
    for (size_t n = 0; n < params.size(); ++n) slots[n].assign(params[n]);
    std::string payload;
    const int length =
        solvoclimateevent_encode(ex.fp.get(), ex.index, static_cast<int>(slots.size()), slots, &payload);
    // Zero counts as failure like a negative length, so even a call without parameters must encode
    // to at least one unit of payload. The same length goes on to the blocking request.
    if (length <= 0) {
        error("%s%s error calling solvoclimateevent_encode, return payload null", kCall, row.member);
        return -1;
    }
    // The look-up read these numbers as hexadecimal, but they leave in decimal: a stored OI of
    // "FF" is sent as "255".
    const std::string oi = std::to_string(ex.fp->OI);
    const std::string pid = std::to_string(ex.fp->PId);
    // The wait reads only responses of this type, for instance "SOLVOSETCLIMATEPROGRAMRESPONSE".
    // The name is derived, so a changed request type changes the awaited response too.
    const std::string response_type = std::string(row.request_type) + "RESPONSE";
    std::string text;
    // Holds the process until the answer comes or the request expires. A NotRead row passes no
    // text but waits all the same: the response's code is what `rc` carries back.
    const int rc = fsmcore_requestoverblockingenvironment_solvofunctionproperties(
        row.kind, ex.object.Id, row.request_type, response_type, ex.caller_id, ex.fp->Configurator_Address, oi, pid,
        payload, length, row.answer == Answer::NotRead ? nullptr : &text);
    if (row.answer == Answer::NotRead) {
        info("SOLVOClimateEventutil->solvoclimateevent_functionpropertycall_%s - return code %d", row.member, rc);
        return rc;
    }
    // Logged before the checks, so the line also appears for a reading that is then rejected.
    if (&row == &kGetEventState)
        info("SOLVOClimateEventutil->solvoclimateevent_functionpropertycall_geteventstate - return code %d - response "
             "%s",
             rc, text.c_str());
    const bool reading = row.answer == Answer::StateRead;
    // For a reading call the device's code 2 goes on to the datagram; for a set call it is an
    // error. Codes of the request itself, such as the 20 of a missing answer, end the call here
    // and reach the member's caller unchanged.
    if (rc != 0 && !(reading && rc == 2)) {
        error("%s%s error calling %s, return value %d", kCall, row.member, kBlocking, rc);
        return rc;
    }
    if (text.empty()) {
        error("%s%s error calling %s, response is NULL", kCall, row.member, kBlocking);
        return &row == &kGetEventTimingType ? rc : -1;
    }
    auto fp = solvoclimateevent_get_fp_info_fromdatagram(text.c_str());
    if (!fp) {
        error("%s%s error FP info not found in %s '%s'", kCall, row.member,
              &row == &kSetTemperatureValue ? "payload" : "response", text.c_str());
        return -1;
    }
    // A second check, on the code inside the datagram; `rc` came from the stored response's
    // number. A bad code here gives -1, whereas a bad `rc` is returned as it is.
    if (fp->ReturnCode != 0 && !(reading && fp->ReturnCode == 2)) {
        error("%s%s error from bus %d unmanaged", kCall, row.member, fp->ReturnCode);
        return -1;
    }
    // Set calls that read the answer pass no target: for them the parsed record has served its
    // purpose once its code was checked.
    if (answer != nullptr) *answer = std::move(fp);
    // Code 2 of a reading also ends as 0. A member that must tell 0 from 2 has to look at
    // `ReturnCode` in the answer.
    return 0;
}

// Step 7: the service data of a reading call's answer, as many fields as its row says.
int fields_of(const CallRow& row, const solvo_fp& answer, std::vector<std::string>& fields) {
    // Fills `fields` with the decoded texts. Whether they are numbers is left to number_field or
    // to the member.
    const int rc = solvoclimateevent_decode(&answer, fields);
    if (rc < 0) {
        error("%s%s error calling solvoclimateevent_decode, return value is %d", kCall, row.member, rc);
        return -1;
    }
    // The exact count is what allows the members to index `fields` without a check of their own,
    // up to fields[5] for the periodic timing.
    if (static_cast<int>(fields.size()) != row.fields) {
        error("%s%s error: too much/less parameters returned from solvoclimateevent_decode (%d) more/less than "
              "expected (%s",
              kCall, row.member, static_cast<int>(fields.size()), row.fields_named);
        return -1;
    }
    return 0;
}

// A field that must be a whole decimal number; `what` names it in the line.
std::optional<int> number_field(const CallRow& row, const char* what, const std::string& text) {
    // Only logs and gives none; turning that into -1 is up to the member.
    const auto n = decimal(text);
    if (!n) error("%s%s error processing %s '%s': parameter value is not numeric", kCall, row.member, what, text.c_str());
    return n;
}

// Step 8: the core writes `value` when the object holds another one.
int write_back(const CallRow& row, const hvrad_object& object, const std::string& value) {
    // Runs after the device has answered. An equal value sends nothing, which spares the core a
    // needless request. The comparison is by text, so "20" and "20.0" count as different and are
    // written.
    if (same_text(object.Current_Value, value)) return 0;
    const int rc = send_core_request(row.status, {std::to_string(object.Id), value});
    if (rc != 0)
        error("%s%s error processing object id %ld: cannot send request '%s' onto fsmcommand socket. The return "
              "value is %d",
              kCall, row.member, static_cast<long>(object.Id), std::string(row.status).c_str(), rc);
    // A failed send becomes the call's result although the device exchange itself succeeded. The
    // object passed in is not changed; its `Current_Value` still holds the old text.
    return rc;
}

std::string text_of(int n) { return std::to_string(n); }

// The day readings: one request per interval, from the running sum of the
// durations the device reports to the end of the day. `params` makes a
// request's parameters from its start and remaining minutes; the answer's
// fields are {value, start, duration} at `at`.
struct DayFields {
    // Positions from 0 in the decoded fields, each below the row's `fields`. For
    // kGetRangeTemperature {1, 3, 4} lies within its five fields.
    int value, start, duration;
};
template <typename Params>
int read_day(const Exchange& ex, Params params, DayFields at, schedulefield& schedule) {
    const CallRow& row = ex.row;
    // The old intervals go before the first request. If a later request fails, those read so far
    // stay in the schedule, but complete is not reached, so `IsValid` is not set by this call.
    schedule.Intervals.clear();
    schedule.IntervalCount = 0;
    int sum = 0;
    // Example: the first request asks from 0 for 1440 minutes and the device reports a duration of
    // 360; the next asks from 360 for 1080. If that answer lasts 1080 minutes, the sum is 1440 and
    // the loop ends after two requests.
    while (sum < kMinutesOfDay) {
        std::unique_ptr<solvo_fp> answer;
        if (const int rc = ask(ex, params(sum, kMinutesOfDay - sum), &answer); rc != 0) return rc;
        std::vector<std::string> fields;
        if (fields_of(row, *answer, fields) != 0) return -1;
        const auto value = number_field(row, "value", fields[at.value]);
        const auto start = number_field(row, "start at", fields[at.start]);
        const auto duration = number_field(row, "duration", fields[at.duration]);
        if (!value || !start || !duration) return -1;
        // The interval keeps the start the device reported, while the next request depends on the
        // durations alone. A last duration reaching past the end of the day is stored uncut and
        // just ends the loop.
        schedulefield_append(schedule, *start, *duration, *value);
        // The next request starts where the durations end: a device that
        // reports no time would be asked the same question for ever.
        if (*duration <= 0) {
            error("%s%s error processing duration '%s': the day does not advance", kCall, row.member,
                  fields[at.duration].c_str());
            return -1;
        }
        sum += *duration;
    }
    return 0;
}

// Called last, when the intervals are in place, since it marks the schedule as valid. The event
// timings put the event value, not a season, into the `season` argument.
void complete(schedulefield& schedule, const std::string& weekday, const std::string& season, const char* type) {
    schedule.IsValid = 1;
    schedule.c_Weekday = weekday;
    schedule.c_Season = season;
    schedule.c_TType = type;
}

// A whole set call that reads no answer: the result of its one request.
int command(const CallRow& row, const hvrad_object& object, const std::vector<std::string>& params) {
    // Meant for rows marked NotRead: it passes no target for an answer, and the result of ask is
    // the whole outcome. Nothing is written back.
    const auto ex = prepare(row, object);
    if (!ex) return -1;
    return ask(*ex, params);
}

}  // namespace

// ---- Look-ups ---------------------------------------------------------------------------

std::unique_ptr<solvo_fp> solvoclimateevent_get_fp_info(const hvrad_object* object, const char* filter) {
    if (object == nullptr) {
        error("%s error incoming structure object NULL", kLookup);
        return nullptr;
    }
    const long id = object->Id;
    // The loop below reads the columns by position: 0 id, 1 name, 2 OI, 3 PID, 4 service id, 5
    // address, 6 configurator id, 7 condition. Adding or moving a column means changing those
    // numbers and the count 8 of the select.
    std::string query =
        "SELECT FP.ID AS ID, FP.NAME AS NAME, FP.MIN_VALUE AS OI, FP.MAX_VALUE AS PID, FP.CURRENT_VALUE AS SID, FP.MSP "
        "AS CONFIGURATOR_ADDRESS, FP.STATUS_ID AS CONFIGURATOR_ID, R.RELATION_CONDITION AS RELATION_CONDITION FROM "
        "HVRAD_OBJECT_RELATION AS R JOIN HVRAD_OBJECT AS FP ON FP.ID=R.CHILDOBJ_ID WHERE R.PARENTOBJ_ID='" +
        std::to_string(id) +
        "' AND R.RELATION_WEB_TIPOLOGY IN ('SOLVO_TVALFP_RELATION', 'SOLVO_EVSFP_RELATION', 'SOLVO_EVTFP_RELATION', "
        "'SOLVO_EVFFP_RELATION', 'SOLVO_IDXFP_RELATION') AND FP.TYPE='SOLVODEVFP'";
    // Without a filter the relations of every condition come back, and the timing type sorts them
    // in the loop. The value may come from a member's caller, so it enters the statement only as a
    // quoted literal.
    if (filter != nullptr && *filter != '\0')
        query += " AND R.RELATION_CONDITION=" + sql_text_literal(filter);
    query += ";";
    queryrows rows;
    const std::string& max_value = object->Max_Value;
    const SelectOutcome found = select_rows_logged(
        query, 8, rows,
        {error_line("%s error processing object id %ld: make_DBManager_local_query failed retriving information about "
                    "configurator address with id '%s'",
                    kLookup, id, max_value.c_str()),
         error_line("%s error processing object id %ld: no configurators defined with id '%s'", kLookup, id,
                    max_value.c_str()),
         error_line("%s error processing object id %ld: dbmanager_parse_query_rows failed", kLookup, id)},
        DataRow::Needed);
    if (found != SelectOutcome::Rows) return nullptr;
    const auto timing = timing_type(id);
    // A failed query must not pass for "no timing type", which would let relations of any
    // condition through.
    if (!timing) return nullptr;

    auto fp = solvo_fp_init();
    bool qualified = false;
    // Each relation that qualifies overwrites the record, so with several of them the last one in
    // the result stands.
    for (int r = 1; r < rows.nrows; ++r) {
        const std::string condition = rows.value(r, 7);
        // A relation is set aside only if it names a real condition, a timing type is known and
        // the two differ. With timing type "3", the conditions "3", "NO-CONDITION" and an empty
        // one pass, while "1" is logged and skipped.
        if (!condition.empty() && !same_text(condition, "NO-CONDITION") && !timing->empty() &&
            !same_text(condition, *timing)) {
            error("%s error processing object id %ld: relation found has a not valid condition '%s' (timing type "
                  "'%s')",
                  kLookup, id, condition.c_str(), timing->c_str());
            continue;
        }
        // All numbers of a row are read before the record is touched, so it does not mix two
        // relations. One unreadable number fails the whole look-up, even if an earlier relation
        // already qualified.
        const auto fp_id = field(id, "Id", rows.value(r, 0), false);
        if (!fp_id) return nullptr;
        const auto oi = field(id, "OI", rows.value(r, 2), true);
        if (!oi) return nullptr;
        const auto pid = field(id, "PID", rows.value(r, 3), true);
        if (!pid) return nullptr;
        const auto sid = field(id, "Service_Id", rows.value(r, 4), true);
        if (!sid) return nullptr;
        const auto address = configurator_address(id, rows.value(r, 5));
        if (!address) return nullptr;
        const auto configurator = field(id, "Configurator_Id", rows.value(r, 6), false);
        if (!configurator) return nullptr;
        fp->Id = static_cast<int32_t>(*fp_id);
        fp->Name = rows.value(r, 1);
        fp->OI = static_cast<int32_t>(*oi);
        fp->PId = static_cast<int32_t>(*pid);
        fp->Service_Id = static_cast<int32_t>(*sid);
        fp->Configurator_Address = *address;
        fp->Configurator_Id = static_cast<int32_t>(*configurator);
        // Tells a filled record from the fresh one of solvo_fp_init, which is not null even when
        // each relation was skipped.
        qualified = true;
    }
    // Every relation set aside: a record without property or configurator
    // would send a request to no device, so the lookup fails as for no row.
    if (!qualified) {
        error("%s error processing object id %ld: no configurators defined with id '%s'", kLookup, id,
              max_value.c_str());
        return nullptr;
    }
    return fp;
}

// The index is either the object's own value or lies in a SOLVOIDX object that a column of this
// object points to; -1 stands for no index or a failure.
int solvoclimateevent_get_climazoneevent_index(const hvrad_object* object) {
    if (object == nullptr) {
        error("%s error incoming structure object NULL", kIndex);
        return -1;
    }
    const long id = object->Id;
    const std::string& type = object->Type;
    // Used for both sources of the number, the object's own value and the one queried, so that
    // both are checked and logged alike.
    const auto own_number = [&](const std::string& text) -> int {
        const auto n = decimal(text);
        if (!n) {
            error("%s error processing object id %ld: return value '%s' is not numeric", kIndex, id, text.c_str());
            return -1;
        }
        return *n;
    };
    // These types have no index, which is no error: they return -1 without a log line, unlike an
    // unknown type further down.
    for (const char* none : {"SOLVOCONF", "SOLVOAPP", "SOLVODEV", "SOLVOFB", "SOLVOFBGO", "SOLVOFBGA", "SOLVOFBPROP"})
        if (type == none) return -1;
    if (type == "SOLVOIDX") return own_number(object->Current_Value);
    // Points to the column that holds the index object's id: a different one for SOLVOOBJ, for
    // SOLVODEVFP and for the four programmed types. It stays null when the type is none of these,
    // which is how an unknown type is recognised.
    const std::string* index_id = nullptr;
    if (type == "SOLVOOBJ") index_id = &object->Min_Value;
    if (type == "SOLVODEVFP") index_id = &object->Values_Type;
    for (const char* programmed : {"SOLVOTVAL", "SOLVOEVS", "SOLVOEVT", "SOLVOEVF"})
        if (type == programmed) index_id = &object->Msp;
    if (index_id == nullptr) {
        error("%s error incoming object type '%s' unknown", kIndex, type.c_str());
        return -1;
    }
    // The index object's id comes from a column a user edits: only a whole
    // number goes into the statement.
    const auto index_number = decimal(*index_id);
    if (!index_number) {
        error("%s error processing object id %ld: index id '%s' is not numeric", kIndex, id, index_id->c_str());
        return -1;
    }
    // The id is written again from the parsed number, so "007" becomes '7' and nothing of the
    // original text gets in. The type condition makes an id of another kind of object count as not
    // found.
    const std::string query = "SELECT O.CURRENT_VALUE FROM HVRAD_OBJECT AS O WHERE O.ID ='" +
                              std::to_string(*index_number) + "' AND O.TYPE='SOLVOIDX';";
    queryrows rows;
    // One line for two outcomes: the query failed, or its rows could not be split.
    const SelectLine failed = error_line("%s error processing object id %ld: make_DBManager_local_query failed "
                                         "retriving information about index with id '%s'",
                                         kIndex, id, index_id->c_str());
    if (select_rows_logged(query, 1, rows,
                           {failed,
                            error_line("%s error processing object id %ld: no index defined with id '%s'", kIndex, id,
                                       index_id->c_str()),
                            failed},
                           DataRow::Needed) != SelectOutcome::Rows)
        return -1;
    return own_number(rows.value(1, 0));
}

// ---- Temperature values ---------------------------------------------------------------

int solvoclimateevent_functionpropertycall_settemperaturevalue(const hvrad_object& object, const char* season,
                                                               const char* value) {
    const CallRow& row = kSetTemperatureValue;
    const auto ex = prepare(row, object);
    if (!ex) return -1;
    const std::string v = value != nullptr ? value : "";
    // The order is season, the object's `Min_Value`, value; the reading call uses the same places.
    // A missing season or value is sent as an empty text.
    if (const int rc = ask(*ex, {season != nullptr ? season : "", object.Min_Value, v}); rc != 0) return rc;
    // Only once the device has accepted the value does the core store it, so a refused setting
    // leaves the stored value alone. What is stored is the value asked for, not a field of the
    // answer.
    return write_back(row, object, v);
}

int solvoclimateevent_functionpropertycall_gettemperaturevalue(const hvrad_object& object, const char* season) {
    const CallRow& row = kGetTemperatureValue;
    const auto ex = prepare(row, object);
    if (!ex) return -1;
    std::unique_ptr<solvo_fp> answer;
    // The "0" fills the place where the set call puts the temperature; the device's own value
    // comes back in that third place.
    if (const int rc = ask(*ex, {season != nullptr ? season : "", object.Min_Value, "0"}, &answer); rc != 0)
        return rc;
    std::vector<std::string> fields;
    if (fields_of(row, *answer, fields) != 0) return -1;
    const std::string& temperature = fields[2];
    double unused = 0;
    // The number is parsed only to reject a text that is none. The text itself is written back as
    // the device sent it, without rounding or reformatting.
    if (temperature.empty() || strtod_whole(temperature.c_str(), unused) != 0) {
        error("%s%s error processing value '%s': parameter value is not numeric", kCall, row.member,
              temperature.c_str());
        return -1;
    }
    return write_back(row, object, temperature);
}

// ---- Climate programs --------------------------------------------------------------------

int solvoclimateevent_functionpropertycall_setrangetemperature(const hvrad_object& object, int weekday, int season,
                                                               int start, int duration, int value) {
    // The device's order differs from the argument order: season, value, weekday, start, duration.
    // The reading call relies on the same places when it picks fields 1, 3 and 4.
    return command(kSetRangeTemperature, object,
                   {text_of(season), text_of(value), text_of(weekday), text_of(start), text_of(duration)});
}

int solvoclimateevent_functionpropertycall_getrangetemperature(const hvrad_object& object, const char* weekday,
                                                               const char* season, schedulefield& schedule) {
    const auto ex = prepare(kGetRangeTemperature, object);
    if (!ex) return -1;
    const std::string wd = weekday != nullptr ? weekday : "";
    const std::string sn = season != nullptr ? season : "";
    const auto params = [&](int start, int remaining) {
        // Season and weekday stay the same for the whole day; just the start and the remaining
        // minutes change from one request to the next. The "0" holds the place of the value.
        return std::vector<std::string>{sn, "0", wd, text_of(start), text_of(remaining)};
    };
    // Heat/Cool, Tx, weekday, start, duration: the interval's value is Tx.
    if (const int rc = read_day(*ex, params, {1, 3, 4}, schedule); rc != 0) return rc;
    complete(schedule, wd, sn, "WEEKLY");
    return 0;
}

// ---- Event state, timing type, forced output ---------------------------------------------

int solvoclimateevent_functionpropertycall_seteventstate(const hvrad_object& object, const char* value) {
    const CallRow& row = kSetEventState;
    const std::string v = value != nullptr ? value : "";
    // The text serves here as the relation condition. For a value "1" the property is the one
    // whose relation has condition "1"; if there is none, the call fails before the device is
    // asked.
    const auto ex = prepare(row, object, v.c_str());
    if (!ex) return -1;
    if (const int rc = ask(*ex, {}); rc != 0) return rc;
    return write_back(row, object, v);
}

int solvoclimateevent_functionpropertycall_geteventstate(const hvrad_object& object) {
    const CallRow& row = kGetEventState;
    const auto ex = prepare(row, object);
    if (!ex) return -1;
    std::unique_ptr<solvo_fp> answer;
    // Both accepted device codes come back as 0, so the state has to be taken from the answer:
    // `ReturnCode` 0 is stored as "01", 2 as "00".
    if (const int rc = ask(*ex, {}, &answer); rc != 0) return rc;
    std::vector<std::string> fields;
    if (fields_of(row, *answer, fields) != 0) return -1;
    // The device tells the state by its return code alone.
    return write_back(row, object, answer->ReturnCode == 0 ? "01" : "00");
}

int solvoclimateevent_functionpropertycall_geteventtimingtype(const hvrad_object& object) {
    const CallRow& row = kGetEventTimingType;
    const auto ex = prepare(row, object);
    if (!ex) return -1;
    std::unique_ptr<solvo_fp> answer;
    if (const int rc = ask(*ex, {"00"}, &answer); rc != 0) return rc;
    std::vector<std::string> fields;
    if (fields_of(row, *answer, fields) != 0) return -1;
    // Checks only that the text is a number. The write-back keeps its spelling, so a "02" from the
    // device is stored as "02".
    if (!number_field(row, "value", fields[0])) return -1;
    return write_back(row, object, fields[0]);
}

int solvoclimateevent_functionpropertycall_seteventforceoutput(const hvrad_object& object, const char* /*value*/) {
    // The property takes no service data: the command itself forces the output.
    return command(kSetEventForceOutput, object, {});
}

// ---- Event timings -----------------------------------------------------------------------

int solvoclimateevent_functionpropertycall_seteventtimingasweekly(const hvrad_object& object, int weekday, int start,
                                                                  int duration, int value) {
    // Value first, then weekday, start and duration. The weekly reading takes its fields 0, 2 and
    // 3 from the same layout.
    return command(kSetEventTimingAsWeekly, object, {text_of(value), text_of(weekday), text_of(start), text_of(duration)});
}

int solvoclimateevent_functionpropertycall_geteventtimingasweekly(const hvrad_object& object, const char* weekday,
                                                                  const char* value, schedulefield& schedule) {
    const auto ex = prepare(kGetEventTimingAsWeekly, object);
    if (!ex) return -1;
    const std::string wd = weekday != nullptr ? weekday : "";
    const std::string v = value != nullptr ? value : "";
    const auto params = [&](int start, int remaining) {
        return std::vector<std::string>{v, wd, text_of(start), text_of(remaining)};
    };
    // Value, weekday, start, duration.
    if (const int rc = read_day(*ex, params, {0, 2, 3}, schedule); rc != 0) return rc;
    complete(schedule, wd, v, "WEEKLY");
    return 0;
}

int solvoclimateevent_functionpropertycall_seteventtimingascyclic(const hvrad_object& object, int duration, int value) {
    return command(kSetEventTimingAsCyclic, object, {text_of(value), text_of(duration)});
}

int solvoclimateevent_functionpropertycall_geteventtimingascyclic(const hvrad_object& object, const char* value,
                                                                  schedulefield& schedule) {
    const CallRow& row = kGetEventTimingAsCyclic;
    const auto ex = prepare(row, object);
    if (!ex) return -1;
    // Emptied before the two requests, so a failure of the second leaves the first interval in
    // place; complete is then not reached.
    schedule.Intervals.clear();
    schedule.IntervalCount = 0;
    // The on time, then the off time of the cycle.
    for (const char* asked : {"1", "0"}) {
        std::unique_ptr<solvo_fp> answer;
        if (const int rc = ask(*ex, {asked, "1440"}, &answer); rc != 0) return rc;
        std::vector<std::string> fields;
        if (fields_of(row, *answer, fields) != 0) return -1;
        const auto v = number_field(row, "value", fields[0]);
        const auto duration = number_field(row, "duration", fields[1]);
        if (!v || !duration) return -1;
        // A cycle has no time of day, so both intervals start at 0 and their order carries the
        // meaning. If the device answers value 1 for 10 minutes and value 0 for 20, the schedule
        // holds (0, 10, 1) and (0, 20, 0) as start, duration, value.
        schedulefield_append(schedule, 0, *duration, *v);
    }
    complete(schedule, "NO-WEEKDAY", value != nullptr ? value : "", "CYCLIC");
    return 0;
}

int solvoclimateevent_functionpropertycall_seteventtimingassnooze(const hvrad_object& object, int duration) {
    return command(kSetEventTimingAsSnooze, object, {text_of(duration)});
}

int solvoclimateevent_functionpropertycall_geteventtimingassnooze(const hvrad_object& object, const char* value,
                                                                  schedulefield& schedule) {
    const CallRow& row = kGetEventTimingAsSnooze;
    const auto ex = prepare(row, object);
    if (!ex) return -1;
    std::unique_ptr<solvo_fp> answer;
    if (const int rc = ask(*ex, {"1440"}, &answer); rc != 0) return rc;
    std::vector<std::string> fields;
    if (fields_of(row, *answer, fields) != 0) return -1;
    const auto duration = number_field(row, "duration", fields[0]);
    if (!duration) return -1;
    // Emptied only after the answer was read, so a failed call leaves the former schedule as it
    // was, unlike the cyclic and day readings.
    schedule.Intervals.clear();
    schedule.IntervalCount = 0;
    // The device reports just a duration; the value 1 and the start 0 are set here.
    schedulefield_append(schedule, 0, *duration, 1);
    complete(schedule, "-1", value != nullptr ? value : "", "SNOOZE");
    return 0;
}

int solvoclimateevent_functionpropertycall_seteventtimingasperiodic(const hvrad_object& object, int weekday,
                                                                    int start1, int duration1, int start2,
                                                                    int duration2) {
    // Two groups of weekday, start and duration, one for each period. The weekday is the same for
    // both and is sent twice because each group carries its own.
    return command(kSetEventTimingAsPeriodic, object,
                   {text_of(weekday), text_of(start1), text_of(duration1), text_of(weekday), text_of(start2),
                    text_of(duration2)});
}

int solvoclimateevent_functionpropertycall_geteventtimingasperiodic(const hvrad_object& object, const char* weekday,
                                                                    const char* value, schedulefield& schedule) {
    const CallRow& row = kGetEventTimingAsPeriodic;
    const auto ex = prepare(row, object);
    if (!ex) return -1;
    const std::string wd = weekday != nullptr ? weekday : "";
    std::unique_ptr<solvo_fp> answer;
    // Same layout as the set call. The reply has to fill the same six places, which the loop below
    // reads in order.
    if (const int rc = ask(*ex, {wd, "0", "10", wd, "30", "10"}, &answer); rc != 0) return rc;
    std::vector<std::string> fields;
    if (fields_of(row, *answer, fields) != 0) return -1;
    int n[6];
    static constexpr const char* kNames[] = {"value", "start at", "duration", "value", "start at", "duration"};
    for (int i = 0; i < 6; ++i) {
        // All six fields are parsed before the schedule is touched, so an unreadable one leaves it
        // as it was. The names match the fields by position and serve only the log line.
        const auto v = number_field(row, kNames[i], fields[static_cast<size_t>(i)]);
        if (!v) return -1;
        n[i] = *v;
    }
    // The first field of each group must be a number but does not enter the schedule.
    const int s1 = n[1], d1 = n[2], s2 = n[4], d2 = n[5];
    // Two active periods at most; the day around them is off.
    schedule.Intervals.clear();
    // Example: starts 480 and 1080 with durations 120 and 60 give (0, 480, 0), (480, 120, 1),
    // (600, 480, 0), (1080, 60, 1) and (1140, 300, 0) as start, duration, value. The durations add
    // up to 1440.
    schedule.IntervalCount = 0;
    // A period that starts at minute 0 has no off time before it.
    if (s1 > 0) schedulefield_append(schedule, 0, s1, 0);
    schedulefield_append(schedule, s1, d1, 1);
    // A second start of 0 or less means that there is no second period, and the rest of the day is
    // off: with start 480 and duration 120 that is (600, 840, 0).
    if (s2 <= 0) {
        schedulefield_append(schedule, s1 + d1, kMinutesOfDay - s1 - d1, 0);
    } else {
        schedulefield_append(schedule, s1 + d1, s2 - s1 - d1, 0);
        schedulefield_append(schedule, s2, d2, 1);
        // A second period that runs past the end of the day, such as 1380 with 120 minutes, gets
        // no off interval after it, whose duration would be negative.
        if (s2 + d2 <= kMinutesOfDay) schedulefield_append(schedule, s2 + d2, kMinutesOfDay - s2 - d2, 0);
    }
    complete(schedule, wd, value != nullptr ? value : "", "PERIODICAL");
    return 0;
}

// The core's intake of bus reports (log texts "FSMCoreFunctions->..."): one
// receiver, one request check and one forwarder, each driven by a row that
// says how a bus family differs, and the rows of every family in
// intake_rows.def. A family is read against its description line by line:
// request name, log name, parameters, the lines it writes, and its choice at
// each point where the families differ.
//
// Receiver: answers its gateway once the object is loaded (0, or 11 count,
// 12 an ObjectID that is not a whole number, 13 to 16 the loader's code),
// then resets the status id, writes a changed value, records the track entry,
// runs the family's own steps (a request check, pseudo reports, the child
// objects that show fields of a panel's status) and fires the related
// objects through requests to the core's own socket. A failure after the
// answer shows only in the log.
// Request check: answers once (0, or 11, 12 a bad request row, 13 the query
// failed, 14 the rows did not split), then marks each matching pending request
// answered, writes its response and resumes the servant that waits for it.
// Forwarder: answers with the result of the one core request it sends.
// The status handlers the receivers call are rows of inline_rows.def.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <string_view>

#include "request_codec.h"

struct hvrad_object_relation;

namespace intake {

// V1: when the gateway gets its answer.
enum class AnswerPoint {
    AfterLoad,    // the load's code
    AfterIdRead,  // 0 or 12 once the id is read; a failed load then ends without a further answer
};
// V3: how "changed" is decided.
enum class Comparison {
    TextNoCase,  // the texts, case ignored
    Decimal,     // the numbers strtol (base 10) reads
    // A status byte sent as hexadecimal text against the decimal value it
    // was stored as ("14" and "20" are the same byte); the texts, case
    // ignored, when either is not a whole number.
    HexByte,
};
// V4: when INSERTTRACKMESSAGE is sent (objects whose TRACK_FLAG is 1).
enum class Track {
    Never,
    OnChange,
    EveryReport,
    Recorded,  // on a change, through `fsm_performinserttrack`: track entry and user-log entry
};
// Who `fsm_performinserttrack` is given as the parent of a recorded change.
enum class RecordParent {
    None,
    AtSlot,  // the object whose id the row's parameter names; nothing is recorded when it does not load
    Itself,  // the object, loaded a second time
};
// V4: who sends it.
enum class TrackCode {
    Receiver,     // the receiver, its own line on a refusal
    InsertTrack,  // `fsmcore_inserttrack`, which writes its own line
};
// V5: which RELATION_WEB_TIPOLOGY values take part (compared exactly).
enum class Filter { All, Only, AllBut };
// V6: whether related objects are acted on for a report that changed nothing.
enum class Firing {
    EveryReport,
    OnChangePerRelation,  // the unchanged line once per relation that passed the filter
    OnChangeOnce,         // the unchanged line once, and the relations are not loaded
    Never,                // no relation of the object is acted on
    OnChangeSilent,       // no line, and the relations are not loaded
    OnChangeWarned,       // the unchanged line at warning level, and the relations are not loaded
};
// V7: when a relation with a condition fires.
enum class Condition {
    Equality,  // the condition equals the value, case ignored
    Boolean,   // the same, and the object's IS_BOOLEAN is 1
    NoConditionOnly,  // only "NO-CONDITION" fires, whatever the value
};
// V8: how a relation's value is formed besides "$VAL" and "$NVAL".
enum class ValueRule {
    Plain,              // the action value as written
    RegularExpression,  // "1" or "0" when it compiles and matches or not; as written when it does not compile
};
// V10: who forms SERVICE_RUNONELEMENT.
enum class FiringCode {
    Receiver,  // the receiver, with "%ld" for the child id
    // `fsm_performrelatedevent` with the object's boolean flag, in the alarm
    // panels' form: relations that cannot be loaded are logged as "no
    // children found" and the report goes on without them; the "Found" line
    // comes whatever the count; a relation to the object itself never fires;
    // a refused firing is logged with two blanks before "fsmcommand".
    PerformRelatedEvent,
};

// V9 of a panel whose status numbers carry several properties, each shown
// by a child object: one field of the status per child VALUES_TYPE.
struct ChildField {
    std::string_view values_type;  // compared ignoring case
    long mask = 0;                 // the field's bits; the child's value is the field shifted down to bit 0
};
inline constexpr size_t kMaxChildFields = 4;
// The parent's relations of `tipology` (compared ignoring case) go to its
// children instead of firing: a child whose bits changed between the stored
// and the reported status gets `request` (child id, its field of the new
// status). Line templates: {child} the child's id, {type} its TYPE (in
// `failed`) or VALUES_TYPE (in `unknown`), {rc} the request's result.
struct ChildTable {
    std::string_view tipology;
    std::string_view request;
    std::string_view failed;   // error line when the child request was refused
    std::string_view unknown;  // error line for a VALUES_TYPE that has no field
    std::array<ChildField, kMaxChildFields> fields = {};
};

inline constexpr size_t kMaxTipologies = 8;
inline constexpr size_t kMaxChildRequests = 8;

// One bit of a status byte and the value it gives a child.
struct BitValue {
    unsigned mask = 0;
    std::string_view value;
};

// V9: a relation of `tipology` (exactly) is a child that hears every report
// as a request of its own, in place of firing.
struct ChildRequest {
    std::string_view tipology;
    std::string_view request;
    // The child's value: the value of the first bit set in the report's value
    // read as a hexadecimal byte, "0" when none is; no bits: the report's value
    // as it came.
    std::array<BitValue, 2> bits = {};
    // (child id, the ObjectID as received, value) in place of (child id, value).
    bool names_parent = false;
    // The error line when it was refused: {N} parameter N as received, {id}
    // the object id, {handler}, {child} the child's id, {request}, {rc} the result.
    std::string_view failed;
    // A field of a status number in decimal (two's complement bits): the child
    // hears only when the field differs between the stored and the reported
    // status, with the field shifted down to bit 0. Replaces `bits`.
    unsigned field = 0;
};

// Children of the report's value as it came: (child id, value).
constexpr ChildRequest child_hears_value(std::string_view tipology, std::string_view request,
                                         std::string_view failed) {
    return {tipology, request, {}, false, failed};
}
// Children of the report's value as it came, told its sender: (child id, ObjectID, value).
constexpr ChildRequest child_hears_value_from(std::string_view tipology, std::string_view request,
                                              std::string_view failed) {
    return {tipology, request, {}, true, failed};
}
// Children of one or two bits of a status byte: (child id, ObjectID, value).
constexpr ChildRequest child_of_bits(std::string_view tipology, std::string_view request,
                                     std::array<BitValue, 2> bits, std::string_view failed) {
    return {tipology, request, bits, true, failed};
}
// Children of a field that changed: (child id, ObjectID, field value).
constexpr ChildRequest child_of_field(std::string_view tipology, std::string_view request, unsigned field,
                                      std::string_view failed) {
    return {tipology, request, {}, true, failed, field};
}

// What a family's own step (V9) knows of a report; it may replace the value
// the rest of the report works with and make the report count as changed.
struct StepContext {
    std::string_view log_name;
    std::string_view id_text;  // the ObjectID as received
    long id = -1;
    std::string_view stored;  // CURRENT_VALUE as loaded, before this report
    const fsmcodec::Slots* params = nullptr;  // the report's parameters as received
    std::string_view values_type = {};  // the object's VALUES_TYPE
    std::string_view value = {};        // the value the report works with
    // Whether the conditions judge the object as boolean: its IS_BOOLEAN
    // unless a step says otherwise.
    bool* is_boolean = nullptr;
};
// False ends the report before its related events.
using FamilyStep = bool (*)(const StepContext& report, std::string& value, bool& changed);

// What becomes of a relation once a family's relation step has seen it.
enum class RelationTurn {
    Continue,   // the row's own rules go on with it (child requests, filter, firing)
    PassOver,   // the step dealt with it: nothing else happens to it
    EndReport,  // the step refused the report: no further relation is acted on
};
// V9 per relation, before anything else is decided about it.
using RelationStep = RelationTurn (*)(const StepContext& report, const hvrad_object_relation& relation);

// A write-back chosen by a parameter of the report (compared ignoring case)
// in place of the one UPDATE request.
struct TypedUpdate {
    std::string_view type;
    std::string_view request;
};
inline constexpr size_t kMaxTypedUpdates = 3;

// One receiver. Line templates: {N} is parameter N as received, {id} the
// object id as read.
struct Receiver {
    std::string_view request;
    std::string_view handler;
    std::string_view log_name = {};  // the name its lines give, when not the handler's
    int count = 0;
    std::string_view parameters;     // the parameter names joined by ", "
    std::string_view receiving;      // the console line
    int object_slot = 0;             // where the ObjectID travels
    int value_slot = 1;              // where the reported value travels
    AnswerPoint answer = AnswerPoint::AfterLoad;
    // V2: sent with the ObjectID text for every report, before the comparison.
    std::string_view reset_request = {};
    std::string_view reset_failed = {};  // error line when it was refused
    Comparison comparison = Comparison::TextNoCase;
    std::string_view update_request = {};  // UPDATE<BUS><KIND>STATUS (ObjectID text, value)
    Track track = Track::Never;
    Filter filter = Filter::All;
    std::array<std::string_view, kMaxTipologies> tipologies = {};
    Firing firing = Firing::OnChangePerRelation;
    std::string_view unchanged = {};  // "[hvrad] Automatisms ignored due to ... {id}"
    Condition condition = Condition::Equality;
    // Condition::Boolean: the family's own rule on the object's IS_BOOLEAN;
    // none: IS_BOOLEAN is 1.
    bool (*boolean_rule)(int64_t is_boolean) = nullptr;
    // The status the condition line says the value was judged as.
    std::string_view ignored_status = "current parent's object status";
    ValueRule value_rule = ValueRule::Plain;
    // V9: a request check sent before the relations (object id, check type,
    // ObjectID text); a refusal ends the report before its related events.
    std::string_view check_request = {};
    std::string_view check_type = {};
    // V9: the report only answers a wait: the check goes with the reported
    // value in place of the ObjectID text, and nothing else follows the load
    // (no status, no comparison, no track entry, no relations).
    bool answers_wait_only = false;
    FiringCode firing_code = FiringCode::Receiver;
    // V9: the children that hear every report as requests of their own.
    std::array<ChildRequest, kMaxChildRequests> child_requests = {};
    size_t child_request_count = 0;
    FamilyStep family_step = nullptr;      // V9: after the check, before the relations
    // The source file that the row's own lines name at their head, before "->".
    std::string_view source = "FSMCoreFunctions";
    // How the object is named in "error processing <kind> id" when its new
    // value was refused, and in the "no children found for <kind>" line.
    std::string_view kind = "object";
    TrackCode track_code = TrackCode::Receiver;
    const ChildTable* children = nullptr;  // V9: the children of the object's fields
    bool lists_results = false;            // a line with each firing's result (through `fsm_performrelatedevent`)
    bool receiving_verbose = false;        // the console line at verbose level
    // V4 Recorded: the record type, the log level, the parent, and the value
    // the change must have (case ignored; empty: any).
    std::string_view record_type = {};
    std::string_view record_level = "0";
    RecordParent record_parent = RecordParent::None;
    int record_parent_slot = -1;
    std::string_view record_only_for = {};
    // FiringCode::PerformRelatedEvent: the word of the count line ("Found",
    // "Founded"); the relation line of every relation before the filter, not
    // only of those fired; the relation line with the tipology.
    // Empty: "Found" through `fsm_performrelatedevent`, "Founded" otherwise.
    std::optional<std::string_view> found_word = {};
    bool lists_every_relation = false;
    bool lists_tipology = false;
    // The line when the relations cannot be loaded ({number}: parameter 0 read
    // as a whole number); empty: "<kind> <ObjectID>"; none at all when quiet.
    std::string_view no_children = {};
    bool quiet_without_children = false;
    // FiringCode::PerformRelatedEvent in the row's own words: the "$NVAL"
    // line ({action_value}, {value}) and the refused firing ({request}, {rc});
    // an Optional the loader set to "NO-VALUE" is then sent as it is.
    std::string_view nval_failed = {};
    std::string_view fire_failed = {};
    // V4 Recorded: the user-log entry's poster, when not the object's id.
    std::optional<std::string_view> record_poster = {};
    // In place of the value's write-back: a user-log entry of this type on
    // every report, the object's NAME as its message.
    std::string_view event_record = {};
    // The write-back by the parameter at `type_slot` (none when -1); a type
    // that has none is logged with `unknown_type` ({N}, {id}) and ends the
    // changed report.
    int type_slot = -1;
    std::array<TypedUpdate, kMaxTypedUpdates> typed_updates = {};
    std::string_view unknown_type = {};
    RelationStep relation_step = nullptr;

    constexpr std::string_view log() const { return log_name.empty() ? handler : log_name; }
    // Row modifiers: a row reads as its count, names and lines followed by
    // its choice at each point that is not the common one.
    constexpr Receiver resets(std::string_view name, std::string_view failed_line) && {
        reset_request = name;
        reset_failed = failed_line;
        return *this;
    }
    constexpr Receiver compares_numbers() && {
        comparison = Comparison::Decimal;
        return *this;
    }
    constexpr Receiver answers_after_id() && {
        answer = AnswerPoint::AfterIdRead;
        return *this;
    }
    constexpr Receiver tracks(Track when, TrackCode through = TrackCode::Receiver) && {
        track = when;
        track_code = through;
        return *this;
    }
    constexpr Receiver takes_only(std::array<std::string_view, kMaxTipologies> names) && {
        filter = Filter::Only;
        tipologies = names;
        return *this;
    }
    constexpr Receiver passes_over(std::array<std::string_view, kMaxTipologies> names) && {
        filter = Filter::AllBut;
        tipologies = names;
        return *this;
    }
    constexpr Receiver fires_on_every_report() && {
        firing = Firing::EveryReport;
        return *this;
    }
    constexpr Receiver fires_on_change(std::string_view unchanged_line, Firing how = Firing::OnChangePerRelation) && {
        firing = how;
        unchanged = unchanged_line;
        return *this;
    }
    constexpr Receiver fires_nothing() && {
        firing = Firing::Never;
        return *this;
    }
    constexpr Receiver equal_condition() && {
        condition = Condition::Equality;
        return *this;
    }
    constexpr Receiver only_no_condition() && {
        condition = Condition::NoConditionOnly;
        return *this;
    }
    constexpr Receiver boolean_condition(std::string_view status_words = "current parent's object status",
                                         bool (*rule)(int64_t is_boolean) = nullptr) && {
        condition = Condition::Boolean;
        ignored_status = status_words;
        boolean_rule = rule;
        return *this;
    }
    constexpr Receiver regular_expressions() && {
        value_rule = ValueRule::RegularExpression;
        return *this;
    }
    constexpr Receiver checks(std::string_view name, std::string_view type) && {
        check_request = name;
        check_type = type;
        return *this;
    }
    constexpr Receiver only_answers_wait(std::string_view check_name, std::string_view type) && {
        check_request = check_name;
        check_type = type;
        answers_wait_only = true;
        return *this;
    }
    constexpr Receiver object_at(int slot) && {
        object_slot = slot;
        return *this;
    }
    constexpr Receiver value_at(int slot) && {
        value_slot = slot;
        return *this;
    }
    constexpr Receiver pseudo_reports(std::string_view tipology, std::string_view name,
                                      std::string_view failed_line) && {
        return std::move(*this).notifies(child_hears_value(tipology, name, failed_line));
    }
    constexpr Receiver notifies(ChildRequest child) && {
        if (child_request_count < kMaxChildRequests) child_requests[child_request_count] = child;
        ++child_request_count;  // one too many fails the row's check
        return *this;
    }
    constexpr Receiver receives_verbose() && {
        receiving_verbose = true;
        return *this;
    }
    constexpr Receiver compares_hex_byte() && {
        comparison = Comparison::HexByte;
        return *this;
    }
    constexpr Receiver records(std::string_view type, RecordParent parent = RecordParent::None,
                               int parent_slot = -1, std::string_view only_for = {}) && {
        track = Track::Recorded;
        record_type = type;
        record_parent = parent;
        record_parent_slot = parent_slot;
        record_only_for = only_for;
        return *this;
    }
    constexpr Receiver counts_as(std::string_view word) && {
        found_word = word;
        return *this;
    }
    constexpr Receiver lists_relations(bool every, bool with_tipology = false) && {
        lists_every_relation = every;
        lists_tipology = with_tipology;
        return *this;
    }
    constexpr Receiver logs_as(std::string_view name) && {
        log_name = name;
        return *this;
    }
    constexpr Receiver then(FamilyStep step) && {
        family_step = step;
        return *this;
    }
    constexpr Receiver through_performrelatedevent() && {
        firing_code = FiringCode::PerformRelatedEvent;
        return *this;
    }
    constexpr Receiver fires_only_on_change() && {
        firing = Firing::OnChangeSilent;
        return *this;
    }
    constexpr Receiver written_in(std::string_view source_file) && {
        source = source_file;
        return *this;
    }
    constexpr Receiver kind_word(std::string_view word) && {
        kind = word;
        return *this;
    }
    constexpr Receiver notifies_children(const ChildTable& table) && {
        children = &table;
        return *this;
    }
    constexpr Receiver lists_firing_results() && {
        lists_results = true;
        return *this;
    }
    constexpr Receiver no_children_line(std::string_view line) && {
        no_children = line;
        return *this;
    }
    constexpr Receiver quiet_when_no_children() && {
        quiet_without_children = true;
        return *this;
    }
    constexpr Receiver firing_lines(std::string_view nval_line, std::string_view failed_line) && {
        nval_failed = nval_line;
        fire_failed = failed_line;
        return *this;
    }
    constexpr Receiver record_entry(std::string_view level, std::optional<std::string_view> poster) && {
        record_level = level;
        record_poster = poster;
        return *this;
    }
    constexpr Receiver records_event(std::string_view type) && {
        event_record = type;
        return *this;
    }
    constexpr Receiver fires_on_change_warned(std::string_view unchanged_line) && {
        firing = Firing::OnChangeWarned;
        unchanged = unchanged_line;
        return *this;
    }
    constexpr Receiver updates_by_type(int slot, std::array<TypedUpdate, kMaxTypedUpdates> updates,
                                       std::string_view unknown_line) && {
        type_slot = slot;
        typed_updates = updates;
        unknown_type = unknown_line;
        return *this;
    }
    constexpr Receiver on_each_relation(RelationStep step) && {
        relation_step = step;
        return *this;
    }
    constexpr Receiver named(std::string_view request_name, std::string_view handler_name) && {
        request = request_name;
        handler = handler_name;
        return *this;
    }
};

// The start of every receiver row: the count, the parameter names, the
// console line and the current-value request sent on a change.
constexpr Receiver receiver(int count, std::string_view parameters, std::string_view receiving,
                            std::string_view update_request) {
    Receiver r;
    r.count = count;
    r.parameters = parameters;
    r.receiving = receiving;
    r.update_request = update_request;
    return r;
}

// One stage of a request check.
struct CheckStage {
    // The WHERE condition after "RQ.STATUS_ID = 100 AND ": {id} is the ObjId
    // as read (-1 when it is not a number), {tN} parameter N as an SQL string
    // literal.
    std::string_view condition;
    std::string_view request_type;
    std::string_view response_type;
    std::string_view checking;    // the verbose line that opens the stage ({0} the ObjId as received)
    std::string_view suffix = {};  // what the stage adds to its lines, as " (parent)"
};

struct RequestCheck {
    std::string_view request;
    std::string_view handler;
    std::array<CheckStage, 2> stages = {};
    int stage_count = 1;
    // A pending request of another type is passed over with its line at
    // debug level instead of as an error.
    bool other_types_at_debug = false;
    // A refused RESUMEPROCESS names its result like the other two steps.
    bool resume_failure_with_result = false;

    constexpr RequestCheck named(std::string_view request_name, std::string_view handler_name) && {
        request = request_name;
        handler = handler_name;
        return *this;
    }
    constexpr RequestCheck other_types_debug() && {
        other_types_at_debug = true;
        return *this;
    }
    constexpr RequestCheck resume_names_result() && {
        resume_failure_with_result = true;
        return *this;
    }
};

// The object's own requests, then (when given) a second stage.
constexpr RequestCheck request_check(CheckStage first) {
    RequestCheck c;
    c.stages[0] = first;
    return c;
}
constexpr RequestCheck request_check(CheckStage first, CheckStage second) {
    RequestCheck c;
    c.stages = {first, second};
    c.stage_count = 2;
    return c;
}

inline constexpr size_t kMaxForwarded = 8;

// One forwarder: its parameters become one core request.
struct Forwarder {
    std::string_view request;
    std::string_view handler;
    int count = 0;
    std::string_view parameters;
    std::string_view receiving;  // the console line, {N} as received
    std::string_view forwarded;  // the request sent
    // The values sent, in order: {N} parameter N as received, any other text as written.
    std::array<std::string_view, kMaxForwarded> values = {};
    size_t value_count = 0;
    std::string_view done = {};  // verbose line on success

    constexpr Forwarder named(std::string_view request_name, std::string_view handler_name) && {
        request = request_name;
        handler = handler_name;
        return *this;
    }
};

template <class... Values>
constexpr Forwarder forwarder(int count, std::string_view parameters, std::string_view receiving,
                              std::string_view forwarded, std::string_view done, Values... values) {
    static_assert(sizeof...(Values) <= kMaxForwarded);
    Forwarder f;
    f.count = count;
    f.parameters = parameters;
    f.receiving = receiving;
    f.forwarded = forwarded;
    f.done = done;
    f.values = {std::string_view(values)...};
    f.value_count = sizeof...(Values);
    return f;
}

// The rows of intake_rows.def by request name (exact spelling); none for a
// name without one.
const Receiver* find_receiver(std::string_view request);
const RequestCheck* find_request_check(std::string_view request);

// The engines, for a row that need not be one of intake_rows.def.
int run_receiver(const Receiver& row, int connection, int count, const fsmcodec::Slots& params);
int run_request_check(const RequestCheck& row, int connection, int count, const fsmcodec::Slots& params);
int run_forwarder(const Forwarder& row, int connection, int count, const fsmcodec::Slots& params);

}  // namespace intake

// One handler per row of intake_rows.def, named as the row names it.
#define HVRA_INTAKE_RECEIVER(request, handler, definition) \
    int handler(int connection, int count, const fsmcodec::Slots& params);
#define HVRA_INTAKE_CHECK(request, handler, definition) \
    int handler(int connection, int count, const fsmcodec::Slots& params);
#define HVRA_INTAKE_FORWARDER(request, handler, definition) \
    int handler(int connection, int count, const fsmcodec::Slots& params);
#include "intake_rows.def"

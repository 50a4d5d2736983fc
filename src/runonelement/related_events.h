// When an object takes a new value, the objects related to it are driven in
// turn: every HVRAD_OBJECT_RELATION row whose parent is the object becomes a
// SERVICE_RUNONELEMENT request of its own to the core (log texts
// "FSMCoreFunctions->..."). Callers differ only in a few choices (which
// relations, which condition rule, what "$VAL" sends ...): each caller names
// its choices as one `RelatedFiringPolicy` value, and the one routine below
// does the walk. Beside it: the track entries of tracked objects, the user-log
// entries, and their combination for the bus intake.
//
// Every request goes to the servant's own core (core_send.h); a failed send
// is logged and never stops a walk, since the caller's reply has gone out.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "object_records.h"
#include "request_codec.h"

// ---- The related-objects walk ---------------------------------------------------

enum class RelationsTaken {
    All,
    LogicTypologies,        // Web_Tipology exactly LOGIC_IMPLICIT_RELATION, LOGIC_CONDITION_RELATION or LOGIC_RELATION
    NotRemotableInterface,  // Action not CHANGEVALUE and Web_Tipology not REMOTABLEINTERFACE_RELATION
    NotEchobusZone,         // Web_Tipology not ECHOBUSZONE_RELATION
};

enum class ConditionRule {
    Canonical,        // "NO-CONDITION", or a boolean parent whose new value equals the condition (case ignored)
    Equality,         // "NO-CONDITION", or the new value equals the condition (case ignored)
    None,             // every relation fires
    NoConditionOnly,  // only "NO-CONDITION"; another condition is an error and the relation is skipped
    ExactCaseKept,    // the condition equals the new value exactly
};

enum class ValueRule {
    Canonical,         // "$VAL" the value, "$NVAL" its negation ("0"/"1" only), other texts unchanged
    NvalWhenBoolean,   // as Canonical, but "$NVAL" negates only when the parent counts as boolean
    ValOnly,           // "$VAL" the value; every other text, "$NVAL" too, unchanged
    ValNvalRefused,    // "$VAL" the value; "$NVAL" is an error and the relation is skipped
    Unchanged,         // Action_Value as it stands
    CanonicalPattern,  // Canonical, and another text is a pattern: "1" when the value matches, "0" when not
};

enum class OptionalsRule {
    NoOptionals,        // "NO-OPTIONALS"
    RelationOptional,   // the relation's Optional ("NO-VALUE" for an empty column)
    CanStopBy,          // "CAN-STOP-BY-" and the object's id
    FromVirtualObject,  // "FROM-VIRTUALOBJ-" and the object's id
    Given,              // the input's optionals text, "NO-OPTIONALS" when empty
};

enum class CallSourceRule { Service, ObjectId };

// The "$NVAL" error line of the frame's walk, or the one of fsm_performrelatedevent.
enum class NvalErrorText { Frame, PerformRelatedEvent };

struct RelatedFiringPolicy {
    RelationsTaken relations = RelationsTaken::All;
    bool skip_caller = false;  // leave out the child whose id is the request's CallSource
    ConditionRule condition = ConditionRule::Canonical;
    ValueRule values = ValueRule::Canonical;
    OptionalsRule optionals = OptionalsRule::NoOptionals;
    CallSourceRule call_source = CallSourceRule::Service;
    NvalErrorText nval_text = NvalErrorText::Frame;
    // The action's words in "[hvrad] Firing %s ('%s', '%s', '%s')... " and
    // "[hvrad] %s fired successfully"; none: no such lines.
    const char* firing_words = nullptr;
    const char* fired_words = nullptr;
};

// What one walk fires from.
struct RelatedFiringInput {
    long object_id = -1;
    std::string_view new_value;    // what the conditions are compared with
    std::string_view val_value;    // what "$VAL" sends (and "$NVAL" negates)
    std::string_view call_source;  // the request's CallSource, for skip_caller
    bool parent_boolean = true;
    std::string_view optionals;    // OptionalsRule::Given
};

// The canonical walk of clocks, time sets, logic and conditions.
inline constexpr RelatedFiringPolicy kCanonicalFiring{};

enum class RelationVerdict {
    Fire,
    NotTaken,          // left out by the policy, without a log
    ConditionFails,    // logged with the "Releted object ignored" line
    ConditionRefused,  // NoConditionOnly met another condition: an error
    NvalRefused,       // ValNvalRefused met "$NVAL": an error
    ValueTooLong,      // a value does not fit its slot: an error
};

struct RelationDecision {
    RelationVerdict verdict = RelationVerdict::NotTaken;
    // The six parameters of the request to fire (ObjectId, Operation,
    // Payload, Optionals, HashCode, CallSource) when the verdict is Fire.
    std::array<std::string, 6> values;
    bool nval_not_boolean = false;  // "$NVAL" met a value it cannot negate: "NO-VALUE" is sent, with an error
};

// Whether and with what one relation fires. No I/O; the pattern rule logs a
// pattern that does not compile.
RelationDecision decide_related_firing(const RelatedFiringPolicy& policy, const hvrad_object_relation& relation,
                                       const RelatedFiringInput& input);

// Loads the relations of the object and fires them in ascending ORDER_NUM.
// 0 when the walk ran (also without relations), else the loader's code
// (13, 14, 15): the action then ends.
int fire_related_objects(const RelatedFiringPolicy& policy, const RelatedFiringInput& input);

// One relation of the bus intake, canonical rules: the client result of the
// sent request, or -1 when the condition lets nothing fire (12 when a value
// does not fit its slot).
int fsm_performrelatedevent(long child_id, std::string_view condition, std::string_view action,
                            std::string_view action_value, std::string_view optionals, bool parent_is_boolean,
                            long parent_id, std::string_view parent_value);

// SERVICE_RUNONELEMENT with CallSource "SERVICE"; a failure is logged.
int fsm_sendrunonelementrequest(long object_id, std::string_view action, std::string_view value,
                                std::string_view optionals, std::string_view hash_code);

// ---- Tracks and the user log ----------------------------------------------------

// The six values of INSERTTRACKMESSAGE for `value` of object `object_id` now
// (local time, "NO-OPTIONALS").
std::array<std::string, 6> track_message_values(long object_id, std::string_view value);
// The track message sent once; a failure is logged and returned.
int fsmcore_inserttrack(long object_id, std::string_view value);

// INSERTLOGMESSAGE with the message's single quotes doubled and the current
// time; the client result, or 12 when a value does not fit its slot.
int fsm_sendinsertlogentryrequest(std::string_view type, std::string_view level, std::string_view message,
                                  std::string_view arguments, std::string_view poster, std::string_view poster_type);

// The bus intake's writer: a track entry for a tracked kind of object, and a
// user-log entry with the objects' JSON as its Arguments. With an object
// record, the entry is written only for the kinds that need one (the
// object's or the parent's TYPE); without one it is always written. 10 when
// nothing was sent, else the result of the last request sent.
int fsm_performinserttrack(const hvrad_object* object, const hvrad_object* parent, std::string_view type,
                           std::string_view level, std::optional<std::string_view> message,
                           std::optional<std::string_view> poster, std::string_view poster_type);

// Every TYPE but NOTIFY_VIDEO; false for no TYPE.
bool check_objecttypeneedstrack(std::string_view type);
// The area, zone and warning objects of the Technolife security and
// Securforce panels.
bool check_objecttypeneedslog(std::string_view type);

// 0 with `matched` 1 or 0 when `pattern` compiles as a POSIX extended
// expression, -1 (logged) when it does not.
int evaluate_actionvalue_as_regularexpression(const std::string& value, const std::string& pattern, int& matched);

// FUNCTION_INSERTVIDEONOTIFY (Type, Level, Message, TimeStamp, Poster,
// Poster_Type), run in a servant: a user-log entry, with the poster object
// when Poster names one that loads. Answers the writer's result, 11 for
// another parameter count, 12 for a Poster that is neither "NO-VALUE" nor a
// whole number.
int fsm_insertvideonotify(int connection, int count, const fsmcodec::Slots& params);

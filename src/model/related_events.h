// Driving the objects related to an object that took a new value, and the
// track record of a tracked value (log texts "FSMCoreFunctions->..."). Every
// intake of a bus change (the EIB receiver, the infrared and SMS receivers,
// the device and PBX state changes, the bus families' receivers) and the
// run-on-element actions fire relations the same way: the relations of the
// parent in ascending ORDER_NUM, each one that the caller takes and whose
// condition lets it fire sent as SERVICE_RUNONELEMENT to the core. What
// differs between callers is a FiringPolicy: which relations are taken, the
// condition rule, the optionals and caller slots, and the words of the lines.
//
// Every request goes to the core's own socket (`fsmcore_requeststatic`, wait
// time "5"); the results are the client's (the core's FSMC number, or 6, 7, 8),
// or 12 when a value does not fit its 512-character slot (nothing is sent).
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "object_records.h"

// How a relation's condition is judged against the parent's new value.
enum class ConditionRule {
    // "NO-CONDITION" fires; otherwise only a boolean parent whose value equals
    // the condition (case ignored).
    Canonical,
    // "NO-CONDITION" fires, or a value equal to the condition (case ignored),
    // whatever the value's type.
    Equality,
    // Only "NO-CONDITION" fires; any other condition goes to
    // FiringPolicy::on_condition_refused and the relation is skipped.
    NoConditionOnly,
};

// Which words of Action_Value stand for something.
enum class ValueWords {
    Canonical,    // "$VAL" and "$NVAL"
    ValOnly,      // "$VAL"; "$NVAL" is sent as written
    NvalRefused,  // "$VAL"; "$NVAL" goes to FiringPolicy::on_nval_refused and the relation is skipped
    NvalNoValue,  // "$VAL"; "$NVAL" logs the "cannot validate" error and sends "NO-VALUE" (a parent that is not boolean)
};

struct FiringPolicy {
    // Names the handler in the error lines: "FSMCoreFunctions-><handler> ...".
    std::string_view handler;
    // The id the lines name as "processing object id %ld".
    long log_id = -1;
    ConditionRule condition = ConditionRule::Canonical;
    bool parent_is_boolean = true;
    // The text the conditions are judged against, when not the new value.
    std::optional<std::string> condition_value;
    std::function<void(const hvrad_object_relation&)> on_condition_refused;
    // How the line of a relation whose condition did not hold names the value.
    std::string_view ignored_status = "current parent's object status";
    // That line names the new value even where condition_value is judged.
    bool ignored_line_names_value = false;
    ValueWords value_words = ValueWords::Canonical;
    std::function<void(const hvrad_object_relation&)> on_nval_refused;
    // The value of an Action_Value that is neither word, from the relation and
    // the new value; none sends the Action_Value as written.
    std::function<std::string(const hvrad_object_relation&, const std::string& value)> other_value;
    // A relation this returns false for is passed over without a line; none takes all.
    std::function<bool(const hvrad_object_relation&)> take;
    // The "[hvrad] Founded %d releted objects" line and one "[hvrad] Id->..." line per relation taken.
    bool list_relations = true;
    std::string_view found_word = "Founded";  // the count line's verb
    // Optionals slot: empty sends the relation's Optional ("NO-OPTIONALS" when that is empty).
    std::string optionals;
    // An Optional that reads as this text counts as empty too (the loader
    // gives "NO-VALUE" for an empty OPTIONAL column).
    std::string_view unset_optional = {};
    std::string call_source = "SERVICE";
    // A failed send; none writes "... error processing object id %ld: cannot
    // send request '%s' onto fsmcommand socket. The return value is %d".
    std::function<void(const hvrad_object_relation&, int result)> on_send_failed;
    // The action's words in "[hvrad] Firing %s ('%ld', '%s', '%s')... " before
    // each send and "[hvrad] %s fired successfully" after a sent one; empty:
    // no such lines.
    std::string_view firing_words;
    std::string_view fired_words;
};

// The value a relation sends: the new value for "$VAL", its negation for
// "$NVAL" ("1" for "0", "0" for "1", else "NO-VALUE" after `nval_failed`
// ran), the action value itself otherwise. The words are matched without
// regard to case.
std::string resolve_action_value(const std::string& action_value, const std::string& value,
                                 const std::function<void()>& nval_failed);

// Whether a relation fires for `value` under `rule`.
bool relation_fires(const std::string& condition, ConditionRule rule, bool parent_is_boolean, const std::string& value);

// Fires the relations already loaded; the firing goes on after a failed send.
void fire_relations(const hvrad_recordarray<hvrad_object_relation>& relations, const std::string& value,
                    const FiringPolicy& policy);

// Loads the relations of `parent_id` (`extract_hvradreletedobject`) and fires
// them; returns the loader's code (0 fired, 16 none, 13/14/15 not loaded, nothing fired).
int fire_related_objects(long parent_id, const std::string& value, const FiringPolicy& policy);

// One relation with the canonical rule: the client result of the sent
// SERVICE_RUNONELEMENT, or -1 (logged) when the condition kept it from firing.
int fsm_performrelatedevent(long child_id, const std::string& condition, const std::string& action,
                            const std::string& action_value, const std::string& optionals, bool parent_is_boolean,
                            long parent_id, const std::string& value);

// The core request step: `name` with `values` to the core's own socket, wait
// time "5", the reply's parameters dropped; the client result, or 12 when a
// value does not fit its slot (nothing is sent).
int send_core_request(std::string_view name, const std::vector<std::string>& values);

// Sends SERVICE_RUNONELEMENT with the six slots; the client result.
int send_runonelement(std::string_view object_id, std::string_view action, std::string_view value, std::string_view optionals,
                      std::string_view hash_code, std::string_view call_source);

// Records `value` of `object_id` in the track table now (INSERTTRACKMESSAGE
// once, local time); a failure is logged. The client result.
int fsmcore_inserttrack(long object_id, const std::string& value);
// The six slots of INSERTTRACKMESSAGE for `now`, for the callers that retry.
std::vector<std::string> track_message(long object_id, const std::string& value, time_t now);

// The related-objects walk, tracks and user-log entries. The decision for
// one relation is a pure function of the policy, the relation and the input,
// so that every variant is one set of policy values and not a loop of its own.
#include "related_events.h"

#include <regex.h>
#include <strings.h>

#include <ctime>

#include "FSMCoreutil.h"
#include "core_send.h"
#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "object_loading.h"
#include "request_codec.h"
#include "textconv.h"
#include "utility.h"

namespace {

using lineproto::equals_nocase;

constexpr std::string_view kNoCondition = "NO-CONDITION";
constexpr std::string_view kNoValue = "NO-VALUE";
constexpr std::string_view kNoOptionals = "NO-OPTIONALS";
constexpr std::string_view kVal = "$VAL";
constexpr std::string_view kNval = "$NVAL";

bool taken(RelationsTaken rule, const hvrad_object_relation& r) {
    switch (rule) {
        case RelationsTaken::All: return true;
        case RelationsTaken::LogicTypologies:
            return r.Web_Tipology == "LOGIC_IMPLICIT_RELATION" || r.Web_Tipology == "LOGIC_CONDITION_RELATION" ||
                   r.Web_Tipology == "LOGIC_RELATION";
        case RelationsTaken::NotRemotableInterface:
            return !equals_nocase(r.Action, "CHANGEVALUE") && !equals_nocase(r.Web_Tipology, "REMOTABLEINTERFACE_RELATION");
        case RelationsTaken::NotEchobusZone: return !equals_nocase(r.Web_Tipology, "ECHOBUSZONE_RELATION");
    }
    return false;
}

enum class ConditionOutcome { Fires, Fails, Refused };

ConditionOutcome condition_outcome(ConditionRule rule, std::string_view condition, const RelatedFiringInput& in) {
    const bool none = equals_nocase(condition, kNoCondition);
    switch (rule) {
        case ConditionRule::Canonical:
            return none || (in.parent_boolean && equals_nocase(in.new_value, condition)) ? ConditionOutcome::Fires
                                                                                        : ConditionOutcome::Fails;
        case ConditionRule::Equality:
            return none || equals_nocase(in.new_value, condition) ? ConditionOutcome::Fires : ConditionOutcome::Fails;
        case ConditionRule::None: return ConditionOutcome::Fires;
        case ConditionRule::NoConditionOnly: return none ? ConditionOutcome::Fires : ConditionOutcome::Refused;
        case ConditionRule::ExactCaseKept:
            return in.new_value == condition ? ConditionOutcome::Fires : ConditionOutcome::Fails;
    }
    return ConditionOutcome::Fails;
}

// "1" for "0", "0" for "1"; none for any other value.
std::optional<std::string> negation(std::string_view value) {
    if (value == "0") return "1";
    if (value == "1") return "0";
    return std::nullopt;
}

std::string optionals_text(OptionalsRule rule, const hvrad_object_relation& r, const RelatedFiringInput& in) {
    switch (rule) {
        case OptionalsRule::NoOptionals: return std::string(kNoOptionals);
        case OptionalsRule::RelationOptional: return r.Optional.empty() ? std::string(kNoValue) : r.Optional;
        case OptionalsRule::CanStopBy: return "CAN-STOP-BY-" + std::to_string(in.object_id);
        case OptionalsRule::FromVirtualObject: return "FROM-VIRTUALOBJ-" + std::to_string(in.object_id);
        case OptionalsRule::Given: return in.optionals.empty() ? std::string(kNoOptionals) : std::string(in.optionals);
    }
    return std::string(kNoOptionals);
}

void log_nval(NvalErrorText text, long object_id, std::string_view value) {
    const std::string v(value);
    if (text == NvalErrorText::PerformRelatedEvent)
        error("FSMCoreFunctions->fsm_performrelatedevent error processing object id %ld: cannot validate '%s' tag  with "
              "no-boolean value '%s'",
              object_id, kNval.data(), v.c_str());
    else
        error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: cannot validate '%s' tag with "
              "no-boolean value '%s'",
              object_id, kNval.data(), v.c_str());
}

void log_condition_fails(std::string_view condition, std::string_view value, long object_id) {
    verbose_info("[hvrad] Releted object ignored due to relation condition '%s' different from current parent's object "
                 "status '%s' treated as boolean processing object id %ld",
                 std::string(condition).c_str(), std::string(value).c_str(), object_id);
}

int send_decided(const RelationDecision& d) {
    return roe_send_to_core(fsmreq::SERVICE_RUNONELEMENT,
                            {d.values[0], d.values[1], d.values[2], d.values[3], d.values[4], d.values[5]},
                            "fsm_servicerunonelement", -1);
}

}  // namespace

RelationDecision decide_related_firing(const RelatedFiringPolicy& policy, const hvrad_object_relation& relation,
                                       const RelatedFiringInput& input) {
    RelationDecision d;
    if (!taken(policy.relations, relation)) return d;
    const std::string child = std::to_string(relation.Obj_Id);
    if (policy.skip_caller && equals_nocase(child, input.call_source)) return d;
    switch (condition_outcome(policy.condition, relation.Relation_Condition, input)) {
        case ConditionOutcome::Fires: break;
        case ConditionOutcome::Fails: d.verdict = RelationVerdict::ConditionFails; return d;
        case ConditionOutcome::Refused: d.verdict = RelationVerdict::ConditionRefused; return d;
    }

    const std::string& av = relation.Action_Value;
    std::string value = av;
    const bool is_val = equals_nocase(av, kVal);
    const bool is_nval = equals_nocase(av, kNval);
    switch (policy.values) {
        case ValueRule::Unchanged: break;
        case ValueRule::ValOnly:
            if (is_val) value = input.val_value;
            break;
        case ValueRule::ValNvalRefused:
            if (is_nval) {
                d.verdict = RelationVerdict::NvalRefused;
                return d;
            }
            if (is_val) value = input.val_value;
            break;
        case ValueRule::Canonical:
        case ValueRule::NvalWhenBoolean:
        case ValueRule::CanonicalPattern:
            if (is_val) {
                value = input.val_value;
            } else if (is_nval) {
                auto negated = negation(input.val_value);
                if (policy.values == ValueRule::NvalWhenBoolean && !input.parent_boolean) negated.reset();
                d.nval_not_boolean = !negated;
                value = negated.value_or(std::string(kNoValue));
            } else if (policy.values == ValueRule::CanonicalPattern) {
                int matched = 0;
                if (evaluate_actionvalue_as_regularexpression(std::string(input.val_value), av, matched) == 0)
                    value = matched ? "1" : "0";
            }
            break;
    }

    d.values = {child,
                relation.Action,
                value,
                optionals_text(policy.optionals, relation, input),
                "NO-HASHCODE",
                policy.call_source == CallSourceRule::ObjectId ? std::to_string(input.object_id) : "SERVICE"};
    for (const auto& v : d.values) {
        if (v.size() > fsmcodec::kSlotValueMax) {
            d.verdict = RelationVerdict::ValueTooLong;
            return d;
        }
    }
    d.verdict = RelationVerdict::Fire;
    return d;
}

int fire_related_objects(const RelatedFiringPolicy& policy, const RelatedFiringInput& input) {
    int count = -1;
    hvrad_recordarray<hvrad_object_relation> relations;
    const int loaded = extract_hvradreletedobject(input.object_id, count, relations);
    if (loaded == FSMC_NOT_FOUND) return 0;
    if (loaded != 0) return loaded;

    for (const auto& relation : relations) {
        const RelationDecision d = decide_related_firing(policy, *relation, input);
        switch (d.verdict) {
            case RelationVerdict::NotTaken: continue;
            case RelationVerdict::ConditionFails:
                log_condition_fails(relation->Relation_Condition, input.new_value, input.object_id);
                continue;
            case RelationVerdict::ConditionRefused:
                error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: relation condition "
                      "'%s' towards object '%d' not supported, only '%s' is accepted",
                      input.object_id, relation->Relation_Condition.c_str(), relation->Obj_Id, kNoCondition.data());
                continue;
            case RelationVerdict::NvalRefused:
                log_nval(policy.nval_text, input.object_id, input.val_value);
                continue;
            case RelationVerdict::ValueTooLong:
                error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: a value for object "
                      "'%d' does not fit a request parameter of %zu characters; relation skipped",
                      input.object_id, relation->Obj_Id, fsmcodec::kSlotValueMax);
                continue;
            case RelationVerdict::Fire: break;
        }
        if (d.nval_not_boolean) log_nval(policy.nval_text, input.object_id, input.val_value);
        if (policy.firing_words != nullptr)
            verbose_info("[hvrad] Firing %s ('%s', '%s', '%s')... ", policy.firing_words, d.values[0].c_str(),
                         d.values[1].c_str(), d.values[2].c_str());
        const int rc = send_decided(d);
        if (rc != 0) {
            error("FSMCoreFunctions->fsm_servicerunonelement error processing object id %ld: cannot send request '%s' "
                  "onto fsmcommand socket for object '%d'. The return value is %d",
                  input.object_id, fsmreq::SERVICE_RUNONELEMENT.data(), relation->Obj_Id, rc);
            continue;
        }
        if (policy.fired_words != nullptr) verbose_info("[hvrad] %s fired successfully", policy.fired_words);
    }
    return 0;
}

int fsm_performrelatedevent(long child_id, std::string_view condition, std::string_view action,
                            std::string_view action_value, std::string_view optionals, bool parent_is_boolean,
                            long parent_id, std::string_view parent_value) {
    RelatedFiringPolicy policy;
    policy.optionals = OptionalsRule::Given;
    policy.nval_text = NvalErrorText::PerformRelatedEvent;
    hvrad_object_relation relation;
    relation.Obj_Id = static_cast<int32_t>(child_id);
    relation.Relation_Condition = condition;
    relation.Action = action;
    relation.Action_Value = action_value;
    RelatedFiringInput input;
    input.object_id = parent_id;
    input.new_value = parent_value;
    input.val_value = parent_value;
    input.parent_boolean = parent_is_boolean;
    input.optionals = optionals;

    const RelationDecision d = decide_related_firing(policy, relation, input);
    switch (d.verdict) {
        case RelationVerdict::Fire: break;
        case RelationVerdict::ValueTooLong:
            error("FSMCoreFunctions->fsm_performrelatedevent error processing object id %ld: a value for object '%ld' "
                  "does not fit a request parameter of %zu characters; relation skipped",
                  parent_id, child_id, fsmcodec::kSlotValueMax);
            return ROE_VALUE_TOO_LONG;
        default:
            log_condition_fails(condition, parent_value, parent_id);
            return -1;
    }
    if (d.nval_not_boolean) log_nval(policy.nval_text, parent_id, parent_value);
    return send_decided(d);
}

int fsm_sendrunonelementrequest(long object_id, std::string_view action, std::string_view value,
                                std::string_view optionals, std::string_view hash_code) {
    const std::string id = std::to_string(object_id);
    const int rc = roe_send_to_core(fsmreq::SERVICE_RUNONELEMENT, {id, action, value, optionals, hash_code, "SERVICE"},
                                    "fsm_sendrunonelementrequest", object_id);
    if (rc != 0)
        error("FSMCoreFunctions->fsm_sendrunonelementrequest error sending action '%s' to object id '%ld' - error "
              "code %d",
              std::string(action).c_str(), object_id, rc);
    return rc;
}

// ---- Tracks and the user log ----------------------------------------------------

std::array<std::string, 6> track_message_values(long object_id, std::string_view value) {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char clock[32];
    char date[32];
    snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return {std::to_string(object_id), std::string(value), clock, date, std::to_string(local.tm_wday),
            std::string(kNoOptionals)};
}

int fsmcore_inserttrack(long object_id, std::string_view value) {
    const auto v = track_message_values(object_id, value);
    const int rc = roe_send_to_core(fsmreq::INSERTTRACKMESSAGE, {v[0], v[1], v[2], v[3], v[4], v[5]},
                                    "fsmcore_inserttrack", object_id);
    if (rc != 0)
        error("FSMCoreFunctions->fsmcore_inserttrack error processing object id %ld: cannot send request '%s' onto "
              "fsmcommand socket. The return value is %d",
              object_id, fsmreq::INSERTTRACKMESSAGE.data(), rc);
    return rc;
}

int fsm_sendinsertlogentryrequest(std::string_view type, std::string_view level, std::string_view message,
                                  std::string_view arguments, std::string_view poster, std::string_view poster_type) {
    const std::string timestamp = std::to_string(static_cast<long long>(time(nullptr)));
    info("[hvrad] Sending request for insert new log entry : Type->'%s', LogLevel->'%s', Timestamp->'%s', "
         "Message->'%s', Arguments->'%s', Poster->'%s', PosterType->'%s'",
         std::string(type).c_str(), std::string(level).c_str(), timestamp.c_str(), std::string(message).c_str(),
         std::string(arguments).c_str(), std::string(poster).c_str(), std::string(poster_type).c_str());
    // The core puts every text between single quotes in its INSERT.
    std::string escaped;
    for (const char c : message) {
        escaped.push_back(c);
        if (c == '\'') escaped.push_back('\'');
    }
    const std::vector<std::string_view> values = {type, level, escaped, timestamp, poster, poster_type, arguments};
    for (size_t i = 0; i < values.size(); ++i)
        info("FSMCoreFunctions->fsm_sendinsertlogentryrequest param[ %zu ] = %s ", i, std::string(values[i]).c_str());
    const int rc = roe_send_to_core(fsmreq::INSERTLOGMESSAGE, values, "fsm_sendinsertlogentryrequest", -1);
    if (rc != 0) {
        error("FSMCoreFunctions->fsm_sendinsertlogentryrequest error: cannot send request '%s' onto fsmcommand socket. "
              "The return value is %d",
              fsmreq::INSERTLOGMESSAGE.data(), rc);
        return rc;
    }
    info("[hvrad] New log entry created successfully");
    return rc;
}

bool check_objecttypeneedstrack(std::string_view type) {
    const bool needs = !type.empty() && !equals_nocase(type, "NOTIFY_VIDEO");
    info("FSMCoreFunctions->check_objecttypeneedslog type %s needs log? %d", std::string(type).c_str(), needs);
    return needs;
}

bool check_objecttypeneedslog(std::string_view type) {
    static constexpr std::string_view kLogged[] = {"TECHNOLIFEsec_AREA", "TECHNOLIFEsec_ZONE",
                                                   "TECHNOLIFEsec_CENTRALWARNING", "SECURFORCE_AREA",
                                                   "SECURFORCE_ZONE", "SECURFORCE_CENTRALWARNING"};
    bool needs = false;
    for (const auto t : kLogged) needs = needs || equals_nocase(type, t);
    info("FSMCoreFunctions->check_objecttypeneedslog type %s needs log? %d", std::string(type).c_str(), needs);
    return needs;
}

int fsm_performinserttrack(const hvrad_object* object, const hvrad_object* parent, std::string_view type,
                           std::string_view level, std::optional<std::string_view> message,
                           std::optional<std::string_view> poster, std::string_view poster_type) {
    int result = 10;
    if (object != nullptr && check_objecttypeneedstrack(object->Type)) {
        info("FSMCoreFunctions->fsm_performinserttrack inserting new track for object ID->'%d' and value->'%s'",
             object->Id, object->Current_Value.c_str());
        result = fsmcore_inserttrack(object->Id, object->Current_Value);
    }
    // Without an object record the caller asks for the entry itself (the
    // video notifications of any poster); with one, only the kinds of object
    // that keep a user log get one.
    const bool needs_log = object == nullptr || check_objecttypeneedslog(object->Type) ||
                           (parent != nullptr && check_objecttypeneedslog(parent->Type));
    if (!needs_log) {
        info("FSMCoreFunctions->fsm_performinserttrack --- end");
        return result;
    }
    // The defaults come from the object, or from the parent when it stands alone.
    const hvrad_object* about = object != nullptr ? object : parent;
    std::string entry_message;
    if (message)
        entry_message = *message;
    else
        entry_message = about != nullptr ? "_HVRA_DBCONSTANT_" + about->Type + "_LOG_MESSAGE" : std::string(kNoValue);
    std::string entry_poster;
    if (poster)
        entry_poster = *poster;
    else
        entry_poster = about != nullptr ? std::to_string(about->Id) : std::string(kNoValue);
    std::string entry_type(type);
    if (object != nullptr && object->CommunicationSection_Id >= 0)
        entry_type += "_LOG_RECORD_CSID_" + std::to_string(object->CommunicationSection_Id);

    JsonValue arguments = JsonValue::object();
    if (auto json = hvrad_object_to_json(object)) arguments.set("obj", std::move(*json));
    if (auto json = hvrad_object_to_json(parent)) arguments.set("parentobj", std::move(*json));
    return fsm_sendinsertlogentryrequest(entry_type, level, entry_message, arguments.text(), entry_poster, poster_type);
}

int evaluate_actionvalue_as_regularexpression(const std::string& value, const std::string& pattern, int& matched) {
    regex_t expression;
    const int rc = regcomp(&expression, pattern.c_str(), REG_EXTENDED | REG_NOSUB);
    if (rc != 0) {
        char text[128];
        regerror(rc, &expression, text, sizeof text);
        error("FSMCoreFunctions->evaluate_actionvalue_as_regularexpression error: impossibile to compile regular "
              "expression, return code is %d (%s)",
              rc, text);
        return -1;
    }
    matched = regexec(&expression, value.c_str(), 0, nullptr, 0) == REG_NOMATCH ? 0 : 1;
    regfree(&expression);
    return 0;
}

// ---- Video notifications ----------------------------------------------------------

int fsm_insertvideonotify(int connection, int count, const fsmcodec::Slots& params) {
    if (count != 6) {
        error("FSMCoreFunctions->fsm_insertvideonotify error too few or too much parameters, Type, Level, Message, "
              "TimeStamp, Poster, Poster_Type are needed");
        return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
    }
    const std::string poster(params[4].view());
    std::unique_ptr<hvrad_object> poster_object;
    if (!equals_nocase(poster, kNoValue)) {
        long id = 0;
        if (poster.empty() || strtol_whole(poster.c_str(), 10, id) != 0) {
            error("FSMCoreFunctions->fsm_insertvideonotify poster <%s> is not a valid object ID", poster.c_str());
            return fsmcore_response(connection, FSMC_INVALID_VALUE);
        }
        if (find_hvradobject_by_id(id, poster_object) != 0) poster_object.reset();
    }
    if (!poster_object)
        warning("FSMCoreFunctions->fsm_insertvideonotify error retrieving poster object with ID <%s>", poster.c_str());
    // The entry's time is taken when it is sent; the TimeStamp parameter is
    // not a field of the entry writer.
    const int rc = fsm_performinserttrack(nullptr, poster_object.get(), params[0].view(), params[1].view(),
                                          params[2].view(), params[4].view(), params[5].view());
    return fsmcore_response(connection, rc);
}

// Relation firing and track records (see related_events.h).
#include "related_events.h"

#include <strings.h>

#include <array>
#include <cstdio>

#include "fsmcore_client.h"
#include "dbsettings_core.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "line_protocol.h"
#include "object_loading.h"
#include "logging.h"

// A value longer than a slot holds is refused with 12 and nothing is sent: a
// cut value would drive the child with something nobody asked for.
int send_core_request(std::string_view name, const std::vector<std::string>& values) {
    std::vector<hvrad_fsmparam> params(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (!params[i].assign(values[i])) {
            error("FSMCoreFunctions->send_core_request error: parameter %zu of request '%s' holds %zu characters, more than "
                  "the %zu a parameter holds; request not sent",
                  i, std::string(name).c_str(), values[i].size(), fsmcodec::kSlotValueMax);
            return FSMC_INVALID_VALUE;
        }
    }
    return fsmcore_requeststatic(ghvra_fsmcommand_socket_file, name, params, nullptr, FSMCORE_WAITTIME);
}


std::string resolve_action_value(const std::string& action_value, const std::string& value,
                                 const std::function<void()>& nval_failed) {
    if (lineproto::equals_nocase(action_value, "$VAL")) return value;
    if (!lineproto::equals_nocase(action_value, "$NVAL")) return action_value;
    if (value == "0") return "1";
    if (value == "1") return "0";
    if (nval_failed) nval_failed();
    return "NO-VALUE";
}

bool relation_fires(const std::string& condition, ConditionRule rule, bool parent_is_boolean, const std::string& value) {
    if (lineproto::equals_nocase(condition, "NO-CONDITION")) return true;
    if (rule == ConditionRule::NoConditionOnly) return false;
    if (rule == ConditionRule::Canonical && !parent_is_boolean) return false;
    return lineproto::equals_nocase(condition, value);
}

int send_runonelement(std::string_view object_id, std::string_view action, std::string_view value, std::string_view optionals,
                      std::string_view hash_code, std::string_view call_source) {
    return send_core_request(fsmreq::SERVICE_RUNONELEMENT,
                     {std::string(object_id), std::string(action), std::string(value), std::string(optionals),
                      std::string(hash_code), std::string(call_source)});
}

void fire_relations(const hvrad_recordarray<hvrad_object_relation>& relations, const std::string& value,
                    const FiringPolicy& p) {
    const std::string handler(p.handler);
    if (p.list_relations)
        verbose_info("[hvrad] %s %d releted objects: Manage them one by one", std::string(p.found_word).c_str(),
                     static_cast<int>(relations.size()));
    for (const auto& owned : relations) {
        const hvrad_object_relation& r = *owned;
        if (p.take && !p.take(r)) continue;
        if (p.list_relations)
            verbose_info("[hvrad] Id->'%ld', Condition->'%s', Action->'%s', Action_Value->'%s', Order->'%d', "
                         "Optional->'%s'",
                         static_cast<long>(r.Obj_Id), r.Relation_Condition.c_str(), r.Action.c_str(),
                         r.Action_Value.c_str(), r.ChildObj_Order, r.Optional.c_str());
        if (p.condition == ConditionRule::NoConditionOnly && !lineproto::equals_nocase(r.Relation_Condition, "NO-CONDITION")) {
            if (p.on_condition_refused) p.on_condition_refused(r);
            continue;
        }
        const std::string& judged = p.condition_value ? *p.condition_value : value;
        if (!relation_fires(r.Relation_Condition, p.condition, p.parent_is_boolean, judged)) {
            verbose_info("[hvrad] Releted object ignored due to relation condition '%s' different from %s '%s' "
                         "treated as boolean processing object id %ld",
                         r.Relation_Condition.c_str(), std::string(p.ignored_status).c_str(),
                         (p.ignored_line_names_value ? value : judged).c_str(), p.log_id);
            continue;
        }
        const bool nval = lineproto::equals_nocase(r.Action_Value, "$NVAL");
        if (nval && p.value_words == ValueWords::NvalRefused) {
            if (p.on_nval_refused) p.on_nval_refused(r);
            continue;
        }
        const bool nval_plain = nval && p.value_words == ValueWords::ValOnly;
        const auto nval_failed = [&] {
            error("FSMCoreFunctions->%s error processing object id %ld: cannot validate '%s' tag with no-boolean "
                  "value '%s'",
                  handler.c_str(), p.log_id, r.Action_Value.c_str(), value.c_str());
        };
        const bool other = !nval && !lineproto::equals_nocase(r.Action_Value, "$VAL");
        std::string sent;
        if (nval_plain) {
            sent = r.Action_Value;
        } else if (nval && p.value_words == ValueWords::NvalNoValue) {
            nval_failed();
            sent = "NO-VALUE";
        } else if (other && p.other_value) {
            sent = p.other_value(r, value);
        } else {
            sent = resolve_action_value(r.Action_Value, value, nval_failed);
        }
        const bool unset = r.Optional.empty() || (!p.unset_optional.empty() && r.Optional == p.unset_optional);
        const std::string& optionals =
            !p.optionals.empty() ? p.optionals : (unset ? std::string("NO-OPTIONALS") : r.Optional);
        if (!p.firing_words.empty())
            verbose_info("[hvrad] Firing %s ('%ld', '%s', '%s')... ", std::string(p.firing_words).c_str(),
                         static_cast<long>(r.Obj_Id), r.Action.c_str(), sent.c_str());
        const int rc = send_runonelement(std::to_string(r.Obj_Id), r.Action, sent, optionals, "NO-HASHCODE", p.call_source);
        if (rc == 0) {
            if (!p.fired_words.empty())
                verbose_info("[hvrad] %s fired successfully", std::string(p.fired_words).c_str());
            continue;
        }
        if (p.on_send_failed) {
            p.on_send_failed(r, rc);
            continue;
        }
        error("FSMCoreFunctions->%s error processing object id %ld: cannot send request '%s' onto fsmcommand socket. "
              "The return value is %d",
              handler.c_str(), p.log_id, fsmreq::SERVICE_RUNONELEMENT.data(), rc);
    }
}

int fire_related_objects(long parent_id, const std::string& value, const FiringPolicy& policy) {
    int count = -1;
    hvrad_recordarray<hvrad_object_relation> relations;
    const int rc = extract_hvradreletedobject(parent_id, count, relations);
    if (rc == FSMC_SUCCESS) fire_relations(relations, value, policy);
    return rc;
}

int fsm_performrelatedevent(long child_id, const std::string& condition, const std::string& action,
                            const std::string& action_value, const std::string& optionals, bool parent_is_boolean,
                            long parent_id, const std::string& value) {
    if (!relation_fires(condition, ConditionRule::Canonical, parent_is_boolean, value)) {
        verbose_info("[hvrad] Releted object ignored due to relation condition '%s' different from current parent's "
                     "object status '%s' treated as boolean processing object id %ld",
                     condition.c_str(), value.c_str(), parent_id);
        return -1;
    }
    const std::string sent = resolve_action_value(action_value, value, [&] {
        // Two blanks before "with": the line's established text.
        error("FSMCoreFunctions->fsm_performrelatedevent error processing object id %ld: cannot validate '%s' tag  "
              "with no-boolean value '%s'",
              parent_id, action_value.c_str(), value.c_str());
    });
    return send_runonelement(std::to_string(child_id), action, sent, optionals.empty() ? "NO-OPTIONALS" : optionals, "NO-HASHCODE",
                             "SERVICE");
}

std::vector<std::string> track_message(long object_id, const std::string& value, time_t now) {
    struct tm local {};
    localtime_r(&now, &local);
    std::array<char, 48> time_text{};
    std::array<char, 48> date_text{};
    std::snprintf(time_text.data(), time_text.size(), "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    std::snprintf(date_text.data(), date_text.size(), "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return {std::to_string(object_id), value, time_text.data(), date_text.data(), std::to_string(local.tm_wday),
            "NO-OPTIONALS"};
}

int fsmcore_inserttrack(long object_id, const std::string& value) {
    return fsmcore_logged(send_core_request(fsmreq::INSERTTRACKMESSAGE, track_message(object_id, value, time(nullptr))),
                          "FSMCoreFunctions->fsmcore_inserttrack error processing object id %ld: cannot send request "
                          "'%s' onto fsmcommand socket. The return value is %d",
                          object_id, fsmreq::INSERTTRACKMESSAGE.data());
}

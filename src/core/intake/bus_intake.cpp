// The receiver, request check and forwarder engines, and one handler per row
// of intake_rows.def (see bus_intake.h).
#include "bus_intake.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fsmcore_client.h"
#include "db_select.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "inline_statements.h"
#include "line_protocol.h"
#include "object_intake.h"
#include "object_loading.h"
#include "pess_children.h"
#include "related_events.h"
#include "request_rows.h"
#include "servant_wait.h"
#include "sql_quote.h"
#include "echobus_channel_types.h"
#include "technolifedom_channel_types.h"
#include "user_log.h"
#include "logging.h"
#include "whole_number.h"
#include "process_kit.h"

namespace intake {
namespace {

// What the relation loader gives for an empty column.
constexpr std::string_view kNoValue = "NO-VALUE";

// Tokens a line may carry besides {N} and {id}: {handler}, {child}, {request}, {rc}.
using LineTokens = std::initializer_list<std::pair<std::string_view, std::string>>;

// A line template filled in: {N} parameter N as received, {id} the object id.
std::string fill(std::string_view text, const fsmcodec::Slots& params, long id = -1, LineTokens more = {}) {
    return inlinesql::expand_template(text,
                                      [&](std::string_view token) -> std::optional<std::string> {
                                          if (token == "id") return std::to_string(id);
                                          for (const auto& [name, value] : more)
                                              if (token == name) return value;
                                          const NumberRead n = whole_number(token, NumberRule::Digits32);
                                          if (n.fault != NumberFault::None || n.value < 0 ||
                                              n.value >= static_cast<long long>(params.size()))
                                              return std::string("{") + std::string(token) + "}";
                                          return params[static_cast<size_t>(n.value)].str();
                                      })
        .value_or(std::string(text));
}

int wrong_count(int connection, std::string_view handler, std::string_view parameters,
                std::string_view source = "FSMCoreFunctions") {
    fsmcore_wrong_count_line(std::string(source) + "->" + std::string(handler),
                             ", " + std::string(parameters) + " are needed");
    return fsmcore_response(connection, FSMC_WRONG_PARAMETER_COUNT);
}

// A status number as the panels compare them: the leading digits, 0 without.
long status_number(std::string_view text) { return static_cast<long>(whole_number(text, NumberRule::LeadingLong).value); }

// A child line template filled in: {child}, {type} and {rc}.
std::string fill_child(std::string_view text, long child, const std::string& type, int rc) {
    return inlinesql::expand_template(text,
                                      [&](std::string_view token) -> std::optional<std::string> {
                                          if (token == "child") return std::to_string(child);
                                          if (token == "type") return type;
                                          if (token == "rc") return std::to_string(rc);
                                          return std::string("{") + std::string(token) + "}";
                                      })
        .value_or(std::string(text));
}

// ---- Receiver ---------------------------------------------------------------------------

class Report {
public:
    Report(const Receiver& row, const fsmcodec::Slots& params)
        : row_(row),
          handler_(row.log()),
          source_(row.source),
          params_(params),
          id_text_(params[static_cast<size_t>(row.object_slot)].view()),
          value_(params[static_cast<size_t>(row.value_slot)].view()) {}

    // Steps 3 to 10; the answer's own result.
    int run(int connection) {
        int replied = 0;
        if (!load(connection, replied)) return replied;
        if (row_.answers_wait_only) {
            object_.reset();
            family_steps();
            return replied;
        }
        reset_status();
        if (!compare()) return replied;
        track();
        if (!family_steps()) return replied;
        relations();
        return replied;
    }

private:
    bool load(int connection, int& replied) {
        if (row_.answer == AnswerPoint::AfterLoad) {
            object_ = load_and_answer(connection, id_text_, replied);
        } else {
            const int64_t id = validate_hvradobject_id(id_text_);
            if (id < 0 || id > INT32_MAX) {
                replied = fsmcore_response(connection, FSMC_INVALID_VALUE);
                return false;
            }
            replied = fsmcore_response(connection, FSMC_SUCCESS);
            if (find_hvradobject_by_id(id, object_) != FSMC_SUCCESS) object_.reset();
        }
        if (!object_) return false;
        id_ = object_->Id;
        stored_ = object_->Current_Value;
        values_type_ = object_->Values_Type;
        is_boolean_ = row_.boolean_rule ? row_.boolean_rule(object_->Is_Boolean) : object_->Is_Boolean == 1;
        return true;
    }

    void log_not_sent(std::string_view name, int rc, std::string_view kind = "object") const {
        error("%s->%s error processing %s id %ld: cannot send request '%s' onto fsmcommand socket. The return value is "
              "%d",
              source_.c_str(), handler_.c_str(), std::string(kind).c_str(), id_, std::string(name).c_str(), rc);
    }

    void reset_status() const {
        if (row_.reset_request.empty()) return;
        if (send_core_request(row_.reset_request, {id_text_}) != 0)
            error("%s", fill(row_.reset_failed, params_, id_).c_str());
    }

    bool differs() const {
        if (row_.comparison == Comparison::HexByte) {
            const NumberRead stored = whole_number(object_->Current_Value, NumberRule::StrtolLong);
            const NumberRead reported = whole_number(value_, NumberRule::StrtolLong, 16);
            if (!object_->Current_Value.empty() && !value_.empty() && stored && reported)
                return stored.value != reported.value;
        }
        if (row_.comparison == Comparison::Decimal) return status_number(object_->Current_Value) != status_number(value_);
        return !lineproto::equals_nocase(object_->Current_Value, value_);
    }

    // False when the new value could not be sent: the report ends there.
    bool compare() {
        changed_ = differs();
        if (!row_.event_record.empty()) {
            // The object keeps its value: every report is an event of its own.
            // An empty field cannot travel as a request parameter, so the
            // entry's arguments carry the loader's word for an empty column.
            if (const int rc = fsm_sendinsertlogentryrequest(row_.event_record, "0", object_->Name, kNoValue, "SERVICE",
                                                             "AUTOMATIC");
                rc != 0) {
                log_not_sent(fsmreq::INSERTLOGMESSAGE, rc, row_.kind);
                object_.reset();
                return false;
            }
            return true;
        }
        if (!changed_) return true;
        const std::optional<std::string_view> update = update_request();
        if (!update) {
            error("%s", fill(row_.unknown_type, params_, id_).c_str());
            object_.reset();
            return false;
        }
        if (const int rc = send_core_request(*update, {id_text_, value_}); rc != 0) {
            log_not_sent(*update, rc, row_.kind);
            object_.reset();
            return false;
        }
        return true;
    }

    // The row's write-back, or the one its type parameter names; none for a
    // type without one.
    std::optional<std::string_view> update_request() const {
        if (row_.type_slot < 0) return row_.update_request;
        const std::string_view type = params_[static_cast<size_t>(row_.type_slot)].view();
        for (const TypedUpdate& t : row_.typed_updates)
            if (!t.type.empty() && lineproto::equals_nocase(type, t.type)) return t.request;
        return std::nullopt;
    }

    StepContext context() {
        return {row_.log(), id_text_, id_, stored_, &params_, values_type_, value_, &is_boolean_};
    }

    void track() const {
        // The panels that record through `fsmcore_inserttrack` take any flag that is set.
        const bool tracked =
            row_.track_code == TrackCode::InsertTrack ? object_->Track_Flag != 0 : object_->Track_Flag == 1;
        if (!tracked) return;
        if (row_.track == Track::Recorded) {
            if (changed_) record();
            return;
        }
        if (row_.track == Track::EveryReport || (row_.track == Track::OnChange && changed_)) {
            if (row_.track_code == TrackCode::InsertTrack) {
                fsmcore_inserttrack(id_, value_);
                return;
            }
            const int rc = send_core_request(fsmreq::INSERTTRACKMESSAGE, track_message(id_, value_, time(nullptr)));
            if (rc != 0) log_not_sent(fsmreq::INSERTTRACKMESSAGE, rc);
        }
    }

    // The change with the object as it is now, and the row's parent, when
    // the value is one the row records.
    void record() const {
        if (!row_.record_only_for.empty() && !lineproto::equals_nocase(value_, std::string(row_.record_only_for))) return;
        object_->Current_Value = value_;
        std::unique_ptr<hvrad_object> parent;
        switch (row_.record_parent) {
            case RecordParent::None: break;
            case RecordParent::AtSlot: {
                const std::string_view text = params_[static_cast<size_t>(row_.record_parent_slot)].view();
                if (find_hvradobject_by_id(whole_number(text, NumberRule::LeadingLong).value, parent) != FSMC_SUCCESS)
                    return;
                break;
            }
            case RecordParent::Itself:
                if (find_hvradobject_by_id(id_, parent) != FSMC_SUCCESS) return;
                break;
        }
        fsm_performinserttrack(object_.get(), parent.get(), row_.record_type, row_.record_level, std::nullopt,
                               row_.record_poster, "AUTOMATIC");
    }

    bool family_steps() {
        if (!row_.check_request.empty()) {
            const int rc = send_core_request(row_.check_request, {std::to_string(id_), std::string(row_.check_type),
                                                                  row_.answers_wait_only ? value_ : id_text_});
            if (rc != 0) {
                log_not_sent(row_.check_request, rc);
                return false;
            }
        }
        if (row_.family_step == nullptr || !object_) return true;
        if (row_.family_step(context(), value_, changed_)) return true;
        object_.reset();
        return false;
    }

    bool filtered_in(const hvrad_object_relation& r) const {
        if (row_.filter == Filter::All) return true;
        const bool listed = std::any_of(row_.tipologies.begin(), row_.tipologies.end(), [&](std::string_view t) {
            return !t.empty() && r.Web_Tipology == t;
        });
        return row_.filter == Filter::Only ? listed : !listed;
    }

    bool fires_unchanged() const { return changed_ || row_.firing == Firing::EveryReport; }

    void relations() {
        // Only the boolean flag is still needed once the relations load.
        const bool is_boolean = is_boolean_;
        object_.reset();
        if (row_.firing == Firing::Never) return;
        if (!fires_unchanged() && row_.firing == Firing::OnChangeSilent) return;
        if (!fires_unchanged() && row_.firing == Firing::OnChangeWarned) {
            warning("%s", fill(row_.unchanged, params_, id_).c_str());
            return;
        }
        if (!fires_unchanged() && row_.firing == Firing::OnChangeOnce) {
            verbose_info("%s", fill(row_.unchanged, params_, id_).c_str());
            return;
        }
        if (row_.firing_code == FiringCode::PerformRelatedEvent) {
            perform_related_events(is_boolean);
            return;
        }
        FiringPolicy policy;
        policy.handler = handler_;
        policy.log_id = id_;
        switch (row_.condition) {
            case Condition::Equality: policy.condition = ConditionRule::Equality; break;
            case Condition::Boolean: policy.condition = ConditionRule::Canonical; break;
            case Condition::NoConditionOnly:
                policy.condition = ConditionRule::NoConditionOnly;
                policy.on_condition_refused = [this](const hvrad_object_relation& r) {
                    verbose_info("[hvrad] Releted object ignored due to relation condition '%s' different from %s "
                                 "'%s' treated as boolean processing object id %ld",
                                 r.Relation_Condition.c_str(), std::string(row_.ignored_status).c_str(),
                                 value_.c_str(), id_);
                };
                break;
        }
        policy.parent_is_boolean = is_boolean;
        policy.ignored_status = row_.ignored_status;
        if (row_.found_word) policy.found_word = *row_.found_word;
        policy.unset_optional = kNoValue;
        policy.take = [this](const hvrad_object_relation& r) { return taken(r); };
        if (row_.value_rule == ValueRule::RegularExpression)
            policy.other_value = [](const hvrad_object_relation& r, const std::string& value) {
                int matched = 0;
                if (evaluate_actionvalue_as_regularexpression(value, r.Action_Value, matched) != 0)
                    return r.Action_Value;
                return std::string(matched == 1 ? "1" : "0");
            };
        fire_related_objects(id_, value_, policy);
    }

    // Steps 9.1 and 9.2: a child's own request in place of the relation,
    // the filter, then the firing rule's line.
    bool taken(const hvrad_object_relation& r) {
        if (ended_) return false;
        if (row_.relation_step != nullptr) {
            const RelationTurn turn = row_.relation_step(context(), r);
            if (turn == RelationTurn::EndReport) ended_ = true;
            if (turn != RelationTurn::Continue) return false;
        }
        for (size_t i = 0; i < row_.child_request_count; ++i)
            if (r.Web_Tipology == row_.child_requests[i].tipology) {
                notify(row_.child_requests[i], r.Obj_Id);
                return false;
            }
        if (!filtered_in(r)) return false;
        if (fires_unchanged()) return true;
        verbose_info("%s", fill(row_.unchanged, params_, id_).c_str());
        return false;
    }

    void perform_related_events(bool is_boolean) {
        int count = 0;
        hvrad_recordarray<hvrad_object_relation> relations;
        if (const int rc = extract_hvradreletedobject(id_, count, relations);
            rc != FSMC_SUCCESS && rc != FSMC_NOT_FOUND) {
            if (row_.quiet_without_children) {
            } else if (!row_.no_children.empty()) {
                info("%s", fill(row_.no_children, params_, id_, {{"number", std::to_string(status_number(params_[0].view()))}})
                               .c_str());
            } else {
                info("%s->%s no children found for %s %s", source_.c_str(), handler_.c_str(),
                     std::string(row_.kind).c_str(), id_text_.c_str());
            }
            relations.clear();
        }
        verbose_info("[hvrad] %s %d releted objects: Manage them one by one",
                     std::string(row_.found_word.value_or("Found")).c_str(),
                     static_cast<int>(relations.size()));
        for (const auto& owned : relations) {
            const hvrad_object_relation& r = *owned;
            if (row_.lists_every_relation) list_relation(r);
            if (r.Obj_Id == id_ || !taken(r)) continue;
            if (row_.children != nullptr && lineproto::equals_nocase(r.Web_Tipology, std::string(row_.children->tipology))) {
                notify_child(r, *row_.children);
                continue;
            }
            if (!row_.lists_every_relation) list_relation(r);
            if (!row_.fire_failed.empty()) {
                fire_in_own_words(r, is_boolean);
                continue;
            }
            const int rc = fsm_performrelatedevent(r.Obj_Id, r.Relation_Condition, r.Action, r.Action_Value,
                                                   r.Optional == kNoValue ? std::string() : r.Optional, is_boolean,
                                                   id_, value_);
            // Two blanks before "fsmcommand": the line's established text.
            if (rc > 0)
                error("%s->%s error processing object id %ld: cannot send request '%s' onto  fsmcommand socket. The "
                      "return value is %d",
                      source_.c_str(), handler_.c_str(), id_, fsmreq::SERVICE_RUNONELEMENT.data(), rc);
            if (row_.lists_results)
                info("[hvrad] Id->'%ld', Condition->'%s', Action->'%s', Action_Value->'%s', Order->'%d', "
                     "Optional->'%s' => ret %d",
                     static_cast<long>(r.Obj_Id), r.Relation_Condition.c_str(), r.Action.c_str(),
                     r.Action_Value.c_str(), r.ChildObj_Order, r.Optional.c_str(), rc);
        }
    }

    // What `fsm_performrelatedevent` sends, with the row's own lines.
    void fire_in_own_words(const hvrad_object_relation& r, bool is_boolean) const {
        if (!relation_fires(r.Relation_Condition, ConditionRule::Canonical, is_boolean, value_)) {
            verbose_info("[hvrad] Releted object ignored due to relation condition '%s' different from current parent's "
                         "object status '%s' treated as boolean processing object id %ld",
                         r.Relation_Condition.c_str(), value_.c_str(), id_);
            return;
        }
        const std::string sent = resolve_action_value(r.Action_Value, value_, [&] {
            error("%s", fill(row_.nval_failed, params_, id_,
                             {{"handler", handler_}, {"action_value", r.Action_Value}, {"value", value_}})
                            .c_str());
        });
        const int rc = send_runonelement(std::to_string(r.Obj_Id), r.Action, sent,
                                         r.Optional.empty() ? "NO-OPTIONALS" : r.Optional, "NO-HASHCODE", "SERVICE");
        if (rc != 0)
            error("%s", fill(row_.fire_failed, params_, id_,
                             {{"handler", handler_},
                              {"request", std::string(fsmreq::SERVICE_RUNONELEMENT)},
                              {"rc", std::to_string(rc)}})
                            .c_str());
    }

    void list_relation(const hvrad_object_relation& r) const {
        if (row_.lists_tipology)
            verbose_info("[hvrad] Id->'%ld', Condition->'%s', Action->'%s', Action_Value->'%s', Order->'%d', "
                         "Optional->'%s', Web tipology->'%s'",
                         static_cast<long>(r.Obj_Id), r.Relation_Condition.c_str(), r.Action.c_str(),
                         r.Action_Value.c_str(), r.ChildObj_Order, r.Optional.c_str(), r.Web_Tipology.c_str());
        else
            verbose_info("[hvrad] Id->'%ld', Condition->'%s', Action->'%s', Action_Value->'%s', Order->'%d', "
                         "Optional->'%s'",
                         static_cast<long>(r.Obj_Id), r.Relation_Condition.c_str(), r.Action.c_str(),
                         r.Action_Value.c_str(), r.ChildObj_Order, r.Optional.c_str());
    }

    // The child's value from the report's status byte (or the value itself)
    // in a request of the child's own; a refusal is logged and the next
    // relation follows.
    void notify(const ChildRequest& child, long child_id) const {
        std::string value = value_;
        if (child.field != 0) {
            // Two's complement: "-128" has bit 7 set, as the panel meant.
            const auto before = static_cast<unsigned long>(status_number(stored_)) & child.field;
            const auto after = static_cast<unsigned long>(status_number(value_)) & child.field;
            if (before == after) return;
            value = std::to_string(after >> std::countr_zero(static_cast<unsigned long>(child.field)));
        } else if (child.bits[0].mask != 0) {
            const auto byte = static_cast<uint64_t>(whole_number(value_, NumberRule::LeadingLong, 16).value);
            value = "0";
            for (const BitValue& bit : child.bits)
                if (bit.mask != 0 && (byte & bit.mask) != 0) {
                    value = bit.value;
                    break;
                }
        }
        std::vector<std::string> values{std::to_string(child_id)};
        if (child.names_parent) values.push_back(id_text_);
        values.push_back(value);
        if (const int rc = send_core_request(child.request, values); rc != 0)
            error("%s", fill(child.failed, params_, id_,
                             {{"handler", handler_}, {"child", std::to_string(child_id)},
                              {"request", std::string(child.request)}, {"rc", std::to_string(rc)}})
                            .c_str());
    }

    // A child shows one field of the status: it hears of the report only when
    // that field changed, with the field's own value. Its lines always name
    // FSMCoreFunctions, whatever the row's source file.
    void notify_child(const hvrad_object_relation& r, const ChildTable& table) const {
        std::unique_ptr<hvrad_object> child;
        if (find_hvradobject_by_id(r.Obj_Id, child) != FSMC_SUCCESS || !child) {
            error("FSMCoreFunctions->%s relation ( Id->'%ld', Condition->'%s', Action->'%s', Action_Value->'%s', "
                  "Order->'%d', Optional->'%s' ) error: related object not found!",
                  handler_.c_str(), static_cast<long>(r.Obj_Id), r.Relation_Condition.c_str(), r.Action.c_str(),
                  r.Action_Value.c_str(), r.ChildObj_Order, r.Optional.c_str());
            return;
        }
        const auto field = std::find_if(table.fields.begin(), table.fields.end(), [&](const ChildField& f) {
            return !f.values_type.empty() && lineproto::equals_nocase(child->Values_Type, std::string(f.values_type));
        });
        if (field == table.fields.end()) {
            error("%s", fill_child(table.unknown, child->Id, child->Values_Type, 0).c_str());
            return;
        }
        const long before = status_number(stored_) & field->mask;
        const long after = status_number(value_) & field->mask;
        if (before == after) return;
        const long shifted = after >> std::countr_zero(static_cast<unsigned long>(field->mask));
        if (const int rc = send_core_request(table.request, {std::to_string(child->Id), std::to_string(shifted)});
            rc != 0)
            error("%s", fill_child(table.failed, child->Id, child->Type, rc).c_str());
    }

    const Receiver& row_;
    const std::string handler_;
    const std::string source_;
    const fsmcodec::Slots& params_;
    const std::string id_text_;
    std::string value_;
    std::unique_ptr<hvrad_object> object_;
    long id_ = -1;
    std::string stored_;  // CURRENT_VALUE as loaded
    std::string values_type_;
    bool is_boolean_ = false;
    bool changed_ = false;
    bool ended_ = false;  // a relation step ended the report
};

// ---- Request check ----------------------------------------------------------------------

class Check {
public:
    Check(const RequestCheck& row, const fsmcodec::Slots& params)
        : row_(row), handler_(row.handler), params_(params), obj_text_(params[0].view()) {
        // A text that is no id matches no request.
        id_ = std::max<int64_t>(validate_hvradobject_id(obj_text_), -1);
    }

    // Each stage in turn; the last one answers unless an earlier one failed.
    int run(int connection) {
        for (int i = 0; i < row_.stage_count; ++i) {
            const bool last = i + 1 == row_.stage_count;
            const std::optional<int> sent = stage(row_.stages[static_cast<size_t>(i)], connection, last);
            if (sent) return *sent;
        }
        return 0;
    }

private:
    std::string head() const { return "FSMCoreFunctions->" + handler_; }
    std::string processing() const { return head() + " error processing object id " + obj_text_; }

    std::string query(const CheckStage& s) const {
        const std::string condition =
            inlinesql::expand_template(s.condition,
                                       [&](std::string_view token) -> std::optional<std::string> {
                                           if (token == "id") return std::to_string(id_);
                                           // {t0} to {t2}: the check's three parameters.
                                           if (token.size() != 2 || token[0] != 't' || token[1] < '0' ||
                                               token[1] > '2')
                                               return std::nullopt;
                                           const size_t slot = static_cast<size_t>(token[1] - '0');
                                           return sql_text_literal(params_[slot].str());
                                       })
                .value_or(std::string());
        return std::string(kRequestRowColumns) + " WHERE RQ.STATUS_ID = 100 AND " + condition;
    }

    // Runs one stage. The reply's result when the stage answered, which ends
    // the check; none when the next stage follows.
    std::optional<int> stage(const CheckStage& s, int connection, bool last) {
        const std::string suffix(s.suffix);
        verbose_info("%s", fill(s.checking, params_).c_str());
        queryrows rows;
        switch (select_rows_logged(
            query(s), kRequestRowColumnCount, rows,
            {error_line("%s error: make_DBManager_local_query failed requests of hvrad_object id %ld%s",
                        head().c_str(), static_cast<long>(id_), suffix.c_str()),
             verbose_info_line("[hvrad] No pending REQUEST matching with object id = '%s'%s", obj_text_.c_str(),
                               suffix.c_str()),
             error_line("%s: dbmanager_parse_query_rows failed%s", processing().c_str(), suffix.c_str())},
            DataRow::Needed)) {
            case SelectOutcome::QueryFailed: return fsmcore_response(connection, FSMC_DATABASE_FAILED);
            case SelectOutcome::SplitFailed: return fsmcore_response(connection, FSMC_ROWS_NOT_PARSABLE);
            case SelectOutcome::NoRows:
                if (last) return fsmcore_response(connection, FSMC_SUCCESS);
                return std::nullopt;
            case SelectOutcome::Rows: break;
        }
        hvrad_recordarray<hvrad_request> requests;
        if (read_request_rows(rows, {processing() + ": Invalid request field 'type' value 'null'" + suffix},
                              requests) != FSMC_SUCCESS)
            return fsmcore_response(connection, FSMC_INVALID_VALUE);
        verbose_info("[hvrad] Founded %d pending REQUESTS: Manage them one by one%s",
                     static_cast<int>(requests.size()), suffix.c_str());
        // The gateway's servant is released before the answers are written.
        std::optional<int> sent;
        if (last) sent = fsmcore_response(connection, FSMC_SUCCESS);
        if (answer_all(s, requests)) verbose_info("[hvrad] Pending REQUESTS managed successfully%s", suffix.c_str());
        if (last) return sent;
        return std::nullopt;
    }

    // Marks each request of the stage's type answered, writes its response and
    // resumes its servant; false when a step was refused (the rest stay
    // pending until the ticker expires them).
    bool answer_all(const CheckStage& s, const hvrad_recordarray<hvrad_request>& requests) const {
        const std::string suffix(s.suffix);
        for (const auto& owned : requests) {
            const hvrad_request& r = *owned;
            if (!lineproto::equals_nocase(r.Type, std::string(s.request_type))) {
                if (row_.other_types_at_debug)
                    debug("%s error: unsupported pending request type '%s' for object %ld%s", head().c_str(),
                          r.Type.c_str(), static_cast<long>(r.Object_Id), suffix.c_str());
                else
                    error("%s error: unsupported pending request type '%s' for object %ld%s", head().c_str(),
                          r.Type.c_str(), static_cast<long>(r.Object_Id), suffix.c_str());
                continue;
            }
            if (!step(fsmreq::UPDATEREQUESTSTATUS, {std::to_string(r.Id), std::string(kRequestAnswered)}, suffix))
                return false;
            prockit::short_pause(std::chrono::microseconds{10});
            if (!step(fsmreq::INSERTRESPONSE,
                      {std::to_string(r.Id), std::to_string(r.Object_Id), std::string(s.response_type),
                       std::string(kResponseWaitingText)},
                      suffix))
                return false;
            if (!step(fsmreq::RESUMEPROCESS, {std::to_string(r.Servant_Pid)}, suffix,
                      row_.resume_failure_with_result))
                return false;
        }
        return true;
    }

    bool step(std::string_view name, const std::vector<std::string>& values, const std::string& suffix,
              bool with_result = true) const {
        const int rc = send_core_request(name, values);
        if (rc == 0) return true;
        if (with_result)
            error("%s: cannot send request '%s' onto fsmcommand socket%s. The return value is %d",
                  processing().c_str(), std::string(name).c_str(), suffix.c_str(), rc);
        else
            error("%s: cannot send request '%s' onto fsmcommand socket%s", processing().c_str(),
                  std::string(name).c_str(), suffix.c_str());
        return false;
    }

    const RequestCheck& row_;
    const std::string handler_;
    const fsmcodec::Slots& params_;
    const std::string obj_text_;
    int64_t id_ = -1;
};

}  // namespace

int run_receiver(const Receiver& row, int connection, int count, const fsmcodec::Slots& params) {
    if (count != row.count) return wrong_count(connection, row.log(), row.parameters, row.source);
    if (row.receiving_verbose)
        verbose_info("%s", fill(row.receiving, params).c_str());
    else
        info("%s", fill(row.receiving, params).c_str());
    return Report(row, params).run(connection);
}

int run_request_check(const RequestCheck& row, int connection, int count, const fsmcodec::Slots& params) {
    if (count != 3) return wrong_count(connection, row.handler, "ObjId, Type, Payload");
    return Check(row, params).run(connection);
}

int run_forwarder(const Forwarder& row, int connection, int count, const fsmcodec::Slots& params) {
    if (count != row.count) return wrong_count(connection, row.handler, row.parameters);
    info("%s", fill(row.receiving, params).c_str());
    std::vector<std::string> values;
    for (size_t i = 0; i < row.value_count; ++i) values.push_back(fill(row.values[i], params));
    const int rc = fsmcore_logged(send_core_request(row.forwarded, values),
                                  "FSMCoreFunctions->%s error: cannot send request '%s' onto fsmcommand socket. The "
                                  "return value is %d",
                                  std::string(row.handler).c_str(), std::string(row.forwarded).c_str());
    if (rc == 0 && !row.done.empty()) verbose_info("%s", std::string(row.done).c_str());
    return fsmcore_response(connection, rc);
}

}  // namespace intake

// ---- The rows and their handlers ------------------------------------------------------------

namespace {

// ---- Family steps ----

// A zone gone into alarm raises every partition it belongs to that is armed
// (value 1): each gets a partition report of "2" in a servant of its own.
bool bentel_zone_to_partitions(const intake::StepContext& report, std::string& value, bool& changed) {
    if (!changed || value != "1") return true;
    int count = -1;
    hvrad_recordarray<hvrad_object_relation> partitions;
    if (extract_hvradreletedobject_as_bentelalarmpartitions(report.id, count, partitions) == FSMC_SUCCESS)
        for (const auto& p : partitions)
            if (send_core_request(fsmreq::RECEIVEBENTELPARTITIONCHANGE, {"NO-VALUE", std::to_string(p->Obj_Id), "2"}) !=
                0)
                error("FSMCoreFunctions->%s error notifying calculated partition status to fsmcore",
                      std::string(report.log_name).c_str());
    verbose_info("[hvrad] No bentel video notify created, setting disabled");
    return true;
}

// A partition not already in alarm is set to alarm ("2") by any report while
// one of its zones is in alarm, whatever byte the panel reported.
bool bentel_partition_from_zones(const intake::StepContext& report, std::string& value, bool& changed) {
    if (report.stored == "2") return true;
    int count = -1;
    hvrad_recordarray<hvrad_object_relation> zones;
    if (extract_hvradreletedobject_as_bentelalarmzones(report.id, count, zones) != FSMC_SUCCESS || zones.empty())
        return true;
    value = "2";
    if (fsmcore_logged(send_core_request(fsmreq::UPDATEBENTELPARTITIONSTATUS, {std::string(report.id_text), value}),
                       "FSMCoreFunctions->%s error processing object id %ld: cannot send request '%s' onto fsmcommand "
                       "socket. The return value is %d",
                       std::string(report.log_name).c_str(), report.id,
                       fsmreq::UPDATEBENTELPARTITIONSTATUS.data()) != 0) {
        return false;
    }
    changed = true;
    return true;
}

// A supersource's every report, changed or not, reaches the source state of
// each zone whose program holds the source's number; the supersource's own
// relations never fire.
bool tutondo_supersource_to_zones(const intake::StepContext& report, std::string& value, bool&) {
    const std::string source((*report.params)[2].view());
    fsmcore_logged(send_core_request(fsmreq::UPDATETUTONDOSOURCESTATEOBJECTSTATUS, {value, source}),
                   "FSMCoreFunctions->%s error processing object id %ld: cannot send request '%s' onto fsmcommand "
                   "socket. The return value is %d",
                   std::string(report.log_name).c_str(), report.id,
                   fsmreq::UPDATETUTONDOSOURCESTATEOBJECTSTATUS.data());
    return true;
}

// ---- Technolife domotics ----

// A changed object's VALUES_TYPE is its type code in hexadecimal: one that
// does not read ends the report; a channel's code says whether its
// conditions judge the value as boolean, and nothing else is.
bool technolifedom_channel_kind(const intake::StepContext& report, std::string&, bool& changed) {
    if (!changed) return true;
    const NumberRead code = whole_number(report.values_type, NumberRule::StrtolLong, 16);
    if (!code) {
        error("FSMCoreFunctions->%s error converting obj->values_type in numeric value '%s'",
              std::string(report.log_name).c_str(), std::string(report.values_type).c_str());
        return false;
    }
    *report.is_boolean = lineproto::equals_nocase((*report.params)[2].view(), "TECHNOLIFEdom_CHANNEL") &&
                         check_technolifedomchanneltypeasboolean(code.value);
    return true;
}

// The season and thermostat mode a season/mode property's value stands for.
struct SeasonMode {
    int value;
    int season;
    int mode;
};
constexpr SeasonMode kSeasonModes[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {4, 1, 0}, {5, 1, 1}, {6, 1, 2}};

// The value read as a decimal number and cut to an integer ("6.9" is 6);
// a text without a number reads 0, as the property's own reader does. A
// number beyond int stays beyond the table.
int season_mode_value(std::string_view text) {
    const std::string copy(text);
    const double read = std::strtod(copy.c_str(), nullptr);
    if (std::isnan(read)) return -1;
    return static_cast<int>(std::clamp(read, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// A season/mode property (VALUES_TYPE ending "03") hands each of its custom
// objects the season or the mode its value stands for, in a request of the
// custom object's own; custom relations are never fired from here. A value
// outside the table, or a request refused, ends the report.
intake::RelationTurn technolifedom_custom_objects(const intake::StepContext& report,
                                                  const hvrad_object_relation& r) {
    using intake::RelationTurn;
    const bool season = r.Web_Tipology == "TECHNOLIFEdom_CUSTOMOBJECT_SEASON_RELATION";
    if (!season && r.Web_Tipology != "TECHNOLIFEdom_CUSTOMOBJECT_THERMOMODE_RELATION") return RelationTurn::Continue;
    if (!lineproto::equals_nocase((*report.params)[2].view(), "TECHNOLIFEdom_PROPERTY") ||
        !report.values_type.ends_with("03"))
        return RelationTurn::Continue;
    const std::string log_name(report.log_name);
    const int value = season_mode_value(report.value);
    const auto found = std::find_if(std::begin(kSeasonModes), std::end(kSeasonModes),
                                    [&](const SeasonMode& m) { return m.value == value; });
    if (found == std::end(kSeasonModes)) {
        error("FSMCoreFunctions->%s error processing object id %ld: unsupported value <%d> to parse as custom "
              "season/mode",
              log_name.c_str(), report.id, value);
        return RelationTurn::EndReport;
    }
    const std::string_view request =
        season ? fsmreq::RECEIVETECHNOLIFEdomCUSTOMSEASON : fsmreq::RECEIVETECHNOLIFEdomCUSTOMMODE;
    if (fsmcore_logged(send_core_request(request, {std::string(report.id_text),
                                                   std::to_string(season ? found->season : found->mode)}),
                       "FSMCoreFunctions->%s error processing object id %ld: cannot send request '%s' onto fsmcommand "
                       "socket. The return value is %d",
                       log_name.c_str(), report.id, std::string(request).c_str()) != 0)
        return RelationTurn::EndReport;
    return RelationTurn::PassOver;
}

// ---- Securforce row shapes ----

// A zone or partition report (number, ObjectID, status byte): the byte is
// the same whether sent in hexadecimal or stored in decimal; a change is
// recorded; every report reaches the children of the row's `notifies` and
// fires the other relations (not those to itself or to KNX groups).
constexpr intake::Receiver securforce_change(std::string_view parameters, std::string_view receiving,
                                             std::string_view update, std::string_view kind) {
    using namespace intake;
    return receiver(3, parameters, receiving, update)
        .object_at(1).value_at(2)
        .compares_hex_byte().kind_word(kind)
        .records("securforce")
        .passes_over({"EIBGROUPOBJECT_RELATION"})
        .fires_on_every_report().through_performrelatedevent().counts_as("Founded");
}

// A child's value (ChildID, parent id, value): stored and recorded with the
// parent on a change, and only a change fires the child's relations.
constexpr intake::Receiver securforce_child(std::string_view parameters, std::string_view receiving,
                                            std::string_view update) {
    using namespace intake;
    return receiver(3, parameters, receiving, update)
        .value_at(2).kind_word("zone")
        .records("securforce", RecordParent::AtSlot, 1)
        .passes_over({"EIBGROUPOBJECT_RELATION"})
        .fires_only_on_change().through_performrelatedevent().counts_as("Founded").lists_relations(true);
}

// Every value a row sends is at a parameter the row has, and a row that
// fires on changes only has its line for the unchanged report.
constexpr bool fits(const intake::ChildRequest& c) {
    return !c.tipology.empty() && !c.request.empty() && !c.failed.empty();
}
constexpr bool fits(const intake::Receiver& r) {
    if (r.answers_wait_only)
        return r.count > r.object_slot && r.count > r.value_slot && r.count <= fsmcodec::kSlotCount &&
               r.update_request.empty() && !r.check_request.empty() && r.reset_request.empty() &&
               r.family_step == nullptr;
    bool children = r.child_request_count <= intake::kMaxChildRequests;
    for (size_t i = 0; children && i < r.child_request_count; ++i) children = fits(r.child_requests[i]);
    const bool record = r.track != intake::Track::Recorded ||
                        (!r.record_type.empty() &&
                         (r.record_parent != intake::RecordParent::AtSlot ||
                          (r.record_parent_slot >= 0 && r.record_parent_slot < r.count)));
    return children && record && r.count > r.object_slot && r.count > r.value_slot && r.count <= fsmcodec::kSlotCount &&
           (!r.update_request.empty() || !r.event_record.empty() ||
            (r.type_slot >= 0 && r.type_slot < r.count && !r.unknown_type.empty())) &&
           (r.fire_failed.empty() == r.nval_failed.empty()) &&
           (r.firing == intake::Firing::EveryReport || r.firing == intake::Firing::Never ||
            r.firing == intake::Firing::OnChangeSilent || !r.unchanged.empty()) &&
           (r.children == nullptr || r.firing_code == intake::FiringCode::PerformRelatedEvent) &&
           (r.reset_request.empty() || !r.reset_failed.empty());
}
constexpr bool fits(const intake::RequestCheck& c) { return c.stage_count >= 1 && c.stage_count <= 2; }
constexpr bool fits(const intake::Forwarder& f) { return f.count <= fsmcodec::kSlotCount; }

}  // namespace

// Every row once, at namespace scope, where both its handler and the tables
// by request name below reach it. A row holds dozens of text views, each a
// pointer the loader relocates at the start, so a second copy of the rows
// (each handler's own, besides a table of them) would be some 170 kB more of
// relocated data written in every process of the suite. A row that does not
// fit fails the build.
namespace {
namespace intake_row {
using namespace intake;
#define HVRA_INTAKE_ROW(request, handler, definition)                              \
    constexpr auto handler##_row = (definition).named(fsmreq::request, #handler); \
    static_assert(fits(handler##_row));
#define HVRA_INTAKE_RECEIVER HVRA_INTAKE_ROW
#define HVRA_INTAKE_CHECK HVRA_INTAKE_ROW
#define HVRA_INTAKE_FORWARDER HVRA_INTAKE_ROW
#include "intake_rows.def"
#undef HVRA_INTAKE_ROW
}  // namespace intake_row
}  // namespace

#define HVRA_INTAKE_HANDLER(request, handler, engine)                        \
    int handler(int connection, int count, const fsmcodec::Slots& params) { \
        return intake::engine(intake_row::handler##_row, connection, count, params); \
    }
#define HVRA_INTAKE_RECEIVER(request, handler, definition) HVRA_INTAKE_HANDLER(request, handler, run_receiver)
#define HVRA_INTAKE_CHECK(request, handler, definition) HVRA_INTAKE_HANDLER(request, handler, run_request_check)
#define HVRA_INTAKE_FORWARDER(request, handler, definition) HVRA_INTAKE_HANDLER(request, handler, run_forwarder)
#include "intake_rows.def"
#undef HVRA_INTAKE_HANDLER

// The same rows by request name, for those that read them so.
namespace intake {
namespace {

template <class Row>
const Row* find_in(std::span<const Row* const> rows, std::string_view request) {
    for (const Row* r : rows)
        if (r->request == request) return r;
    return nullptr;
}

constexpr const Receiver* kReceivers[] = {
#define HVRA_INTAKE_RECEIVER(request, handler, definition) &intake_row::handler##_row,
#include "intake_rows.def"
};
constexpr const RequestCheck* kChecks[] = {
#define HVRA_INTAKE_CHECK(request, handler, definition) &intake_row::handler##_row,
#include "intake_rows.def"
};

}  // namespace

const Receiver* find_receiver(std::string_view request) { return find_in<Receiver>(kReceivers, request); }
const RequestCheck* find_request_check(std::string_view request) { return find_in<RequestCheck>(kChecks, request); }

}  // namespace intake

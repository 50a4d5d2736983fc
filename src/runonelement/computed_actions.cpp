// The computed objects that keep a number of their own: COMBINATORIALMATHOBJECT
// (an arithmetic expression over numbers and other objects' values),
// INTEGRATOR (a running integral of f(t) over time), ADDER (a running integer
// sum) and TRIGGER_OBJECT (a stored value). Each checks what it can before
// its answer; what follows the answer only reaches the log.
//
// INTEGER integrals and sums are computed in 64 bits and refused with 30
// when they leave the 32-bit range, so that a stored value never wraps.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "computed_eval.h"
#include "computed_operands.h"
#include "core_send.h"
#include "fsmcore_codes.h"
#include "fsmcore_logged.h"
#include "fsmcore_requests.h"
#include "related_events.h"
#include "runonelement.h"
#include "textconv.h"
#include "trigger_value.h"
#include "logging.h"

namespace {

constexpr int FSMC_OUT_OF_RANGE = 30;

bool logic_typology(const hvrad_object_relation& r) {
    return r.Web_Tipology == "LOGIC_IMPLICIT_RELATION" || r.Web_Tipology == "LOGIC_CONDITION_RELATION" ||
           r.Web_Tipology == "LOGIC_RELATION";
}

// A math object's relations: the logic typologies only, towards the
// children as "SERVICE" with "NO-OPTIONALS".
FiringPolicy math_policy(long id) {
    FiringPolicy policy;
    policy.handler = "fsm_servicerunonelement";
    policy.log_id = id;
    policy.list_relations = false;
    policy.take = logic_typology;
    policy.optionals = "NO-OPTIONALS";
    policy.firing_words = "CombinatorialMath object Action";
    policy.fired_words = "CombinatorialMath object action";
    policy.on_send_failed = [id](const hvrad_object_relation& r, int rc) {
        error("%s %ld: cannot send request '%s' onto fsmcommand socket for object '%d'. The return value is %d", kRoeErrorHead,
              id, fsmreq::SERVICE_RUNONELEMENT.data(), r.Obj_Id, rc);
    };
    return policy;
}

// Integrators' and adders' relations: every one without a condition, "$NVAL"
// refused, the relation's Optional passed on.
void fire_accumulator(long id, const std::string& value, const char* kind) {
    FiringPolicy policy;
    policy.handler = "fsm_servicerunonelement";
    policy.log_id = id;
    policy.condition = ConditionRule::NoConditionOnly;
    policy.on_condition_refused = [id, kind](const hvrad_object_relation& r) {
        error("%s %ld: Boolean filter (%s) inserted onto automatism with object %d, but unsupported for %s. Skip the "
              "current relation and proceed with the next one",
              kRoeErrorHead, id, r.Relation_Condition.c_str(), r.Obj_Id, kind);
    };
    policy.value_words = ValueWords::NvalRefused;
    policy.on_nval_refused = [id, kind](const hvrad_object_relation& r) {
        error("%s %ld: action value '%s' unsupported for %s with object %d. Skip the current relation and proceed "
              "with the next one",
              kRoeErrorHead, id, r.Action_Value.c_str(), kind, r.Obj_Id);
    };
    fire_related_objects(id, value, policy);
}

// The valorised expression, or false after answering 12.
bool valorise(const RoeRequest& request, MathForm form, std::string& valorised) {
    const std::string& msp = request.object->Msp;
    size_t at = 0;
    while (at < msp.size()) {
        const size_t blank = msp.find(' ', at);
        const std::string token = msp.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        verbose_info("[hvrad] Extracted token to valuaze <%s>", token.c_str());
        double value = 0;
        if (validate_mathoperand_value(token, value) == 0) {
            const auto text = math_operand_text(value, form);
            if (!text) {
                error("%s %ld: operand '%s' of the math expression has no numeric text form", kRoeErrorHead,
                      request.object_id, token.c_str());
                roe_reply(request, FSMC_INVALID_VALUE);
                return false;
            }
            valorised += *text + " ";
        } else if (is_math_operator(token)) {
            valorised += token + " ";
        } else {
            error("%s %ld: found a literal operation '%s' for math expression but it doesn't match with the supported "
                  "ones ( %s, %s, %s, %s, )",
                  kRoeErrorHead, request.object_id, token.c_str(), "+", "-", "*", "/");
            roe_reply(request, FSMC_INVALID_VALUE);
            return false;
        }
        if (blank == std::string::npos) break;
        at = blank + 1;
    }
    if (!valorised.empty()) valorised.pop_back();
    verbose_info("[hvrad] Valorized math expression to evaluate <%s>", valorised.c_str());
    return true;
}

void notify_division_by_zero(const RoeRequest& request) {
    const hvrad_object& object = *request.object;
    const std::string message = "_HVRA_DBCONSTANT_MATHOPERATOR_ERROR_DIVISIONBYZERO " + object.Name;
    const std::string now = std::to_string(static_cast<int64_t>(time(nullptr)));
    const std::string id = std::to_string(request.object_id);
    if (roe_send_to_core(fsmreq::FUNCTION_INSERTVIDEONOTIFY, {"NOTIFY_VIDEO", "0", message, now, id, object.Type},
                         "fsm_servicerunonelement", request.object_id) == 0)
        verbose_info("Division by zero error notify inserted to user log");
}

}  // namespace

void roe_math_evaluate(RoeRequest& request) {
    const hvrad_object& object = *request.object;
    const long id = request.object_id;
    verbose_info("[hvrad] Evaluating value to combinatorial math object '%ld'... ", id);
    if (object.Msp.empty()) {
        error("%s %ld: found an empty literal operation", kRoeErrorHead, id);
        roe_reply(request, FSMC_NOT_FOUND);
        return;
    }
    // Without a known form neither the operands nor the result have a text.
    const auto form = math_form(object.Values_Type);
    if (!form) {
        error("%s %ld: unknown values type '%s' for math object, NUMERIC or FLOATING expected", kRoeErrorHead, id,
              object.Values_Type.c_str());
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    std::string valorised;
    if (!valorise(request, *form, valorised)) return;
    roe_reply(request, FSMC_SUCCESS);

    const MathOutcome outcome = evaluate_math_expression(valorised);
    switch (outcome.error) {
        case MathError::None: break;
        case MathError::Operand1:
            error("%s %ld: operator 1 '%s' expected numeric for math expression <%s>", kRoeErrorHead, id,
                  outcome.token.c_str(), valorised.c_str());
            return;
        case MathError::Operand2:
            error("%s %ld: operand 2 '%s' expected numeric for math expression <%s>", kRoeErrorHead, id,
                  outcome.token.c_str(), valorised.c_str());
            return;
        case MathError::LiteralOperation:
            error("%s %ld: found a literal operation '%s' for math expression but it doesn't match with the supported "
                  "ones ( %s, %s, %s, %s, )",
                  kRoeErrorHead, id, outcome.token.c_str(), "+", "-", "*", "/");
            return;
        case MathError::DivisionByZero:
            error("FSMCoreFunctions->fsm_servicerunonelement operand 2 is detected as zero, impossible to perform "
                  "operation DIVIDE processing object id %ld with math expression <%s>",
                  id, valorised.c_str());
            notify_division_by_zero(request);
            return;
        case MathError::NotFinite:
            error("%s %ld: the result of math expression <%s> is out of range", kRoeErrorHead, id, valorised.c_str());
            return;
    }
    const auto result = math_result_text(outcome.value, *form);
    if (!result) {
        error("%s %ld: the result of math expression <%s> is out of range", kRoeErrorHead, id, valorised.c_str());
        return;
    }
    verbose_info("[hvrad] Combinatorial math object evaluation complete successfully, result is %s", result->c_str());
    if (roe_send_to_core(fsmreq::UPDATECOMBINATORIALMATHOBJECTVALUE, {request.param(ROE_OBJECTID), *result},
                         "fsm_servicerunonelement", id) != 0)
        error("FSMCoreFunctions->fsm_servicerunonelement error updating current value to combinatorial math object %ld",
              id);
    roe_track_flagged(request, *result);
    FiringPolicy policy = math_policy(id);
    policy.condition_value = std::string(request.param(ROE_PAYLOAD));
    policy.value_words = ValueWords::ValOnly;
    const int loaded = fire_related_objects(id, *result, policy);
    if (loaded != FSMC_SUCCESS && loaded != FSMC_NOT_FOUND) return;
    verbose_info("[hvrad] Executed EVALUATE operation on COMBINATORIALMATH OBJECT Id = '%ld'", id);
}

void roe_math_reset(RoeRequest& request) {
    const long id = request.object_id;
    verbose_info("[hvrad] Resetting value to math object '%ld'... ", id);
    roe_reply(request, FSMC_SUCCESS);
    if (roe_send_to_core(fsmreq::RESETCOMBINATORIALMATHOBJECTVALUE, {request.param(ROE_OBJECTID)},
                         "fsm_servicerunonelement", id) != 0)
        error("FSMCoreFunctions->fsm_servicerunonelement error resetting current value to combinatorial math object %ld",
              id);
    roe_track_flagged(request, "0");
    const int loaded = fire_related_objects(id, std::string(request.param(ROE_PAYLOAD)), math_policy(id));
    if (loaded != FSMC_SUCCESS && loaded != FSMC_NOT_FOUND) return;
    verbose_info("[hvrad] Executed RESET operation on COMBINATORIALMATH OBJECT Id = '%ld'", id);
}

void roe_integrator_integrate(RoeRequest& request) {
    const hvrad_object& object = *request.object;
    const long id = request.object_id;
    const std::string payload(request.param(ROE_PAYLOAD));
    verbose_info("[hvrad] Integrating value to Integrator object '%ld' with new wave value f(x)='%s'... ", id,
                 payload.c_str());
    const time_t now = time(nullptr);
    const auto refuse = [&](int code) { roe_reply(request, code); };

    int64_t t_minus = 0;
    if (const int rc = strtol_whole(object.Min_Value.c_str(), 10, t_minus); rc != 0) {
        error("FSMCoreFunctions->fsm_runonelement strtol failed with error '%s' for t minus, cannot convert into "
              "numeric value '%s'",
              strerror(rc), object.Min_Value.c_str());
        return refuse(FSMC_INVALID_VALUE);
    }
    const auto k = integrator_scale(object.Max_Value);
    if (!k) {
        error("FSMCoreFunctions->fsm_runonelement strtod failed with error '%s' for scale factor, cannot convert into "
              "numeric value '%s'",
              strerror(EINVAL), object.Max_Value.c_str());
        return refuse(FSMC_INVALID_VALUE);
    }
    const auto type = integral_type(object.Values_Type);
    if (!type) {
        error("FSMCoreFunctions->fsm_runonelement error unknown integral object type %s", object.Values_Type.c_str());
        return refuse(FSMC_INVALID_VALUE);
    }
    // f(t) as the integrator holds it: an int for INTEGER.
    const auto read_f = [&](const std::string& text, const char* which, double& f) {
        if (validate_condition_value(text, f) == 0) {
            if (*type == IntegralType::Real) return true;
            if (const auto truncated = truncate_to_int32(f)) {
                f = *truncated;
                return true;
            }
        }
        error("%s %ld: cannot convert reference  value '%s' ( %s ) into numeric value to make the operation", kRoeErrorHead, id,
              text.c_str(), which);
        return false;
    };
    double old_f = 0;
    if (!read_f(object.Msp, "old f(t)", old_f)) return refuse(FSMC_INVALID_VALUE);
    const auto old_integral = lenient_number(object.Current_Value);
    if (!old_integral) {
        error("FSMCoreFunctions->fsm_runonelement strtod failed for old integral value, cannot convert into numeric "
              "value '%s'",
              object.Current_Value.c_str());
        return refuse(FSMC_INVALID_VALUE);
    }
    const bool no_change = payload == "NO-CHANGE";
    double new_f = old_f;
    if (!no_change && !read_f(payload, "new f(t)", new_f)) return refuse(FSMC_INVALID_VALUE);
    const auto integral = integrate_rectangle(*type, static_cast<int64_t>(now) - t_minus, old_f, *k, *old_integral);
    if (!integral) {
        error("FSMCoreFunctions->fsm_runonelement error: overflow/underflow during new value calculation for object "
              "%ld. A reset is suggested",
              id);
        return refuse(FSMC_OUT_OF_RANGE);
    }
    roe_reply(request, FSMC_SUCCESS);

    const std::string integral_text = printed("%.03f", *integral);
    const std::string f_text = no_change                       ? std::string("NO-CHANGE")
                               : *type == IntegralType::Integer ? printed("%ld", static_cast<long>(new_f))
                                                                : printed("%.03f", new_f);
    roe_core_request(request, fsmreq::UPDATEINTEGRATORSTATUS,
                     {request.param(ROE_OBJECTID), integral_text, std::to_string(static_cast<int64_t>(now)), f_text});
    verbose_info("[hvrad] Integrator value calculated successfully");
    roe_track_flagged(request, integral_text);
    fire_accumulator(id, integral_text, "integrators");
}

void roe_integrator_reset(RoeRequest& request) {
    const hvrad_object& object = *request.object;
    const long id = request.object_id;
    roe_reply(request, FSMC_SUCCESS);
    const std::string payload(request.param(ROE_PAYLOAD));
    const std::string optionals(request.param(ROE_OPTIONALS));
    verbose_info("[hvrad] Resetting value to Integrator object '%ld', value '%s', optional starting timestamp "
                 "'%s'... ",
                 id, payload.c_str(), optionals.c_str());
    const std::string t_minus =
        optionals == "NO-OPTIONALS" ? std::to_string(static_cast<int64_t>(time(nullptr))) : optionals;
    const std::string f = object.Msp.empty() ? std::string("0") : object.Msp;
    fsmcore_logged(roe_send_to_core(fsmreq::UPDATEINTEGRATORSTATUS, {request.param(ROE_OBJECTID), payload, t_minus, f},
                                    "fsm_servicerunonelement", id),
                   "%s %ld: cannot send request '%s' onto fsmcommand socket ret=%d", kRoeErrorHead, id,
                   fsmreq::UPDATEINTEGRATORSTATUS.data());
    verbose_info("[hvrad] Integrator value resetted successfully");
    roe_track_flagged(request, payload);
}

void roe_adder_add(RoeRequest& request) {
    const hvrad_object& object = *request.object;
    const long id = request.object_id;
    const std::string payload(request.param(ROE_PAYLOAD));
    verbose_info("[hvrad] Adding value '%s' to Adder object '%ld'... ", payload.c_str(), id);
    double read = 0;
    std::optional<int32_t> addend;
    if (validate_condition_value(payload, read) == 0) addend = truncate_to_int32(read);
    if (!addend) {
        error("%s %ld: cannot convert reference  value '%s' ( addendum ) into numeric value to make the operation",
              kRoeErrorHead, id, payload.c_str());
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    int64_t old_sum = 0;
    if (const int rc = read_whole_int32(object.Current_Value, old_sum); rc != 0) {
        error("FSMCoreFunctions->fsm_runonelement strtol failed with error '%s' for old adder value, cannot convert "
              "into numeric value '%s'",
              strerror(rc), object.Current_Value.c_str());
        roe_reply(request, FSMC_INVALID_VALUE);
        return;
    }
    const auto sum = adder_sum(old_sum, *addend);
    if (!sum) {
        error("FSMCoreFunctions->fsm_runonelement error: overflow/underflow during new value calculation for object "
              "%ld. A reset is suggested",
              id);
        roe_reply(request, FSMC_OUT_OF_RANGE);
        return;
    }
    roe_reply(request, FSMC_SUCCESS);
    const std::string sum_text = std::to_string(*sum);
    roe_core_request(request, fsmreq::UPDATEADDERSTATUS, {request.param(ROE_OBJECTID), sum_text});
    verbose_info("[hvrad] Adder value calculated successfully");
    roe_track_flagged(request, sum_text);
    fire_accumulator(id, sum_text, "adders");
}

void roe_adder_reset(RoeRequest& request) {
    roe_reply(request, FSMC_SUCCESS);
    const std::string payload(request.param(ROE_PAYLOAD));
    verbose_info("[hvrad] Resetting value to Adder object '%ld' value '%s'...", request.object_id, payload.c_str());
    roe_core_request(request, fsmreq::UPDATEADDERSTATUS, {request.param(ROE_OBJECTID), payload});
    verbose_info("[hvrad] Adder value resetted successfully");
    roe_track_flagged(request, payload);
}

void roe_trigger_setvalue(RoeRequest& request) {
    verbose_info("[hvrad] Setting value to trigger object '%ld'... ", request.object_id);
    fsmcodec::Slots slots{};
    slots[0].assign(std::to_string(request.object_id));
    slots[1] = request.params[ROE_PAYLOAD];
    fsm_settriggerobjectvalue(request.connection, 2, slots);
    verbose_info("[hvrad] Executed SETVALUE operation on TRIGGER OBJECT Id = '%ld'", request.object_id);
}

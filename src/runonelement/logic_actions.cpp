// LOGIC EVALUATE and CONDITION CALCULATE: a boolean computed from other
// objects' values, stored, tracked and passed to the related objects. Both
// answer 0 before they work, so every later failure only reaches the log and
// leaves the stored value as it was.
//
// A LOGIC object stores and fires on every evaluation, so that its listeners
// see each one; a CONDITION stores and fires only when its result changes,
// but tracks every calculation.
#include <strings.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "computed_eval.h"
#include "computed_operands.h"
#include "dbmanager_clients.h"
#include "fsmcore_codes.h"
#include "fsmcore_requests.h"
#include "related_events.h"
#include "runonelement.h"
#include "textconv.h"
#include "logging.h"

namespace {


// Every relation, the result as a boolean parent value, towards the children
// as "SERVICE" with "NO-OPTIONALS". `quiet` results are not worth a line.
FiringPolicy firing_policy(long id, std::string_view firing_words, std::string_view fired_words,
                           std::initializer_list<int> quiet = {}) {
    FiringPolicy policy;
    policy.handler = "fsm_servicerunonelement";
    policy.log_id = id;
    policy.list_relations = false;
    policy.optionals = "NO-OPTIONALS";
    policy.firing_words = firing_words;
    policy.fired_words = fired_words;
    const std::vector<int> silent(quiet);
    policy.on_send_failed = [id, silent](const hvrad_object_relation& r, int rc) {
        for (const int q : silent)
            if (rc == q) return;
        error("%s %ld: cannot send request '%s' onto fsmcommand socket for object '%d'. The return value is %d", kRoeErrorHead,
              id, fsmreq::SERVICE_RUNONELEMENT.data(), r.Obj_Id, rc);
    };
    return policy;
}

// The bit of operand `operand` of logic `id`, through its LOGIC_RELATION row; -1 (logged) ends the evaluation.
int operand_bit(long id, int64_t operand) {
    const std::string query =
        "SELECT O.CURRENT_VALUE, RO.ACTION_VALUE FROM HVRAD_OBJECT O, HVRAD_OBJECT_RELATION RO WHERE O.ID = "
        "RO.PARENTOBJ_ID AND RO.PARENTOBJ_ID = " +
        std::to_string(operand) + " AND RO.CHILDOBJ_ID = " + std::to_string(id) +
        " AND RO.RELATION_WEB_TIPOLOGY = 'LOGIC_RELATION';";
    std::unique_ptr<queryresults> results;
    if (make_DBManager_local_query(query, results) != 0 || !results) {
        error("%s %ld: make_DBManager_local_query failed retriving information about logic operand value id #%lld#",
              kRoeErrorHead, id, static_cast<long long>(operand));
        return -1;
    }
    if (results->TotalRows < 2 || strncasecmp(results->ResponseStatus.c_str(), "DBMG-000", 8) != 0) {
        error("%s %ld: operator value not found for logic operator #%lld#, the logic evaluation cannot continue", kRoeErrorHead,
              id, static_cast<long long>(operand));
        return -1;
    }
    queryrows cells;
    if (dbmanager_parse_query_rows(results->Rows, results->TotalRows, 2, cells) != 0) {
        error("%s %ld: dbmanager_parse_query_rows failed", kRoeErrorHead, id);
        return -1;
    }
    const LogicBit bit = logic_operand_bit(cells.value(1, 0), cells.value(1, 1));
    if (bit.empty_value) {
        warning("FSMCoreFunctions->fsm_servicerunonelement: logic operator <%lld> has empty value, assuming 0 as "
                "default for logic evaluation processing object id %ld",
                static_cast<long long>(operand), id);
        return 0;
    }
    switch (bit.error) {
        case LogicBitError::None: return bit.bit;
        case LogicBitError::EmptyActionValue:
            error("%s %ld: logic relation action_value is empty cannot proceed with logic evaluation", kRoeErrorHead, id);
            return -1;
        case LogicBitError::NotBoolean:
            error("%s %ld: logic operator <%lld> has no boolean value, the logic evaluation cannot continue", kRoeErrorHead, id,
                  static_cast<long long>(operand));
            return -1;
        case LogicBitError::BadPattern:
            error("%s %ld: logic relation action_value is not between supported values ( %s, %s, %s, %s, regular "
                  "expression ): cannot proceed with logic evaluation",
                  kRoeErrorHead, id, "0", "1", "$VAL", "$NVAL");
            return -1;
    }
    return -1;
}

// The expression with every operand id turned into its bit; false (logged) ends the evaluation.
bool substitute(const RoeRequest& request, std::string& substituted) {
    const long id = request.object_id;
    const std::string& msp = request.object->Msp;
    size_t at = 0;
    for (;;) {
        const size_t blank = msp.find(' ', at);
        const std::string piece = msp.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        int64_t operand = 0;
        if (piece.empty()) {
            warning("FSMCoreFunctions->fsm_servicerunonelement temporary token '%s' is detected as void or space, "
                    "skipping processing object id %ld: ",
                    piece.c_str(), id);
        } else if (strtol_whole(piece.c_str(), 10, operand) == 0) {
            const int bit = operand_bit(id, operand);
            if (bit < 0) return false;
            substituted += bit ? "1 " : "0 ";
        } else if (is_logic_operator(piece)) {
            substituted += piece + " ";
        } else {
            error("%s %ld: found a literal operation '%s' for logic expression but it doesn't match with the supported "
                  "ones ( %s, %s, %s, %s, %s, %s, %s )",
                  kRoeErrorHead, id, piece.c_str(), "NOT", "AND", "OR", "NAND", "NOR", "XOR", "XNOR");
            return false;
        }
        if (blank == std::string::npos) break;
        at = blank + 1;
    }
    if (!substituted.empty()) substituted.pop_back();
    return true;
}

// Turns a reference text into a value; false (logged with `what`) ends the calculation.
bool reference(const RoeRequest& request, const std::string& text, const char* what, double& value) {
    if (validate_condition_value(text, value) == 0) return true;
    error("%s %ld: cannot convert reference value '%s' (%s) into numeric value to make a comparison", kRoeErrorHead,
          request.object_id, text.c_str(), what);
    return false;
}

// The CONDITION's result, or -1 (logged).
int calculate(const RoeRequest& request) {
    const hvrad_object& object = *request.object;
    const long id = request.object_id;
    const std::string& msp = object.Msp;
    const size_t blank = msp.find(' ');
    const std::string first = msp.substr(0, blank);
    if (first.empty()) {
        error("%s %ld: empty to compare value (cvalue) from condition object's MSP '%s'", kRoeErrorHead, id, msp.c_str());
        return -1;
    }
    double x = 0;
    std::string token;
    if (blank != std::string::npos) {
        if (validate_condition_value(first, x) != 0) {
            error("%s %ld: cannot convert to compare value '%s' (cvalue) into numeric value to make a comparison",
                  kRoeErrorHead, id, first.c_str());
            return -1;
        }
        const size_t next = msp.find(' ', blank + 1);
        token = msp.substr(blank + 1, next == std::string::npos ? std::string::npos : next - blank - 1);
        if (token.empty()) {
            error("%s %ld: empty comparison value from condition object's MSP '%s'", kRoeErrorHead, id, msp.c_str());
            return -1;
        }
    } else {
        token = msp;
        const std::string payload(request.param(ROE_PAYLOAD));
        if (read_number(payload, x) != 0) {
            error("%s %ld: cannot convert current value '%s' (cvalue) into numeric value to make a comparison", kRoeErrorHead,
                  id, payload.c_str());
            return -1;
        }
    }
    double l = 0, r = 0;
    if (!reference(request, object.Min_Value, "lvalue", l)) return -1;
    if (!object.Max_Value.empty() && !reference(request, object.Max_Value, "rvalue", r)) return -1;
    const auto comparison = parse_comparison(token);
    if (!comparison) {
        error("%s %ld: cannot encode comparison string '%s' into managed one: %s EQUAL, %s GREATERTHAN, %s LESSTHAN, "
              "%s GREATEREQUALTHAN, %s LESSEQUALTHAN, %s BETWEENEXCLUDE LIMITS, %s BETWEENINCLUDE LIMITS, %s "
              "ASIDEEXCLUDE LINITS, %s ASIDEINCLUDE LIMITS",
              kRoeErrorHead, id, token.c_str(), "==", ">(", "<)", ">[", "<]", "()", "[]", ")(", "][");
        return -1;
    }
    if (comparison_needs_r(*comparison) && object.Max_Value.empty()) {
        error("%s %ld: empty reference value into Max_Value: impossible to make the request comparison", kRoeErrorHead, id);
        return -1;
    }
    const int result = compare_condition(*comparison, x, l, r);
    verbose_info("%s", comparison_line(*comparison, x, l, r, result).c_str());
    return result;
}


}  // namespace

void roe_logic_evaluate(RoeRequest& request) {
    roe_reply(request, FSMC_SUCCESS);
    const long id = request.object_id;
    verbose_info("[hvrad] Evaluating Logic <%ld>... ", id);
    std::string substituted;
    if (!substitute(request, substituted)) return;
    const LogicOutcome outcome = evaluate_logic_expression(substituted);
    switch (outcome.error) {
        case LogicError::None: break;
        case LogicError::EmptyLiteral:
            error("%s %ld: found an empty literal operation", kRoeErrorHead, id);
            return;
        case LogicError::LiteralOperation:
            error("%s %ld: found a literal operation '%s' for logic expression but it doesn't match with the supported "
                  "ones <%d>",
                  kRoeErrorHead, id, outcome.token.c_str(), outcome.state);
            return;
        case LogicError::CannotEvaluate:
            error("%s %ld: cannot evaluate the current logic expression '%s'", kRoeErrorHead, id, substituted.c_str());
            return;
    }
    verbose_info("[hvrad] Logic evaluation complete successfully");
    verbose_info("[hvrad] Starting logic automatism cascade...");
    const std::string result = std::to_string(outcome.value);
    if (roe_core_request(request, fsmreq::UPDATELOGICOBJECTVALUE, {std::to_string(id), result}) != 0) return;
    roe_track_flagged(request, result);
    if (!roe_fired(fire_related_objects(id, result, firing_policy(id, "Logic Hanlder", "Logic handler")))) return;
    verbose_info("[hvrad] Logic automatism cascade complete successfully");
}

void roe_condition_calculate(RoeRequest& request) {
    roe_reply(request, FSMC_SUCCESS);
    const long id = request.object_id;
    verbose_info("[hvrad] Calculating logic condition <%ld>... ", id);
    const int value = calculate(request);
    if (value < 0) return;
    verbose_info("[hvrad] Logic condition calculate complete successfully");
    verbose_info("[hvrad] Starting logic condition automatism cascade...");
    const std::string result = std::to_string(value);
    if (strcasecmp(result.c_str(), request.object->Current_Value.c_str()) == 0) {
        verbose_info("[hvrad] Logic condition value to set is the same to the current value: unchanged");
    } else {
        if (roe_core_request(request, fsmreq::UPDATELOGICCONDITIONOBJECTVALUE, {std::to_string(id), result}) != 0)
            return;
        // 24, 35 and 40: a stop with nothing to stop, a scenario already running or being learnt.
        const int loaded = fire_related_objects(
            id, result, firing_policy(id, "Logic Condition Hanlder", "Logic condition handler", {24, 35, 40}));
        if (!roe_fired(loaded)) return;
        verbose_info("[hvrad] Logic condition automatism cascade complete successfully");
    }
    roe_track_flagged(request, result);
}

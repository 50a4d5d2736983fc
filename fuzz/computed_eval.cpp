// The computed objects' readers of object texts (MSP expressions, operand
// texts, comparison tokens, the integrator's numbers): every input gives a
// value or an error, and a value has a text form where one is promised.
#include <cmath>

#include "computed_eval.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = fuzz::c_text(data, size);

    const LogicOutcome logic = evaluate_logic_expression(text);
    if (logic.error == LogicError::None) FUZZ_CHECK(logic.value == 0 || logic.value == 1);

    const MathOutcome math = evaluate_math_expression(text);
    if (math.error == MathError::None) {
        FUZZ_CHECK(std::isfinite(math.value));
        FUZZ_CHECK(math_result_text(math.value, MathForm::Floating));
    }

    const OperandText operand = classify_operand(text);
    if (operand.kind == OperandKind::Number) {
        FUZZ_CHECK(std::isfinite(operand.number));
        math_operand_text(operand.number, MathForm::Numeric);
        const auto f = truncate_to_int32(operand.number);
        if (f) integrate_rectangle(IntegralType::Integer, static_cast<int64_t>(operand.number), *f, 1, 0);
        integrate_rectangle(IntegralType::Real, 86400, operand.number, 1, 0);
    }
    if (const auto k = integrator_scale(text)) FUZZ_CHECK(std::isfinite(*k));

    if (const auto c = parse_comparison(text)) compare_condition(*c, 1, 0, 2);
    int64_t sum = 0;
    if (read_whole_int32(text, sum) == 0) adder_sum(sum, INT32_MAX);
    return 0;
}

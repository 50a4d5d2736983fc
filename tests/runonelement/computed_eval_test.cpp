// The pure cores of the computed objects: the logic reader's grammar and
// operators, the operand bits, the nine comparisons at and around their
// limits, the math reader in both text forms, and the integrator and adder
// arithmetic with its 32-bit range.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "computed_eval.h"

namespace {

TEST(LogicExpression, ReadsLeftToRightWithNegations) {
    const struct {
        const char* text;
        LogicError error;
        int value;
    } cases[] = {
        {"1", LogicError::None, 1},
        {"NOT 1", LogicError::None, 0},
        {"NOT NOT 1", LogicError::None, 1},
        {"NOT 1 AND 0 OR 1", LogicError::None, 1},
        {"1 AND NOT NOT 0", LogicError::None, 0},
        {"1 AND NOT 0", LogicError::None, 1},
        {"1 AND 0", LogicError::None, 0},
        {"1 OR 0", LogicError::None, 1},
        {"1 NAND 1", LogicError::None, 0},
        {"0 NAND 1", LogicError::None, 1},
        {"0 NOR 0", LogicError::None, 1},
        {"1 NOR 0", LogicError::None, 0},
        {"1 XOR 1", LogicError::None, 0},
        {"1 XOR 0", LogicError::None, 1},
        {"1 XNOR 1", LogicError::None, 1},
        {"0 XNOR 1", LogicError::None, 0},
        {"1 OR 1 AND 0", LogicError::None, 0},  // no precedence
        {"1 0", LogicError::CannotEvaluate, 0},
        {"1 NOT 0", LogicError::CannotEvaluate, 0},
        {"AND 1", LogicError::CannotEvaluate, 0},
        {"1 AND OR 0", LogicError::CannotEvaluate, 0},
        {"NOT AND 1", LogicError::CannotEvaluate, 0},
        {"1 AND NOT OR 0", LogicError::CannotEvaluate, 0},
        {"1 AND", LogicError::EmptyLiteral, 0},
        {"NOT", LogicError::EmptyLiteral, 0},
        {"1 AND NOT", LogicError::EmptyLiteral, 0},
        {"", LogicError::EmptyLiteral, 0},
        {"1 and 0", LogicError::LiteralOperation, 0},
        {"2", LogicError::LiteralOperation, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const LogicOutcome out = evaluate_logic_expression(c.text);
        EXPECT_EQ(out.error, c.error);
        if (c.error == LogicError::None) {
            EXPECT_EQ(out.value, c.value);
        }
    }
    const LogicOutcome named = evaluate_logic_expression("1 and 0");
    EXPECT_EQ(named.token, "and");
    EXPECT_EQ(named.state, 3);
}

TEST(LogicOperandBit, ByActionValue) {
    const struct {
        const char* value;
        const char* action_value;
        int bit;
        LogicBitError error;
        bool empty;
    } cases[] = {
        {"1", "$VAL", 1, LogicBitError::None, false},
        {"0", "$val", 0, LogicBitError::None, false},
        {"0", "$NVAL", 1, LogicBitError::None, false},
        {"1", "$nval", 0, LogicBitError::None, false},
        {"2", "$VAL", 0, LogicBitError::NotBoolean, false},
        {"on", "$NVAL", 0, LogicBitError::NotBoolean, false},
        {"anything", "1", 1, LogicBitError::None, false},
        {"1", "0", 0, LogicBitError::None, false},
        {"on", "ON|on", 1, LogicBitError::None, false},
        {"off", "ON|on", 0, LogicBitError::None, false},
        {"switch on now", "on", 1, LogicBitError::None, false},  // not anchored
        {"x", "(", 0, LogicBitError::BadPattern, false},
        {"1", "", 0, LogicBitError::EmptyActionValue, false},
        {"", "$VAL", 0, LogicBitError::None, true},
        {"", "", 0, LogicBitError::None, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.action_value);
        const LogicBit bit = logic_operand_bit(c.value, c.action_value);
        EXPECT_EQ(bit.error, c.error);
        EXPECT_EQ(bit.empty_value, c.empty);
        if (c.error == LogicBitError::None) {
            EXPECT_EQ(bit.bit, c.bit);
        }
    }
}

TEST(ConditionComparison, TokensAndLimits) {
    EXPECT_FALSE(parse_comparison("="));
    EXPECT_FALSE(parse_comparison(">"));
    EXPECT_FALSE(parse_comparison(""));
    EXPECT_FALSE(parse_comparison("()x"));
    const struct {
        const char* token;
        double x, l, r;
        int result;
    } cases[] = {
        {"==", 5, 5, 0, 1},        {"==", 5.0001, 5, 0, 0},
        {">(", 21.5, 21, 0, 1},    {">(", 21, 21, 0, 0},
        {"<)", 20.99, 21, 0, 1},   {"<)", 21, 21, 0, 0},
        {">[", 21, 21, 0, 1},      {">[", 20.99, 21, 0, 0},
        {"<]", 21, 21, 0, 1},      {"<]", 21.01, 21, 0, 0},
        {"()", 20, 10, 20, 0},     {"()", 19.99, 10, 20, 1},   {"()", 10, 10, 20, 0},
        {"[]", 20, 10, 20, 1},     {"[]", 10, 10, 20, 1},      {"[]", 20.01, 10, 20, 0},
        {")(", 20, 10, 20, 0},     {")(", 20.01, 10, 20, 1},   {")(", 9.99, 10, 20, 1},
        {"][", 20, 10, 20, 1},     {"][", 10, 10, 20, 1},      {"][", 15, 10, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.token) + " " + std::to_string(c.x));
        const auto comparison = parse_comparison(c.token);
        ASSERT_TRUE(comparison);
        EXPECT_EQ(compare_condition(*comparison, c.x, c.l, c.r), c.result);
    }
    EXPECT_FALSE(comparison_needs_r(*parse_comparison("<]")));
    EXPECT_TRUE(comparison_needs_r(*parse_comparison("][")));
    EXPECT_EQ(comparison_line(*parse_comparison("()"), 20, 10, 20, 0),
              "calculating condition  20.00 > 10.00 AND 20.00 < 20.00 : result 0");
    EXPECT_EQ(comparison_line(*parse_comparison(">["), 1, 2, 0, 0), "calculating condition  1.00 >= 2.00 : result 0");
}

TEST(OperandText, NumbersAndReferences) {
    const struct {
        const char* text;
        OperandKind kind;
        double number;
        const char* id;
    } cases[] = {
        {"21.5", OperandKind::Number, 21.5, ""},
        {"", OperandKind::Number, 0, ""},
        {"-3", OperandKind::Number, -3, ""},
        {"12x", OperandKind::BadNumber, 0, ""},
        {"NO-PAYLOAD", OperandKind::BadNumber, 0, ""},
        {"inf", OperandKind::BadNumber, 0, ""},
        {"nan", OperandKind::BadNumber, 0, ""},
        {"1e999", OperandKind::BadNumber, 0, ""},
        {"+", OperandKind::BadNumber, 0, ""},
        {"$7", OperandKind::NotInForm, 0, ""},
        {"$5.VAL", OperandKind::Reference, 0, "5"},
        {"$12.anything", OperandKind::Reference, 0, "12"},
        {"$123456789012345.VAL", OperandKind::Reference, 0, "123456789012345"},
        {"$1234567890123456.VAL", OperandKind::NotInForm, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const OperandText out = classify_operand(c.text);
        EXPECT_EQ(out.kind, c.kind);
        if (c.kind == OperandKind::Number) {
            EXPECT_EQ(out.number, c.number);
        }
        if (c.kind == OperandKind::Reference) {
            EXPECT_EQ(out.id, c.id);
        }
    }
}

TEST(MathExpression, LeftToRightAndErrors) {
    const struct {
        const char* text;
        MathError error;
        double value;
    } cases[] = {
        {"10 / 4", MathError::None, 2.5},
        {"2 + 3 * 4", MathError::None, 20},
        {"22 * 2", MathError::None, 44},
        {"5", MathError::None, 5},  // a lone operand yields itself
        {"00010.000 - 00004.000", MathError::None, 6},
        {"5 / 0", MathError::DivisionByZero, 0},
        {"5 / 00000.000", MathError::DivisionByZero, 0},
        {"5 +", MathError::Operand2, 0},
        {"", MathError::Operand1, 0},
        {"+ 5", MathError::Operand1, 0},
        {"5 5", MathError::LiteralOperation, 0},
        {"5 + +", MathError::Operand2, 0},
        {"1e308 * 10", MathError::NotFinite, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const MathOutcome out = evaluate_math_expression(c.text);
        EXPECT_EQ(out.error, c.error);
        if (c.error == MathError::None) {
            EXPECT_DOUBLE_EQ(out.value, c.value);
        }
    }
}

TEST(MathExpression, TextForms) {
    EXPECT_EQ(math_form("numeric"), MathForm::Numeric);
    EXPECT_EQ(math_form("FLOATING"), MathForm::Floating);
    EXPECT_FALSE(math_form("REAL"));
    const struct {
        double value;
        MathForm form;
        const char* operand;
        const char* result;
    } cases[] = {
        {2.5, MathForm::Numeric, "3", "3"},
        {-2.5, MathForm::Numeric, "-3", "-3"},
        {21.5, MathForm::Numeric, "22", "22"},
        {10, MathForm::Floating, "00010.000", "   10.000"},
        {2.5, MathForm::Floating, "00002.500", "    2.500"},
        {-4, MathForm::Floating, "-0004.000", "   -4.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(math_operand_text(c.value, c.form), c.operand);
        EXPECT_EQ(math_result_text(c.value, c.form), c.result);
    }
    EXPECT_FALSE(math_result_text(1e30, MathForm::Numeric));
    EXPECT_FALSE(math_result_text(NAN, MathForm::Floating));
}

TEST(Integrator, RectangleRuleAndRange) {
    EXPECT_EQ(integrator_scale("NO-VALUE"), 1.0);
    EXPECT_EQ(integrator_scale("no-value"), 1.0);
    EXPECT_EQ(integrator_scale("0.5"), 0.5);
    EXPECT_EQ(integrator_scale("2abc"), 2.0);  // a non-zero number followed by text is taken
    EXPECT_FALSE(integrator_scale("abc"));
    EXPECT_EQ(integrator_scale(""), 0.0);
    EXPECT_EQ(integral_type("REAL"), IntegralType::Real);
    EXPECT_FALSE(integral_type("real"));
    const struct {
        IntegralType type;
        int64_t elapsed;
        double f, k, old;
        std::optional<double> integral;
    } cases[] = {
        {IntegralType::Integer, 100, 3, 1, 10, 310.0},
        {IntegralType::Integer, 100, 3.9, 1, 10, 310.0},  // f(t) truncated
        {IntegralType::Integer, 100, -3.9, 0.5, 0, -150.0},
        {IntegralType::Real, 10, 1.5, 0.5, 0, 7.5},
        {IntegralType::Integer, 1000000, 3000, 1, 0, std::nullopt},  // the product wraps 32 bits
        {IntegralType::Integer, 1000000, 2147, 1, 0, 2147000000.0},
        {IntegralType::Real, 1, 1, 1, 2147483647.0, std::nullopt},
        {IntegralType::Real, 1, -1, 1, -2147483648.0, std::nullopt},
        {IntegralType::Integer, INT64_MAX, 2, 1, 0, std::nullopt},
        {IntegralType::Integer, 1, 3e9, 1, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.elapsed) + " x " + std::to_string(c.f));
        EXPECT_EQ(integrate_rectangle(c.type, c.elapsed, c.f, c.k, c.old), c.integral);
    }
}

TEST(Adder, SumsAndRange) {
    EXPECT_EQ(truncate_to_int32(2.9), 2);
    EXPECT_EQ(truncate_to_int32(-2.9), -2);
    EXPECT_FALSE(truncate_to_int32(3e9));
    EXPECT_EQ(adder_sum(7, 2), 9);
    EXPECT_EQ(adder_sum(2147483640, 7), 2147483647);
    EXPECT_FALSE(adder_sum(2147483640, 8));
    EXPECT_FALSE(adder_sum(-2147483648LL, -1));
    int64_t v = 0;
    EXPECT_EQ(read_whole_int32("7", v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_NE(read_whole_int32("7.5", v), 0);
    EXPECT_NE(read_whole_int32("2147483648", v), 0);
}

}  // namespace

// The pure cores of the computed objects (see computed_eval.h).
#include "computed_eval.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "line_protocol.h"
#include "textconv.h"
#include "user_log.h"

namespace {

// Splits at single blanks; the end of the text reads as an empty token, as
// many times as it is asked for.
class Tokens {
public:
    // Only a view is kept, and the tokens handed out point into it, so the caller's text must
    // outlive both.
    explicit Tokens(std::string_view text) : text_(text) {}
    std::string_view next() {
        // Position size() is still read: a text that ends in a blank has an empty last token. Only
        // size() + 1, set once no blank is left, marks the text as used up. Two blanks in a row
        // also give an empty token, which a reader cannot tell from the end, so expressions must
        // be joined by single blanks.
        if (at_ > text_.size()) return {};
        const size_t blank = text_.find(' ', at_);
        const size_t end = blank == std::string_view::npos ? text_.size() : blank;
        const std::string_view token = text_.substr(at_, end - at_);
        at_ = blank == std::string_view::npos ? text_.size() + 1 : blank + 1;
        return token;
    }

private:
    std::string_view text_;
    size_t at_ = 0;
};

bool is_bit(std::string_view t) { return t == "0" || t == "1"; }

// Both operands must be 0 or 1. The negated forms use ! and not ~, which would turn 1 into -2.
// Whatever is not matched by name falls through to XNOR, so op must already have passed
// is_logic_operator and must not be NOT.
int apply_logic(std::string_view op, int a, int b) {
    if (op == "AND") return a & b;
    if (op == "OR") return a | b;
    if (op == "NAND") return !(a & b);
    if (op == "NOR") return !(a | b);
    if (op == "XOR") return a ^ b;
    return !(a ^ b);  // XNOR
}

}  // namespace

// ---- LOGIC ----------------------------------------------------------------------------

LogicBit logic_operand_bit(const std::string& value, const std::string& action_value) {
    LogicBit out;
    // This test comes first, so an empty value gives bit 0 under every action value: "$NVAL" does
    // not invert it, and an empty action value is not reported.
    if (value.empty()) {
        out.empty_value = true;
        return out;
    }
    if (action_value.empty()) {
        out.error = LogicBitError::EmptyActionValue;
        return out;
    }
    // Only these two forms look at the value as a bit. With "$NVAL", value "0" gives 1, while a
    // value such as "2" is NotBoolean.
    if (lineproto::equals_nocase(action_value, "$VAL") || lineproto::equals_nocase(action_value, "$NVAL")) {
        if (!is_bit(value)) {
            out.error = LogicBitError::NotBoolean;
            return out;
        }
        out.bit = value == "1";
        if (lineproto::equals_nocase(action_value, "$NVAL")) out.bit = !out.bit;
        return out;
    }
    // A constant that ignores the value: action "1" with value "0" gives 1. It has to be caught
    // before the pattern match below, where "1" would be an expression to search for.
    if (action_value == "1" || action_value == "0") {
        out.bit = action_value == "1";
        return out;
    }
    int matched = 0;
    if (evaluate_actionvalue_as_regularexpression(value, action_value, matched) != 0) {
        out.error = LogicBitError::BadPattern;
        return out;
    }
    out.bit = matched ? 1 : 0;
    return out;
}

// NOT counts as an operator here, so code that treats it differently has to test for it before
// calling this.
bool is_logic_operator(std::string_view token) {
    for (const auto op : kLogicOperators)
        if (token == op) return true;
    return false;
}

// A state machine that folds the expression into a. States 1 and 4 wait for the first operand, 6
// and 7 for the next one (4 and 6 after a NOT), 3 holds a result and wants an operator or the end,
// 5 applies the operator, and 8 ends in CannotEvaluate. With no precedence, "1 OR 1 AND 0" is (1
// OR 1) AND 0 = 0.
LogicOutcome evaluate_logic_expression(std::string_view expression) {
    LogicOutcome out;
    Tokens tokens(expression);
    int a = 0, b = 0, negate = 0, state = 1;
    std::string_view op;
    // The state is captured by reference, so the outcome records the one current at the failure.
    // The token is copied because it is a view into the caller's expression.
    const auto fail = [&](LogicError error, std::string_view token) {
        out.error = error;
        out.token = std::string(token);
        out.state = state;
        return out;
    };
    for (;;) {
        switch (state) {
            case 1:
            case 4:
            case 6:
            case 7: {
                if (state == 4 || state == 6) negate = 1;
                const std::string_view t = tokens.next();
                if (t == "NOT") {
                    if (state == 1) state = 4;
                    else if (state == 7) state = 6;
                    else {
                        // A second NOT cancels the first and returns to the state before it: "NOT
                        // NOT 1" goes 1, 4, 1, 3 and yields 1.
                        negate = 0;
                        state = state == 4 ? 1 : 7;
                    }
                } else if (is_logic_operator(t)) {
                    // An operator where an operand is due, as in "AND 1" or "1 AND OR 0". State 8
                    // has no case of its own and lands in default.
                    state = 8;
                } else if (is_bit(t)) {
                    if (state == 1 || state == 4) {
                        a = t == "1";
                        state = 3;
                    } else {
                        b = t == "1";
                        state = 5;
                    }
                } else if (t.empty()) {
                    return fail(LogicError::EmptyLiteral, t);
                } else {
                    return fail(LogicError::LiteralOperation, t);
                }
                break;
            }
            case 3: {
                // The negation waits until the operand is known: "NOT 1 AND 0" turns a into 0
                // here, before AND is read.
                if (negate) a = !a;
                const std::string_view t = tokens.next();
                negate = 0;
                // Two operands with no operator between them, as in "1 0" or "1 NOT 0". NOT must
                // be tested before is_logic_operator, which would accept it as a binary operator.
                if (t == "NOT" || is_bit(t)) {
                    state = 8;
                } else if (is_logic_operator(t)) {
                    op = t;
                    state = 7;
                } else if (t.empty()) {
                    out.value = a;
                    return out;
                } else {
                    return fail(LogicError::LiteralOperation, t);
                }
                break;
            }
            case 5:
                if (negate) b = !b;
                a = apply_logic(op, a, b);
                // State 3 negates a when the flag is set, so it must be cleared first. In "1 AND
                // NOT 0", b becomes 1 and a is 1; a flag left over would flip that result to 0.
                negate = 0;
                state = 3;
                break;
            default:
                // Here the token is the whole expression, not the word that led to state 8.
                return fail(LogicError::CannotEvaluate, expression);
        }
    }
}

// ---- CONDITION ------------------------------------------------------------------------

std::optional<Comparison> parse_comparison(std::string_view token) {
    // The tokens other than "==" hold no letters: the case rule cannot tell them apart.
    static constexpr std::pair<std::string_view, Comparison> kTokens[] = {
        {"==", Comparison::Equal},          {">(", Comparison::GreaterThan},
        {"<)", Comparison::LessThan},       {">[", Comparison::GreaterEqual},
        {"<]", Comparison::LessEqual},      {"()", Comparison::BetweenExclude},
        {"[]", Comparison::BetweenInclude}, {")(", Comparison::AsideExclude},
        {"][", Comparison::AsideInclude},
    };
    for (const auto& [text, c] : kTokens)
        if (token == text) return c;
    return std::nullopt;
}

bool comparison_needs_r(Comparison c) {
    return c == Comparison::BetweenExclude || c == Comparison::BetweenInclude || c == Comparison::AsideExclude ||
           c == Comparison::AsideInclude;
}

// Exact double comparison, with no tolerance. The bounds are not put in order: with l = 10 and r =
// 5 no x lies between them, and x = 7 counts as aside.
int compare_condition(Comparison c, double x, double l, double r) {
    switch (c) {
        case Comparison::Equal: return x == l;
        case Comparison::GreaterThan: return x > l;
        case Comparison::LessThan: return x < l;
        case Comparison::GreaterEqual: return x >= l;
        case Comparison::LessEqual: return x <= l;
        case Comparison::BetweenExclude: return l < x && x < r;
        case Comparison::BetweenInclude: return l <= x && x <= r;
        case Comparison::AsideExclude: return x < l || x > r;
        case Comparison::AsideInclude: return x <= l || x >= r;
    }
    // Reached only with a value outside the enum, since the switch covers each comparison.
    return 0;
}

std::string comparison_line(Comparison c, double x, double l, double r, int result) {
    static constexpr const char* kTwo[] = {"=", ">", "<", ">=", "<="};
    static constexpr const char* kRange[][3] = {
        {">", "AND", "<"}, {">=", "AND", "<="}, {"<", "OR", ">"}, {"<=", "OR", ">="}};
    char buffer[1024];
    // The enum's value indexes the word tables, so the order of Comparison and of both tables must
    // change together. AsideExclude is 7, less BetweenExclude (5) gives row 2: "<", "OR", ">".
    const int i = static_cast<int>(c);
    if (!comparison_needs_r(c))
        std::snprintf(buffer, sizeof buffer, "calculating condition  %.2f %s %.2f : result %d", x, kTwo[i], l, result);
    else {
        const auto& w = kRange[i - static_cast<int>(Comparison::BetweenExclude)];
        // x is printed on both sides of the joining word: x = 5, l = 1, r = 9 gives "5.00 > 1.00
        // AND 5.00 < 9.00 : result 1". Two decimals can hide a difference: 1.001 and 1.004 both
        // print as 1.00 though Equal gives 0.
        std::snprintf(buffer, sizeof buffer, "calculating condition  %.2f %s %.2f %s %.2f %s %.2f : result %d", x, w[0],
                      l, w[1], x, w[2], r, result);
    }
    return buffer;
}

// ---- Operand texts ----------------------------------------------------------------------

int read_number(const std::string& text, double& value) {
    if (const int rc = strtod_whole(text.c_str(), value); rc != 0) return rc;
    // The value has already been written at this point, so callers must go by the return code and
    // not by the number.
    if (!std::isfinite(value)) return EINVAL;
    return 0;
}

OperandText classify_operand(const std::string& text) {
    OperandText out;
    const size_t dollar = text.find('$');
    if (dollar == std::string::npos) {
        out.error = read_number(text, out.number);
        out.kind = out.error == 0 ? OperandKind::Number : OperandKind::BadNumber;
        return out;
    }
    // The search starts at the dollar sign, so an earlier dot does not matter. "$12.VAL" has its
    // dot at 3, which gives length 2 and id "12". The text after the dot is not checked.
    const size_t dot = text.find('.', dollar);
    // An id longer than fits the id's text is no id: cutting it would name another object.
    if (dot == std::string::npos || dot - dollar - 1 > 15) {
        out.kind = OperandKind::NotInForm;
        return out;
    }
    out.kind = OperandKind::Reference;
    out.id = text.substr(dollar + 1, dot - dollar - 1);
    return out;
}

// ---- COMBINATORIALMATHOBJECT ------------------------------------------------------------

std::optional<MathForm> math_form(std::string_view values_type) {
    if (lineproto::equals_nocase(values_type, "NUMERIC")) return MathForm::Numeric;
    if (lineproto::equals_nocase(values_type, "FLOATING")) return MathForm::Floating;
    return std::nullopt;
}

namespace {
std::optional<std::string> math_text(double value, MathForm form, const char* floating) {
    if (!std::isfinite(value)) return std::nullopt;
    if (form == MathForm::Floating) return printed(floating, value);
    const double rounded = std::round(value);  // half away from zero
    // The upper constant is 2^63 as a double, one more than a long long holds, hence >=. The lower
    // one is exactly -2^63, which fits and is let through. The test must precede the cast, which
    // is undefined out of range.
    if (rounded >= 9223372036854775807.0 || rounded < -9223372036854775807.0) return std::nullopt;
    return printed("%lld", static_cast<long long>(rounded));
}
}  // namespace

// Padding with zeros keeps blanks out of the text, so an operand stays one token when the
// expression is split: 2.5 becomes "00002.500". The result form pads with blanks instead.
std::optional<std::string> math_operand_text(double value, MathForm form) { return math_text(value, form, "%09.3f"); }
std::optional<std::string> math_result_text(double value, MathForm form) { return math_text(value, form, "%9.3f"); }

bool is_math_operator(std::string_view token) {
    return token == "+" || token == "-" || token == "*" || token == "/";
}

// Uses the state numbers of the logic reader: 1 and 7 want an operand, 3 an operator or the end.
// "2 + 3 * 4" is folded as 5 * 4 = 20. A sign belongs to its number, so "2 -3" fails with
// LiteralOperation on "-3".
MathOutcome evaluate_math_expression(std::string_view expression) {
    MathOutcome out;
    Tokens tokens(expression);
    double a = 0;
    std::string_view op;
    int state = 1;
    const auto fail = [&](MathError error, std::string_view token) {
        out.error = error;
        out.token = std::string(token);
        return out;
    };
    for (;;) {
        const std::string_view t = tokens.next();
        if (state == 1 || state == 7) {
            double x = 0;
            // An empty token here is the end of the text: no operand follows.
            if (t.empty() || read_number(std::string(t), x) != 0)
                return fail(state == 1 ? MathError::Operand1 : MathError::Operand2, t);
            if (state == 1) {
                a = x;
            } else {
                // Tested before dividing, so a zero divisor is reported as such and not as
                // NotFinite.
                if (op == "/" && x == 0) return fail(MathError::DivisionByZero, t);
                a = op == "+" ? a + x : op == "-" ? a - x : op == "*" ? a * x : a / x;
                // Checked after each step, so an overflow is reported with the operand that caused
                // it: "1e308 * 10" fails on "10".
                if (!std::isfinite(a)) return fail(MathError::NotFinite, t);
            }
            state = 3;
            continue;
        }
        if (t.empty()) {
            out.value = a;
            return out;
        }
        if (!is_math_operator(t)) return fail(MathError::LiteralOperation, t);
        op = t;
        state = 7;
    }
}

// ---- INTEGRATOR and ADDER -----------------------------------------------------------------

std::optional<IntegralType> integral_type(std::string_view values_type) {
    // Case matters here, unlike in math_form: "real" gives none.
    if (values_type == "REAL") return IntegralType::Real;
    if (values_type == "INTEGER") return IntegralType::Integer;
    return std::nullopt;
}

std::optional<double> lenient_number(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // "3abc" reads as 3, "abc" is refused, and the empty text is 0 because nothing is left over.
    if ((value == 0 && *end != '\0') || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> integrator_scale(const std::string& max_value) {
    // Must come before the number reading, which would refuse this word as a 0 with text left
    // over.
    if (lineproto::equals_nocase(max_value, "NO-VALUE")) return 1.0;
    return lenient_number(max_value);
}

std::optional<int32_t> truncate_to_int32(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    // The range is tested after truncation, so 2147483647.9 still gives 2147483647. Both bounds
    // are exact as doubles, and the test keeps the cast defined.
    const double t = std::trunc(value);
    if (t > 2147483647.0 || t < -2147483648.0) return std::nullopt;
    return static_cast<int32_t>(t);
}

// With elapsed 10, old f(t) 2.5, k 2 and old integral 5, Real gives 10 x 2.5 x 2 + 5 = 55, while
// Integer cuts f(t) to 2 and gives 45. Only f(t) is truncated: k and the returned integral keep
// their fractions.
std::optional<double> integrate_rectangle(IntegralType type, int64_t elapsed, double old_f, double k,
                                          double old_integral) {
    double area = 0;
    if (type == IntegralType::Real) {
        area = static_cast<double>(elapsed) * old_f * k;
    } else {
        const auto f = truncate_to_int32(old_f);
        int64_t product = 0;
        if (!f || __builtin_mul_overflow(elapsed, static_cast<int64_t>(*f), &product)) return std::nullopt;
        area = static_cast<double>(product) * k;
    }
    const double integral = area + old_integral;
    // The untruncated integral is compared, so 2147483647.5 is refused here although
    // truncate_to_int32 would accept it.
    if (!std::isfinite(integral) || integral > 2147483647.0 || integral < -2147483648.0) return std::nullopt;
    return integral;
}

std::optional<int32_t> adder_sum(int64_t old_sum, int32_t addend) {
    // The addition cannot overflow as long as old_sum is within 32 bits, which read_whole_int32
    // ensures for the sums it reads.
    const int64_t sum = old_sum + addend;
    if (sum > INT32_MAX || sum < INT32_MIN) return std::nullopt;
    return static_cast<int32_t>(sum);
}

// The output is written only on success, so a failure leaves the caller's value as it was.
// "3000000000" fits the 64-bit parse and is then refused with ERANGE.
int read_whole_int32(const std::string& text, int64_t& value) {
    int64_t parsed = 0;
    if (const int rc = strtol_whole(text.c_str(), 10, parsed); rc != 0) return rc;
    if (parsed > INT32_MAX || parsed < INT32_MIN) return ERANGE;
    value = parsed;
    return 0;
}

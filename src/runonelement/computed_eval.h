// The arithmetic and boolean cores of the computed objects (LOGIC,
// CONDITION, COMBINATORIALMATHOBJECT, INTEGRATOR, ADDER): text in, value or
// error out, no I/O and no log line. The actions (logic_actions.cpp,
// computed_actions.cpp) substitute the operands, log what these report and
// store the result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// One number printed with a printf format, as the C handlers wrote it into
// their 512-byte buffers.
template <class T>
std::string printed(const char* format, T value) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

// ---- LOGIC ----------------------------------------------------------------------------

// How an operand's CURRENT_VALUE becomes a bit under its relation's
// ACTION_VALUE: "$VAL", "$NVAL", "1", "0" (case ignored), else a POSIX
// extended expression that is not anchored.
enum class LogicBitError { None, EmptyActionValue, NotBoolean, BadPattern };
struct LogicBit {
    int bit = 0;
    LogicBitError error = LogicBitError::None;
    bool empty_value = false;  // the value was empty: bit 0, not a failure
};
LogicBit logic_operand_bit(const std::string& value, const std::string& action_value);

inline constexpr std::string_view kLogicOperators[] = {"NOT", "AND", "OR", "NAND", "NOR", "XOR", "XNOR"};
bool is_logic_operator(std::string_view token);

// The left-to-right reading of a substituted expression (bits "0"/"1" and
// operator words, split at single blanks, no precedence).
enum class LogicError { None, EmptyLiteral, LiteralOperation, CannotEvaluate };
struct LogicOutcome {
    LogicError error = LogicError::None;
    int value = 0;       // the result when there is no error
    std::string token;   // the token a LiteralOperation names
    int state = 0;       // the state that met it
};
LogicOutcome evaluate_logic_expression(std::string_view expression);

// ---- CONDITION ------------------------------------------------------------------------

enum class Comparison {
    Equal, GreaterThan, LessThan, GreaterEqual, LessEqual,
    BetweenExclude, BetweenInclude, AsideExclude, AsideInclude,
};
// "==" exactly, the others without regard to case; none for another token.
std::optional<Comparison> parse_comparison(std::string_view token);
// The four range comparisons need the second reference.
bool comparison_needs_r(Comparison c);
// 1 or 0 for x against l (and r).
int compare_condition(Comparison c, double x, double l, double r);
// The debug line's text for the comparison, "calculating condition ...".
std::string comparison_line(Comparison c, double x, double l, double r, int result);

// ---- Operand texts ----------------------------------------------------------------------

// An operand text of a condition, integrator, adder or math object: a plain
// number (read whole; infinities and NaN are not numbers) or a reference
// $ID.VAL whose id is the text between the first "$" and the first ".".
enum class OperandKind { Number, Reference, BadNumber, NotInForm };
struct OperandText {
    OperandKind kind = OperandKind::BadNumber;
    double number = 0;
    std::string id;  // Reference: the id text
    int error = 0;   // BadNumber: the errno value of the failure
};
OperandText classify_operand(const std::string& text);
// A finite number read whole (the empty text is 0); 0 or the errno value.
int read_number(const std::string& text, double& value);

// ---- COMBINATORIALMATHOBJECT ------------------------------------------------------------

enum class MathForm { Numeric, Floating };
std::optional<MathForm> math_form(std::string_view values_type);
// "%ld" of the value rounded half away from zero, or "%09.3f" (operands) /
// "%9.3f" (results); none when the value has no such text (not finite, or
// beyond the 64-bit range for NUMERIC).
std::optional<std::string> math_operand_text(double value, MathForm form);
std::optional<std::string> math_result_text(double value, MathForm form);
bool is_math_operator(std::string_view token);

// The left-to-right reading of a valorised expression (numbers and the four
// operators, split at single blanks, no precedence). A lone operand yields
// itself; an expression that ends in an operator is an error.
enum class MathError { None, Operand1, Operand2, LiteralOperation, DivisionByZero, NotFinite };
struct MathOutcome {
    MathError error = MathError::None;
    double value = 0;
    std::string token;
};
MathOutcome evaluate_math_expression(std::string_view expression);

// ---- INTEGRATOR and ADDER -----------------------------------------------------------------

enum class IntegralType { Real, Integer };
std::optional<IntegralType> integral_type(std::string_view values_type);
// The scale factor: 1 for "NO-VALUE" (case ignored); a number read by strtod,
// refused only when it reads 0 with characters left over (a non-zero number
// followed by text is taken).
std::optional<double> integrator_scale(const std::string& max_value);
// strtod's reading of `text`, refused only when it reads 0 with characters
// left over, or is not finite (the old integral is read so).
std::optional<double> lenient_number(const std::string& text);
// The int an INTEGER integrator or an adder holds for f(t) or the addend:
// truncated toward zero; none outside 32 bits.
std::optional<int32_t> truncate_to_int32(double value);
// The rectangle rule: elapsed x old f(t) x k + old integral. INTEGER takes
// the product of the seconds and the truncated f(t) in 64 bits. None when
// the integral leaves the 32-bit range (or is not finite).
std::optional<double> integrate_rectangle(IntegralType type, int64_t elapsed, double old_f, double k,
                                          double old_integral);
// old + addend in 64 bits; none outside 32 bits.
std::optional<int32_t> adder_sum(int64_t old_sum, int32_t addend);
// A whole decimal int within 32 bits (an adder's sum, a time in seconds for
// the 32-bit targets); 0 or the errno value.
int read_whole_int32(const std::string& text, int64_t& value);

// The conversion itself is strtoll's (strtol's on a 64-bit target), so that
// every rule agrees with strtol on digits, overflow and hexadecimal; the rules only decide what may stand
// around the digits and how far the number may go.
#include "whole_number.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

enum class After { Nothing, OneLineEnd, Anything };

struct RuleTraits {
    bool blanks_and_plus;  // strtol's leading white space and "+" are taken
    bool empty_is_zero;    // strtol reads "" as 0 and leaves nothing behind it
    After after;
    bool int32;
};

// One row per NumberRule, in its order.
constexpr RuleTraits kRules[] = {
    /* DigitsLong       */ {false, false, After::Nothing, false},
    /* Digits32         */ {false, false, After::Nothing, true},
    /* ResultCode       */ {false, false, After::OneLineEnd, true},
    /* StrtolLong       */ {true, true, After::Nothing, false},
    /* Strtol32         */ {true, true, After::Nothing, true},
    /* Strtol32NotEmpty */ {true, false, After::Nothing, true},
    /* Leading32        */ {true, false, After::Anything, true},
    /* LeadingLong      */ {true, false, After::Anything, false},
};
static_assert(sizeof kRules / sizeof kRules[0] == static_cast<size_t>(NumberRule::LeadingLong) + 1);

std::string_view without_one_line_end(std::string_view text) {
    if (text.ends_with("\r\n")) return text.substr(0, text.size() - 2);
    if (text.ends_with('\n')) return text.substr(0, text.size() - 1);
    return text;
}

NumberRead fault(NumberFault f, int64_t value = 0) { return {value, f}; }

}  // namespace

int NumberRead::errno_value() const {
    switch (fault) {
        case NumberFault::None: return 0;
        case NumberFault::Range: return ERANGE;
        default: return EINVAL;
    }
}

NumberRead whole_number(std::string_view text, NumberRule rule, int base) {
    const RuleTraits& r = kRules[static_cast<size_t>(rule)];
    if (r.after == After::OneLineEnd) text = without_one_line_end(text);
    if (text.empty()) return r.empty_is_zero ? NumberRead{} : fault(NumberFault::NoDigits);
    const unsigned char first = static_cast<unsigned char>(text.front());
    if (!r.blanks_and_plus && !(std::isdigit(first) || first == '-')) return fault(NumberFault::NoDigits);

    const std::string copy(text);
    const char* start = copy.c_str();
    char* end = nullptr;
    errno = 0;
    int64_t value = strtoll(start, &end, base);
    if (end == start) return fault(NumberFault::NoDigits);
    // Overflow is named before characters that follow, as strtol on the box
    // names it: "3000000000x" is out of range there, whatever the build.
    const bool beyond_32 = r.int32 && (value < INT32_MIN || value > INT32_MAX);
    if (errno == ERANGE || beyond_32) {
        if (r.int32) value = value < 0 ? INT32_MIN : INT32_MAX;
        return fault(NumberFault::Range, value);
    }
    if (r.after != After::Anything && end != start + copy.size()) return fault(NumberFault::Trailing);
    return {value, NumberFault::None};
}

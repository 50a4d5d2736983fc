// The one reader of whole numbers in text: the suite's protocols, its
// configuration file, its pid files and its database rows all spell a number
// in decimal, but each reader grew its own idea of what may stand around the
// digits. Each idea is a named rule here, so that a caller says which one it
// keeps and a reviewer can compare the rules side by side. Pure: no logging;
// the caller turns a fault into its own log line.
//
// What each rule accepts ("ws" is strtol's white space; "Long" is 64 bits on
// every target: strtol's long as the 64-bit x86 build reads it, so that the
// box's 32-bit long refuses no id, count or time that the x86 build takes):
//
//   rule              before digits   sign    empty text   after digits          range
//   DigitsLong        nothing         "-"     refused      nothing               Long
//   Digits32          nothing         "-"     refused      nothing               32 bits
//   ResultCode        nothing         "-"     refused      one "\n" or "\r\n"    32 bits
//   StrtolLong        ws              + -     reads 0      nothing               Long
//   Strtol32          ws              + -     reads 0      nothing               32 bits
//   Strtol32NotEmpty  ws              + -     refused      nothing               32 bits
//   Leading32         ws              + -     refused      anything              32 bits
//   LeadingLong       ws              + -     refused      anything              Long
//
// A sign alone, or white space alone, is never a number. A zero byte inside
// the text counts as a character after the digits.
#pragma once

#include <cstdint>
#include <string_view>

enum class NumberRule {
    DigitsLong,        // the database managers' length and id lines
    Digits32,          // the database managers' row count, the generic manager's port
    ResultCode,        // result-code texts "PREFIX-NNN" and the status lines that carry them
    StrtolLong,        // strtol_whole: whole-text conversions of the object model and settings
    Strtol32,          // the core's request and reply lines, optional parameters, process rows
    Strtol32NotEmpty,  // values of the configuration file
    Leading32,         // a pid file, a process row's id: the digits that begin the text
    LeadingLong,       // strtol(text, NULL, 10): a number slot of an inline statement (0 when no digits)
};

enum class NumberFault {
    None,
    NoDigits,  // nothing converts (empty text where refused, a sign or blank alone, a letter first)
    Trailing,  // characters after the number that the rule does not allow
    Range,     // beyond the rule's range
};

struct NumberRead {
    // The number; on a Range fault the bound it passed (as strtol clamps), on
    // another fault 0.
    int64_t value = 0;
    NumberFault fault = NumberFault::None;

    bool ok() const { return fault == NumberFault::None; }
    explicit operator bool() const { return ok(); }
    // The errno value that describes the fault for a log line: ERANGE beyond
    // the range, EINVAL for anything else, 0 when the number was read.
    int errno_value() const;
};

// `base` is 10 for every rule but StrtolLong, whose callers also read
// hexadecimal texts (with strtol's optional "0x").
NumberRead whole_number(std::string_view text, NumberRule rule, int base = 10);

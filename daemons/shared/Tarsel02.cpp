#include "Tarsel02.h"

#include <sys/select.h>

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <limits>

#include "hex_text.h"
#include "whole_number.h"

namespace Tarsel02 {

namespace {

bool member(std::string_view set, char ch) { return set.find(ch) != std::string_view::npos; }

// Leading blanks and a sign, as a stream skips and reads them before the digits.
struct SignedDigits {
    bool negative = false;
    std::string_view rest;
};
SignedDigits after_sign(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    SignedDigits out;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        out.negative = text[at] == '-';
        ++at;
    }
    out.rest = text.substr(at);
    return out;
}

// An unsigned stream reading: the magnitude saturates at the type's bound,
// and a minus sign negates it modulo the type's range.
template <typename Unsigned>
Unsigned unsigned_reading(std::string_view text, int base) {
    SignedDigits d = after_sign(text);
    if (base == 16 && d.rest.size() > 2 && d.rest[0] == '0' && (d.rest[1] == 'x' || d.rest[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(d.rest[2])))
        d.rest.remove_prefix(2);
    Unsigned value = 0;
    const auto [end, fault] = std::from_chars(d.rest.data(), d.rest.data() + d.rest.size(), value, base);
    if (fault == std::errc::invalid_argument) return 0;
    if (fault == std::errc::result_out_of_range) return std::numeric_limits<Unsigned>::max();
    return d.negative ? static_cast<Unsigned>(Unsigned{0} - value) : value;
}

template <typename Signed>
Signed signed_reading(const std::string& text, NumberRule rule) {
    // Leading... rules read what a stream reads: blanks, a sign, the digits,
    // anything after them left alone, the bound on overflow, else 0.
    const NumberRead read = whole_number(text, rule);
    if (read.ok() || read.fault == NumberFault::Range) return static_cast<Signed>(read.value);
    return 0;
}

bool wait_select(uint64_t seconds, uint64_t microseconds) {
    timeval timeout{};
    constexpr auto kMaxSeconds = static_cast<uint64_t>(std::numeric_limits<decltype(timeout.tv_sec)>::max());
    timeout.tv_sec = static_cast<decltype(timeout.tv_sec)>(seconds > kMaxSeconds ? kMaxSeconds : seconds);
    timeout.tv_usec = static_cast<decltype(timeout.tv_usec)>(microseconds % 1000000);
    return select(0, nullptr, nullptr, nullptr, &timeout) != 0;
}

}  // namespace

StringList Explode(std::string text, std::string delimiters) { return Explode(std::move(text), std::move(delimiters), "", 1); }

StringList Explode(std::string text, std::string delimiters, std::string quotes) {
    return Explode(std::move(text), std::move(delimiters), std::move(quotes), 1);
}

StringList Explode(std::string text, std::string delimiters, std::string quotes, int mode) {
    StringList items;
    std::string current;
    bool quoted = false;
    for (const char ch : text) {
        if ((quoted || current.empty()) && member(quotes, ch)) {
            quoted = !quoted;
            if (mode != 1) current += ch;
            continue;
        }
        if (!quoted && member(delimiters, ch)) {
            items.push_back(std::move(current));
            current.clear();
            continue;
        }
        current += ch;
    }
    items.push_back(std::move(current));
    return items;
}

std::string ExplodeItem(std::string text, std::string delimiters, uint32_t n) {
    StringList items = Explode(std::move(text), std::move(delimiters));
    return n < items.size() ? std::move(items[n]) : std::string();
}

std::string ExplodeItem(std::string text, std::string delimiters, std::string quotes, uint32_t n, int mode) {
    StringList items = Explode(std::move(text), std::move(delimiters), std::move(quotes), mode);
    return n < items.size() ? std::move(items[n]) : std::string();
}

std::string TrimLeft(std::string text, std::string set) {
    const size_t first = text.find_first_not_of(set);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TrimRight(std::string text, std::string set) {
    const size_t last = text.find_last_not_of(set);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string Trim(std::string text, std::string set) { return TrimRight(TrimLeft(std::move(text), set), set); }

StringList Tokenize(std::string text, std::string openers, std::string closers, std::string separators,
                    unsigned char keep) {
    StringList items;
    std::string current;
    unsigned depth = 0;
    bool opener_kept = false;  // the opener of the current bracketed part is in the item
    for (const char ch : text) {
        if (depth > 0 && member(closers, ch)) {
            --depth;
            if (depth == 0 && opener_kept) {
                current += ch;
                opener_kept = false;
            }
            continue;
        }
        if (member(openers, ch)) {
            if (depth > 0 || !current.empty()) {
                current += ch;
            } else if (keep == 0) {
                current += ch;
                opener_kept = true;
            }
            ++depth;
            continue;
        }
        if (member(separators, ch)) {
            if (depth > 0) {
                current += ch;
            } else {
                if (!current.empty()) items.push_back(std::move(current));
                current.clear();
                opener_kept = false;
            }
            continue;
        }
        current += ch;
    }
    if (!current.empty()) items.push_back(std::move(current));
    return items;
}

StringList TokenizeInQuotes(std::string text, std::string quotes, std::string separators, int mode) {
    return Tokenize(std::move(text), quotes, quotes, std::move(separators), static_cast<unsigned char>(mode));
}

StringList Split(std::string text, std::string separators) {
    return Tokenize(std::move(text), "", "", std::move(separators), 1);
}

int32_t StringToInteger(std::string text) { return signed_reading<int32_t>(text, NumberRule::Leading32); }
uint32_t StringToUnsignedInteger(std::string text) { return unsigned_reading<uint32_t>(text, 10); }
int64_t StringToLong(std::string text) { return signed_reading<int64_t>(text, NumberRule::LeadingLong); }
uint64_t StringToUnsignedLong(std::string text) { return unsigned_reading<uint64_t>(text, 10); }

std::optional<int32_t> StringToObjectId(std::string text) {
    const int64_t id = StringToLong(std::move(text));
    if (id < std::numeric_limits<int32_t>::min() || id > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(id);
}

float StringToFloat(std::string text) {
    const SignedDigits d = after_sign(text);
    // A stream reads no "inf", "nan" or hexadecimal float: digits or a point first.
    if (d.rest.empty() || !(std::isdigit(static_cast<unsigned char>(d.rest[0])) || d.rest[0] == '.')) return 0;
    float value = 0;
    const auto [end, fault] =
        std::from_chars(d.rest.data(), d.rest.data() + d.rest.size(), value, std::chars_format::general);
    if (fault == std::errc::invalid_argument) return 0;
    if (fault == std::errc::result_out_of_range) {
        // Beyond the range a stream gives the bound, below it zero.
        const double magnitude = std::strtod(std::string(d.rest.data(), end).c_str(), nullptr);
        value = magnitude > 1.0 ? FLT_MAX : 0.0f;
    }
    return d.negative ? -value : value;
}

uint32_t HexStringToInteger(std::string text) { return unsigned_reading<uint32_t>(text, 16); }

uint8_t HexStringToByte(std::string text) { return static_cast<uint8_t>(HexStringToInteger(std::move(text)) & 0xFF); }

std::string HexStringToString(std::string text) {
    std::string bytes;
    for (size_t at = 0; at < text.size(); at += 2) bytes += static_cast<char>(HexStringToByte(text.substr(at, 2)));
    return bytes;
}

int32_t HexDigitsToInteger(std::string_view bytes, uint32_t length) {
    // A character that is no digit counts as 0.
    const auto digit = [](char ch) -> int32_t { return std::max(hextext::digit(ch), 0); };
    const size_t used = std::min<size_t>({bytes.size(), size_t{length}, size_t{2}});
    int32_t value = 0;
    if (used > 0) value += digit(bytes[0]);
    if (used > 1) value += 16 * digit(bytes[1]);
    return value;
}

uint8_t NibblesToByte(const uint8_t* bytes, uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum = (sum * 16 + bytes[i]) & 0xFF;
    return static_cast<uint8_t>(sum);
}

std::string NibblesToString(const uint8_t* bytes, uint32_t length) {
    std::string packed;
    uint32_t at = 0;
    if (length % 2 == 1) {
        packed += static_cast<char>(bytes[0]);
        at = 1;
    }
    for (; at < length; at += 2)
        packed += static_cast<char>(static_cast<uint8_t>(bytes[at] * 16 + bytes[at + 1]));
    return packed;
}

std::string IntegerToString(int32_t value) { return std::to_string(value); }
std::string UnsignedIntegerToString(uint32_t value) { return std::to_string(value); }
std::string LongToString(int64_t value) { return std::to_string(value); }
std::string UnsignedLongToString(uint64_t value) { return std::to_string(value); }

std::string FloatToString(float value, short decimals) {
    char text[1023];
    snprintf(text, sizeof text, "%.*f", static_cast<int>(decimals), static_cast<double>(value));
    return text;
}

std::string FloatToString(float value) {
    char text[64];
    snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::map<int32_t, int32_t> VettoreStringheToMappaInteri(StringList texts) {
    std::map<int32_t, int32_t> positions{{0, 0}};
    for (size_t i = 0; i < texts.size(); ++i) positions[StringToInteger(texts[i])] = static_cast<int32_t>(i + 1);
    return positions;
}

std::string ToUpperCase(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

std::string ToLowerCase(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

bool WaitSeconds(uint64_t seconds) { return wait_select(seconds, 0); }
bool WaitMilliseconds(uint64_t milliseconds) { return wait_select(milliseconds / 1000, (milliseconds % 1000) * 1000); }
bool WaitMicroseconds(uint64_t microseconds) { return wait_select(microseconds / 1000000, microseconds % 1000000); }
bool Wait(uint64_t seconds, uint64_t microseconds) { return wait_select(seconds, microseconds); }
int SleepMicroseconds(uint64_t microseconds) { return WaitMicroseconds(microseconds) ? 1 : 0; }
int SleepMilliseconds(uint64_t milliseconds) { return WaitMilliseconds(milliseconds) ? 1 : 0; }

uint32_t FloatToBits(double value) {
    const uint32_t sign = value < 0 ? 0x80000000u : 0;
    const double magnitude = std::fabs(value);
    // The integer part stays a double: it can reach 2^128, and halving an
    // integral double is exact.
    double integer = std::floor(magnitude);
    double fraction = magnitude - integer;
    const auto next_fraction_bit = [&fraction]() -> uint32_t {
        fraction *= 2;
        if (fraction >= 1) {
            fraction -= 1;
            return 1;
        }
        return 0;
    };
    uint32_t field = 0;
    for (int i = 0; i < 23; ++i) field = (field << 1) | next_fraction_bit();
    int exponent = 127;
    while (integer != 1 && exponent >= 1 && exponent <= 254) {
        if (integer == 0) {
            // The top bit of the field becomes the integer part; a new
            // fraction bit comes in at the bottom.
            integer = (field >> 22) & 1;
            field = ((field << 1) & 0x7FFFFF) | next_fraction_bit();
            --exponent;
        } else {
            const double low = std::fmod(integer, 2.0);
            integer = std::floor(integer / 2);
            field = (field >> 1) | (low != 0 ? 0x400000u : 0);
            ++exponent;
        }
    }
    return sign | (static_cast<uint32_t>(exponent & 0xFF) << 23) | (field & 0x7FFFFF);
}

double BitsToFloat(uint32_t bits) {
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    const double field = static_cast<double>(bits & 0x7FFFFF);
    const double magnitude = std::ldexp(1.0 + field / 8388608.0, exponent - 127);
    return (bits & 0x80000000u) != 0 ? -magnitude : magnitude;
}

}  // namespace Tarsel02

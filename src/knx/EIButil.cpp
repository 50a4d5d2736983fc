// Address texts, the boolean type check and the payload codec, each logging
// its refusals. Numbers are read the way the box reads them, whatever the build: strtol's rules over the whole text and
// the 32-bit range of the box's long, so that a 64-bit build accepts no text
// that the box refuses.
#include "EIButil.h"


#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line_protocol.h"
#include "textconv.h"
#include "logging.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string textf(const char* format, ...) HVRA_PRINTF(1, 2);
std::string textf(const char* format, ...) {
    char line[96];
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof line) return std::string(line, static_cast<size_t>(n));
    // Only an EIS 9 value near the float maximum gets here.
    std::string long_text(static_cast<size_t>(n) + 1, '\0');
    va_start(ap, format);
    vsnprintf(long_text.data(), long_text.size(), format, ap);
    va_end(ap);
    long_text.resize(static_cast<size_t>(n));
    return long_text;
}

// Fields between every separator: "a::b" has an empty second field.
std::vector<std::string_view> split_exact(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        fields.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return fields;
        start = at + 1;
    }
}

// strtol over the whole text within the box's 32-bit long: 0, ERANGE or EINVAL.
int whole_long(std::string_view text, int base, long& value) {
    const std::string copy(text);
    int64_t wide = 0;
    if (const int failure = strtol_whole(copy.c_str(), base, wide); failure != 0) return failure;
    if (wide < INT32_MIN || wide > INT32_MAX) return ERANGE;
    value = static_cast<long>(wide);
    return 0;
}

// The same as a 64-bit number, for the types that the box reads as one.
int whole_long_long(const char* text, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = strtoll(text, &end, 16);
    if (errno != 0) return errno;
    return *end == '\0' ? 0 : EINVAL;
}

int whole_double(std::string_view text, double& value) {
    const std::string copy(text);
    return strtod_whole(copy.c_str(), value);
}




bool is_now(const char* payload) { return strcmp(payload, "NO-PAYLOAD") == 0 || strcmp(payload, "NO-VALUE") == 0; }

// ---- Addresses ----------------------------------------------------------------------------

enum class Token { Number, NotNumber, OutOfRange };

// A token of an address text: decimal, the whole token. A number outside
// 0..65535 is out of range rather than taken modulo 65536, which turned
// 65537/0/0 into 1/0/0.
Token address_token(std::string_view text, long& value) {
    if (text.empty()) return Token::NotNumber;
    const int failure = whole_long(text, 10, value);
    if (failure == ERANGE) return Token::OutOfRange;
    if (failure != 0) return Token::NotNumber;
    return value < 0 || value > 65535 ? Token::OutOfRange : Token::Number;
}

struct AddressForm {
    char separator;
    size_t tokens;                     // tokens read; more are ignored
    std::array<long, 3> highs;         // the accepted maximum of each token
    std::array<int, 3> shifts;         // where each token lands in the number
    const char* range_error;
};

// The 3-level form also accepts main groups up to 31: the address has five
// bits for them, whatever the message says.
constexpr AddressForm kGroup3Level = {
    '/', 3, {31, 7, 255}, {11, 8, 0},
    "EIButil->convert_hexstringtoeibgroupaddress error: in 3 level format, group addresses must live between "
    "0/0/0 and 15/7/255"};
constexpr AddressForm kGroup2Level = {
    '/', 2, {31, 2047, 0}, {11, 0, 0},
    "EIButil->convert_hexstringtoeibgroupaddress error: in 2 level format, group addresses must live between "
    "0/0 and 15/2047"};
constexpr AddressForm kPhysical = {
    '.', 3, {15, 15, 255}, {12, 8, 0},
    "EIButil->convert_hexstringtoeibphysicaladdress error: physical addresses must live between 0.0.0 and "
    "15.15.255"};

int32_t pack_address(const std::vector<std::string_view>& fields, const AddressForm& form) {
    std::array<long, 3> values{};
    bool out_of_range = false;
    for (size_t i = 0; i < form.tokens; ++i) {
        const Token token = address_token(fields[i], values[i]);
        if (token == Token::NotNumber) return -1;
        out_of_range = out_of_range || token == Token::OutOfRange || values[i] > form.highs[i];
    }
    if (out_of_range) {
        error("%s", form.range_error);
        return -1;
    }
    int32_t address = 0;
    for (size_t i = 0; i < form.tokens; ++i) address += static_cast<int32_t>(values[i] << form.shifts[i]);
    return address;
}

// ---- Types of one integer ------------------------------------------------------------------

enum class Shown { Decimal, Percent, Character };

struct IntegerType {
    uint8_t type;
    long high;       // the value text's maximum (the minimum is 0)
    long wire_high;  // the maximum of the received number
    Shown shown;
    const char* range_error;  // also the line of a text that is not a number
};

constexpr IntegerType kIntegerTypes[] = {
    {1, 1, 1, Shown::Decimal, "EIButil->encode_payload error: EIS_1 payload value can be only into range [ 0, 1 ]"},
    {2, 1, 1, Shown::Decimal, "EIButil->encode_payload error: EIS_2_P payload value can be only into range [ 0, 1 ]"},
    {3, 15, 15, Shown::Decimal,
     "EIButil->encode_payload error: EIS_2_C payload value can be only into range [ 0, +15 ]"},
    {4, 100, 255, Shown::Percent,
     "EIButil->encode_payload error: EIS_2_V payload value can be only into range [ 0, 100 ]"},
    {8, 255, 255, Shown::Decimal, "EIButil->encode_payload error: EIS_6 payload value can be only into range [ 0, 255 ]"},
    {9, 1, 1, Shown::Decimal, "EIButil->encode_payload error: EIS_7_M payload value can be only into range [ 0, 1 ]"},
    {10, 1, 1, Shown::Decimal, "EIButil->encode_payload error: EIS_7_S payload value can be only into range [ 0, 1 ]"},
    {11, 1, 1, Shown::Decimal, "EIButil->encode_payload error: EIS_8_P payload value can be only into range [ 0, 1 ]"},
    {12, 3, 3, Shown::Decimal, "EIButil->encode_payload error: EIS_8_C payload value can be only into range [ 0, +3 ]"},
    {14, 65535, 65535, Shown::Decimal,
     "EIButil->encode_payload error: cannot convert datagram into numeric rapresentation of EIS_10 (2-byte payload)"},
    {15, INT32_MAX, INT32_MAX, Shown::Decimal,
     "EIButil->encode_payload error: cannot convert datagram into numeric rapresentation of EIS_11 (4-byte payload)"},
    {17, 127, 127, Shown::Character,
     "EIButil->encode_payload error: EIS_13 payload value can be only into range [ 0, 127 ]"},
    {18, 255, 255, Shown::Decimal,
     "EIButil->encode_payload error: EIS_14 payload value can be only into range [ 0, 255 ]"},
};

const IntegerType* find_integer_type(uint8_t type) {
    for (const auto& row : kIntegerTypes)
        if (row.type == type) return &row;
    return nullptr;
}

// Most significant byte first, over the type's data bytes (one for a value in the APCI byte).
Bytes big_endian(uint32_t value, size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[count - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

std::optional<Bytes> encode_integer(const IntegerType& row, const char* payload) {
    long value = 0;
    if (whole_long(payload, 10, value) != 0 || value < 0 || value > row.high) {
        error("%s", row.range_error);
        return std::nullopt;
    }
    uint32_t wire = static_cast<uint32_t>(value);
    // Percent to 0..255 through single precision, truncated: 50 gives 127.
    if (row.shown == Shown::Percent) wire = static_cast<uint32_t>(static_cast<float>(value * 2.55));
    return big_endian(wire, std::max<size_t>(1, find_eistype(row.type)->data_bytes));
}

// ---- EIS 3 time and EIS 4 date ----------------------------------------------------------------

struct TokenRule {
    const char* name;
    long low;
    long high;
    const char* range_error;
};

constexpr TokenRule kTimeTokens[] = {
    {"DW", 0, 7,
     "EIButil->encode_payload error: EIS_3 payload token DW value can be only into range [ 0=No_Day, 1=Monday, "
     "2=Tuesday, ..., 7=Sunday ]"},
    {"HH", 0, 23, "EIButil->encode_payload error: EIS_3 payload token HH value can be only into range [ 0, 23 ]"},
    {"MM", 0, 59, "EIButil->encode_payload error: EIS_3 payload token MM value can be only into range [ 0, 59 ]"},
    {"SS", 0, 59, "EIButil->encode_payload error: EIS_3 payload token SS value can be only into range [ 0, 59 ]"},
};
constexpr TokenRule kDateTokens[] = {
    {"DD", 1, 31, "EIButil->encode_payload error: EIS_4 payload token DD value can be only into range [ 1, 31 ]"},
    {"MM", 1, 12, "EIButil->encode_payload error: EIS_4 payload token MM value can be only into range [ 1, 12 ]"},
    {"YYYY", 1990, 2089,
     "EIButil->encode_payload error: EIS_4 payload token YYYY value can be only into range [ 1990 , 2089 ]"},
};

struct DateTimeForm {
    const char* eis;
    size_t max_length;
    char separator;
    const char* length_error;
    std::span<const TokenRule> tokens;
};

constexpr DateTimeForm kTimeForm = {"EIS_3", 11, ':',
                                    "EIButil->encode_payload error: EIS_3 payload value is longer than DW:HH:MM:SS format",
                                    kTimeTokens};
constexpr DateTimeForm kDateForm = {"EIS_4", 10, '-',
                                    "EIButil->encode_payload error: EIS_4 payload value is longer than DD-MM-YYYY format",
                                    kDateTokens};

// The tokens in turn; what follows the last one is ignored.
std::optional<std::array<long, 4>> read_datetime(const char* payload, const DateTimeForm& form) {
    if (strlen(payload) > form.max_length) {
        error("%s", form.length_error);
        return std::nullopt;
    }
    const auto fields = split_exact(payload, form.separator);
    std::array<long, 4> values{};
    for (size_t i = 0; i < form.tokens.size(); ++i) {
        const TokenRule& rule = form.tokens[i];
        if (i >= fields.size() || fields[i].empty()) {
            error("EIButil->encode_payload error: %s payload token %s value NULL", form.eis, rule.name);
            return std::nullopt;
        }
        if (whole_long(fields[i], 10, values[i]) != 0 || values[i] < rule.low || values[i] > rule.high) {
            error("%s", rule.range_error);
            return std::nullopt;
        }
    }
    return values;
}

std::optional<Bytes> encode_time(const char* payload, const std::tm& now) {
    std::array<long, 4> t{};
    if (is_now(payload)) {
        t = {now.tm_wday == 0 ? 7 : now.tm_wday, now.tm_hour, now.tm_min, now.tm_sec};
    } else {
        const auto read = read_datetime(payload, kTimeForm);
        if (!read) return std::nullopt;
        t = *read;
    }
    return Bytes{static_cast<uint8_t>((t[0] << 5) + t[1]), static_cast<uint8_t>(t[2] & 0x3F),
                 static_cast<uint8_t>(t[3] & 0x3F)};
}

std::optional<Bytes> encode_date(const char* payload, const std::tm& now) {
    std::array<long, 4> d{};
    if (is_now(payload)) {
        d = {now.tm_mday, now.tm_mon + 1, now.tm_year + 1900};
    } else {
        const auto read = read_datetime(payload, kDateForm);
        if (!read) return std::nullopt;
        d = *read;
    }
    const long year = d[2] >= 1990 && d[2] <= 1999 ? d[2] - 1900 : d[2] - 2000;
    return Bytes{static_cast<uint8_t>(d[0] & 0x1F), static_cast<uint8_t>(d[1] & 0x0F),
                 static_cast<uint8_t>(year & 0x7F)};
}

// ---- EIS 5: 0.01 x M x 2^E in two bytes ----------------------------------------------------------

// The hundredfold magnitude from which the exponent would pass 15 (2048 x 2^15):
// the format has four exponent bits, so such a value is refused, not wrapped.
constexpr double kEis5Limit = 2048.0 * 32768.0;

struct Eis5Scale {
    long m;        // |value x 100| truncated
    int exponent;  // the smallest E with m / 2^E below 2048
    long divisor;  // 2^E
};

std::optional<Eis5Scale> eis5_scale(double value) {
    const double hundredfold = std::fabs(value * 100.0);
    if (!(hundredfold < kEis5Limit)) return std::nullopt;  // also NaN and the infinities
    Eis5Scale s{static_cast<long>(hundredfold), 0, 1};
    while (s.m / s.divisor >= 2048) {
        s.divisor *= 2;
        ++s.exponent;
    }
    return s;
}

Bytes eis5_bytes(bool negative, int exponent, long mantissa) {
    return {static_cast<uint8_t>((negative ? 0x80 : 0) | (exponent << 3) | ((mantissa >> 8) & 0x07)),
            static_cast<uint8_t>(mantissa & 0xFF)};
}

std::optional<Bytes> encode_eis5(const char* payload) {
    double value = 0;
    std::optional<Eis5Scale> s;
    if (strtod_whole(payload, value) == 0) s = eis5_scale(value);
    if (!s) {
        error("EIButil->encode_payload error: EIS_5 payload value conversion failed");
        return std::nullopt;
    }
    // A negative value whose hundredfold truncates to 0 is sent as zero: its
    // sign bit over a zero mantissa would read back as -20.48.
    const bool negative = value < 0 && s->m != 0;
    long mantissa = std::lround(static_cast<double>(s->m) / static_cast<double>(s->divisor));
    int exponent = s->exponent;
    if (mantissa == 2048 && !negative) {
        ++exponent;
        mantissa = 1024;
    }
    if (exponent > 15) {
        error("EIButil->encode_payload error: EIS_5 payload value conversion failed");
        return std::nullopt;
    }
    if (negative) mantissa = -mantissa & 0x7FF;
    return eis5_bytes(negative, exponent, mantissa);
}

// ---- EIS 9: IEEE 754 single precision, built digit by digit -------------------------------------

constexpr const char* kEis9ConversionFailed = "EIButil->encode_payload error: EIS_9 payload value conversion failed";

// The bits come from the integer text and the fraction text apart, and are
// truncated, not rounded: devices were set up against these patterns. Below
// the smallest normal number (2^-126) the pattern is a zero with the value's
// sign: the decoder shows a subnormal pattern only as "DEN".
std::optional<Bytes> encode_eis9(const char* payload) {
    double value = 0;
    if (strtod_whole(payload, value) != 0) {
        error("%s", kEis9ConversionFailed);
        return std::nullopt;
    }
    const bool negative = value < 0;
    value = std::fabs(value);

    const std::string_view text(payload);
    const size_t dot = text.find('.');
    const std::string_view integer_text = text.substr(0, dot);
    const std::string_view fraction_text = dot == std::string_view::npos ? "0" : text.substr(dot + 1);
    long integer = 0;
    if (whole_long(integer_text, 10, integer) != 0) {
        error("EIButil->encode_payload error: EIS_9 payload value (integer part) not a number");
        return std::nullopt;
    }
    const uint32_t whole = static_cast<uint32_t>(integer < 0 ? -static_cast<int64_t>(integer) : integer);

    std::vector<int> bits;  // the mantissa bits below the leading one, highest first
    int exponent = 0;
    float fraction = 0;
    if (whole >= 1) {
        const int n = std::bit_width(whole);
        exponent = 127 + n - 1;
        for (int b = n - 2; b >= 0; --b) bits.push_back(static_cast<int>((whole >> b) & 1));
        long decimals = 0;
        if (whole_long(fraction_text, 10, decimals) != 0) {
            error("EIButil->encode_payload error: EIS_9 payload value (decimal part) not a number");
            return std::nullopt;
        }
        fraction = static_cast<float>(static_cast<double>(decimals) /
                                      std::pow(10.0, static_cast<double>(fraction_text.size())));
    } else if (value != 0) {
        exponent = 127;
        while (value < 1 && exponent > 0) {
            value *= 2;
            --exponent;
        }
        if (exponent > 0) fraction = static_cast<float>(value - 1);
    }
    for (int i = 0; i < 32 && fraction != 0; ++i) {
        fraction *= 2;
        bits.push_back(fraction >= 1 ? 1 : 0);
        if (fraction >= 1) fraction -= 1;
    }

    uint32_t mantissa = 0;
    for (int place = 22; place >= 0; --place) {
        const size_t index = static_cast<size_t>(22 - place);
        const int bit = index < bits.size() ? bits[index] : 0;
        info(" --- mbinary[%d]=%d", place, bit);
        mantissa |= static_cast<uint32_t>(bit) << place;
    }
    return Bytes{static_cast<uint8_t>((negative ? 0x80 : 0) | (exponent >> 1)),
                 static_cast<uint8_t>(((exponent & 1) << 7) | ((mantissa >> 16) & 0x7F)),
                 static_cast<uint8_t>(mantissa >> 8), static_cast<uint8_t>(mantissa)};
}

// ---- EIS 15 and the ISO-8859-1 string ---------------------------------------------------------

constexpr size_t kStringBytes = 14;
constexpr size_t kStringHexLength = 2 * kStringBytes;

std::optional<Bytes> encode_eis15(const char* payload) {
    const std::string_view text(payload);
    if (text.size() > kStringHexLength) {
        error("EIButil->encode_payload error: EIS_15 payload value cannot be longer than 14 bytes");
        return std::nullopt;
    }
    auto bytes = knx_hex_bytes(text);
    if (!bytes) {
        error("EIButil->encode_payload error: cannot convert EIS_15 payload into numeric rapresentation");
        return std::nullopt;
    }
    bytes->resize(kStringBytes, 0);
    return bytes;
}

// UTF-8 in, ISO-8859-1 out; the euro sign takes 0x80, the one place that
// ISO-8859-1 leaves to control characters and the devices show it there.
std::optional<Bytes> encode_iso8859(const char* payload) {
    const std::string_view text(payload);
    Bytes out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        const auto next = [&](size_t k) { return i + k < text.size() ? static_cast<uint8_t>(text[i + k]) : 0; };
        uint8_t byte = 0;
        size_t used = 1;
        if (c < 0x80) {
            byte = c;
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            byte = c == 0xC2 ? next(1) : static_cast<uint8_t>(next(1) | 0x40);
            used = 2;
        } else if (c == 0xE2 && next(1) == 0x82 && next(2) == 0xAC) {
            byte = 0x80;
            used = 3;
        } else {
            error("EIButil->encode_payload error: EIS_15 (ISO-8859-1) unsupported char conversion");
            return std::nullopt;
        }
        if (out.size() == kStringBytes) {
            error("EIButil->encode_payload error: EIS_15 (ISO-8859-1) payload value cannot be longer than 14 bytes");
            return std::nullopt;
        }
        out.push_back(byte);
        i += used;
    }
    out.resize(kStringBytes, 0);
    return out;
}

// ---- Type 20: three set points or a status byte -------------------------------------------------

constexpr const char* kPairNames[] = {"(1-2)", "(3-4)", "(5-6)"};
constexpr const char* kBitNames[] = {"(bit 8 MSB)", "(bit 7)", "(bit 6)", "(bit 5)",
                                     "(bit 4)",     "(bit 3)", "(bit 2)", "(bit 1 LSB)"};
constexpr const char* kBitRangeNames[] = {"(bit 8 MSB)", "(bit 7)", "(bit 6)", "(bit 5)",
                                          "(bit 4)",     "(bit 3)", "(bit 2)", "(bit 1)"};
// A set point's text has room for 15 characters; a longer one is refused.
constexpr size_t kSetPointLength = 15;

// Set points go out as sign and magnitude, the mantissa truncated: the
// thermostats that take this structure read them so, unlike EIS 5.
std::optional<Bytes> encode_setpoints(const std::vector<std::string_view>& fields) {
    Bytes out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].empty()) {
            error("EIButil->encode_payload error: payload not in normal form x;y;z for 6 byte data structure %s",
                  kPairNames[i]);
            return std::nullopt;
        }
        double value = 0;
        std::optional<Eis5Scale> s;
        if (fields[i].size() <= kSetPointLength && whole_double(fields[i], value) == 0) s = eis5_scale(value);
        if (!s) {
            error("EIButil->encode_payload error: EIS_5 payload value conversion failed in 6 byte structure %s",
                  kPairNames[i]);
            return std::nullopt;
        }
        const Bytes pair = eis5_bytes(value < 0, s->exponent, s->m / s->divisor);
        out.insert(out.end(), pair.begin(), pair.end());
    }
    return out;
}

std::optional<Bytes> encode_statusbyte(const std::vector<std::string_view>& fields) {
    uint8_t byte = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].empty()) {
            error("EIButil->encode_payload error: payload not in normal form a;b;c;d;e;f;g;h for status byte data "
                  "structure %s",
                  kBitNames[i]);
            return std::nullopt;
        }
        long bit = 0;
        if (whole_long(fields[i], 10, bit) != 0 || bit < 0 || bit > 1) {
            error("EIButil->encode_payload error: EIS_1 payload value can be only into range [ 0, 1 ] for status "
                  "byte %s",
                  kBitRangeNames[i]);
            return std::nullopt;
        }
        byte = static_cast<uint8_t>(byte | (bit << (7 - i)));
    }
    return Bytes{byte};
}

std::optional<Bytes> encode_structure(const char* payload) {
    const auto fields = split_exact(payload, ';');
    if (fields.size() == 3) return encode_setpoints(fields);
    if (fields.size() == 8) return encode_statusbyte(fields);
    error("EIButil->encode_payload error: no multidimension variable using EIS_UNDEF as data type, check data! "
          "(variable width found %d)",
          static_cast<int>(fields.size()));
    return std::nullopt;
}

// ---- Decoding ---------------------------------------------------------------------------

// The received bytes as one number, read like the box reads them: 32 bits,
// or 64 for the types whose four bytes do not fit a signed 32-bit long.
// `suffix` ends the line for the parts of a structure.
std::optional<long long> read_payload(uint8_t type, const char* payload, bool wide, long long low,
                                      long long high, const char* suffix = "") {
    long long value = 0;
    int failure = 0;
    if (wide) {
        failure = whole_long_long(payload, value);
    } else {
        long narrow = 0;
        failure = whole_long(payload, 16, narrow);
        value = narrow;
    }
    if (failure == 0 && (value < low || value > high)) failure = ERANGE;
    if (failure != 0) {
        error("EIButil->decode_payload strtol failed with error '%s' for eistype '%s' with payload '%s'%s",
              strerror(failure), convert_eistypetohexstring(type), payload, suffix);
        return std::nullopt;
    }
    return value;
}


std::string decode_integer(const IntegerType& row, long long value) {
    switch (row.shown) {
        case Shown::Percent: return textf("%3.0f", static_cast<double>(static_cast<float>(value) / 2.55f));
        // A zero byte ends the text.
        case Shown::Character: return value == 0 ? std::string() : std::string(1, static_cast<char>(value));
        case Shown::Decimal: break;
    }
    return textf("%lld", value);
}

std::string decode_time(long long v) {
    return textf("%02u:%02u:%02u", static_cast<unsigned>((v >> 16) & 0x1F), static_cast<unsigned>((v >> 8) & 0x3F),
                 static_cast<unsigned>(v & 0x3F));
}

std::string decode_date(long long v) {
    const int year = static_cast<int>(v & 0x7F);
    return textf("%02u-%02u-%4i", static_cast<unsigned>((v >> 16) & 0x1F), static_cast<unsigned>((v >> 8) & 0x0F),
                 year <= 89 ? year + 2000 : year + 1900);
}

// Two's complement mantissa (EIS 5) or sign and magnitude (set points).
float eis5_value(uint16_t raw, bool sign_magnitude) {
    const unsigned high = raw >> 8;
    const unsigned low = raw & 0xFF;
    const bool negative = (high >> 7) != 0;
    const float factor = static_cast<float>(1u << ((high & 0x7F) >> 3));
    if (!negative) return static_cast<float>(((high & 7) << 8) + low) * factor / 100.0f;
    if (sign_magnitude) return -(static_cast<float>(((high & 7) << 8) + low) * factor / 100.0f);
    const unsigned mantissa = (((high & 7) | 8) << 8) + low;
    const unsigned magnitude = ((~mantissa) & 0xFFF) + 1;
    return -(static_cast<float>(magnitude) * factor / 100.0f);
}

std::string decode_eis9(long long v) {
    const auto bits = static_cast<uint32_t>(v);
    const bool negative = (bits >> 31) != 0;
    const unsigned exponent = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent == 0) return mantissa == 0 ? textf("%8.02lf", negative ? -0.0 : 0.0) : "DEN";
    if (exponent == 255) return mantissa == 0 ? "INF" : "NAN";
    const double value = (1.0 + mantissa / 8388608.0) * std::ldexp(1.0, static_cast<int>(exponent) - 127);
    return textf("%8.02lf", negative ? -value : value);
}

std::string decode_temperature(long long v) {
    const unsigned third = static_cast<unsigned>((v >> 8) & 0xFF);
    const unsigned fourth = static_cast<unsigned>(v & 0xFF);
    const unsigned raw = ((third & 0x80) << 1) + fourth;
    return textf("%4.2f", raw / 10.0 - 10);
}

// The pairs apart, the one at character 28 always written: a 14-byte payload
// ends with a blank. A shorter text has no value to show.
std::optional<std::string> decode_eis15(const char* payload) {
    const std::string_view text(payload);
    if (text.size() < kStringHexLength) return std::nullopt;
    std::string out(text.substr(0, 2));
    for (size_t at = 2; at < kStringHexLength; at += 2) {
        out += ' ';
        out += text.substr(at, 2);
    }
    out += ' ';
    out += text.substr(kStringHexLength, 2);
    return out;
}

std::optional<std::string> decode_structure(const char* payload) {
    const std::string_view text(payload);
    if (text.size() == 2) {
        const auto v = read_payload(kEisUndef, payload, false, 0, 0xFF, " for status byte structure (bit 8 MSB)");
        if (!v) return std::nullopt;
        std::string out;
        for (int k = 7; k >= 0; --k) {
            out += textf("%u", static_cast<unsigned>((*v >> k) & 1));
            if (k > 0) out += ';';
        }
        return out;
    }
    if (text.size() == 12) {
        std::string out;
        for (size_t i = 0; i < 3; ++i) {
            const std::string group(text.substr(4 * i, 4));
            long narrow = 0;
            const int failure = whole_long(group, 16, narrow);
            if (failure != 0 || narrow < 0) {
                error("EIButil->decode_payload strtol failed with error '%s' for eistype '%s' with payload '%s' for 6 "
                      "byte structure %s",
                      strerror(failure != 0 ? failure : ERANGE), convert_eistypetohexstring(kEisUndef), payload,
                      kPairNames[i]);
                return std::nullopt;
            }
            if (i > 0) out += ';';
            out += textf("%4.2f", static_cast<double>(eis5_value(static_cast<uint16_t>(narrow), true)));
        }
        return out;
    }
    return std::nullopt;
}

// ISO-8859-1 bytes to UTF-8, up to the first zero byte.
std::optional<std::string> decode_iso8859(const char* payload) {
    const std::string_view text(payload);
    if (text.size() > kStringHexLength) {
        error("EIButil->decode_payload error: EIS_15 ASCII payload value cannot be longer than 14 bytes");
        return std::nullopt;
    }
    const auto bytes = knx_hex_bytes(text);
    if (!bytes) {
        error("EIButil->decode_payload error: cannot convert EIS_15 ASCII payload into numeric rapresentation");
        return std::nullopt;
    }
    std::string out;
    for (const uint8_t b : *bytes) {
        if (b == 0) break;
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else if (b == 0x80) {
            out += "\xE2\x82\xAC";
        } else if (b < 0xC0) {
            out += '\xC2';
            out += static_cast<char>(b);
        } else {
            out += '\xC3';
            out += static_cast<char>(b & 0xBF);
        }
    }
    return out;
}

}  // namespace

// ---- EIS types ------------------------------------------------------------------------------

int check_eistypeasboolean(const char* type_text) {
    const EisType* row = find_eistype(convert_hexstringtoeistype(type_text));
    if (row == nullptr) {
        error("EIButil->check_eistypeasboolean error converting eistype into numeric value");
        return 0;
    }
    return row->boolean ? 1 : 0;
}

// ---- Addresses ------------------------------------------------------------------------------

int32_t convert_hexstringtoeibgroupaddress(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    const auto fields = split_exact(text, '/');
    if (fields.size() >= 3) return pack_address(fields, kGroup3Level);
    if (fields.size() == 2) return pack_address(fields, kGroup2Level);
    return -1;
}

int32_t convert_hexstringtoeibphysicaladdress(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    const auto fields = split_exact(text, '.');
    return fields.size() >= 3 ? pack_address(fields, kPhysical) : -1;
}

std::optional<std::string> convert_eibgroupaddresstohexstring(uint32_t address, const char* notation) {
    const auto overflow = [](const char* which, uint32_t value) {
        error("EIButil->convert_eibgroupaddresstohexstring overflow error on %s '%d', cannot convert numeric "
              "groupaddress as string",
              which, static_cast<int>(value));
        return std::nullopt;
    };
    const uint32_t main = address / 2048;
    const uint32_t rest = address % 2048;
    if (notation != nullptr && lineproto::equals_nocase(notation, "2-Level")) {
        if (main >= 32) return overflow("first", main);
        if (rest >= 2048) return overflow("second", rest);
        return textf("%i/%i", static_cast<int>(main), static_cast<int>(rest));
    }
    if (notation != nullptr && lineproto::equals_nocase(notation, "3-Level")) {
        const uint32_t middle = rest / 256;
        const uint32_t sub = rest % 256;
        if (main >= 32) return overflow("first", main);
        if (middle >= 8) return overflow("second", middle);
        if (sub >= 256) return overflow("third", sub);
        return textf("%i/%i/%i", static_cast<int>(main), static_cast<int>(middle), static_cast<int>(sub));
    }
    error("EIButil->convert_eibgroupaddresstohexstring undefined groupaddress level notation, cannot convert as "
          "string");
    return std::nullopt;
}


// ---- Payload codec --------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> encode_payload(uint8_t type, const char* payload) {
    const time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return encode_payload_at(type, payload, local);
}

std::optional<std::vector<uint8_t>> encode_payload_at(uint8_t type, const char* payload, const std::tm& now) {
    if (payload == nullptr) return std::nullopt;
    if (const IntegerType* row = find_integer_type(type)) return encode_integer(*row, payload);
    switch (type) {
        case 5: return encode_time(payload, now);
        case 6: return encode_date(payload, now);
        case 7: return encode_eis5(payload);
        case 13: return encode_eis9(payload);
        case 19: return encode_eis15(payload);
        case kEisUndef: return encode_structure(payload);
        case 59: return encode_iso8859(payload);
        case 43:
        case 60: error("EIButil->encode_payload error: payload unmanaged"); return std::nullopt;
        default: return std::nullopt;  // type 16 and the codes outside the table
    }
}

std::optional<std::string> decode_payload(uint8_t type, const char* payload) {
    if (payload == nullptr) {
        error("EIButil->decode_payload error payload to decode is null");
        return std::nullopt;
    }
    if (const IntegerType* row = find_integer_type(type)) {
        const auto v = read_payload(type, payload, false, 0, row->wire_high);
        if (!v) return std::nullopt;
        return decode_integer(*row, *v);
    }
    // The types that take any number read and keep its low bytes.
    struct Whole {
        uint8_t type;
        bool wide;
        std::string (*show)(long long);
    };
    static constexpr Whole kWhole[] = {
        {5, false, decode_time},
        {6, false, decode_date},
        {7, false,
         [](long long v) { return textf("%4.2f", static_cast<double>(eis5_value(static_cast<uint16_t>(v), false))); }},
        {13, true, decode_eis9},
        {43, true, decode_temperature},
    };
    for (const auto& w : kWhole) {
        if (w.type != type) continue;
        const auto v = w.wide ? read_payload(type, payload, true, LLONG_MIN, LLONG_MAX)
                              : read_payload(type, payload, false, INT32_MIN, INT32_MAX);
        if (!v) return std::nullopt;
        return w.show(*v);
    }
    switch (type) {
        case 16: return std::string();
        case 19: return decode_eis15(payload);
        case kEisUndef: return decode_structure(payload);
        case 59: return decode_iso8859(payload);
        case 60:
            // An eight-byte date and time does not fit the number the decoder reads.
            error("EIButil->decode_payload strtol failed with error '%s' for eistype '%s' with payload '%s' for 8 "
                  "byte structure",
                  strerror(ERANGE), convert_eistypetohexstring(type), payload);
            return std::nullopt;
        default: return std::string(payload);
    }
}

// ---- Text helpers -------------------------------------------------------------------------

int convert_hexstringtodatalength(const char* text) {
    const char* shown = text ? text : "";
    long value = 0;
    if (*shown == '\0' || whole_long(shown, 10, value) != 0) {
        error("EIButil->convert_hexstringtodatalength: error converting datalength %s into numeric value", shown);
        return -1;
    }
    return static_cast<int>(value);
}

// ---- Section properties ------------------------------------------------------------------------

bool eib_name_begins_with(std::string_view name, std::string_view key) {
    return lineproto::starts_with_nocase(name, key);
}

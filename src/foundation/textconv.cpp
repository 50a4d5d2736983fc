// Text escapes and conversions. The escapes run one replace-all pass per tag,
// in table order, so that their output is exactly what the readers of the
// tagged formats (object values, neighbour payloads) expect.
#include "textconv.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <array>
#include <string_view>

#include "memory.h"
#include "logging.h"

namespace {

struct Escape {
    const char* raw;
    const char* tag;
};

// Order matters: both directions walk this table top to bottom.
constexpr std::array<Escape, 5> kEscapes{{
    {"'", "[PERIOD]"},
    {"~", "[TILDE]"},
    {",", "[COMMA]"},
    {"\n", "[CRLF]"},
    {"<br/>", "[BR]"},
}};

enum class Direction { Encode, Decode };

std::optional<std::string> apply_escapes(const char* text, Direction direction) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::string out = text;
    for (const Escape& e : kEscapes) {
        const bool encode = direction == Direction::Encode;
        out = *zstrreplace(out.c_str(), encode ? e.raw : e.tag, encode ? e.tag : e.raw);
    }
    return out;
}

int convert_case(std::string& text, const char* function, int (*convert)(int)) {
    if (text.empty()) {
        error("utility->%s received a null pointer", function);
        return -1;
    }
    std::transform(text.begin(), text.end(), text.begin(),
                   [convert](char c) { return static_cast<char>(convert(static_cast<unsigned char>(c))); });
    return 0;
}

bool is_hex_letter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> encode_text_escapes(const char* text) { return apply_escapes(text, Direction::Encode); }

std::optional<std::string> decode_text_escapes(const char* text) { return apply_escapes(text, Direction::Decode); }

int convert_hexstringtolower(std::string& text) { return convert_case(text, "convert_hexstringtolower", ::tolower); }

int convert_hexstringtoupper(std::string& text) { return convert_case(text, "convert_hexstringtoupper", ::toupper); }

std::optional<std::vector<unsigned char>> convert_hexstringtochars(int n, const char* text) {
    if (n < 0) return std::nullopt;
    std::vector<unsigned char> bytes(static_cast<size_t>(n) + 1, 0);
    const std::string_view hex = text ? text : "";
    for (size_t i = 0; i < static_cast<size_t>(n) && 2 * i < hex.size(); ++i) {
        const std::string pair(hex.substr(2 * i, 2));
        int64_t value = 0;
        if (const int failure = strtol_whole(pair.c_str(), 16, value); failure != 0) {
            error("utility->convert_hexstringtochars error converting digit '%s' to long, with error '%s'",
                  pair.c_str(), strerror(failure));
            std::fill(bytes.begin(), bytes.end(), 0);
            break;
        }
        bytes[i] = static_cast<unsigned char>(value);
    }
    return bytes;
}

std::string printable_text(std::string_view bytes) {
    std::string text(bytes);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return text;
}

int is_numeric(const char* text) {
    if (text == nullptr || *text == '\0') return 1;
    int kind = 2;
    bool seen_point = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (is_digit(*p)) continue;
        if (is_hex_letter(*p)) {
            kind = 3;
            continue;
        }
        if (*p == '.' && !seen_point) {
            seen_point = true;
            kind = 4;
            continue;
        }
        warning("utility->is_numeric(%s) found character %c, so the string is not numeric", text, *p);
        return 1;
    }
    return kind;
}

// strtol itself leaves errno at 0 when characters remain; EINVAL gives the
// log lines that quote the error text something true to say.
int strtol_whole(const char* text, int base, int64_t& value) {
    const NumberRead n = whole_number(text ? text : "", NumberRule::StrtolLong, base);
    value = n.value;
    return n.errno_value();
}

int strtod_whole(const char* text, double& value) {
    const char* start = text ? text : "";
    char* end = nullptr;
    errno = 0;
    value = strtod(start, &end);
    if (errno != 0) return errno;
    return *end == '\0' ? 0 : EINVAL;
}

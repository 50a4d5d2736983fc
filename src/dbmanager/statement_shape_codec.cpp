#include "statement_shape_codec.h"

namespace {

// ASCII classes, as SQLite's own tables have them whatever the locale; the
// manager takes every query text it is not holding apart through these.
bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool hex_digit(unsigned char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; }
// As SQLite reads names: bytes of 0x80 and above belong to them.
bool name_char(unsigned char c) { return letter(c) || digit(c) || c == '_' || c == '$' || c >= 0x80; }
bool name_start(unsigned char c) { return letter(c) || c == '_' || c >= 0x80; }

// Where the quoted text starting at `i` ends (one past its closing quote),
// or npos when it does not close. A doubled quote stands inside.
size_t after_quoted(std::string_view sql, size_t i, char close) {
    for (size_t j = i + 1; j < sql.size(); ++j) {
        if (sql[j] != close) continue;
        if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
            ++j;
            continue;
        }
        return j + 1;
    }
    return std::string_view::npos;
}

// The end of the number starting at `i` (a digit, or '.' before a digit), as
// SQLite reads one; `plain` tells a decimal integer without anything else.
size_t after_number(std::string_view sql, size_t i, bool& plain) {
    const size_t n = sql.size();
    const auto at = [&](size_t k) { return k < n ? static_cast<unsigned char>(sql[k]) : 0; };
    size_t j = i;
    plain = true;
    if (at(j) == '0' && (at(j + 1) == 'x' || at(j + 1) == 'X') && hex_digit(at(j + 2))) {
        plain = false;
        j += 2;
        while (hex_digit(at(j)) || at(j) == '_') ++j;
        return j;
    }
    while (digit(at(j)) || at(j) == '_') {
        if (at(j) == '_') plain = false;
        ++j;
    }
    if (at(j) == '.') {
        plain = false;
        ++j;
        while (digit(at(j)) || at(j) == '_') ++j;
    }
    if ((at(j) == 'e' || at(j) == 'E') &&
        (digit(at(j + 1)) || ((at(j + 1) == '+' || at(j + 1) == '-') && digit(at(j + 2))))) {
        plain = false;
        j += 2;
        while (digit(at(j))) ++j;
    }
    return j;
}

bool word_is(std::string_view word, std::string_view upper_word) {
    if (word.size() != upper_word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (upper(static_cast<unsigned char>(word[k])) != static_cast<unsigned char>(upper_word[k])) return false;
    return true;
}

constexpr size_t kMostDigits = 18;  // always within a 64-bit integer

}  // namespace

std::optional<StatementShape> statement_shape(std::string_view sql) {
    StatementShape shape;
    if (!statement_shape(sql, shape)) return std::nullopt;
    return shape;
}

bool statement_shape(std::string_view sql, StatementShape& shape) {
    // Its text is made only once a number is taken out.
    shape.text.clear();
    shape.numbers.clear();
    const size_t n = sql.size();
    size_t copied = 0;
    bool first_word = true;
    bool after_by = false;
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        const unsigned char next = i + 1 < n ? static_cast<unsigned char>(sql[i + 1]) : 0;
        if (blank(c)) {
            ++i;
        } else if (c == '-' && next == '-') {
            const size_t end = sql.find('\n', i);
            i = end == std::string_view::npos ? n : end + 1;
        } else if (c == '/' && next == '*') {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const size_t end = after_quoted(sql, i, c == '[' ? ']' : static_cast<char>(c));
            if (end == std::string_view::npos) return false;
            i = end;
        } else if ((c == 'x' || c == 'X') && next == '\'') {
            const size_t end = after_quoted(sql, i + 1, '\'');
            if (end == std::string_view::npos) return false;
            i = end;
        } else if (name_start(c)) {
            size_t end = i;
            while (end < n && name_char(static_cast<unsigned char>(sql[end]))) ++end;
            const std::string_view word = sql.substr(i, end - i);
            // EXPLAIN shows the program, and a parameter is another program.
            if (first_word && word_is(word, "EXPLAIN")) return false;
            if (word_is(word, "BY")) after_by = true;
            first_word = false;
            i = end;
        } else if (digit(c) || (c == '.' && digit(next))) {
            bool plain = false;
            const size_t end = after_number(sql, i, plain);
            // "5abc" is no token SQLite reads.
            if (end < n && name_char(static_cast<unsigned char>(sql[end]))) return false;
            if (plain && !after_by && end - i <= kMostDigits) {
                int64_t value = 0;
                for (size_t k = i; k < end; ++k) value = value * 10 + (sql[k] - '0');
                if (shape.numbers.empty()) shape.text.reserve(sql.size());
                shape.text.append(sql.substr(copied, i - copied));
                shape.text.push_back('?');
                shape.numbers.push_back(value);
                copied = end;
            }
            first_word = false;
            i = end;
        } else if (c == '?' || c == ':' || c == '@' || c == '#' || c == '$') {
            // Parameters of the caller's own: its text is left as it is.
            return false;
        } else if (c == 0 || c == '\\' || c == '{' || c == '}' || c == '^') {
            // Bytes SQLite stops at or does not read: left to SQLite's error.
            return false;
        } else {
            first_word = false;
            ++i;
        }
    }
    if (shape.numbers.empty()) return false;
    shape.text.append(sql.substr(copied));
    return true;
}

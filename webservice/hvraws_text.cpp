// The web service's text helpers (see hvraws_text.h).
#include "hvraws_text.h"

#include <algorithm>

namespace hvraws {

namespace {

constexpr size_t kMaxRounds = size_t{1} << 16;

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One unescaping pass: each "<c" becomes "c", scanning on after the kept
// character, so the sign of "<<c" that is left is not looked at again.
std::string strip_pass(std::string_view text, char c) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == c) {
            out += c;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

size_t utf8_strlen(std::string_view text) {
    size_t count = 0;
    for (const char c : text) {
        if (c == '\0') break;
        if (!continuation(static_cast<unsigned char>(c))) ++count;
    }
    return count;
}

std::optional<std::string> strip_statement_escapes(std::string_view statement) {
    if (statement.empty()) return std::nullopt;
    std::string out(statement);
    for (const char c : {'s', 'S', 'a', 'A'}) out = strip_pass(out, c);
    return out;
}

size_t utf8_char_length(std::string_view text, size_t at) {
    if (at >= text.size()) return 0;
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    if (lead < 0x80) length = 1;
    else if ((lead & 0xE0) == 0xC0) length = 2;
    else if ((lead & 0xF0) == 0xE0) length = 3;
    else if ((lead & 0xF8) == 0xF0) length = 4;
    else return 0;
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i)
        if (!continuation(static_cast<unsigned char>(text[at + i]))) return 0;
    return length;
}

bool utf8_is_valid(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8_char_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

bool utf8_remove_char(std::string& text, size_t at) {
    const size_t length = utf8_char_length(text, at);
    if (length == 0) return false;
    text.erase(at, length);
    return true;
}

bool utf8_insert_char(std::string& text, size_t at, std::string_view character) {
    if (at > text.size() || character.empty() || utf8_char_length(character, 0) != character.size()) return false;
    text.insert(at, character);
    return true;
}

bool replace_first(std::string& text, std::string_view pattern, std::string_view replacement) {
    if (pattern.empty()) return false;
    const size_t at = text.find(pattern);
    if (at == std::string::npos) return false;
    text.replace(at, pattern.size(), replacement);
    return true;
}

bool replace_all_repeatedly(std::string& text, std::string_view pattern, std::string_view replacement) {
    if (pattern.empty() || replacement.find(pattern) != std::string_view::npos) return false;
    // A replacement that holds the pattern is refused above; other rewrites
    // can still grow without end (a new occurrence formed with the
    // neighbours each round), so the rounds and the growth are bounded too.
    const size_t max_size = std::max(text.size(), size_t{1} << 16);
    for (size_t rounds = 0; replace_first(text, pattern, replacement); ++rounds)
        if (rounds >= kMaxRounds || text.size() > max_size) return false;
    return true;
}

std::string escape_zero_bytes(std::string_view buffer) {
    std::string out;
    out.reserve(buffer.size());
    for (const char c : buffer) {
        if (c == '\0') out += "\\0";
        else out += c;
    }
    return out;
}

std::string without_trailing_newline(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace hvraws

// The web service's text helpers: the UTF-8 character count that the
// statement operations compare a caller's statement length with, the
// unescaping of "<s" and "<a" that lets a web form carry words its filters
// would otherwise strip, and a small UTF-8 kit kept beside them for callers
// of the service's own code. Pure: no I/O, no logging.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hvraws {

// The UTF-8 characters of `text`: every byte that is not a continuation byte
// (0x80 to 0xBF). A zero byte ends the text, as it ends a C string.
size_t utf8_strlen(std::string_view text);

// "<s" -> "s", "<S" -> "S", "<a" -> "a", "<A" -> "A", one pass each in this
// order, each pass left to right without looking back ("<<s" gives "<s").
// None for an empty statement.
std::optional<std::string> strip_statement_escapes(std::string_view statement);

// Bytes of the well-formed character that begins at `at`: 1 to 4, or 0 for
// a byte that begins none, a missing continuation byte, or a text that ends early.
size_t utf8_char_length(std::string_view text, size_t at);
// Every character of `text` is well-formed.
bool utf8_is_valid(std::string_view text);
// Removes the character that begins at byte `at`; false (text unchanged)
// when no well-formed character begins there.
bool utf8_remove_char(std::string& text, size_t at);
// Inserts the one well-formed character `character` at byte `at` (at most
// the text's length); false (text unchanged) otherwise.
bool utf8_insert_char(std::string& text, size_t at, std::string_view character);
// Replaces the first `pattern` by `replacement`; false when there is none
// (or the pattern is empty).
bool replace_first(std::string& text, std::string_view pattern, std::string_view replacement);
// Replaces the first `pattern` again and again until none is left. A
// replacement that holds the pattern would never end: refused (false, text
// unchanged), as is an empty pattern; a rewrite that keeps growing stops at
// a bound and gives false with the text as far as it got.
bool replace_all_repeatedly(std::string& text, std::string_view pattern, std::string_view replacement);
// Each zero byte of `buffer` written as the two characters '\' and '0'.
std::string escape_zero_bytes(std::string_view buffer);
// `text` without one trailing line feed.
std::string without_trailing_newline(std::string_view text);

}  // namespace hvraws

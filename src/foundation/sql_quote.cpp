#include "sql_quote.h"

namespace {

// `text` with every `quote` doubled, after `open` (and `close` after it, when
// given): built in one string, since GCC 12 at -O2 and above takes a
// concatenation with a one-character literal for an overlapping copy.
std::string doubled(std::string_view text, char quote, const char* open = "", const char* close = "") {
    std::string out(open);
    out.reserve(text.size() + 2 + out.size());
    for (const char c : text) {
        out.push_back(c);
        if (c == quote) out.push_back(quote);
    }
    out += close;
    return out;
}

}  // namespace

std::string escape_sqlquotes(std::string_view text) { return doubled(text, '\''); }

std::string sql_text_literal(std::string_view text) { return doubled(text, '\'', "'", "'"); }

std::string sql_identifier(std::string_view name) { return doubled(name, '"', "\"", "\""); }

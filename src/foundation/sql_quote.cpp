#include "sql_quote.h"

namespace {

std::string doubled(std::string_view text, char quote) {
    std::string out;
    out.reserve(text.size() + 2);
    for (const char c : text) {
        out.push_back(c);
        if (c == quote) out.push_back(quote);
    }
    return out;
}

}  // namespace

std::string escape_sqlquotes(std::string_view text) { return doubled(text, '\''); }

std::string sql_text_literal(std::string_view text) { return "'" + doubled(text, '\'') + "'"; }

std::string sql_identifier(std::string_view name) { return "\"" + doubled(name, '"') + "\""; }

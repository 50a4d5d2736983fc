#include "sql_redact.h"

#include <cctype>
#include <vector>

namespace {

enum class Tok { Ident, Literal, Punct, Other };

struct Token {
    Tok kind;
    size_t begin;
    size_t end;  // one past the last byte
    std::string upper;  // identifiers (last part of a dotted name) and punctuation
    bool double_quoted = false;  // "x": a name where one exists, else a string
};

std::string upper_of(std::string_view text) {
    std::string out(text);
    for (auto& ch : out) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return out;
}

bool ident_start(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool ident_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Splits the text into the tokens the rules below look at; blanks and
// comments are skipped.
std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> tokens;
    size_t i = 0;
    const size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        if (isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t close = sql.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
        } else if (c == '\'' || ((c == 'x' || c == 'X') && i + 1 < n && sql[i + 1] == '\'')) {
            // A string or a blob (X'..'): both are literals.
            size_t j = c == '\'' ? i + 1 : i + 2;
            while (j < n) {
                if (sql[j] == '\'') {
                    if (j + 1 < n && sql[j + 1] == '\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            const size_t end = j < n ? j + 1 : n;
            tokens.push_back({Tok::Literal, i, end, {}});
            i = end;
        } else if (c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            size_t j = sql.find(close, i + 1);
            if (j == std::string_view::npos) j = n - 1;
            tokens.push_back({Tok::Ident, i, j + 1, upper_of(sql.substr(i + 1, j - i - 1)), c == '"'});
            i = j + 1;
        } else if (ident_start(c)) {
            size_t j = i;
            size_t part = i;
            while (j < n && (ident_char(sql[j]) || sql[j] == '.')) {
                if (sql[j] == '.') part = j + 1;
                ++j;
            }
            tokens.push_back({Tok::Ident, i, j, upper_of(sql.substr(part, j - part))});
            i = j;
        } else if (isdigit(static_cast<unsigned char>(c))) {
            size_t j = i;
            while (j < n && (isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '.')) ++j;
            tokens.push_back({Tok::Other, i, j, {}});
            i = j;
        } else {
            // Two-character comparison operators count as one token.
            size_t len = 1;
            if (i + 1 < n) {
                const std::string_view two = sql.substr(i, 2);
                if (two == "<>" || two == "!=" || two == "==" || two == "<=" || two == ">=" || two == "||") len = 2;
            }
            tokens.push_back({Tok::Punct, i, i + len, std::string(sql.substr(i, len))});
            i += len;
        }
    }
    return tokens;
}

bool secret_column(const std::string& name) {
    if (name == "MSP" || name.find("PASS") != std::string::npos) return true;
    if (name.find("USERPIN") != std::string::npos || name.find("USER_CODE") != std::string::npos) return true;
    if (name == "GRANT_HASHCODE") return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t stop = name.find('_', start);
        if (stop == std::string::npos) stop = name.size();
        const std::string word = name.substr(start, stop - start);
        if (word == "PIN" || word == "PWD" || word == "SECRET" || word == "USERCODE") return true;
        start = stop + 1;
    }
    return false;
}

// Tokens that may stand between a column and the literal compared with it.
bool comparison_glue(const Token& t) {
    if (t.kind == Tok::Punct)
        return t.upper == "=" || t.upper == "==" || t.upper == "<>" || t.upper == "!=" || t.upper == "(" ||
               t.upper == ",";
    if (t.kind == Tok::Ident)
        return t.upper == "LIKE" || t.upper == "GLOB" || t.upper == "NOT" || t.upper == "IN" || t.upper == "IS" ||
               t.upper == "ESCAPE";
    return false;
}

bool is_punct(const Token& t, const char* text) { return t.kind == Tok::Punct && t.upper == text; }

bool is_ident(const Token& t, const char* word) { return t.kind == Tok::Ident && !t.double_quoted && t.upper == word; }

// A name in front of a comparison is a column; "x" elsewhere in a value
// place is taken for the string SQLite reads it as when no column matches.
bool compared_next(const std::vector<Token>& tokens, size_t k) {
    if (k + 1 >= tokens.size()) return false;
    const Token& next = tokens[k + 1];
    if (next.kind == Tok::Punct)
        return next.upper == "=" || next.upper == "==" || next.upper == "<>" || next.upper == "!=" ||
               next.upper == "<" || next.upper == ">" || next.upper == "<=" || next.upper == ">=";
    return next.kind == Tok::Ident && !next.double_quoted &&
           (next.upper == "LIKE" || next.upper == "GLOB" || next.upper == "IS" || next.upper == "IN" ||
            next.upper == "NOT");
}

// Where a select list of INSERT ... SELECT ends (at its own depth).
bool ends_select_list(const Token& t) {
    if (t.kind != Tok::Ident || t.double_quoted) return false;
    return t.upper == "FROM" || t.upper == "WHERE" || t.upper == "GROUP" || t.upper == "HAVING" ||
           t.upper == "ORDER" || t.upper == "LIMIT" || t.upper == "WINDOW" || t.upper == "ON" ||
           t.upper == "RETURNING";
}

enum class InsertState { None, Table, Columns, AwaitValues, Values, Select };

}  // namespace

std::string redact_sql_secrets(std::string_view sql) {
    const std::vector<Token> tokens = tokenize(sql);
    std::vector<bool> mask(tokens.size(), false);

    // Comparisons and assignments: a secret column followed by glue and a literal.
    bool pending = false;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        const bool function_call = t.kind == Tok::Ident && !t.double_quoted && k + 1 < tokens.size() &&
                                   is_punct(tokens[k + 1], "(");
        if (t.kind == Tok::Literal) {
            if (pending) mask[k] = true;
        } else if (pending && t.double_quoted && !compared_next(tokens, k)) {
            mask[k] = true;
        } else if (t.kind == Tok::Ident && secret_column(t.upper)) {
            pending = true;
        } else if (pending && function_call) {
            // upper('x'): the arguments stand in the value place
        } else if (!comparison_glue(t)) {
            pending = false;
        }
    }

    // INSERT values: literals in the place of a secret column, from VALUES
    // rows or from the select list of INSERT ... SELECT. Without a column
    // list the places are unknown, so every value is masked.
    InsertState state = InsertState::None;
    std::vector<std::string> columns;
    bool every_column = false;
    bool in_list = false;  // within the select list of INSERT ... SELECT
    size_t index = 0;
    int depth = 0;
    const auto secret_place = [&] {
        return every_column || (index < columns.size() && secret_column(columns[index]));
    };
    const auto value_token = [](const Token& t) { return t.kind == Tok::Literal || t.double_quoted; };
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        const bool open = is_punct(t, "(");
        const bool close = is_punct(t, ")");
        const bool comma = is_punct(t, ",");
        if (is_punct(t, ";")) {
            state = InsertState::None;
            continue;
        }
        switch (state) {
            case InsertState::None:
                if (is_ident(t, "INSERT") || is_ident(t, "REPLACE")) {
                    state = InsertState::Table;
                    columns.clear();
                    every_column = false;
                }
                break;
            case InsertState::Table:
                if (open) {
                    state = InsertState::Columns;
                    columns.assign(1, std::string());
                } else if (is_ident(t, "VALUES")) {
                    every_column = true;
                    state = InsertState::AwaitValues;
                } else if (is_ident(t, "SELECT")) {
                    every_column = true;
                    state = InsertState::Select;
                    in_list = true;
                    index = 0;
                    depth = 0;
                }
                break;
            case InsertState::Columns:
                if (comma) {
                    columns.emplace_back();
                } else if (close) {
                    state = InsertState::AwaitValues;
                } else if (t.kind == Tok::Ident) {
                    columns.back() = t.upper;
                }
                break;
            case InsertState::AwaitValues:
                if (open) {
                    state = InsertState::Values;
                    index = 0;
                    depth = 1;
                } else if (is_ident(t, "SELECT")) {
                    state = InsertState::Select;
                    in_list = true;
                    index = 0;
                    depth = 0;
                } else if (t.kind == Tok::Ident && !is_ident(t, "VALUES")) {
                    state = InsertState::None;
                }
                break;
            case InsertState::Values:
                if (open) {
                    ++depth;
                } else if (close) {
                    if (--depth == 0) state = InsertState::AwaitValues;
                } else if (comma && depth == 1) {
                    ++index;
                } else if (value_token(t) && secret_place()) {
                    mask[k] = true;
                }
                break;
            case InsertState::Select:
                if (open) {
                    ++depth;
                } else if (close) {
                    if (depth > 0) --depth;
                } else if (depth == 0 && is_ident(t, "SELECT")) {
                    // the next part of a compound select: its own list
                    in_list = true;
                    index = 0;
                } else if (depth == 0 && ends_select_list(t)) {
                    in_list = false;
                } else if (in_list && comma && depth == 0) {
                    ++index;
                } else if (in_list && value_token(t) && secret_place()) {
                    mask[k] = true;
                }
                break;
        }
    }

    std::string out;
    out.reserve(sql.size());
    size_t copied = 0;
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (!mask[k]) continue;
        out.append(sql.substr(copied, tokens[k].begin - copied));
        // The masked value keeps its kind of quotes: 'x', "x" or X'..'.
        const char first = sql[tokens[k].begin];
        out.append(first == '"' ? "\"***\"" : first == '\'' ? "'***'" : "X'***'");
        copied = tokens[k].end;
    }
    out.append(sql.substr(copied));
    return out;
}

std::string mask_sql_literals(std::string_view sql) {
    std::string out;
    out.reserve(sql.size());
    const auto word_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
    };
    for (size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // To the closing quote; a doubled quote is part of the text.
            size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == c) {
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out.push_back(c);
            out.push_back('?');
            out.push_back(c);
            i = j < sql.size() ? j + 1 : j;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) != 0 && (i == 0 || !word_char(sql[i - 1]))) {
            size_t j = i;
            while (j < sql.size() && (word_char(sql[j]) || sql[j] == '.')) ++j;
            out.push_back('?');
            i = j;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

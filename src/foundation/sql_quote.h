// Writing outside texts into SQL. A value goes in as a string literal with its
// single quotes doubled; a table or view name taken from a setting goes in as
// a quoted identifier with its double quotes doubled, so that a name holding
// a blank, a quote or a semicolon can only ever name a table, never end the
// statement or add a clause.
#pragma once

#include <string>
#include <string_view>

// A copy of `text` with every single quote doubled (no surrounding quotes).
std::string escape_sqlquotes(std::string_view text);

// 'text' with its single quotes doubled.
std::string sql_text_literal(std::string_view text);

// "name" with its double quotes doubled. SQLite matches a quoted table name
// without regard to case, as it does a bare one.
std::string sql_identifier(std::string_view name);

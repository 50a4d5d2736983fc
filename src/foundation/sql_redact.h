// SQL texts are logged by the database managers and by their clients when a
// statement fails; some of them carry secrets (the MSP column holds a user's
// password, settings may hold passwords). Every SQL text that goes to a log
// passes through redact_sql_secrets first.
#pragma once

#include <string>
#include <string_view>

// A copy of `sql` in which every literal ('x', "x" standing as a value, or a
// blob X'..') that is compared with, assigned to or inserted into a secret
// column is replaced by '***' (or "***", X'***'). Secret columns: MSP,
// GRANT_HASHCODE, USER_CODE, USERPIN and every column whose name contains PASS or PIN as a
// word (any case). Recognised places: "<column> = 'x'" (also <>, !=, LIKE,
// GLOB, IN ('x', ...), and arguments of a function there: upper('x')),
// "INSERT ... (<columns>) VALUES (...)" and "INSERT ... (<columns>) SELECT
// ...", by the place in the row or select list. An INSERT without a column
// list has every value masked. Everything else is unchanged.
std::string redact_sql_secrets(std::string_view sql);

// A copy of `sql` for a failure line, where nothing of the data may show:
// every quoted text ('...', "...", X'...') becomes '?' (or "?") and every
// number standing on its own becomes ?. Keywords, names and the shape of the
// statement stay, so the line still tells which statement failed.
std::string mask_sql_literals(std::string_view sql);

// The suite's readers write the object they ask for into the query text
// ("... WHERE O.ID = 105"), so two reads of two objects are two texts, and a
// statement kept by its text is prepared anew for each object. The shape of
// a text is that text with its plain integers as parameters: one statement,
// prepared once, serves every object, bound to each text's own numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct StatementShape {
    std::string text;              // the caller's text, each replaced integer a "?"
    std::vector<int64_t> numbers;  // the replaced integers, in their order
};

// The shape of `sql`, or nothing when no integer in it can become a
// parameter. Only a decimal integer of at most 18 digits standing alone as a
// token is replaced (not 1.5, 1e3, 0x1F, 1_000, nor digits in a name, a
// string, a quoted name or a comment). Nothing is replaced in a text that
// holds parameters of its own or a token SQLite would not read, and no
// integer after a "BY": an integer in ORDER BY or GROUP BY names a column.
// What else a parameter might change (a column named by its expression, a
// place where SQLite takes no parameter) the caller finds by preparing both.
std::optional<StatementShape> statement_shape(std::string_view sql);
// The same into `out`, whose room is used again (a manager takes every
// query text apart); false, with `out` left undefined, for no shape.
bool statement_shape(std::string_view sql, StatementShape& out);

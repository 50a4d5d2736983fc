// One value read from the main database: a query whose answer is a single
// cell (a panel's code, the parent of a command object, a section's name).
// Every reader of such a value judges the reply the same way, so the
// judgement lives here and each reader keeps only its own texts.
#pragma once

#include <cstddef>
#include <string>

// Runs `query` through the main manager's query path. Results:
//   0  one data row: `value` is its cell cut to its first word, after the
//      `header_skip` characters of the quoted column header;
//   13 the query failed (`value` untouched);
//   15 more than one data row (`value` holds the first row's word, for the
//      readers that take the first);
//   16 no data row, or a status other than "DBMG-000" (`value` untouched).
int lookup_single_cell(const std::string& query, size_t header_skip, std::string& value);

// One SELECT through the main database manager's query path, judged the way
// every reader of settings and sections judges a reply: a reply counts only
// with a status beginning "DBMG-000" (any case) and at least one row.
#pragma once

#include <string>

#include "dbmanager_codec.h"  // queryrows

enum class SelectOutcome {
    QueryFailed,  // the manager could not be asked or its reply not read
    NoRows,       // answered, but with no row or a status other than DBMG-000
    SplitFailed,  // the rows did not split into cells
    Rows,         // `rows` holds TotalRows rows (row 0 the header) of `columns` cells
};

SelectOutcome select_rows(const std::string& query, int columns, queryrows& rows);

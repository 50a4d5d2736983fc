#include "db_select.h"

#include <strings.h>

#include <memory>

#include "dbmanager_clients.h"

SelectOutcome select_rows(const std::string& query, int columns, queryrows& rows) {
    rows = queryrows{};
    std::unique_ptr<queryresults> results;
    if (make_DBManager_local_query(query, results) != 0 || !results) return SelectOutcome::QueryFailed;
    const std::string& status = results->ResponseStatus;
    if (results->TotalRows < 1 || status.size() < 8 || strncasecmp(status.c_str(), "DBMG-000", 8) != 0)
        return SelectOutcome::NoRows;
    if (dbmanager_parse_query_rows(results->Rows, results->TotalRows, columns, rows) != 0)
        return SelectOutcome::SplitFailed;
    return SelectOutcome::Rows;
}

#include "single_cell.h"

#include <strings.h>

#include <memory>

#include "dbmanager_clients.h"
#include "fsmcore_codes.h"
#include "memory.h"

int lookup_single_cell(const std::string& query, size_t header_skip, std::string& value) {
    std::unique_ptr<queryresults> results;
    if (make_DBManager_local_query(query, results) != 0 || !results) return FSMC_DATABASE_FAILED;
    if (results->TotalRows < 2 || strncasecmp(results->ResponseStatus.c_str(), "DBMG-000", 8) != 0)
        return FSMC_NOT_FOUND;
    std::string cell = results->Rows;
    cutqueryparamto(cell, header_skip);
    value = std::move(cell);
    return results->TotalRows > 2 ? FSMC_INCONSISTENT_DATA : FSMC_SUCCESS;
}

#include "relation_cycles.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "db_select.h"
#include "object_loading.h"
#include "logging.h"

namespace {

std::string kinds_list() {
    std::string out;
    for (const char* kind : kCycleRelationKinds) out += std::string(out.empty() ? "" : ", ") + "'" + kind + "'";
    return out;
}

std::string parents_where(long id) {
    return " FROM HVRAD_OBJECT_RELATION RO WHERE RO.CHILDOBJ_ID = " + std::to_string(id) +
           " AND RO.RELATION_WEB_TIPOLOGY IN ( " + kinds_list() + " );";
}

// The distinct parents of `id` through the counted relations; false when the
// relations could not be read. `dest` only names the check in the lines.
bool parents_of(long id, long dest, std::vector<long>& parents) {
    parents.clear();
    queryrows rows;
    // A count always has its row: an answer without one is a failed query.
    const SelectLine failed =
        error_line("utility->detectcycles error: make_DBManager_local_query failed detecting cycles for src obj id = "
                   "%ld, dst obj id = %ld",
                   id, dest);
    if (select_rows_logged("SELECT COUNT( DISTINCT( RO.PARENTOBJ_ID ) )" + parents_where(id), 1, rows,
                           {failed, failed, failed}) != SelectOutcome::Rows)
        return false;
    const std::string count_text = rows.value(1, 0);
    errno = 0;
    char* end = nullptr;
    long count = std::strtol(count_text.c_str(), &end, 10);
    if (end == count_text.c_str() || *end != '\0' || errno != 0)
        error("utility->detectcycles: Invalid COUNT(*) value '%s' detecting cycles for src obj id = %ld, dst obj id "
              "= %ld",
              count_text.c_str(), id, dest);
    if (count <= 0) return true;

    switch (select_rows_logged(
        "SELECT DISTINCT(RO.PARENTOBJ_ID)" + parents_where(id), 1, rows,
        {error_line("utility->detectcycles: make_DBManager_local_query failed detecting cycles for src obj id = %ld, "
                    "dst obj id = %ld",
                    id, dest),
         {},
         error_line("utility->detectcycles error processing src object id %ld, dest object id %ld: "
                    "dbmanager_parse_query_rows failed",
                    id, dest)})) {
        case SelectOutcome::QueryFailed:
        case SelectOutcome::SplitFailed: return false;
        case SelectOutcome::NoRows: return true;  // the relations went away between the two queries
        case SelectOutcome::Rows: break;
    }
    for (int row = 1; row < rows.nrows && static_cast<long>(parents.size()) < count; ++row)
        parents.push_back(validate_hvradobject_id(rows.value(row, 0)));
    return true;
}

}  // namespace

int detectcycles(long srcobject_id, long destobject_id) {
    if (srcobject_id == destobject_id) return DETECTCYCLES_LOOP;
    // Depth first like the parent links are followed, with an explicit stack:
    // a long chain of relations must not grow the servant's own stack.
    std::unordered_set<long> visited;
    std::vector<long> pending = {srcobject_id};
    std::vector<long> parents;
    while (!pending.empty()) {
        const long id = pending.back();
        pending.pop_back();
        if (!visited.insert(id).second) continue;
        if (!parents_of(id, destobject_id, parents)) return DETECTCYCLES_FAILED;
        for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
            if (*it == destobject_id) return DETECTCYCLES_LOOP;
            pending.push_back(*it);
        }
    }
    return DETECTCYCLES_NOLOOP;
}

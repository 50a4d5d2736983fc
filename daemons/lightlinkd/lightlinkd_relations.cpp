// lightlinkd's settings, relation and installation queries (see the header).
#include "lightlinkd_relations.h"

#include <syslog.h>

#include <algorithm>

#include "Tarsel02.h"
#include "lightlinkd_objects.h"
#include "lightlinkd_optionalp_codec.h"
#include "sql_quote.h"

namespace {

using lightlinkd_db::cell;
using lightlinkd_db::valid_id;

// The object's columns every relation row carries, in select order.
constexpr const char* kRelatedColumns[] = {"ID",          "MSP",           "NAME",        "DESCRIPTION",
                                           "STATUS_ID",   "IS_BOOLEAN",    "IS_WRITABLE", "IS_READABLE",
                                           "VALUES_TYPE", "CURRENT_VALUE", "OPTIONALP",   "TYPE"};
constexpr long kRelatedFields = 13;
constexpr long kParentsFields = 14;

std::string kind_condition(const OptionalText& relationKind) {
    return relationKind ? " AND R.RELATION_WEB_TIPOLOGY = " + sql_text_literal(*relationKind) : "";
}

// The OPTIONALP cell of object `id`; none for an invalid id or any answer
// other than one cell.
OptionalText read_optionalp(const std::string& id) {
    const auto number = valid_id(id);
    if (!number) return std::nullopt;
    const auto request = lightlinkd_db::run("SELECT OPTIONALP FROM HVRAD_OBJECT WHERE ID = " + std::to_string(*number));
    return lightlinkd_db::single_cell(request.get());
}

// Steps shared by the relation reads: the answer's rows as row maps, the
// relation's OPTIONAL turned into TAG_COMPLEX_ELEMENT.
bool read_relations(const std::string& statement, long expected, bool with_parent, std::list<RowMap>& rows) {
    const auto request = lightlinkd_db::run(statement);
    if (!request) return false;
    rows.clear();
    if (request->get_fields_num() != expected) {
        syslog(LOG_INFO, "DBRequest return %ld fields: expected %d", static_cast<long>(request->get_fields_num()),
               static_cast<int>(expected));
        return true;
    }
    for (auto& [index, answered] : request->mapselectresults) {
        RowMap row;
        for (const char* column : kRelatedColumns) row[column] = cell(answered, column);
        if (with_parent) row["PARENTOBJ_ID"] = cell(answered, "PARENTOBJ_ID");
        if (const auto tag = lightlinkd_optionalp::related_complex_tag(cell(answered, "OPTIONAL")))
            row["TAG_COMPLEX_ELEMENT"] = *tag;
        rows.push_back(std::move(row));
    }
    return true;
}

// `near` is the relation's end that is the asked object, `far` the end
// whose object is read.
bool related(const std::string& id, std::list<RowMap>& rows, const OptionalText& relationKind, const char* near,
             const char* far) {
    const auto number = valid_id(id);
    if (!number) return false;
    std::string select;
    for (const char* column : kRelatedColumns) select += std::string(select.empty() ? "" : ", ") + "O." + column;
    return read_relations("SELECT " + select +
                              ", R.OPTIONAL FROM HVRAD_OBJECT_RELATION R JOIN HVRAD_OBJECT O ON O.ID = R." + far +
                              " WHERE R." + near + " = " + std::to_string(*number) + kind_condition(relationKind),
                          kRelatedFields, false, rows);
}

void implicit(const std::string& id, std::map<ImplicitRelationKey, std::string>& values, bool resolve, const char* near,
              const char* far) {
    const auto number = valid_id(id);
    if (!number) return;
    const auto request = lightlinkd_db::run(
        std::string("SELECT O.ID, R.OPTIONAL, R.ACTION_VALUE, O.CURRENT_VALUE FROM HVRAD_OBJECT_RELATION R JOIN "
                    "HVRAD_OBJECT O ON O.ID = R.") +
        far + " WHERE R.RELATION_WEB_TIPOLOGY = 'LOGIC_IMPLICIT_RELATION' AND R." + near + " = " +
        std::to_string(*number));
    if (!request || request->get_fields_num() != 4) return;
    for (auto& [index, row] : request->mapselectresults) {
        const ImplicitRelationKey key{static_cast<int32_t>(Tarsel02::StringToLong(cell(row, "ID"))),
                                      lightlinkd_optionalp::implicit_complex_tag(cell(row, "OPTIONAL"))};
        const std::string action = cell(row, "ACTION_VALUE");
        std::string value = action;
        if (resolve) {
            const std::string trimmed = Tarsel02::Trim(action, " \"'");
            if (trimmed == "NO-VALUE")
                value.clear();
            else if (trimmed == "$VAL")
                value = cell(row, "CURRENT_VALUE");
        }
        values[key] = std::move(value);
    }
}

}  // namespace

bool ReadRunnerOptions(const std::string& id, std::map<std::string, std::string>& options) {
    const OptionalText optionalp = read_optionalp(id);
    if (!optionalp) return false;
    const lightlinkd_optionalp::RunnerOptions read = lightlinkd_optionalp::read_runner_options(*optionalp);
    options.clear();
    for (const auto& item : read.items) options[item.key] = item.value.value_or("");
    return read.complete;
}

bool ReadOptionalp(const std::string& id, std::map<std::string, OptionalText>& options) {
    const OptionalText optionalp = read_optionalp(id);
    if (!optionalp) return false;
    const lightlinkd_optionalp::RunnerOptions read = lightlinkd_optionalp::read_runner_options(*optionalp);
    options.clear();
    for (const auto& item : read.items) options[item.key] = item.value;
    return read.complete;
}

bool InstallRunnerCommand(int32_t id, const std::string& path) {
    const std::string select =
        "SELECT ID, MSP, OPTIONALP FROM HVRAD_OBJECT WHERE TYPE = 'CSCMD' AND ID = " + std::to_string(id);
    const auto request = lightlinkd_db::run(select);
    if (!request) {
        syslog(LOG_DEBUG, "Failure on DB_QUERY: %s", select.c_str());
        return false;
    }
    const auto& headers = request->selectresultheaders;
    const auto named = [&](const char* name) {
        return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.second == name; });
    };
    if (request->get_last_error() != nullptr || request->get_rows_num() != 1 || request->get_fields_num() != 3 ||
        !named("MSP") || !named("ID") || !named("OPTIONALP")) {
        syslog(LOG_DEBUG, "Destroying DB_QUERY: %s", select.c_str());
        return false;
    }
    const std::string optionalp =
        lightlinkd_optionalp::installed_optionalp(cell(request->mapselectresults.begin()->second, "OPTIONALP"));
    const std::string update = "UPDATE HVRAD_OBJECT SET MSP = " + sql_text_literal(path) +
                               ", OPTIONALP = " + sql_text_literal(optionalp) + " WHERE ID = " + std::to_string(id);
    syslog(LOG_NOTICE, "query: %s", update.c_str());
    const auto written = lightlinkd_db::run(update);
    // A write the manager refused fails like one that could not be made:
    // the installer must not be told the runner is set up when it is not.
    if (!written || written->get_last_error() != nullptr) {
        syslog(LOG_DEBUG, "Fail on Updating DB with Query: %s", update.c_str());
        return false;
    }
    syslog(LOG_DEBUG, "Succes on Updating DB with Query: %s", update.c_str());
    return true;
}

bool GetRelatedChildren(const std::string& id, std::list<RowMap>& rows, const OptionalText& relationKind) {
    return related(id, rows, relationKind, "PARENTOBJ_ID", "CHILDOBJ_ID");
}

bool GetRelatedParents(const std::string& id, std::list<RowMap>& rows, const OptionalText& relationKind) {
    return related(id, rows, relationKind, "CHILDOBJ_ID", "PARENTOBJ_ID");
}

bool GetChildrenOfParents(const std::list<int64_t>& parents, std::list<RowMap>& rows,
                          const OptionalText& relationKind) {
    if (parents.empty()) return false;
    std::string list;
    for (const int64_t id : parents) list += (list.empty() ? "" : ", ") + std::to_string(id);
    return read_relations(
        "SELECT R.PARENTOBJ_ID, R.OPTIONAL, O.ID, O.MSP, O.NAME, O.DESCRIPTION, O.STATUS_ID, O.IS_BOOLEAN, "
        "O.IS_WRITABLE, O.IS_READABLE, O.TYPE, O.VALUES_TYPE, O.CURRENT_VALUE, O.OPTIONALP FROM "
        "HVRAD_OBJECT_RELATION R JOIN HVRAD_OBJECT O ON O.ID = R.CHILDOBJ_ID WHERE R.PARENTOBJ_ID IN (" +
            list + ")" + kind_condition(relationKind),
        kParentsFields, true, rows);
}

void GetImplicitChildren(const std::string& id, std::map<ImplicitRelationKey, std::string>& values, bool resolve) {
    implicit(id, values, resolve, "PARENTOBJ_ID", "CHILDOBJ_ID");
}

void GetImplicitParents(const std::string& id, std::map<ImplicitRelationKey, std::string>& values, bool resolve) {
    implicit(id, values, resolve, "CHILDOBJ_ID", "PARENTOBJ_ID");
}

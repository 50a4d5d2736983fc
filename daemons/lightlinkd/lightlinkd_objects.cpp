// lightlinkd's access to single object rows (see the header).
#include "lightlinkd_objects.h"

#include <syslog.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <new>

#include "Tarsel02.h"
#include "box_places.h"
#include "core_request.h"
#include "process_kit.h"
#include "sql_quote.h"

namespace lightlinkd_db {

namespace {

// HVRAD_OBJECT as db/main.sql declares it: the only names a column write
// may put into a statement.
constexpr std::array<std::string_view, 25> kObjectColumns = {
    "ID", "NAME", "DESCRIPTION", "TYPE", "MIN_VALUE", "MAX_VALUE", "CURRENT_VALUE", "VALUES_TYPE", "STATUS_ID",
    "IS_READABLE", "IS_WRITABLE", "IS_VISIBLE", "IS_STOPPABLE", "MSP", "OPTIONALP", "COMMUNICATIONSECTION_ID",
    "TRACK_FLAG", "IS_BOOLEAN", "HAS_GRANT", "GRANT_HASHCODE", "TRACK_FLAG_ONREAD", "PHPCLASS", "OWNED_BY",
    "IS_REMOTABLE", "REMOTABLE_FILTER",
};

}  // namespace

std::unique_ptr<libenvdb::db_request> run(const std::string& statement, bool line_break) {
    syslog(LOG_DEBUG, line_break ? "Creating DB_QUERY: %s\n" : "Creating DB_QUERY: %s", statement.c_str());
    try {
        return std::make_unique<libenvdb::db_request>(kMainManagerPort, statement.c_str());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::optional<int64_t> valid_id(const std::string& text) {
    const int64_t id = Tarsel02::StringToLong(text);
    if (id <= 0) return std::nullopt;
    return id;
}

bool object_column(std::string_view column) {
    return std::find(kObjectColumns.begin(), kObjectColumns.end(), column) != kObjectColumns.end();
}

std::optional<std::string> single_cell(libenvdb::db_request* request) {
    if (request == nullptr || request->get_last_error() != nullptr || request->get_rows_num() != 1 ||
        request->get_fields_num() != 1)
        return std::nullopt;
    return cell(request->mapselectresults.begin()->second, request->selectresultheaders.begin()->second);
}

std::string cell(libenvdb::AssociativeArray<char*>& row, const std::string& column) {
    const char* value = row[column];
    return value ? value : "";
}

}  // namespace lightlinkd_db

namespace {

using lightlinkd_db::valid_id;

constexpr const char* kCoreSocket = HVRA_FSMCORE_SOCKET;

// A write the manager took; one it refused is false, although the callers
// only log it: reporting it as done would hide a lost value.
bool write_statement(const std::string& statement) {
    const auto request = lightlinkd_db::run(statement);
    return request && request->get_last_error() == nullptr;
}

std::string literal(const OptionalText& value) { return sql_text_literal(value.value_or("")); }

// "1, 2, 3" of the first `count` id texts; none when one is invalid.
std::optional<std::string> id_list(int8_t count, const std::vector<std::string>& ids) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        const auto id = valid_id(ids[static_cast<size_t>(i)]);
        if (!id) return std::nullopt;
        list += (list.empty() ? "" : ", ") + std::to_string(*id);
    }
    return list;
}

bool refused_texts(int8_t count, const std::vector<std::string>* ids) {
    return count < 0 || ids == nullptr || ids->size() < static_cast<size_t>(count);
}

bool read_column(const char* column, const std::string& id, OptionalText& out) {
    if (out) return false;
    const auto number = valid_id(id);
    if (!number) return false;
    const auto request = lightlinkd_db::run(std::string("SELECT ") + column +
                                            " FROM HVRAD_OBJECT WHERE ID = " + std::to_string(*number));
    out = lightlinkd_db::single_cell(request.get());
    return out.has_value();
}

}  // namespace

bool Pellix::RunOnElement(const std::string& callerId, const std::string& objectId, const std::string& value) {
    syslog(LOG_DEBUG, "Pellix::RunOnElement(%s,%s,%s)", callerId.c_str(), objectId.c_str(), value.c_str());
    try {
        libenvcore::core_request request(kCoreSocket, "SERVICE_RUNONELEMENT");
        // "NO-HASCODE" is what the core has always been sent from here.
        for (const std::string& parameter : {objectId, std::string("SETVALUE"), value, std::string("NO-OPTIONALS"),
                                             std::string("NO-HASCODE"), callerId})
            request.set_coreservicerequestparameter(parameter.c_str());
        const int result = request.run();
        syslog(LOG_DEBUG, "Run On Element returns %d", result);
        return result == 0;
    } catch (const std::exception&) {
        syslog(LOG_DEBUG, "Run On Element FAILED! EXITING FROM CODE!");
        prockit::end_process(1);
    }
}

bool UpdateCurrentValue(const std::string& id, const OptionalText& value) {
    const auto number = valid_id(id);
    if (!number) return false;
    return write_statement("UPDATE HVRAD_OBJECT SET CURRENT_VALUE = " + literal(value) +
                           " WHERE ID = " + std::to_string(*number));
}

bool UpdateCurrentValues(int8_t count, const std::vector<std::string>* ids, const OptionalText& value) {
    if (refused_texts(count, ids)) return false;
    if (count == 0) return true;
    const auto list = id_list(count, *ids);
    if (!list) return false;
    return write_statement("UPDATE HVRAD_OBJECT SET CURRENT_VALUE = " + literal(value) + " WHERE ID IN (" + *list +
                           ")");
}

bool UpdateNameDescription(const std::string& id, const OptionalText& name, const OptionalText& description) {
    const auto number = valid_id(id);
    if (!number || (!name && !description)) return false;
    std::string set;
    if (name) set = "NAME = " + sql_text_literal(*name);
    if (description) set += (set.empty() ? "" : ", ") + std::string("DESCRIPTION = ") + sql_text_literal(*description);
    return write_statement("UPDATE HVRAD_OBJECT SET " + set + " WHERE ID = " + std::to_string(*number));
}

bool UpdateFieldForIds(const std::list<int64_t>* ids, const OptionalText& column, const OptionalText& value) {
    if (ids == nullptr || !column || !lightlinkd_db::object_column(*column)) return false;
    if (std::any_of(ids->begin(), ids->end(), [](int64_t id) { return id <= 0; })) return false;
    if (ids->empty()) return true;
    std::string list;
    for (const int64_t id : *ids) list += (list.empty() ? "" : ", ") + std::to_string(id);
    return write_statement("UPDATE HVRAD_OBJECT SET " + *column + " = " + literal(value) + " WHERE ID IN (" + list +
                           ")");
}

bool UpdateFieldForIdTexts(int8_t count, const std::vector<std::string>* ids, const OptionalText& column,
                           const OptionalText& value) {
    if (refused_texts(count, ids) || !column || !lightlinkd_db::object_column(*column)) return false;
    if (count == 0) return true;
    const auto list = id_list(count, *ids);
    if (!list) return false;
    return write_statement("UPDATE HVRAD_OBJECT SET " + *column + " = " + literal(value) + " WHERE ID IN (" + *list +
                           ")");
}

bool GetCurrentValue(const std::string& id, OptionalText& out) { return read_column("CURRENT_VALUE", id, out); }
bool GetName(const std::string& id, OptionalText& out) { return read_column("NAME", id, out); }
bool GetDescription(const std::string& id, OptionalText& out) { return read_column("DESCRIPTION", id, out); }
bool GetMSP(const std::string& id, OptionalText& out) { return read_column("MSP", id, out); }

bool GetObjects(const std::list<int64_t>& ids, const ObjectColumns& out) {
    // In the order of the select list.
    const std::pair<const char*, std::vector<std::string>*> wanted[] = {
        {"NAME", out.Name}, {"DESCRIPTION", out.Description},    {"OPTIONALP", out.Optionalp},
        {"MSP", out.MSP},   {"CURRENT_VALUE", out.CurrentValue}, {"VALUES_TYPE", out.ValuesType},
    };
    std::string select = "ID";
    long requested = 0;
    for (const auto& [column, list] : wanted)
        if (list) {
            select += std::string(", ") + column;
            ++requested;
        }
    if (ids.empty() || requested == 0) return false;
    std::string list;
    for (const int64_t id : ids)
        if (id > 0) list += (list.empty() ? "" : ", ") + std::to_string(id);
    if (list.empty()) return false;

    const auto request = lightlinkd_db::run("SELECT " + select + " FROM HVRAD_OBJECT WHERE ID IN (" + list + ")", true);
    for (const auto& [column, target] : wanted)
        if (target) target->clear();
    if (!request || request->get_last_error() != nullptr || request->get_rows_num() < 1 ||
        request->get_fields_num() != requested + 1)
        return false;
    for (const int64_t id : ids) {
        libenvdb::AssociativeArray<char*>* found = nullptr;
        for (auto& [index, row] : request->mapselectresults)
            if (Tarsel02::StringToLong(lightlinkd_db::cell(row, "ID")) == id) {
                found = &row;
                break;
            }
        for (const auto& [column, target] : wanted)
            if (target) target->push_back(found ? lightlinkd_db::cell(*found, column) : std::string());
    }
    return true;
}

bool InsertLogRecord(int32_t type, int32_t level, const OptionalText& message, int32_t poster) {
    if (!message || message->empty()) return false;
    if (type == 0) return true;
    const std::string posted = std::to_string(static_cast<int64_t>(std::time(nullptr)));
    const std::string poster_text = std::to_string(poster);
    const std::string values[] = {
        type == 2 ? "NOTIFY_VIDEO" : "SYSTEM_EVENT",
        level == 0   ? "0"
        : level == 3 ? "3"
                     : "4",
        *message,
        posted,
        poster_text,
        "FROM-ZUVO7ZUZURU-" + poster_text,
        "USER",
    };
    std::string row;
    for (const std::string& v : values) row += (row.empty() ? "" : ", ") + sql_text_literal(v);
    return write_statement(
        "INSERT INTO HVRA_LOG (TYPE, LEVEL, MESSAGE, POST_TIMESTAMP, POSTER, POSTER_TYPE, HANDLED_BY) VALUES (" + row +
        ")");
}

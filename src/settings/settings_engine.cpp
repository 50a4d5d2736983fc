#include "settings_engine.h"

#include <cerrno>
#include <climits>
#include <type_traits>

#include "db_select.h"
#include "memory.h"
#include "sql_quote.h"
#include "textconv.h"
#include "logging.h"

namespace dbsettings {
namespace {

enum class Fetched { Failed, Absent, Found };

// The value is the first word of the first data row's cell. Taking the cell
// rather than cutting the raw row text keeps a value with a comma or a row
// separator (escaped on the wire) intact, and a second row with the same
// name can never leak into an empty first one.
Fetched fetch(const std::string& query, std::string& value) {
    value.clear();
    queryrows rows;
    switch (select_rows(query, 1, rows)) {
        // A reply whose rows cannot be read says nothing about the value: it
        // fails like a query that was not answered, rather than passing for a
        // stored empty text (a text setting would silently become empty).
        case SelectOutcome::QueryFailed:
        case SelectOutcome::SplitFailed:
            return Fetched::Failed;
        case SelectOutcome::NoRows:
            return Fetched::Absent;
        case SelectOutcome::Rows:
            break;
    }
    if (rows.nrows > 1) value = rows.value(1, 0);
    if (!value.empty()) cutqueryparamto(value, 0);
    return Fetched::Found;
}

void write(Level level, const std::string& line) {
    if (level != Level::Error) warning("%s", line.c_str());
    if (level != Level::Warning) error("%s", line.c_str());
}

// Appending to a string built in place: GCC 12 warns wrongly (-Wrestrict)
// about "'" + std::string(...) at -O3.
std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.append(1, '\'').append(text).append(1, '\'');
    return out;
}

std::string shown_default(const Reader& reader, const Key& key) {
    if (const auto* t = std::get_if<const char*>(&key.fallback))
        return reader.quotes == DefaultQuotes::None ? std::string(*t) : quoted(*t);
    if (const auto* n = std::get_if<int>(&key.fallback))
        return reader.quotes == DefaultQuotes::All ? quoted(std::to_string(*n)) : std::to_string(*n);
    return std::to_string(std::get<double>(key.fallback));  // "%f"
}

std::string key_as_written(const Key& key) {
    return key.quoted_key ? quoted(key.name) : std::string(key.name);
}

void take_default(const Key& key) {
    std::visit(
        [&](auto* target) {
            using T = std::remove_pointer_t<decltype(target)>;
            if constexpr (std::is_same_v<T, std::string>)
                *target = std::get<const char*>(key.fallback);
            else
                *target = std::get<T>(key.fallback);
        },
        key.target);
}

void value_line(const Key& key) {
    std::string line = "[hvrad] ";
    line.append(key.name).append(" = ");
    if (const auto* t = std::get_if<std::string*>(&key.target))
        line += quoted(**t);
    else if (const auto* n = std::get_if<int*>(&key.target))
        line += std::to_string(static_cast<long>(**n));
    else
        line += quoted(std::to_string(*std::get<double*>(key.target)));
    verbose_info("%s", line.c_str());
    if (key.value_line_twice) info("%s", line.c_str());
}

// Converts `value` into the key's variable; false when it is not a valid
// value for the key (the variable is then left as it was).
bool convert(const Key& key, const std::string& value) {
    if (auto* t = std::get_if<std::string*>(&key.target)) {
        **t = value;
        return true;
    }
    if (auto* n = std::get_if<int*>(&key.target)) {
        int64_t parsed = 0;
        // A 32-bit setting: a number beyond that range is an overflow on every
        // target, not only where long is 32 bits wide.
        if (strtol_whole(value.c_str(), 10, parsed) != 0 || parsed < INT32_MIN || parsed > INT32_MAX) return false;
        if (parsed < key.range.min || parsed > key.range.max || (key.range.nonzero && parsed == 0)) return false;
        **n = static_cast<int>(parsed);
        return true;
    }
    double parsed = 0;
    if (strtod_whole(value.c_str(), parsed) != 0 || !(parsed > 0)) return false;
    *std::get<double*>(key.target) = parsed;
    return true;
}

void read_key(const Reader& reader, const Key& key, const std::string& table) {
    if (key.present_mark) *key.present_mark = 0;
    std::string value;
    switch (fetch(settings_query(key, table), value)) {
        case Fetched::Failed:
            take_default(key);
            write(key.failure_level, std::string(reader.name) + "->error: make_DBManager_local_query failed for " +
                                         key_as_written(key) + ", using default value " + shown_default(reader, key));
            break;
        case Fetched::Absent:
            take_default(key);
            write(key.absent_level, std::string(key.name) +
                                        " value not present on configuration table, using default value " +
                                        shown_default(reader, key));
            break;
        case Fetched::Found:
            if (convert(key, value)) {
                if (key.present_mark) *key.present_mark = 1;
                value_line(key);
                break;
            }
            // A bad stored number lowers the threshold for the rest of the
            // process, so that the error below and everything after it stays
            // visible however quiet the configuration file asked to be. Real
            // numbers are checked without that.
            if (std::holds_alternative<int*>(key.target)) ghvra_log_level = 1;
            take_default(key);
            {
                std::string line = std::string(reader.name) + "->error: Invalid " + key_as_written(key) + " value '" +
                                   value + "'";
                if (!key.short_invalid) line += ", using default value " + shown_default(reader, key);
                error("%s", line.c_str());
            }
            if (key.value_after_invalid) value_line(key);
            break;
    }
    if (key.after) key.after();
}

}  // namespace

// The key name is a constant and the table name a setting; both go into the
// statement quoted, so a table name with a blank or a quote still names one
// table and nothing else.
std::string settings_query(const Key& key, const std::string& table) {
    const std::string asked = sql_text_literal(key.asked ? key.asked : key.name);
    if (key.source == Source::WebConfiguration)
        return "SELECT VALUE FROM HVRA_WEB_CONFIGURATION WHERE NAME = " + asked + ";";
    return "SELECT D.VALUE FROM " + sql_identifier(table) + " D WHERE D.NAME = " + asked + ";";
}

void read_settings(const Reader& reader, const std::string& table) {
    for (const Key& key : reader.keys) read_key(reader, key, table);
}

}  // namespace dbsettings

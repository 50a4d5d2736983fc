// The panel tables of the answer-checked panels (see panel_view_rows.h).
#include "panel_view_rows.h"

#include <algorithm>
#include <climits>

#include "db_select.h"
#include "line_protocol.h"
#include "logging.h"
#include "sql_quote.h"
#include "whole_number.h"

namespace panelrows {

namespace {

enum ViewColumn : int { kViewId, kViewCurrentValue, kViewNumber, kViewSection, kViewColumns };

}  // namespace

std::string view_query(std::string_view alias, std::string_view number_column, const std::string& view) {
    const std::string a(alias);
    return "SELECT " + a + ".ID, " + a + ".CURRENT_VALUE, " + a + "." + std::string(number_column) + ", " + a +
           ".COMMUNICATIONSECTION_ID FROM " + sql_identifier(view) + " " + a + ";";
}

bool read_rows(const Family& family, const TableKind& kind, const std::string& view,
               std::span<const gwskel::Section> sections, const std::function<void(const Row&)>& take) {
    const char* file = family.file;
    const char* lower = family.lower;
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        view_query(kind.alias, kind.number_column, view), kViewColumns, rows,
        {error_line("%s->%s error: make_DBManager_local_query failed for %s %s", file, kind.function, lower,
                    kind.query_word),
         warning_line("No Halvora - Object found in %s %s view", lower, kind.view_word),
         error_line("%s->%s error: dbmanager_parse_query_rows failed", file, kind.function)});
    if (outcome != SelectOutcome::Rows) return false;
    for (int r = 1; r < rows.nrows; ++r) {
        const std::string id_text = rows.value(r, kViewId);
        const NumberRead number = whole_number(rows.value(r, kViewNumber), NumberRule::StrtolLong);
        if (!number || !rows.at(r, kViewNumber) || number.value < kind.least || number.value > kind.most) {
            error("%s->%s error: invalid numeric argument for %s number parameter '%s' for %s %s id %s", file,
                  kind.function, kind.word, rows.value(r, kViewNumber).c_str(), lower, kind.word, id_text.c_str());
            continue;
        }
        const NumberRead id = whole_number(id_text, NumberRule::StrtolLong);
        if (!id || !rows.at(r, kViewId) || id.value < LONG_MIN || id.value > LONG_MAX) {
            error("%s->%s error: invalid numeric argument for %s parameter '%s'", file, kind.function, kind.id_word,
                  id_text.c_str());
            continue;
        }
        const NumberRead section = whole_number(rows.value(r, kViewSection), NumberRule::Strtol32);
        if (!section || !rows.at(r, kViewSection)) {
            error("%s->%s error: invalid numeric argument for communication section id parameter '%s' for %s %s id "
                  "%s",
                  file, kind.function, rows.value(r, kViewSection).c_str(), lower, kind.word, id_text.c_str());
            continue;
        }
        const NumberRead value =
            whole_number(rows.value(r, kViewCurrentValue), NumberRule::StrtolLong, kind.value_base);
        if (!value || !rows.at(r, kViewCurrentValue)) {
            error("%s->%s error: invalid numeric argument for %s value parameter '%s' for %s %s id %s", file,
                  kind.function, kind.word, rows.value(r, kViewCurrentValue).c_str(), lower, kind.word,
                  id_text.c_str());
            continue;
        }
        const bool ours = std::any_of(sections.begin(), sections.end(), [&](const gwskel::Section& s) {
            return s.Section_Id == static_cast<int>(section.value);
        });
        if (!ours) continue;
        take(Row{static_cast<long>(id.value), static_cast<int>(number.value), static_cast<int>(section.value),
                 static_cast<uint8_t>(value.value & 0xFF)});
    }
    return true;
}

int central_type(const Family& family, const char* object_type, int section_id, const char* no_object_line) {
    const std::string query = std::string("SELECT VALUES_TYPE FROM HVRAD_OBJECT WHERE TYPE='") + object_type +
                              "' AND COMMUNICATIONSECTION_ID='" + std::to_string(section_id) + "'";
    queryrows rows;
    const SelectOutcome outcome = select_rows_logged(
        query, 1, rows,
        {error_line("%s->retrieve_%scentraltype error: make_DBManager_local_query failed for %s central", family.file,
                    family.lower, family.lower),
         warning_line(no_object_line, section_id),
         error_line("%s->retrieve_%scentraltype error: dbmanager_parse_query_rows failed", family.file, family.lower)},
        DataRow::Needed);
    if (outcome != SelectOutcome::Rows) return -1;
    for (int r = 1; r < rows.nrows; ++r) {
        const NumberRead type = whole_number(rows.value(r, 0), NumberRule::Strtol32);
        if (type && rows.at(r, 0)) return static_cast<int>(type.value);
        error("%s->retrieve_%scentraltype error: invalid numeric argument for central values_type for communication "
              "section '%d'",
              family.file, family.lower, section_id);
    }
    return -1;
}

int section_id_from_name(std::string_view name, std::span<const communication_section> sections) {
    for (const communication_section& s : sections)
        if (lineproto::equals_nocase(s.Name, name)) return s.Id;
    return -1;
}

std::string section_name_from_id(int id, std::span<const communication_section> sections) {
    for (const communication_section& s : sections)
        if (s.Id == id) return s.Name;
    return "";
}

int partition_from_payload(const Family& family, const char* function, std::string_view payload) {
    if (payload.empty()) {
        error("%s->%s error: payload parameter is null or empty", family.file, function);
        return -1;
    }
    const size_t semicolon = payload.find(';');
    if (semicolon == std::string_view::npos) {
        error("%s->%s error: invalid format for payload parameter '%s' used as partition management", family.file,
              function, std::string(payload).c_str());
        return -1;
    }
    const NumberRead number = whole_number(payload.substr(0, semicolon), NumberRule::Digits32);
    if (!number || number.value < 1 || number.value > 8) {
        error("%s->%s error: invalid numeric argument for payload parameter '%s' used as partition number",
              family.file, function, std::string(payload).c_str());
        return -1;
    }
    return static_cast<int>(number.value);
}

void management_byte_to_status(uint8_t byte, uint8_t& mask, uint8_t& status) {
    mask = byte & 0x07;
    status = static_cast<uint8_t>(status | ((byte >> 3) & 0x03));
}

void enabled_sections(const char* type, std::vector<communication_section>& table, int& count) {
    table.assign(gwskel::kMaxSectionsAnyGateway, communication_section{});
    count = 0;
    retrive_communication_sections(type, table, count);
    table.resize(static_cast<size_t>(std::max(0, count)));
}

}  // namespace panelrows

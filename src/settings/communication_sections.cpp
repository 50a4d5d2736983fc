#include "communication_sections.h"

#include <algorithm>
#include <climits>

#include "db_select.h"
#include "sql_quote.h"
#include "textconv.h"
#include "logging.h"

namespace {

// What sets the plain and the per-process section reader apart: the query
// and the texts of their lines.
struct SectionRead {
    std::string query;
    const char* head;                // "retrive_communication_sections"
    std::string none_found;          // the warning for no rows
    const char* empty_description;   // the warning for a row without description
};

int32_t parse_section_id(const std::string& cell, bool& valid) {
    int64_t id = 0;
    valid = !cell.empty() && strtol_whole(cell.c_str(), 10, id) == 0 && id >= 0 && id <= INT32_MAX;
    return valid ? static_cast<int32_t>(id) : -1;
}

// Records filled before an invalid row are not reported; they are emptied so
// that the caller's array holds nothing half-read.
template <typename Record>
void clear_records(std::span<Record> records, size_t filled) {
    for (size_t i = 0; i < filled && i < records.size(); ++i) records[i] = Record{};
}

void read_sections(const SectionRead& read, const std::string& type, std::span<communication_section> sections,
                   int& count) {
    count = 0;
    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        read.query, 3, rows,
        {error_line("%s->error: make_DBManager_local_query failed for section of type '%s'", read.head, type.c_str()),
         {LineLevel::Warning, read.none_found},
         error_line("%s->error: dbmanager_parse_query_rows failed", read.head)});
    if (found != SelectOutcome::Rows) {
        if (found == SelectOutcome::NoRows) count = -1;
        return;
    }
    const size_t available = static_cast<size_t>(std::max(rows.nrows - 1, 0));
    // The gateways keep a fixed number of sections; rows beyond that room are
    // left unread rather than written past the caller's array.
    if (available > sections.size())
        warning("%s: %d communication sections of type '%s' found, only the first %d are used", read.head,
                static_cast<int>(available), type.c_str(), static_cast<int>(sections.size()));
    const size_t wanted = std::min(available, sections.size());
    for (size_t i = 0; i < wanted; ++i) {
        const int row = static_cast<int>(i) + 1;
        const std::string id_cell = rows.value(row, 0);
        bool valid = false;
        const int32_t id = parse_section_id(id_cell, valid);
        if (!valid) {
            error("%s->error: Invalid communication section 'id' value '%s'", read.head, id_cell.c_str());
            clear_records(sections, i);
            return;
        }
        const std::string name = rows.value(row, 1);
        if (name.empty()) {
            error("%s->error: Invalid communication section 'name' value 'null'", read.head);
            clear_records(sections, i);
            return;
        }
        std::string description = rows.value(row, 2);
        if (description.empty()) warning("%s", read.empty_description);
        sections[i] = communication_section{id, type, name, std::move(description)};
    }
    count = static_cast<int>(wanted);
}

std::string section_query(const std::string& type) {
    return "SELECT CS.ID, CS.NAME, CS.DESCRIPTION FROM HVRAD_COMMUNICATION_SECTION CS WHERE CS.TYPE = " +
           sql_text_literal(type) + " AND CS.ENABLE_FLAG=1";
}

}  // namespace

std::unique_ptr<communication_section> communication_sectioninit() { return std::make_unique<communication_section>(); }

int communication_sectionfree(std::unique_ptr<communication_section>& section) {
    if (!section) return -1;
    section.reset();
    return 0;
}

std::vector<communication_section> communication_sectionarrayinit(int count) {
    return std::vector<communication_section>(static_cast<size_t>(std::max(count, 0)));
}

int communication_sectionarrayfree(std::vector<communication_section>& array, int count) {
    clear_records(std::span(array), static_cast<size_t>(std::max(count, 0)));
    array = {};
    return 0;
}

std::unique_ptr<communication_section_property> communication_section_propertyinit() {
    return std::make_unique<communication_section_property>();
}

int communication_section_propertyfree(std::unique_ptr<communication_section_property>& property) {
    if (!property) return -1;
    property.reset();
    return 0;
}

std::vector<communication_section_property> communication_section_propertyarrayinit(int count) {
    return std::vector<communication_section_property>(static_cast<size_t>(std::max(count, 0)));
}

int communication_section_propertyarrayfree(std::vector<communication_section_property>& array, int count) {
    clear_records(std::span(array), static_cast<size_t>(std::max(count, 0)));
    array = {};
    return 0;
}

void retrive_communication_sections(const std::string& type, std::span<communication_section> sections, int& count) {
    const SectionRead read{section_query(type) + ";", "retrive_communication_sections",
                           "No communication sections founded of type '" + type + "'",
                           "Empty communication section 'description' value"};
    read_sections(read, type, sections, count);
}

void retrive_communication_sections_custom(const std::string& type, std::span<communication_section> sections,
                                           int& count, int process_id) {
    const SectionRead read{section_query(type) + " AND CS.PROCESS_ID='" + std::to_string(process_id) + "';",
                           "retrive_communication_sections_custom",
                           "No communication sections founded of type '" + type + "' for process id '" +
                               std::to_string(process_id) + "'",
                           "Empty retrive_communication_sections_custom section 'description' value"};
    read_sections(read, type, sections, count);
}

int free_communication_sections_custom(int count, std::span<communication_section> sections) {
    const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), sections.size());
    for (size_t i = 0; i < n; ++i) {
        sections[i].Type.clear();
        sections[i].Name.clear();
        sections[i].Description.clear();
    }
    return 0;
}

void retrive_communication_section_properties(const std::string& table, int section_id,
                                              std::span<communication_section_property> properties, int& count) {
    count = 0;
    const std::string query =
        "SELECT D.NAME, D.VALUE FROM " + sql_identifier(table) + " D WHERE D.SECTION_ID = " + std::to_string(section_id) + ";";
    queryrows rows;
    const SelectOutcome found = select_rows_logged(
        query, 2, rows,
        {error_line("retrive_communication_section_properties->error: make_DBManager_local_query failed for section "
                    "Id=%d on table '%s'",
                    section_id, table.c_str()),
         warning_line("No property founded for communication section Id=%d", section_id),
         error_line("retrive_communication_section_properties->error: dbmanager_parse_query_rows failed")});
    if (found != SelectOutcome::Rows) {
        if (found == SelectOutcome::NoRows) count = -1;
        return;
    }
    const size_t available = static_cast<size_t>(std::max(rows.nrows - 1, 0));
    if (available > properties.size())
        warning("retrive_communication_section_properties: %d properties found for communication section Id=%d, only "
                "the first %d are used",
                static_cast<int>(available), section_id, static_cast<int>(properties.size()));
    const size_t wanted = std::min(available, properties.size());
    for (size_t i = 0; i < wanted; ++i) {
        const int row = static_cast<int>(i) + 1;
        std::string name = rows.value(row, 0);
        std::string value = rows.value(row, 1);
        const char* bad = name.empty() ? "name" : value.empty() ? "value" : nullptr;
        if (bad) {
            error("retrive_communication_section_properties->error: Invalid communication section property '%s' "
                  "value 'null'",
                  bad);
            clear_records(properties, i);
            return;
        }
        properties[i] = communication_section_property{std::move(name), std::move(value)};
    }
    count = static_cast<int>(wanted);
}

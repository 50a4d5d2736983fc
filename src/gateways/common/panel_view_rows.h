// The panel tables of the answer-checked panels (Securforce, Technolife
// security) read from their views at start: zones, partitions and central
// warnings, each a row of ID, CURRENT_VALUE, a number column and the
// communication section, kept when the section is one of the gateway's.
// What differs per family is its texts and each table's limits, given as
// records; the entries are the family's own structs, filled by the caller.
// The HESA panels read their tables and look their entries up through the
// same rows and look-ups.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "communication_sections.h"
#include "gateway_skeleton.h"

namespace panelrows {

// The table entries of both families: the object, its number on the panel,
// its section and the last status byte seen. A partition's status id starts
// where the family's core starts it.
struct Zone {
    long Zone_Id = -1;
    int Zone_Number = -1;
    int CommunicationSection_Id = -1;
    uint8_t Status_Byte = 0;
    uint8_t Alarm_in_Area = 255;
};
template <int FirstStatusId>
struct Partition {
    long Partition_Id = -1;
    int Partition_Number = -1;
    int CommunicationSection_Id = -1;
    uint8_t Status_Byte = 0;
    int StatusId = FirstStatusId;
};
struct Warning {
    long Warning_Id = -1;
    int Warning_Number = -1;
    int CommunicationSection_Id = -1;
    uint8_t Status_Byte = 0;
};

// The family's texts.
struct Family {
    const char* file;   // "SECURFORCEutil": the head of every line
    const char* lower;  // "securforce": the family in the row lines
    // The line of each entry taken (verbose_info or info).
    void (*per_row_log)(const char* format, ...);
};

// One loader of the family: its view's columns and words, its number rule.
struct TableKind {
    const char* function;    // "retrive_securforce_zones"
    const char* word;        // "zone": the row lines
    const char* query_word;  // "zones": the failed-query line
    const char* view_word;   // "zones": the no-object line
    const char* id_word;     // "zone id", "central warning id"
    const char* alias;       // "Z"
    const char* number_column;
    int least;  // numbers accepted
    int most;
    int lowest_start;
    int value_base;       // CURRENT_VALUE: 10 or 16
    const char* per_row;  // line per entry; null for none
};

struct Row {
    long id;
    int number;
    int section;
    uint8_t value;
};

// The query of a panel view's rows, its columns in this order: ID,
// CURRENT_VALUE, `number_column` and COMMUNICATIONSECTION_ID, the view
// (quoted) named `alias`.
std::string view_query(std::string_view alias, std::string_view number_column, const std::string& view);

// Calls `take` for every good row of the view whose section is one of
// `sections`, in order; false when the rows could not be had.
bool read_rows(const Family& family, const TableKind& kind, const std::string& view,
               std::span<const gwskel::Section> sections, const std::function<void(const Row&)>& take);

// The loader of one table: entries appended in the view's order up to the
// capacity; count, lowest and highest written out. A query fault leaves the
// outputs as the caller set them.
template <class Entry, class Fill>
void load(const Family& family, const TableKind& kind, const std::string& view, std::vector<Entry>& table,
          size_t capacity, int& count, int& lowest, int& highest, std::span<const gwskel::Section> sections,
          Fill fill) {
    std::vector<Entry> loaded;
    int low = kind.lowest_start;
    int high = 0;
    const bool read = read_rows(family, kind, view, sections, [&](const Row& row) {
        if (loaded.size() >= capacity) return;
        Entry entry{};
        fill(entry, row);
        if (kind.per_row != nullptr)
            family.per_row_log(kind.per_row, static_cast<int>(loaded.size()), row.id, row.number, row.section);
        loaded.push_back(entry);
        low = std::min(low, row.number);
        high = std::max(high, row.number);
    });
    if (!read) return;
    table = std::move(loaded);
    count = static_cast<int>(table.size());
    lowest = low;
    highest = high;
}

// VALUES_TYPE of the section's `object_type` object; -1 when none (then
// `no_object_line` with the section id), or when the value does not read.
int central_type(const Family& family, const char* object_type, int section_id, const char* no_object_line);

// ---- Look-ups between names, numbers and ids, the same for every family ----

int section_id_from_name(std::string_view name, std::span<const communication_section> sections);
std::string section_name_from_id(int id, std::span<const communication_section> sections);

template <class Z>
int zone_number_from_id(long id, std::span<const Z> zones) {
    for (const Z& z : zones)
        if (z.Zone_Id == id) return z.Zone_Number;
    return -1;
}
template <class Z>
long zone_id_from_number(int number, std::span<const Z> zones) {
    for (const Z& z : zones)
        if (z.Zone_Number == number) return z.Zone_Id;
    return -1;
}
template <class P>
int partition_number_from_id(long id, std::span<const P> partitions) {
    for (const P& p : partitions)
        if (p.Partition_Id == id) return p.Partition_Number;
    return -1;
}
template <class P>
long partition_id_from_number(int number, std::span<const P> partitions) {
    for (const P& p : partitions)
        if (p.Partition_Number == number) return p.Partition_Id;
    return -1;
}

// The decimal number before the first ';' when it is 1 to 8, else -1 after
// the family's error line ("<file>-><function> error: ...").
int partition_from_payload(const Family& family, const char* function, std::string_view payload);
// mask = the low 3 bits of `byte`; bits 3 and 4 of `byte` are ORed into bits 0 and 1 of `status`.
void management_byte_to_status(uint8_t byte, uint8_t& mask, uint8_t& status);
// Id and name of every enabled section of `type`.
void enabled_sections(const char* type, std::vector<communication_section>& table, int& count);

}  // namespace panelrows

// Communication sections: the configured connections of a gateway to its bus
// (rows of HVRAD_COMMUNICATION_SECTION) and their name/value properties (rows
// of the gateway's property table). A gateway process reads them once at its
// start, through the main database manager's query path, before it forks a
// listener and a speaker per section.
//
// The readers fill the caller's records from the first on, in the order the
// database returns the rows, and never beyond the span they are given (the
// gateways give room for 20 sections and 10 properties per section). Their
// outcome is the count:
//    n >= 1  n records filled
//    0       the query failed, the rows did not split, or a row was invalid
//            (the records filled before it are cleared again)
//   -1       the manager answered with no row or a status other than DBMG-000
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct communication_section {
    int32_t Id = -1;
    std::string Type;         // the type asked for, not read from the row
    std::string Name;         // never empty once filled
    std::string Description;  // empty where the row has none
};

struct communication_section_property {
    std::string Name;   // never empty once filled
    std::string Value;  // never empty once filled
};

std::unique_ptr<communication_section> communication_sectioninit();
// -1 for a null record, else 0; the record is released.
int communication_sectionfree(std::unique_ptr<communication_section>& section);
// `count` new records (none for a count below 1).
std::vector<communication_section> communication_sectionarrayinit(int count);
// Releases the first `count` records and then the array; 0.
int communication_sectionarrayfree(std::vector<communication_section>& array, int count);

std::unique_ptr<communication_section_property> communication_section_propertyinit();
int communication_section_propertyfree(std::unique_ptr<communication_section_property>& property);
std::vector<communication_section_property> communication_section_propertyarrayinit(int count);
int communication_section_propertyarrayfree(std::vector<communication_section_property>& array, int count);

// The enabled sections of `type`.
void retrive_communication_sections(const std::string& type, std::span<communication_section> sections, int& count);
// The same, restricted to the sections served by the process-table row `process_id`.
void retrive_communication_sections_custom(const std::string& type, std::span<communication_section> sections,
                                           int& count, int process_id);
// Empties the texts of the first `count` records (at most the span); 0.
int free_communication_sections_custom(int count, std::span<communication_section> sections);

// The properties of section `section_id` in the property table `table`.
void retrive_communication_section_properties(const std::string& table, int section_id,
                                              std::span<communication_section_property> properties, int& count);

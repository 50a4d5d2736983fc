// The bridge family's helpers under their names: the hex codec with its log
// line, the section table and the property lookup, and the section helpers
// (which no bridge process needs; other parts of the suite may). Each
// operation is written once over the family record (bridge_family.h); the
// twin for PESS panels has its named functions in BRIDGEPESSutil.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_family.h"
#include "communication_sections.h"
#include "gateway_skeleton.h"

namespace bridge {

// 0 and the bytes, or -1 after "<UPPER>util->build<lower>datagram: Payload is NULL or empty".
int build_datagram(const Family& family, std::string_view payload, std::vector<uint8_t>& bytes);
// The family's sections for one process-table row (at most 5, each with a
// property); the count, -1 when no section exists.
int parse_table(const Family& family, const std::string& tablename, std::vector<gwskel::Section>& sections,
                int& count, int custom_process_id);

}  // namespace bridge

// The hex text of the bytes (2 characters a byte, empty for none); none when len is negative.
std::optional<std::string> convert_bridgedatagramtohexstring(int len, const uint8_t* bridgedatagram);
// One byte from the first `len` hex digits of `string`.
uint8_t convert_bridgestringtohex(int len, std::string_view string);
int buildbridgedatagram(std::string_view payload, int& buildeddatagramlen, std::vector<uint8_t>& buildeddatagram);

int parse_bridge_table(const std::string& tablename, std::vector<gwskel::Section>& bridgegateways,
                       int& numbridgegateways, int custom_process_id);
const char* get_bridgeproperty_byname(std::string_view name, const gwskel::Section& gateway);

// The Id of the first section named `name` (any case); -1 when none.
int retrieve_bridgecommunicationsectionidfromname(std::string_view name,
                                                  std::span<const communication_section> communicationsections,
                                                  int communicationsections_length);
// The Name of the first section with that Id; none when none.
std::optional<std::string> retrieve_bridgecommunicationsectionnamefromid(
    int id, std::span<const communication_section> communicationsections, int communicationsections_length);
// The enabled BRIDGE sections of every process, Id and Name of each; the count.
int retrive_bridge_communicationsections(std::string_view viewname,
                                         std::vector<communication_section>& communicationsections,
                                         int& numbridgecommunicationsections);

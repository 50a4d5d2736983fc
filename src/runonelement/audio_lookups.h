// The audio address lookups: 0 found (the number in the out parameter),
// 13 the query failed, 15 more than one, 16 none. Each logs its own line.
#pragma once

#include <string>

// The MSP of the parent of `object_id` whose TYPE is `type` (single_cell.h results).
int lookup_parent_msp(const char* type, long object_id, std::string& msp);

// The RC20 command that is a parent of `object_id`.
int extract_hvradrc20code(long object_id, std::string& rc20);
// The first RC20 command with an on/off control that is on; `object_id` only names the log lines.
int extract_hvradfirstonrc20code(long object_id, std::string& rc20);
// The plant's one Vivaldi central.
int extract_hvradgiovecode(std::string& giove);

// The Tutondo zone that is a parent of `object_id`.
int extract_hvradtutondozonecode(long object_id, std::string& zone);

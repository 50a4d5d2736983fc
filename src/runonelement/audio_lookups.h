// The audio address lookups: 0 found (the number in the out parameter),
// 13 the query failed, 15 more than one, 16 none. Each logs its own line.
#pragma once

#include <string>

// What a parent lookup's lines say: the function's name, the "searching <what>
// number" and "No <none> Command" words, and the "more than one <many>
// releted to the current <child> object" words.
struct ParentLookup {
    const char* type;
    const char* name;
    const char* what;
    const char* none;
    const char* many;
    const char* child;
};

// The MSP of the parent of `object_id` whose TYPE is `l.type` (single_cell.h results).
int lookup_parent_msp(const ParentLookup& l, long object_id, std::string& msp);

// The RC20 command that is a parent of `object_id`.
int extract_hvradrc20code(long object_id, std::string& rc20);
// The first RC20 command with an on/off control that is on; `object_id` only names the log lines.
int extract_hvradfirstonrc20code(long object_id, std::string& rc20);
// The plant's one Vivaldi central.
int extract_hvradgiovecode(std::string& giove);

// The Tutondo zone that is a parent of `object_id`.
int extract_hvradtutondozonecode(long object_id, std::string& zone);

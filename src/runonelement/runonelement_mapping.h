// The mapping of SERVICE_RUNONELEMENT: an object's TYPE (and for the command
// objects of the panels its Msp or Values_Type) and the requested Operation
// become one internal operation code, which names the action to run
// (runonelement_actions.def). Pure: no I/O, no logging.
//
// Rows are tried in table order; the TYPE is compared exactly with case
// ignored, a row's condition likewise, and the first row that matches
// decides. Its keywords are then tried in order: a "prefix" keyword matches
// an Operation that begins with it, an "exact" one only the whole Operation
// (case ignored both).
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "object_records.h"

// The TYPE (with its condition) matches no row.
inline constexpr int ROE_CODE_UNKNOWN_TYPE = -1;
// The TYPE's row has no keyword for the Operation.
inline constexpr int ROE_CODE_UNKNOWN_OPERATION = 0;

enum class RoeMatch { Prefix, Exact };
// The object field a row's condition names.
enum class RoeField { None, Msp, Values_Type };

struct RoeKeyword {
    std::string_view keyword;  // empty: no further keyword in the row
    int code = 0;
    RoeMatch match = RoeMatch::Prefix;
};

struct RoeMappingRow {
    std::string_view type;
    RoeField field = RoeField::None;
    std::string_view field_value;
    std::array<RoeKeyword, 7> keywords{};
};

// The rows in matching order.
std::span<const RoeMappingRow> roe_mapping_table();

// The internal code of `operation` on an object of `type`; `msp` and
// `values_type` serve the rows with a condition.
int roe_map_operation(std::string_view type, std::string_view msp, std::string_view values_type,
                      std::string_view operation);
inline int roe_map_operation(const hvrad_object& object, std::string_view operation) {
    return roe_map_operation(object.Type, object.Msp, object.Values_Type, operation);
}

/*
 * Translates a type text into a request or relation name by a linear search over constant tables.
 * The two public functions differ only in the table and the two log texts they hand to look_up,
 * which does the checking, searching and logging. Nothing is kept between calls, and a hit is
 * returned as a string of its own.
 */
#include "gateway_requests.h"
#include "pess_commands.h"

#include <strings.h>

#include "logging.h"

namespace {

// Both views refer to constants that last as long as the program.
struct Mapping {
    std::string_view key;
    std::string_view value;
};

constexpr Mapping kCommands[] = {
    {"PESS_AREA_STATUS", gwreq::SENDPESSAREASTATUSCOMMANDDATAGRAM},
    {"PESS_FUNCTION_STATUS", gwreq::SENDPESSFUNCTIONSTATUSCOMMANDDATAGRAM},
    {"PESS_OUTPUT", gwreq::SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM},
    {"PESS_AREA_LOCK", gwreq::SENDPESSAREALOCKCOMMANDDATAGRAM},
    {"PESS_FUNCTION_LOCK", gwreq::SENDPESSFUNCTIONLOCKCOMMANDDATAGRAM},
    {"PESS_H24ALARM_ENABLE", gwreq::SENDPESSH24ALARMENABLECOMMANDDATAGRAM},
    {"PESS_INPUT_ENABLE", gwreq::SENDPESSINPUTENABLECOMMANDDATAGRAM},
    {"PESS_PANELFLAG", gwreq::SENDPESSPANELFLAGCOMMANDDATAGRAM},
};

// A plain type leads to its relation with the panel, a _CHILD type to the one with its parent:
// "PESS_INPUT" gives "PESS_PANEL_INPUT_RELATION", "PESS_INPUT_CHILD" gives
// "PESS_INPUT_CHILD_RELATION".
constexpr Mapping kRelations[] = {
    {"PESS_AREA", "PESS_PANEL_AREA_RELATION"},
    {"PESS_AREA_CHILD", "PESS_AREA_CHILD_RELATION"},
    {"PESS_FUNCTION", "PESS_PANEL_FUNCTION_RELATION"},
    {"PESS_FUNCTION_CHILD", "PESS_FUNCTION_CHILD_RELATION"},
    {"PESS_H24ALARM", "PESS_PANEL_H24ALARM_RELATION"},
    {"PESS_H24ALARM_CHILD", "PESS_H24ALARM_CHILD_RELATION"},
    {"PESS_INPUT", "PESS_PANEL_INPUT_RELATION"},
    {"PESS_INPUT_CHILD", "PESS_INPUT_CHILD_RELATION"},
    {"PESS_OUTPUT", "PESS_PANEL_OUTPUT_RELATION"},
};

// The value of `key` in `table`; none after `empty_line` or `unknown_line`
// (which names the key) when the key is empty or not in the table.
template <size_t N>
std::optional<std::string> look_up(const Mapping (&table)[N], std::string_view key, const char* empty_line,
                                   const char* unknown_line) {
    if (key.empty()) {
        error("%s", empty_line);
        return std::nullopt;
    }
    // The sizes must agree first, as strncasecmp looks at key.size() characters only: without that
    // test "PESS_IN" would match "PESS_INPUT".
    for (const auto& m : table)
        if (m.key.size() == key.size() && strncasecmp(m.key.data(), key.data(), key.size()) == 0)
            return std::string(m.value);
    // unknown_line is itself the format and must hold exactly one %s, whereas empty_line is
    // printed as plain text.
    error(unknown_line, std::string(key).c_str());
    return std::nullopt;
}

}  // namespace

std::optional<std::string> retrieve_commandtype(std::string_view values_type) {
    return look_up(kCommands, values_type, "PESSutil->retrieve_commandtype error: parameter objtype is NULL or empty",
                   "PESSutil->retrieve_commandtype error: unknown/unimplemented object values type '%s'");
}

// The second line's function name is spelled without its underscore.
std::optional<std::string> retrieve_panelrelationtype(std::string_view object_type) {
    return look_up(kRelations, object_type,
                   "PESSutil->retrieve_panelrelationtype error: parameter objtype is NULL or empty",
                   "PESSutil->retrievepanelrelationtype error: unknown object type '%s'");
}

#include "pess_commands.h"

#include <strings.h>

#include "utility.h"

namespace {

struct Mapping {
    std::string_view key;
    std::string_view value;
};

constexpr Mapping kCommands[] = {
    {"PESS_AREA_STATUS", "SENDPESSAREASTATUSCOMMANDDATAGRAM"},
    {"PESS_FUNCTION_STATUS", "SENDPESSFUNCTIONSTATUSCOMMANDDATAGRAM"},
    {"PESS_OUTPUT", "SENDPESSOUTPUTSTATUSCOMMANDDATAGRAM"},
    {"PESS_AREA_LOCK", "SENDPESSAREALOCKCOMMANDDATAGRAM"},
    {"PESS_FUNCTION_LOCK", "SENDPESSFUNCTIONLOCKCOMMANDDATAGRAM"},
    {"PESS_H24ALARM_ENABLE", "SENDPESSH24ALARMENABLECOMMANDDATAGRAM"},
    {"PESS_INPUT_ENABLE", "SENDPESSINPUTENABLECOMMANDDATAGRAM"},
    {"PESS_PANELFLAG", "SENDPESSPANELFLAGCOMMANDDATAGRAM"},
};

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

template <size_t N>
std::optional<std::string> look_up(const Mapping (&table)[N], std::string_view key) {
    for (const auto& m : table)
        if (m.key.size() == key.size() && strncasecmp(m.key.data(), key.data(), key.size()) == 0)
            return std::string(m.value);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> retrieve_commandtype(std::string_view values_type) {
    if (values_type.empty()) {
        error("PESSutil->retrieve_commandtype error: parameter objtype is NULL or empty");
        return std::nullopt;
    }
    auto command = look_up(kCommands, values_type);
    if (!command)
        error("PESSutil->retrieve_commandtype error: unknown/unimplemented object values type '%s'",
              std::string(values_type).c_str());
    return command;
}

std::optional<std::string> retrieve_panelrelationtype(std::string_view object_type) {
    if (object_type.empty()) {
        error("PESSutil->retrieve_panelrelationtype error: parameter objtype is NULL or empty");
        return std::nullopt;
    }
    auto tipology = look_up(kRelations, object_type);
    // The second line's function name is spelled without its underscore.
    if (!tipology)
        error("PESSutil->retrievepanelrelationtype error: unknown object type '%s'", std::string(object_type).c_str());
    return tipology;
}

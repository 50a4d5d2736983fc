// The PESS panel's two mappings (log texts "PESSutil->..."), shared by the
// core's command path and the PESS gateway: the gateway request that sets a
// value of a given VALUES_TYPE (or of an output or panel flag, by its TYPE),
// and the relation tipology that ties an object of a given TYPE to the
// object above it (the panel, or the parent of a child). Both compare
// without regard to case; an empty or unknown text logs and gives none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::optional<std::string> retrieve_commandtype(std::string_view values_type);
std::optional<std::string> retrieve_panelrelationtype(std::string_view object_type);

// The SAI gateway process's own settings: the reader of the SAI settings
// table (its key table lives here, with the gateway, and fills the settings
// declared in dbsettings_gateways.h). The gateway's loop is built for the
// x86 variant of the daemon only.
#pragma once

#include <string>

// The SAI keys from `table` (HVRA_SAI_CONFIGURATION by default), each with
// its default when absent; a loop time-out below 1 or not numeric gives 5.
void parse_saiconf_table(const std::string& table);

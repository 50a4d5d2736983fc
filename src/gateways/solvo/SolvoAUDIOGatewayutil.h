// The Solvo audio gateway process ("SOLVOAUDIOGateway"): so far its settings
// reader, beside the audio children (SolvoModules.h) and the audio link
// (solvo_bus_link.h). The variables it fills stay in dbsettings_gateways.h,
// where the core's audio senders read the command socket's path.
#pragma once

#include <string>

// HVRA_SOLVOAUDIOLISTENERS_TIMEOUT (at least 1, default 5, a warning when
// absent), the command socket's path and the three plant table names, from
// `table`; a value that cannot be read keeps the default.
void parse_solvoaudioconf_table(const std::string& table);

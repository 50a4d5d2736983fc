// The state-machine core's settings, read by the core from the main settings
// table (parse_fsmconf_table): its command socket, which every process that
// sends to the core uses, its time-outs and record limits, the names of the
// other settings tables, the Vivaldi firmware's track commands. Defined in
// dbsettings_core.cpp. One process-wide variable per key, holding its
// built-in value until the reader of the process that uses it replaces it.
// When a reader runs and what it does with a value it cannot use:
// settings_engine.h.
#pragma once

#include <string>

// ---- State-machine core: parse_fsmconf_table (main settings table) ----------------------
extern std::string ghvra_fsmcommand_socket_file;            // HVRA_FSMCOMMAND_SOCKET_FILE
extern int ghvra_fsmcore_service_timeout;                   // HVRA_FSMCORE_SERVICE_TIMEOUT, s, 1..3599
extern int ghvra_fsmchild_to_kill_timeout;                  // HVRA_FSMCHILD_TO_KILL_TIMEOUT, s, not 0
extern std::string ghvra_eibconf_table;                     // HVRA_EIBCONF_TABLE
extern std::string ghvra_echobusconf_table;                 // HVRA_ECHOBUSCONF_TABLE
extern std::string ghvra_fsmcorekeepaliveconf_table;        // HVRA_FSMCOREKEEPALIVECONF_TABLE
extern std::string ghvra_sqliteswapperconf_table;           // HVRA_SQLITESWAPPERCONF_TABLE
extern int ghvra_fsmcore_logtable_record_limit;             // HVRA_FSMCORE_LOGTABLE_RECORD_LIMIT
extern int ghvra_fsmcore_remoting_enableflag;               // HVRA_FSMCORE_REMOTING_ENABLEFLAG, 0 or 1
extern int ghvra_fsmcore_tracktable_record_limit;           // HVRA_FSMCORE_TRACKTABLE_RECORD_LIMIT
extern int ghvra_fsmcore_integrators_refresh_timer;         // HVRA_FSMCORE_INTEGRATORS_REFRESH_TIMER, min
extern std::string ghvra_abbmacconf_table;                  // HVRA_ABBMACCONF_TABLE
extern std::string ghvra_vivaldi_central_firmware_version;  // web setting vivaldi_central_firmware_version
extern int ghvra_vivaldi_prevcmd_cdtrack;                   // 1, or 101 for firmware 1.9
extern int ghvra_vivaldi_nextcmd_cdtrack;                   // 2, or 102 for firmware 1.9
void parse_fsmconf_table(const std::string& table);

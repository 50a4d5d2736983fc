// Database-held settings of the core and of its keep-alive process, one
// process-wide variable per key holding its built-in default until the
// process's reader replaces it. A reader runs once, in the process that uses
// the values, right after its signal handlers are installed; every other
// process keeps the built-in values.
#pragma once

#include <string>

// Read by the core (parse_fsmconf_table).
extern std::string ghvra_fsmcommand_socket_file;        // HVRA_FSMCOMMAND_SOCKET_FILE
extern int ghvra_fsmcore_service_timeout;               // HVRA_FSMCORE_SERVICE_TIMEOUT, seconds, 1..3599
extern int ghvra_fsmchild_to_kill_timeout;              // HVRA_FSMCHILD_TO_KILL_TIMEOUT, seconds, not 0
extern std::string ghvra_eibconf_table;                 // HVRA_EIBCONF_TABLE
extern std::string ghvra_echobusconf_table;             // HVRA_ECHOBUSCONF_TABLE
extern std::string ghvra_fsmcorekeepaliveconf_table;    // HVRA_FSMCOREKEEPALIVECONF_TABLE
extern std::string ghvra_sqliteswapperconf_table;       // HVRA_SQLITESWAPPERCONF_TABLE
extern int ghvra_fsmcore_logtable_record_limit;         // HVRA_FSMCORE_LOGTABLE_RECORD_LIMIT
extern int ghvra_fsmcore_remoting_enableflag;           // HVRA_FSMCORE_REMOTING_ENABLEFLAG, 0 or 1
extern int ghvra_fsmcore_tracktable_record_limit;       // HVRA_FSMCORE_TRACKTABLE_RECORD_LIMIT
extern int ghvra_fsmcore_integrators_refresh_timer;     // HVRA_FSMCORE_INTEGRATORS_REFRESH_TIMER, minutes
extern std::string ghvra_abbmacconf_table;              // HVRA_ABBMACCONF_TABLE
extern std::string ghvra_vivaldi_central_firmware_version;  // vivaldi_central_firmware_version
extern int ghvra_vivaldi_prevcmd_cdtrack;
extern int ghvra_vivaldi_nextcmd_cdtrack;

// Read by the keep-alive process (parse_fsmcorekeepaliveconf_table).
extern int ghvra_fsmcorekeepalive_timer;  // HVRA_FSMCOREKEEPALIVE_TIMER, seconds, 1 or more

// The readers. They query the main database manager key by key; while that
// reading is not in place they leave every variable at its built-in value.
void parse_fsmconf_table(const std::string& table);
void parse_fsmcorekeepaliveconf_table(const std::string& table);

// Built-in name of the keep-alive process's own settings table.
inline constexpr const char* HVRA_FSMCOREKEEPALIVE_CONFIGURATION = "HVRA_FSMCOREKEEPALIVE_CONFIGURATION";

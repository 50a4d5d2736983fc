// Database-held settings of the core components and of the gateways: one
// process-wide variable per key, holding its built-in value until the reader
// of the process that uses it replaces it, and the readers themselves.
//
// A reader runs once, in its own process, after the signal handlers are
// installed and before any socket is made; a value read there reaches that
// process and the children it forks afterwards, nobody else. Every reader asks
// its keys one by one through the main database manager's query path and
// never fails: a key that cannot be read keeps its default and says so in one
// log line (see settings_engine.h). A stored number that fails its check sets
// the process's log level to 1 for the rest of its life.
#pragma once

#include <string>

// ---- Built-in names of the settings tables that a process reads for itself --------------
inline constexpr const char* HVRA_FSMCOREKEEPALIVE_CONFIGURATION = "HVRA_FSMCOREKEEPALIVE_CONFIGURATION";
inline constexpr const char* HVRA_FSMCORETICKER_CONFIGURATION = "HVRA_FSMCORETICKER_CONFIGURATION";
inline constexpr const char* HVRA_FSMCOREECHOBUSPOLLER_CONFIGURATION = "HVRA_FSMCOREECHOBUSPOLLER_CONFIGURATION";
inline constexpr const char* HVRA_SQLITESWAPPER_CONFIGURATION = "HVRA_SQLITESWAPPER_CONFIGURATION";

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

// ---- EIB gateway. Its reader, parse_eibconf_table, lives with the gateway; the ---------
// ---- values stay here, where the core and the clients find the socket's built-in path. --
extern int ghvra_eiblisteners_timeout;          // HVRA_EIBLISTENERS_TIMEOUT, s
extern std::string ghvra_eibcommand_socket_file;  // HVRA_EIBCOMMAND_SOCKET_FILE
extern int ghvra_eibcommand_internet_port;      // HVRA_EIBCOMMAND_INTERNET_PORT
extern int ghvra_eibnotify_internet_port;       // HVRA_EIBNOTIFY_INTERNET_PORT
extern std::string ghvra_eibgroups_view_name;     // HVRA_EIBGROUPS_VIEW_NAME

// ---- EIBD gateway: parse_eibdconf_table -------------------------------------------------
extern int ghvra_eibdlisteners_timeout;     // HVRA_EIBDLISTENERS_TIMEOUT, s
extern int ghvra_eibdnotify_internet_port;  // HVRA_EIBDNOTIFY_INTERNET_PORT (UDP)
void parse_eibdconf_table(const std::string& table);

// ---- ECHOBUS gateway: parse_echobusconf_table (no process runs it) ---------------------
extern int ghvra_echobuslisteners_timeout;
extern std::string ghvra_echobuscommand_socket_file;
extern int ghvra_echobuscommand_internet_port;
extern int ghvra_echobusnotify_internet_port;
extern std::string ghvra_echobuschannels_view_name;
extern std::string ghvra_echobusmodules_view_name;
extern std::string ghvra_echobuszones_view_name;
void parse_echobusconf_table(const std::string& table);

// ---- MARTIN gateway: parse_martinconf_table (no process runs it) -----------------------
extern int ghvra_martinlisteners_timeout;
extern std::string ghvra_martincommand_socket_file;
void parse_martinconf_table(const std::string& table);

// ---- Keep-alive process: parse_fsmcorekeepaliveconf_table -------------------------------
extern int ghvra_fsmcorekeepalive_timer;  // HVRA_FSMCOREKEEPALIVE_TIMER, s
void parse_fsmcorekeepaliveconf_table(const std::string& table);

// ---- Ticker process: parse_fsmcoretickerconf_table --------------------------------------
extern int ghvra_fsmcoreticker_timer;               // HVRA_FSMCORETICKER_TIMER, s (one tick)
extern int ghvra_sqliteswapper_swapengine_timer;    // HVRA_SQLITESWAPPER_SWAPENGINE_TIMER, min
extern int ghvra_sqliteswapper_swapforced_timer;    // HVRA_SQLITESWAPPER_SWAPFORCED_TIMER, min
void parse_fsmcoretickerconf_table(const std::string& table);

// ---- ECHOBUS poller: parse_fsmcoreechobuspollerconf_table -------------------------------
extern int ghvra_fsmcoreechobuspoller_timer;          // HVRA_FSMCOREECHOBUSPOLLER_TIMER, s
extern std::string ghvra_echobuspoller_socket_file;   // HVRA_ECHOBUSPOLLER_SOCKET_FILE
void parse_fsmcoreechobuspollerconf_table(const std::string& table);

// ---- SQLite swapper: parse_sqliteswapperconf_table --------------------------------------
extern int ghvra_sqliteswapper_timer;                     // HVRA_SQLITESWAPPER_TIMER, s
extern std::string ghvra_sqliteswapper_ramdisk_file;      // HVRA_SQLITESWAPPER_RAMDISK_FILE
extern std::string ghvra_sqliteswapper_socket_file;       // HVRA_SQLITESWAPPER_SOCKET_FILE
extern int ghvra_sqliteswapper_periodicswap_flag;         // HVRA_SQLITESWAPPER_PERIODICSWAP_FLAG, 0 or 1
// 1 only when HVRA_SQLITESWAPPER_PERIODICSWAP_FLAG gave a valid value: only
// then does the swapper ask the core to keep the stored flag up to date.
extern int ghvra_sqliteswapper_periodicswap_flag_defined;
extern std::string ghvra_sqliteswapper_ramdisk_trk_file;  // HVRA_SQLITESWAPPER_RAMDISK_TRK_FILE
void parse_sqliteswapperconf_table(const std::string& table);

// ---- Gateways (main settings table). Timeouts: *LISTENERS_TIMEOUT in seconds, ----------
// ---- *LOOP_TIMEOUT in microseconds.                                             ----------
extern int ghvra_smstoollisteners_timeout;
extern std::string ghvra_smstoolcommand_socket_file;
void parse_smstoolconf_table(const std::string& table);

extern int ghvra_vivaldiloop_timeout;
extern std::string ghvra_vivaldicommand_socket_file;
void parse_vivaldiconf_table(const std::string& table);

extern int ghvra_lintroniclisteners_timeout;
extern std::string ghvra_lintroniccommand_socket_file;
void parse_lintronicconf_table(const std::string& table);

extern int ghvra_elkronloop_timeout;
extern std::string ghvra_elkroncommand_socket_file;
void parse_elkronconf_table(const std::string& table);

extern int ghvra_tecnoutloop_timeout;  // the gateway raises a value below 50000 to 50000
extern std::string ghvra_tecnoutcommand_socket_file;
extern std::string ghvra_tecnoutsupervisorcode_view_name;
extern std::string ghvra_tecnoutzones_view_name;
extern std::string ghvra_tecnoutprograms_view_name;
extern std::string ghvra_tecnoutzonesinfo_view_name;
extern std::string ghvra_tecnoutprogramsinfo_view_name;
extern std::string ghvra_tecnoutoutputs_enable_flag;  // the flag as text, "0" or "1"
extern int ghvra_tecnoutoutputs_enable_flag_num;      // the same flag as a number
extern std::string ghvra_tecnoutoutputs_view_name;
extern std::string ghvra_tecnoutoutputsinfo_view_name;
void parse_tecnoutconf_table(const std::string& table);

extern int ghvra_bentelloop_timeout;
extern std::string ghvra_bentelcommand_socket_file;
extern std::string ghvra_bentelsupervisorcode_view_name;
extern std::string ghvra_bentelzones_view_name;
extern std::string ghvra_bentelpartitions_view_name;
extern std::string ghvra_bentelzonesinfo_view_name;
extern std::string ghvra_bentelpartitionsinfo_view_name;
extern std::string ghvra_benteloutputs_view_name;
extern std::string ghvra_benteloutputsinfo_view_name;
extern std::string ghvra_bentelcentralwarnings_view_name;
extern std::string ghvra_bentelcentralwarningsinfo_view_name;
extern int ghvra_bentel_zoneexclusion_encodeasspecified;  // 0 or 1
void parse_bentelconf_table(const std::string& table);

extern int ghvra_ibslisteners_timeout;
extern std::string ghvra_ibscommand_socket_file;
void parse_ibsconf_table(const std::string& table);

extern int ghvra_tutondoloop_timeout;
extern std::string ghvra_tutondocommand_socket_file;
// "MR6005/9005" until the reader runs, "RD561" when the reader finds no value.
extern std::string ghvra_tutondomuteencode_mrrd;
void parse_tutondoconf_table(const std::string& table);

extern int ghvra_tutondomondotloop_timeout;
extern std::string ghvra_tutondomondotcommand_socket_file;
void parse_tutondomondotconf_table(const std::string& table);

extern int ghvra_technolifesecloop_timeout;
extern std::string ghvra_technolifeseccommand_socket_file;
void parse_technolifesecconf_table(const std::string& table);

extern int ghvra_hesanxloop_timeout;
extern std::string ghvra_hesanxcommand_socket_file;
void parse_hesanxconf_table(const std::string& table);

extern int ghvra_solvolisteners_timeout;
extern std::string ghvra_solvocommand_socket_file;
extern std::string ghvra_solvogroupaddresses_table_name;
extern std::string ghvra_solvoobjects_table_name;
extern std::string ghvra_solvofieldoptionlabel_table_name;
void parse_solvoconf_table(const std::string& table);

extern int ghvra_technolifedomlisteners_timeout;
extern std::string ghvra_technolifedomcommand_socket_file;
extern int ghvra_technolifedomcommand_internet_port;
extern int ghvra_technolifedomnotify_internet_port;
extern std::string ghvra_technolifedomchannels_view_name;
extern std::string ghvra_technolifedomdevices_view_name;
extern std::string ghvra_technolifedomzones_view_name;
extern std::string ghvra_technolifedomproperties_view_name;
void parse_technolifedomconf_table(const std::string& table);

extern int ghvra_hesaevoloop_timeout;
extern std::string ghvra_hesaevocommand_socket_file;
extern std::string ghvra_hesaevozones_view_name;
extern std::string ghvra_hesaevopartitions_view_name;
extern std::string ghvra_hesaevocentralwarnings_view_name;
extern std::string ghvra_hesaevoutilitykeys_view_name;
void parse_hesaevoconf_table(const std::string& table);

extern int ghvra_sailisteners_timeout;
extern std::string ghvra_saicommand_socket_file;
extern std::string ghvra_saipartializations_table_name;
extern std::string ghvra_saizones_table_name;
extern std::string ghvra_saidevices_table_name;
extern std::string ghvra_saigroupaddresses_table_name;
extern std::string ghvra_saiemailnotifications_table_name;
void parse_saiconf_table(const std::string& table);

extern int ghvra_solvoaudiolisteners_timeout;
extern std::string ghvra_solvoaudiocommand_socket_file;
extern std::string ghvra_solvoaudiogroupaddresses_table_name;
extern std::string ghvra_solvoaudioobjects_table_name;
extern std::string ghvra_solvoaudiofieldoptionlabel_table_name;
void parse_solvoaudioconf_table(const std::string& table);

extern int ghvra_bridgeloop_timeout;
extern std::string ghvra_bridgecommand_socket_file;
void parse_bridgeconf_table(const std::string& table);

// The schedule manager waits the seconds and the microseconds together.
extern int ghvra_schedulemanagerloop_timeout_sec;
extern int ghvra_schedulemanagerloop_timeout_usec;  // 0 or more
extern std::string ghvra_schedulemanagercommand_socket_file;
void parse_schedulemanagerconf_table(const std::string& table);

extern int ghvra_edploop_timeout;
extern std::string ghvra_edpcommand_socket_file;
void parse_edpconf_table(const std::string& table);

extern int ghvra_securforceloop_timeout;
extern std::string ghvra_securforcecommand_socket_file;
void parse_securforceconf_table(const std::string& table);

extern int ghvra_pessloop_timeout;
extern std::string ghvra_pesscommand_socket_file;
// Polling times in seconds; the panel gets them in tenths of a second.
extern double ghvra_pesspolling_global_timeout;
extern double ghvra_pesspolling_input_timeout;
extern double ghvra_pesspolling_output_timeout;
void parse_pessconf_table(const std::string& table);

extern int ghvra_eibdbusmonitorlisteners_timeout;
void parse_eibdbusmonitorconf_table(const std::string& table);

extern int ghvra_bridgepessloop_timeout;
extern std::string ghvra_bridgepesscommand_socket_file;
void parse_bridgepessconf_table(const std::string& table);

// ---- Fixed names of section-property tables that the gateways look up by variable -------
extern std::string ghvra_vivaldiconf_table;  // "HVRA_VIVALDI_CONFIGURATION"
extern std::string ghvra_tutondoconf_table;  // "HVRA_TUTONDO_CONFIGURATION" (Tutondo and MondoT)
extern std::string ghvra_bridgeconf_table;   // "HVRA_BRIDGE_CONFIGURATION"
